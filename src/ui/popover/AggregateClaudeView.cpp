/*
 * Shows the combined Claude cards as one stack and replaces that stack whole when its inputs
 * change. A rebuild reads accounts and token data through the source's callbacks, has
 * AggregateClaude::page compute a plain page, and wraps its cards in closures that create widgets
 * on request. Those closures read m_page, so the page must be stored before the stack is made.
 * Model signals and observed settings go through a zero-delay timer, while the minute tick
 * rebuilds directly. Daily entries from other computers are kept between rebuilds and reloaded
 * only when their signature changes.
 */
#include "ui/popover/AggregateClaudeView.h"

#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "history/DailyUsageEntry.h"
#include "history/DailyUsageHistory.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/pool/ClaudePoolAccount.h"
#include "services/ModelVisibilityPreferences.h"
#include "sync/OtherMacAccountsService.h"
#include "ui/forecast/SessionRateChart.h"
#include "ui/forecast/UsualCard.h"
#include "ui/forecast/WeeklyBreakdownCard.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/DailyUsageChart.h"
#include "ui/kit/UsageCard.h"
#include "ui/popover/ClaudeCards.h"
#include "ui/popover/ClaudeLimitResetCard.h"
#include "ui/popover/TokenDetailCard.h"
#include "ui/popover/TopSessionsCard.h"

#include <QSet>
#include <QStringList>
#include <QVBoxLayout>

