#pragma once

#include "base/Instant.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace quillmere::core {

// One point of a usage history: as a rule a rate, used minus elapsed percent of a window.
struct UsageSnapshot {
    base::Instant timestamp;
    double value = 0.0; // always finite in a stored history

    bool operator==(const UsageSnapshot&) const = default;
};

// A small time series kept per key in "history-<key>.json" in the support folder, trimmed by
// age, spacing and count. A value owned by one main-thread view model, which loads and saves it
// synchronously; two live histories with one key would overwrite each other's file.
struct UsageHistory {
    static constexpr qsizetype kMaxPoints = 2500;

    QList<UsageSnapshot> snapshots; // oldest first
    double maxAge = 0.0;            // seconds
    double minSpacing = 0.0;        // seconds
    QString persistenceKey;         // empty for a display-only history
    bool isDisplayOnly = false;

    bool operator==(const UsageHistory&) const = default;

    // Loads the key's file, dropping non-finite values and points older than `now` - `maxAge`.
    // Does not write the file back.
    UsageHistory(QString persistenceKey, double maxAge, double minSpacing, base::Instant now);
    // A history for display that is never saved: finite points sorted by time.
    static UsageHistory displayOnly(QList<UsageSnapshot> snapshots, double maxAge);

    // Adds a point unless `value` is not finite or the point is closer than `minSpacing` to the
    // newest one; first removes the points before `clearingBefore`. Saves when a point is added.
    void record(double value, base::Instant at, std::optional<base::Instant> clearingBefore = {});
    // At least two points, the newest younger than `maxAge`, spanning 30 seconds or more.
    bool hasRecentSpan(base::Instant now) const;
    // First to last timestamp; nullopt unless the first is strictly earlier than the last.
    std::optional<std::pair<base::Instant, base::Instant>> timeSpan() const;

    // The points stored for `key`: empty when the file is missing or unreadable; an undecodable
    // file is reported on the console and moved aside as "<file>.damaged".
    static QList<UsageSnapshot> load(const QString& key);
    // Writes the points atomically; a failure is reported on the console and the points stay in
    // memory. Does nothing for a display-only history.
    void save() const;
    static QString filePath(const QString& key);

private:
    UsageHistory() = default;
};

// Some finite sample is at least half a point away from zero.
bool hasVisibleDeviation(const QList<UsageSnapshot>& snapshots);
// The history has a recent span and a visible deviation: a rate chart of it has something to
// show, so the cards and the widgets lay it out.
bool isRateChartDue(const UsageHistory& history, base::Instant now);

} // namespace quillmere::core
