/*
 * Remembers the last percent seen in each weekly window and builds from it a short list of
 * finished weeks. record overwrites the newest entry while its window runs and appends one when
 * the reset time jumps ahead, so an entry freezes at its last sighting. pastWeeks derives finished
 * weeks from these entries and, separately, from daily usage entries, then merges both, with
 * recorded weeks preferred unless the daily data saw more. Entries must stay ascending by reset
 * time, because the end of one week is worked out from the entry after it.
 */
#include "forecast/WeeklyEndsHistory.h"

#include "base/Calendar.h"
#include "base/Json.h"
#include "forecast/HistoryFiles.h"
#include "forecast/MovementGrid.h"
#include "history/DailyUsageEntry.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace quillmere::forecast {

namespace {

// endFromJson requires the same keys that writeEnd writes, so renaming one makes existing files
// unreadable.
constexpr QLatin1StringView kResetAt{"resetAt"};
constexpr QLatin1StringView kPercent{"percent"};
constexpr QLatin1StringView kLastSeen{"lastSeen"};

constexpr double kMaxResetAhead = 608400.0;  // 7 days and 1 hour
constexpr double kSameWeekSeconds = 21600.0; // later reset times closer than this: one week
// A week last seen longer than this before its end may have risen further unseen, so its percent
// is flagged as a lower bound.
constexpr double kLowerBoundSeconds = 21600.0;
constexpr double kHourlySave = 3600.0;
constexpr double kChangedSave = 600.0;
constexpr qsizetype kMaxEnds = 26;
constexpr qsizetype kMaxPastWeeks = 5;

std::optional<WeeklyEnd> endFromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    base::json::JsonReader reader(value.toObject());
    WeeklyEnd end;
    end.resetAt = reader.requiredInstant2001(kResetAt);
    end.percent = reader.requiredDouble(kPercent);
    end.lastSeen = reader.requiredInstant2001(kLastSeen);
    if (!reader.ok()) {
        return std::nullopt;
    }
    return end;
}

void writeEnd(const WeeklyEnd& end, base::json::JsonWriter& writer)
{
    writer.setInstant2001(kResetAt, end.resetAt);
    writer.set(kPercent, end.percent);
    writer.setInstant2001(kLastSeen, end.lastSeen);
}

std::optional<QJsonArray> encode(const QList<WeeklyEnd>& ends)
{
    return historyfiles::encodeRecords(ends, writeEnd);
}

bool within(base::Instant a, base::Instant b, double seconds)
{
    return std::abs(a - b) <= seconds;
}

// With no current reset time nothing counts as running, and callers fall back on whether the last
// week's reset is still ahead.
bool isRunning(base::Instant resetAt, std::optional<base::Instant> currentResetAt)
{
    return currentResetAt && within(resetAt, *currentResetAt, kSameWindowSeconds);
}

QList<PastWeek> recordedWeeks(const QList<WeeklyEnd>& ends,
                              std::optional<base::Instant> currentResetAt, base::Instant now)
{
    QList<PastWeek> weeks;
    for (qsizetype i = 0; i < ends.size(); ++i) {
        const WeeklyEnd& end = ends[i];
        const bool isLast = i + 1 == ends.size();
        if (isRunning(end.resetAt, currentResetAt) || (isLast && end.resetAt > now)) {
            continue;
        }
        // A next week that started early cut this one short, but not before its last sighting.
        const base::Instant nextStart = isLast ? end.resetAt : ends[i + 1].resetAt - kWeekSeconds;
        // Suppose a week was due to reset on Friday noon and the next one resets the following
        // Wednesday noon. The next began this Wednesday noon, so this week ended then. If the next
        // began after Friday noon, the week's own reset time stands.
        const base::Instant endedAt = std::max(std::min(nextStart, end.resetAt), end.lastSeen);
        weeks.append(PastWeek{endedAt, end.percent, end.lastSeen,
                              endedAt - end.lastSeen > kLowerBoundSeconds, false});
    }
    return weeks;
}

// Also guarantees to rebuiltWeek that the last day's reset time, sample time and percent are
// present, as it reads them unchecked.
bool tellsWeek(const history::DailyUsageEntry& day)
{
    if (!day.windowResetAt || !day.lastSampleAt || !day.lastPercent) {
        return false;
    }
    const double ahead = *day.windowResetAt - *day.lastSampleAt;
    return ahead > 0 && ahead <= kMaxResetAhead;
}

// resetAt stays that of the first day found in the week, while lastDay moves on; it indexes the
// filtered, sorted day list.
struct DayWeek {
    base::Instant resetAt;
    qsizetype lastDay = 0;
};

