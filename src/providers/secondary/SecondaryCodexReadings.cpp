// The readouts of an extra Codex account, its history recording, its demo readings and its
// answers to the Codex display interface.
#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/TimeDisplayStyle.h"
#include "core/UsageHistory.h"
#include "forecast/SessionCurveHistory.h"
#include "forecast/WeeklyCurveHistory.h"
#include "forecast/WeeklyEndsHistory.h"
#include "forecast/WeeklyUsualComparison.h"
#include "history/DailyUsageHistory.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"

#include <algorithm>
#include <cmath>

namespace quillmere::providers::secondary {

using codex::CodexDisplayMode;
using codex::CodexRateLimitWindow;
using core::MenuBarDangerLevel;

namespace {

// The keys carry no account number, so a changed preference reaches each extra account's readouts
// alike.
const QString kCodexSecondaryShowRemainingKey = QStringLiteral("QM.showRemainingPercentage");
const QString kCodexSecondaryPreciseRateKey = QStringLiteral("QM.codex.preciseRateDisplay");
const QString kCodexSecondaryTimeStyleKey = QStringLiteral("QM.codex.timeDisplayStyle");
const QString kCodexSecondaryShowBankedKey = QStringLiteral("QM.codex.showBankedResets");
// Compared with the result of timeUntilResetText(). It has to match that text exactly, or the
// countdown readouts would show the word instead of staying empty.
const QString kCodexSecondaryUnknown = QStringLiteral("Unknown");
const QString kCodexSecondaryDash = QStringLiteral("\u2014");

// A window without a reset time counts as ended, and so does one whose reset falls exactly on now.
// A false result therefore proves that resetsAt holds a value, which sessionDangerLevel() relies
// on.
bool codexWindowEnded(const CodexRateLimitWindow& window, base::Instant now)
{
    return !window.resetsAt || !(*window.resetsAt - now > 0.0);
}

// With a reset time, only the clock decides: once it has passed, the window is idle whatever
// percentage was last reported. Without one, the raw percentage decides, and anything under 0.5 is
// idle because it would round to 0%.
bool codexWeeklyIdle(const CodexRateLimitWindow& window, base::Instant now)
{
    if (window.resetsAt) {
        return !(*window.resetsAt > now);
    }
    return window.rawUsedPercent < 0.5;
}

// "W" for a week, "M" for a window of two weeks or more.
QString codexWeekLetter(const CodexRateLimitWindow& window)
{
    // The limit itself already gives "M". A window of 10080 minutes gives "W".
    return window.windowMinutes < codex::CodexUsageDisplayable::kLongWindowMinutes
               ? QStringLiteral("W")
               : QStringLiteral("M");
}

// "▲3%" or "▼1%": the difference rounded with halves away from zero, the arrow by that number.
QString codexRoundedRateText(double difference)
{
    // The sign is tested after rounding: -2.5 becomes -3 and gives "▼3%", while -0.4 becomes a
    // negative zero, which is not below 0.0, and gives "▲0%".
    const double rounded = std::round(difference);
    return (rounded < 0.0 ? QStringLiteral("\u25BC") : QStringLiteral("\u25B2")) +
           QString::number(qint64(std::abs(rounded))) + QLatin1Char('%');
}

// Compares the share of the window's time gone by with the share of its allowance used. Equality
// counts as on pace, so 50% used at 50% elapsed is true and 51% used is false.
bool codexOnOrUnderPace(const CodexRateLimitWindow& window, base::Instant now)
{
    return window.elapsedPercent(now) >= window.currentUsedPercent(now);
}

// A whole decimal number above 0, written without surrounding space.
bool codexPositiveNumber(const QString& text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace()) {
        return false;
    }
    bool parsed = false;
    const double value = text.toDouble(&parsed);
    // Both tests are needed: "abc" fails to parse, while "0" parses but is not above zero.
    return parsed && value > 0.0;
}

} // namespace

