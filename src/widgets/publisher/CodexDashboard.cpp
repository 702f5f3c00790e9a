/*
 * Builds the dashboard of a Codex account from its view model. Both public overloads go through
 * one template, so the main and the extra accounts get the same cards in the same order: session,
 * weekly or monthly, then credit limit. A shared helper fills what the cards have in common, and
 * the template then adds pace and danger level card by card. A window that isn't live gives no
 * card, so the card list can be empty while plan, history and times are still filled.
 */
#include "widgets/publisher/CodexDashboard.h"

#include "providers/codex/CodexUsageViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "widgets/publisher/MeterRecords.h"

namespace quillmere::widgets::publisher {

namespace {

using providers::codex::CodexRateLimitWindow;

// Takes percent, reset text and limit estimate from the window itself, all for the same `now`, so
// the texts on one card agree with each other.
WidgetUsageCard codexDashboardCard(const QString& title, const QString& icon,
                                   const CodexRateLimitWindow& window, base::Instant now,
                                   const base::Calendar& calendar)
{
    WidgetUsageCard card;
    card.title = title;
    card.icon = icon;
    card.usedPercent = window.currentUsedPercent(now);
    card.resetText = window.resetDescription(now, calendar);
    card.burnRateETA = window.limitETAText(now);
    card.resetAt = window.resetsAt;
    return card;
}

// The main account's view model and an extra account's answer the same questions by the
// same names.
template <typename CodexAccount>
WidgetDashboard dashboardOf(const CodexAccount& vm, base::Instant now,
                            const base::Calendar& calendar)
{
    const providers::codex::CodexRateLimits& limits = vm.rateLimits();
    WidgetDashboard board;
    board.subscriptionType = vm.planDisplayName().value_or(QStringLiteral("Codex"));
    // Liveness is tested at `now`, so the same limits can give fewer cards on a later call.
    if (limits.primary.isLive(now)) {
        WidgetUsageCard card =
            codexDashboardCard(QStringLiteral("5-Hour Session"), QStringLiteral("clock"),
                               limits.primary, now, calendar);
        if (vm.showRateIndicator()) {
            card.rateDeltaText = vm.sessionRateText();
        }
        // Session pace and danger level come from the view model, while the weekly card below asks
        // its window directly.
        card.overRate = !vm.isUnderRate();
        card.dangerLevel = qint64(vm.displayDangerLevel());
        board.cards.append(card);
    }
    if (limits.secondary.isLive(now)) {
        // A window of exactly kLongWindowMinutes already counts as monthly; a shorter one is
        // titled weekly.
        const bool monthly = limits.secondary.windowMinutes >=
                             providers::codex::CodexUsageDisplayable::kLongWindowMinutes;
        WidgetUsageCard card = codexDashboardCard(
            monthly ? QStringLiteral("Monthly Limit") : QStringLiteral("Weekly Limit"),
            QStringLiteral("calendar"), limits.secondary, now, calendar);
        if (vm.showRateIndicator()) {
            card.rateDeltaText = vm.weeklyRateText();
        }
        card.overRate = !limits.secondary.isUnderRate(now);
        board.cards.append(card);
    }
    if (const std::optional<providers::codex::CodexSpendLimit> spend = vm.activeSpendLimit()) {
        WidgetUsageCard card =
            codexDashboardCard(QStringLiteral("Monthly Credit Limit"), QStringLiteral("creditcard"),
                               spend->monthWindow(), now, calendar);
        // The credit card carries neither a pace line nor a reset instant.
        card.burnRateETA = std::nullopt;
        // This clearing has to follow the helper call, which sets both fields from the month
        // window.
        card.resetAt = std::nullopt;
        card.dangerLevel = qint64(spend->dangerLevel(now));
        board.cards.append(card);
    }
    board.daily = lastMonthEntries(vm.dailyUsageHistory(), now);
    board.lastUpdated = vm.lastUpdated();
    board.nextRefreshAt = vm.nextRefreshAt();
    board.lastActivityAt = vm.lastActivityAt();
    return board;
}

} // namespace

// The template calls the same methods on either account type, so a method newly used there must
// exist on both view models.
WidgetDashboard codexDashboard(const providers::codex::CodexUsageViewModel& vm, base::Instant now,
                               const base::Calendar& calendar)
{
    return dashboardOf(vm, now, calendar);
}

WidgetDashboard codexDashboard(const providers::secondary::SecondaryCodexAccountVM& vm,
                               base::Instant now, const base::Calendar& calendar)
{
    return dashboardOf(vm, now, calendar);
}

} // namespace quillmere::widgets::publisher