// Tries three sources in falling order of precision: a reading of the old week taken on the day it
// ended, then the last sample plus what the ending day added, then the last sample alone.
PastWeek rebuiltWeek(const QList<history::DailyUsageEntry>& days, const DayWeek& week,
                     base::Instant nextStart, const base::Calendar& calendar)
{
    const history::DailyUsageEntry& last = days[week.lastDay];
    const double p = *last.lastPercent;
    const base::Instant endedAt = std::max(std::min(nextStart, week.resetAt), *last.lastSampleAt);
    if (week.lastDay + 1 < days.size()) {
        const history::DailyUsageEntry& next = days[week.lastDay + 1];
        const std::optional<QDate> nextDay = calendar.dateFromDayKey(next.date);
        // The following entry helps only if it is the very day the week ended on, and extra resets
        // would mix further windows into its total.
        if (next.additionalResets.isEmpty() && tellsWeek(next) && nextDay &&
            *nextDay == calendar.date(endedAt)) {
            if (const std::optional<history::EndedWeekReading> reading =
                    next.weekReading(endedAt, p)) {
                return PastWeek{endedAt, reading->percent, reading->readAt,
                                endedAt - reading->readAt > kLowerBoundSeconds, false};
            }
            // With a day missing in between, the gain of that day is unknown and the sum would
            // mislead.
            const std::optional<QDate> lastDay = calendar.dateFromDayKey(last.date);
            if (lastDay && lastDay->addDays(1) == *nextDay) {
                // What the ending day added after the last sample of the day before.
                const double extra = std::max(0.0, next.dayTotal() - next.lastPercent.value_or(0));
                // A last sample of 70, an ending day totalling 12 and a new week already at 4 give
                // 70 + 8 = 78. The sum is capped at 100.
                return PastWeek{endedAt, std::min(p + extra, 100.0), std::nullopt, false, true};
            }
        }
    }
    // No sighting time is passed on, so pastWeeks can't let this estimate replace a recorded week.
    return PastWeek{endedAt, std::min(p, 100.0), std::nullopt,
                    endedAt - *last.lastSampleAt > kLowerBoundSeconds, true};
}

QList<PastWeek> rebuiltWeeks(const QList<history::DailyUsageEntry>& daily,
                             std::optional<base::Instant> currentResetAt, base::Instant now,
                             const base::Calendar& calendar)
{
    QList<history::DailyUsageEntry> days;
    for (const history::DailyUsageEntry& entry : daily) {
        if (entry.measurement == history::DailyUsageMeasurement::QuotaContribution &&
            !entry.isReconstructedActivity) {
            days.append(entry);
        }
    }
    std::stable_sort(days.begin(), days.end(),
                     [](const auto& a, const auto& b) { return a.date < b.date; });
    QList<DayWeek> found;
    QList<history::AdditionalUsageReset> resets;
    for (qsizetype i = 0; i < days.size(); ++i) {
        // Comes before the check below, so that resets listed on days that don't tell their week
        // are still found.
        resets.append(days[i].additionalResets);
        if (!tellsWeek(days[i])) {
            continue;
        }
        if (!found.isEmpty() &&
            within(*days[i].windowResetAt, found.last().resetAt, kSameWindowSeconds)) {
            found.last().lastDay = i;
        } else {
            found.append(DayWeek{*days[i].windowResetAt, i});
        }
    }
    QList<PastWeek> weeks;
    for (qsizetype j = 0; j < found.size(); ++j) {
        const DayWeek& week = found[j];
        const bool isLast = j + 1 == found.size();
        if (isRunning(week.resetAt, currentResetAt) || (isLast && week.resetAt > now)) {
            continue;
        }
        const auto early = std::find_if(resets.cbegin(), resets.cend(), [&](const auto& reset) {
            return within(reset.previousResetAt, week.resetAt, kSameWindowSeconds);
        });
        // A reset that replaced this window gives both the moment it ended and its percent, so no
        // estimate from the days is needed.
        if (early != resets.cend()) {
            weeks.append(PastWeek{early->detectedAt, std::min(early->previousPercent, 100.0),
                                  std::nullopt, false, true});
            continue;
        }
        const base::Instant nextStart = isLast ? week.resetAt : found[j + 1].resetAt - kWeekSeconds;
        weeks.append(rebuiltWeek(days, week, nextStart, calendar));
    }
    return weeks;
}

} // namespace

