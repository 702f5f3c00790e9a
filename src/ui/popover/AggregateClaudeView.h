#pragma once

#include "model/AppViewModel.h"
#include "ui/popover/AggregateClaudeCards.h"
#include "ui/popover/PopoverCardStack.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::ui::popover {

// Where the combined view reads its accounts; the application model in the program.
struct AggregateClaudeSource {
    std::function<QList<providers::claude::ClaudePoolAccount>(base::Instant,
                                                              const app::AppViewModel::RemoteDays&)>
        accounts;
    std::function<std::optional<providers::claude::ParseResult>(base::Instant)> tokenData;
    std::function<bool()> showTokenDetails;
    // The identity of the other computers' readings, and the daily peaks of their accounts;
    // the peaks are read again whenever the identity changes.
    std::function<QString()> remoteDaysID;
    std::function<app::AppViewModel::RemoteDays()> remoteDays;
};

// The combined Claude tab: every Claude account of the user weighed as one pool, shown as the
// Claude tool's card stack (stored order, hidden cards and own switches as on the Claude tab).
// Rebuilt every 60 seconds and whenever the accounts or the settings it reads change. Stores
// nothing of its own. Main thread; `model`, `clock` and `preferences` outlive it.
class AggregateClaudeView : public QWidget {
    Q_OBJECT

public:
    AggregateClaudeView(app::AppViewModel& model, base::Clock& clock,
                        base::Preferences& preferences, CardStackPlace place,
                        QWidget* parent = nullptr);
    // Over any source of accounts; the caller calls rebuild() when they change.
    AggregateClaudeView(AggregateClaudeSource source, base::Clock& clock,
                        base::Preferences& preferences, CardStackPlace place,
                        QWidget* parent = nullptr);

    // The page shown now.
    const AggregateClaude::Page& page() const { return m_page; }
    PopoverCardStack* stack() const { return m_stack; }
    // Builds the page for the current time at once.
    void rebuild();

    // "<account id>@<seconds measured>" per Claude account of other computers, joined by ",";
    // a new reading or another set of accounts changes it.
    static QString remoteDaysID(const app::AppViewModel& model);
    // The daily peaks of each Claude account of other computers that has daily entries.
    static app::AppViewModel::RemoteDays loadRemoteDays(const app::AppViewModel& model);

private:
    AggregateClaude::Settings settings() const;
    bool preference(const QString& key, bool fallback) const;
    QList<core::PopoverCard> stackCards();
    QWidget* cardContent(const AggregateClaude::Card& card, QWidget* parent) const;
    QWidget* limitContent(const QString& cardID, QWidget* parent) const;
    QWidget* paceContent(QWidget* parent) const;
    // `withPace` gives the usual card the pace tab, standing in for the Pace card.
    QWidget* usualContent(bool withPace, QWidget* parent) const;
    QWidget* dailyContent(QWidget* parent) const;
    QWidget* sessionsContent(QWidget* parent) const;
    void scheduleRebuild();
    void reloadRemoteDaysIfChanged();
    static AggregateClaudeSource sourceOf(app::AppViewModel& model);

    const AggregateClaudeSource m_source;
    base::Clock& m_clock;
    base::Preferences& m_preferences; // the program's store; outlives every view
    const CardStackPlace m_place;
    app::AppViewModel::RemoteDays m_remoteDays;
    std::optional<QString> m_remoteDaysID; // of the readings m_remoteDays was read from
    AggregateClaude::Page m_page;
    QVBoxLayout* m_layout = nullptr;
    QPointer<PopoverCardStack> m_stack;
    QTimer m_tick;
    QTimer m_pending; // coalesces the changes of one turn of the event loop
    // What the last token card showed; cards are built from a const walk, hence mutable.
    mutable std::optional<TokenContentSignature> m_tokenSignature;
};

} // namespace quillmere::ui::popover
