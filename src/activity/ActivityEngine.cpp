/*
 * Reads the daily history files of a folder, folds their entries into one activity record per date
 * and hands the result to the store. Both import paths pass the store a reading function instead
 * of finished days, so the store decides where the blocking file work runs. They share
 * m_lastImport: importIfDue() sets it before its work starts and importNow() after days were
 * found, and either one holds back the next importIfDue().
 */
#include "activity/ActivityEngine.h"

#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Files.h"
#include "core/ToolID.h"
#include "history/ActivityStore.h"
#include "history/DailyUsageEntry.h"
#include "history/DailyUsageHistory.h"

#include <QDir>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <functional>

namespace quillmere::activity {
namespace {

const QString kHistoryPrefix = QStringLiteral("daily-");
const QString kHistorySuffix = QStringLiteral(".json");
// A history holds one entry a day; anything larger is not a history.
constexpr qint64 kMaxHistoryBytes = 32 << 20;

// Folds one file's entries into `result`, which is shared by all files of the import.
void addHistoryEntries(QMap<QString, ActivityDay>& result, const QString& tool,
                       const QList<history::DailyUsageEntry>& entries)
{
    // A single quota entry switches the whole file to quota entries; the others are then skipped,
    // so one file never mixes two kinds of measurement.
    const bool quota = std::any_of(entries.cbegin(), entries.cend(), [](const auto& entry) {
        return entry.measurement == history::DailyUsageMeasurement::QuotaContribution;
    });
    const auto confidence =
        tool == QLatin1StringView("claude") || tool == QLatin1StringView("codex")
            ? ProviderDaySignal::Confidence::Strong
            : ProviderDaySignal::Confidence::Partial;
    for (const history::DailyUsageEntry& entry : entries) {
        if (quota && entry.measurement != history::DailyUsageMeasurement::QuotaContribution) {
            continue;
        }
        // A peak of 40 with 15 completed gives 55. The negated test below rejects NaN along with
        // zero and negative sums.
        const double value = entry.peakPercent + entry.completedUsage;
        // An infinite sum could never be written back to a year file.
        if (!(value > 0.0) || !std::isfinite(value)) {
            continue;
        }
        // A negative session count becomes 0. The third field, which the backfill fills with its
        // file count, stays 0 here.
        const ProviderDaySignal signal{std::max<qint64>(entry.sessionCount, 0), value, 0,
                                       confidence};
        // Several keys can belong to one tool, as "claude" and "claude-x" do, so a later file may
        // meet a day that is already there; add() receives its signal in the same record.
        auto record = result.find(entry.date);
        if (record == result.end()) {
            record = result.insert(entry.date, ActivityDay{entry.date, {}});
        }
        record->add(tool, signal);
    }
}

} // namespace

ActivityEngine::ActivityEngine(ActivityStore& store, base::Clock& clock, QString historyFolder)
    : m_store(store)
    , m_clock(clock)
    , m_historyFolder(std::move(historyFolder))
{
}

ActivityEngine& ActivityEngine::shared()
{
    static ActivityEngine engine(ActivityStore::shared(), base::Clock::system(),
                                 history::DailyUsageHistory::storageFolder());
    return engine;
}

std::optional<QString> ActivityEngine::toolForHistoryKey(const QString& key)
{
    // The whole key is tried first, so an identifier that itself contains a dash is not cut down
    // to a shorter tool's.
    if (core::toolIDFromRaw(key)) {
        return key;
    }
    for (const core::ToolID tool : core::allToolIDs()) {
        const QString raw = core::toRaw(tool);
        if (key.startsWith(raw + QLatin1Char('-'))) {
            return raw;
        }
    }
    return std::nullopt;
}

QList<ActivityDay> ActivityEngine::importDailyHistories(const QString& folder)
{
    const QDir directory(folder);
    // Sorting by name makes the files reach add() in the same order at every import.
    const QStringList names = directory.entryList(
        {kHistoryPrefix + QLatin1Char('*') + kHistorySuffix}, QDir::Files, QDir::Name);
    QMap<QString, ActivityDay> result;
    for (const QString& name : names) {
        // The name filter ignores case; history names are exact.
        if (!name.startsWith(kHistoryPrefix) || !name.endsWith(kHistorySuffix) ||
            name.size() < kHistoryPrefix.size() + kHistorySuffix.size()) {
            continue;
        }
        // "daily-claude.json" has 17 characters: 17 - 6 - 5 leaves the 6 of "claude", starting at
        // index 6.
        const QString key = name.mid(kHistoryPrefix.size(),
                                     name.size() - kHistoryPrefix.size() - kHistorySuffix.size());
        const std::optional<QString> tool = toolForHistoryKey(key);
        if (!tool) {
            continue;
        }
        const std::optional<QByteArray> bytes =
            base::readFile(directory.filePath(name), kMaxHistoryBytes);
        // An unreadable file and an undecodable one both end as no entries, and the loop goes on
        // with the next file.
        const std::optional<QList<history::DailyUsageEntry>> entries =
            bytes ? history::DailyUsageEntry::listFromJson(*bytes) : std::nullopt;
        if (entries) {
            addHistoryEntries(result, *tool, *entries);
        }
    }
    return result.values(); // QMap keeps them sorted by day key
}

void ActivityEngine::importIfDue()
{
    const base::Instant now = m_clock.now();
    // Measured from the previous start: after 119 s the call returns, at exactly 120 s it imports
    // again.
    if (m_lastImport && now - *m_lastImport < kImportInterval) {
        return;
    }
    m_lastImport = now; // before the work, whatever it finds
    // The task takes the store's address and a copy of the folder instead of `this`, so it reads
    // no member of the engine while it runs.
    ActivityStore* store = &m_store;
    const QString folder = m_historyFolder;
    base::startDetached([store, folder]() -> QCoro::Task<> {
        std::function<QList<ActivityDay>()> read = [folder] {
            return importDailyHistories(folder);
        };
        co_await store->mergeFrom(read);
    });
}

QCoro::Task<> ActivityEngine::importNow()
{
    const QString folder = m_historyFolder;
    std::function<QList<ActivityDay>()> read = [folder] { return importDailyHistories(folder); };
    const bool found = co_await m_store.mergeFrom(read);
    if (found) {
        // Read after the await, so the time noted is the end of this import, not its beginning.
        m_lastImport = m_clock.now();
    }
}

} // namespace quillmere::activity