// One shared window is enough. Session with weekly overlaps weekly alone, but credits alone
// overlaps neither.
bool SecondaryCodexAccountVM::ColumnWindows::overlaps(const ColumnWindows& other) const
{
    return (session && other.session) || (weekly && other.weekly) || (credits && other.credits);
}

// ---- Readouts ----------------------------------------------------------------------------------

double SecondaryCodexAccountVM::currentWindowPercents() const
{
    const base::Instant at = now();
    const double session = m_rateLimits.primary.currentUsedPercent(at);
    const double weekly = m_rateLimits.secondary.currentUsedPercent(at);
    return weekly >= session ? weekly : session;
}

// The limit is tested before the pace, so a used-up week stays Alert even when its time has fully
// elapsed. Below 100, 40% used at 50% elapsed is Normal and 60% used is Caution.
MenuBarDangerLevel SecondaryCodexAccountVM::weeklyDangerLevel() const
{
    const base::Instant at = now();
    const CodexRateLimitWindow& week = m_rateLimits.secondary;
    const double used = week.currentUsedPercent(at);
    if (used >= 100.0) {
        return MenuBarDangerLevel::Alert;
    }
    return week.elapsedPercent(at) >= used ? MenuBarDangerLevel::Normal
                                           : MenuBarDangerLevel::Caution;
}

// The checks run from strongest to weakest and their order matters: a used-up week outranks the
// session's own state, and an ended or idle session is settled before its pace is looked at.
MenuBarDangerLevel SecondaryCodexAccountVM::sessionDangerLevel() const
{
    const base::Instant at = now();
    const CodexRateLimitWindow& session = m_rateLimits.primary;
    const double used = session.currentUsedPercent(at);
    // With the week used up, room left in the session is no help, so this warns even when the
    // session window has ended or is idle.
    if (used < 100.0 && m_rateLimits.secondary.currentUsedPercent(at) >= 100.0) {
        return MenuBarDangerLevel::Alert;
    }
    if (codexWindowEnded(session, at)) {
        return MenuBarDangerLevel::Normal;
    }
    if (isIdle()) {
        return MenuBarDangerLevel::Idle;
    }
    if (used >= 100.0) {
        return MenuBarDangerLevel::Alert;
    }
    // Being on pace ends the check here. Past this line the session is being used faster than its
    // time runs.
    if (session.elapsedPercent(at) >= used) {
        return MenuBarDangerLevel::Normal;
    }
    const std::optional<double> toLimit = session.secondsToLimit(at);
    // The dereference needs the codexWindowEnded() return above, which has already taken out
    // sessions without a reset time.
    const double toReset = *session.resetsAt - at;
    // Being ahead of pace matters only if the limit would come before the reset. With the reset
    // two hours away, a limit in 1200 seconds gives Alert, one in 3000 seconds gives Caution, and
    // one in three hours falls through to Normal.
    if (toLimit && *toLimit > 0.0 && toReset > 0.0 && *toLimit < toReset) {
        return *toLimit < 1800.0 ? MenuBarDangerLevel::Alert : MenuBarDangerLevel::Caution;
    }
    return MenuBarDangerLevel::Normal;
}

// The spend limit decides only while the peak percentage is exactly zero. Otherwise the fuller
// window decides, and a tie goes to the session, whose check also looks at the week.
MenuBarDangerLevel SecondaryCodexAccountVM::dangerLevel() const
{
    const base::Instant at = now();
    if (m_rateLimits.peakUsedPercent(at) == 0.0) {
        if (const std::optional<codex::CodexSpendLimit> spend = activeSpendLimit()) {
            return spend->dangerLevel(at);
        }
    }
    return m_rateLimits.secondary.currentUsedPercent(at) >
                   m_rateLimits.primary.currentUsedPercent(at)
               ? weeklyDangerLevel()
               : sessionDangerLevel();
}

