#include "providers/opencode/OpenCodeStorageService.h"

#include "base/Clock.h"
#include "base/Files.h"
#include "base/Json.h"
#include "base/Paths.h"
#include "base/Saturating.h"
#include "base/SerialExecutor.h"
#include "platform/ReadOnlyDatabase.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>

#include <dirent.h>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::opencode {

namespace {

using UsageRecord = OpenCodeStorageService::UsageRecord;

constexpr double kGoSpendHorizon = 2678400.0; // 31 days
constexpr double kSettledFolderAge = 600.0;
constexpr int kUnreadRetries = 3;
constexpr qint64 kMessageFileLimit = 4 << 20;
constexpr qint64 kAccountFileLimit = 4 << 20;

constexpr const char* kOpenCodeSessionQuery =
    "SELECT id, COALESCE(model,''), cost, tokens_input, tokens_output, tokens_reasoning, "
    "tokens_cache_read, tokens_cache_write, time_updated, time_created FROM session;";

QString openCodeTrimmedBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) {
        ++start;
    }
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) {
        --end;
    }
    return text.mid(start, end - start);
}

base::Instant modifiedOrDistantPast(const QString& path)
{
    const QFileInfo info(path);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    return modified.isValid()
               ? base::Instant::fromMilliseconds(static_cast<double>(modified.toMSecsSinceEpoch()))
               : base::Instant::distantPast();
}

base::Instant fromMilliseconds(double milliseconds)
{
    return milliseconds > 0.0 && std::isfinite(milliseconds)
               ? base::Instant::fromMilliseconds(milliseconds)
               : base::Instant::distantPast();
}

// A token count from a message file: integers as they are, fractions toward zero, else 0.
qint64 messageCount(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return 0;
    }
    const double number = std::trunc(value.toDouble());
    // Beyond the 64-bit range (not written by OpenCode) counts as 0.
    return std::abs(number) < 9.2e18 ? static_cast<qint64>(number) : 0;
}

double messageNumber(const QJsonValue& value)
{
    return value.isDouble() ? value.toDouble() : 0.0;
}

QString messageText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    return value.isString() ? value.toString() : QStringLiteral("unknown");
}

void markPlan(const QString& identifier, bool& go, bool& zen)
{
    const QString lowered = identifier.toLower();
    if (lowered.startsWith(QLatin1StringView("opencode-go"))) {
        go = true;
    } else if (lowered == QLatin1StringView("opencode") ||
               lowered == QLatin1StringView("opencode-zen") ||
               lowered == QLatin1StringView("zen")) {
        zen = true;
    }
}

// A folder's entry names without "." and "..", read with readdir alone: a settled tree is
// counted without a stat per file. nullopt when the folder cannot be listed.
std::optional<QList<QByteArray>> openCodeFolderNames(const QString& folder)
{
    DIR* const directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory) {
        return std::nullopt;
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != ".." && entry->d_type != DT_DIR) {
            names.append(name);
        }
    }
    ::closedir(directory);
    return names;
}

std::optional<QJsonObject> openCodeJsonFile(const QString& path, qint64 limit)
{
    const std::optional<QByteArray> bytes = base::readFile(path, limit);
    return bytes ? base::json::parseObject(*bytes) : std::nullopt;
}

} // namespace

struct OpenCodeStorageService::Caches {
    struct DBCacheEntry {
        base::Instant mtime;
        qint64 size = 0;
        QList<UsageRecord> records;
        std::optional<OpenCodeV2SignIn> signIn;
        int unread = 0; // reads in a row that missed their records or sign-in
    };
    struct JSONCacheEntry {
        base::Instant mtime;
        qint64 entryCount = 0;
        QList<UsageRecord> records;
    };

    explicit Caches(OpenCodeHosts openCodeHosts)
        : hosts(std::move(openCodeHosts))
    {
    }

    const OpenCodeHosts hosts;
    QHash<QString, DBCacheEntry> dbCache;
    std::optional<OpenCodeV2SignIn> v2SignIn;
    QHash<QString, JSONCacheEntry> jsonCache;

