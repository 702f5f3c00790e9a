/*
 * Turns the application's view models into plain card values that a view can draw without asking
 * the model again. accountCards() walks the providers and, for each shown tool, adds the tool's
 * own card and then those of its extra accounts. An own card takes its figures from the first
 * source that has them: the provider's overview limits, a snapshot's meter, or a bare usage
 * percent. The colour functions turn a row's level or percent into the traffic-light colours.
 * Nothing is stored here, and the caller's `now` is passed down so that the cards of one build
 * agree on the time.
 */
#include "ui/menubar/HomeOverviewCards.h"

#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "base/Preferences.h"
#include "core/OverviewLimits.h"
#include "core/ProviderUsageViewModel.h"
#include "core/ToolProvider.h"
#include "forecast/WeeklyUsualComparison.h"
#include "model/AppViewModel.h"
#include "providers/claude/ClaudeOverviewRows.h"
#include "providers/codex/CodexOverviewRows.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"

#include <algorithm>
#include <cmath>

namespace quillmere::ui::menubar::overview {

using core::MenuBarDangerLevel;
using core::ProviderMeter;
using core::ToolID;

namespace {

// Grades a percent meter for which no pace level is available. Takes the raw figure: 89.9 is
// normal, 90 caution, 100 and above alert.
MenuBarDangerLevel gradeUnclamped(double used)
{
    // Not a number grades as normal: neither comparison holds.
    if (used >= 100.0) {
        return MenuBarDangerLevel::Alert;
    }
    return used >= 90.0 ? MenuBarDangerLevel::Caution : MenuBarDangerLevel::Normal;
}

// False for a missing, zero or negative limit. It guards the division in meterRows() and decides
// whether a count or dollar meter becomes a row or a value line, so both functions must use the
// same test.
bool hasPositiveLimit(const ProviderMeter& meter)
{
    return meter.limit && *meter.limit > 0.0;
}

// Claude, Codex and Cursor cards carry the name the user gave the primary account.
QString ownTitle(ToolID tool, const accounts::AccountPreferences& preferences)
{
    std::optional<accounts::AccountKind> kind;
    if (tool == ToolID::Claude) {
        kind = accounts::AccountKind::Claude;
    } else if (tool == ToolID::Codex) {
        kind = accounts::AccountKind::Codex;
    } else if (tool == ToolID::Cursor) {
        kind = accounts::AccountKind::Cursor;
    }
    // Tools without an account kind above have no primary account to look up and keep their
    // standard name.
    if (!kind) {
        return core::displayName(tool);
    }
    const QString id = accounts::primaryID(*kind);
    // The display name comes first, then the custom label, then the tool's standard name.
    return preferences.displayName(id).value_or(
        preferences.customLabel(id).value_or(core::displayName(tool)));
}

QString extraTitle(const QString& id, const accounts::AppAccount& account,
                   const accounts::AccountPreferences& preferences)
{
    return preferences.displayName(id).value_or(preferences.shortLabel(account));
}

// Fills in only what identifies an extra account. The caller adds connection, danger and rows;
// until then the card counts as not connected and idle. `iconName` stays unset, which makes the
// view's header draw a status dot instead of an icon.
OverviewAccountCard extraCard(ToolID tool, const QString& id, const accounts::AppAccount& account,
                              const accounts::AccountPreferences& preferences)
{
    OverviewAccountCard card;
    card.id = id;
    card.toolID = tool;
    card.account = id;
    card.title = extraTitle(id, account, preferences);
    return card;
}

// Dereferences account(), so it must be set; accountCards() checks this before the call.
OverviewAccountCard cursorExtraCard(const providers::cursor::CursorUsageViewModel& extra,
                                    const accounts::AccountPreferences& preferences)
{
    OverviewAccountCard card =
        extraCard(ToolID::Cursor, extra.account()->id, *extra.account(), preferences);
    card.isConnected = extra.hasUsableReading();
    card.danger = extra.menuBarDangerLevel();
    OverviewWindowRow row;
    row.id = QStringLiteral("usage");
    row.label = QStringLiteral("Usage");
    // Without a usable reading the row holds 0 rather than a figure from the summary.
    row.percent = card.isConnected ? extra.usageSummary().usedPercent() : 0.0;
    // The row is graded by pace, while the card's danger above is the menu-bar level; the two can
    // differ.
    row.level = extra.paceDangerLevel();
    card.windows = {row};
    return card;
}

OverviewAccountCard codexExtraCard(const providers::secondary::SecondaryCodexAccountVM& extra,
                                   const accounts::AccountPreferences& preferences,
                                   base::Instant now)
{
    OverviewAccountCard card = extraCard(ToolID::Codex, extra.id(), extra.account(), preferences);
    card.isConnected = extra.isConnected();
    card.danger = extra.dangerLevel();
    const providers::codex::CodexRateLimits& limits = extra.rateLimits();
    card.windows = providers::codex::codexWindowRows(limits, extra.sessionDangerLevel(),
                                                     extra.weeklyDangerLevel(), now);
    card.resetText = providers::codex::codexResetText(limits, now);
    // The comparison may be missing, and its forecast may be too; in both cases codexForecast()
    // gets std::nullopt and works from the limits.
    const std::optional<forecast::WeeklyUsualComparison> usual = extra.weeklyUsualComparison();
    card.forecast =
        providers::codex::codexForecast(limits, usual ? usual->forecast : std::nullopt, now);
    return card;
}

OverviewAccountCard claudeExtraCard(const providers::secondary::SecondaryClaudeAccountVM& extra,
                                    const accounts::AccountPreferences& preferences,
                                    base::Instant now)
{
    OverviewAccountCard card = extraCard(ToolID::Claude, extra.id(), extra.account(), preferences);
    card.isConnected = extra.hasUsage();
    card.danger = extra.dangerLevel();
    // The account's one danger level is handed to the function that builds the rows, unlike Codex,
    // which passes a session and a weekly level.
    card.windows = providers::claude::claudeWindowRows(extra.usageLimits(), card.danger, now);
    card.resetText = providers::claude::claudeResetText(extra.usageLimits(), now);
    card.forecast = extra.weekForecastPace(now);
    return card;
}

// `account` stays unset, which is what tells a tool's own card from an extra account's card.
OverviewAccountCard ownCard(const core::ToolProvider& provider, const app::AppViewModel& model,
                            const accounts::AccountPreferences& accountPreferences,
                            base::Instant now)
{
    const ToolID tool = provider.toolID();
    OverviewAccountCard card;
    card.id = core::toRaw(tool);
    card.toolID = tool;
    card.title = ownTitle(tool, accountPreferences);
    card.iconName = QStringLiteral("provider-") + core::toRaw(tool);
    card.isConnected = provider.hasUsableReading();
    card.danger = provider.menuBarDangerLevel();
    // Limits from the provider win. The snapshot is asked only when there are none, and the single
    // usage row is the last resort.
    if (std::optional<core::OverviewLimits> limits = provider.overviewLimits(now)) {
        card.windows = std::move(limits->windows);
        card.value = std::move(limits->value);
        card.resetText = std::move(limits->resetText);
        card.forecast = limits->forecast;
    } else if (const core::ProviderUsageViewModel* snapshot = model.simpleProviderViewModel(tool)) {
        const std::optional<ProviderMeter> meter = snapshot->snapshot().menuBarMeter();
        // Both helpers get the same meter and at most one yields something. If neither does, a
        // connected card ends up with no figures and the view says there is no limit data.
        card.windows = meterRows(meter, now, core::pace::storedWorkSeconds(model.preferences()));
        card.value = meterValueRow(meter);
    } else {
        card.windows = {usageRow(provider)};
    }
    return card;
}

} // namespace

// Gives one row or none. Count and dollar meters need a positive limit to have a percent; dollar
// values and texts never make a row and are left to meterValueRow().
QList<OverviewWindowRow> meterRows(const std::optional<ProviderMeter>& meter, base::Instant now,
                                   const core::WorkSecondsCounter& workSeconds)
{
    if (!meter) {
        return {};
    }
    OverviewWindowRow row;
    row.id = meter->id;
    row.label = meter->label;
    switch (meter->kind) {
    case ProviderMeter::Kind::Count:
    case ProviderMeter::Kind::Dollars:
        if (!hasPositiveLimit(*meter)) {
            return {};
        }
        // 30 used of a limit of 40 gives 75. The positive limit was checked just above, so this
        // cannot divide by zero.
        row.percent = core::pace::clampPercent(meter->used / *meter->limit * 100.0);
        row.amount = meter->kind == ProviderMeter::Kind::Count
                         ? meter->countText()
                         : meter->moneyText() + QStringLiteral(" / ") +
                               meter->limitMoneyText().value_or(QString());
        row.level = core::pace::gradePercent(row.percent);
        return {row};
    case ProviderMeter::Kind::Percent:
        row.percent = core::pace::clampPercent(meter->used);
        // Pace decides the level when it can be worked out. The fallback grades the raw figure,
        // not the clamped one in `row.percent`.
        row.level =
            core::pace::paceLevel(*meter, now, workSeconds).value_or(gradeUnclamped(meter->used));
        return {row};
    case ProviderMeter::Kind::DollarValue:
    case ProviderMeter::Kind::Text:
        return {};
    }
    return {};
}

// The counterpart of meterRows(): a count of 12 without a positive limit is a value line here and
// no row there, and with a limit of 40 it is the other way round. Percent meters never give a
// value line.
std::optional<OverviewValueRow> meterValueRow(const std::optional<ProviderMeter>& meter)
{
    if (!meter) {
        return std::nullopt;
    }
    switch (meter->kind) {
    case ProviderMeter::Kind::Dollars:
    case ProviderMeter::Kind::DollarValue:
        // Only the Dollars kind gives way to a row; a DollarValue meter is shown as a value
        // whatever its limit.
        if (meter->kind == ProviderMeter::Kind::Dollars && hasPositiveLimit(*meter)) {
            return std::nullopt;
        }
        return OverviewValueRow{meter->label, meter->moneyText(), meter->figureNote()};
    case ProviderMeter::Kind::Count:
        if (hasPositiveLimit(*meter)) {
            return std::nullopt;
        }
        return OverviewValueRow{meter->label, meter->countText(), meter->figureNote()};
    case ProviderMeter::Kind::Text:
        if (!meter->text) {
            return std::nullopt;
        }
        return OverviewValueRow{meter->label, *meter->text, std::nullopt};
    case ProviderMeter::Kind::Percent:
        return std::nullopt;
    }
    return std::nullopt;
}

// The percent is taken as the provider reports it; no clamping happens here.
OverviewWindowRow usageRow(const core::ToolProvider& provider)
{
    OverviewWindowRow row;
    row.id = QStringLiteral("usage");
    row.label = QStringLiteral("Usage");
    row.percent = provider.usagePercent();
    row.level = provider.paceDangerLevel();
    return row;
}

QList<providers::claude::UsagePoolAccountInput>
poolInputs(const app::AppViewModel& model, const accounts::AccountPreferences& accountPreferences,
           base::Instant now)
{
    QList<providers::claude::UsagePoolAccountInput> inputs = model.usagePoolInputs(now);
    // Not having chosen differs from having chosen nobody: before a choice all inputs stay, while
    // a chosen but empty membership removes every one.
    if (accountPreferences.usagePoolMembershipChosen()) {
        inputs.removeIf(
            [&accountPreferences](const providers::claude::UsagePoolAccountInput& input) {
                return !accountPreferences.usagePoolMemberIDs().contains(input.id);
            });
    }
    return inputs;
}

QList<OverviewAccountCard> accountCards(const app::AppViewModel& model,
                                        const accounts::AccountPreferences& accountPreferences,
                                        base::Instant now)
{
    QList<OverviewAccountCard> cards;
    // Serves only as a filter. The order of the cards comes from allProviders(), and a tool that
    // is not shown loses its extra accounts' cards as well.
    const QList<ToolID> shown = model.menuBarVisibleTools();
    for (const core::ToolProvider* provider : model.allProviders()) {
        const ToolID tool = provider->toolID();
        if (!shown.contains(tool)) {
            continue;
        }
        // A tool read from another computer shows there, under the other computers' heading.
        const bool readElsewhere =
            model.otherMacAccount(tool).has_value() ||
            ((tool == ToolID::Claude || tool == ToolID::Codex) && model.hasOtherMacAccounts(tool));
        // Drops just the tool's own card; extra accounts are still added below.
        if (!readElsewhere) {
            cards.append(ownCard(*provider, model, accountPreferences, now));
        }
        if (tool == ToolID::Cursor) {
            for (const auto* extra : model.secondaryCursorVMs()) {
                // An extra Cursor model without an account has no id or title to build a card
                // from.
                if (extra->account()) {
                    cards.append(cursorExtraCard(*extra, accountPreferences));
                }
            }
        } else if (tool == ToolID::Codex) {
            for (const auto* extra : model.secondaryCodexVMs()) {
                cards.append(codexExtraCard(*extra, accountPreferences, now));
            }
        } else if (tool == ToolID::Claude) {
            for (const auto* extra : model.secondaryClaudeVMs()) {
                cards.append(claudeExtraCard(*extra, accountPreferences, now));
            }
        }
    }
    return cards;
}

// Each bound belongs to the colour above it: 50 is yellow, 75 orange, 90 red. NaN fails all three
// comparisons and comes out red.
QColor ladderColor(double percent)
{
    if (percent < 50.0) {
        return QColor::fromRgb(52, 199, 89);
    }
    if (percent < 75.0) {
        return QColor::fromRgb(255, 204, 0);
    }
    return percent < 90.0 ? QColor::fromRgb(255, 149, 0) : QColor::fromRgb(255, 59, 48);
}

QColor levelColor(MenuBarDangerLevel level)
{
    switch (level) {
    case MenuBarDangerLevel::Normal:
        return QColor::fromRgb(52, 199, 89);
    case MenuBarDangerLevel::Caution:
        return QColor::fromRgb(255, 149, 0);
    case MenuBarDangerLevel::Alert:
        return QColor::fromRgb(255, 59, 48);
    case MenuBarDangerLevel::Idle:
        // Leaves the switch for the gray below, which also serves a value outside the enum.
        break;
    }
    return QColor::fromRgb(142, 142, 147);
}

// A level overrides the percent: a row at 95 with level Normal is green, though the ladder alone
// would make it red.
QColor rowColor(const OverviewWindowRow& row)
{
    return row.level ? levelColor(*row.level) : ladderColor(row.percent);
}

} // namespace quillmere::ui::menubar::overview
