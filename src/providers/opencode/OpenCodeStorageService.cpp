#include "providers/opencode/OpenCodeStorageService.h"

#include "base/Clock.h"
#include "base/Files.h"
#include "base/Json.h"
#include "base/Paths.h"
#include "base/Saturating.h"
#include "base/SerialExecutor.h"
#include "platform/ReadOnlyDatabase.h"
#include "providers/common/ProviderLogging.h"
#include "providers/opencode/OpenCodeFolderStamp.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSet>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

base::Instant openCodeInstant(const timespec& time)
{
    return base::Instant::fromSecondsSince1970(static_cast<double>(time.tv_sec) +
                                               static_cast<double>(time.tv_nsec) / 1e9);
}

base::Instant modifiedOrDistantPast(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0
               ? openCodeInstant(status.st_mtim)
               : base::Instant::distantPast();
}

base::Instant fromMilliseconds(double milliseconds)
{
    return milliseconds > 0.0 && std::isfinite(milliseconds)
               ? base::Instant::fromMilliseconds(milliseconds)
               : base::Instant::distantPast();
}

// A token count from a message file: integers as they are, fractions toward zero, else 0.
// A token count of 0 or more; a negative one (never written by OpenCode) counts as 0, as does
// one beyond the 64-bit range.
qint64 openCodeCount(double number)
{
    const double truncated = std::trunc(number);
    return truncated > 0 && truncated < 9.2e18 ? static_cast<qint64>(truncated) : 0;
}

// A cost of 0 or more; a negative or non-finite one counts as 0.
double openCodeCost(double cost)
{
    return std::isfinite(cost) && cost > 0.0 ? cost : 0.0;
}

qint64 messageCount(const QJsonValue& value)
{
    return value.isDouble() ? openCodeCount(value.toDouble()) : 0;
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

// Closes a listed folder whatever path leaves the scope.
using OpenCodeFolder = std::unique_ptr<DIR, int (*)(DIR*)>;

// The folder `name` inside `parent`, open for listing; empty when it cannot be opened.
OpenCodeFolder openCodeOpenFolder(int parent, const char* name)
{
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const directory = folder < 0 ? nullptr : ::fdopendir(folder);
    if (!directory && folder >= 0) {
        ::close(folder);
    }
    return OpenCodeFolder(directory, &::closedir);
}

// One listing of a session folder, read with readdir alone (no stat or allocation per file
// but the message names): how many entries it holds but "." and ".." and subfolders, and its
// message files.
struct OpenCodeFolderListing {
    qint64 entryCount = 0;
    std::vector<std::string> messageNames; // sorted
};

OpenCodeFolderListing openCodeListFolder(DIR* directory)
{
    OpenCodeFolderListing listing;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == ".." || entry->d_type == DT_DIR) {
            continue;
        }
        ++listing.entryCount;
        if (name.starts_with("msg_") && name.ends_with(".json")) {
            listing.messageNames.emplace_back(name);
        }
    }
    std::sort(listing.messageNames.begin(), listing.messageNames.end());
    return listing;
}

// The session folders of an open "storage/message" folder (links to folders too), by name.
QStringList openCodeSessionNames(DIR* messages)
{
    QStringList names;
    while (const dirent* entry = ::readdir(messages)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        if (entry->d_type != DT_DIR) {
            struct stat status {};
            if ((entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) ||
                ::fstatat(::dirfd(messages), entry->d_name, &status, 0) != 0 ||
                !S_ISDIR(status.st_mode)) {
                continue;
            }
        }
        names.append(QFile::decodeName(entry->d_name));
    }
    names.sort();
    return names;
}

std::optional<QJsonObject> openCodeJsonFile(const QString& path, qint64 limit)
{
    const std::optional<QByteArray> bytes = base::readFile(path, limit);
    return bytes ? base::json::parseObject(*bytes) : std::nullopt;
}

