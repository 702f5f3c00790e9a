#include "providers/claude/credentials/ClaudeDailyHistoryBackfillService.h"

#include "accounts/AccountFolderName.h"
#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Files.h"
#include "base/Preferences.h"
#include "base/SerialExecutor.h"
#include "history/DailyUsageHistory.h"
#include "platform/LogReader.h"
#include "providers/claude/ColdParseGate.h"
#include "providers/claude/TranscriptFiles.h"
#include "providers/claude/TranscriptStampDays.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QList>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::providers::claude {

namespace {

using history::DailyUsageEntry;
using history::DailyUsageHistory;
using history::DailyUsageMeasurement;

double clampedActivity(double value)
{
    return std::clamp(value, 1.0, 100.0);
}

// Every regular ".jsonl" file below `folder` changed since `cutoff`; hidden items are skipped
// and links are not followed, so a link loop cannot trap the walk.
QList<TranscriptFile> collectLogFiles(const QString& folder, base::Instant cutoff)
{
    QList<TranscriptFile> files;
    base::walkVisibleFiles(
        folder, [](std::string_view name) { return name.ends_with(".jsonl"); },
        [&](const QByteArray& in, std::string_view name, const struct stat& status) {
            const QByteArray path =
                in + '/' + QByteArray(name.data(), static_cast<qsizetype>(name.size()));
            TranscriptFile file = TranscriptFiles::describe(QFile::decodeName(path), status);
            if (!(file.modDate < cutoff)) {
                files.append(std::move(file));
            }
        });
    return files;
}

// The days the lines of `file` are stamped on: those a parser noted while it read the file whole,
// when the file is still as it was listed for that read and the days are of the same zone, else
// those of a read of our own.
std::vector<TranscriptStampDays::Day> stampDaysOf(const TranscriptFile& file,
                                                  const base::Calendar& calendar)
{
    std::optional<TranscriptStampDays::FileDays> noted =
        TranscriptStampDays::shared().take(QDir::cleanPath(file.path));
    if (noted && noted->zone == calendar.timeZone() && noted->identity == file.identity) {
        return std::move(noted->days);
    }
    TranscriptStampDays::Collector collector(calendar);
    platform::readLogLines(file.path, 0,
                           [&collector](std::string_view line) { collector.note(line); });
    return collector.finish(FileIdentity()).days;
}

QString historyPath(const QString& folder, const QString& persistenceKey)
{
    return QDir(folder).filePath(DailyUsageHistory::fileName(persistenceKey));
}

// The rebuilt days of every source; runs on the worker.
QList<QList<DailyUsageEntry>>
rebuildAll(const QList<ClaudeDailyHistoryBackfillService::Source>& sources, base::Instant now,
           const base::Calendar& calendar, const base::CancellationToken& cancel)
{
    QList<QList<DailyUsageEntry>> results;
    results.reserve(sources.size());
    for (const auto& source : sources) {
        results.append(ClaudeDailyHistoryBackfillService::rebuildEntries(source.projectsRoot, now,
                                                                         calendar, cancel));
    }
    return results;
}

} // namespace

void ClaudeDailyHistoryBackfillService::runIfNeeded(const QList<accounts::AppAccount>& accounts)
{
    const auto sources = sourcesToRebuild(accounts, storedVersions(base::Preferences::shared()),
                                          DailyUsageHistory::storageFolder());
    if (sources.isEmpty()) {
        return;
    }
    // Detached: the run keeps nothing of the caller and stores its own results.
    base::startDetached([accounts]() -> QCoro::Task<> {
        const Environment environment;
        // The walk may take minutes over a large history; quitting must not wait for it.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         QCoreApplication::instance(),
                         [cancel = environment.cancel] { cancel.cancel(); });
        co_await run(accounts, environment);
    });
}

