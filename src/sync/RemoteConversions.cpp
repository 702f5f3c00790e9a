#include "sync/RemoteConversions.h"

#include "forecast/SessionUsualComparison.h"
#include "forecast/UsageVsUsual.h"
#include "forecast/WeekForecast.h"
#include "forecast/WeeklyUsualComparison.h"
#include "history/DailyUsageHistory.h"
#include "providers/claude/limits/ClaudeLimitResetStatus.h"
#include "widgets/contract/WidgetCardExtras.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <climits>

namespace quillmere::sync {

namespace {

constexpr size_t kWeekHourCount = 169;
constexpr qsizetype kDayHourCount = 25;

int clampedCount(qint64 count)
{
    return static_cast<int>(std::clamp<qint64>(count, INT_MIN, INT_MAX));
}

// A whole decimal number with an optional sign and nothing else, within 64 bits.
std::optional<qint64> wholeNumber(const QString& text)
{
    static const QRegularExpression kWhole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!kWhole.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<forecast::WeekForecast> remoteForecast(const widgets::WidgetWeekVsUsual& week)
{
    if (!week.forecast) {
        return std::nullopt;
    }
    const widgets::WidgetWeekForecast& published = *week.forecast;
    const size_t count = published.pathHours.size();
    if (published.pathMid.size() != count || published.pathLow.size() != count ||
        published.pathHigh.size() != count) {
        return std::nullopt;
    }
    forecast::WeekForecast result;
    result.windowStart = week.windowStart;
    result.nowHours = week.nowHours;
    result.currentPercent = week.currentPercent;
    result.end = published.end;
    result.low = published.low;
    result.high = published.high;
    result.limitAt = published.limitAt;
    result.weeksReplayed = clampedCount(published.weeksReplayed);
    result.weeksHitting = clampedCount(published.weeksHitting);
    result.typicalLimitAt = published.typicalLimitAt;
    result.intensity = published.intensity;
    result.rangeIsMeasured = published.rangeIsMeasured;
    for (size_t index = 0; index < count; ++index) {
        result.path.append({published.pathHours[index], published.pathMid[index],
                            published.pathLow[index], published.pathHigh[index]});
    }
    return result;
}

} // namespace

std::optional<QList<providers::claude::ClaudeLimitResetGroup>>
remoteResetGroups(const widgets::WidgetInfoCard& card)
{
    QList<providers::claude::ClaudeLimitResetGroup> groups;
    if (card.resetGroups) {
        for (const widgets::WidgetResetGroup& group : *card.resetGroups) {
            groups.append({group.id, group.title, group.count, group.expiresAt, group.detail});
        }
        return groups;
    }
    if (card.rows.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<qint64> count = wholeNumber(card.rows.first().value);
    if (!count || *count <= 0) {
        return std::nullopt;
    }
    groups.append({QStringLiteral("available"), QStringLiteral("Available"), *count, std::nullopt,
                   std::nullopt});
    return groups;
}

QStringList remoteCardIDs(const QList<OtherMacAccounts::Limit>& rows)
{
    QStringList ids;
    QSet<QString> taken;
    for (const OtherMacAccounts::Limit& row : rows) {
        const QString fallback = QStringLiteral("remote-") + row.id;
        const QString candidate = row.cardKey.isEmpty() ? fallback : row.cardKey;
        if (taken.contains(candidate)) {
            ids.append(fallback);
            continue;
        }
        taken.insert(candidate);
        ids.append(candidate);
    }
    return ids;
}

std::optional<forecast::WeeklyUsualComparison>
remoteWeeklyComparison(const widgets::WidgetWeekVsUsual& week)
{
    if (week.usual.size() != kWeekHourCount ||
        week.thisWeekHours.size() != week.thisWeekPercents.size()) {
        return std::nullopt;
    }
    forecast::WeeklyUsualComparison comparison;
    comparison.windowStart = week.windowStart;
    comparison.nowHours = week.nowHours;
    comparison.currentPercent = week.currentPercent;
    comparison.usual = week.usual;
    comparison.weeksAveraged = clampedCount(week.weeksAveraged);
    for (size_t index = 0; index < week.thisWeekHours.size(); ++index) {
        comparison.thisWeek.append({week.thisWeekHours[index], week.thisWeekPercents[index]});
    }
    if (week.busiestDay && week.busiestRatio) {
        comparison.busiestDay =
            forecast::WeeklyUsualComparison::BusiestDay{*week.busiestDay, *week.busiestRatio};
    }
    comparison.projects = true;
    comparison.forecast = remoteForecast(week);
    return comparison;
}

std::optional<forecast::SessionUsualComparison>
remoteSessionComparison(const widgets::WidgetFiveHourUsual& session)
{
    if (session.usual.size() != kDayHourCount ||
        session.todayHours.size() != session.todayPercents.size()) {
        return std::nullopt;
    }
    forecast::SessionUsualComparison comparison;
    comparison.dayStart = session.dayStart;
    comparison.nowHours = session.nowHours;
    comparison.currentPercent = session.currentPercent;
    comparison.usual.assign(session.usual.cbegin(), session.usual.cend());
    comparison.daysAveraged = clampedCount(session.daysAveraged);
    comparison.averageWindowPercent = session.averageWindowPercent;
    comparison.windowsAveraged = clampedCount(session.windowsAveraged);
    for (size_t index = 0; index < session.todayHours.size(); ++index) {
        comparison.today.append({session.todayHours[index], session.todayPercents[index]});
    }
    return comparison;
}

std::optional<history::DailyUsageHistory>
remoteDailyHistory(const widgets::WidgetDailyColumns& columns, base::Instant now,
                   const base::Calendar& calendar)
{
    const std::optional<QDate> firstDay = calendar.dateFromDayKey(columns.firstDay);
    if (!firstDay) {
        return std::nullopt;
    }
    const auto used = std::find_if(columns.totals.cbegin(), columns.totals.cend(),
                                   [](double total) { return total > 0.0; });
    if (used == columns.totals.cend()) {
        return std::nullopt;
    }
    const QList<qint64> recovered = columns.recovered.value_or(QList<qint64>());
    QList<history::DailyUsageEntry> entries;
    for (auto index = static_cast<size_t>(used - columns.totals.cbegin());
         index < columns.totals.size(); ++index) {
        const QDate day = firstDay->addDays(static_cast<qint64>(index));
        if (!day.isValid()) {
            continue;
        }
        history::DailyUsageEntry entry;
        entry.date = day.toString(QStringLiteral("yyyy-MM-dd"));
        entry.measurement = history::DailyUsageMeasurement::QuotaContribution;
        entry.peakPercent = columns.totals[index];
        if (static_cast<qsizetype>(index) < columns.sessions.size()) {
            entry.sessionCount = clampedCount(columns.sessions.at(static_cast<qsizetype>(index)));
        }
        entry.lastSampleAt = calendar.startOfDay(day);
        entry.isReconstructedActivity = recovered.contains(static_cast<qint64>(index));
        entries.append(entry);
    }
    history::DailyUsageHistory shown = history::DailyUsageHistory::displayOnly(
        entries, history::DailyUsageMeasurement::QuotaContribution, now, calendar);
    if (!history::DailyUsageHistory::hasUsage(shown.entries,
                                              history::DailyUsageMeasurement::QuotaContribution)) {
        return std::nullopt;
    }
    return shown;
}

std::optional<forecast::UsageVsUsual>
usageVsUsualFromRemote(const widgets::WidgetCardExtras& extras, bool live)
{
    std::optional<forecast::WeeklyUsualComparison> week;
    if (extras.weekVsUsual) {
        week = remoteWeeklyComparison(*extras.weekVsUsual);
        if (week) {
            week->projects = live;
        }
    }
    std::optional<forecast::PastWeeksSummary> pastWeeks;
    if (extras.pastWeeks && !extras.pastWeeks->weeks.isEmpty()) {
        forecast::PastWeeksSummary summary;
        for (const widgets::WidgetPastWeek& past : extras.pastWeeks->weeks) {
            summary.weeks.append(
                {past.endedAt, past.percent, past.lastSeen, past.isLowerBound, past.isRebuilt});
        }
        pastWeeks = summary;
    }
    std::optional<forecast::SessionUsualComparison> session;
    if (extras.fiveHourUsual) {
        session = remoteSessionComparison(*extras.fiveHourUsual);
    }
    return forecast::UsageVsUsual::make(std::move(week), std::move(pastWeeks), std::move(session));
}

} // namespace quillmere::sync