// The threshold depends on the window: an account with only a weekly window is idle below 0.5%,
// another below 2% of its session. At 1.5% the first is in use and the second still idle.
bool SecondaryCodexAccountVM::isIdle() const
{
    const base::Instant at = now();
    if (m_rateLimits.isWeeklyOnly(at)) {
        return m_rateLimits.secondary.currentUsedPercent(at) < 0.5;
    }
    return m_rateLimits.primary.currentUsedPercent(at) < 2.0;
}

// A spend limit counts only if its limit text is a number above zero, so "0" or an empty text
// reads as having none. Callers then fall back to the weekly window.
std::optional<codex::CodexSpendLimit> SecondaryCodexAccountVM::activeSpendLimit() const
{
    const std::optional<codex::CodexSpendLimit>& spend = m_rateLimits.spendLimit;
    return spend && codexPositiveNumber(spend->limitText) ? spend : std::nullopt;
}

// Takes the used percentage and turns it round if the user prefers what remains: 37.4 used gives
// "37%" or, from 62.6, "63%". Only the remaining side is clamped, so 104 used gives "104%" or
// "0%".
QString SecondaryCodexAccountVM::showPercent(double percent) const
{
    const bool remaining =
        m_preferences->boolValue(kCodexSecondaryShowRemainingKey).value_or(false);
    const double shown = remaining ? std::max(100.0 - percent, 0.0) : percent;
    return QString::number(std::llround(shown)) + QLatin1Char('%');
}

QString SecondaryCodexAccountVM::menuBarPercentText() const
{
    if (!m_isConnected) {
        return kCodexSecondaryDash;
    }
    // Idle passes 0.0 rather than a fixed text, so the preference still applies and an idle
    // account reads "0%" or "100%".
    return showPercent(isIdle() ? 0.0 : currentWindowPercents());
}

// Returns a reference into m_rateLimits, not a copy, so keep a copy if the values must outlast an
// update of the limits.
const CodexRateLimitWindow& SecondaryCodexAccountVM::displayWindow() const
{
    return m_rateLimits.isWeeklyOnly(now()) ? m_rateLimits.secondary : m_rateLimits.primary;
}

QString SecondaryCodexAccountVM::weeklyText() const
{
    const CodexRateLimitWindow& week = m_rateLimits.secondary;
    return codexWeekLetter(week) + QStringLiteral(": ") +
           showPercent(week.currentUsedPercent(now()));
}

QString SecondaryCodexAccountVM::timeText(const CodexRateLimitWindow& window) const
{
    return codex::CodexUsageViewModel::windowTimeText(
        core::storedTimeDisplayStyle(*m_preferences, kCodexSecondaryTimeStyleKey), window, now());
}

// The arrow follows the unrounded difference here, unlike in codexRoundedRateText(): -0.3 gives
// "▼0%", or "▼0.30%" with the precise display switched on. A difference of exactly zero points up.
QString SecondaryCodexAccountVM::menuBarWeeklyRateText() const
{
    const base::Instant at = now();
    const CodexRateLimitWindow& week = m_rateLimits.secondary;
    const double difference = week.currentUsedPercent(at) - week.elapsedPercent(at);
    const QString arrow = difference < 0.0 ? QStringLiteral("\u25BC") : QStringLiteral("\u25B2");
    const double magnitude = std::abs(difference);
    if (m_preferences->boolValue(kCodexSecondaryPreciseRateKey).value_or(false)) {
        return arrow + QString::asprintf("%.2f", magnitude) + QLatin1Char('%');
    }
    return arrow + QString::number(qint64(std::floor(magnitude + 0.5))) + QLatin1Char('%');
}

