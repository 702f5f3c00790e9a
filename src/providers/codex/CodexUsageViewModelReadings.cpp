/*
 * Derives what is shown from the stored limits: percentages, danger levels, menu bar texts,
 * blocked states and the overview. The methods are const and work from the model's state and the
 * current time, so a passed reset shows up without new data. Most choices first settle which limit
 * governs: a spend limit alone, then a week alone, then the session. The display mode then picks
 * among texts and levels, and the overloads without a mode use m_displayMode.
 */
#include "base/Calendar.h"
#include "base/Json.h"
#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "core/OverviewLimits.h"
#include "core/PlanNames.h"
#include "core/TimeDisplayStyle.h"
#include "forecast/WeeklyUsualComparison.h"
#include "providers/codex/CodexOverviewRows.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/codex/NumberFormats.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::codex {
namespace {

using core::MenuBarDangerLevel;

const QString kCodexShowRemainingKey = QStringLiteral("QM.showRemainingPercentage");
// Compared with the result of timeUntilResetText, so it must equal the text that method gives for
// an unknown reset; otherwise that text would pass as a countdown.
const QString kCodexUnknown = QStringLiteral("Unknown");

bool codexHasFutureReset(const CodexRateLimitWindow& window, base::Instant now)
{
    return window.resetsAt && *window.resetsAt > now;
}

// The bound is 14 days in minutes: a 7-day window of 10080 gives W, a 30-day one of 43200 gives M.
QString codexWindowLetter(const CodexRateLimitWindow& window)
{
    return window.windowMinutes < 20160 ? QStringLiteral("W") : QStringLiteral("M");
}

// Compares the numeric values of the enum, so its enumerators have to stay in order of rising
// severity.
MenuBarDangerLevel codexHigher(MenuBarDangerLevel a, MenuBarDangerLevel b)
{
    return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

// Falls to 0 once the reset has passed. A limit without a reset time keeps its raw percent.
double codexSpendCurrentPercent(const CodexSpendLimit& limit, base::Instant now)
{
    return limit.resetsAt && !(*limit.resetsAt > now) ? 0.0 : limit.rawUsedPercent;
}

} // namespace

bool CodexUsageViewModel::isConnected() const
{
    // One successful update is enough: the stored time keeps this true even when both sources are
    // disconnected.
    return m_rpcConnected || m_webServiceConnected || m_lastUpdated.has_value();
}

bool CodexUsageViewModel::isWeeklyOnly() const
{
    return m_rateLimits.isWeeklyOnly(now());
}

// A spend limit counts only if its text parses to a number above zero, so "0" or unreadable text
// gives none. Other methods use this check before they dereference the result.
std::optional<CodexSpendLimit> CodexUsageViewModel::activeSpendLimit() const
{
    if (!m_rateLimits.spendLimit) {
        return std::nullopt;
    }
    const std::optional<double> limit =
        base::json::looseDouble(QJsonValue(m_rateLimits.spendLimit->limitText));
    return limit && *limit > 0.0 ? m_rateLimits.spendLimit : std::nullopt;
}

// Both windows must be at exactly 0 %; a session at 0.1 % already hands control back to the rate
// windows.
bool CodexUsageViewModel::isSpendOnly() const
{
    const base::Instant at = now();
    return activeSpendLimit() && m_rateLimits.primary.currentUsedPercent(at) == 0.0 &&
           m_rateLimits.secondary.currentUsedPercent(at) == 0.0;
}

// The bar for idle depends on the governing limit: below 0.5 % for spend or week, below 2 % for a
// session. A session at 1.5 % is idle, a lone week at 1.5 % is not.
bool CodexUsageViewModel::isIdle() const
{
    const base::Instant at = now();
    if (isSpendOnly()) {
        // The dereference holds because isSpendOnly is true only when an active spend limit
        // exists.
        return codexSpendCurrentPercent(*activeSpendLimit(), at) < 0.5;
    }
    if (isWeeklyOnly()) {
        return m_rateLimits.secondary.currentUsedPercent(at) < 0.5;
    }
    return m_rateLimits.primary.currentUsedPercent(at) < 2.0;
}

double CodexUsageViewModel::currentUsedPercent() const
{
    const base::Instant at = now();
    // Small use is shown as none: a session at 1.9 % reads 0, at 2 % it reads 2.
    if (isIdle()) {
        return 0.0;
    }
    if (isSpendOnly()) {
        return codexSpendCurrentPercent(*activeSpendLimit(), at);
    }
    return isWeeklyOnly() ? m_rateLimits.secondary.currentUsedPercent(at)
                          : m_rateLimits.primary.currentUsedPercent(at);
}

bool CodexUsageViewModel::isUnderRate() const
{
    const CodexRateLimitWindow& window =
        isWeeklyOnly() ? m_rateLimits.secondary : m_rateLimits.primary;
    return window.isUnderRate(now());
}

// Uses one of two scales. With the rate indicator on, use is held against elapsed time: 92 % used
// with 95 % elapsed is Normal. With it off, fixed steps at 75 and 90 apply, and the same 92 % is
// Alert.
MenuBarDangerLevel CodexUsageViewModel::weeklyDangerLevel() const
{
    const base::Instant at = now();
    const double used = m_rateLimits.secondary.currentUsedPercent(at);
    if (m_showRateIndicator) {
        if (used >= 100.0) {
            return MenuBarDangerLevel::Alert;
        }
        return used > m_rateLimits.secondary.elapsedPercent(at) ? MenuBarDangerLevel::Caution
                                                                : MenuBarDangerLevel::Normal;
    }
    if (used < 75.0) {
        return MenuBarDangerLevel::Normal;
    }
    return used < 90.0 ? MenuBarDangerLevel::Caution : MenuBarDangerLevel::Alert;
}

// The order of the checks decides the result. Spend-only and weekly-only accounts leave first,
// then the blocking states are tested, and only a session ahead of pace gets as far as the
// projection at the end.
MenuBarDangerLevel CodexUsageViewModel::dangerLevel() const
{
    const base::Instant at = now();
    if (isSpendOnly()) {
        return activeSpendLimit()->dangerLevel(at);
    }
    if (isWeeklyOnly()) {
        return weeklyDangerLevel();
    }
    const CodexRateLimitWindow& primary = m_rateLimits.primary;
    const double used = primary.currentUsedPercent(at);
    // A full week blocks work even when the session has room, so this comes before the checks that
    // could return Normal or Idle.
    if (used < 100.0 && m_rateLimits.secondary.currentUsedPercent(at) >= 100.0) {
        return MenuBarDangerLevel::Alert;
    }
    // Without a reset ahead the session tells nothing about pace, whatever its stored percent.
    if (!codexHasFutureReset(primary, at)) {
        return MenuBarDangerLevel::Normal;
    }
    if (isIdle()) {
        return MenuBarDangerLevel::Idle;
    }
    if (used >= 100.0) {
        return MenuBarDangerLevel::Alert;
    }
    // Use at or below the elapsed share is on pace: 40 % used after 40 % of the time is Normal.
    if (primary.elapsedPercent(at) >= used) {
        return MenuBarDangerLevel::Normal;
    }
    const std::optional<double> toLimit = primary.secondsToLimit(at);
    if (!toLimit || *toLimit <= 0.0) {
        return MenuBarDangerLevel::Normal;
    }
    const std::optional<double> toReset = primary.timeToReset(at);
    // If the session resets before or just as the limit would be reached, the limit never bites.
    if (toReset && *toReset <= *toLimit) {
        return MenuBarDangerLevel::Normal;
    }
    // The bound is 30 minutes: with two hours to the reset, a limit 25 minutes away is Alert and
    // one 50 minutes away is Caution.
    return *toLimit < 1800.0 ? MenuBarDangerLevel::Alert : MenuBarDangerLevel::Caution;
}

MenuBarDangerLevel CodexUsageViewModel::displayDangerLevel() const
{
    // Spend-only accounts get a neutral level here, while dangerLevel still reports their real
    // one.
    return isSpendOnly() ? MenuBarDangerLevel::Normal : dangerLevel();
}

MenuBarDangerLevel CodexUsageViewModel::menuBarDangerLevel() const
{
    return modeDangerLevel(m_displayMode);
}

// Rates what the given mode displays. A spend-only account ignores the mode, and the SpendLimit
// mode without an active limit falls through to the weekly or session level.
MenuBarDangerLevel CodexUsageViewModel::modeDangerLevel(CodexDisplayMode mode) const
{
    if (isSpendOnly()) {
        return dangerLevel();
    }
    if (mode == CodexDisplayMode::SpendLimit && activeSpendLimit()) {
        return activeSpendLimit()->dangerLevel(now());
    }
    if (isWeeklyOnly()) {
        return weeklyDangerLevel();
    }
    switch (mode) {
    case CodexDisplayMode::WeeklyPercent:
    case CodexDisplayMode::WeeklyPercentAndTime:
    case CodexDisplayMode::WeeklyPercentWithRate:
        return weeklyDangerLevel();
    case CodexDisplayMode::SessionAndWeekly:
        // Two figures share one color here, so the worse level wins.
        return codexHigher(dangerLevel(), weeklyDangerLevel());
    default:
        return dangerLevel();
    }
}

// Shows use minus elapsed time with an arrow, up for ahead of or level with time. With 42.6 % used
// and 40 % elapsed the text is ▲3%, or ▲2.60% in precise mode.
QString CodexUsageViewModel::rateText(const CodexRateLimitWindow& window) const
{
    const base::Instant at = now();
    const double delta = window.currentUsedPercent(at) - window.elapsedPercent(at);
    if (m_preciseRateDisplay) {
        return (delta >= 0.0 ? QStringLiteral("▲") : QStringLiteral("▼")) +
               QString::asprintf("%.2f", std::abs(delta)) + QStringLiteral("%");
    }
    const double rounded = std::round(delta); // halves away from zero
    // The sign is tested after rounding, so -0.4 becomes zero and shows ▲0%, while -0.5 becomes -1
    // and shows ▼1%.
    return (rounded < 0.0 ? QStringLiteral("▼") : QStringLiteral("▲")) +
           QString::number(qint64(std::abs(rounded))) + QStringLiteral("%");
}

QString CodexUsageViewModel::sessionRateText() const
{
    return rateText(m_rateLimits.primary);
}

QString CodexUsageViewModel::weeklyRateText() const
{
    return rateText(m_rateLimits.secondary);
}

CodexDisplayMode CodexUsageViewModel::effectiveDisplayMode() const
{
    return resolvedColumn(m_displayMode);
}

// Maps session modes to their weekly counterparts when only a week exists. Modes that do not
// depend on the session pass through, as does TimeRemaining, for which menuBarText picks the week
// itself.
CodexDisplayMode CodexUsageViewModel::resolvedColumn(CodexDisplayMode mode) const
{
    if (!isWeeklyOnly()) {
        return mode;
    }
    switch (mode) {
    case CodexDisplayMode::Percentage:
    case CodexDisplayMode::SessionAndWeekly:
        return CodexDisplayMode::WeeklyPercent;
    case CodexDisplayMode::PercentageWithRate:
        return CodexDisplayMode::WeeklyPercentWithRate;
    case CodexDisplayMode::SessionPercentAndTime:
        return CodexDisplayMode::WeeklyPercentAndTime;
    default:
        return mode;
    }
}

QString CodexUsageViewModel::formatPercent(double percent) const
{
    // An unset preference means the used percent, not the remaining one.
    return widgets::formatPercentText(
        m_preferences->boolValue(kCodexShowRemainingKey).value_or(false), percent);
}

QString CodexUsageViewModel::weeklyPercentText() const
{
    return codexWindowLetter(m_rateLimits.secondary) + QStringLiteral(": ") +
           formatPercent(m_rateLimits.secondary.currentUsedPercent(now()));
}

QString CodexUsageViewModel::windowTimeText(core::TimeDisplayStyle style,
                                            const CodexRateLimitWindow& window, base::Instant now)
{
    const QString countdown = window.timeUntilResetText(now);
    switch (style) {
    case core::TimeDisplayStyle::ClockTime:
        return window.resetClockText(base::Calendar());
    case core::TimeDisplayStyle::Both:
        // The clock time is added only for a reset still ahead; otherwise the countdown text
        // stands alone.
        if (codexHasFutureReset(window, now)) {
            return countdown + QStringLiteral(" · ") + window.resetClockText(base::Calendar());
        }
        return countdown;
    case core::TimeDisplayStyle::Countdown:
        break;
    }
    return countdown;
}

QString CodexUsageViewModel::windowResetText(const CodexRateLimitWindow& window) const
{
    // Any text but a known style counts as the countdown.
    const core::TimeDisplayStyle style = core::timeDisplayStyleFromRaw(m_timeDisplayStyleRaw)
                                             .value_or(core::TimeDisplayStyle::Countdown);
    return windowTimeText(style, window, now());
}

// Money modes are settled before the weekly-only check because their text does not depend on a
// rate window. The remaining modes show the week if it is the only window, and otherwise the
// window the mode asks for.
QString CodexUsageViewModel::menuBarText(CodexDisplayMode mode) const
{
    if (mode == CodexDisplayMode::SpendLimit && activeSpendLimit()) {
        return activeSpendLimit()->usageText();
    }
    // SpendLimit gets here only without an active limit and then shows the month's cost.
    if (mode == CodexDisplayMode::SpendLimit || mode == CodexDisplayMode::MonthlyDollar) {
        return formatCompactDollars(m_sessionData.monthCost);
    }
    if (mode == CodexDisplayMode::DailyDollar) {
        return formatCompactDollars(m_sessionData.todayCost);
    }
    if (isWeeklyOnly()) {
        return mode == CodexDisplayMode::TimeRemaining ? windowResetText(m_rateLimits.secondary)
                                                       : weeklyPercentText();
    }
    switch (mode) {
    case CodexDisplayMode::TimeRemaining:
        return windowResetText(m_rateLimits.primary);
    case CodexDisplayMode::WeeklyPercent:
    case CodexDisplayMode::WeeklyPercentAndTime:
    case CodexDisplayMode::WeeklyPercentWithRate:
        return weeklyPercentText();
    default:
        // Idle is forced to 0 so that this text agrees with currentUsedPercent.
        return formatPercent(isIdle() ? 0.0 : m_rateLimits.primary.currentUsedPercent(now()));
    }
}

// The plain percentage mode shows a rate only when the indicator is switched on; the modes with a
// rate in them ignore that setting.
QString CodexUsageViewModel::rateIndicatorText(CodexDisplayMode mode) const
{
    switch (mode) {
    case CodexDisplayMode::Percentage:
        if (!m_showRateIndicator) {
            return {};
        }
        [[fallthrough]];
    case CodexDisplayMode::PercentageWithRate:
        if (isWeeklyOnly()) {
            return weeklyRateText();
        }
        // A computed rate would mislead while idle: 1 % used after 40 % of the window would read
        // ▼39%, so a fixed zero is shown.
        return isIdle() ? QStringLiteral("▼0%") : sessionRateText();
    case CodexDisplayMode::WeeklyPercentWithRate:
        return weeklyRateText();
    default:
        return {};
    }
}

QString CodexUsageViewModel::secondaryText(CodexDisplayMode mode) const
{
    switch (mode) {
    case CodexDisplayMode::SessionPercentAndTime:
        return windowResetText(isWeeklyOnly() ? m_rateLimits.secondary : m_rateLimits.primary);
    case CodexDisplayMode::WeeklyPercentAndTime:
        return windowResetText(m_rateLimits.secondary);
    case CodexDisplayMode::SessionAndWeekly:
        // With only a week, the main text is already the weekly percent, and repeating it here
        // would show it twice.
        return isWeeklyOnly() ? QString() : weeklyPercentText();
    default:
        return {};
    }
}

QString CodexUsageViewModel::menuBarText() const
{
    return isConnected() ? menuBarText(m_displayMode) : QStringLiteral("—");
}

QString CodexUsageViewModel::menuBarDelta() const
{
    return rateIndicatorText(m_displayMode);
}

QString CodexUsageViewModel::menuBarSecondaryText() const
{
    return secondaryText(m_displayMode);
}

bool CodexUsageViewModel::isInactive() const
{
    return isInactive(m_displayMode);
}

// A window is inactive when it is practically unused and has no reset ahead; 0 % with a running
// window still counts as active. Money modes never are inactive, and TimeRemaining looks at the
// reset alone.
bool CodexUsageViewModel::isInactive(CodexDisplayMode mode) const
{
    const base::Instant at = now();
    const CodexRateLimitWindow& secondary = m_rateLimits.secondary;
    const bool weeklyInactive =
        secondary.currentUsedPercent(at) < 0.5 && !codexHasFutureReset(secondary, at);
    const bool sessionInactive = isIdle() && !codexHasFutureReset(m_rateLimits.primary, at);
    const bool weeklyOnly = isWeeklyOnly();
    switch (mode) {
    case CodexDisplayMode::DailyDollar:
    case CodexDisplayMode::MonthlyDollar:
    case CodexDisplayMode::SpendLimit:
        return false;
    case CodexDisplayMode::TimeRemaining:
        return !codexHasFutureReset(weeklyOnly ? secondary : m_rateLimits.primary, at);
    case CodexDisplayMode::WeeklyPercent:
    case CodexDisplayMode::WeeklyPercentAndTime:
    case CodexDisplayMode::WeeklyPercentWithRate:
        return weeklyInactive;
    case CodexDisplayMode::SessionAndWeekly:
        // Both halves must be inactive, since either one alone still gives this mode something to
        // show.
        return weeklyOnly ? weeklyInactive : sessionInactive && weeklyInactive;
    default:
        return weeklyOnly ? weeklyInactive : sessionInactive;
    }
}

// The session is checked first, so when both windows are full the countdown is the session's. A
// full window with an unknown reset gives no text.
std::optional<QString> CodexUsageViewModel::blockedCountdownText() const
{
    const base::Instant at = now();
    const CodexRateLimitWindow* window = nullptr;
    if (m_rateLimits.primary.currentUsedPercent(at) >= 100.0) {
        window = &m_rateLimits.primary;
    } else if (m_rateLimits.secondary.currentUsedPercent(at) >= 100.0) {
        window = &m_rateLimits.secondary;
    }
    if (!window) {
        return std::nullopt;
    }
    const QString text = window->timeUntilResetText(at);
    return text == kCodexUnknown ? std::nullopt : std::optional<QString>(text);
}

// Takes the latest reset among the full windows, since work resumes only when the last of them
// clears. Session full until 14:00 and week full until Friday gives Friday. A full window without
// a reset time is passed over.
std::optional<base::Instant> CodexUsageViewModel::blockedUntil() const
{
    const base::Instant at = now();
    std::optional<base::Instant> latest;
    for (const CodexRateLimitWindow* window : {&m_rateLimits.primary, &m_rateLimits.secondary}) {
        if (window->currentUsedPercent(at) >= 100.0 && window->resetsAt &&
            (!latest || *window->resetsAt > *latest)) {
            latest = window->resetsAt;
        }
    }
    return latest;
}

// Gives a letter only when blockedCountdownText takes its text from the secondary window, so the
// conditions of the two methods must change together.
std::optional<QString> CodexUsageViewModel::blockedWindowLetter() const
{
    const base::Instant at = now();
    if (m_rateLimits.primary.currentUsedPercent(at) >= 100.0 ||
        m_rateLimits.secondary.currentUsedPercent(at) < 100.0 ||
        m_rateLimits.secondary.timeUntilResetText(at) == kCodexUnknown) {
        return std::nullopt;
    }
    return codexWindowLetter(m_rateLimits.secondary);
}

bool CodexUsageViewModel::isRateLimited() const
{
    return false;
}

std::optional<QString> CodexUsageViewModel::planBadge() const
{
    return m_accountPlan ? std::optional<QString>(core::codexPlanDisplayName(*m_accountPlan))
                         : std::nullopt;
}

std::optional<core::OverviewLimits> CodexUsageViewModel::overviewLimits(base::Instant now) const
{
    std::optional<core::MenuBarDangerLevel> weeklyLevel;
    // Left empty when the indicator is off, so the rows can tell "no weekly level" from a Normal
    // one.
    if (showRateIndicator()) {
        weeklyLevel = weeklyDangerLevel();
    }
    const std::optional<forecast::WeeklyUsualComparison> usual = weeklyUsualComparison();
    return core::OverviewLimits{
        codexWindowRows(m_rateLimits, displayDangerLevel(), weeklyLevel, now),
        codexResetText(m_rateLimits, now),
        codexForecast(m_rateLimits, usual ? usual->forecast : std::nullopt, now), std::nullopt};
}

std::optional<QString> CodexUsageViewModel::accountKey() const
{
    // The prefix keeps a Codex scope distinct from an equal scope text under another prefix. Until
    // a scope is known there is no key.
    return m_bankedResetCacheScope
               ? std::optional<QString>(QStringLiteral("codex:") + *m_bankedResetCacheScope)
               : std::nullopt;
}

} // namespace quillmere::providers::codex
