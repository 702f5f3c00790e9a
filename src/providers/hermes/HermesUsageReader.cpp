#include "providers/hermes/HermesUsageReader.h"

#include "base/Clock.h"
#include "base/SerialExecutor.h"
#include "platform/ReadOnlyDatabase.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillmere::providers::hermes {

namespace {

constexpr int kMaxProfiles = 16;

constexpr const char* kHermesUsageQuery = "SELECT model, billing_provider, SUM(input_tokens), "
                                          "SUM(output_tokens), SUM(cache_read_tokens),\n"
                                          "       SUM(cache_write_tokens), SUM(reasoning_tokens)\n"
                                          "FROM session_model_usage\n"
                                          "WHERE COALESCE(last_seen, first_seen, 0) >= ?\n"
                                          "GROUP BY model, billing_provider";

// The same rows one by one, for summing here: SQLite sorts a large table to group it.
constexpr const char* kHermesUsageScan =
    "SELECT model, billing_provider, input_tokens, output_tokens, cache_read_tokens, "
    "cache_write_tokens, reasoning_tokens FROM session_model_usage "
    "WHERE COALESCE(last_seen, first_seen, 0) >= ?";

constexpr int kHermesSumColumns = 5;

// Sums the rows of kHermesUsageScan into the groups SQLite's GROUP BY would make, in the order it
// returns them, with the same sums. It covers the store Hermes writes (text or NULL names,
// integer or NULL counts, names compared byte for byte); anything else (a REAL or text count, a
// number or blob as a name, a sum that could overflow in some order) it reports as awkward and
// SQLite groups that store itself.
class HermesUsageGroups {
public:
    // False when the row is awkward; the groups are then incomplete.
    bool add(const platform::ReadOnlyDatabase::Row& row)
    {
        using Type = platform::ReadOnlyDatabase::Row::Type;
        const Type modelType = row.type(0);
        const Type billingType = row.type(1);
        if ((modelType != Type::text && modelType != Type::null) ||
            (billingType != Type::text && billingType != Type::null)) {
            return false;
        }
        const QByteArrayView model = row.bytes(0);
        const QByteArrayView billing = row.bytes(1);
        // Length-prefixed, so no two different pairs share a key; NULL is not the empty text.
        m_key.clear();
        appendKeyPart(modelType == Type::null, model);
        appendKeyPart(billingType == Type::null, billing);
        auto found = m_index.find(m_key);
        if (found == m_index.end()) {
            Group group;
            group.modelIsNull = modelType == Type::null;
            group.model.assign(model.data(), static_cast<std::size_t>(model.size()));
            group.billingIsNull = billingType == Type::null;
            group.billing.assign(billing.data(), static_cast<std::size_t>(billing.size()));
            m_groups.push_back(std::move(group));
            found = m_index.emplace(m_key, m_groups.size() - 1).first;
        }
        Group& group = m_groups[found->second];
        for (int sum = 0; sum < kHermesSumColumns; ++sum) {
            const Type type = row.type(2 + sum);
            if (type == Type::null) {
                continue;
            }
            if (type != Type::integer) {
                return false;
            }
            // Positives and negatives apart: when neither total overflows, no running total
            // does, whatever order SQLite adds them in.
            const qint64 value = row.integer(2 + sum);
            qint64& total = value >= 0 ? group.positive[sum] : group.negative[sum];
            if (__builtin_add_overflow(total, value, &total)) {
                return false;
            }
        }
        return true;
    }

    // The groups as SQLite returns them: sorted by model, then billing provider, NULL first,
    // text byte by byte.
    QList<HermesUsage::Row> rows()
    {
        std::sort(m_groups.begin(), m_groups.end(), [](const Group& a, const Group& b) {
            const auto order = [](bool aNull, const std::string& aText, bool bNull,
                                  const std::string& bText) {
                return aNull != bNull ? (aNull ? -1 : 1) : (aNull ? 0 : aText.compare(bText));
            };
            const int byModel = order(a.modelIsNull, a.model, b.modelIsNull, b.model);
            return byModel != 0 ? byModel < 0
                                : order(a.billingIsNull, a.billing, b.billingIsNull, b.billing) < 0;
        });
        QList<HermesUsage::Row> rows;
        rows.reserve(static_cast<qsizetype>(m_groups.size()));
        for (const Group& group : m_groups) {
            const auto total = [&group](int sum) {
                return group.positive[sum] + group.negative[sum];
            };
            rows.append(HermesUsage::Row{
                QString::fromUtf8(group.model.data(), static_cast<qsizetype>(group.model.size())),
                QString::fromUtf8(group.billing.data(),
                                  static_cast<qsizetype>(group.billing.size())),
                total(0), total(1), total(2), total(3), total(4)});
        }
        return rows;
    }

private:
    struct Group {
        bool modelIsNull = false;
        std::string model;
        bool billingIsNull = false;
        std::string billing;
        std::array<qint64, kHermesSumColumns> positive{};
        std::array<qint64, kHermesSumColumns> negative{};
    };

    void appendKeyPart(bool isNull, QByteArrayView bytes)
    {
        const qsizetype size = bytes.size();
        m_key.push_back(isNull ? 'n' : 't');
        m_key.append(reinterpret_cast<const char*>(&size), sizeof size);
        m_key.append(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }

    std::vector<Group> m_groups;
    std::unordered_map<std::string, std::size_t> m_index;
    std::string m_key; // reused: a row that finds its group allocates nothing
};

// The GROUP BY query's rows summed here, or nullopt when SQLite must group them itself: it would
// not sort (an index gives the groups in its own order), the names compare other than byte for
// byte, or a row is awkward; then also when a read fails, which sets *failed. Runs inside the
// caller's read transaction.
std::optional<QList<HermesUsage::Row>> hermesSummedHere(const platform::ReadOnlyDatabase& database,
                                                        base::Instant monthStart, bool* failed)
{
    const QList<double> parameters{monthStart.secondsSince1970};
    const std::optional<QList<QVariantList>> plan = database.rows(
        (QByteArrayLiteral("EXPLAIN QUERY PLAN ") + kHermesUsageQuery).constData(), parameters);
    if (!plan) {
        *failed = true;
        return std::nullopt;
    }
    const bool sorts = std::any_of(plan->begin(), plan->end(), [](const QVariantList& step) {
        return !step.isEmpty() &&
               step.back().toString().contains(QLatin1StringView("TEMP B-TREE FOR GROUP BY"));
    });
    const auto binary = [&database](const char* column) {
        return database.columnCollation("session_model_usage", column)
                   .value_or(QString())
                   .compare(QLatin1StringView("BINARY"), Qt::CaseInsensitive) == 0;
    };
    if (!sorts || !binary("model") || !binary("billing_provider")) {
        return std::nullopt;
    }
    HermesUsageGroups groups;
    bool awkward = false;
    const bool read =
        database.forEachRow(kHermesUsageScan, parameters, [&groups, &awkward](const auto& row) {
            awkward = !groups.add(row);
            return !awkward;
        });
    if (!read) {
        *failed = true;
        return std::nullopt;
    }
    if (awkward) {
        return std::nullopt;
    }
    return groups.rows();
}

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
    // One read transaction: the plan, the scan and SQLite's own grouping see one state.
    if (!database || !database->execute("BEGIN")) {
        return std::nullopt;
    }
    bool failed = false;
    if (std::optional<QList<HermesUsage::Row>> summed =
            hermesSummedHere(*database, monthStart, &failed)) {
        return summed;
    }
    if (failed) {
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