QCoro::Task<> ClaudeDailyHistoryBackfillService::run(QList<accounts::AppAccount> accounts,
                                                     Environment environment)
{
    base::Preferences& preferences =
        environment.preferences ? *environment.preferences : base::Preferences::shared();
    base::Clock* clock = environment.clock ? environment.clock : &base::Clock::system();
    const QString folder = environment.historyFolder.value_or(DailyUsageHistory::storageFolder());
    const base::Calendar calendar = environment.calendar;

    const QList<Source> sources = sourcesToRebuild(accounts, storedVersions(preferences), folder);
    if (sources.isEmpty()) {
        co_return;
    }

    // A parser reading a folder from the start notes the days of what it reads, which spares
    // us a second read of every transcript: its first parse goes first.
    TranscriptStampDays& stamps = TranscriptStampDays::shared();
    QStringList roots;
    for (const Source& source : sources) {
        stamps.collectUnder(source.projectsRoot);
        roots.append(source.projectsRoot);
    }
    co_await stamps.firstParsesEnded(roots, environment.cancel);
    // One gate hold around every source, so a parser's cold parse never reads alongside us.
    ColdParseGate& gate = ColdParseGate::shared();
    co_await gate.acquire();
    QList<QList<DailyUsageEntry>> rebuilt;
    {
        auto worker = std::make_unique<base::SerialExecutor>(QStringLiteral("ClaudeBackfill"));
        // The clock is the main thread's: the worker gets the time, not the clock.
        auto work = [sources, now = clock->now(), calendar, cancel = environment.cancel] {
            return rebuildAll(sources, now, calendar, cancel);
        };
        QFuture<QList<QList<DailyUsageEntry>>> future = worker->run(std::move(work));
        rebuilt = co_await future;
    }
    gate.release();
    for (const QString& root : roots) {
        stamps.forget(root);
    }
    if (environment.cancel.isCancelled()) {
        co_return;
    }

    QMap<QString, qint64> versions = storedVersions(preferences);
    QSet<QString> changed;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const Source& source = sources.at(i);
        const base::Instant now = clock->now();
        DailyUsageHistory history = DailyUsageHistory::load(
            source.persistenceKey, DailyUsageMeasurement::QuotaContribution, now, folder, calendar);
        QList<DailyUsageEntry> incoming = rebuilt.value(i);
        incoming.append(convertSessionEntries(history.entries, now, calendar));
        const DailyUsageHistory::MergeOutcome merged =
            history.merge(std::move(incoming), true, now);
        if (merged == DailyUsageHistory::MergeOutcome::Saved) {
            changed.insert(source.persistenceKey);
        }
        // Done only once the history is on disk, an empty one too, so the file stands for the
        // rebuild: a folder that could not be written is rebuilt at the next start.
        const bool onDisk = merged == DailyUsageHistory::MergeOutcome::Saved ||
                            (merged == DailyUsageHistory::MergeOutcome::Unchanged &&
                             (QFileInfo::exists(historyPath(folder, source.persistenceKey)) ||
                              history.save(false)));
        if (onDisk) {
            // A later version stays: the folder was rebuilt only because its file had gone.
            versions.insert(source.persistenceKey,
                            std::max<qint64>(versions.value(source.persistenceKey, 0), kVersion));
        }
    }
    QJsonObject stored;
    for (auto it = versions.cbegin(); it != versions.cend(); ++it) {
        stored.insert(it.key(), it.value());
    }
    preferences.setDictionary(kVersionsKey, stored);
    if (!changed.isEmpty()) {
        Q_EMIT history::DailyUsageHistoryEvents::instance().syncedHistoriesDidChange(changed);
    }
}

QString ClaudeDailyHistoryBackfillService::persistenceKey(const QString& configDir)
{
    return accounts::accountFolderName(configDir);
}

