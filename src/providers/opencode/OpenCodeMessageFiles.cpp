// OpenCode's older store: one JSON file per message, in a folder per session.
#include "base/Files.h"
#include "base/Json.h"
#include "providers/opencode/OpenCodeStorageCaches.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <dirent.h>
#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

constexpr double kSettledFolderAge = 600.0;
constexpr qint64 kMessageFileLimit = 4 << 20;

// A token count from a message file: integers as they are, fractions toward zero. A negative
// one (never written by OpenCode) counts as 0, as does one beyond the 64-bit range.
qint64 openCodeCount(double number)
{
    const double truncated = std::trunc(number);
    return truncated > 0 && truncated < 9.2e18 ? static_cast<qint64>(truncated) : 0;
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
    record.cost = store::cost(messageNumber(message.value(QLatin1StringView("cost"))));
    if (record.tokens() == 0 && record.cost <= 0.0) {
        return std::nullopt;
    }
    const QJsonObject time = message.value(QLatin1StringView("time")).toObject();
    record.time = store::fromMilliseconds(messageNumber(time.value(QLatin1StringView("created"))));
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
        record.cost = store::cost(number(message["cost"]));
        if (record.tokens() == 0 && record.cost <= 0.0) {
            return std::nullopt;
        }
        record.time = store::fromMilliseconds(number(message["time"]["created"]));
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

// Each session folder's records, as cached: one list a folder, shared, not copied.
QList<QList<UsageRecord>>
OpenCodeStorageService::Caches::legacyMessageRecords(const QStringList& folders, base::Instant now)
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
            const bool looked = ::fstatat(::dirfd(messages), encoded.constData(), &status, 0) == 0;
            const base::Instant mtime =
                looked ? store::instantOf(status.st_mtim) : base::Instant::distantPast();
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