// The usage of one assistant message, from its parsed object; nullopt for other messages and
// for ones that carry neither tokens nor cost.
std::optional<UsageRecord> openCodeMessageRecord(const QJsonObject& message)
{
    if (message.value(QLatin1StringView("role")) != QLatin1StringView("assistant")) {
        return std::nullopt;
    }
    UsageRecord record;
    record.provider = messageText(message, "providerID");
    record.model = messageText(message, "modelID");
    const QJsonObject tokens = message.value(QLatin1StringView("tokens")).toObject();
    const QJsonObject cache = tokens.value(QLatin1StringView("cache")).toObject();
    record.input = messageCount(tokens.value(QLatin1StringView("input")));
    record.output = messageCount(tokens.value(QLatin1StringView("output")));
    record.reasoning = messageCount(tokens.value(QLatin1StringView("reasoning")));
    record.cacheRead = messageCount(cache.value(QLatin1StringView("read")));
    record.cacheWrite = messageCount(cache.value(QLatin1StringView("write")));
    record.cost = openCodeCost(messageNumber(message.value(QLatin1StringView("cost"))));
    if (record.tokens() == 0 && record.cost <= 0.0) {
        return std::nullopt;
    }
    const QJsonObject time = message.value(QLatin1StringView("time")).toObject();
    record.time = fromMilliseconds(messageNumber(time.value(QLatin1StringView("created"))));
    return record;
}

// Reads message files one after another with one buffer and one parser, and shares the text of
// repeated provider and model names. A file the fast parser refuses (invalid UTF-8, integers
// beyond 64 bits) is read again by the lenient one, so it counts as it always did.
class OpenCodeMessageReader {
public:
    std::optional<UsageRecord> read(int folder, const char* name)
    {
        const int file = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (file < 0) {
            return std::nullopt;
        }
        const std::optional<std::size_t> size = readAll(file);
        ::close(file);
        if (!size) {
            return std::nullopt;
        }
        simdjson::dom::element document;
        if (m_parser.parse(m_buffer.data(), *size, false).get(document) != simdjson::SUCCESS) {
            const std::optional<QJsonObject> message =
                base::json::parseObject(QByteArray(m_buffer.data(), static_cast<qsizetype>(*size)));
            return message ? openCodeMessageRecord(*message) : std::nullopt;
        }
        return record(document);
    }

private:
    static constexpr std::size_t kChunk = 64 * 1024;

    // The file into m_buffer, padded for the parser; nullopt past the size limit or on an error.
    std::optional<std::size_t> readAll(int file)
    {
        std::size_t used = 0;
        for (;;) {
            if (m_buffer.size() < used + kChunk + simdjson::SIMDJSON_PADDING) {
                m_buffer.resize(used + kChunk + simdjson::SIMDJSON_PADDING);
            }
            const ssize_t got = ::read(file, m_buffer.data() + used, kChunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return std::nullopt;
            }
            if (got == 0) {
                return used;
            }
            used += static_cast<std::size_t>(got);
            if (used > static_cast<std::size_t>(kMessageFileLimit)) {
                return std::nullopt;
            }
            // A regular file gives less than asked only at its end: no second call to learn it.
            if (static_cast<std::size_t>(got) < kChunk) {
                return used;
            }
        }
    }

    std::optional<UsageRecord> record(const simdjson::dom::element& document)
    {
        simdjson::dom::object message;
        std::string_view role;
        if (document.get_object().get(message) != simdjson::SUCCESS ||
            message["role"].get_string().get(role) != simdjson::SUCCESS || role != "assistant") {
            return std::nullopt;
        }
        UsageRecord record;
        record.provider = text(message, "providerID");
        record.model = text(message, "modelID");
        // A missing member or one of another type stays an error down the chain: it counts 0.
        const simdjson::simdjson_result<simdjson::dom::element> tokens = message["tokens"];
        record.input = count(tokens["input"]);
        record.output = count(tokens["output"]);
        record.reasoning = count(tokens["reasoning"]);
        record.cacheRead = count(tokens["cache"]["read"]);
        record.cacheWrite = count(tokens["cache"]["write"]);
        record.cost = openCodeCost(number(message["cost"]));
        if (record.tokens() == 0 && record.cost <= 0.0) {
            return std::nullopt;
        }
        record.time = fromMilliseconds(number(message["time"]["created"]));
        return record;
    }

    // Any JSON number as a double, else 0.
    static double number(simdjson::simdjson_result<simdjson::dom::element> value)
    {
        double number = 0.0;
        return value.get_double().get(number) == simdjson::SUCCESS ? number : 0.0;
    }

