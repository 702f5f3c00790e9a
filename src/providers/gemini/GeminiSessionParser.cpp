#include "providers/gemini/GeminiSessionParser.h"

#include "base/Files.h"
#include "providers/gemini/GeminiModelPricing.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>

#include <dirent.h>
#include <simdjson.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace quillmere::providers::gemini {

namespace {

// Debug only (off unless the logging rules turn it on): Gemini CLI rewrites its files while a
// session runs, so a cut file is routine, and the parser's console speaks of its watches alone.
Q_LOGGING_CATEGORY(lcGeminiParser, "quillmere.gemini.parser", QtInfoMsg)

// A token count: a whole JSON number of at least 0; anything else counts 0. Counts beyond 64
// bits hold at the largest value.
qint64 tokenCount(simdjson::dom::element value)
{
    switch (value.type()) {
    case simdjson::dom::element_type::INT64:
        return std::max<qint64>(value.get_int64().value_unsafe(), 0);
    case simdjson::dom::element_type::UINT64:
        return std::numeric_limits<qint64>::max();
    case simdjson::dom::element_type::DOUBLE: {
        const double number = value.get_double().value_unsafe();
        if (!std::isfinite(number) || number < 0 || number != std::floor(number)) {
            return 0;
        }
        return number >= 9.2e18 ? std::numeric_limits<qint64>::max() : static_cast<qint64>(number);
    }
    default:
        return 0;
    }
}

std::optional<base::Instant> instantOf(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    return base::Instant::fromIso8601(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::string_view textAt(simdjson::dom::object object, std::string_view key)
{
    std::string_view text;
    return object[key].get(text) == simdjson::SUCCESS ? text : std::string_view();
}

std::optional<GeminiTokenUsage> usageOf(simdjson::dom::object message)
{
    simdjson::dom::object tokens;
    if (message["tokens"].get(tokens) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    GeminiTokenUsage usage;
    for (const simdjson::dom::key_value_pair field : tokens) {
        qint64* slot = field.key == "input"      ? &usage.input
                       : field.key == "output"   ? &usage.output
                       : field.key == "cached"   ? &usage.cached
                       : field.key == "thoughts" ? &usage.thoughts
                       : field.key == "tool"     ? &usage.tool
                       : field.key == "total"    ? &usage.total
                                                 : nullptr;
        if (slot != nullptr) {
            *slot = tokenCount(field.value);
        }
    }
    return usage;
}

// The running sums of one window: sessions that began from `first` to `end` (the day after
// tomorrow, since no later day belongs to any window).
struct GeminiWindow {
    QDate first;
    QDate end;
    GeminiModelUsage byModel;

    bool holds(QDate day) const { return day >= first && day < end; }

    void add(QDate started, const GeminiModelUsage& usage)
    {
        if (!holds(started)) {
            return;
        }
        for (auto it = usage.cbegin(); it != usage.cend(); ++it) {
            byModel[it.key()] += *it;
        }
    }
};

} // namespace

GeminiSessionParser::GeminiSessionParser(QString geminiRoot, base::Calendar calendar)
    : m_root(std::move(geminiRoot))
    , m_calendar(std::move(calendar))
{
}

QStringList GeminiSessionParser::chatFolders() const
{
    QStringList folders;
    const QDir tmp(tmpFolder());
    const QStringList projects =
        tmp.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString& project : projects) {
        const QString chats = tmp.filePath(project) + QStringLiteral("/chats");
        if (QFileInfo(chats).isDir()) {
            folders.append(chats);
        }
    }
    return folders;
}

std::optional<GeminiSessionParser::FileSums> GeminiSessionParser::parseFile(const QByteArray& bytes)
{
    // One parser per worker thread, reused: its buffers grow to the largest file once.
    thread_local simdjson::dom::parser parser;
    simdjson::dom::object root;
    if (parser.parse(bytes.constData(), static_cast<size_t>(bytes.size())).get(root)) {
        return std::nullopt; // cut, not JSON, not UTF-8 or not an object
    }
    std::string_view start;
    if (root["startTime"].get(start)) {
        return std::nullopt;
    }
    FileSums sums;
    sums.startTime = instantOf(start);
    simdjson::dom::array messages;
    if (!sums.startTime || root["messages"].get(messages)) {
        return sums; // a session of no readable start belongs to no window
    }
    QHash<QString, bool> adjustable; // whether a model's price depends on the message's time
    for (const simdjson::dom::element element : messages) {
        simdjson::dom::object message;
        if (element.get(message) || textAt(message, "type") != "gemini") {
            continue;
        }
        const std::string_view modelText = textAt(message, "model");
        const QString model =
            QString::fromUtf8(modelText.data(), static_cast<qsizetype>(modelText.size()));
        if (!model.isEmpty()) {
            sums.messagesByModel[model] += 1;
        }
        std::optional<GeminiTokenUsage> usage = usageOf(message);
        if (!usage) {
            continue;
        }
        auto known = adjustable.constFind(model);
        if (known == adjustable.cend()) {
            known = adjustable.insert(model, GeminiModelPricing::mayAdjust(model));
        }
        if (*known) {
            // Priced at the time it was sent, though it counts for the session's first day.
            const base::Instant at =
                instantOf(textAt(message, "timestamp")).value_or(*sums.startTime);
            usage->premiumCost = GeminiModelPricing::premiumAdjustment(*usage, model, at);
        }
        const QString key = model.isEmpty() ? QString(GeminiSessionData::kUnattributed) : model;
        sums.usageByModel[key] += *usage;
    }
    return sums;
}

QList<GeminiSessionParser::ListedFile> GeminiSessionParser::sessionFiles(const QString& chats)
{
    // Straight from the directory with one stat per session file, relative to the folder: a
    // rescan of an unchanged tree is mostly this listing, so it must stay cheap.
    QList<ListedFile> files;
    DIR* folder = ::opendir(QFile::encodeName(chats).constData());
    if (folder == nullptr) {
        return files;
    }
    const int descriptor = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with("session-") || !name.ends_with(".json")) {
            continue;
        }
        struct stat status {};
        if (::fstatat(descriptor, entry->d_name, &status, 0) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        files.append({chats + u'/' + QFile::decodeName(entry->d_name),
                      {qint64(status.st_size),
                       qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
                       quint64(status.st_ino)}});
    }
    ::closedir(folder);
    return files;
}

std::optional<GeminiSessionParser::FileSums> GeminiSessionParser::sumsOf(const ListedFile& listed)
{
    const auto cached = m_cache.constFind(listed.path);
    if (cached != m_cache.cend() && cached->stamp == listed.stamp) {
        return cached->sums;
    }
    const QString name = QFileInfo(listed.path).fileName();
    const auto failed = m_failed.constFind(listed.path);
    std::optional<FileSums> sums;
    if (listed.stamp.size > kMaxSessionFileBytes) {
        m_problems.append(QStringLiteral("The Gemini session file %1 is larger than %2 MB and is "
                                         "not read.")
                              .arg(name)
                              .arg(kMaxSessionFileBytes >> 20));
    } else if (failed == m_failed.cend() || *failed != listed.stamp) {
        if (const std::optional<QByteArray> bytes =
                base::readFile(listed.path, kMaxSessionFileBytes)) {
            sums = parseFile(*bytes);
        }
    }
    if (!sums) {
        // Gemini CLI may be halfway through writing it: keep what it held last time, and read
        // it again once it changes.
        m_failed.insert(listed.path, listed.stamp);
        m_problems.append(QStringLiteral("The Gemini session file %1 could not be read; its last "
                                         "readable contents are used.")
                              .arg(name));
        return cached != m_cache.cend() ? std::optional(cached->sums) : std::nullopt;
    }
    m_failed.remove(listed.path);
    m_cache.insert(listed.path, CachedFile{listed.stamp, *sums});
    return sums;
}

GeminiSessionData GeminiSessionParser::scan(base::Instant now)
{
    m_problems.clear();
    const QDate today = m_calendar.date(now);
    const QDate monthStart(today.year(), today.month(), 1);
    const QDate end = today.addDays(2);
    GeminiWindow todayWindow{today, end, {}};
    GeminiWindow monthWindow{monthStart, end, {}};
    GeminiWindow last7{today.addDays(-6), end, {}};
    GeminiWindow last30{today.addDays(-29), end, {}};
    const QDate earliest = std::min(monthStart, last30.first);
    const qint64 earliestNanoseconds =
        qint64(std::floor(m_calendar.startOfDay(earliest).secondsSince1970)) * 1'000'000'000;

    GeminiSessionData data;
    QSet<QString> seen;
    for (const QString& chats : chatFolders()) {
        for (const ListedFile& listed : sessionFiles(chats)) {
            // A file last written before every window began before them too.
            if (listed.stamp.modifiedNanoseconds < earliestNanoseconds) {
                continue;
            }
            seen.insert(listed.path);
            const std::optional<FileSums> sums = sumsOf(listed);
            if (!sums || !sums->startTime) {
                continue;
            }
            // The whole session belongs to the day it began, whenever its messages came.
            const QDate started = m_calendar.date(*sums->startTime);
            data.todaySessions += todayWindow.holds(started) ? 1 : 0;
            data.monthSessions += monthWindow.holds(started) ? 1 : 0;
            todayWindow.add(started, sums->usageByModel);
            monthWindow.add(started, sums->usageByModel);
            last7.add(started, sums->usageByModel);
            last30.add(started, sums->usageByModel);
            if (monthWindow.holds(started)) {
                for (auto model = sums->messagesByModel.cbegin();
                     model != sums->messagesByModel.cend(); ++model) {
                    data.modelBreakdown[model.key()] += *model;
                }
            }
        }
    }
    // Forget files that went away, so the cache never outgrows the tree.
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        it = seen.contains(it.key()) ? std::next(it) : m_cache.erase(it);
    }
    for (auto it = m_failed.begin(); it != m_failed.end();) {
        it = seen.contains(it.key()) ? std::next(it) : m_failed.erase(it);
    }
    const auto close = [](const GeminiWindow& window, GeminiTokenUsage& tokens, double& cost,
                          GeminiModelUsage& byModel) {
        byModel = window.byModel;
        tokens = sumOf(byModel);
        cost = GeminiModelPricing::cost(byModel);
    };
    close(todayWindow, data.todayTokens, data.todayCost, data.todayByModel);
    close(monthWindow, data.monthTokens, data.monthCost, data.monthByModel);
    close(last7, data.last7Tokens, data.last7Cost, data.last7ByModel);
    close(last30, data.last30Tokens, data.last30Cost, data.last30ByModel);
    data.primaryModel = primaryModelOf(data.modelBreakdown);
    for (const QString& problem : m_problems) {
        qCDebug(lcGeminiParser, "%s", qUtf8Printable(problem));
    }
    return data;
}

} // namespace quillmere::providers::gemini
