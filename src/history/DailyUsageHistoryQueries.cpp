/*
 * Derives chart days, reset lists and labels from day entries without reading or writing a file.
 * The functions are static and take their entries, instant and calendar as arguments, so they
 * serve stored and display-only histories alike and leave the caller's list unchanged. displayOnly
 * alone returns a history; the others return plain values. Days are matched by the calendar's day
 * key, so the calendar passed in should be the one that produced the keys.
 */
#include "history/DailyUsageHistory.h"

#include <QDate>

#include <algorithm>

namespace quillmere::history {

DailyUsageHistory DailyUsageHistory::displayOnly(const QList<DailyUsageEntry>& displayEntries,
                                                 DailyUsageMeasurement measurement,
                                                 base::Instant now, const base::Calendar& calendar)
{
    DailyUsageHistory history;
    history.persistenceKey = QString();
    history.isDisplayOnly = true;
    history.displayedMeasurement = measurement;
    // Has to be set before normalize, which computes its cutoffs with the history's own calendar.
    history.calendar = calendar;
    for (const DailyUsageEntry& entry : displayEntries) {
        if (calendar.dateFromDayKey(entry.date)) {
            history.entries.append(entry);
        }
    }
    history.normalize(now);
    return history;
}

// A quota day sampled live counts even when its total is 0, since it shows that the day was
// watched. An empty list gives false.
bool DailyUsageHistory::hasUsage(const QList<DailyUsageEntry>& entries,
                                 DailyUsageMeasurement measurement)
{
    return std::any_of(entries.begin(), entries.end(), [measurement](const DailyUsageEntry& e) {
        if (e.measurement != measurement) {
            return false;
        }
        if (measurement == DailyUsageMeasurement::SessionWindows) {
            return e.dayTotal() > 0;
        }
        // A quota total without a live sample or reconstruction behind it is not trusted.
        return e.lastSampleAt.has_value() || (e.isReconstructedActivity && e.dayTotal() > 0);
    });
}

QList<DailyUsageEntry> DailyUsageHistory::lastDays(int count, const QList<DailyUsageEntry>& entries,
                                                   DailyUsageMeasurement measurement,
                                                   base::Instant now,
                                                   const base::Calendar& calendar)
{
    QList<DailyUsageEntry> days;
    // A zero or negative count gives an empty list; reserve must not be handed a negative size.
    days.reserve(std::max(count, 0));
    for (int i = count; i >= 1; --i) {
        // For a count of 3 the offsets run -2, -1, 0, which puts today last.
        const base::Instant day = calendar.addDays(now, 1 - i);
        if (!day.isFinite()) {
            continue;
        }
        const QString key = calendar.dayKey(day);
        // If a day appears twice for the measurement, the first entry in the list is used.
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&key, measurement](const DailyUsageEntry& e) {
                                            return e.date == key && e.measurement == measurement;
                                        });
        if (found != entries.end()) {
            days.append(*found);
            continue;
        }
        DailyUsageEntry empty;
        empty.date = key;
        empty.measurement = measurement;
        days.append(empty);
    }
    return days;
}

QList<AdditionalUsageReset>
DailyUsageHistory::additionalResets(const QList<DailyUsageEntry>& entries)
{
    QList<AdditionalUsageReset> resets;
    for (const DailyUsageEntry& entry : entries) {
        resets.append(entry.additionalResets);
    }
    // Resets detected at the same instant keep the order of their entries.
    std::stable_sort(resets.begin(), resets.end(),
                     [](const AdditionalUsageReset& a, const AdditionalUsageReset& b) {
                         return a.detectedAt > b.detectedAt;
                     });
    return resets;
}

// Goes by sample time, not by day key or list position. If the latest sampled day has no last
// percent the result is nullopt; there is no falling back to an older day.
std::optional<double> DailyUsageHistory::lastQuotaPercent(const QList<DailyUsageEntry>& entries)
{
    const DailyUsageEntry* latest = nullptr;
    for (const DailyUsageEntry& entry : entries) {
        if (entry.measurement == DailyUsageMeasurement::QuotaContribution && entry.lastSampleAt &&
            (!latest || *entry.lastSampleAt > *latest->lastSampleAt)) {
            latest = &entry;
        }
    }
    return latest ? latest->lastPercent : std::nullopt;
}

QString DailyUsageHistory::dayLabel(const QString& dayKey, base::Instant now,
                                    const base::Calendar& calendar, const QLocale& locale)
{
    const std::optional<QDate> day = calendar.dateFromDayKey(dayKey);
    if (!day) {
        return dayKey;
    }
    if (*day == calendar.date(now)) {
        return QStringLiteral("Today");
    }
    // The pattern is fixed; the digits are the locale's own.
    return locale.toString(*day, QStringLiteral("M/d"));
}

// Weekday names repeat after seven days, so the labels are distinct just for a span of a week such
// as lastDays gives. A key that does not parse is returned as it is.
QString DailyUsageHistory::shortDayLabel(const QString& dayKey, base::Instant now,
                                         const base::Calendar& calendar, const QLocale& locale)
{
    const std::optional<QDate> day = calendar.dateFromDayKey(dayKey);
    if (!day) {
        return dayKey;
    }
    const QDate today = calendar.date(now);
    if (*day == today) {
        return QStringLiteral("Today");
    }
    if (*day == today.addDays(-1)) {
        return QStringLiteral("Yest.");
    }
    // QDate and QLocale both number the days from Monday as 1 to Sunday as 7, so the number passes
    // straight through.
    return locale.dayName(day->dayOfWeek(), QLocale::ShortFormat);
}

} // namespace quillmere::history