QMap<QString, qint64>
ClaudeDailyHistoryBackfillService::storedVersions(const base::Preferences& preferences)
{
    QMap<QString, qint64> versions;
    const std::optional<QJsonObject> stored = preferences.dictionary(kVersionsKey);
    if (!stored) {
        return versions;
    }
    for (auto it = stored->constBegin(); it != stored->constEnd(); ++it) {
        const double number = it.value().toDouble(-1.0);
        // One value of another kind spoils the whole record, as the record is rewritten whole.
        if (!it.value().isDouble() || number != static_cast<double>(static_cast<qint64>(number))) {
            return {};
        }
        versions.insert(it.key(), static_cast<qint64>(number));
    }
    return versions;
}

QList<ClaudeDailyHistoryBackfillService::Source>
ClaudeDailyHistoryBackfillService::sourcesToRebuild(const QList<accounts::AppAccount>& accounts,
                                                    const QMap<QString, qint64>& versions,
                                                    const QString& historyFolder)
{
    QList<Source> sources;
    for (const accounts::AppAccount& account : accounts) {
        const QString key = persistenceKey(account.configDir);
        // A rebuild always leaves the history's file: without it, what was rebuilt is gone.
        if (versions.value(key, 0) >= kVersion &&
            QFileInfo::exists(historyPath(historyFolder, key))) {
            continue;
        }
        sources.append(Source{key, QDir(account.configDir).filePath(QStringLiteral("projects"))});
    }
    return sources;
}

std::optional<base::Instant> ClaudeDailyHistoryBackfillService::lineTimestamp(std::string_view line)
{
    return TranscriptStampDays::lineTimestamp(line);
}

QList<DailyUsageEntry>
ClaudeDailyHistoryBackfillService::rebuildEntries(const QString& projectsRoot, base::Instant now,
                                                  const base::Calendar& calendar,
                                                  const base::CancellationToken& cancel)
{
    if (!QFileInfo(projectsRoot).isDir()) {
        return {};
    }
    const base::Instant cutoff = calendar.addDays(calendar.startOfDay(now), -kWindowDays);
    const QList<TranscriptFile> files = collectLogFiles(projectsRoot, cutoff);

    QMap<QString, int> filesPerDay;
    for (const TranscriptFile& file : files) {
        if (cancel.isCancelled()) {
            break;
        }
        const std::vector<TranscriptStampDays::Day> days = stampDaysOf(file, calendar);
        for (const QString& day : TranscriptStampDays::Collector::keysWithin(days, cutoff, now)) {
            ++filesPerDay[day];
        }
    }
    QList<DailyUsageEntry> entries;
    entries.reserve(filesPerDay.size());
    for (auto it = filesPerDay.cbegin(); it != filesPerDay.cend(); ++it) {
        entries.append(reconstructedEntry(it.key(), clampedActivity(it.value())));
    }
    return entries; // QMap keeps day keys in order
}

QList<DailyUsageEntry> ClaudeDailyHistoryBackfillService::convertSessionEntries(
    const QList<DailyUsageEntry>& entries, base::Instant now, const base::Calendar& calendar)
{
    const base::Instant cutoff = calendar.addDays(calendar.startOfDay(now), -kWindowDays);
    QList<DailyUsageEntry> converted;
    for (const DailyUsageEntry& entry : entries) {
        const double activity = entry.peakPercent + entry.completedUsage;
        if (entry.measurement != DailyUsageMeasurement::SessionWindows || !(activity > 0.0)) {
            continue;
        }
        const std::optional<QDate> day = calendar.dateFromDayKey(entry.date);
        if (!day) {
            continue;
        }
        const base::Instant start = calendar.startOfDay(*day);
        if (start < cutoff || now < start) {
            continue;
        }
        converted.append(reconstructedEntry(entry.date, clampedActivity(activity)));
    }
    return converted;
}

DailyUsageEntry ClaudeDailyHistoryBackfillService::reconstructedEntry(const QString& dayKey,
                                                                      double activity)
{
    DailyUsageEntry entry;
    entry.date = dayKey;
    entry.measurement = DailyUsageMeasurement::QuotaContribution;
    entry.peakPercent = activity;
    entry.isReconstructedActivity = true;
    return entry;
}

} // namespace quillmere::providers::claude
