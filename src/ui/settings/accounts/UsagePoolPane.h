#pragma once

#include "base/Instant.h"
#include "providers/claude/pool/UsagePoolSummary.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>

class QGridLayout;
class QVBoxLayout;

namespace quillmere::app {
class AppViewModel;
}

namespace quillmere::ui::settings {

class SettingsSwitch;

// One subscription's tile in the Usage Pool pane: its tool's icon, title, provider and status,
// and a check mark while it is in the pool. A click adds or removes it.
class UsagePoolMemberTile : public QAbstractButton {
    Q_OBJECT

public:
    UsagePoolMemberTile(const providers::claude::UsagePoolAccountInput& input, bool selected,
                        QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    QString statusText() const { return m_status; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const bool m_selected;
    const QString m_status;
};

// The Usage Pool pane: the pool's combined reading and the subscription to use next, the
// subscriptions to choose from, and whether the pool shows on the Overview and in the menu bar.
// Keeps no state: rebuilt from the model and the account preferences whenever they change.
// Main thread; the model outlives the pane.
class UsagePoolPane : public QWidget {
    Q_OBJECT

public:
    explicit UsagePoolPane(app::AppViewModel& model, QWidget* parent = nullptr);

    // Where the offered subscriptions and the time come from: the model and the system clock
    // unless replaced (tests).
    std::function<QList<providers::claude::UsagePoolAccountInput>(base::Instant)> inputs;
    std::function<base::Instant()> now;

    void rebuild();

    QList<UsagePoolMemberTile*> tiles() const { return m_tiles; }
    SettingsSwitch* overviewSwitch() const { return m_overviewSwitch; }
    SettingsSwitch* menuBarSwitch() const { return m_menuBarSwitch; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* summaryCard(const QSet<QString>& selection, qsizetype memberCount,
                         const providers::claude::UsagePoolSummary& summary);
    QWidget* subscriptionsCard(const QList<providers::claude::UsagePoolAccountInput>& offered,
                               const QSet<QString>& selection);
    QWidget* displayCard(qsizetype selected);
    void placeTiles();

    app::AppViewModel& m_model;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_content = nullptr;        // child, rebuilt whole
    QGridLayout* m_grid = nullptr;       // in m_content
    QList<UsagePoolMemberTile*> m_tiles; // in m_grid
    int m_gridColumns = 0;
    SettingsSwitch* m_overviewSwitch = nullptr;
    SettingsSwitch* m_menuBarSwitch = nullptr;
};

} // namespace quillmere::ui::settings
