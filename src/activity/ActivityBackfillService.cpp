#include "activity/ActivityBackfillService.h"

#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Files.h"
#include "base/Paths.h"
#include "base/Preferences.h"
#include "base/SerialExecutor.h"
#include "history/ActivityStore.h"

#include <QByteArray>
#include <QCoroFuture>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QTimeZone>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

namespace quillmere::activity {
namespace {

// Whether `name`'s extension, the part after its last dot, is one of `extensions`
// (case-sensitive); every name when there are none.
bool backfillAccepts(const QList<QByteArray>& extensions, std::string_view name)
{
    if (extensions.isEmpty()) {
        return true;
    }
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        return false;
    }
    const std::string_view extension = name.substr(dot + 1);
    return std::any_of(extensions.cbegin(), extensions.cend(), [extension](const QByteArray& one) {
        return std::string_view(one.constData(), static_cast<std::size_t>(one.size())) == extension;
    });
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
    QList<QByteArray> extensions;
    for (const QString& extension : source.fileExtensions) {
        extensions.append(extension.toUtf8());
    }
    base::walkVisibleFiles(
        source.root,
        [&extensions](std::string_view name) { return backfillAccepts(extensions, name); },
        [&](const QByteArray&, std::string_view, const struct stat& status) {
            const base::Instant modified = base::Instant::fromTimespec(status.st_mtim);
            if (modified >= cutoff && modified <= now) {
                counts[localDays.localDay(modified)][source.toolID] += 1;
            }
        });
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
    base::startDetached([]() -> QCoro::Task<> {
        const Environment environment;
        co_await runIfNeeded(environment);
    });
}

QCoro::Task<> ActivityBackfillService::runIfNeeded(Environment environment)
{
    base::Preferences& preferences =
        environment.preferences ? *environment.preferences : base::Preferences::shared();
    // Done is done: a run that found nothing, or whose days were deleted since, is not repeated.
    if (preferences.integer(kVersionKey).value_or(0) >= kCurrentVersion) {
        co_return;
    }
    co_await run(environment);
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
        const bool written = co_await store.merge(days);
        if (!written) {
            co_return; // not done: the next start runs it again
        }
    }
    preferences.setInteger(kVersionKey, kCurrentVersion);
}

} // namespace quillmere::activity