namespace quillmere::ui::popover {

using AggregateClaude::Card;
using AggregateClaude::LimitCard;
using AggregateClaude::Settings;

namespace {

// Countdowns, elapsed shares and forecasts depend on the current time, so the page is computed
// again each minute even when no data changed.
constexpr int kTickMilliseconds = 60 * 1000;

// The settings the page reads, and those it only redraws for.
const QSet<QString> kObservedKeys = {
    QStringLiteral("QM.claude.showSonnetWeekly"), QStringLiteral("QM.claude.showWeeklyPace"),
    QStringLiteral("QM.claude.showLimitResets"),  QStringLiteral("QM.showForecast"),
    QStringLiteral("QM.claude.popoverDecimals"),  QStringLiteral("QM.pacing.targetCeiling"),
    QStringLiteral("QM.pacing.workHoursEnabled"), QStringLiteral("QM.showRemainingPercentage"),
    QStringLiteral("QM.claude.showTokenDetails"), QStringLiteral("QM.models.excluded"),
};

} // namespace

// Wraps the model in callbacks, so the view itself can run on any source that supplies them. The
// lambdas hold the model by reference: it must outlive the view that stores them.
AggregateClaudeSource AggregateClaudeView::sourceOf(app::AppViewModel& model)
{
    AggregateClaudeSource source;
    source.accounts = [&model](base::Instant now, const app::AppViewModel::RemoteDays& days) {
        return model.claudePoolAccounts(now, days);
    };
    source.tokenData = [&model](base::Instant now) { return model.combinedClaudeTokenData(now); };
    source.showTokenDetails = [&model] {
        const auto* claude = model.claudeVM();
        // Without a Claude view model the details count as on.
        return !claude || claude->showTokenDetails();
    };
    source.remoteDaysID = [&model] { return remoteDaysID(model); };
    source.remoteDays = [&model] { return loadRemoteDays(model); };
    return source;
}

// Builds a cheap signature of the other computers' accounts, such as "a@1000,b@2000", which can be
// compared without loading their daily entries.
QString AggregateClaudeView::remoteDaysID(const app::AppViewModel& model)
{
    QStringList items;
    for (const sync::OtherMacAccounts::Account& account :
         model.otherMacAccounts(core::ToolID::Claude)) {
        // 17 significant digits are enough to tell any two doubles apart, so even a small step in
        // the measuring time changes the signature.
        items.append(account.id + QLatin1Char('@') +
                     QString::number(account.measuredAt.secondsSince1970, 'g', 17));
    }
    return items.join(QLatin1Char(','));
}

// Does the costly part that remoteDaysID avoids: it fetches the daily entries per account and
// converts them to pool days. Accounts without entries get no key in the result, not an empty
// list.
app::AppViewModel::RemoteDays AggregateClaudeView::loadRemoteDays(const app::AppViewModel& model)
{
    app::AppViewModel::RemoteDays days;
    for (const sync::OtherMacAccounts::Account& account :
         model.otherMacAccounts(core::ToolID::Claude)) {
        const std::optional<QList<history::DailyUsageEntry>> entries =
            model.otherMacs().dailyEntries(account);
        if (entries && !entries->isEmpty()) {
            days.insert(account.id, providers::claude::poolDays(*entries));
        }
    }
    return days;
}

void AggregateClaudeView::reloadRemoteDaysIfChanged()
{
    // Both callbacks are needed, one to notice a change and one to load. A source that lacks
    // either keeps m_remoteDays as it is.
    if (!m_source.remoteDaysID || !m_source.remoteDays) {
        return;
    }
    const QString id = m_source.remoteDaysID();
    if (id == m_remoteDaysID) {
        return;
    }
    // The id was read before the days. If the accounts changed between the two calls, the stored
    // id would be the older one and the next rebuild would load again.
    m_remoteDaysID = id;
    m_remoteDays = m_source.remoteDays();
}

// Delegates to the constructor below, which already builds the first stack, and then connects the
// model's signals. Those signals only schedule a rebuild and never run one directly.
AggregateClaudeView::AggregateClaudeView(app::AppViewModel& model, base::Clock& clock,
                                         base::Preferences& preferences, CardStackPlace place,
                                         QWidget* parent)
    : AggregateClaudeView(sourceOf(model), clock, preferences, std::move(place), parent)
{
    connect(&model, &app::AppViewModel::secondaryAccountsChanged, this,
            &AggregateClaudeView::scheduleRebuild);
    connect(&model.otherMacs(), &sync::OtherMacAccountsService::accountsChanged, this,
            &AggregateClaudeView::scheduleRebuild);
    if (auto* claude = model.claudeVM()) {
        // Passes this as the context of the observer, next to a callback that captures it too.
        claude->observeDisplayChanges(this, [this] { scheduleRebuild(); });
    }
}

// Sets up layout, timers and the settings observer before the first rebuild, which needs the
// layout and both timers in place.
AggregateClaudeView::AggregateClaudeView(AggregateClaudeSource source, base::Clock& clock,
                                         base::Preferences& preferences, CardStackPlace place,
                                         QWidget* parent)
    : QWidget(parent)
    , m_source(std::move(source))
    , m_clock(clock)
    , m_preferences(preferences)
    , m_place(std::move(place))
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    m_tick.setInterval(kTickMilliseconds);
    connect(&m_tick, &QTimer::timeout, this, &AggregateClaudeView::rebuild);
    m_tick.start();
    // A single-shot timer with interval 0 fires once, when control is back in the event loop.
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &AggregateClaudeView::rebuild);
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        // Filters by key, so writes to unrelated settings don't replace the stack.
        if (kObservedKeys.contains(key)) {
            scheduleRebuild();
        }
    });
    rebuild();
}

// Starting a timer that is already pending restarts it, so several signals in one turn lead to a
// single rebuild.
void AggregateClaudeView::scheduleRebuild()
{
    // A card's own switch writes its setting while its click is handled: the stack is
    // replaced on the next turn, never under that click.
    m_pending.start();
}

// The fallback applies only while the key has no stored value; a stored false is returned as
// false.
bool AggregateClaudeView::preference(const QString& key, bool fallback) const
{
    return m_preferences.boolValue(key).value_or(fallback);
}

