/*
 * Keeps a series of timed points in memory and mirrors it to one JSON file per key. Construction
 * loads and trims the file; after that, record() filters, trims and rewrites the whole file for
 * each point it accepts. The span checks read only the first and last points, so they depend on
 * the list being oldest first. load() keeps the file's order without sorting, record() appends at
 * the end, and displayOnly() sorts what it is given.
 */
#include "core/UsageHistory.h"

#include "base/Files.h"
#include "base/Logging.h"
#include "base/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace quillmere::core {

namespace {

constexpr QLatin1StringView kTimestamp{"timestamp"};
constexpr QLatin1StringView kValue{"value"};
constexpr double kMinimumSpan = 30.0;
constexpr qint64 kMaxFileBytes = 64 << 20;

const QString kComponent = QStringLiteral("UsageHistory");

bool isFinite(const UsageSnapshot& snapshot)
{
    return std::isfinite(snapshot.value);
}

// One point without a numeric timestamp rejects the whole list, so load() can set the file aside
// intact instead of saving a shortened copy over it. `error` is filled on each path that returns
// nullopt.
std::optional<QList<UsageSnapshot>> decode(const QByteArray& bytes, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return std::nullopt;
    }
    if (!document.isArray()) {
        *error = QStringLiteral("the file does not hold a list of points");
        return std::nullopt;
    }
    QList<UsageSnapshot> snapshots;
    for (const QJsonValue& element : document.array()) {
        // An element that is not an object reads as an empty one here, so it fails the timestamp
        // check too.
        const QJsonValue timestamp = element.toObject().value(kTimestamp);
        if (!timestamp.isDouble()) {
            *error = QStringLiteral("a point has no timestamp");
            return std::nullopt;
        }
        const QJsonValue value = element.toObject().value(kValue);
        // Timestamps count seconds from 2001, not from 1970 as the refresh times in the cache
        // files do; save() has to write the same epoch. A value that is missing or not a number is
        // read as 0.
        snapshots.append(UsageSnapshot{base::Instant::fromSecondsSince2001(timestamp.toDouble()),
                                       value.isDouble() ? value.toDouble() : 0.0});
    }
    return snapshots;
}

} // namespace

// Members are initialised in the order the struct declares them, so load(key) runs before `key` is
// moved into persistenceKey. Declaring persistenceKey ahead of snapshots would make load() read a
// moved-from key.
UsageHistory::UsageHistory(QString key, double maxAgeSeconds, double minSpacingSeconds,
                           base::Instant now)
    : snapshots(load(key))
    , maxAge(maxAgeSeconds)
    , minSpacing(minSpacingSeconds)
    , persistenceKey(std::move(key))
{
    snapshots.removeIf([](const UsageSnapshot& snapshot) { return !isFinite(snapshot); });
    // A point exactly maxAge old is kept; only strictly older ones go.
    const base::Instant oldest = now - maxAge;
    snapshots.removeIf(
        [oldest](const UsageSnapshot& snapshot) { return snapshot.timestamp < oldest; });
}

UsageHistory UsageHistory::displayOnly(QList<UsageSnapshot> points, double maxAgeSeconds)
{
    // The private default constructor reads no file and leaves persistenceKey empty.
    UsageHistory history;
    points.removeIf([](const UsageSnapshot& snapshot) { return !isFinite(snapshot); });
    // Stable, so points with equal timestamps keep the order they were passed in.
    std::stable_sort(
        points.begin(), points.end(),
        [](const UsageSnapshot& a, const UsageSnapshot& b) { return a.timestamp < b.timestamp; });
    history.snapshots = std::move(points);
    history.maxAge = maxAgeSeconds;
    history.isDisplayOnly = true;
    return history;
}

void UsageHistory::record(double value, base::Instant at,
                          std::optional<base::Instant> clearingBefore)
{
    // Checked before the clearing below, so a bad value leaves the list untouched.
    if (!std::isfinite(value)) {
        return;
    }
    // Clearing comes before the spacing test, so that a removed point can no longer hold back the
    // new one. With minSpacing 60, a point 10 s old blocks the new one unless clearingBefore has
    // just removed it.
    if (clearingBefore) {
        snapshots.removeIf([&clearingBefore](const UsageSnapshot& snapshot) {
            return snapshot.timestamp < *clearingBefore;
        });
    }
    // An instant before the newest point gives a negative gap and is refused too.
    if (!snapshots.isEmpty() && at - snapshots.last().timestamp < minSpacing) {
        return;
    }
    snapshots.append(UsageSnapshot{at, value});
    // Age is measured from the new point's time, not from the clock.
    const base::Instant oldest = at - maxAge;
    snapshots.removeIf(
        [oldest](const UsageSnapshot& snapshot) { return snapshot.timestamp < oldest; });
    if (snapshots.size() > kMaxPoints) {
        // The oldest points go first: with 2501 points, one is dropped from the front.
        snapshots.remove(0, snapshots.size() - kMaxPoints);
    }
    save();
}

