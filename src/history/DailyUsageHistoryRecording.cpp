// Turning the stream of readings into one entry per day.
#include "history/DailyUsageHistory.h"

#include <algorithm>
#include <cmath>

namespace quillmere::history {
namespace {

// In seconds. A reset time has to move by more than ten minutes to mean a new window; smaller
// shifts are treated as the same one.
constexpr double kResetShift = 600.0;
// In percentage points.
constexpr double kResetDrop = 5.0;
// In seconds: readings of one observer up to twenty minutes apart extend the same stretch.
constexpr double kContinuationGap = 1200.0;
constexpr int kMaxResets = 16;
constexpr int kMaxStretches = 48;
constexpr double kPercentCap = 100.0;

// The first record of an id stays and a repeat is ignored. Beyond the limit the one added longest
// ago goes.
void addReset(DailyUsageEntry& entry, const AdditionalUsageReset& reset)
{
    const QString id = reset.id();
    for (const AdditionalUsageReset& held : entry.additionalResets) {
        if (held.id() == id) {
            return;
        }
    }
    entry.additionalResets.append(reset);
    while (entry.additionalResets.size() > kMaxResets) {
        entry.additionalResets.removeFirst();
    }
}

std::optional<double> largerDrop(const std::optional<double>& a, const std::optional<double>& b)
{
    if (a && b) {
        return std::max(*a, *b);
    }
    return a ? a : b;
}

// Brings a day down to the limit by joining the two earliest stretches of the observer that has
// the most. Each pass shortens the list by one, so the loop ends.
void capStretches(QList<ObservedStretch>& stretches)
{
    while (stretches.size() > kMaxStretches) {
        QMap<QString, int> counts;
        for (const ObservedStretch& stretch : stretches) {
            ++counts[stretch.observer];
        }
        // Ties go to the observer first in text order: one consistent choice.
        const QString observer = std::max_element(counts.cbegin(), counts.cend(), [](int a, int b) {
                                     return a < b;
                                 }).key();
        QList<qsizetype> indices;
        for (qsizetype i = 0; i < stretches.size(); ++i) {
            if (stretches[i].observer == observer) {
                indices.append(i);
            }
        }
        if (indices.size() < 2) {
            // Every observer has one stretch (a crafted day of many computers): none can be
            // joined, so the one that adds least goes, the earliest of those tied.
            const auto least =
                std::min_element(stretches.cbegin(), stretches.cend(),
                                 [](const ObservedStretch& a, const ObservedStretch& b) {
                                     return a.contribution != b.contribution
                                                ? a.contribution < b.contribution
                                                : a.start < b.start;
                                 });
            stretches.removeAt(least - stretches.cbegin());
            continue;
        }
        // Sorted by start because list order is not time order: joined stretches are appended at
        // the end.
        std::stable_sort(indices.begin(), indices.end(), [&](qsizetype a, qsizetype b) {
            return stretches[a].start < stretches[b].start;
        });
        // Copies, because the removals below would invalidate references into the list.
        const ObservedStretch a = stretches[indices[0]];
        const ObservedStretch b = stretches[indices[1]];
        // 09:00 to 09:30 adding 3 and 10:00 to 10:20 adding 2 become 09:00 to 10:20 adding 5. The
        // gap is covered too, which is the price of the shorter list.
        const ObservedStretch joined{observer,
                                     a.start,
                                     std::max(a.end, b.end),
                                     b.endPercent,
                                     std::min(kPercentCap, a.contribution + b.contribution),
                                     largerDrop(a.beforeDrop, b.beforeDrop)};
        // The higher index goes first; removing the lower one would shift the other.
        stretches.removeAt(std::max(indices[0], indices[1]));
        stretches.removeAt(std::min(indices[0], indices[1]));
        stretches.append(joined);
    }
}

// With both reset times known, a move later by more than ten minutes decides, and a move earlier
// does not count. With neither known, a fall of more than 5 points decides: from 40, a reading of
// 34 is a new window and 35 is not. If just one is known, the window is taken to continue.
bool isNewWindow(const DailyUsageEntry& entry, const std::optional<base::Instant>& resetAt,
                 double percent)
{
    if (resetAt && entry.windowResetAt) {
        return *resetAt - *entry.windowResetAt > kResetShift;
    }
    if (!resetAt && !entry.windowResetAt) {
        return entry.lastPercent && *entry.lastPercent >= kResetDrop &&
               percent < *entry.lastPercent - kResetDrop;
    }
    return false;
}

} // namespace

// Credits a reading to its observer's stretches and recomputes the day's peak from them. It
// compares with the entry's previous lastPercent and lastSampleAt, so record must call it before
// overwriting those.
void DailyUsageHistory::updateStretches(DailyUsageEntry& entry, base::Instant at,
                                        const QString& observer, double percent) const
{
    QList<ObservedStretch>& stretches = entry.stretches;
    // A day with a value but no stretches first gets one holding that value; otherwise the
    // recomputed peak below would lose it.
    if (stretches.isEmpty() && (entry.dayTotal() > 0 || entry.lastSampleAt)) {
        if (const auto day = calendar.dateFromDayKey(entry.date)) {
            const base::Instant start = calendar.startOfDay(*day);
            stretches.append({observer, start, entry.lastSampleAt.value_or(start),
                              entry.lastPercent.value_or(percent),
                              std::min(kPercentCap, entry.dayTotal()), std::nullopt});
        }
    }

    ObservedStretch* latest = nullptr;
    for (ObservedStretch& stretch : stretches) {
        if (stretch.observer == observer && (!latest || stretch.end > latest->end)) {
            latest = &stretch;
        }
    }
    if (latest && at - latest->end >= 0 && at - latest->end <= kContinuationGap) {
        // Rises add up and falls add nothing. From an end percent of 40, readings of 43, 5 and 7
        // add 3, 0 and 2, and beforeDrop keeps 43. The end percent is updated last because both
        // steps above need its old value.
        if (latest->endPercent > percent) {
            latest->beforeDrop = std::max(latest->endPercent, latest->beforeDrop.value_or(0.0));
        }
        latest->contribution = std::min(
            kPercentCap, latest->contribution + std::max(0.0, percent - latest->endPercent));
        latest->end = at;
        latest->endPercent = percent;
    } else if (entry.lastSampleAt && at - *entry.lastSampleAt >= 0 &&
               calendar.dayKey(*entry.lastSampleAt) == entry.date && entry.lastPercent) {
        // No stretch of this observer can be continued, but the day has an earlier sample,
        // possibly another observer's. The new stretch reaches back to it so that the rise in
        // between counts: 20 at 09:00 and 26 at 11:00 give a stretch of two hours adding 6.
        const double last = *entry.lastPercent;
        stretches.append({observer, *entry.lastSampleAt, at, percent,
                          std::min(kPercentCap, std::max(0.0, percent - last)),
                          percent < last ? std::optional<double>(last) : std::nullopt});
    } else {
        // With nothing to compare against, or a sample time later than this one, the reading just
        // sets a starting point and adds 0.
        stretches.append({observer, at, at, percent, 0.0, std::nullopt});
    }
    capStretches(stretches);
    // Computed after the cap, since joining or dropping stretches can change the total.
    entry.peakPercent = stretchTotal(stretches);
}

void DailyUsageHistory::record(double percent, std::optional<base::Instant> windowResetAt,
                               base::Instant at, const QString& observer)
{
    if (!std::isfinite(percent)) {
        return;
    }
    const QString day = calendar.dayKey(at);
    // A live reading replaces a day rebuilt from logs. This comes before the search below, so the
    // rebuilt entry cannot be taken for the live one.
    entries.removeIf([&day](const DailyUsageEntry& entry) {
        return entry.date == day && entry.measurement == DailyUsageMeasurement::QuotaContribution &&
               entry.isReconstructedActivity;
    });
    const double p = std::clamp(percent, 0.0, kPercentCap);

    const auto found = std::find_if(entries.begin(), entries.end(), [&day](const auto& entry) {
        return entry.date == day && entry.measurement == DailyUsageMeasurement::QuotaContribution;
    });
    if (found != entries.end()) {
        DailyUsageEntry& entry = *found;
        const DailyUsageEntry before = entry;
        // An early reset needs all three signs: the reset time moved later, the old window still
        // had more than ten minutes to run, and the percent fell by at least 5. A window that
        // simply ran out fails the second test. The check needs the old values, so it precedes the
        // updates below.
        if (entry.lastPercent && entry.windowResetAt && windowResetAt &&
            *windowResetAt - *entry.windowResetAt > kResetShift &&
            *entry.windowResetAt - at > kResetShift && *entry.lastPercent - p >= kResetDrop) {
            addReset(entry, {at, *entry.lastPercent, p, *entry.lastPercent, *entry.windowResetAt,
                             *windowResetAt});
        }
        updateStretches(entry, at, observer, p);
        entry.sessionCount = 0;
        entry.completedUsage = 0;
        // A reading without a reset time keeps the one already known.
        if (windowResetAt) {
            entry.windowResetAt = windowResetAt;
        }
        entry.lastPercent = p;
        entry.lastSampleAt = at;
        // A repeat reading only moves the stretch's end: not worth a write.
        if (entry.peakPercent == before.peakPercent && before.lastPercent == p &&
            entry.additionalResets == before.additionalResets) {
            // The new sample time stays in memory and reaches the file with the next save.
            return;
        }
        normalize(at);
        save(true);
        return;
    }

    // First quota reading of the day: the latest sampled day serves as the baseline across
    // midnight.
    const DailyUsageEntry* previous = nullptr;
    for (const DailyUsageEntry& entry : entries) {
        if (entry.measurement == DailyUsageMeasurement::QuotaContribution && entry.lastSampleAt &&
            (!previous || *entry.lastSampleAt > *previous->lastSampleAt)) {
            previous = &entry;
        }
    }
    ObservedStretch stretch{observer, at, at, p, 0.0, std::nullopt};
    // A recent sample lets the rise be credited to the new day: 50 at 23:55 and 52 at 00:05 give
    // 2. After a longer gap the reading adds 0, because it is unknown when the usage took place.
    if (previous && previous->lastPercent && at - *previous->lastSampleAt >= 0 &&
        at - *previous->lastSampleAt <= kContinuationGap) {
        const double last = *previous->lastPercent;
        stretch.start = *previous->lastSampleAt;
        stretch.contribution = std::min(kPercentCap, std::max(0.0, p - last));
        if (last > p) {
            stretch.beforeDrop = last;
        }
    }
    DailyUsageEntry entry;
    entry.date = day;
    entry.measurement = DailyUsageMeasurement::QuotaContribution;
    // The day's value is what was added on it, not the window's running percent p.
    entry.peakPercent = stretch.contribution;
    entry.windowResetAt = windowResetAt;
    entry.lastPercent = p;
    entry.lastSampleAt = at;
    entry.stretches = {stretch};
    // previous points into entries and must not be used after this append, which may move them.
    entries.append(entry);
    normalize(at);
    save(true);
}

void DailyUsageHistory::recordPercent(double percent, std::optional<base::Instant> windowResetAt,
                                      base::Instant at)
{
    // JSON cannot hold such a number: storing it would make every later save fail.
    if (!std::isfinite(percent)) {
        return;
    }
    const QString day = calendar.dayKey(at);
    const auto found = std::find_if(entries.begin(), entries.end(), [&day](const auto& entry) {
        return entry.date == day && entry.measurement == DailyUsageMeasurement::SessionWindows;
    });
    if (found == entries.end()) {
        DailyUsageEntry entry;
        entry.date = day;
        entry.measurement = DailyUsageMeasurement::SessionWindows;
        // Unlike a quota day, a session day counts its first reading in full.
        entry.peakPercent = percent;
        entry.sessionCount = 1;
        entry.windowResetAt = windowResetAt;
        entry.lastPercent = percent;
        entries.append(entry);
        normalize(at);
        save(true);
        return;
    }
    DailyUsageEntry& entry = *found;
    const DailyUsageEntry before = entry;
    // A new window banks the finished one's peak. Readings of 30 and 45 followed by 10 and 25 in a
    // new window end as completedUsage 45, peakPercent 25 and sessionCount 2. The early reset is
    // noted first, because it needs the old peak and reset time.
    if (isNewWindow(entry, windowResetAt, percent)) {
        const double last = entry.lastPercent.value_or(entry.peakPercent);
        if (entry.windowResetAt && windowResetAt && *entry.windowResetAt - at > kResetShift &&
            last - percent >= kResetDrop) {
            addReset(entry,
                     {at, last, percent, entry.peakPercent, *entry.windowResetAt, *windowResetAt});
        }
        entry.completedUsage += entry.peakPercent;
        entry.peakPercent = percent;
        entry.sessionCount += 1;
    } else {
        entry.peakPercent = std::max(entry.peakPercent, percent);
    }
    if (windowResetAt) {
        entry.windowResetAt = windowResetAt;
    }
    entry.lastPercent = percent;
    // An identical reading changes no field, so the file is left alone.
    if (entry == before) {
        return;
    }
    normalize(at);
    save(true);
}

} // namespace quillmere::history
