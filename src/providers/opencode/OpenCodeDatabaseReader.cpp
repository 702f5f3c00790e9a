// OpenCode's SQLite stores: each read from a private copy, cached by the file's stamp.
#include "base/Files.h"
#include "platform/ReadOnlyDatabase.h"
#include "providers/common/ProviderLogging.h"
#include "providers/opencode/OpenCodeStorageCaches.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QUuid>

#include <sys/stat.h>

#include <algorithm>
#include <tuple>

namespace quillmere::providers::opencode {

namespace {

using UsageRecord = OpenCodeStorageService::UsageRecord;

constexpr int kUnreadRetries = 3;

#define QM_OPENCODE_SESSION_SELECT                                                                 \
    "SELECT id, COALESCE(model,''), cost, tokens_input, tokens_output, tokens_reasoning, "         \
    "tokens_cache_read, tokens_cache_write, time_updated, time_created FROM session"
constexpr const char* kOpenCodeSessionQuery = QM_OPENCODE_SESSION_SELECT ";";
// The same, answering no row: it fails exactly where the table or a column is missing.
constexpr const char* kOpenCodeSessionShape = QM_OPENCODE_SESSION_SELECT " LIMIT 0;";
#undef QM_OPENCODE_SESSION_SELECT

base::Instant modifiedOrDistantPast(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0
               ? store::instantOf(status.st_mtim)
               : base::Instant::distantPast();
}

} // namespace

QList<UsageRecord> OpenCodeStorageService::Caches::databaseRecords(const QString& path)
{
    const QFileInfo info(path);
    const qint64 size = info.exists() ? info.size() : 0;
    const QString wal = path + QStringLiteral("-wal");
    const base::Instant walBefore = modifiedOrDistantPast(wal);
    // Taken before the read only: the read opens a copy, so a log that appears meanwhile is
    // OpenCode's own writing, which the next look must not take as already read.
    const base::Instant mtime = std::max(modifiedOrDistantPast(path), walBefore);
    const auto cached = dbCache.constFind(path);
    const bool unchanged =
        cached != dbCache.constEnd() && cached->mtime == mtime && cached->size == size;
    if (unchanged && (cached->unread == 0 || cached->unread >= kUnreadRetries)) {
        return cached->records;
    }
    const std::optional<DatabaseRead> fresh = queryDatabase(path, hosts);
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

std::optional<OpenCodeV2SignIn> OpenCodeStorageService::Caches::signInOf(const QString& path) const
{
    const auto entry = dbCache.constFind(path);
    return entry != dbCache.constEnd() && entry->signIn
               ? entry->signIn
               : OpenCodeV2SignIn::of(OpenCodeV2SignIn::Kind::unreadable);
}

std::optional<OpenCodeStorageService::DatabaseRead>
OpenCodeStorageService::queryDatabase(const QString& path, const OpenCodeHosts& hosts)
{
    // OpenCode writes this database while it runs: reading it in place would still create or
    // map its "-shm" beside the live file, so a private copy with its companions is read instead.
    if (!QDir().mkpath(QDir::tempPath())) {
        return std::nullopt;
    }
    const QString folder =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("qm-opencode-") +
                      QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // The copy holds OpenCode's sign-in, so only we may read it.
    if (!QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        return std::nullopt;
    }
    const auto removeCopy = qScopeGuard([&folder] { QDir(folder).removeRecursively(); });
    const QString copy = folder + QStringLiteral("/opencode.db");
    // Only regular files are copied: a copy of a FIFO put in a file's place would wait for a
    // writer, and every later read with it.
    if (const base::Status copied = base::copyRegularFile(path, copy); !copied) {
        qCCritical(lcProviders, "OpenCode DB copy failed: %s", qUtf8Printable(copied.message()));
        return std::nullopt;
    }
    for (const QLatin1StringView suffix : {QLatin1StringView("-wal"), QLatin1StringView("-shm")}) {
        if (QFileInfo::exists(path + suffix)) {
            // A companion that fails to copy is skipped.
            (void)base::copyRegularFile(path + suffix, copy + suffix);
        }
    }
    const std::optional<platform::ReadOnlyDatabase> database =
        platform::ReadOnlyDatabase::open(copy);
    if (!database) {
        return std::nullopt;
    }
    DatabaseRead read;
    read.signIn = OpenCodeV2SignIn::read(*database, hosts);
    // A store without the session table or one of its columns holds no usage: a reading of
    // none, not a failed read.
    if (!database->rows(kOpenCodeSessionShape, {})) {
        read.records = QList<UsageRecord>();
        return read;
    }
    QList<UsageRecord> records;
    // Sessions share a handful of model texts: each is parsed once.
    QHash<QString, std::pair<QString, QString>> models;
    // Each row is read in place: a store of many sessions is never held twice.
    const bool complete = database->forEachRow(
        kOpenCodeSessionQuery, {}, [&records, &models](const platform::ReadOnlyDatabase::Row& row) {
            const auto count = [&row](int column) {
                bool ok = false;
                const qint64 value = row.value(column).toLongLong(&ok);
                return ok ? std::max<qint64>(value, 0) : 0;
            };
            UsageRecord record;
            record.cost = store::cost(row.value(2).toDouble());
            record.input = count(3);
            record.output = count(4);
            record.reasoning = count(5);
            record.cacheRead = count(6);
            record.cacheWrite = count(7);
            if (record.tokens() == 0 && record.cost <= 0.0) {
                return true;
            }
            record.sessionID = row.value(0).toString();
            const QString model = row.value(1).toString();
            auto parsed = models.constFind(model);
            if (parsed == models.constEnd()) {
                parsed = models.insert(model, parseModelColumn(model));
            }
            std::tie(record.provider, record.model) = *parsed;
            const qint64 updated = count(8);
            const qint64 stamp = updated >= 1 ? updated : count(9);
            record.time = store::fromMilliseconds(static_cast<double>(stamp));
            records.append(std::move(record));
            return true;
        });
    // A read that breaks off partway would pass for smaller totals: the caller keeps its last
    // good records instead.
    if (complete) {
        read.records = std::move(records);
    }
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

} // namespace quillmere::providers::opencode
