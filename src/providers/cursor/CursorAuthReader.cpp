#include "providers/cursor/CursorAuthReader.h"

#include "base/Json.h"
#include "base/Paths.h"
#include "base/Saturating.h"
#include "base/SerialExecutor.h"
#include "platform/ReadOnlyDatabase.h"
#include "providers/common/ProviderLogging.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QVariant>

#include <simdjson.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

namespace quillmere::providers::cursor {

namespace {

using platform::ReadOnlyDatabase;

constexpr QLatin1StringView kDailyStatsPrefix{"aiCodeTracking.dailyStats.v1.5."};
constexpr QLatin1StringView kComposerPrefix{"composerData:"};
constexpr double kLargestWholeNumber = 9007199254740992.0; // 2^53

// A JSON number that is whole; anything else (a fraction, text, absent) counts as 0.
qint64 wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return 0;
    }
    const double number = value.toDouble();
    if (!(std::fabs(number) < kLargestWholeNumber) || std::floor(number) != number) {
        return 0;
    }
    return static_cast<qint64>(number);
}

// A count of 0 or more: a negative one (never written by Cursor) counts as 0.
qint64 countOf(const QJsonValue& value)
{
    return std::max<qint64>(wholeNumber(value), 0);
}

std::optional<QString> textMember(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1StringView(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Milliseconds since 1970 above 0 as an instant; nothing otherwise.
std::optional<base::Instant> millisecondInstant(const QJsonValue& value)
{
    if (!value.isDouble() || !(value.toDouble() > 0)) {
        return std::nullopt;
    }
    return base::Instant::fromMilliseconds(value.toDouble());
}

void noteFailure(const QString& error, bool* failed)
{
    if (!error.isEmpty()) {
        qCInfo(lcProviders, "cursor: local database not read: %s", qUtf8Printable(error));
        *failed = true;
    }
}

bool hasTable(const ReadOnlyDatabase& database, const QString& table, bool* failed)
{
    QString error;
    const bool found =
        database
            .firstText("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", {table},
                       &error)
            .has_value();
    noteFailure(error, failed);
    return found;
}

CursorDailyStats dailyStats(const ReadOnlyDatabase& database,
                            const CursorAuthReader::StateTables& tables, const QString& day,
                            bool* failed)
{
    const std::optional<QString> value =
        CursorAuthReader::lookupValue(database, tables, kDailyStatsPrefix + day, failed);
    const std::optional<QJsonObject> json =
        value ? base::json::parseObject(value->toUtf8()) : std::nullopt;
    if (!json) {
        return CursorDailyStats{};
    }
    return CursorDailyStats{day, countOf(json->value(QLatin1StringView("tabSuggestedLines"))),
                            countOf(json->value(QLatin1StringView("tabAcceptedLines"))),
                            countOf(json->value(QLatin1StringView("composerSuggestedLines"))),
                            countOf(json->value(QLatin1StringView("composerAcceptedLines")))};
}

QList<CursorDailyStats> weekStats(const ReadOnlyDatabase& database,
                                  const CursorAuthReader::StateTables& tables, base::Instant now,
                                  const base::Calendar& calendar, bool* failed)
{
    QList<CursorDailyStats> week;
    for (int offset = -6; offset <= 0; ++offset) {
        const QString day = calendar.dayKey(calendar.addDays(now, offset));
        CursorDailyStats stats = dailyStats(database, tables, day, failed);
        if (stats.acceptedLines() <= 0 && stats.suggestedLines() <= 0) {
            stats = CursorDailyStats{day};
        }
        week.append(stats);
    }
    return week;
}

// Token sums over one conversation's messages. Its keys are taken by range, so a "%" or "_" in
// the id matches only itself.
std::pair<qint64, qint64> bubbleTokens(const ReadOnlyDatabase& database, const QString& id,
                                       bool* failed)
{
    const QString prefix = QStringLiteral("bubbleId:") + id;
    QString error;
    qint64 input = 0;
    qint64 output = 0;
    database.eachRow(
        "SELECT value FROM cursorDiskKV WHERE key >= ? AND key < ?", {prefix + u':', prefix + u';'},
        [&input, &output](const std::vector<QByteArrayView>& row) {
            const std::optional<QJsonObject> json =
                row[0].isNull() ? std::nullopt
                                : base::json::parseObject(
                                      QByteArray::fromRawData(row[0].data(), row[0].size()));
            const QJsonValue count =
                json ? json->value(QLatin1StringView("tokenCount")) : QJsonValue();
            if (count.isObject()) {
                const QJsonObject tokens = count.toObject();
                input = base::saturatingAdd(
                    input, countOf(tokens.value(QLatin1StringView("inputTokens"))));
                output = base::saturatingAdd(
                    output, countOf(tokens.value(QLatin1StringView("outputTokens"))));
            }
            return true;
        },
        &error);
    noteFailure(error, failed);
    return {input, output};
}

std::optional<CursorConversation> conversation(const QString& key, const QJsonObject& json,
                                               base::Instant startOfToday)
{
    CursorConversation result;
    result.createdAt = millisecondInstant(json.value(QLatin1StringView("createdAt")));
    result.lastUpdatedAt = millisecondInstant(json.value(QLatin1StringView("lastUpdatedAt")));
    const std::optional<base::Instant> active =
        result.lastUpdatedAt ? result.lastUpdatedAt : result.createdAt;
    if (!active || *active < startOfToday) {
        return std::nullopt;
    }
    result.id = key.mid(kComposerPrefix.size());
    result.name = textMember(json, "name");
    if (!result.name) {
        result.name = textMember(json, "subtitle");
    }
    const QJsonValue config = json.value(QLatin1StringView("modelConfig"));
    if (config.isObject()) {
        result.model = textMember(config.toObject(), "modelName");
    }
    result.mode = textMember(json, "unifiedMode");
    result.totalLinesAdded = countOf(json.value(QLatin1StringView("totalLinesAdded")));
    result.totalLinesRemoved = countOf(json.value(QLatin1StringView("totalLinesRemoved")));
    return result;
}

// Decides cheaply, without building the whole document, whether a conversation can have been
// active since `startOfToday`. Only a value that parses and whose times all lie before the day
// (or that has none) is passed over; anything unclear goes to the full parse, which decides.
class ConversationPrefilter {
public:
    bool mayBeActiveSince(QByteArrayView value, base::Instant startOfToday)
    {
        const size_t size = static_cast<size_t>(value.size());
        if (m_buffer.size() < size + simdjson::SIMDJSON_PADDING) {
            m_buffer.resize(size + simdjson::SIMDJSON_PADDING);
        }
        std::copy_n(value.data(), size, m_buffer.data());
        simdjson::dom::object object;
        if (m_parser.parse(m_buffer.data(), size, false).get(object) != simdjson::SUCCESS) {
            return true;
        }
        std::optional<double> latest;
        for (const simdjson::dom::key_value_pair field : object) {
            if (field.key != "createdAt" && field.key != "lastUpdatedAt") {
                continue;
            }
            double milliseconds = 0;
            if (field.value.get_double().get(milliseconds) == simdjson::SUCCESS &&
                milliseconds > 0) {
                latest = std::max(latest.value_or(0.0), milliseconds);
            }
        }
        return latest && !(base::Instant::fromMilliseconds(*latest) < startOfToday);
    }

private:
    simdjson::dom::parser m_parser;
    std::string m_buffer; // the value, padded as the parser needs
};

QList<CursorConversation> todayConversations(const ReadOnlyDatabase& database,
                                             base::Instant startOfToday, bool* failed)
{
    QString error;
    ConversationPrefilter prefilter;
    QList<CursorConversation> result;
    // Every key that begins "composerData:": ";" is the character after ":". A value over the
    // cap comes as NULL, its length learnt without loading it where it is stored as a blob.
    static const std::string query =
        "SELECT key, CASE WHEN length(value) <= " +
        std::to_string(CursorAuthReader::kMaxConversationBytes) +
        " THEN value END FROM cursorDiskKV WHERE key >= 'composerData:' AND "
        "key < 'composerData;'";
    database.eachRow(
        query.c_str(), {},
        [&](const std::vector<QByteArrayView>& row) {
            if (row[0].isNull() || row[1].isNull() ||
                row[1].size() > CursorAuthReader::kMaxConversationBytes ||
                !prefilter.mayBeActiveSince(row[1], startOfToday)) {
                return true;
            }
            const std::optional<QJsonObject> json =
                base::json::parseObject(QByteArray::fromRawData(row[1].data(), row[1].size()));
            if (!json) {
                return true;
            }
            if (std::optional<CursorConversation> kept = conversation(
                    QString::fromUtf8(row[0].data(), row[0].size()), *json, startOfToday)) {
                result.append(std::move(*kept));
            }
            return true;
        },
        &error);
    noteFailure(error, failed);
    for (CursorConversation& kept : result) {
        std::tie(kept.inputTokens, kept.outputTokens) = bubbleTokens(database, kept.id, failed);
    }
    const auto activity = [](const CursorConversation& c) {
        return c.lastUpdatedAt.value_or(c.createdAt.value_or(base::Instant::distantPast()));
    };
    std::stable_sort(result.begin(), result.end(),
                     [&activity](const CursorConversation& a, const CursorConversation& b) {
                         return activity(b) < activity(a);
                     });
    return result;
}

// The model most conversations use; a tie goes to the name that sorts first.
std::optional<QString> primaryModel(const QList<CursorConversation>& conversations)
{
    QHash<QString, int> counts;
    for (const CursorConversation& c : conversations) {
        if (c.model) {
            ++counts[*c.model];
        }
    }
    std::optional<QString> best;
    int bestCount = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > bestCount || (it.value() == bestCount && best && it.key() < *best)) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return best;
}

CursorAIAttribution attribution(const ReadOnlyDatabase& database, bool* failed)
{
    if (!hasTable(database, QStringLiteral("scored_commits"), failed)) {
        return CursorAIAttribution{};
    }
    QString error;
    const std::optional<QList<QVariantList>> rows =
        database.rows("    SELECT v1AiPercentage, v2AiPercentage,\n"
                      "           tabLinesAdded, tabLinesDeleted,\n"
                      "           composerLinesAdded, composerLinesDeleted,\n"
                      "           humanLinesAdded, humanLinesDeleted\n"
                      "    FROM scored_commits\n"
                      "    ORDER BY rowid DESC\n"
                      "    LIMIT 20",
                      {}, &error);
    noteFailure(error, failed);
    CursorAIAttribution result;
    if (!rows || rows->isEmpty()) {
        return result;
    }
    // A percentage outside 0-100 and a negative line count (never written by Cursor) are held
    // at the nearest sound value, and the sums saturate, so no total turns negative or inf.
    const auto percent = [](double value) {
        return std::isfinite(value) ? std::clamp(value, 0.0, 100.0) : 0.0;
    };
    const auto lines = [](qint64& sum, const QVariant& value) {
        sum = base::saturatingAdd(sum, std::max<qint64>(value.toLongLong(), 0));
    };
    double percentSum = 0;
    for (const QVariantList& row : *rows) {
        const double v2 = row.value(1).toDouble();
        percentSum += percent(v2 > 0 ? v2 : row.value(0).toDouble());
        lines(result.tabLinesAdded, row.value(2));
        lines(result.tabLinesDeleted, row.value(3));
        lines(result.composerLinesAdded, row.value(4));
        lines(result.composerLinesDeleted, row.value(5));
        lines(result.humanLinesAdded, row.value(6));
        lines(result.humanLinesDeleted, row.value(7));
        ++result.commitCount;
    }
    result.aiPercentage = percentSum / result.commitCount;
    return result;
}

// Opens an existing database for one read transaction; *failed set when it exists but could
// not be opened or read.
std::optional<ReadOnlyDatabase> openForPass(const QString& path, bool* failed)
{
    if (!QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    QString error;
    std::optional<ReadOnlyDatabase> database = ReadOnlyDatabase::open(path, &error);
    if (database && !database->execute("BEGIN", &error)) {
        database.reset();
    }
    noteFailure(error, failed);
    return database;
}

// What identifies one state of a file: its inode, size and change time to the nanosecond.
struct FileStamp {
    bool exists = false;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 changedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

FileStamp fileStamp(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return FileStamp{};
    }
    // An empty -wal holds nothing: SQLite makes one when a reader opens a database without one.
    if (info.st_size == 0 && path.endsWith(QLatin1StringView("-wal"))) {
        return FileStamp{};
    }
    return FileStamp{true, static_cast<quint64>(info.st_ino), static_cast<qint64>(info.st_size),
                     static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 +
                         static_cast<qint64>(info.st_mtim.tv_nsec)};
}

} // namespace

// The last good reading and the state of the files and the day it was read from.
struct CursorAuthReader::LastPass {
    std::array<FileStamp, 4> files; // the two databases, each followed by its -wal
    QString day;
    base::Instant startOfDay;
    std::optional<CursorUsageData> data;
};

CursorAuthReader::CursorAuthReader(QString configHome, QString home)
    : m_configHome(configHome.isEmpty() ? base::paths::xdgConfigHome() : std::move(configHome))
    , m_home(home.isEmpty() ? base::paths::home() : std::move(home))
    , m_lastPass(std::make_shared<LastPass>())
    , m_worker(std::make_unique<base::SerialExecutor>(QStringLiteral("CursorAuthReader")))
{
}

CursorAuthReader::~CursorAuthReader() = default;

QString CursorAuthReader::stateDBPath() const
{
    return m_configHome + QStringLiteral("/Cursor/User/globalStorage/state.vscdb");
}

QString CursorAuthReader::trackingDBPath() const
{
    return m_home + QStringLiteral("/.cursor/ai-tracking/ai-code-tracking.db");
}

QCoro::Task<std::optional<CursorUsageData>> CursorAuthReader::read(base::Instant now,
                                                                   base::Calendar calendar)
{
    QFuture<std::optional<CursorUsageData>> pass = m_worker->run(
        [state = stateDBPath(), tracking = trackingDBPath(), now, calendar, last = m_lastPass] {
            // Stamped before reading: a write during the read makes the next pass read again.
            const std::array<FileStamp, 4> files{
                fileStamp(state), fileStamp(state + QStringLiteral("-wal")), fileStamp(tracking),
                fileStamp(tracking + QStringLiteral("-wal"))};
            const QString day = calendar.dayKey(now);
            const base::Instant startOfDay = calendar.startOfDay(now);
            if (last->data && last->files == files && last->day == day &&
                last->startOfDay == startOfDay) {
                return last->data;
            }
            *last = LastPass{files, day, startOfDay, readUsageData(state, tracking, now, calendar)};
            return last->data;
        });
    co_return co_await pass;
}

std::optional<CursorUsageData> CursorAuthReader::readUsageData(const QString& stateDBPath,
                                                               const QString& trackingDBPath,
                                                               base::Instant now,
                                                               const base::Calendar& calendar)
{
    bool failed = false;
    CursorUsageData data;
    if (const std::optional<ReadOnlyDatabase> state = openForPass(stateDBPath, &failed)) {
        const StateTables tables = stateTables(*state, &failed);
        data.weekStats = weekStats(*state, tables, now, calendar, &failed);
        data.todayStats = dailyStats(*state, tables, calendar.dayKey(now), &failed);
        if (tables.diskKV) {
            data.todayConversations = todayConversations(*state, calendar.startOfDay(now), &failed);
        }
        data.primaryModel = primaryModel(data.todayConversations);
        state->execute("COMMIT");
    }
    if (const std::optional<ReadOnlyDatabase> tracking = openForPass(trackingDBPath, &failed)) {
        data.recentAttribution = attribution(*tracking, &failed);
        tracking->execute("COMMIT");
    }
    if (failed) {
        return std::nullopt;
    }
    return data;
}

CursorAuthReader::StateTables CursorAuthReader::stateTables(const ReadOnlyDatabase& database,
                                                            bool* failed)
{
    // Older Cursors have no cursorDiskKV: a missing table is no failure.
    return StateTables{hasTable(database, QStringLiteral("cursorDiskKV"), failed),
                       hasTable(database, QStringLiteral("ItemTable"), failed)};
}

std::optional<QString> CursorAuthReader::lookupValue(const ReadOnlyDatabase& database,
                                                     const StateTables& tables, const QString& key,
                                                     bool* failed)
{
    std::optional<QString> value;
    QString error;
    if (tables.diskKV) {
        value = database.firstText("SELECT value FROM cursorDiskKV WHERE key = ? LIMIT 1", {key},
                                   &error);
        noteFailure(error, failed);
    }
    if (!value && tables.itemTable) {
        error.clear();
        value =
            database.firstText("SELECT value FROM ItemTable WHERE key = ? LIMIT 1", {key}, &error);
        noteFailure(error, failed);
    }
    // Cursor keeps some values as JSON strings.
    if (value && value->size() > 1 && value->startsWith(u'"') && value->endsWith(u'"')) {
        *value = value->mid(1, value->size() - 2);
    }
    return value;
}

} // namespace quillmere::providers::cursor
