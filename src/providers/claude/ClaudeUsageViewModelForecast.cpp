// The usage-versus-usual histories of the primary account: recording and the week forecast.
#include "base/Calendar.h"
#include "base/Clock.h"
#include "forecast/SessionCurveHistory.h"
#include "forecast/UsageVsUsual.h"
#include "forecast/WeekForecast.h"
#include "forecast/WeeklyCurveHistory.h"
#include "forecast/WeeklyEndsHistory.h"
#include "forecast/WeeklyUsualComparison.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/ClaudeUsualComparisons.h"
#include "providers/claude/limits/UsageWindow.h"

namespace quillmere::providers::claude {

namespace {

// All three histories are opened under this one key.
const QString kHistoryKey = QStringLiteral("claude");

} // namespace

// Has to run before any other method here that touches the three histories, because they
// dereference these pointers without a test. Both curve histories start from the same instant. A
// second call replaces the objects, so references handed out by the accessors below would then
// dangle.
void ClaudeUsageViewModel::loadForecastHistories()
{
    const base::Instant now = m_clock->now();
    m_weeklyCurveHistory = std::make_unique<forecast::WeeklyCurveHistory>(kHistoryKey, now);
    m_sessionCurveHistory = std::make_unique<forecast::SessionCurveHistory>(kHistoryKey, now);
    m_weeklyEndsHistory = std::make_unique<forecast::WeeklyEndsHistory>(kHistoryKey);
}

const forecast::WeeklyCurveHistory& ClaudeUsageViewModel::weeklyCurveHistory() const
{
    return *m_weeklyCurveHistory;
}

const forecast::SessionCurveHistory& ClaudeUsageViewModel::sessionCurveHistory() const
{
    return *m_sessionCurveHistory;
}

const forecast::WeeklyEndsHistory& ClaudeUsageViewModel::weeklyEndsHistory() const
{
    return *m_weeklyEndsHistory;
}

// Expects the daily history to hold this reading already, since the comparison below draws on its
// entries; recordWeeklyReadings keeps that order. The figures recorded here come from
// usedPercent(now) without the previous reading that the daily history passes in.
void ClaudeUsageViewModel::recordWeeklyCurves(const UsageWindow& weekly)
{
    const std::optional<base::Instant> resetAt = weekly.parsedResetsAtDate();
    base::Instant now = m_clock->now();
    m_weeklyCurveHistory->record(weekly.usedPercent(now), resetAt, now);
    now = m_clock->now();
    m_weeklyEndsHistory->record(resetAt, weekly.usedPercent(now), now);

    // The comparison is costly: it is built only when the log has a checkpoint to fill.
    now = m_clock->now();
    if (!m_weeklyCurveHistory->forecastLog.dueCheckpoint(resetAt, now)) {
        return;
    }
    // The due test, the comparison and the log entry share one instant, so the forecast is logged
    // for the moment that was found due. The log is called even when no forecast came out, and
    // then receives nullopt.
    const std::optional<forecast::WeeklyUsualComparison> comparison = weekVsUsualAt(now);
    const std::optional<forecast::WeekForecast> made =
        comparison ? comparison->forecast : std::nullopt;
    m_weeklyCurveHistory->forecastLog.record(made, now);
}

// A reply without a session window adds no point, so the curve keeps what it had.
void ClaudeUsageViewModel::recordSessionCurve(const UsageLimits& limits)
{
    const std::optional<UsageWindow> session = limits.sessionWindow();
    if (!session) {
        return;
    }
    const base::Instant now = m_clock->now();
    m_sessionCurveHistory->record(session->usedPercent(now), session->parsedResetsAtDate(), now,
                                  base::Calendar());
}

std::optional<forecast::WeeklyUsualComparison>
ClaudeUsageViewModel::weekVsUsualAt(base::Instant now) const
{
    return claudeWeekVsUsual(usualHistories(), weeklyWindow(), now);
}

std::optional<forecast::WeeklyUsualComparison> ClaudeUsageViewModel::weekVsUsual() const
{
    return weekVsUsualAt(m_clock->now());
}

// Empty in two cases: there is no comparison at all, or there is one that carries no forecast.
std::optional<forecast::WeekForecast>
ClaudeUsageViewModel::usualWeekForecast(base::Instant now) const
{
    const std::optional<forecast::WeeklyUsualComparison> comparison = weekVsUsualAt(now);
    return comparison ? comparison->forecast : std::nullopt;
}

std::optional<forecast::UsageVsUsual> ClaudeUsageViewModel::usageVsUsual(base::Instant now) const
{
    return claudeUsageVsUsual(usualHistories(), weeklyWindow(), sessionWindow(), now);
}

// Gathers the inputs shared by the week comparison and usageVsUsual, so both judge against the
// same histories. Needs loadForecastHistories to have run.
ClaudeUsualHistories ClaudeUsageViewModel::usualHistories() const
{
    return ClaudeUsualHistories{*m_weeklyCurveHistory, *m_weeklyEndsHistory, *m_sessionCurveHistory,
                                m_dailyUsageHistory.entries};
}

// Reads the clock itself; overviewLimits passes its caller's instant to weekForecastPace instead,
// so that its rows and pace agree.
std::optional<core::UsagePace> ClaudeUsageViewModel::weekForecast() const
{
    return weekForecastPace(m_clock->now());
}

} // namespace quillmere::providers::claude