// A plain mean in which every week weighs the same, however its percent was found. The early
// return avoids dividing zero by zero.
double PastWeeksSummary::averagePercent() const
{
    if (weeks.isEmpty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (const PastWeek& week : weeks) {
        sum += week.percent;
    }
    return sum / static_cast<double>(weeks.size());
}

WeeklyEndsHistory::WeeklyEndsHistory(const QString& key)
    : ends(load(key))
    , persistenceKey(key)
{
}

void WeeklyEndsHistory::record(std::optional<base::Instant> resetAt, double percent,
                               base::Instant now)
{
    // The upper limit allows an hour beyond a full week; a reset time further ahead can't belong
    // to a weekly window.
    if (!std::isfinite(percent) || !resetAt || !(*resetAt > now) ||
        *resetAt - now > kMaxResetAhead) {
        return;
    }
    const double p = std::clamp(percent, 0.0, 100.0);
    if (!ends.isEmpty()) {
        WeeklyEnd& last = ends.last();
        if (now < last.lastSeen) {
            return;
        }
        // The difference is signed, so a reset time that moved earlier also updates the last
        // entry, which keeps the list ascending. A reset 5 hours later updates it too; one 6 hours
        // later starts a new week.
        if (*resetAt - last.resetAt < kSameWeekSeconds) {
            // Read before the assignment, since last refers to the stored entry itself.
            const double previous = last.percent;
            last = WeeklyEnd{*resetAt, p, now};
            // Twelve minutes after a save, a changed percent is written while an unchanged one is
            // held. Holding leaves lastSavedAt alone, so frequent calls can't put off the next
            // write.
            if (!lastSavedAt || now - *lastSavedAt >= kHourlySave ||
                (p != previous && now - *lastSavedAt >= kChangedSave)) {
                save(now);
            } else if (const std::optional<QJsonArray> array = encode(ends)) {
                // Written later, or at quit at the latest.
                historyfiles::hold(filePath(persistenceKey), *array);
            }
            return;
        }
    }
    ends.append(WeeklyEnd{*resetAt, p, now});
    if (ends.size() > kMaxEnds) {
        ends.remove(0, ends.size() - kMaxEnds);
    }
    // A new week is written at once, whatever the time since the last save.
    save(now);
}

void WeeklyEndsHistory::save(base::Instant now)
{
    // Stamped even if encoding fails, so the waits in record count from the last attempt.
    lastSavedAt = now;
    if (const std::optional<QJsonArray> array = encode(ends)) {
        historyfiles::write(filePath(persistenceKey), *array);
    }
}

QList<WeeklyEnd> WeeklyEndsHistory::load(const QString& key)
{
    QList<WeeklyEnd> loaded = historyfiles::readRecords(filePath(key), endFromJson);
    loaded.removeIf([](const WeeklyEnd& end) { return !std::isfinite(end.percent); });
    // recordedWeeks takes each entry's successor as the next week, and record takes the last one
    // as the newest.
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const auto& a, const auto& b) { return a.resetAt < b.resetAt; });
    return loaded;
}

QString WeeklyEndsHistory::filePath(const QString& key)
{
    return historyfiles::path(QStringLiteral("weekly-ends"), key);
}

std::optional<PastWeeksSummary>
WeeklyEndsHistory::pastWeeks(std::optional<base::Instant> currentResetAt,
                             const QList<history::DailyUsageEntry>& daily, base::Instant now,
                             const base::Calendar& calendar) const
{
    // Kept apart from the growing list, so rebuilt weeks are matched against recorded ones and not
    // against each other.
    const QList<PastWeek> recorded = recordedWeeks(ends, currentResetAt, now);
    QList<PastWeek> weeks = recorded;
    for (const PastWeek& rebuilt : rebuiltWeeks(daily, currentResetAt, now, calendar)) {
        const auto match = std::find_if(recorded.cbegin(), recorded.cend(), [&](const auto& w) {
            return std::abs(w.endedAt - rebuilt.endedAt) < kSameWeekSeconds;
        });
        if (match == recorded.cend()) {
            weeks.append(rebuilt);
            continue;
        }
        // A rebuilt week wins only when it was seen later and fuller than the recorded one.
        if (match->lastSeen && rebuilt.lastSeen && *rebuilt.lastSeen > *match->lastSeen &&
            rebuilt.percent > match->percent) {
            // The index fits both lists because rebuilt weeks are added only at the end. The
            // recorded end time is kept, and the lower-bound flag is worked out again from the
            // later sighting.
            weeks[match - recorded.cbegin()] =
                PastWeek{match->endedAt, rebuilt.percent, rebuilt.lastSeen,
                         match->endedAt - *rebuilt.lastSeen > kLowerBoundSeconds, false};
        }
    }
    if (weeks.isEmpty()) {
        return std::nullopt;
    }
    // Rebuilt weeks were added at the end, so without sorting the trim below could drop recent
    // weeks instead of the oldest.
    std::stable_sort(weeks.begin(), weeks.end(),
                     [](const auto& a, const auto& b) { return a.endedAt < b.endedAt; });
    if (weeks.size() > kMaxPastWeeks) {
        weeks.remove(0, weeks.size() - kMaxPastWeeks);
    }
    return PastWeeksSummary{weeks};
}

} // namespace quillmere::forecast