// Reads the stored choices afresh for each rebuild. The fallbacks repeat the defaults of the
// Settings struct, so the two have to be changed together.
Settings AggregateClaudeView::settings() const
{
    Settings settings;
    settings.showsDecimals = preference(QStringLiteral("QM.claude.popoverDecimals"), true);
    settings.showForecast = preference(QStringLiteral("QM.showForecast"), true);
    settings.showRemaining = preference(QStringLiteral("QM.showRemainingPercentage"), false);
    // A source without this callback shows the details.
    settings.showTokenDetails = !m_source.showTokenDetails || m_source.showTokenDetails();
    settings.excludedModels =
        services::ModelVisibilityPreferences(m_preferences).excludedModels(core::ToolID::Claude);
    return settings;
}

// Runs the whole path from inputs to widgets. The order matters: remote days before accounts,
// accounts before the page, the page before the stack.
void AggregateClaudeView::rebuild()
{
    // This run already covers a request still waiting, for instance when the minute tick comes
    // first; without the stop the stack would be built twice.
    m_pending.stop();
    reloadRemoteDaysIfChanged();
    // Taken once, so that accounts, tokens and the page all refer to the same moment.
    const base::Instant now = m_clock.now();
    const QList<providers::claude::ClaudePoolAccount> accounts =
        m_source.accounts ? m_source.accounts(now, m_remoteDays)
                          : QList<providers::claude::ClaudePoolAccount>();
    const std::optional<providers::claude::ParseResult> tokens =
        m_source.tokenData ? m_source.tokenData(now) : std::nullopt;
    m_page = AggregateClaude::page(accounts, tokens, settings(), now);
    if (m_stack) {
        // deleteLater() keeps the old stack alive until the event loop runs again. Hiding it takes
        // it out of the layout's space at once, so the old and new stacks don't show together.
        m_stack->hide();
        m_stack->deleteLater();
    }
    m_stack =
        new PopoverCardStack(core::ToolID::Claude, stackCards(), m_preferences, m_place, this);
    m_layout->addWidget(m_stack);
}

// Translates the page's plain cards into entries with callbacks. The callbacks may be called after
// the view is gone, so they hold it through a QPointer and test it before use.
QList<core::PopoverCard> AggregateClaudeView::stackCards()
{
    QList<core::PopoverCard> cards;
    const QPointer<AggregateClaudeView> self(this);
    for (const Card& card : m_page.cards) {
        core::PopoverCard entry;
        entry.id = card.id;
        entry.title = card.title;
        entry.icon = card.icon;
        if (card.ownSwitchKey) {
            const QString key = *card.ownSwitchKey;
            // A key that was never stored reads as on. Writing it raises the settings signal, and
            // the rebuild that follows is put off to the next turn.
            entry.ownSwitch =
                core::CardSwitch{[self, key] { return self && self->preference(key, true); },
                                 [self, key](bool on) {
                                     if (self) {
                                         self->m_preferences.setBool(key, on);
                                     }
                                 }};
        }
        if (card.detailsSwitch) {
            const bool on = *card.detailsSwitch;
            // Reads the value captured when the list was built and ignores writes; a new value
            // arrives with the next rebuild.
            entry.detailsSwitch = core::CardSwitch{[on] { return on; }, [](bool) {}};
        }
        // The card is captured by copy because m_page.cards is replaced on rebuild. The content
        // itself is looked up in m_page at the time of the call.
        entry.content = [self, card](QWidget* parent) -> QWidget* {
            return self ? self->cardContent(card, parent) : nullptr;
        };
        if (card.mergeCardID) {
            // Merged with the pace card, the usual card carries the pace as its first tab.
            entry.merge = core::PopoverCard::Merge{
                *card.mergeCardID, [self](QWidget* parent) -> QWidget* {
                    return self ? self->usualContent(true, parent) : nullptr;
                }};
        }
        cards.append(entry);
    }
    return cards;
}