MenuBarDangerLevel SecondaryCodexAccountVM::modeDangerLevel(CodexDisplayMode mode) const
{
    switch (mode) {
    case CodexDisplayMode::Percentage:
    case CodexDisplayMode::PercentageWithRate:
    case CodexDisplayMode::TimeRemaining:
    case CodexDisplayMode::SessionPercentAndTime:
        return sessionDangerLevel();
    case CodexDisplayMode::SessionAndWeekly:
        // std::max compares the enum values, so the order in which MenuBarDangerLevel declares its
        // levels decides which of the two is shown.
        return std::max(sessionDangerLevel(), weeklyDangerLevel());
    case CodexDisplayMode::SpendLimit:
        if (const std::optional<codex::CodexSpendLimit> spend = activeSpendLimit()) {
            return spend->dangerLevel(now());
        }
        return weeklyDangerLevel();
    case CodexDisplayMode::WeeklyPercent:
    case CodexDisplayMode::WeeklyPercentAndTime:
    case CodexDisplayMode::WeeklyPercentWithRate:
    case CodexDisplayMode::DailyDollar:
    case CodexDisplayMode::MonthlyDollar:
        break;
    }
    // Reached by the weekly and dollar modes through the break above. The switch has no default,
    // so the compiler can warn when a new mode is not handled.
    return weeklyDangerLevel();
}

// Judges the window or windows that a mode puts on show. Idle alone is not enough for the session
// modes, which also need the window to have ended, while TimeRemaining looks at the end alone
// since it shows no percentage.
bool SecondaryCodexAccountVM::isInactive(CodexDisplayMode mode, bool idle,
                                         const CodexRateLimitWindow& primary,
                                         const CodexRateLimitWindow& secondary, base::Instant now)
{
    switch (mode) {
    case CodexDisplayMode::Percentage:
    case CodexDisplayMode::PercentageWithRate:
    case CodexDisplayMode::SessionPercentAndTime:
        return idle && codexWindowEnded(primary, now);
    case CodexDisplayMode::TimeRemaining:
        return codexWindowEnded(primary, now);
    case CodexDisplayMode::WeeklyPercent:
    case CodexDisplayMode::WeeklyPercentAndTime:
    case CodexDisplayMode::WeeklyPercentWithRate:
        return codexWeeklyIdle(secondary, now);
    case CodexDisplayMode::SessionAndWeekly:
        return idle && codexWindowEnded(primary, now) && codexWeeklyIdle(secondary, now);
    case CodexDisplayMode::DailyDollar:
    case CodexDisplayMode::MonthlyDollar:
    case CodexDisplayMode::SpendLimit:
        break;
    }
    return false;
}

