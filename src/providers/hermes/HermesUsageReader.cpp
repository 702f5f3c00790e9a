#include "providers/hermes/HermesUsageReader.h"

#include "base/Clock.h"
#include "base/SerialExecutor.h"
#include "platform/ReadOnlyDatabase.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace quillmere::providers::hermes {

namespace {

constexpr int kMaxProfiles = 16;

constexpr const char* kHermesUsageQuery = "SELECT model, billing_provider, SUM(input_tokens), "
                                          "SUM(output_tokens), SUM(cache_read_tokens),\n"
                                          "       SUM(cache_write_tokens), SUM(reasoning_tokens)\n"
                                          "FROM session_model_usage\n"
                                          "WHERE COALESCE(last_seen, first_seen, 0) >= ?\n"
                                          "GROUP BY model, billing_provider";

base::Instant monthStart(base::Instant now, const base::Calendar& calendar)
{
    const QDate date = calendar.date(now);
    if (!date.isValid()) {
        return now;
    }
    const base::Instant start = calendar.startOfDay(QDate(date.year(), date.month(), 1));
    return start.isFinite() ? start : now;
}

} // namespace

struct HermesUsageReader::State {
    QString home;
    std::optional<Key> key;
    HermesUsage::Month cached;

    HermesUsage::Month read(base::Instant now, const base::Calendar& calendar)
    {
        const QList<QString> databases = databaseFiles(home);
        Key fresh;
        fresh.monthStart = monthStart(now, calendar);
        for (const QString& database : databases) {
            fresh.files.append(stamp(database));
            fresh.files.append(stamp(database + QStringLiteral("-wal")));
        }
        if (key == fresh) {
            return cached;
        }
        QList<HermesUsage::Row> rows;
        for (const QString& database : databases) {
            const std::optional<QList<HermesUsage::Row>> found =
                queryRows(database, fresh.monthStart);
            if (!found) {
                // The stamps are kept only after a good read: a store busy now is asked again
                // next time, not skipped until Hermes happens to write.
                return cached;
            }
            rows.append(*found);
        }
        key = fresh;
        cached = HermesUsage::Month::fromRows(rows);
        return cached;
    }
};

HermesUsageReader::HermesUsageReader(QString home)
    : m_home(home)
    , m_state(std::make_shared<State>())
    , m_worker(std::make_unique<base::SerialExecutor>(QStringLiteral("HermesUsageReader")))
{
    m_state->home = std::move(home);
}

HermesUsageReader::~HermesUsageReader() = default;

HermesUsageReader& HermesUsageReader::shared()
{
    static HermesUsageReader reader(hermesHome());
    return reader;
}

QCoro::Task<HermesUsage::Month> HermesUsageReader::monthUsage(base::Instant now,
                                                              base::Calendar calendar)
{
    // Without any store the month is empty: answered at once, without a trip to the worker, so
    // a caller that awaits this before its own work (the Claude refresh) does not wait.
    if (databaseFiles(m_home).isEmpty()) {
        co_return HermesUsage::Month{};
    }
    const std::shared_ptr<State> state = m_state;
    auto work = [state, now, calendar] { return state->read(now, calendar); };
    QFuture<HermesUsage::Month> read = m_worker->run(std::move(work));
    co_return co_await read;
}

QList<QString> HermesUsageReader::databaseFiles(const QString& home)
{
    QList<QString> files;
    const QString main = home + QStringLiteral("/state.db");
    if (QFileInfo::exists(main)) {
        files.append(main);
    }
    QStringList profiles =
        QDir(home + QStringLiteral("/profiles"))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
    profiles.removeIf([](const QString& name) { return name.startsWith(QLatin1Char('.')); });
    std::sort(profiles.begin(), profiles.end());
    for (const QString& name : profiles.mid(0, kMaxProfiles)) {
        const QString path =
            home + QStringLiteral("/profiles/") + name + QStringLiteral("/state.db");
        if (QFileInfo::exists(path)) {
            files.append(path);
        }
    }
    return files;
}

HermesUsageReader::FileStamp HermesUsageReader::stamp(const QString& path)
{
    const QFileInfo info(path);
    FileStamp made{path, 0, std::nullopt};
    if (info.exists() && info.size() > 0) {
        made.size = info.size();
        const QDateTime modified = info.lastModified();
        if (modified.isValid()) {
            made.modified =
                base::Instant::fromMilliseconds(static_cast<double>(modified.toMSecsSinceEpoch()));
        }
    }
    return made;
}

std::optional<QList<HermesUsage::Row>> HermesUsageReader::queryRows(const QString& path,
                                                                    base::Instant monthStart)
{
    const std::optional<platform::ReadOnlyDatabase> database =
        platform::ReadOnlyDatabase::open(path);
    if (!database) {
        return std::nullopt;
    }
    const std::optional<QList<QVariantList>> found =
        database->rows(kHermesUsageQuery, {monthStart.secondsSince1970});
    if (!found) {
        return std::nullopt;
    }
    QList<HermesUsage::Row> rows;
    rows.reserve(found->size());
    for (const QVariantList& columns : *found) {
        if (columns.size() < 7) {
            return std::nullopt;
        }
        const auto count = [&columns](int column) {
            bool ok = false;
            const qint64 value = columns[column].toLongLong(&ok);
            return ok ? value : 0;
        };
        rows.append(HermesUsage::Row{columns[0].toString(), columns[1].toString(), count(2),
                                     count(3), count(4), count(5), count(6)});
    }
    return rows;
}

QCoro::Task<qint64> hermesTokensThisMonth()
{
    const base::Calendar calendar;
    const HermesUsage::Month month =
        co_await HermesUsageReader::shared().monthUsage(base::Clock::system().now(), calendar);
    co_return month.nous.tokens;
}

} // namespace quillmere::providers::hermes
