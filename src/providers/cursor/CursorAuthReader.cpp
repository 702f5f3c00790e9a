#include "providers/cursor/CursorAuthReader.h"

#include "base/Json.h"
#include "base/Paths.h"
#include "base/SerialExecutor.h"
#include "platform/ReadOnlyDatabase.h"
#include "providers/common/ProviderLogging.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QVariant>

#include <algorithm>
#include <cmath>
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
    return CursorDailyStats{day, wholeNumber(json->value(QLatin1StringView("tabSuggestedLines"))),
                            wholeNumber(json->value(QLatin1StringView("tabAcceptedLines"))),
                            wholeNumber(json->value(QLatin1StringView("composerSuggestedLines"))),
                            wholeNumber(json->value(QLatin1StringView("composerAcceptedLines")))};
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
    const std::optional<QList<QVariantList>> rows =
        database.textRows("SELECT value FROM cursorDiskKV WHERE key >= ? AND key < ?",
                          {prefix + u':', prefix + u';'}, &error);
    noteFailure(error, failed);
    qint64 input = 0;
    qint64 output = 0;
    for (const QVariantList& row : rows.value_or(QList<QVariantList>())) {
        const std::optional<QJsonObject> json =
            base::json::parseObject(row.value(0).toString().toUtf8());
        const QJsonValue count = json ? json->value(QLatin1StringView("tokenCount")) : QJsonValue();
        if (count.isObject()) {
            input += wholeNumber(count.toObject().value(QLatin1StringView("inputTokens")));
            output += wholeNumber(count.toObject().value(QLatin1StringView("outputTokens")));
        }
    }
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
    result.totalLinesAdded = wholeNumber(json.value(QLatin1StringView("totalLinesAdded")));
    result.totalLinesRemoved = wholeNumber(json.value(QLatin1StringView("totalLinesRemoved")));
    return result;
}

QList<CursorConversation> todayConversations(const ReadOnlyDatabase& database,
                                             base::Instant startOfToday, bool* failed)
{
    QString error;
    // Every key that begins "composerData:": ";" is the character after ":".
    const std::optional<QList<QVariantList>> rows =
        database.textRows("SELECT key, value FROM cursorDiskKV WHERE key >= 'composerData:' AND "
                          "key < 'composerData;'",
                          {}, &error);
    noteFailure(error, failed);
    QList<CursorConversation> result;
    for (const QVariantList& row : rows.value_or(QList<QVariantList>())) {
        if (row.size() < 2 || row[0].isNull() || row[1].isNull()) {
            continue;
        }
        const std::optional<QJsonObject> json = base::json::parseObject(row[1].toString().toUtf8());
        if (!json) {
            continue;
        }
        if (std::optional<CursorConversation> kept =
                conversation(row[0].toString(), *json, startOfToday)) {
            result.append(std::move(*kept));
        }
    }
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
    double percentSum = 0;
    for (const QVariantList& row : *rows) {
        const double v2 = row.value(1).toDouble();
        percentSum += v2 > 0 ? v2 : row.value(0).toDouble();
        result.tabLinesAdded += row.value(2).toLongLong();
        result.tabLinesDeleted += row.value(3).toLongLong();
        result.composerLinesAdded += row.value(4).toLongLong();
        result.composerLinesDeleted += row.value(5).toLongLong();
        result.humanLinesAdded += row.value(6).toLongLong();
        result.humanLinesDeleted += row.value(7).toLongLong();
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

} // namespace

CursorAuthReader::CursorAuthReader(QString configHome, QString home)
    : m_configHome(configHome.isEmpty() ? base::paths::xdgConfigHome() : std::move(configHome))
    , m_home(home.isEmpty() ? base::paths::home() : std::move(home))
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
    QFuture<std::optional<CursorUsageData>> pass =
        m_worker->run([state = stateDBPath(), tracking = trackingDBPath(), now, calendar] {
            return readUsageData(state, tracking, now, calendar);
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
