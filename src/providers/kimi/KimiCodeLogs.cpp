/*
 * Walks the session folders for logs, reads their usage records into timed token counts and sums
 * those into a five-hour and a weekly meter. LogCache::refresh() does the reading: it stats a log,
 * decides whether the stored events still hold and reads on from where it stopped if it can. The
 * free functions use a temporary cache, so they start from nothing each time. In an entry,
 * `events` covers the bytes before `offset` and `tail` what follows, so a reader has to take both.
 */
#include "providers/kimi/KimiCodeLogs.h"

#include "base/Files.h"
#include "base/Json.h"
#include "base/Paths.h"
#include "core/ProviderJson.h"
#include "platform/LogReader.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QSet>

#include <sys/stat.h>

#include <initializer_list>
#include <string_view>

namespace quillmere::providers::kimi::KimiCodeLogs {

namespace {

constexpr double kFiveHours = 18'000.0;
constexpr double kWeek = 604'800.0;
constexpr double kLogMillisecondsAbove = 1e10;
constexpr int kMaxFiles = 200;

// Spellings of one quantity: the first that holds a number counts, so a record that repeats a
// count under another name is not added twice.
const std::initializer_list<std::initializer_list<const char*>> kTokenGroups = {
    {"input", "input_tokens", "prompt_tokens"},
    {"output", "output_tokens", "completion_tokens"},
    {"input_other", "inputOther"},
    {"input_cache_read", "inputCacheRead"},
    {"input_cache_creation", "inputCacheCreation"},
};

// A line gives an event when it is a JSON object whose type contains "usage" in any letter case,
// with a usage object, a positive token count and a positive time. Otherwise it gives nullopt,
// which the callers pass over.
std::optional<UsageEvent> eventOf(std::string_view line)
{
    QJsonParseError error;
    // The byte array borrows the line without a copy, so the line's memory must stay valid through
    // the parse.
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(line.data(), static_cast<qsizetype>(line.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject record = document.object();
    const QJsonValue type = record.value(QLatin1StringView("type"));
    if (!type.isString() || !type.toString().toLower().contains(QLatin1StringView("usage"))) {
        return std::nullopt;
    }
    const QJsonValue usage = record.value(QLatin1StringView("usage"));
    if (!usage.isObject()) {
        return std::nullopt;
    }
    const double tokens = tokenCount(usage.toObject());
    // The negated comparison refuses NaN too, which would spoil the sums.
    if (!(tokens > 0.0)) {
        return std::nullopt;
    }
    // `time` goes before `timestamp`. With neither readable the 0.0 fails the check below, since a
    // record without a time belongs to no window.
    double time =
        core::jsonDouble(record.value(QLatin1StringView("time")))
            .value_or(core::jsonDouble(record.value(QLatin1StringView("timestamp"))).value_or(0.0));
    // Larger values are taken as milliseconds: 1,700,000,000,000 becomes 1,700,000,000, which
    // itself would be left alone.
    if (time > kLogMillisecondsAbove) {
        time /= 1000.0;
    }
    if (!(time > 0.0)) {
        return std::nullopt;
    }
    return UsageEvent{time, tokens};
}

// The iterator descends into hidden folders even when it does not list them.
bool isInsideHidden(const QString& root, const QString& path)
{
    // Judged relative to the root, because the usual roots lie in hidden folders themselves. Below
    // ~/.kimi/sessions, a/wire.jsonl passes and .b/wire.jsonl does not.
    const QStringList parts = QDir(root).relativeFilePath(path).split(QLatin1Char('/'));
    return std::any_of(parts.begin(), parts.end(),
                       [](const QString& part) { return part.startsWith(QLatin1Char('.')); });
}

} // namespace

QStringList sessionRoots()
{
    QStringList roots;
    const QString home =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("KIMI_CODE_HOME"));
    // The variable adds a folder ahead of the two usual ones and does not replace them. Whether a
    // folder exists is not checked here.
    if (!home.isEmpty()) {
        roots.append(home + QStringLiteral("/sessions"));
    }
    const QString userHome = base::paths::home();
    roots.append(userHome + QStringLiteral("/.kimi-code/sessions"));
    roots.append(userHome + QStringLiteral("/.kimi/sessions"));
    return roots;
}

bool hasSessionRoot()
{
    const QStringList roots = sessionRoots();
    return std::any_of(roots.begin(), roots.end(),
                       [](const QString& root) { return QFileInfo::exists(root); });
}

QStringList recentFiles(int limit, double maxAge, base::Instant now)
{
    const base::Instant cutoff = now - maxAge;
    QStringList files;
    for (const QString& root : sessionRoots()) {
        // No QDir::Hidden: hidden files and folders are skipped; links are neither listed nor
        // followed, so a link cannot lead the walk out of the session folders.
        QDirIterator it(root, {QStringLiteral("wire.jsonl")},
                        QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            // AllDirs lists folders whatever the name filter says, so type and name are checked
            // again.
            if (!info.isFile() || info.fileName() != QLatin1StringView("wire.jsonl") ||
                isInsideHidden(root, info.filePath())) {
                continue;
            }
            const QDateTime modified = info.lastModified();
            // This is the file's own time: a log that passes can still hold old events, which
            // localSnapshot() weighs one by one.
            if (!modified.isValid() || base::Instant::fromDateTime(modified) < cutoff) {
                continue;
            }
            files.append(info.filePath());
            // The limit holds across all roots and stops the walk in the order the files are
            // found, not newest first.
            if (files.size() >= limit) {
                return files;
            }
        }
    }
    return files;
}

double tokenCount(const QJsonObject& usage)
{
    // Groups add up, spellings within one do not: input_tokens 100, prompt_tokens 100 and output
    // 20 give 120.
    double total = 0.0;
    for (const auto& group : kTokenGroups) {
        for (const char* key : group) {
            if (const std::optional<double> value =
                    core::jsonDouble(usage.value(QLatin1StringView(key)))) {
                total += *value;
                break;
            }
        }
    }
    return total;
}

QList<UsageEvent> events(const QString& path)
{
    return LogCache().events(path);
}

std::optional<core::ProviderUsageSnapshot> localSnapshot(base::Instant now)
{
    return LogCache().localSnapshot(now);
}

QList<UsageEvent> LogCache::events(const QString& path)
{
    const Log* log = refresh(path);
    return log ? log->events + log->tail : QList<UsageEvent>();
}

// The pointer leads into m_logs and holds until that next changes, so callers finish with it
// before they refresh another log.
const LogCache::Log* LogCache::refresh(const QString& path)
{
    struct stat status {};
    // stat() follows links, so a link counts as its target. A path that is gone or no regular file
    // also loses its entry.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        m_logs.remove(path);
        return nullptr;
    }
    const auto known = m_logs.find(path);
    // Offset 0 and no events mean a full read, unless the append check below carries the earlier
    // state over.
    Log seen;
    seen.device = static_cast<quint64>(status.st_dev);
    seen.inode = static_cast<quint64>(status.st_ino);
    seen.size = static_cast<qint64>(status.st_size);
    // Seconds and nanoseconds go into one integer, so two writes within the same second can still
    // differ: 2 s and 5 ns give 2,000,000,005.
    seen.modified = static_cast<qint64>(status.st_mtim.tv_sec) * 1'000'000'000 +
                    static_cast<qint64>(status.st_mtim.tv_nsec);
    Log* const kept = known != m_logs.end() ? &known.value() : nullptr;
    const bool samePlace = kept && kept->device == seen.device && kept->inode == seen.inode;
    // With size and time unchanged, the stored tail is still right as well, and no byte is read.
    if (samePlace && kept->size == seen.size && kept->modified == seen.modified) {
        return kept;
    }
    // One open file for the check and the read it vouches for.
    const platform::LogFile logFile(path);
    // Only an append keeps what was read: a shorter, rewritten or other file starts over, and so
    // does one written again in place, longer, whose bytes read before changed.
    if (samePlace && seen.size > kept->size && seen.size >= kept->offset &&
        logFile.edgeDigest(kept->offset) == kept->digest) {
        // A log read up to 900 that grew from 950 to 1,400 bytes is read on from 900. The 50 bytes
        // of its old tail are part of that read, so the tail is not carried over, or its events
        // would count twice.
        seen.offset = kept->offset;
        // The move empties the old entry; each way out below either removes or replaces it.
        seen.events = std::move(kept->events);
    }
    const std::optional<qint64> end =
        logFile.readLines(seen.offset, [this, &seen](std::string_view line) {
            m_bytesRead += static_cast<qint64>(line.size()) + 1;
            if (const std::optional<UsageEvent> event = eventOf(line)) {
                seen.events.append(*event);
            }
        });
    if (!end) {
        m_logs.remove(path);
        return nullptr;
    }
    // Offset and digest belong together: the next refresh computes the digest at this offset again
    // and reads on only if it is the same.
    seen.offset = *end;
    seen.digest = logFile.edgeDigest(*end);
    // The log may have grown since its size was taken: whatever follows the last newline now.
    QFile file;
    // If the file cannot be opened here, the tail stays empty and the complete lines still count.
    if (base::openRegularFile(file, path, base::Links::follow) && file.size() > *end &&
        file.seek(*end)) {
        // This can include whole lines that arrived after readLines(). They go into the tail
        // because `offset` stays put; as `size` is the one from stat(), the next refresh notices
        // the growth and reads them into `events`.
        const QByteArray rest = file.readAll();
        m_bytesRead += rest.size();
        for (const QByteArray& line : rest.split('\n')) {
            if (const std::optional<UsageEvent> event =
                    line.trimmed().isEmpty()
                        ? std::nullopt
                        : eventOf(std::string_view(line.data(), line.size()))) {
                seen.tail.append(*event);
            }
        }
    }
    return &m_logs.insert(path, std::move(seen)).value();
}

std::optional<core::ProviderUsageSnapshot> LogCache::localSnapshot(base::Instant now)
{
    const QStringList files = recentFiles(kMaxFiles, kWeek, now);
    const QSet<QString> listed(files.begin(), files.end());
    // Done before the empty check, so the cache is also cleared when no log is listed any more.
    m_logs.removeIf([&listed](const auto& entry) { return !listed.contains(entry.key()); });
    if (files.isEmpty()) {
        return std::nullopt;
    }
    double fiveHours = 0.0;
    double week = 0.0;
    const auto add = [&](const QList<UsageEvent>& events) {
        for (const UsageEvent& event : events) {
            const double age = now.secondsSince1970 - event.time;
            // A record dated after `now` counts in neither window.
            if (age < 0.0) {
                continue;
            }
            // The windows overlap: an event two hours old adds to both sums, one two days old to
            // the week alone.
            if (age <= kFiveHours) {
                fiveHours += event.tokens;
            }
            if (age <= kWeek) {
                week += event.tokens;
            }
        }
    };
    for (const QString& file : files) {
        if (const Log* log = refresh(file)) {
            add(log->events);
            add(log->tail);
        }
    }
    // The week contains the five hours, so a zero here means there is nothing to show in either
    // meter.
    if (!(week > 0.0)) {
        return std::nullopt;
    }
    const auto meter = [](const char* id, const char* label, double used) {
        core::ProviderMeter m;
        m.id = QLatin1StringView(id);
        m.label = QLatin1StringView(label);
        m.kind = core::ProviderMeter::Kind::Count;
        m.used = used;
        m.unit = QStringLiteral("tokens");
        return m;
    };
    core::ProviderUsageSnapshot snapshot;
    snapshot.plan = QStringLiteral("Kimi Code CLI");
    snapshot.meters = {meter("session", "5-Hour Tokens", fiveHours),
                       meter("weekly", "Weekly Tokens", week)};
    snapshot.refreshedAt = now;
    snapshot.menuBarMeterID = QStringLiteral("session");
    return snapshot;
}

} // namespace quillmere::providers::kimi::KimiCodeLogs