    QList<UsageRecord> databaseRecords(const QString& path)
    {
        const QFileInfo info(path);
        const qint64 size = info.exists() ? info.size() : 0;
        const QString wal = path + QStringLiteral("-wal");
        const base::Instant walBefore = modifiedOrDistantPast(wal);
        base::Instant mtime = std::max(modifiedOrDistantPast(path), walBefore);
        const auto cached = dbCache.constFind(path);
        const bool unchanged =
            cached != dbCache.constEnd() && cached->mtime == mtime && cached->size == size;
        if (unchanged && (cached->unread == 0 || cached->unread >= kUnreadRetries)) {
            return cached->records;
        }
        const std::optional<DatabaseRead> fresh = queryDatabase(path, hosts);
        if (walBefore == base::Instant::distantPast()) {
            // Opening a store in write-ahead mode creates its log: not a change of the store.
            mtime = std::max(mtime, modifiedOrDistantPast(wal));
        }
        const bool hasCache = cached != dbCache.constEnd();
        DBCacheEntry entry;
        entry.mtime = mtime;
        entry.size = size;
        // A busy or broken store keeps its last good records and sign-in.
        if (fresh && fresh->records) {
            entry.records = *fresh->records;
        } else if (hasCache) {
            entry.records = cached->records;
        }
        if (fresh && fresh->signIn) {
            entry.signIn = fresh->signIn;
        } else if (hasCache) {
            entry.signIn = cached->signIn;
        }
        const bool complete = fresh && fresh->records && fresh->signIn;
        entry.unread = complete ? 0 : (unchanged ? cached->unread : 0) + 1;
        dbCache.insert(path, entry);
        return entry.records;
    }

    std::optional<OpenCodeV2SignIn> signInOf(const QString& path) const
    {
        const auto entry = dbCache.constFind(path);
        return entry != dbCache.constEnd() && entry->signIn
                   ? entry->signIn
                   : OpenCodeV2SignIn::of(OpenCodeV2SignIn::Kind::unreadable);
    }

