#include "providers/gemini/GeminiSessionParser.h"

#include "base/Json.h"
#include "providers/common/ProviderLogging.h"
#include "providers/gemini/GeminiModelPricing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace quillmere::providers::gemini {

namespace {

// A token count: a whole JSON number of at least 0; anything else counts 0.
qint64 tokenCount(const QJsonObject& tokens, const char* key)
{
    const QJsonValue value = tokens.value(QLatin1StringView(key));
    if (!value.isDouble()) {
        return 0;
    }
    const std::optional<qint64> count = base::json::looseInteger(value);
    return std::max<qint64>(count.value_or(0), 0);
}

std::optional<base::Instant> instantOf(const QJsonValue& value)
{
    return value.isString() ? base::Instant::fromIso8601(value.toString()) : std::nullopt;
}

bool isSessionFile(const QFileInfo& info)
{
    return info.isFile() && info.fileName().startsWith(QLatin1StringView("session-")) &&
           info.suffix() == QLatin1StringView("json");
}

// The running sums of one window.
struct GeminiWindow {
    QDate first;
    GeminiModelUsage byModel;

    void add(QDate day, const GeminiModelUsage& usage)
    {
        if (day < first) {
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

std::optional<GeminiSessionParser::FileSums>
GeminiSessionParser::parseFile(const QByteArray& bytes, const base::Calendar& calendar)
{
    const std::optional<QJsonObject> json = base::json::parseObject(bytes);
    const QJsonValue start = json ? json->value(QLatin1StringView("startTime")) : QJsonValue();
    if (!start.isString()) {
        return std::nullopt;
    }
    FileSums sums;
    sums.startTime = base::Instant::fromIso8601(start.toString());
    const QJsonValue messages = json->value(QLatin1StringView("messages"));
    if (!messages.isArray()) {
        return sums;
    }
    for (const QJsonValue& value : messages.toArray()) {
        const QJsonObject message = value.toObject();
        if (message.value(QLatin1StringView("type")) != QJsonValue(QStringLiteral("gemini"))) {
            continue;
        }
        std::optional<base::Instant> at = instantOf(message.value(QLatin1StringView("timestamp")));
        if (!at) {
            at = sums.startTime;
        }
        if (!at) {
            continue; // neither the message nor its session has a readable time
        }
        const QDate day = calendar.date(*at);
        const QJsonValue modelValue = message.value(QLatin1StringView("model"));
        const QString model = modelValue.isString() ? modelValue.toString() : QString();
        if (!model.isEmpty()) {
            sums.messagesByDay[day][model] += 1;
        }
        const QJsonValue tokensValue = message.value(QLatin1StringView("tokens"));
        if (!tokensValue.isObject()) {
            continue;
        }
        const QJsonObject tokens = tokensValue.toObject();
        GeminiTokenUsage usage;
        usage.input = tokenCount(tokens, "input");
        usage.output = tokenCount(tokens, "output");
        usage.cached = tokenCount(tokens, "cached");
        usage.thoughts = tokenCount(tokens, "thoughts");
        usage.tool = tokenCount(tokens, "tool");
        usage.total = tokenCount(tokens, "total");
        usage.premiumCost = GeminiModelPricing::premiumAdjustment(usage, model, *at);
        const QString key = model.isEmpty() ? QString(GeminiSessionData::kUnattributed) : model;
        sums.usageByDay[day][key] += usage;
    }
    return sums;
}

std::optional<GeminiSessionParser::FileSums>
GeminiSessionParser::sumsOf(const QString& path, qint64 size, const QDateTime& modified)
{
    const auto cached = m_cache.constFind(path);
    if (cached != m_cache.cend() && cached->size == size && cached->modified == modified) {
        return cached->sums;
    }
    QFile file(path);
    std::optional<FileSums> sums;
    if (file.open(QIODevice::ReadOnly)) {
        sums = parseFile(file.readAll(), m_calendar);
    }
    if (!sums) {
        // Gemini CLI may be halfway through writing it: keep what it held last time.
        m_problems.append(QStringLiteral("The Gemini session file %1 could not be read; its last "
                                         "readable contents are used.")
                              .arg(QFileInfo(path).fileName()));
        return cached != m_cache.cend() ? std::optional(cached->sums) : std::nullopt;
    }
    m_cache.insert(path, CachedFile{size, modified, *sums});
    return sums;
}

GeminiSessionData GeminiSessionParser::scan(base::Instant now)
{
    m_problems.clear();
    const QDate today = m_calendar.date(now);
    const QDate monthStart(today.year(), today.month(), 1);
    GeminiWindow todayWindow{today, {}};
    GeminiWindow monthWindow{monthStart, {}};
    GeminiWindow last7{today.addDays(-6), {}};
    GeminiWindow last30{today.addDays(-29), {}};
    const QDate earliest = std::min(monthStart, last30.first);
    const base::Instant earliestStart = m_calendar.startOfDay(earliest);

    GeminiSessionData data;
    QSet<QString> seen;
    for (const QString& chats : chatFolders()) {
        const QFileInfoList entries = QDir(chats).entryInfoList(QDir::Files | QDir::Hidden);
        for (const QFileInfo& info : entries) {
            if (!isSessionFile(info)) {
                continue;
            }
            const QDateTime modified = info.lastModified();
            // A file last written before every window holds no message inside one.
            if (base::Instant::fromDateTime(modified) < earliestStart) {
                continue;
            }
            const QString path = info.absoluteFilePath();
            seen.insert(path);
            const std::optional<FileSums> sums = sumsOf(path, info.size(), modified);
            if (!sums || !sums->startTime) {
                continue;
            }
            const QDate started = m_calendar.date(*sums->startTime);
            data.todaySessions += started >= today ? 1 : 0;
            data.monthSessions += started >= monthStart ? 1 : 0;
            for (auto day = sums->usageByDay.cbegin(); day != sums->usageByDay.cend(); ++day) {
                todayWindow.add(day.key(), *day);
                monthWindow.add(day.key(), *day);
                last7.add(day.key(), *day);
                last30.add(day.key(), *day);
            }
            for (auto day = sums->messagesByDay.cbegin(); day != sums->messagesByDay.cend();
                 ++day) {
                if (day.key() < monthStart) {
                    continue;
                }
                for (auto model = day->cbegin(); model != day->cend(); ++model) {
                    data.modelBreakdown[model.key()] += *model;
                }
            }
        }
    }
    // Forget files that went away, so the cache never outgrows the tree.
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        it = seen.contains(it.key()) ? std::next(it) : m_cache.erase(it);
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
        qCInfo(lcProviders, "[GeminiParser] %s", qUtf8Printable(problem));
    }
    return data;
}

} // namespace quillmere::providers::gemini
