#include "providers/antigravity/AntigravityTranscriptService.h"

#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Saturating.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <map>

namespace quillmere::providers::antigravity {
namespace {

using TokenCount = AntigravityActivitySummary::TokenCount;

constexpr qsizetype kAgyTitleGraphemes = 2000;
constexpr int kAgyDayWindow = 32;
constexpr int kAgyRecentSessionDays = 31;
constexpr qsizetype kAgyOlderSessions = 20;

struct AgyTranscriptEvent {
    QString type;
    base::Instant createdAt;
    QString content;
    QString thinking;
};

std::optional<AgyTranscriptEvent> agyDecodeEvent(QByteArrayView line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QLatin1StringView("type"));
    const QJsonValue created = object.value(QLatin1StringView("created_at"));
    if (!type.isString() || !created.isString()) {
        return std::nullopt;
    }
    AgyTranscriptEvent event;
    event.type = type.toString();
    event.createdAt =
        base::Instant::fromIso8601(created.toString()).value_or(base::Instant::distantPast());
    const QJsonValue content = object.value(QLatin1StringView("content"));
    const QJsonValue thinking = object.value(QLatin1StringView("thinking"));
    event.content = content.isString() ? content.toString() : QString();
    event.thinking = thinking.isString() ? thinking.toString() : QString();
    return event;
}

QList<AgyTranscriptEvent> agyReadEvents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    // A file that is not UTF-8 as a whole is not a transcript we can read.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    decoder.decode(bytes);
    if (decoder.hasError()) {
        return {};
    }
    QList<AgyTranscriptEvent> events;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) {
            end = bytes.size();
        }
        if (end > start) {
            if (std::optional<AgyTranscriptEvent> event =
                    agyDecodeEvent(QByteArrayView(bytes).sliced(start, end - start))) {
                events.append(std::move(*event));
            }
        }
        start = end + 1;
    }
    return events;
}

// The text between `open` and the first `close` after it (to the end without one).
QString agyBetween(const QString& text, qsizetype from, QLatin1StringView close)
{
    const qsizetype end = text.indexOf(close, from);
    return end < 0 ? text.mid(from) : text.mid(from, end - from);
}

std::optional<QString> agyTitle(const QString& content)
{
    const QLatin1StringView open("<USER_REQUEST>");
    const qsizetype at = content.indexOf(open);
    QString candidate =
        at < 0 ? content
               : agyBetween(content, at + open.size(), QLatin1StringView("</USER_REQUEST>"));
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, candidate);
    qsizetype count = 0;
    while (count < kAgyTitleGraphemes && graphemes.toNextBoundary() >= 0) {
        ++count;
    }
    if (count == kAgyTitleGraphemes && graphemes.position() >= 0) {
        candidate.truncate(graphemes.position());
    }
    return ui::popover::SessionUsage::cleanTitle(candidate);
}

template <typename Value>
Value& agyDayEntry(std::map<base::Instant, QHash<QString, Value>>& days, base::Instant day,
                   const QString& model)
{
    return days[day][model];
}

void agyAdd(TokenCount& into, const TokenCount& count)
{
    into.input = base::saturatingAdd(into.input, count.input);
    into.output = base::saturatingAdd(into.output, count.output);
    into.thinking = base::saturatingAdd(into.thinking, count.thinking);
}

} // namespace

AntigravityTranscriptService::AntigravityTranscriptService(QString home, base::Clock& clock)
    : m_home(std::move(home))
    , m_clock(clock)
{
}

AntigravityTranscriptService::~AntigravityTranscriptService() = default;

QCoro::Task<AntigravityActivitySummary> AntigravityTranscriptService::scan()
{
    const base::Instant now = m_clock.now();
    // Only the worker touches the cache; the executor drains before the service goes.
    auto work = [this, now] { return scanNow(now, base::Calendar()); };
    QFuture<AntigravityActivitySummary> scanning = m_worker.run(std::move(work));
    co_return co_await scanning;
}

AntigravityActivitySummary AntigravityTranscriptService::scanNow(base::Instant now,
                                                                 const base::Calendar& calendar)
{
    const QStringList files = transcriptFiles(m_home);
    if (files.isEmpty()) {
        return AntigravityActivitySummary::empty();
    }
    QList<AntigravityActivitySummary> summaries;
    summaries.reserve(files.size());
    std::map<QString, FileCacheEntry> seen;
    for (const QString& path : files) {
        const QFileInfo info(path);
        // Attributes that cannot be read leave the file uncached, summarised on every scan.
        const bool known = info.exists();
        const base::Instant mtime = base::Instant::fromDateTime(info.lastModified());
        const qint64 size = info.size();
        const auto cached = m_fileCache.find(path);
        if (known && cached != m_fileCache.end() && cached->second.mtime == mtime &&
            cached->second.size == size) {
            summaries.append(cached->second.summary);
            seen.insert(m_fileCache.extract(cached));
            continue;
        }
        AntigravityActivitySummary summary = summarizeTranscript(path, calendar);
        summaries.append(summary);
        if (known) {
            seen.insert_or_assign(path, FileCacheEntry{mtime, size, std::move(summary)});
        }
    }
    // What is left behind vanished from disk.
    m_fileCache = std::move(seen);
    return merge(summaries, now, calendar);
}

