/*
 * Keeps one file of daily usage entries per persistence key, and computes how much usage a day's
 * stretches add up to. Loading reads the file, normalizes the entries, raises quota peaks from
 * their stretches and, for quota display, repairs the quota days. Saving writes the whole list
 * atomically and can announce the key through one shared event object. File names carry the key in
 * escaped form, which lets loadAllStored recover it from a folder listing.
 */
#include "history/DailyUsageHistory.h"

#include "base/Files.h"
#include "base/Paths.h"
#include "base/Preferences.h"
#include "base/StorageNotice.h"
#include "system/MachineIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>

namespace quillmere::history {
namespace {

Q_LOGGING_CATEGORY(lcHistory, "quillmere.history")

const QString kPrefix = QStringLiteral("daily-");
const QString kSuffix = QStringLiteral(".json");
const QString kDailyUsageHistoryLegacyObserver = QStringLiteral("legacy");
constexpr double kJitterTolerance = 5.0;
constexpr qint64 kMaxFileBytes = 64 << 20;
constexpr double kDailyUsageHistoryPercentCap = 100.0;

// '%' is not in this set, so fileName escapes it too, as "%25", and decoding in loadAllStored
// cannot mistake it for the start of another escape.
bool isSafeCharacter(char32_t c)
{
    return QChar::isLetter(c) || QChar::isMark(c) || QChar::isDigit(c) || c == U'-' || c == U'.' ||
           c == U'_';
}

// The entries of a history file that decode. A damaged file (bad JSON or bad entries) is
// kept aside as "<file>.damaged" first, so the next save cannot lose what could not be read.
QList<DailyUsageEntry> readEntries(const QString& path, bool keepDamaged)
{
    QString error;
    const std::optional<QByteArray> bytes = base::readFile(path, kMaxFileBytes, &error);
    if (!bytes) {
        // Missing is a fresh start; a regular file that cannot be read (too large) is kept
        // aside like a damaged one before a save replaces it.
        if (keepDamaged && QFileInfo(path).isFile()) {
            qCWarning(lcHistory).noquote() << "[DailyUsageHistory]" << error;
            if (const base::Status kept = base::keepAside(path, u".damaged"); !kept) {
                qCWarning(lcHistory).noquote() << "[DailyUsageHistory]" << kept.message();
            }
        }
        return {};
    }
    int dropped = 0;
    const auto entries = DailyUsageEntry::listFromJsonKeepingGood(*bytes, dropped);
    // `dropped` is 0 for bytes that are not a list as well, so the optional is checked too. With 2
    // bad entries out of 10, the other 8 are still returned below.
    if (entries && dropped == 0) {
        return *entries;
    }
    qCWarning(lcHistory).noquote()
        << "[DailyUsageHistory]" << QFileInfo(path).fileName()
        << (entries ? QStringLiteral("has %1 unreadable entries; the others are kept").arg(dropped)
                    : QStringLiteral("is not a list of days; it loads empty"));
    if (keepDamaged) {
        if (const base::Status kept = base::keepAside(path, u".damaged"); !kept) {
            qCWarning(lcHistory).noquote() << "[DailyUsageHistory]" << kept.message();
        }
    }
    return entries.value_or(QList<DailyUsageEntry>());
}

// Combines stretches that overlap in time, where adding the contributions could count the same use
// twice. A stretch from 10 to 20 percent and one from 15 to 30 contribute 10 and 15, a sum of 25,
// but together span 20, so the result is 20. For 10 to 12 and 40 to 42 the span is 32, and the
// smaller sum of 4 is returned.
double clusterContribution(QList<ObservedStretch> cluster)
{
    double largest = 0.0;
    double sum = 0.0;
    double lowestStart = 0.0;
    bool anyDrop = false;
    for (const ObservedStretch& stretch : cluster) {
        largest = std::max(largest, stretch.contribution);
        sum += stretch.contribution;
        anyDrop = anyDrop || stretch.beforeDrop.has_value();
    }
    if (cluster.size() < 2 || anyDrop) {
        return largest;
    }
    lowestStart = cluster.first().endPercent - cluster.first().contribution;
    for (const ObservedStretch& stretch : cluster) {
        lowestStart = std::min(lowestStart, stretch.endPercent - stretch.contribution);
    }
    // A start below 0 means a contribution larger than its endPercent, so the stretches cannot be
    // laid out as one rising range of percents.
    if (!(lowestStart >= 0.0)) {
        return largest;
    }
    // Ordered by end so that a falling percent shows up as a fall in time: after 30, an end of 26
    // passes as jitter, but 25 returns the largest contribution alone.
    std::stable_sort(
        cluster.begin(), cluster.end(),
        [](const ObservedStretch& a, const ObservedStretch& b) { return a.end < b.end; });
    std::optional<double> highestEnd;
    for (const ObservedStretch& stretch : cluster) {
        // Readings that fall back within one watched hour are jitter only up to a point.
        if (highestEnd && stretch.endPercent <= *highestEnd - kJitterTolerance) {
            return largest;
        }
        highestEnd = std::max(highestEnd.value_or(stretch.endPercent), stretch.endPercent);
    }
    return std::min(sum, std::max(largest, *highestEnd - lowestStart));
}

} // namespace

DailyUsageHistoryEvents& DailyUsageHistoryEvents::instance()
{
    static DailyUsageHistoryEvents events;
    return events;
}

QString DailyUsageHistory::storageFolder()
{
    return base::paths::supportFolder();
}

bool DailyUsageHistory::isSafePersistenceKey(const QString& key)
{
    const QList<uint> points = key.toUcs4();
    return std::all_of(points.begin(), points.end(),
                       [](uint c) { return isSafeCharacter(static_cast<char32_t>(c)); });
}

QString DailyUsageHistory::fileName(const QString& persistenceKey)
{
    QString name = kPrefix;
    // Goes by code point, since a character outside the basic plane is two QChars, and half of one
    // has no valid UTF-8 to escape. The key "a/b" becomes "daily-a%2Fb.json".
    for (const uint c : persistenceKey.toUcs4()) {
        const char32_t point = static_cast<char32_t>(c);
        const QString text = QString::fromUcs4(&point, 1);
        if (isSafeCharacter(point)) {
            name += text;
        } else {
            name += QString::fromLatin1(text.toUtf8().toPercentEncoding());
        }
    }
    return name + kSuffix;
}

QString DailyUsageHistory::filePath() const
{
    return QDir(folder).filePath(fileName(persistenceKey));
}

DailyUsageHistory DailyUsageHistory::load(const QString& persistenceKey,
                                          DailyUsageMeasurement measurement, base::Instant now,
                                          const QString& folder, const base::Calendar& calendar)
{
    DailyUsageHistory history;
    history.persistenceKey = persistenceKey;
    history.displayedMeasurement = measurement;
    history.folder = folder;
    history.calendar = calendar;
    // The key and folder have to be set before this, because filePath is built from them.
    history.entries = readEntries(history.filePath(), true);
    history.normalize(now);
    history.raiseQuotaPeaks();
    if (measurement == DailyUsageMeasurement::QuotaContribution) {
        history.repairQuotaDays();
    }
    return history;
}

// Only raises: a peak of 12 with stretches worth 20 becomes 20, while a peak of 30 stays. Entries
// without stretches keep their peak, as there is nothing to compute it from.
void DailyUsageHistory::raiseQuotaPeaks()
{
    for (DailyUsageEntry& entry : entries) {
        if (entry.measurement == DailyUsageMeasurement::QuotaContribution &&
            !entry.stretches.isEmpty()) {
            entry.peakPercent = std::max(entry.peakPercent, stretchTotal(entry.stretches));
        }
    }
}

bool DailyUsageHistory::save(bool notify) const
{
    if (isDisplayOnly) {
        return false;
    }
    const std::optional<QByteArray> bytes = DailyUsageEntry::listToJson(entries);
    if (!bytes) {
        qCWarning(lcHistory) << "[DailyUsageHistory] not saved: a value is not a finite number";
        return false;
    }
    // The write makes a missing folder, and its failure names one that cannot be made. Polls
    // repeat a failed save: it is said once per cause, as the storage notice says the file.
    const QString path = filePath();
    const base::StorageNotice::Attempt written = base::StorageNotice::shared().attempt(
        path, [&path, &bytes] { return base::writeFileAtomically(path, *bytes); });
    if (!written.status) {
        if (written.isNewFailure) {
            qCWarning(lcHistory) << "[DailyUsageHistory] not saved:" << written.status.message();
        }
        return false;
    }
    // Sent after the write has succeeded, so a listener that reloads finds the new entries in the
    // file.
    if (notify) {
        Q_EMIT DailyUsageHistoryEvents::instance().historyDidChange(persistenceKey);
    }
    return true;
}

QMap<QString, QList<DailyUsageEntry>> DailyUsageHistory::loadAllStored(const QString& folder)
{
    QMap<QString, QList<DailyUsageEntry>> histories;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        // Files set aside as ".damaged" fail the suffix test. The name "daily-.json" passes and
        // gives an empty key.
        if (!name.startsWith(kPrefix) || !name.endsWith(kSuffix) ||
            name.size() < kPrefix.size() + kSuffix.size()) {
            continue;
        }
        const QString escaped =
            name.mid(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
        const QString key = QString::fromUtf8(QByteArray::fromPercentEncoding(escaped.toUtf8()));
        const QList<DailyUsageEntry> entries = readEntries(dir.filePath(name), false);
        if (!entries.isEmpty()) {
            histories.insert(key, entries);
        }
    }
    return histories;
}

// Replaces the whole object with a fresh load, so entries changed in memory but not saved are
// lost. A display-only history is left as it is.
void DailyUsageHistory::reloadIfChanged(const QSet<QString>& keys, base::Instant now)
{
    if (isDisplayOnly || !keys.contains(persistenceKey)) {
        return;
    }
    *this = load(persistenceKey, displayedMeasurement, now, folder, calendar);
}

QString DailyUsageHistory::localMachineID(base::Preferences& preferences)
{
    return sync::fallbackMachineShortID(preferences);
}

// Splits the observed stretches into groups that overlap in time, adds the groups up and caps the
// day at 100. Stretches from 08:00 to 10:00 and 09:00 to 11:00 form one group; one starting at
// exactly 11:00 opens the next.
double DailyUsageHistory::stretchTotal(const QList<ObservedStretch>& stretches)
{
    double legacy = 0.0;
    QList<ObservedStretch> observed;
    for (const ObservedStretch& stretch : stretches) {
        if (stretch.observer == kDailyUsageHistoryLegacyObserver) {
            legacy = std::max(legacy, stretch.contribution);
        } else {
            observed.append(stretch);
        }
    }
    std::stable_sort(
        observed.begin(), observed.end(),
        [](const ObservedStretch& a, const ObservedStretch& b) { return a.start < b.start; });
    double total = 0.0;
    QList<ObservedStretch> cluster;
    base::Instant clusterEnd;
    for (const ObservedStretch& stretch : observed) {
        if (!cluster.isEmpty() && !(stretch.start < clusterEnd)) {
            total += clusterContribution(cluster);
            cluster.clear();
        }
        // The maximum matters for nested stretches: after 10:00 to 14:00, one from 11:00 to 12:00
        // must not pull the group's end back.
        clusterEnd = cluster.isEmpty() ? stretch.end : std::max(clusterEnd, stretch.end);
        cluster.append(stretch);
    }
    if (!cluster.isEmpty()) {
        total += clusterContribution(cluster);
    }
    // Legacy stretches compete with the observed total instead of adding to it: 20 legacy and 35
    // observed give 35.
    return std::min(kDailyUsageHistoryPercentCap, std::max(legacy, total));
}

} // namespace quillmere::history
