#pragma once

#include "base/Calendar.h"
#include "base/Instant.h"
#include "history/DailyUsageEntry.h"

#include <QList>
#include <QLocale>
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

    // What a merge did to the history and its file.
    enum class MergeOutcome {
        Unchanged, // nothing new: nothing written
        Saved,     // changed and written
        NotSaved,  // changed here only: the file could not be written and keeps its last copy
    };
    // Folds entries of another source in and saves the history when it changed.
    [[nodiscard]] MergeOutcome merge(QList<DailyUsageEntry> incoming, bool notify,
                                     base::Instant now);
    // Merges another computer's histories into the stored files; the keys that changed.
    static QSet<QString> mergeStored(const QMap<QString, QList<DailyUsageEntry>>& histories,
                                     base::Instant now, const QString& folder = storageFolder(),
                                     const base::Calendar& calendar = base::Calendar());
    static DailyUsageEntry mergeEntries(const DailyUsageEntry& held,
                                        const DailyUsageEntry& incoming,
                                        const base::Calendar& calendar);

    // A history only to be shown (several accounts combined, another computer's account): the
    // entries whose day key parses, in the given order, normalised. Never saved or reloaded.
    static DailyUsageHistory displayOnly(const QList<DailyUsageEntry>& displayEntries,
                                         DailyUsageMeasurement measurement, base::Instant now,
                                         const base::Calendar& calendar = base::Calendar());

    // Whether any day of `measurement` is worth charting: a quota day sampled live or
    // reconstructed with a total above 0, or a session day with a total above 0.
    static bool hasUsage(const QList<DailyUsageEntry>& entries, DailyUsageMeasurement measurement);
    // `count` days ending today, oldest first; a day without an entry of `measurement` gets an
    // empty one. A day the calendar cannot compute is left out.
    static QList<DailyUsageEntry> lastDays(int count, const QList<DailyUsageEntry>& entries,
                                           DailyUsageMeasurement measurement, base::Instant now,
                                           const base::Calendar& calendar = base::Calendar());
    // Every early reset, the latest detected first.
    static QList<AdditionalUsageReset> additionalResets(const QList<DailyUsageEntry>& entries);
    // The last percent of the latest sampled quota day; nullopt when there is none.
    static std::optional<double> lastQuotaPercent(const QList<DailyUsageEntry>& entries);
    // "Today" or the month and day in `locale` ("3/14"); a key that does not parse comes back
    // unchanged.
    static QString dayLabel(const QString& dayKey, base::Instant now,
                            const base::Calendar& calendar = base::Calendar(),
                            const QLocale& locale = QLocale());
    // "Today", "Yest." or the locale's short weekday name.
    static QString shortDayLabel(const QString& dayKey, base::Instant now,
                                 const base::Calendar& calendar = base::Calendar(),
                                 const QLocale& locale = QLocale());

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
