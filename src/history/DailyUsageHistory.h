#pragma once

#include "base/Calendar.h"
#include "base/Instant.h"
#include "history/DailyUsageEntry.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::history {

// The day-by-day usage of one tool account, kept in "daily-<persistenceKey>.json" in the
// storage folder. A plain value owned by one view model; every call is synchronous and meant
// for the main thread. Files are replaced atomically, so readers never see half a file.
struct DailyUsageHistory {
    // The account identity offered to the sync: known with its account key, or still pending.
    struct AccountTag {
        std::optional<QString> knownKey; // nullopt: pending

        bool operator==(const AccountTag&) const = default;
        static AccountTag known(QString key) { return AccountTag{std::move(key)}; }
        static AccountTag pending() { return AccountTag{}; }
    };

    QList<DailyUsageEntry> entries;
    QString persistenceKey;
    DailyUsageMeasurement displayedMeasurement = DailyUsageMeasurement::SessionWindows;
    bool isDisplayOnly = false;
    QString folder = storageFolder();
    base::Calendar calendar; // the computer's time zone

    // "<data folder>/quillmere".
    static QString storageFolder();
    // "daily-<key>.json"; characters outside the safe set are %-escaped, so a key can never
    // name a file outside the folder, and safe keys keep their plain names.
    static QString fileName(const QString& persistenceKey);
    // Loads, normalises, raises quota peaks to their stretch totals and, for the quota
    // measurement, repairs quota days from session days. A missing or bad file loads empty.
    static DailyUsageHistory load(const QString& persistenceKey, DailyUsageMeasurement measurement,
                                  base::Instant now, const QString& folder = storageFolder(),
                                  const base::Calendar& calendar = base::Calendar());
    // Writes the file; with `notify`, then emits DailyUsageHistoryEvents::historyDidChange.
    // False (and nothing emitted) when display-only, not encodable or not written.
    bool save(bool notify) const;
    // Every stored history with entries, keyed by persistence key, as stored (no repair).
    static QMap<QString, QList<DailyUsageEntry>>
    loadAllStored(const QString& folder = storageFolder());
    // Reloads from disk when `keys` names this history (never for a display-only one).
    void reloadIfChanged(const QSet<QString>& keys, base::Instant now);
    // This computer's 8-character observer tag, from "QM.fallbackMachineId" (made when absent).
    static QString localMachineID(base::Preferences& preferences);
    // Letters, marks and digits of any script, "-", "." and "_"; the empty key passes.
    static bool isSafePersistenceKey(const QString& key);

    // The value of a quota day from its stretches, counting overlapping watches once; 0…100.
    static double stretchTotal(const QList<ObservedStretch>& stretches);

    // Quota contribution of a long window; a non-finite percent is ignored.
    void record(double percent, std::optional<base::Instant> windowResetAt, base::Instant at,
                const QString& observer);
    // Session windows; a non-finite percent is ignored.
    void recordPercent(double percent, std::optional<base::Instant> windowResetAt,
                       base::Instant at);

    // Folds entries of another source in; true when the history changed (and was saved).
    bool merge(QList<DailyUsageEntry> incoming, bool notify, base::Instant now);
    // Merges another computer's histories into the stored files; the keys that changed.
    static QSet<QString> mergeStored(const QMap<QString, QList<DailyUsageEntry>>& histories,
                                     base::Instant now, const QString& folder = storageFolder(),
                                     const base::Calendar& calendar = base::Calendar());
    static DailyUsageEntry mergeEntries(const DailyUsageEntry& held,
                                        const DailyUsageEntry& incoming,
                                        const base::Calendar& calendar);

    // Drops days older than 182 days and turns stretches older than 14 days into week readings.
    void normalize(base::Instant now);
    void repairQuotaDays();
    static QString stretchCutoffKey(base::Instant at, const base::Calendar& calendar);
    static bool entryOrder(const DailyUsageEntry& a, const DailyUsageEntry& b);

private:
    QString filePath() const;
    void updateStretches(DailyUsageEntry& entry, base::Instant at, const QString& observer,
                         double percent) const;
    std::optional<EndedWeekReading> derivedEndedWeek(const DailyUsageEntry& entry) const;
    void raiseQuotaPeaks();
};

// The in-process notices of the daily histories. Lives on the main thread.
class DailyUsageHistoryEvents : public QObject {
    Q_OBJECT

public:
    static DailyUsageHistoryEvents& instance();

Q_SIGNALS:
    // "QM.dailyUsageHistoryDidChange": a history was saved with notify.
    void historyDidChange(const QString& key);
    // "QM.iCloudDailyUsageHistoryDidChange": other computers' days were merged into these.
    void syncedHistoriesDidChange(const QSet<QString>& keys);
};

} // namespace quillmere::history