    QList<UsageRecord> legacyMessageRecords(const QStringList& folders, base::Instant now)
    {
        QStringList sessions;
        for (const QString& folder : folders) {
            const QDir messages(folder + QStringLiteral("/storage/message"));
            if (!messages.exists()) {
                continue;
            }
            for (const QFileInfo& entry : messages.entryInfoList(
                     QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
                sessions.append(entry.filePath());
            }
        }
        if (sessions.isEmpty()) {
            jsonCache.clear();
            return {};
        }
        QList<UsageRecord> records;
        QSet<QString> seen;
        for (const QString& session : sessions) {
            seen.insert(session);
            const base::Instant mtime = modifiedOrDistantPast(session);
            const std::optional<QList<QByteArray>> names = openCodeFolderNames(session);
            const qint64 count = names ? names->size() : 0;
            const auto cached = jsonCache.constFind(session);
            if (now - mtime >= kSettledFolderAge && cached != jsonCache.constEnd() &&
                cached->mtime == mtime && cached->entryCount == count) {
                records.append(cached->records);
                continue;
            }
            const QList<UsageRecord> parsed = parseMessageFolder(session);
            jsonCache.insert(session, JSONCacheEntry{mtime, count, parsed});
            records.append(parsed);
        }
        jsonCache.removeIf([&seen](const auto& entry) { return !seen.contains(entry.key()); });
        return records;
    }
};

qint64 OpenCodeStorageService::UsageRecord::tokens() const
{
    using base::saturatingAdd;
    return saturatingAdd(
        saturatingAdd(saturatingAdd(input, output), saturatingAdd(reasoning, cacheRead)),
        cacheWrite);
}

bool OpenCodeStorageService::UsageRecord::isGo() const
{
    return provider == QLatin1StringView("opencode-go") ||
           model.startsWith(QLatin1StringView("opencode-go"));
}

bool OpenCodeStorageService::UsageRecord::isZen() const
{
    return provider == QLatin1StringView("opencode") ||
           provider == QLatin1StringView("opencode-zen") ||
           model.startsWith(QLatin1StringView("opencode/"));
}

OpenCodeStorageService::OpenCodeStorageService(base::Clock& clock, base::Calendar calendar,
                                               OpenCodeHosts hosts)
    : m_clock(clock)
    , m_calendar(std::move(calendar))
    , m_caches(std::make_shared<Caches>(std::move(hosts)))
    , m_worker(std::make_unique<base::SerialExecutor>(QStringLiteral("OpenCodeStorage")))
{
}

OpenCodeStorageService::~OpenCodeStorageService() = default;

QCoro::Task<OpenCodeUsageSummary> OpenCodeStorageService::loadSummary()
{
    const base::Instant now = m_clock.now();
    const base::Instant startOfToday = m_calendar.startOfDay(now);
    const std::shared_ptr<Caches> caches = m_caches;
    auto work = [caches, now, startOfToday] {
        const QStringList folders = dataDirectories();
        const auto [goAccount, zenAccount] = detectAccountPlans(folders);
        QStringList databases;
        for (const QString& folder : folders) {
            const QString path = folder + QStringLiteral("/opencode.db");
            if (QFileInfo::exists(path)) {
                databases.append(path);
            }
        }
        QList<UsageRecord> records;
        QList<std::optional<OpenCodeV2SignIn>> signIns;
        if (databases.isEmpty()) {
            records = caches->legacyMessageRecords(folders, now);
        } else {
            for (const QString& database : databases) {
                // One store (the usual case) shares its cached list instead of copying it.
                QList<UsageRecord> read = caches->databaseRecords(database);
                if (records.isEmpty()) {
                    records = std::move(read);
                } else {
                    records.append(read);
                }
                signIns.append(caches->signInOf(database));
            }
        }
        caches->v2SignIn = combineSignIns(signIns);
        return buildSummary(records, startOfToday, now, goAccount, zenAccount);
    };
    QFuture<OpenCodeUsageSummary> read = m_worker->run(std::move(work));
    co_return co_await read;
}

QCoro::Task<std::optional<OpenCodeV2SignIn>> OpenCodeStorageService::v2SignIn()
{
    const std::shared_ptr<Caches> caches = m_caches;
    QFuture<std::optional<OpenCodeV2SignIn>> read =
        m_worker->run([caches] { return caches->v2SignIn; });
    co_return co_await read;
}

std::optional<OpenCodeV2SignIn>
OpenCodeStorageService::combineSignIns(const QList<std::optional<OpenCodeV2SignIn>>& states)
{
    if (states.isEmpty()) {
        return std::nullopt;
    }
    std::optional<OpenCodeV2SignIn> firstOther;
    for (const std::optional<OpenCodeV2SignIn>& state : states) {
        const OpenCodeV2SignIn known =
            state.value_or(OpenCodeV2SignIn::of(OpenCodeV2SignIn::Kind::unreadable));
        if (known.kind == OpenCodeV2SignIn::Kind::login) {
            return known;
        }
        if (known.kind != OpenCodeV2SignIn::Kind::v1 && !firstOther) {
            firstOther = known;
        }
    }
    return firstOther.value_or(OpenCodeV2SignIn::of(OpenCodeV2SignIn::Kind::v1));
}

QStringList OpenCodeStorageService::dataDirectories()
{
    QStringList candidates;
    const QString home = base::paths::home();
    for (const QString& piece :
         qEnvironmentVariable("OPENCODE_DATA_DIR").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QString path = openCodeTrimmedBlanks(piece);
        if (path.isEmpty()) {
            continue;
        }
        if (path.startsWith(QLatin1Char('~'))) {
            path = home + path.mid(1);
        }
        candidates.append(path);
    }
    candidates.append(home + QStringLiteral("/.local/share/opencode"));
    QStringList folders;
    for (const QString& candidate : candidates) {
        if (!folders.contains(candidate) && QFileInfo::exists(candidate)) {
            folders.append(candidate);
        }
    }
    return folders;
}

bool OpenCodeStorageService::isInstalled()
{
    for (const QString& folder : dataDirectories()) {
        for (const char* name : {"opencode.db", "storage/message", "auth.json", "account.json"}) {
            if (QFileInfo::exists(folder + QLatin1Char('/') + QLatin1StringView(name))) {
                return true;
            }
        }
    }
    return false;
}

std::pair<bool, bool> OpenCodeStorageService::detectAccountPlans(const QStringList& folders)
{
    bool go = false;
    bool zen = false;
    for (const QString& folder : folders) {
        if (const std::optional<QJsonObject> account =
                openCodeJsonFile(folder + QStringLiteral("/account.json"), kAccountFileLimit)) {
            const QJsonValue active = account->value(QLatin1StringView("active"));
            if (active.isObject()) {
                for (const QString& key : active.toObject().keys()) {
                    markPlan(key, go, zen);
                }
            }
            const QJsonValue accounts = account->value(QLatin1StringView("accounts"));
            if (accounts.isObject()) {
                for (const QJsonValue& entry : accounts.toObject()) {
                    const QJsonValue service =
                        entry.toObject().value(QLatin1StringView("serviceID"));
                    if (service.isString()) {
                        markPlan(service.toString(), go, zen);
                    }
                }
            }
        }
        if (const std::optional<QJsonObject> auth =
                openCodeJsonFile(folder + QStringLiteral("/auth.json"), kAccountFileLimit)) {
            for (const QString& key : auth->keys()) {
                markPlan(key, go, zen);
            }
        }
    }
    return {go, zen};
}

OpenCodeUsageSummary OpenCodeStorageService::buildSummary(const QList<UsageRecord>& records,
                                                          base::Instant startOfToday,
                                                          base::Instant now, bool goAccount,
                                                          bool zenAccount)
{
    using base::saturatingAdd;
    OpenCodeUsageSummary summary;
    QSet<QString> sessions;
    QSet<QString> todaySessions;
    QHash<QString, OpenCodeUsageSummary::ModelUsage> rows;
    QList<GoSpend> spend;
    bool goMark = false;
    bool zenMark = false;
    const base::Instant goWindowStart = now - kGoSpendHorizon;
    for (const UsageRecord& record : records) {
        const qint64 tokens = record.tokens();
        summary.totalMessages += 1;
        summary.totalTokens = saturatingAdd(summary.totalTokens, tokens);
        summary.totalCost += record.cost;
        sessions.insert(record.sessionID);
        summary.lastActivityAt =
            summary.lastActivityAt ? std::max(*summary.lastActivityAt, record.time) : record.time;
        goMark = goMark || record.isGo();
        zenMark = zenMark || record.isZen();
        if (record.isGo() && record.time >= goWindowStart) {
            const double dollars =
                record.cost > 0.0 ? record.cost
                                  : (static_cast<double>(record.input) * 3.0 +
                                     static_cast<double>(record.cacheRead) * 0.3 +
                                     static_cast<double>(record.cacheWrite) * 3.75 +
                                     static_cast<double>(record.output + record.reasoning) * 15.0) /
                                        1'000'000.0;
            spend.append({record.time, dollars});
        }
        if (record.time >= startOfToday) {
            summary.todayMessages += 1;
            summary.todayTokens = saturatingAdd(summary.todayTokens, tokens);
            summary.todayCost += record.cost;
            todaySessions.insert(record.sessionID);
        }
        const QString key = record.provider + QLatin1Char('/') + record.model;
        auto row = rows.find(key);
        if (row == rows.end()) {
            rows.insert(key, OpenCodeUsageSummary::ModelUsage{
                                 record.provider, record.model, 1, record.input, record.output,
                                 record.reasoning, record.cacheRead, record.cacheWrite, record.cost,
                                 record.time});
            continue;
        }
        row->messages += 1;
        row->inputTokens = saturatingAdd(row->inputTokens, record.input);
        row->outputTokens = saturatingAdd(row->outputTokens, record.output);
        row->reasoningTokens = saturatingAdd(row->reasoningTokens, record.reasoning);
        row->cacheReadTokens = saturatingAdd(row->cacheReadTokens, record.cacheRead);
        row->cacheWriteTokens = saturatingAdd(row->cacheWriteTokens, record.cacheWrite);
        row->cost += record.cost;
        row->lastUsed = std::max(row->lastUsed, record.time);
    }
    summary.totalSessions = sessions.size();
    summary.todaySessions = todaySessions.size();
    summary.models = rows.values();
    // Equal times keep a fixed order, so equal summaries compare equal.
    std::sort(summary.models.begin(), summary.models.end(), [](const auto& a, const auto& b) {
        return a.lastUsed != b.lastUsed ? a.lastUsed > b.lastUsed : a.identity() < b.identity();
    });
    summary.detectedGo = goAccount || goMark;
    summary.detectedZen = zenAccount || zenMark;
    if (!spend.isEmpty()) {
        summary.goWindows = estimateGoWindows(spend, now);
    }
    if (summary.lastActivityAt == base::Instant::distantPast()) {
        summary.lastActivityAt.reset();
    }
    return summary;
}

QList<OpenCodeGoWindow> OpenCodeStorageService::estimateGoWindows(const QList<GoSpend>& entries,
                                                                  base::Instant now)
{
    QList<OpenCodeGoWindow> windows;
    for (const OpenCodeGoWindow::Kind kind :
         {OpenCodeGoWindow::Kind::FiveHour, OpenCodeGoWindow::Kind::Weekly,
          OpenCodeGoWindow::Kind::Monthly}) {
        const double length = OpenCodeGoWindow::windowLength(kind);
        const base::Instant windowStart = now - length;
        OpenCodeGoWindow window;
        window.kind = kind;
        std::optional<base::Instant> earliest;
        for (const auto& [time, dollars] : entries) {
            if (time >= windowStart) {
                window.spend += dollars;
                earliest = earliest ? std::min(*earliest, time) : time;
            }
        }
        if (earliest) {
            window.resetAt = *earliest + length;
        }
        windows.append(window);
    }
    return windows;
}

std::optional<OpenCodeStorageService::DatabaseRead>
OpenCodeStorageService::queryDatabase(const QString& path, const OpenCodeHosts& hosts)
{
    const std::optional<platform::ReadOnlyDatabase> database =
        platform::ReadOnlyDatabase::open(path);
    if (!database) {
        return std::nullopt;
    }
    DatabaseRead read;
    read.signIn = OpenCodeV2SignIn::read(*database, hosts);
    QString error;
    const std::optional<QList<QVariantList>> rows =
        database->rows(kOpenCodeSessionQuery, {}, &error);
    if (!rows) {
        return read;
    }
    QList<UsageRecord> records;
    for (const QVariantList& row : *rows) {
        if (row.size() < 10) {
            return read;
        }
        const auto count = [&row](int column) {
            bool ok = false;
            const qint64 value = row[column].toLongLong(&ok);
            return ok ? value : 0;
        };
        UsageRecord record;
        record.sessionID = row[0].toString();
        record.cost = row[2].toDouble();
        if (!std::isfinite(record.cost)) {
            record.cost = 0.0;
        }
        record.input = count(3);
        record.output = count(4);
        record.reasoning = count(5);
        record.cacheRead = count(6);
        record.cacheWrite = count(7);
        if (record.tokens() == 0 && record.cost <= 0.0) {
            continue;
        }
        std::tie(record.provider, record.model) = parseModelColumn(row[1].toString());
        const qint64 updated = count(8);
        const qint64 stamp = updated >= 1 ? updated : count(9);
        record.time = fromMilliseconds(static_cast<double>(stamp));
        records.append(record);
    }
    read.records = std::move(records);
    return read;
}

std::pair<QString, QString> OpenCodeStorageService::parseModelColumn(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QString unknown = QStringLiteral("unknown");
    if (!trimmed.startsWith(QLatin1Char('{'))) {
        return splitModelPath(trimmed);
    }
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8());
    if (!document.isObject()) {
        return {unknown, unknown};
    }
    const QJsonObject object = document.object();
    const auto first =
        [&object](std::initializer_list<const char*> keys) -> std::optional<QString> {
        for (const char* key : keys) {
            const QJsonValue value = object.value(QLatin1StringView(key));
            if (value.isString()) {
                return value.toString();
            }
        }
        return std::nullopt;
    };
    const std::optional<QString> provider = first({"providerID", "provider"});
    const std::optional<QString> model = first({"id", "modelID", "model"});
    if (provider && model) {
        return {*provider, *model};
    }
    if (model) {
        return splitModelPath(*model);
    }
    return {provider.value_or(unknown), unknown};
}

