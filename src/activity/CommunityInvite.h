#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;

namespace quillmere::activity {

class ActivityPanel;
class CommunityService;

// A small card inviting the user to compare their activity: the invite headline for their
// streak, a line of explanation, "See my ranking" and "Not now". What the buttons do is the
// host's. No screen shows it yet. Main thread.
class CommunityInviteCard : public QWidget {
    Q_OBJECT

public:
    CommunityInviteCard(qint64 streak, QWidget* parent = nullptr);

    QString headline() const;

Q_SIGNALS:
    void joinRequested();
    void dismissRequested();

private:
    QLabel* m_headline = nullptr;
};

// The sheet that says what joining shares and never shares, asks about per-tool rankings and
// joins; it closes after a join the community accepted and shows a failure line otherwise.
// A join starts only from its button. Window-modal; main thread; `community` outlives it.
class CommunityJoinSheet : public QDialog {
    Q_OBJECT

public:
    CommunityJoinSheet(CommunityService& community, QWidget* parent = nullptr);

    bool shareProviders() const;
    void setShareProviders(bool share);
    bool hasFailed() const { return m_failed; }
    QPushButton* joinButton() const { return m_joinButton; }
    // The join button's action.
    QCoro::Task<> join();

private:
    void showBusy();

    CommunityService& m_community;
    bool m_failed = false;
    QCheckBox* m_toggle = nullptr;
    QWidget* m_failure = nullptr;
    QPushButton* m_joinButton = nullptr;
};

} // namespace quillmere::activity
