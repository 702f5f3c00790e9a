// The usage-versus-usual histories of a generic tool: recording, the week forecast and the
// comparisons the card shows.
#include "base/Calendar.h"
#include "core/ProviderUsageViewModel.h"
#include "forecast/SessionCurveHistory.h"
#include "forecast/UsageVsUsual.h"
#include "forecast/WeekForecast.h"
#include "forecast/WeeklyCurveHistory.h"
#include "forecast/WeeklyEndsHistory.h"
#include "forecast/WeeklyUsualComparison.h"

#include <cmath>

namespace quillmere::core {
namespace {

// The one weekly meter ("weekly" or "<account>.weekly"); none when there are several.
std::optional<ProviderMeter> singleWeeklyMeter(const ProviderUsageSnapshot& snapshot)
{
    const QList<ProviderMeter> matches = pace::metersMatching(snapshot, QStringLiteral("weekly"));
    // With two accounts, say "a.weekly" and "b.weekly", there is no telling which one the tool's
    // single history belongs to, so neither is chosen.
    return matches.size() == 1 ? std::optional<ProviderMeter>(matches.first()) : std::nullopt;
}

// Ignores case and accepts an account prefix: "Session" and "work.fiveHour" match, "session2" does
// not.
bool isSessionID(const QString& id)
{
    const QString lower = id.toLower();
    return lower == QStringLiteral("session") || lower == QStringLiteral("fivehour") ||
           lower.endsWith(QStringLiteral(".session")) ||
           lower.endsWith(QStringLiteral(".fivehour"));
}

// The one session meter; none when there are several.
std::optional<ProviderMeter> singleSessionMeter(const ProviderUsageSnapshot& snapshot)
{
    std::optional<ProviderMeter> found;
    for (const ProviderMeter& meter : snapshot.meters) {
        if (meter.kind != ProviderMeter::Kind::Percent || !isSessionID(meter.id)) {
            continue;
        }
        // A second match ends the search with nothing, so the result never depends on the order of
        // the meters.
        if (found) {
            return std::nullopt;
        }
        found = meter;
    }
    return found;
}

// Unlike isSessionID(), this is case-sensitive: "work.weekly" matches, "Weekly" does not.
bool isWeeklyID(const QString& id)
{
    return id == QStringLiteral("weekly") || id.endsWith(QStringLiteral(".weekly"));
}

} // namespace

// Has to run in the constructor: the accessors below and the recording methods dereference these
// pointers without a check.
void ProviderUsageViewModel::loadUsualHistories()
{
    const base::Instant at = now();
    m_weeklyCurveHistory = std::make_unique<forecast::WeeklyCurveHistory>(raw(), at);
    m_weeklyEndsHistory = std::make_unique<forecast::WeeklyEndsHistory>(raw());
    m_sessionCurveHistory = std::make_unique<forecast::SessionCurveHistory>(raw(), at);
}

const forecast::WeeklyCurveHistory& ProviderUsageViewModel::weeklyCurveHistory() const
{
    return *m_weeklyCurveHistory;
}

const forecast::WeeklyEndsHistory& ProviderUsageViewModel::weeklyEndsHistory() const
{
    return *m_weeklyEndsHistory;
}

const forecast::SessionCurveHistory& ProviderUsageViewModel::sessionCurveHistory() const
{
    return *m_sessionCurveHistory;
}

void ProviderUsageViewModel::recordWeeklyCurves()
{
    // The period meter may span something other than a week. Its id must then fail isWeeklyID(),
    // or its percentages would be mixed into the weekly curve.
    const std::optional<ProviderMeter> period = pace::periodMeter(m_snapshot);
    // A non-finite reading would land as 0 %, which looks like a new week: it is not recorded.
    if (!period || !isWeeklyID(period->id) || !std::isfinite(period->used)) {
        return;
    }
    const double percent = pace::clampPercent(period->used);
    base::Instant at = now();
    m_weeklyCurveHistory->record(percent, period->resetAt, at);
    at = now();
    m_weeklyEndsHistory->record(period->resetAt, percent, at);
    Q_EMIT weeklyEndsHistoryChanged();

    // The comparison is costly: it is built only when the log has a checkpoint to fill.
    at = now();
    // Asked after the new point has been recorded, so the forecast that gets logged already takes
    // this reading into account.
    if (m_weeklyCurveHistory->forecastLog.dueCheckpoint(period->resetAt, at)) {
        const std::optional<forecast::WeeklyUsualComparison> comparison = weekVsUsual(at);
        // The log is also told when there is no forecast, for instance when several weekly meters
        // make weekVsUsual() return nothing.
        m_weeklyCurveHistory->forecastLog.record(comparison ? comparison->forecast : std::nullopt,
                                                 at);
    }
    // Emitted last so that one signal covers both the new curve point and the forecast log.
    Q_EMIT weeklyCurveHistoryChanged();
}

// Does nothing for a tool with no session meter or with several. A non-finite reading is skipped
// as in recordWeeklyCurves().
void ProviderUsageViewModel::recordSessionCurve()
{
    const std::optional<ProviderMeter> session = singleSessionMeter(m_snapshot);
    if (!session || !std::isfinite(session->used)) {
        return;
    }
    m_sessionCurveHistory->record(pace::clampPercent(session->used), session->resetAt, now(),
                                  base::Calendar());
    Q_EMIT sessionCurveHistoryChanged();
}

std::optional<forecast::WeeklyUsualComparison>
ProviderUsageViewModel::weekVsUsual(base::Instant at) const
{
    const std::optional<ProviderMeter> weekly = singleWeeklyMeter(m_snapshot);
    if (!weekly || !std::isfinite(weekly->used)) {
        return std::nullopt;
    }
    // Combines three sources: the recorded curve, the daily entries and the meter's present
    // percentage. The figure is clamped just as it was when recorded, so the two can be compared.
    return m_weeklyCurveHistory->usualComparison(m_dailyUsageHistory.entries, weekly->resetAt, at,
                                                 base::Calendar(),
                                                 pace::clampPercent(weekly->used));
}

std::optional<forecast::UsageVsUsual> ProviderUsageViewModel::usageVsUsual(base::Instant at) const
{
    const base::Calendar calendar;
    std::optional<forecast::PastWeeksSummary> pastWeeks;
    // Past weeks need only the reset time of the weekly meter, not its used figure, so they can be
    // present even when weekVsUsual() gives nothing.
    if (const std::optional<ProviderMeter> weekly = singleWeeklyMeter(m_snapshot)) {
        pastWeeks = m_weeklyEndsHistory->pastWeeks(weekly->resetAt, m_dailyUsageHistory.entries, at,
                                                   calendar);
    }
    std::optional<forecast::SessionUsualComparison> session;
    if (const std::optional<ProviderMeter> meter = singleSessionMeter(m_snapshot)) {
        session = m_sessionCurveHistory->usualComparison(
            meter->resetAt, pace::clampPercent(meter->used), at, calendar);
    }
    // Each of the three parts may be absent on its own; make() receives them as optionals and
    // decides whether anything is left to show.
    return forecast::UsageVsUsual::make(weekVsUsual(at), std::move(pastWeeks), std::move(session));
}

std::optional<MeterPace> ProviderUsageViewModel::pace(const ProviderMeter& meter,
                                                      base::Instant at) const
{
    const std::optional<MeterPace> own = meterPace(meter, at);
    // Other meters return here, which also spares them the costly comparison. A weekly meter goes
    // on, but gets a forecast only if weekVsUsual() finds exactly one weekly meter in the
    // snapshot.
    if (!own || meter.kind != ProviderMeter::Kind::Percent || !isWeeklyID(meter.id)) {
        return own;
    }
    const std::optional<forecast::WeeklyUsualComparison> comparison = weekVsUsual(at);
    // The meter's own pace is kept in either case; without a comparison it is simply passed an
    // empty forecast.
    return own->paceOutlookInput(comparison ? comparison->forecast : std::nullopt);
}

} // namespace quillmere::core