QStringList AntigravityTranscriptService::transcriptFiles(const QString& home)
{
    QStringList files;
    const QDir base(home);
    for (const char* root : {".gemini/antigravity/brain", ".gemini/antigravity-ide/brain",
                             ".gemini/antigravity-cli/brain"}) {
        const QDir folder(base.filePath(QLatin1StringView(root)));
        const QStringList entries =
            folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            const QString path =
                folder.filePath(entry) + QStringLiteral("/.system_generated/logs/transcript.jsonl");
            // Only regular files: a pipe or device would block the worker on its first read.
            if (QFileInfo(path).isFile()) {
                files.append(path);
            }
        }
    }
    files.sort();
    return files;
}

AntigravityActivitySummary
AntigravityTranscriptService::merge(const QList<AntigravityActivitySummary>& summaries,
                                    base::Instant now, const base::Calendar& calendar)
{
    AntigravityActivitySummary merged;
    QList<AntigravityActivitySummary::ModelActivity> activities;
    QList<ui::popover::SessionUsage> sessions;
    for (const AntigravityActivitySummary& summary : summaries) {
        merged.totalTurns = base::saturatingAdd(merged.totalTurns, summary.totalTurns);
        merged.estimatedTokens =
            base::saturatingAdd(merged.estimatedTokens, summary.estimatedTokens);
        if (summary.lastActivityAt) {
            merged.lastActivityAt = merged.lastActivityAt
                                        ? std::max(*merged.lastActivityAt, *summary.lastActivityAt)
                                        : summary.lastActivityAt;
        }
        for (const auto& [day, models] : summary.days) {
            AntigravityActivitySummary::DayModels& into = merged.days[day];
            for (auto model = models.constBegin(); model != models.constEnd(); ++model) {
                agyAdd(into[model.key()], model.value());
            }
        }
        for (const AntigravityActivitySummary::ModelActivity& activity : summary.modelActivities) {
            const QString id = activity.id();
            auto held = std::find_if(activities.begin(), activities.end(),
                                     [&id](const auto& entry) { return entry.id() == id; });
            if (held == activities.end()) {
                activities.append(activity);
                continue;
            }
            held->turns = base::saturatingAdd(held->turns, activity.turns);
            held->estimatedTokens =
                base::saturatingAdd(held->estimatedTokens, activity.estimatedTokens);
            held->lastSeen = std::max(held->lastSeen, activity.lastSeen);
        }
        sessions.append(summary.sessions);
    }
    std::stable_sort(activities.begin(), activities.end(),
                     [](const auto& a, const auto& b) { return a.lastSeen > b.lastSeen; });
    merged.modelActivities = std::move(activities);
    merged.sessions = pruneSessions(sessions, now, calendar);
    const base::Instant cutoff = calendar.addDays(calendar.startOfDay(now), -kAgyDayWindow);
    merged.days.erase(merged.days.begin(), merged.days.lower_bound(cutoff));
    return merged;
}

QList<ui::popover::SessionUsage>
AntigravityTranscriptService::pruneSessions(const QList<ui::popover::SessionUsage>& sessions,
                                            base::Instant now, const base::Calendar& calendar)
{
    const base::Instant cutoff = calendar.addDays(calendar.startOfDay(now), -kAgyRecentSessionDays);
    QList<ui::popover::SessionUsage> kept;
    QList<std::pair<qint64, const ui::popover::SessionUsage*>> older;
    for (const ui::popover::SessionUsage& session : sessions) {
        if (session.end >= cutoff) {
            kept.append(session);
        } else {
            older.append({session.totalTokens(), &session});
        }
    }
    std::sort(older.begin(), older.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second->id < b.second->id;
    });
    for (qsizetype i = 0; i < std::min(older.size(), kAgyOlderSessions); ++i) {
        kept.append(*older[i].second);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.end > b.end; });
    return kept;
}

QString AntigravityTranscriptService::source(const QString& path)
{
    return path.contains(QLatin1StringView("/antigravity-cli/")) ? QStringLiteral("CLI")
                                                                 : QStringLiteral("IDE");
}

