// Folding entries of other sources in, and keeping a history small and in order.
#include "history/DailyUsageHistory.h"

#include <QMap>

#include <algorithm>
#include <cmath>

namespace quillmere::history {
namespace {

// A merged day keeps at most this many early resets; mergeResets drops the earliest detected
// first.
constexpr int kMergeMaxResets = 16;
constexpr double kMergePercentCap = 100.0;
// 24 hours in seconds, the span given to a day whose total is known but not its times.
constexpr double kLegacyLength = 86400.0;
constexpr int kMaxForeignKeyBytes = 128;
constexpr int kStretchHorizonDays = 14;
constexpr int kHistoryHorizonDays = 182;
constexpr double kWeek = 604800.0;
// Two reset times up to ten minutes apart count as the same window in repairQuotaDays.
constexpr double kSameWindow = 600.0;
const QString kLegacyObserver = QStringLiteral("legacy");

// -1: a wins, 1: b wins, 0: tie. NaN on either side goes to b.
int compareGreater(double a, double b)
{
    if (a > b) {
        return -1;
    }
    // Comparisons with NaN are false, so without the explicit tests a NaN would pass for a tie.
    if (a < b || std::isnan(a) || std::isnan(b)) {
        return 1;
    }
    return 0;
}

// Picks one of two entries for the same day by a chain of tie-breaks: larger total, more sessions,
// a known reset over an unknown one and then the later reset, higher peak, more completed usage,
// higher last percent. A missing last percent ranks below any finite number, and a full tie
// returns a. The result refers to one of the arguments, so mergeEntries copies it before changing
// fields.
const DailyUsageEntry& preferredEntry(const DailyUsageEntry& a, const DailyUsageEntry& b)
{
    if (const int c = compareGreater(a.dayTotal(), b.dayTotal()); c != 0) {
        return c < 0 ? a : b;
    }
    if (a.sessionCount != b.sessionCount) {
        return a.sessionCount > b.sessionCount ? a : b;
    }
    if (a.windowResetAt != b.windowResetAt) {
        if (!a.windowResetAt || !b.windowResetAt) {
            return a.windowResetAt ? a : b;
        }
        return *a.windowResetAt > *b.windowResetAt ? a : b;
    }
    if (const int c = compareGreater(a.peakPercent, b.peakPercent); c != 0) {
        return c < 0 ? a : b;
    }
    if (const int c = compareGreater(a.completedUsage, b.completedUsage); c != 0) {
        return c < 0 ? a : b;
    }
    const double lastA = a.lastPercent.value_or(-INFINITY);
    const double lastB = b.lastPercent.value_or(-INFINITY);
    return lastA >= lastB ? a : b;
}

// Chooses between two records with the same id: the earlier detection wins, and a full tie returns
// x.
const AdditionalUsageReset& preferredReset(const AdditionalUsageReset& x,
                                           const AdditionalUsageReset& y)
{
    if (x.detectedAt != y.detectedAt) {
        return x.detectedAt < y.detectedAt ? x : y;
    }
    // The new percent is negated so that the lower value wins: for 3 against 8, -3 is greater than
    // -8 and 3 is kept.
    for (const auto& [first, second] : {std::pair{x.bankedPercent, y.bankedPercent},
                                        std::pair{x.previousPercent, y.previousPercent},
                                        std::pair{-x.newPercent, -y.newPercent}}) {
        if (const int c = compareGreater(first, second); c != 0) {
            return c < 0 ? x : y;
        }
    }
    return x;
}

// Unites both lists by reset id. The positions in byId stay valid because the loop appends or
// replaces in place, and nothing is moved until the sort.
QList<AdditionalUsageReset> mergeResets(const QList<AdditionalUsageReset>& a,
                                        const QList<AdditionalUsageReset>& b)
{
    QList<AdditionalUsageReset> kept;
    QMap<QString, qsizetype> byId;
    for (const AdditionalUsageReset& reset : a + b) {
        const QString id = reset.id();
        const auto held = byId.constFind(id);
        if (held == byId.cend()) {
            byId.insert(id, kept.size());
            kept.append(reset);
        } else {
            kept[*held] = preferredReset(kept[*held], reset);
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& x, const auto& y) { return x.detectedAt < y.detectedAt; });
    // Trimming relies on the sort above: the front holds the earliest detections, so 19 distinct
    // resets lose their three oldest.
    while (kept.size() > kMergeMaxResets) {
        kept.removeFirst();
    }
    return kept;
}

// Stands in for a day that has a total but no stretches, as one stretch over the whole day, so
// that its value can be combined with real stretches. Gives nullopt when the day has stretches,
// has no total above 0 or has a key that does not parse.
std::optional<ObservedStretch> legacyStretch(const DailyUsageEntry& entry,
                                             const base::Calendar& calendar)
{
    // Written as a negated comparison so that a NaN total is turned away as well.
    if (!entry.stretches.isEmpty() || !(entry.dayTotal() > 0)) {
        return std::nullopt;
    }
    const auto day = calendar.dateFromDayKey(entry.date);
    if (!day) {
        return std::nullopt;
    }
    const base::Instant start = calendar.startOfDay(*day);
    return ObservedStretch{kLegacyObserver,       start,
                           start + kLegacyLength, entry.lastPercent.value_or(0.0),
                           entry.dayTotal(),      std::nullopt};
}

// The observer and start time identify a stretch, so two copies of it are usually the same watch
// seen at different moments and must not be counted twice. The copy with the later end wins, then
// the larger contribution, then the higher end percent.
QList<ObservedStretch> mergeStretches(const QList<ObservedStretch>& first,
                                      const QList<ObservedStretch>& second)
{
    QList<ObservedStretch> kept;
    QMap<std::pair<QString, double>, qsizetype> index;
    for (const ObservedStretch& stretch : first + second) {
        const std::pair key{stretch.observer, stretch.start.secondsSince1970};
        const auto held = index.constFind(key);
        if (held == index.cend()) {
            index.insert(key, kept.size());
            kept.append(stretch);
            continue;
        }
        ObservedStretch& k = kept[*held];
        // Worked out before k may be overwritten, because the mark has to survive whichever copy
        // wins. If the held copy ends at 10:00 with a beforeDrop of 60 and the incoming one ends
        // at 10:15 with none, the result ends at 10:15 and still carries 60.
        const std::optional<double> drop = k.beforeDrop && stretch.beforeDrop
                                               ? std::max(*k.beforeDrop, *stretch.beforeDrop)
                                               : (k.beforeDrop ? k.beforeDrop : stretch.beforeDrop);
        const bool replaces =
            stretch.end > k.end ||
            (stretch.end == k.end &&
             (stretch.contribution > k.contribution ||
              (stretch.contribution == k.contribution && stretch.endPercent > k.endPercent)));
        if (replaces) {
            k = stretch;
        }
        k.beforeDrop = drop;
    }
    // Observer and start are unique by now, so this order does not depend on which side came
    // first. That matters to merge, which detects changes by comparing entries.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return a.start != b.start ? a.start < b.start : a.observer < b.observer;
    });
    return kept;
}

