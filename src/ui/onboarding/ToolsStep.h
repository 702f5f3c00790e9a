#pragma once

#include "core/ToolID.h"
#include "ui/kit/Spring.h"
#include "ui/onboarding/ToolDetection.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;

namespace quillmere::app {
class AppViewModel;
}

namespace quillmere::ui::onboarding {

struct OnboardingEnvironment;
struct ToolCardState;

// One tile of the tools grid: the tool, its note ("Found", a reading) and a tick when picked.
class PickTile : public QAbstractButton {
    Q_OBJECT

public:
    PickTile(core::ToolID tool, bool picked, const std::optional<QString>& note,
             QWidget* parent = nullptr);

    core::ToolID toolID() const { return m_tool; }
    bool isPicked() const { return m_picked; }
    const std::optional<QString>& note() const { return m_note; }
    // The note as drawn now: on its way to `note()` while its numbers count.
    const QString& shownNote() const { return m_shownNote; }
    void showNote(const QString& text);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const core::ToolID m_tool;
    const bool m_picked;
    const std::optional<QString> m_note;
    QString m_shownNote;
};

// The tools page, "Which AI tools do you use?": a grid of every tool to pick from, then, once
// the flow has applied the picks, a review card per picked tool with what it still needs. The
// picks are the flow's (`picked` lives in the flow, which outlives the page); the rest lives
// while the page is on screen. Main thread.
class ToolsStep : public QWidget {
    Q_OBJECT

public:
    ToolsStep(app::AppViewModel& model, std::optional<QSet<core::ToolID>>& picked, bool reviewing,
              const OnboardingEnvironment& environment, QWidget* parent = nullptr);

    bool isReviewing() const { return m_reviewing; }
    void setReviewing(bool reviewing);
    // Draws the page again from the picks, the tools' state and its own.
    void rebuild();

    ToolSetupStatus status(core::ToolID tool) const;
    // Every tool by status rank: ready, found but off, not set up.
    QList<core::ToolID> displayOrder() const;
    // The order the page was first shown in; the tiles never move while the user picks.
    const QList<core::ToolID>& frozenOrder() const { return m_frozenOrder; }
    // "Found", a reading, or none.
    std::optional<QString> note(core::ToolID tool) const;
    // What the reading of note() leaves out, which the tile's tool tip adds; none mostly.
    std::optional<QString> readingNote(core::ToolID tool) const;
    QString title() const;
    QString subtitle() const;
    static QString reviewSubtitle(int pendingCount);
    // How a changed number of tools still to set up counts to the new one in the subtitle.
    static constexpr kit::Spring kCountSpring{0.32, 1.0};
    bool isCounting() const;
    QList<core::ToolID> pickedInOrder() const;

    void toggle(core::ToolID tool);
    QCoro::Task<> connect(core::ToolID tool);
    void turnOn(core::ToolID tool);
    void openSettings(core::ToolID tool);

    const QSet<core::ToolID>& justConnected() const { return m_justConnected; }
    std::optional<core::ToolID> connecting() const { return m_connecting; }
    std::optional<core::ToolID> connectFailed() const { return m_connectFailed; }

Q_SIGNALS:
    void pickedChanged();

private:
    void measureFound();
    void seedPicks();
    int pendingCount() const;
    void countPending(int from, int to);
    // `shown`: what the page's tiles or cards drew before the rebuild, by tool, for a changed
    // reading to count from.
    QWidget* makeGrid(const QHash<core::ToolID, QString>& shown);
    QWidget* makeCards(const QHash<core::ToolID, QString>& shown);
    bool moves() const;
    ToolCardState cardState(core::ToolID tool) const;
    // What the tiles' notes or the cards' status lines say now, in their order.
    QStringList readingTexts() const;

    app::AppViewModel& m_model;
    std::optional<QSet<core::ToolID>>& m_picked;
    const OnboardingEnvironment& m_environment; // the flow's, which owns this page
    bool m_reviewing;
    QSet<core::ToolID> m_justConnected;
    std::optional<core::ToolID> m_connecting;
    std::optional<core::ToolID> m_connectFailed;
    QList<core::ToolID> m_frozenOrder;
    QSet<core::ToolID> m_found;        // measured when the page is built and after each change
    std::optional<int> m_shownPending; // the review's count last shown; none while picking
    QStringList m_shownReadings;       // readingTexts() when the page was last drawn

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QScrollArea* m_scroll = nullptr;
};

} // namespace quillmere::ui::onboarding