qint64 AntigravityTranscriptService::estimateTokens(const QString& text)
{
    qint64 whole = 0;
    qint64 quarters = 0;
    for (const char32_t scalar : text.toUcs4()) {
        const bool cjk = (scalar >= 0x3040 && scalar <= 0x30FF) ||
                         (scalar >= 0x3400 && scalar <= 0x4DBF) ||
                         (scalar >= 0x4E00 && scalar <= 0x9FFF);
        if (cjk) {
            ++whole;
        } else {
            ++quarters;
        }
    }
    return whole + (quarters + 3) / 4;
}

std::optional<QString> AntigravityTranscriptService::selectedModel(const QString& type,
                                                                   const QString& content)
{
    if (type != u"USER_INPUT") {
        return std::nullopt;
    }
    const QLatin1StringView open("<USER_SETTINGS_CHANGE>");
    const qsizetype at = content.lastIndexOf(open);
    if (at < 0) {
        return std::nullopt;
    }
    const QString block =
        agyBetween(content, at + open.size(), QLatin1StringView("</USER_SETTINGS_CHANGE>"));
    if (!block.contains(QLatin1StringView("Model Selection"))) {
        return std::nullopt;
    }
    static const QRegularExpression kChange(
        QStringLiteral("changed setting `Model Selection` from .*? to (.+?)\\. No need to comment"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = kChange.match(block);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).trimmed();
}

AntigravityActivitySummary
AntigravityTranscriptService::summarizeTranscript(const QString& path,
                                                  const base::Calendar& calendar)
{
    const QString product = source(path);
    AntigravityActivitySummary summary;
    qint64 running = 0;
    qint64 mark = 0;
    std::optional<QString> model;
    std::optional<QString> title;
    std::optional<base::Instant> firstTurn;
    std::optional<base::Instant> lastTurn;
    QList<AntigravityActivitySummary::ModelActivity> activities;
    ui::popover::SessionDays sessionDays;
    for (const AgyTranscriptEvent& event : agyReadEvents(path)) {
        if (std::optional<QString> chosen = selectedModel(event.type, event.content)) {
            model = chosen;
        }
        if (!title && event.type == u"USER_INPUT") {
            title = agyTitle(event.content);
        }
        const qint64 output = estimateTokens(event.content);
        const qint64 thinking = estimateTokens(event.thinking);
        const qint64 own = base::saturatingAdd(output, thinking);
        if (event.type == u"PLANNER_RESPONSE") {
            const QString name = model.value_or(QStringLiteral("Antigravity"));
            const qint64 input = std::max<qint64>(running - mark, 0);
            const qint64 turnTokens = base::saturatingAdd(input, own);
            if (turnTokens > 0) {
                summary.totalTurns += 1;
                summary.estimatedTokens = base::saturatingAdd(summary.estimatedTokens, turnTokens);
                lastTurn = lastTurn ? std::max(*lastTurn, event.createdAt) : event.createdAt;
                firstTurn = firstTurn ? std::min(*firstTurn, event.createdAt) : event.createdAt;
                const base::Instant day = calendar.startOfDay(event.createdAt);
                TokenCount& count = agyDayEntry(summary.days, day, name);
                count.input = base::saturatingAdd(count.input, input);
                count.output = base::saturatingAdd(count.output, output);
                count.thinking = base::saturatingAdd(count.thinking, thinking);
                ui::popover::SessionModelUsage& usage = agyDayEntry(sessionDays, day, name);
                usage.inputTokens = base::saturatingAdd(usage.inputTokens, input);
                usage.outputTokens = base::saturatingAdd(usage.outputTokens, own);
                const QString id = product + u'-' + name;
                auto activity = std::find_if(activities.begin(), activities.end(),
                                             [&id](const auto& entry) { return entry.id() == id; });
                if (activity == activities.end()) {
                    activities.append({name, product, 0, 0, event.createdAt});
                    activity = activities.end() - 1;
                }
                activity->turns += 1;
                activity->estimatedTokens =
                    base::saturatingAdd(activity->estimatedTokens, turnTokens);
                activity->lastSeen = std::max(activity->lastSeen, event.createdAt);
                mark = running;
            }
        }
        running = base::saturatingAdd(running, own);
    }
    summary.modelActivities = activities;
    summary.lastActivityAt = lastTurn;
    if (firstTurn && lastTurn) {
        ui::popover::SessionUsage session;
        // The conversation's folder sits three levels above the transcript.
        const QString logsFolder = QFileInfo(path).dir().absolutePath();
        session.id =
            product + u'-' + QFileInfo(QFileInfo(QFileInfo(logsFolder).path()).path()).fileName();
        session.title = title;
        session.project = product;
        session.start = *firstTurn;
        session.end = *lastTurn;
        session.days = std::move(sessionDays);
        summary.sessions.append(session);
    }
    return summary;
}

} // namespace quillmere::providers::antigravity