// Works in three stages: a disconnected account gets a dash and leaves early, an account with only
// a weekly window gets weekly values in place of session ones, and the rest follow the mode
// directly.
core::MenuBarSegment SecondaryCodexAccountVM::menuBarSegment(CodexDisplayMode mode) const
{
    const base::Instant at = now();
    core::MenuBarSegment segment;
    segment.toolID = core::ToolID::Codex;
    segment.accountLabel = m_environment.shortLabel(account());
    // Set before the connection check and as the used share, so neither a lost connection nor the
    // remaining preference changes it.
    segment.usagePercent = currentWindowPercents();
    if (!m_isConnected) {
        segment.text = menuBarPercentText();
        segment.isUnderRate = true;
        segment.dangerLevel = dangerLevel();
        return segment;
    }
    const CodexRateLimitWindow& session = m_rateLimits.primary;
    const CodexRateLimitWindow& week = m_rateLimits.secondary;
    const std::optional<codex::CodexSpendLimit> spend = activeSpendLimit();
    // Without an active spend limit the spend mode shows the weekly text, in step with
    // modeDangerLevel() and columnWindows().
    const QString spendText = spend ? spend->usageText() : weeklyText();
    if (m_rateLimits.isWeeklyOnly(at)) {
        switch (mode) {
        case CodexDisplayMode::PercentageWithRate:
        case CodexDisplayMode::WeeklyPercentWithRate:
            segment.text = weeklyText();
            segment.delta = menuBarWeeklyRateText();
            break;
        case CodexDisplayMode::TimeRemaining:
            segment.text = timeText(week);
            break;
        case CodexDisplayMode::SessionPercentAndTime:
        case CodexDisplayMode::WeeklyPercentAndTime:
            segment.text = weeklyText();
            segment.secondaryText = timeText(week);
            break;
        case CodexDisplayMode::SpendLimit:
            segment.text = spendText;
            break;
        // Takes in the session modes too: with no session to show, Percentage and SessionAndWeekly
        // both come down to the weekly text.
        default:
            segment.text = weeklyText();
            break;
        }
        // Once the spend limit is what the reader sees, the weekly window may no longer grey out
        // the segment or set its danger level.
        const bool spendShown = mode == CodexDisplayMode::SpendLimit && spend;
        segment.isInactive = !spendShown && codexWeeklyIdle(week, at);
        segment.isUnderRate = codexOnOrUnderPace(week, at);
        segment.dangerLevel = spendShown ? spend->dangerLevel(at) : weeklyDangerLevel();
        return segment;
    }
    const bool idle = isIdle();
    const QString sessionText = showPercent(idle ? 0.0 : session.currentUsedPercent(at));
    switch (mode) {
    case CodexDisplayMode::Percentage:
        segment.text = sessionText;
        break;
    case CodexDisplayMode::PercentageWithRate:
        segment.text = sessionText;
        // An idle session shows 0% used, so its delta is fixed to match. Computed, 1% used at 30%
        // elapsed would put "▼29%" beside it.
        segment.delta =
            idle
                ? QStringLiteral("\u25BC0%")
                : codexRoundedRateText(session.currentUsedPercent(at) - session.elapsedPercent(at));
        break;
    case CodexDisplayMode::TimeRemaining:
        segment.text = timeText(session);
        break;
    case CodexDisplayMode::SessionPercentAndTime:
        segment.text = sessionText;
        segment.secondaryText = timeText(session);
        break;
    case CodexDisplayMode::WeeklyPercentAndTime:
        segment.text = weeklyText();
        segment.secondaryText = timeText(week);
        break;
    case CodexDisplayMode::WeeklyPercentWithRate:
        segment.text = weeklyText();
        segment.delta = menuBarWeeklyRateText();
        break;
    case CodexDisplayMode::SessionAndWeekly:
        segment.text = sessionText;
        segment.secondaryText = weeklyText();
        break;
    case CodexDisplayMode::SpendLimit:
        segment.text = spendText;
        break;
    case CodexDisplayMode::WeeklyPercent:
    case CodexDisplayMode::DailyDollar:
    case CodexDisplayMode::MonthlyDollar:
        segment.text = weeklyText();
        break;
    }
    segment.isInactive = isInactive(mode, idle, session, week, at);
    // The weekly pace counts only where the delta is weekly too. The other modes take the
    // session's pace, including those with weekly text.
    segment.isUnderRate = mode == CodexDisplayMode::WeeklyPercentWithRate
                              ? codexOnOrUnderPace(week, at)
                              : codexOnOrUnderPace(session, at);
    segment.dangerLevel = modeDangerLevel(mode);
    return segment;
}

// Tells which windows a mode really draws on, so that overlaps() can compare two columns. An
// active spend limit is tested first because it is shown even on an account with only a weekly
// window.
SecondaryCodexAccountVM::ColumnWindows
SecondaryCodexAccountVM::columnWindows(CodexDisplayMode mode) const
{
    if (mode == CodexDisplayMode::SpendLimit && activeSpendLimit()) {
        return ColumnWindows{false, false, true};
    }
    if (m_rateLimits.isWeeklyOnly(now())) {
        return ColumnWindows{false, true, false};
    }
    switch (mode) {
    case CodexDisplayMode::Percentage:
    case CodexDisplayMode::PercentageWithRate:
    case CodexDisplayMode::TimeRemaining:
    case CodexDisplayMode::SessionPercentAndTime:
        return ColumnWindows{true, false, false};
    case CodexDisplayMode::SessionAndWeekly:
        return ColumnWindows{true, true, false};
    default:
        return ColumnWindows{false, true, false};
    }
}

