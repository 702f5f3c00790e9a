#include "activity/ActivityBackfillService.h"

#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Paths.h"
#include "base/Preferences.h"
#include "base/SerialExecutor.h"
#include "history/ActivityStore.h"

#include <QCoroFuture>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QTimeZone>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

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

// The local day of an instant, without a time-zone lookup per file: the zone's offset is looked
// up once per UTC day, and kept while it stays the same through that day. On a day the offset
// changes the calendar answers. Holds one entry per UTC day seen, so at most the window's days.
class BackfillDays {
public:
    explicit BackfillDays(const base::Calendar& calendar)
        : m_calendar(calendar)
    {
    }

    // Days since 1970-01-01 of the local date.
    qint64 localDay(base::Instant instant)
    {
        const double seconds = instant.secondsSince1970;
        const qint64 utcDay = static_cast<qint64>(std::floor(seconds / 86400.0));
        auto found = m_offsets.constFind(utcDay);
        if (found == m_offsets.cend()) {
            found = m_offsets.insert(utcDay, steadyOffset(utcDay));
        }
        if (!found.value()) {
            return m_calendar.date(instant).toJulianDay() - kJulianDay1970;
        }
        return static_cast<qint64>(std::floor((seconds + *found.value()) / 86400.0));
    }

    static QString dayKey(qint64 localDay)
    {
        return QDate::fromJulianDay(localDay + kJulianDay1970).toString(Qt::ISODate);
    }

private:
    static constexpr qint64 kJulianDay1970 = 2440588;

    std::optional<int> steadyOffset(qint64 utcDay) const
    {
        const QTimeZone& zone = m_calendar.timeZone();
        const int first =
            zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utcDay * 86400, QTimeZone::utc()));
        const int last = zone.offsetFromUtc(
            QDateTime::fromSecsSinceEpoch(utcDay * 86400 + 86399, QTimeZone::utc()));
        return first == last ? std::optional<int>(first) : std::nullopt;
    }

    const base::Calendar& m_calendar;
    QHash<qint64, std::optional<int>> m_offsets;
};

// Adds one count per accepted regular file of `source` modified within [cutoff, now].
void countBackfillSource(const ActivityBackfillService::Source& source, base::Instant cutoff,
                         base::Instant now, BackfillDays& localDays,
                         QMap<qint64, QMap<QString, qint64>>& counts)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root(QFile::encodeName(source.root).toStdString());
    // The root may be a link to where the tool keeps its folder; links below it are not
    // followed, so a link loop cannot trap the walk.
    if (!fs::is_directory(fs::status(root, error))) {
        return;
    }
    // One folder is open at a time, so no depth runs out of open files, and an error ends only
    // the folder it happened in.
    std::vector<fs::path> folders{root};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code walkError;
        for (fs::directory_iterator entry(folder, fs::directory_options::skip_permission_denied,
                                          walkError);
             !walkError && entry != fs::directory_iterator(); entry.increment(walkError)) {
            if (entry->path().filename().native().starts_with('.')) {
                continue;
            }
            std::error_code statusError;
            const fs::file_status status = entry->symlink_status(statusError);
            if (statusError) {
                continue;
            }
            if (fs::is_directory(status)) {
                folders.push_back(entry->path());
                continue;
            }
            if (!fs::is_regular_file(status) || !backfillAccepts(source, entry->path())) {
                continue;
            }
            const std::optional<base::Instant> modified = backfillModificationTime(*entry);
            if (modified && *modified >= cutoff && *modified <= now) {
                counts[localDays.localDay(*modified)][source.toolID] += 1;
            }
        }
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
    QMap<qint64, QMap<QString, qint64>> counts; // local day → tool → files
    BackfillDays localDays(calendar);
    for (const Source& source : sources) {
        countBackfillSource(source, cutoff, now, localDays, counts);
    }
    QList<ActivityDay> days;
    for (auto day = counts.cbegin(); day != counts.cend(); ++day) {
        ActivityDay record{BackfillDays::dayKey(day.key()), {}};
        for (auto tool = day->cbegin(); tool != day->cend(); ++tool) {
            record.providers.insert(tool.key(),
                                    ProviderDaySignal{0, 0.0, tool.value(),
                                                      ProviderDaySignal::Confidence::PresenceOnly});
        }
        days.append(record);
    }
    return days; // QMap keeps them sorted by day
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