QList<ObservedStretch> stretchesOrLegacy(const DailyUsageEntry& entry,
                                         const base::Calendar& calendar)
{
    if (!entry.stretches.isEmpty()) {
        return entry.stretches;
    }
    const auto legacy = legacyStretch(entry, calendar);
    return legacy ? QList<ObservedStretch>{*legacy} : QList<ObservedStretch>{};
}

// A present reading beats an absent one, then the higher percent wins, then the later readAt; a
// full tie keeps a.
std::optional<EndedWeekReading> higherReading(const std::optional<EndedWeekReading>& a,
                                              const std::optional<EndedWeekReading>& b)
{
    if (!a || !b) {
        return a ? a : b;
    }
    if (a->percent != b->percent) {
        return a->percent > b->percent ? a : b;
    }
    return b->readAt > a->readAt ? b : a;
}

} // namespace

// Day keys are compared as text, here and against the cutoffs, so the code depends on keys whose
// text order is also their date order.
bool DailyUsageHistory::entryOrder(const DailyUsageEntry& a, const DailyUsageEntry& b)
{
    if (a.date != b.date) {
        return a.date < b.date;
    }
    return toRaw(a.measurement) < toRaw(b.measurement);
}

DailyUsageEntry DailyUsageHistory::mergeEntries(const DailyUsageEntry& held,
                                                const DailyUsageEntry& incoming,
                                                const base::Calendar& calendar)
{
    // A day watched live beats a day rebuilt from logs.
    if (held.isReconstructedActivity != incoming.isReconstructedActivity) {
        // The losing entry is dropped whole, including its resets and stretches.
        return held.isReconstructedActivity ? incoming : held;
    }
    DailyUsageEntry result = preferredEntry(held, incoming);
    result.additionalResets = mergeResets(held.additionalResets, incoming.additionalResets);
    if (result.measurement == DailyUsageMeasurement::SessionWindows) {
        // A session day is the preferred entry unchanged apart from the united resets; totals of
        // two sources are not added up.
        return result;
    }
    if (held.stretches.isEmpty() && incoming.stretches.isEmpty()) {
        // Without stretches there is no telling how much the two sources overlap, so the larger
        // total stands: 12 and 20 give 20, not 32.
        result.peakPercent =
            std::min(kMergePercentCap, std::max(held.dayTotal(), incoming.dayTotal()));
        result.stretches.clear();
    } else {
        // If one side has no stretches, its total takes part as a full-day stretch instead of
        // being lost when the peak is recomputed.
        result.stretches = mergeStretches(stretchesOrLegacy(held, calendar),
                                          stretchesOrLegacy(incoming, calendar));
        result.peakPercent = stretchTotal(result.stretches);
    }
    // A quota day carries its value in peakPercent, so the session counters are cleared, as
    // record() does.
    result.sessionCount = 0;
    result.completedUsage = 0;
    const base::Instant past = base::Instant::distantPast();
    // Reset time, last percent and sample time are taken together from the later sample, so the
    // percent stays paired with its own window. A missing sample time counts as the distant past,
    // and a tie keeps the held side.
    const DailyUsageEntry& latest =
        incoming.lastSampleAt.value_or(past) > held.lastSampleAt.value_or(past) ? incoming : held;
    result.windowResetAt = latest.windowResetAt;
    result.lastPercent = latest.lastPercent;
    result.lastSampleAt = latest.lastSampleAt;
    result.endedWeek = higherReading(held.endedWeek, incoming.endedWeek);
    return result;
}