std::optional<QString> SecondaryCodexAccountVM::limitCountdownText() const
{
    const base::Instant at = now();
    const CodexRateLimitWindow* window = nullptr;
    // The session wins when both windows are used up. If its reset time is unknown the result is
    // empty, and the week is not tried instead.
    if (m_rateLimits.primary.currentUsedPercent(at) >= 100.0) {
        window = &m_rateLimits.primary;
    } else if (m_rateLimits.secondary.currentUsedPercent(at) >= 100.0) {
        window = &m_rateLimits.secondary;
    }
    if (!window) {
        return std::nullopt;
    }
    const QString text = window->timeUntilResetText(at);
    return text == kCodexSecondaryUnknown ? std::nullopt : std::optional(text);
}

std::optional<QString> SecondaryCodexAccountVM::limitCountdownLetter() const
{
    const base::Instant at = now();
    const CodexRateLimitWindow& week = m_rateLimits.secondary;
    // Mirrors the choice in limitCountdownText(), so a letter appears only when that countdown
    // belongs to the week. Change the two together, or a session countdown could carry a week's
    // letter.
    if (m_rateLimits.primary.currentUsedPercent(at) >= 100.0 ||
        week.currentUsedPercent(at) < 100.0 ||
        week.timeUntilResetText(at) == kCodexSecondaryUnknown) {
        return std::nullopt;
    }
    return codexWeekLetter(week);
}

// ---- Writers -----------------------------------------------------------------------------------

void SecondaryCodexAccountVM::recordHistories()
{
    const CodexRateLimitWindow& week = m_rateLimits.secondary;
    // Without weekly data nothing is recorded, the session included, and changed() is not called.
    if (!week.hasData()) {
        return;
    }
    // One instant serves the whole pass, so the histories agree on the time of this reading.
    const base::Instant at = now();
    const double weekly = week.currentUsedPercent(at);
    m_dailyUsageHistory->record(weekly, week.resetsAt, at,
                                history::DailyUsageHistory::localMachineID(*m_preferences));
    // Longer windows stay out of the weekly curves and ends, but their daily usage has already
    // been recorded above.
    if (week.windowMinutes < kLongWindowMinutes) {
        m_weeklyCurveHistory->record(weekly, week.resetsAt, at);
        m_weeklyEndsHistory->record(week.resetsAt, weekly, at);
        // The comparison is worked out only when a checkpoint is due, and after the new reading
        // has gone into the weekly histories.
        if (m_weeklyCurveHistory->forecastLog.dueCheckpoint(week.resetsAt, at)) {
            const std::optional<forecast::WeeklyUsualComparison> comparison =
                weeklyUsualComparison();
            // A due checkpoint is logged even when there is no comparison, with an empty forecast.
            m_weeklyCurveHistory->forecastLog.record(
                comparison ? comparison->forecast : std::nullopt, at);
        }
    }
    const CodexRateLimitWindow& session = m_rateLimits.primary;
    if (session.hasData()) {
        m_sessionCurveHistory->record(session.currentUsedPercent(at), session.resetsAt, at,
                                      base::Calendar());
    }
    // Comes last, when the histories already hold the new reading.
    changed();
}

void SecondaryCodexAccountVM::loadMockData()
{
    // Never below the first account, so the demo values stay positive.
    const qint64 index = std::max<qint64>(account().index, 1);
    // Each further account starts 19 points higher, so demo accounts differ: the first shows 49%
    // session and 36% weekly, the second 68% and 55%.
    const double base = 31.0 + 19.0 * double(index - 1);
    const base::Instant at = now();
    codex::CodexRateLimits limits;
    // The cap keeps demo values below the limit: the fourth account would reach 106 and gets 99.
    // The reset 9000 seconds ahead puts the 300-minute window at its midpoint.
    limits.primary = CodexRateLimitWindow{std::min(base + 18.0, 99.0), 300, at + 9000.0};
    limits.secondary = CodexRateLimitWindow{std::min(base + 5.0, 99.0), 10080, at + 259200.0};
    setRateLimits(limits);
    assign(m_isConnected, true);
    assign(m_lastUpdated, std::optional(at));
}