std::optional<std::pair<base::Instant, base::Instant>> UsageHistory::timeSpan() const
{
    // The strict comparison covers a single point, whose first and last are the same, and a list
    // whose points share one instant.
    if (snapshots.isEmpty() || !(snapshots.first().timestamp < snapshots.last().timestamp)) {
        return std::nullopt;
    }
    return std::pair{snapshots.first().timestamp, snapshots.last().timestamp};
}

bool UsageHistory::hasRecentSpan(base::Instant now) const
{
    const std::optional<std::pair<base::Instant, base::Instant>> span = timeSpan();
    // `span` has to be tested before it is dereferenced on the next line.
    return snapshots.size() >= 2 && now - snapshots.last().timestamp < maxAge && span &&
           span->second - span->first >= kMinimumSpan;
}

bool hasVisibleDeviation(const QList<UsageSnapshot>& snapshots)
{
    return std::any_of(snapshots.begin(), snapshots.end(), [](const UsageSnapshot& sample) {
        // The sign does not matter: -0.5 counts as visible, 0.4 does not.
        return std::isfinite(sample.value) && std::fabs(sample.value) >= 0.5;
    });
}

bool isRateChartDue(const UsageHistory& history, base::Instant now)
{
    return history.hasRecentSpan(now) && hasVisibleDeviation(history.snapshots);
}

QString UsageHistory::filePath(const QString& key)
{
    return base::paths::supportFolder() + QStringLiteral("/history-") + key +
           QStringLiteral(".json");
}

QList<UsageSnapshot> UsageHistory::load(const QString& key)
{
    const QString path = filePath(key);
    QString error;
    const std::optional<QByteArray> bytes = base::readFile(path, kMaxFileBytes, &error);
    if (!bytes) {
        // A missing file is a fresh start; a regular file that cannot be read (too large) is
        // kept aside before the next save replaces it.
        if (QFileInfo(path).isFile()) {
            base::consoleLine(kComponent,
                              QStringLiteral("Failed to read history for %1: %2").arg(key, error));
            if (const base::Status kept = base::setAsideDamaged(path); !kept) {
                base::consoleLine(kComponent, kept.message());
            }
        }
        // Callers get an empty list on each failure, so a new history starts from nothing rather
        // than with an error to handle.
        return {};
    }
    std::optional<QList<UsageSnapshot>> snapshots = decode(*bytes, &error);
    if (!snapshots) {
        base::consoleLine(kComponent,
                          QStringLiteral("Failed to decode history for %1: %2").arg(key, error));
        // Start afresh, keeping the file for the user rather than overwriting it.
        if (const base::Status kept = base::setAsideDamaged(path); !kept) {
            base::consoleLine(kComponent, kept.message());
        }
        return {};
    }
    return std::move(*snapshots);
}

void UsageHistory::save() const
{
    // A display-only history has an empty key, so without this return record() would write it to
    // "history-.json".
    if (isDisplayOnly) {
        return;
    }
    QJsonArray array;
    for (const UsageSnapshot& snapshot : snapshots) {
        array.append(QJsonObject{{kTimestamp, snapshot.timestamp.secondsSince2001()},
                                 {kValue, snapshot.value}});
    }
    // A folder that cannot be made shows up as the write's failure below.
    (void)base::ensureFolder(base::paths::supportFolder());
    const base::Status written = base::writeFileAtomically(
        filePath(persistenceKey), QJsonDocument(array).toJson(QJsonDocument::Compact));
    if (!written) {
        // Printed at every failed save, as this history's console reports each save it could not
        // make; the storage notice says the file itself once per cause.
        base::consoleLine(kComponent, QStringLiteral("Failed to save: %1").arg(written.message()));
    }
}

} // namespace quillmere::core