// Entries are folded by entryKey in two passes: first the history's own, then the incoming ones.
// The snapshot is taken between the passes, so the comparison shows just what the incoming entries
// added.
DailyUsageHistory::MergeOutcome DailyUsageHistory::merge(QList<DailyUsageEntry> incoming,
                                                         bool notify, base::Instant now)
{
    const QString cutoff = stretchCutoffKey(now, calendar);
    QMap<QString, DailyUsageEntry> byKey;
    for (const DailyUsageEntry& entry : entries) {
        const auto held = byKey.find(entry.entryKey());
        if (held == byKey.end()) {
            byKey.insert(entry.entryKey(), entry);
        } else {
            *held = mergeEntries(*held, entry, calendar);
        }
    }
    const QMap<QString, DailyUsageEntry> earlier = byKey;
    for (DailyUsageEntry& entry : incoming) {
        if (!calendar.dateFromDayKey(entry.date)) {
            continue;
        }
        // Held days this old have had their stretches turned into week readings by normalize.
        // Letting incoming stretches back in would make the day look changed, and the file could
        // be rewritten at each merge.
        if (entry.date < cutoff) {
            entry.stretches.clear();
        }
        const auto held = byKey.find(entry.entryKey());
        if (held == byKey.end()) {
            byKey.insert(entry.entryKey(), entry);
        } else {
            *held = mergeEntries(*held, entry, calendar);
        }
    }
    if (byKey == earlier) {
        return MergeOutcome::Unchanged;
    }
    entries = byKey.values();
    // The map yields its values in entryKey order, so the order by day and measurement is restored
    // before saving.
    std::stable_sort(entries.begin(), entries.end(), entryOrder);
    normalize(now);
    return save(notify) ? MergeOutcome::Saved : MergeOutcome::NotSaved;
}

QSet<QString> DailyUsageHistory::mergeStored(const QMap<QString, QList<DailyUsageEntry>>& histories,
                                             base::Instant now, const QString& folder,
                                             const base::Calendar& calendar)
{
    QSet<QString> changed;
    for (auto it = histories.cbegin(); it != histories.cend(); ++it) {
        const QString& key = it.key();
        // The key names a file, so empty, overlong and unsafe keys are refused before load touches
        // the folder. The limit counts UTF-8 bytes, not characters.
        if (key.isEmpty() || key.toUtf8().size() > kMaxForeignKeyBytes ||
            !isSafePersistenceKey(key) || it.value().isEmpty()) {
            continue;
        }
        // Loading for session windows skips the quota repair, so days merely derived from session
        // days are not written to the file as if they had been stored.
        DailyUsageHistory history =
            load(key, DailyUsageMeasurement::SessionWindows, now, folder, calendar);
        if (history.merge(it.value(), false, now) != MergeOutcome::Unchanged) {
            changed.insert(key);
        }
    }
    return changed;
}

// The first day whose stretches are still kept. Callers test with a strict less-than, so on 20
// March the stretches of 6 March stay and those of 5 March go. If the subtraction gives no finite
// instant, the day of `at` itself is the cutoff.
QString DailyUsageHistory::stretchCutoffKey(base::Instant at, const base::Calendar& calendar)
{
    const base::Instant cutoff = calendar.addDays(at, -kStretchHorizonDays);
    return calendar.dayKey(cutoff.isFinite() ? cutoff : at);
}

