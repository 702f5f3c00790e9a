#include "activity/ActivityBackfillService.h"

#include "activity/ActivityStore.h"
#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Paths.h"
#include "base/Preferences.h"
#include "base/SerialExecutor.h"

#include <QCoroFuture>
#include <QFile>
#include <QMap>

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

namespace quillmere::activity {
namespace {

std::optional<base::Instant> backfillModificationTime(const std::filesystem::directory_entry& entry)
{
    std::error_code error;
    const std::filesystem::file_time_type written = entry.last_write_time(error);
    if (error) {
        return std::nullopt;
    }
    const auto system = std::chrono::file_clock::to_sys(written);
    const std::chrono::duration<double> sinceEpoch = system.time_since_epoch();
    return base::Instant::fromSecondsSince1970(sinceEpoch.count());
}

bool backfillAccepts(const ActivityBackfillService::Source& source,
                     const std::filesystem::path& path)
{
    if (source.fileExtensions.isEmpty()) {
        return true;
    }
    const std::string extension = path.extension().string();
    return extension.size() > 1 &&
           source.fileExtensions.contains(QString::fromStdString(extension.substr(1)));
}

// Adds one count per accepted regular file of `source` modified within [cutoff, now].
void countBackfillSource(const ActivityBackfillService::Source& source, base::Instant cutoff,
                         base::Instant now, const base::Calendar& calendar,
                         QMap<QString, QMap<QString, qint64>>& counts)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root(QFile::encodeName(source.root).toStdString());
    if (!fs::is_directory(fs::symlink_status(root, error))) {
        return;
    }
    // Directory symlinks are not followed, so a link loop cannot trap the walk.
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied,
                                          error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::directory_entry& entry = *walk;
        const std::string name = entry.path().filename().string();
        if (name.starts_with('.')) {
            walk.disable_recursion_pending();
            continue;
        }
        if (!backfillAccepts(source, entry.path())) {
            continue;
        }
        std::error_code statusError;
        if (!fs::is_regular_file(entry.symlink_status(statusError)) || statusError) {
            continue;
        }
        const std::optional<base::Instant> modified = backfillModificationTime(entry);
        if (!modified || *modified < cutoff || *modified > now) {
            continue;
        }
        counts[calendar.dayKey(*modified)][source.toolID] += 1;
    }
}

} // namespace

QList<ActivityBackfillService::Source> ActivityBackfillService::defaultSources(const QString& home)
{
    const auto under = [&home](const char* relative) {
        return home + QLatin1Char('/') + QLatin1StringView(relative);
    };
    return {
        {QStringLiteral("claude"), under(".claude/projects"), {QStringLiteral("jsonl")}},
        {QStringLiteral("codex"), under(".codex/sessions"), {QStringLiteral("jsonl")}},
        {QStringLiteral("gemini"),
         under(".gemini/tmp"),
         {QStringLiteral("json"), QStringLiteral("jsonl")}},
        {QStringLiteral("opencode"),
         under(".local/share/opencode/storage"),
         {QStringLiteral("json")}},
    };
}

QList<ActivityDay> ActivityBackfillService::scan(const QList<Source>& sources, base::Instant now,
                                                 const base::Calendar& calendar)
{
    const base::Instant cutoff = now - kWindowSeconds;
    QMap<QString, QMap<QString, qint64>> counts; // day key → tool → files
    for (const Source& source : sources) {
        countBackfillSource(source, cutoff, now, calendar, counts);
    }
    QList<ActivityDay> days;
    for (auto day = counts.cbegin(); day != counts.cend(); ++day) {
        ActivityDay record{day.key(), {}};
        for (auto tool = day->cbegin(); tool != day->cend(); ++tool) {
            record.providers.insert(tool.key(),
                                    ProviderDaySignal{0, 0.0, tool.value(),
                                                      ProviderDaySignal::Confidence::PresenceOnly});
        }
        days.append(record);
    }
    return days; // QMap keeps them sorted by day key
}

void ActivityBackfillService::startIfNeeded()
{
    if (base::Preferences::shared().integer(kVersionKey).value_or(0) >= kCurrentVersion) {
        return;
    }
    base::startDetached([]() -> QCoro::Task<> {
        const Environment environment;
        co_await run(environment);
    });
}

QCoro::Task<> ActivityBackfillService::run(Environment environment)
{
    base::Preferences& preferences =
        environment.preferences ? *environment.preferences : base::Preferences::shared();
    base::Clock& clock = environment.clock ? *environment.clock : base::Clock::system();
    ActivityStore& store = environment.store ? *environment.store : ActivityStore::shared();
    const QList<Source> sources = defaultSources(environment.home.value_or(base::paths::home()));

    QList<ActivityDay> days;
    {
        auto worker = std::make_unique<base::SerialExecutor>(QStringLiteral("ActivityBackfill"));
        // The clock is the main thread's: the worker gets the time, not the clock.
        auto work = [sources, now = clock.now(), calendar = environment.calendar] {
            return scan(sources, now, calendar);
        };
        QFuture<QList<ActivityDay>> future = worker->run(std::move(work));
        days = co_await future;
    }
    if (!days.isEmpty()) {
        co_await store.merge(days);
    }
    preferences.setInteger(kVersionKey, kCurrentVersion);
}

} // namespace quillmere::activity