    static qint64 count(simdjson::simdjson_result<simdjson::dom::element> value)
    {
        return openCodeCount(number(value));
    }

    QString text(const simdjson::dom::object& object, const char* key)
    {
        std::string_view value;
        if (object[key].get_string().get(value) != simdjson::SUCCESS) {
            return QStringLiteral("unknown");
        }
        const auto known = m_names.find(value);
        if (known != m_names.end()) {
            return known->second;
        }
        const QString made = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
        m_names.emplace(std::string(value), made);
        return made;
    }

    std::vector<char> m_buffer;
    simdjson::dom::parser m_parser;
    std::map<std::string, QString, std::less<>> m_names;
};

// The assistant messages among the files `names` of the open session folder `folder`, in that
// order, read with `reader`.
QList<UsageRecord> openCodeReadMessages(OpenCodeMessageReader& reader, int folder,
                                        const QString& sessionID,
                                        const std::vector<std::string>& names)
{
    QList<UsageRecord> records;
    // Most files are assistant messages: one allocation, not a chain of growing copies.
    records.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names) {
        if (std::optional<UsageRecord> record = reader.read(folder, name.c_str())) {
            record->sessionID = sessionID;
            records.append(std::move(*record));
        }
    }
    return records;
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
        // The folder as it was just before the listing that counted entryCount, when that look
        // can vouch for it: while the folder still looks so, the count stands unlisted.
        std::optional<OpenCodeFolderStamp> listed;
        quint64 seenInWalk = 0; // the walk that last found the folder
    };

    explicit Caches(OpenCodeHosts openCodeHosts)
        : hosts(std::move(openCodeHosts))
    {
    }

    const OpenCodeHosts hosts;
    QHash<QString, DBCacheEntry> dbCache;
    std::optional<OpenCodeV2SignIn> v2SignIn;
    QHash<QString, JSONCacheEntry> jsonCache;
    quint64 walks = 0; // legacy walks so far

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

    // Each session folder's records, as cached: one list a folder, shared, not copied.
    QList<QList<UsageRecord>> legacyMessageRecords(const QStringList& folders, base::Instant now)
    {
        QList<QList<UsageRecord>> parts;
        ++walks;
        // Before any folder is looked at: the folder stamps are weighed against this time.
        timespec walkStart{};
        ::clock_gettime(CLOCK_REALTIME, &walkStart);
        OpenCodeMessageReader reader;
        for (const QString& folder : folders) {
            const QString messagesPath = folder + QStringLiteral("/storage/message");
            DIR* const messages = ::opendir(QFile::encodeName(messagesPath).constData());
            if (!messages) {
                continue;
            }
            // Each session is reached from the open folder: no path is resolved twice.
            for (const QString& name : openCodeSessionNames(messages)) {
                const QString session = messagesPath + u'/' + name;
                const QByteArray encoded = QFile::encodeName(name);
                struct stat status {};
                const bool looked =
                    ::fstatat(::dirfd(messages), encoded.constData(), &status, 0) == 0;
                const base::Instant mtime =
                    looked ? openCodeInstant(status.st_mtim) : base::Instant::distantPast();
                const auto cached = jsonCache.find(session);
                if (cached != jsonCache.end()) {
                    cached->seenInWalk = walks;
                }
                const bool settledAsCached = now - mtime >= kSettledFolderAge &&
                                             cached != jsonCache.end() && cached->mtime == mtime;
                if (settledAsCached && looked && cached->listed &&
                    *cached->listed == OpenCodeFolderStamp::of(status)) {
                    parts.append(cached->records);
                    continue;
                }
                // Listed once: the count and, when the folder is read again, its message files.
                const OpenCodeFolder directory =
                    openCodeOpenFolder(::dirfd(messages), encoded.constData());
                const OpenCodeFolderListing listing =
                    directory ? openCodeListFolder(directory.get()) : OpenCodeFolderListing{};
                const qint64 count = listing.entryCount;
                const std::optional<OpenCodeFolderStamp> listed =
                    looked ? OpenCodeFolderStamp::vouching(status, walkStart) : std::nullopt;
                if (settledAsCached && cached->entryCount == count) {
                    cached->listed = listed;
                    parts.append(cached->records);
                    continue;
                }
                const QList<UsageRecord> parsed =
                    directory ? openCodeReadMessages(reader, ::dirfd(directory.get()), name,
                                                     listing.messageNames)
                              : QList<UsageRecord>();
                jsonCache.insert(session, JSONCacheEntry{mtime, count, parsed, listed, walks});
                parts.append(parsed);
            }
            ::closedir(messages);
        }
        jsonCache.removeIf([this](const auto& entry) { return entry.value().seenInWalk != walks; });
        return parts;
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
    const base::Instant windowsEnd = m_calendar.startOfDay(m_calendar.addDays(startOfToday, 2));
    const std::shared_ptr<Caches> caches = m_caches;
    auto work = [caches, now, startOfToday, windowsEnd] {
        const QStringList folders = dataDirectories();
        const auto [goAccount, zenAccount] = detectAccountPlans(folders);
        QStringList databases;
        for (const QString& folder : folders) {
            const QString path = folder + QStringLiteral("/opencode.db");
            if (QFileInfo::exists(path)) {
                databases.append(path);
            }
        }
        QList<QList<UsageRecord>> parts;
        QList<std::optional<OpenCodeV2SignIn>> signIns;
        if (databases.isEmpty()) {
            parts = caches->legacyMessageRecords(folders, now);
        } else {
            for (const QString& database : databases) {
                parts.append(caches->databaseRecords(database));
                signIns.append(caches->signInOf(database));
            }
        }
        caches->v2SignIn = combineSignIns(signIns);
        return buildSummary(parts, startOfToday, windowsEnd, now, goAccount, zenAccount);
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
                                                          base::Instant windowsEnd,
                                                          base::Instant now, bool goAccount,
                                                          bool zenAccount)
{
    return buildSummary(QList<QList<UsageRecord>>{records}, startOfToday, windowsEnd, now,
                        goAccount, zenAccount);
}

OpenCodeUsageSummary OpenCodeStorageService::buildSummary(const QList<QList<UsageRecord>>& parts,
                                                          base::Instant startOfToday,
                                                          base::Instant windowsEnd,
                                                          base::Instant now, bool goAccount,
                                                          bool zenAccount)
{
    using base::saturatingAdd;
    OpenCodeUsageSummary summary;
    QSet<QString> sessions;
    QSet<QString> todaySessions;
    bool goMark = false;
    bool zenMark = false;
    // The model rows in order of first use, found by "provider/model"; the few rows used last
    // are found by comparing names, without building a key (the usual case: a handful of
    // models).
    QList<OpenCodeUsageSummary::ModelUsage> rows;
    QList<bool> rowIsGo;
    QHash<QString, qsizetype> rowIndex;
    struct RecentRow {
        const QString* provider = nullptr;
        const QString* model = nullptr;
        qsizetype index = 0;
    };
    std::array<RecentRow, 8> recentRows{};
    std::size_t recentCount = 0;
    std::size_t recentNext = 0;
    const auto rowOf = [&](const UsageRecord& record) {
        for (std::size_t i = 0; i < recentCount; ++i) {
            if (*recentRows[i].provider == record.provider &&
                *recentRows[i].model == record.model) {
                return recentRows[i].index;
            }
        }
        const QString key = record.provider + QLatin1Char('/') + record.model;
        auto found = rowIndex.constFind(key);
        if (found == rowIndex.constEnd()) {
            rows.append(OpenCodeUsageSummary::ModelUsage{record.provider, record.model, 0, 0, 0, 0,
                                                         0, 0, 0.0, record.time});
            // A row's marks follow from its provider and model alone.
            rowIsGo.append(record.isGo());
            goMark = goMark || rowIsGo.back();
            zenMark = zenMark || record.isZen();
            found = rowIndex.insert(key, rows.size() - 1);
        }
        recentRows[recentNext] = {&record.provider, &record.model, *found};
        recentNext = (recentNext + 1) % recentRows.size();
        recentCount = std::min(recentCount + 1, recentRows.size());
        return *found;
    };
    QList<GoSpend> spend;
    const base::Instant goWindowStart = now - kGoSpendHorizon;
    // Records of one session come in runs: the previous record's session answers most of them
    // without hashing.
    const QString* lastSession = nullptr;
    const QString* lastTodaySession = nullptr;
    for (const QList<UsageRecord>& part : parts) {
        for (const UsageRecord& record : part) {
            const qsizetype rowIndexOfRecord = rowOf(record);
            OpenCodeUsageSummary::ModelUsage& row = rows[rowIndexOfRecord];
            const qint64 tokens = record.tokens();
            summary.totalMessages += 1;
            summary.totalTokens = saturatingAdd(summary.totalTokens, tokens);
            summary.totalCost = base::saturatingAddAmount(summary.totalCost, record.cost);
            if (!lastSession || *lastSession != record.sessionID) {
                sessions.insert(record.sessionID);
                lastSession = &record.sessionID;
            }
            summary.lastActivityAt = summary.lastActivityAt
                                         ? std::max(*summary.lastActivityAt, record.time)
                                         : record.time;
            if (rowIsGo[rowIndexOfRecord] && record.time >= goWindowStart &&
                record.time < windowsEnd) {
                const double dollars = record.cost > 0.0
                                           ? record.cost
                                           : (static_cast<double>(record.input) * 3.0 +
                                              static_cast<double>(record.cacheRead) * 0.3 +
                                              static_cast<double>(record.cacheWrite) * 3.75 +
                                              (static_cast<double>(record.output) +
                                               static_cast<double>(record.reasoning)) *
                                                  15.0) /
                                                 1'000'000.0;
                spend.append({record.time, dollars});
            }
            if (record.time >= startOfToday && record.time < windowsEnd) {
                summary.todayMessages += 1;
                summary.todayTokens = saturatingAdd(summary.todayTokens, tokens);
                summary.todayCost = base::saturatingAddAmount(summary.todayCost, record.cost);
                if (!lastTodaySession || *lastTodaySession != record.sessionID) {
                    todaySessions.insert(record.sessionID);
                    lastTodaySession = &record.sessionID;
                }
            }
            row.messages += 1;
            row.inputTokens = saturatingAdd(row.inputTokens, record.input);
            row.outputTokens = saturatingAdd(row.outputTokens, record.output);
            row.reasoningTokens = saturatingAdd(row.reasoningTokens, record.reasoning);
            row.cacheReadTokens = saturatingAdd(row.cacheReadTokens, record.cacheRead);
            row.cacheWriteTokens = saturatingAdd(row.cacheWriteTokens, record.cacheWrite);
            row.cost = base::saturatingAddAmount(row.cost, record.cost);
            row.lastUsed = std::max(row.lastUsed, record.time);
        }
    }
    summary.totalSessions = sessions.size();
    summary.todaySessions = todaySessions.size();
    summary.models = std::move(rows);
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
    QFile live(path);
    if (!live.copy(copy)) {
        qCCritical(lcProviders, "OpenCode DB copy failed: %s", qUtf8Printable(live.errorString()));
        return std::nullopt;
    }
    for (const QLatin1StringView suffix : {QLatin1StringView("-wal"), QLatin1StringView("-shm")}) {
        if (QFileInfo::exists(path + suffix)) {
            QFile::copy(path + suffix, copy + suffix); // a companion that fails to copy is skipped
        }
    }
    const std::optional<platform::ReadOnlyDatabase> database =
        platform::ReadOnlyDatabase::open(copy);
    if (!database) {
        return std::nullopt;
    }
    DatabaseRead read;
    read.signIn = OpenCodeV2SignIn::read(*database, hosts);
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
            record.cost = openCodeCost(row.value(2).toDouble());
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
            record.time = fromMilliseconds(static_cast<double>(stamp));
            records.append(std::move(record));
            return true;
        });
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

QList<UsageRecord> OpenCodeStorageService::parseMessageFolder(const QString& folder)
{
    const OpenCodeFolder directory(::opendir(QFile::encodeName(folder).constData()), &::closedir);
    if (!directory) {
        return {};
    }
    OpenCodeMessageReader reader;
    return openCodeReadMessages(reader, ::dirfd(directory.get()), QFileInfo(folder).fileName(),
                                openCodeListFolder(directory.get()).messageNames);
}

} // namespace quillmere::providers::opencode
