// The usual-week, daily-column and saved-reset sections of the phone cards.
#include "base/Preferences.h"
#include "forecast/SessionUsualComparison.h"
#include "forecast/UsageVsUsual.h"
#include "forecast/WeekForecast.h"
#include "forecast/WeeklyEndsHistory.h"
#include "forecast/WeeklyUsualComparison.h"
#include "history/DailyUsageHistory.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"
#include "providers/claude/limits/ClaudeLimitResetStatus.h"
#include "widgets/publisher/BoolPreference.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <cmath>
#include <vector>

namespace quillmere::widgets::publisher::CompanionCards {

namespace {

// Turns forecasts, comparisons with usual use, daily history and saved limit resets into the plain
// widget structs that the phone cards carry. usualExtras puts the weekly, past-week and five-hour
// parts onto a WidgetCardExtras through the converters above it, while dailyColumns and
// limitResetCard each build one section and return nothing when there is nothing to show. Long
// curves are shortened on the way by curve and thinned, with the two point limits setting the
// step. The current moment comes from the caller, so sections built from one context share the
// same "now".
constexpr qsizetype kWeekPointLimit = 84;
constexpr qsizetype kDayPointLimit = 48;
constexpr double kWeekHours = 168.0;
// 182 days make 26 whole weeks.
constexpr int kDailyColumnDays = 182;
constexpr qsizetype kDailyResets = 5;
const QString kWeekStartsOnMondayKey = QStringLiteral("QM.weekStartsOnMonday");

// Every step-th point from the first, the step growing with the length past `limit`, and the
// last point when the step skipped it, so a thinned curve still ends now.
template <typename Point>
QList<Point> thinned(const QList<Point>& points, qsizetype limit)
{
    const qsizetype count = points.size();
    // Integer division makes the limit set the step rather than a hard cap. With a limit of 84,
    // 167 points still give step 1 and are all kept, while 168 points give step 2, which keeps
    // indexes 0 to 166 (84 points) and lets the check below add index 167.
    const qsizetype step = count < limit ? 1 : count / limit;
    QList<Point> kept;
    for (qsizetype i = 0; i < count; i += step) {
        kept.append(points[i]);
    }
    // The points are compared by value, and the count is tested first because last() needs a list
    // that is not empty.
    if (count > 0 && !(points.last() == kept.last())) {
        kept.append(points.last());
    }
    return kept;
}

// The hours and percents of a thinned curve as two parallel lists, each to one decimal.
template <typename Point>
std::pair<std::vector<double>, std::vector<double>> curve(const QList<Point>& points,
                                                          qsizetype limit)
{
    // Both lists get one value for each kept point, so the same index in each belongs to the same
    // point.
    std::pair<std::vector<double>, std::vector<double>> lists;
    for (const Point& point : thinned(points, limit)) {
        lists.first.push_back(rounded(point.hours, 1));
        lists.second.push_back(rounded(point.percent, 1));
    }
    return lists;
}

} // namespace

double rounded(double value, int decimals)
{
    // std::round sends halves away from zero. 12.34 at one decimal goes to 123.4, then 123, then
    // 12.3.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// The path is split into four lists of equal length in which one index stands for one point, so a
// value pushed to one list needs its partner in the others. Hours and percents keep one decimal
// and the intensity two; the limit instants and week counts pass through unrounded.
WidgetWeekForecast weekForecast(const forecast::WeekForecast& forecast)
{
    WidgetWeekForecast converted;
    converted.end = rounded(forecast.end, 1);
    converted.low = rounded(forecast.low, 1);
    converted.high = rounded(forecast.high, 1);
    converted.limitAt = forecast.limitAt;
    converted.weeksReplayed = forecast.weeksReplayed;
    converted.weeksHitting = forecast.weeksHitting;
    converted.typicalLimitAt = forecast.typicalLimitAt;
    converted.intensity = rounded(forecast.intensity, 2);
    converted.rangeIsMeasured = forecast.rangeIsMeasured;
    for (const forecast::WeekForecast::Point& point : forecast.path) {
        converted.pathHours.push_back(rounded(point.hours, 1));
        converted.pathMid.push_back(rounded(point.mid, 1));
        converted.pathLow.push_back(rounded(point.low, 1));
        converted.pathHigh.push_back(rounded(point.high, 1));
    }
    return converted;
}

WidgetWeekVsUsual weekVsUsual(const forecast::WeeklyUsualComparison& comparison)
{
    WidgetWeekVsUsual converted;
    converted.windowStart = comparison.windowStart;
    converted.nowHours = comparison.nowHours;
    converted.currentPercent = comparison.currentPercent;
    converted.weeksAveraged = comparison.weeksAveraged;
    converted.usualNow = comparison.usualAt(comparison.nowHours);
    // A forecast takes precedence for the projected end and limit. Without one, the usual growth
    // still to come is added to the current percent: if the usual week ends at 80 and stands at 30
    // by now, a week at 45 is projected to end at 80 - 30 + 45 = 95. The sum is not clamped, so it
    // can pass 100.
    if (const std::optional<forecast::WeekForecast>& forecast = comparison.forecast) {
        converted.projectedEnd = forecast->end;
        // A week already at its limit has no limit ahead of it.
        if (comparison.currentPercent < 100.0) {
            converted.projectedLimitAt = forecast->limitAt;
        }
        // The nested copy holds the end rounded to one decimal, while projectedEnd above keeps the
        // full value.
        converted.forecast = weekForecast(*forecast);
    } else {
        // The rest of the week run as usual from where this week stands.
        converted.projectedEnd =
            comparison.usualAt(kWeekHours) - converted.usualNow + comparison.currentPercent;
        converted.projectedLimitAt = comparison.usualLimitAt();
    }
    // curve returns hours first and percents second, so the two targets must stay in this order.
    std::tie(converted.thisWeekHours, converted.thisWeekPercents) =
        curve(comparison.thisWeek, kWeekPointLimit);
    for (const double value : comparison.usual) {
        converted.usual.push_back(rounded(value, 1));
    }
    if (comparison.busiestDay) {
        converted.busiestDay = comparison.busiestDay->sample;
        converted.busiestRatio = comparison.busiestDay->ratio;
    }
    return converted;
}

WidgetFiveHourUsual fiveHourUsual(const forecast::SessionUsualComparison& comparison)
{
    WidgetFiveHourUsual converted;
    converted.dayStart = comparison.dayStart;
    converted.nowHours = comparison.nowHours;
    converted.currentPercent = comparison.currentPercent;
    converted.daysAveraged = comparison.daysAveraged;
    converted.averageWindowPercent = comparison.averageWindowPercent;
    converted.windowsAveraged = comparison.windowsAveraged;
    std::tie(converted.todayHours, converted.todayPercents) =
        curve(comparison.today, kDayPointLimit);
    // An empty slot is passed on as an empty entry instead of being skipped, which keeps the later
    // values at their own positions.
    for (const std::optional<double>& value : comparison.usual) {
        converted.usual.append(value ? std::optional<double>(rounded(*value, 1)) : std::nullopt);
    }
    return converted;
}

WidgetPastWeek pastWeek(const forecast::PastWeek& week)
{
    WidgetPastWeek converted;
    converted.endedAt = week.endedAt;
    converted.percent = rounded(week.percent, 1);
    converted.lastSeen = week.lastSeen;
    converted.isLowerBound = week.isLowerBound;
    converted.isRebuilt = week.isRebuilt;
    return converted;
}

// Without a comparison the extras come back untouched. With one, its three sections are cleared
// first and then filled where present, so a section the comparison lacks does not keep an earlier
// value.
WidgetCardExtras usualExtras(WidgetCardExtras extras,
                             const std::optional<forecast::UsageVsUsual>& usual)
{
    if (!usual) {
        return extras;
    }
    extras.weekVsUsual.reset();
    if (usual->week) {
        extras.weekVsUsual = weekVsUsual(*usual->week);
    }
    extras.pastWeeks.reset();
    // The section is set whenever the history exists, even if its list of weeks is empty.
    if (usual->pastWeeks) {
        WidgetPastWeeks weeks;
        for (const forecast::PastWeek& week : usual->pastWeeks->weeks) {
            weeks.weeks.append(pastWeek(week));
        }
        extras.pastWeeks = weeks;
    }
    extras.fiveHourUsual.reset();
    if (usual->session) {
        extras.fiveHourUsual = fiveHourUsual(*usual->session);
    }
    return extras;
}

// Gives nothing when the displayed measurement has no usage or no days come back. Otherwise totals
// and sessions hold one entry for each day, in the order of days, starting at firstDay.
std::optional<WidgetDailyColumns> dailyColumns(const history::DailyUsageHistory& history,
                                               bool includeResets, const CardContext& context)
{
    using history::DailyUsageHistory;
    if (!DailyUsageHistory::hasUsage(history.entries, history.displayedMeasurement)) {
        return std::nullopt;
    }
    const QList<history::DailyUsageEntry> days =
        DailyUsageHistory::lastDays(kDailyColumnDays, history.entries, history.displayedMeasurement,
                                    context.now, context.calendar);
    if (days.isEmpty()) {
        return std::nullopt;
    }
    WidgetDailyColumns columns;
    columns.firstDay = days.first().date;
    QList<qint64> recovered;
    for (qsizetype i = 0; i < days.size(); ++i) {
        const history::DailyUsageEntry& day = days[i];
        // Completed usage is added to the day's peak, so a total can exceed 100: a peak of 40 with
        // 100 completed gives 140.
        columns.totals.push_back(rounded(day.peakPercent + day.completedUsage, 1));
        // Days measured in another way get 0 rather than no entry, so sessions stays as long as
        // totals.
        columns.sessions.append(day.measurement == history::DailyUsageMeasurement::SessionWindows
                                    ? day.sessionCount
                                    : 0);
        // What is stored is the index into totals and sessions, not the date.
        if (day.isReconstructedActivity) {
            recovered.append(i);
        }
    }
    if (!recovered.isEmpty()) {
        columns.recovered = recovered;
    }
    columns.extended = true;
    columns.weekStartsOnMonday = boolPreference(context.preferences, kWeekStartsOnMondayKey, false);
    QList<QString> merged;
    // The contributor lookup is optional, so it is tested before the call. The optional lists in
    // this function are set only when they have entries.
    if (context.historyContributors) {
        for (const QString& name : context.historyContributors(history.persistenceKey)) {
            merged.append(providers::claude::ClaudeTokenSync::shortDeviceLabel(name));
        }
    }
    if (!merged.isEmpty()) {
        columns.mergedFrom = merged;
    }
    if (includeResets) {
        QList<WidgetDailyReset> resets;
        for (const history::AdditionalUsageReset& reset :
             DailyUsageHistory::additionalResets(history.entries)) {
            // Keeps the first five resets in the order additionalResets yields them; later ones
            // are dropped.
            if (resets.size() == kDailyResets) {
                break;
            }
            resets.append(
                {reset.detectedAt, reset.previousPercent, reset.newPercent, reset.bankedPercent});
        }
        if (!resets.isEmpty()) {
            columns.resets = resets;
        }
    }
    return columns;
}

// Makes a card only while at least one reset is usable at `now`. A missing status and a count of
// zero both end in no card, so the caller needs no check of its own.
std::optional<WidgetInfoCard>
limitResetCard(const std::optional<providers::claude::ClaudeLimitResetStatus>& status,
               const std::optional<QList<providers::claude::ScopedLimit>>& entries,
               const std::optional<QString>& advice, base::Instant now)
{
    if (!status) {
        return std::nullopt;
    }
    const qint64 usable = status->availableResetCount(now);
    if (usable <= 0) {
        return std::nullopt;
    }
    WidgetInfoCard card;
    card.id = QStringLiteral("limitReset");
    card.title = QStringLiteral("Limit Reset");
    card.icon = QStringLiteral("hourglass");
    card.showsTitle = true;
    card.rows.append({QStringLiteral("Available"), QString::number(usable),
                      QStringLiteral("Use it in Claude's Usage settings"), false});
    // The row's value is left empty because the advice goes in the detail slot, where the row
    // above has its hint.
    if (advice) {
        card.rows.append({QStringLiteral("This week"), QString(), *advice, false});
    }
    QList<WidgetResetGroup> groups;
    for (const providers::claude::ClaudeLimitResetGroup& group :
         status->displayGroups(entries, now)) {
        groups.append({group.id, group.title, group.count, group.expiresAt, group.detail});
    }
    card.resetGroups = groups;
    return card;
}

} // namespace quillmere::widgets::publisher::CompanionCards