void DailyUsageHistory::normalize(base::Instant now)
{
    const base::Instant horizon = calendar.addDays(now, -kHistoryHorizonDays);
    // Without a usable horizon nothing is dropped or converted.
    if (!horizon.isFinite()) {
        return;
    }
    const QString oldest = calendar.dayKey(horizon);
    entries.removeIf([&oldest](const DailyUsageEntry& entry) { return entry.date < oldest; });
    const QString cutoff = stretchCutoffKey(now, calendar);
    for (DailyUsageEntry& entry : entries) {
        // Converts a day once: the reading is derived while the stretches still exist, and a day
        // without stretches is skipped so that its stored endedWeek is not overwritten.
        if (entry.date < cutoff && !entry.stretches.isEmpty()) {
            entry.endedWeek = derivedEndedWeek(entry);
            entry.stretches.clear();
        }
    }
}

// Finds the moment within this day at which the previous weekly window gave way to the current
// one, and takes the reading there. Gives nullopt when the entry is not a quota day, lacks a reset
// time, or has no earlier live quota day with both a reset time and a last percent.
std::optional<EndedWeekReading>
DailyUsageHistory::derivedEndedWeek(const DailyUsageEntry& entry) const
{
    const auto day = calendar.dateFromDayKey(entry.date);
    if (entry.measurement != DailyUsageMeasurement::QuotaContribution || !day ||
        !entry.windowResetAt) {
        return std::nullopt;
    }
    const DailyUsageEntry* previous = nullptr;
    // Scans for the latest earlier day instead of taking the neighbour, so the entries need not be
    // sorted and days without a sample may lie between.
    for (const DailyUsageEntry& other : entries) {
        if (other.measurement == DailyUsageMeasurement::QuotaContribution &&
            other.date < entry.date && !other.isReconstructedActivity &&
            (!previous || other.date > previous->date)) {
            previous = &other;
        }
    }
    if (!previous || !previous->windowResetAt || !previous->lastPercent) {
        return std::nullopt;
    }
    // A weekly window starts seven days before its reset. The earlier of that start and the
    // previous reset is the boundary: with the own reset on the 15th at 10:00 and the previous one
    // on the 10th, it is the 8th at 10:00.
    const base::Instant ownStart = *entry.windowResetAt - kWeek;
    const base::Instant boundary =
        ownStart < *previous->windowResetAt ? ownStart : *previous->windowResetAt;
    // The change of week belongs to a single day; the other days of the window get no reading.
    if (calendar.date(boundary) != *day) {
        return std::nullopt;
    }
    return entry.weekReading(boundary, *previous->lastPercent);
}

// Fills in missing quota days from the rise in last percent between two consecutive session days.
// The new entries have no lastSampleAt, so lastQuotaPercent passes over them.
void DailyUsageHistory::repairQuotaDays()
{
    QList<DailyUsageEntry> sessions;
    // Copies are collected because entries grows in the loop below, which could invalidate
    // references into it.
    for (const DailyUsageEntry& entry : entries) {
        if (entry.measurement == DailyUsageMeasurement::SessionWindows) {
            sessions.append(entry);
        }
    }
    if (sessions.size() < 2) {
        return;
    }
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const auto& a, const auto& b) { return a.date < b.date; });
    const auto usable = [](const std::optional<double>& percent) {
        return percent && std::isfinite(*percent) && *percent >= 0 && *percent <= kMergePercentCap;
    };
    for (qsizetype i = 1; i < sessions.size(); ++i) {
        const DailyUsageEntry& previous = sessions[i - 1];
        const DailyUsageEntry& current = sessions[i];
        const bool held = std::any_of(entries.cbegin(), entries.cend(), [&](const auto& entry) {
            return entry.date == current.date &&
                   entry.measurement == DailyUsageMeasurement::QuotaContribution;
        });
        const auto previousDay = calendar.dateFromDayKey(previous.date);
        const auto currentDay = calendar.dateFromDayKey(current.date);
        // The difference is meaningful just between adjacent calendar days of the same window:
        // across a gap the rise could belong to either day, and across a reset the percent starts
        // over.
        if (held || !previousDay || !currentDay || previousDay->addDays(1) != *currentDay ||
            !previous.windowResetAt || !current.windowResetAt ||
            std::abs(*current.windowResetAt - *previous.windowResetAt) > kSameWindow ||
            !usable(previous.lastPercent) || !usable(current.lastPercent)) {
            continue;
        }
        DailyUsageEntry repaired;
        repaired.date = current.date;
        repaired.measurement = DailyUsageMeasurement::QuotaContribution;
        // Last percents of 30 and then 42 give a day of 12; a fall from 42 to 30 gives 0.
        repaired.peakPercent =
            std::clamp(*current.lastPercent - *previous.lastPercent, 0.0, kMergePercentCap);
        repaired.windowResetAt = current.windowResetAt;
        repaired.lastPercent = current.lastPercent;
        entries.append(repaired);
    }
    std::stable_sort(entries.begin(), entries.end(), entryOrder);
}

} // namespace quillmere::history