std::pair<QString, QString> OpenCodeStorageService::splitModelPath(const QString& text)
{
    const QString unknown = QStringLiteral("unknown");
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        return {unknown, text.isEmpty() ? unknown : text};
    }
    const QString provider = text.left(slash);
    const QString model = text.mid(slash + 1);
    return {provider.isEmpty() ? unknown : provider, model.isEmpty() ? unknown : model};
}

QList<UsageRecord> OpenCodeStorageService::parseMessageFolder(const QString& folder)
{
    const QString sessionID = QFileInfo(folder).fileName();
    QList<UsageRecord> records;
    QList<QByteArray> names = openCodeFolderNames(folder).value_or(QList<QByteArray>());
    names.removeIf(
        [](const QByteArray& name) { return !name.startsWith("msg_") || !name.endsWith(".json"); });
    std::sort(names.begin(), names.end());
    for (const QByteArray& name : names) {
        const std::optional<QJsonObject> message = openCodeJsonFile(
            folder + QLatin1Char('/') + QFile::decodeName(name), kMessageFileLimit);
        if (!message ||
            message->value(QLatin1StringView("role")) != QLatin1StringView("assistant")) {
            continue;
        }
        UsageRecord record;
        record.sessionID = sessionID;
        record.provider = messageText(*message, "providerID");
        record.model = messageText(*message, "modelID");
        const QJsonObject tokens = message->value(QLatin1StringView("tokens")).toObject();
        const QJsonObject cache = tokens.value(QLatin1StringView("cache")).toObject();
        record.input = messageCount(tokens.value(QLatin1StringView("input")));
        record.output = messageCount(tokens.value(QLatin1StringView("output")));
        record.reasoning = messageCount(tokens.value(QLatin1StringView("reasoning")));
        record.cacheRead = messageCount(cache.value(QLatin1StringView("read")));
        record.cacheWrite = messageCount(cache.value(QLatin1StringView("write")));
        record.cost = messageNumber(message->value(QLatin1StringView("cost")));
        if (record.tokens() == 0 && record.cost <= 0.0) {
            continue;
        }
        const QJsonObject time = message->value(QLatin1StringView("time")).toObject();
        record.time = fromMilliseconds(messageNumber(time.value(QLatin1StringView("created"))));
        records.append(record);
    }
    return records;
}

} // namespace quillmere::providers::opencode