// Maps a card id to its widget. The ids must match those given in page() and addTokens(), since an
// id that matches no branch gives nullptr.
QWidget* AggregateClaudeView::cardContent(const Card& card, QWidget* parent) const
{
    // Tested first and by lookup, so a new limit row needs no branch here: an entry in limitCards
    // is enough.
    if (m_page.limitCards.contains(card.id)) {
        return limitContent(card.id, parent);
    }
    if (card.id == u"limitReset") {
        return new ClaudeLimitResetCard(m_page.resetGroups, std::nullopt, m_clock.now(), parent);
    }
    if (card.id == u"weeklyBreakdown") {
        return new forecast::WeeklyBreakdownCard(m_page.breakdown, std::nullopt, claudeAccent(),
                                                 m_preferences, parent);
    }
    if (card.id == u"usageRate") {
        return paceContent(parent);
    }
    if (card.id == u"weekVsUsual") {
        return usualContent(false, parent);
    }
    if (card.id == u"dailyUsage") {
        return dailyContent(parent);
    }
    if (card.id == u"tokenUsage" && m_page.tokens) {
        auto* tokens = new TokenDetailCard(*m_page.tokens, nullptr, parent);
        // m_tokenSignature belongs to the view and not to the card, so it outlasts the token card
        // that each rebuild replaces.
        tokens->fadeFrom(m_tokenSignature);
        return tokens;
    }
    if (card.id == u"topSessions") {
        return sessionsContent(parent);
    }
    return nullptr;
}

// The panel gets an empty title because the bar carries its own. The caller has checked that the
// id is in limitCards; the const lookup would otherwise yield an empty card.
QWidget* AggregateClaudeView::limitContent(const QString& cardID, QWidget* parent) const
{
    auto* panel = new kit::CardPanel(QString(), parent);
    panel->contentLayout()->addWidget(
        new kit::UsageCard(m_page.limitCards[cardID].bar, m_preferences, panel));
    return panel;
}

QWidget* AggregateClaudeView::paceContent(QWidget* parent) const
{
    if (!m_page.pace) {
        return nullptr;
    }
    return new forecast::SessionRateChart(m_page.pace->history, claudeAccent(),
                                          m_page.pace->windowLabel, nullptr, 60, m_clock.now(),
                                          parent);
}

// Serves both forms of the card: alone with withPace false, and merged with the pace card with
// true. In the merged form a missing pace just leaves the pace out.
QWidget* AggregateClaudeView::usualContent(bool withPace, QWidget* parent) const
{
    if (!m_page.usual) {
        return nullptr;
    }
    std::optional<forecast::UsualCard::Pace> pace;
    if (withPace && m_page.pace) {
        pace = forecast::UsualCard::Pace{m_page.pace->history, m_page.pace->windowLabel};
    }
    return new forecast::UsualCard(*m_page.usual, std::move(pace), claudeAccent(), std::nullopt,
                                   m_preferences, m_clock.now(), parent);
}

QWidget* AggregateClaudeView::dailyContent(QWidget* parent) const
{
    auto* chart = new kit::DailyUsageChart(m_preferences, m_clock, parent);
    // The measurement named here has to match the one dailyEntries() writes into the entries and
    // page() tests for usage.
    chart->setHistory(history::DailyUsageHistory::displayOnly(
        m_page.daily, history::DailyUsageMeasurement::QuotaContribution, m_clock.now()));
    chart->setAccentColor(claudeAccent());
    chart->setShowsProviderResetHistory(true);
    chart->setTitle(QStringLiteral("Daily Usage"));
    chart->setChartHeight(52);
    return chart;
}

// Passes on both forms of the sessions as they are. addTokens fills either the raw lists or
// published, and the card receives whichever is there.
QWidget* AggregateClaudeView::sessionsContent(QWidget* parent) const
{
    if (!m_page.topSessions) {
        return nullptr;
    }
    TopSessionsCard::Content content;
    content.sessions = m_page.topSessions->sessions;
    content.allTimeSessions = m_page.topSessions->allTimeSessions;
    content.published = m_page.topSessions->published;
    content.accentColor = claudeAccent();
    return new TopSessionsCard(std::move(content), m_preferences, m_clock, base::Calendar(),
                               parent);
}

} // namespace quillmere::ui::popover