// ---- Display interface -------------------------------------------------------------------------

const history::DailyUsageHistory& SecondaryCodexAccountVM::dailyUsageHistory() const
{
    // Read-only access to the object recordHistories() writes to, so a kept reference also shows
    // later records. The pointer is not tested and must be set.
    return *m_dailyUsageHistory;
}

const forecast::WeeklyCurveHistory& SecondaryCodexAccountVM::weeklyCurveHistory() const
{
    return *m_weeklyCurveHistory;
}

const forecast::WeeklyEndsHistory& SecondaryCodexAccountVM::weeklyEndsHistory() const
{
    return *m_weeklyEndsHistory;
}

const forecast::SessionCurveHistory& SecondaryCodexAccountVM::sessionCurveHistory() const
{
    return *m_sessionCurveHistory;
}

// Counted from the last update and empty before the first one. It is not held to the future, so
// after a late refresh it can lie in the past.
std::optional<base::Instant> SecondaryCodexAccountVM::nextRefreshAt() const
{
    return m_lastUpdated ? std::optional(*m_lastUpdated + kPollInterval) : std::nullopt;
}

bool SecondaryCodexAccountVM::showBankedResets() const
{
    // Shown unless switched off: a missing preference counts as true here, whereas the remaining
    // and precise rate preferences default to false.
    return m_preferences->boolValue(kCodexSecondaryShowBankedKey).value_or(true);
}

// Has no idle case, unlike the menu bar: at 1% used and 30% elapsed this gives "▼29%" where the
// menu bar shows "▼0%".
QString SecondaryCodexAccountVM::sessionRateText() const
{
    if (!m_isConnected) {
        return {};
    }
    const base::Instant at = now();
    const CodexRateLimitWindow& session = m_rateLimits.primary;
    return codexRoundedRateText(session.currentUsedPercent(at) - session.elapsedPercent(at));
}

QString SecondaryCodexAccountVM::weeklyRateText() const
{
    if (!m_isConnected) {
        return {};
    }
    const base::Instant at = now();
    const CodexRateLimitWindow& week = m_rateLimits.secondary;
    // Rounds to whole percents whatever the precise rate preference says, which only
    // menuBarWeeklyRateText() reads.
    return codexRoundedRateText(week.currentUsedPercent(at) - week.elapsedPercent(at));
}

QColor SecondaryCodexAccountVM::weeklyRateColor() const
{
    // Green on or under pace, orange above it. Being exactly on pace is green, though
    // weeklyRateText() then shows an upward arrow.
    return codexOnOrUnderPace(m_rateLimits.secondary, now()) ? QColor::fromRgb(52, 199, 89)
                                                             : QColor::fromRgb(255, 149, 0);
}

bool SecondaryCodexAccountVM::isUnderRate() const
{
    return codexOnOrUnderPace(m_rateLimits.primary, now());
}

const core::UsageHistory& SecondaryCodexAccountVM::sessionHistory()
{
    // Built once, on the first call, and shared by the extra accounts, so the returned reference
    // stays valid. Session readings go to m_sessionCurveHistory instead.
    static const core::UsageHistory empty(QStringLiteral("qm.secondary.codex.session.empty"),
                                          18000.0, 10.0, base::Clock::system().now());
    return empty;
}

QCoro::Task<> SecondaryCodexAccountVM::signInWithChatGPT()
{
    // Finishes without changing anything. The co_return makes this body a coroutine, so a caller
    // can await it like any other task.
    co_return;
}

QCoro::Task<> SecondaryCodexAccountVM::importCLICredentials()
{
    co_return;
}

} // namespace quillmere::providers::secondary
