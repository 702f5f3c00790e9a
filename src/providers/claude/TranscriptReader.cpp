#include "providers/claude/TranscriptReader.h"

#include "insights/PromptClassification.h"
#include "insights/SessionUsage.h"
#include "platform/LogReader.h"
#include "providers/claude/TranscriptStampDays.h"

#include <algorithm>
#include <iterator>

namespace quillmere::providers::claude {
namespace {

namespace ClaudeAutomation = insights::ClaudeAutomation;
using insights::SessionUsage;

QString textOf(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Only an append keeps what was read valid: a file replaced by another, rewritten without
// growing, or rewritten in place longer with the bytes read before changed, is read again from
// its start. Lines without a timestamp count on the day of the file's modification: once that day
// moves, the lines read before belong to the new day too.
bool canContinue(const CachedFile* cached, const TranscriptFile& file,
                 const base::Calendar& calendar, const platform::LogFile& log)
{
    const FileIdentity& now = file.identity;
    return cached && cached->parsedBytes >= 1 && cached->isComplete() &&
           cached->identity.device == now.device && cached->identity.inode == now.inode &&
           now.size > cached->identity.size && now.size >= cached->parsedBytes &&
           calendar.startOfDay(cached->modDate) == calendar.startOfDay(file.modDate) &&
           cached->parsedDigest != 0 && log.edgeDigest(cached->parsedBytes) == cached->parsedDigest;
}

QUtf8StringView utf8Of(std::string_view text)
{
    return QUtf8StringView(text.data(), static_cast<qsizetype>(text.size()));
}

ClaudeAutomation::UserLine userLineOf(const TranscriptLine& line)
{
    return {line.hasToolUseResult,
            line.isMeta,
            line.isCompactSummary,
            line.isVisibleInTranscriptOnly,
            line.promptSourceIsSystem,
            line.originIsTaskNotification,
            line.promptText ? std::optional<QAnyStringView>(utf8Of(*line.promptText))
                            : std::nullopt};
}

std::optional<QAnyStringView> utf8Of(const std::optional<std::string_view>& text)
{
    return text ? std::optional<QAnyStringView>(utf8Of(*text)) : std::nullopt;
}

} // namespace

TranscriptIdentity isSubagentTranscript(const QString& path)
{
    // Read off the path's text as a file's path, name and base name would give them, without
    // the three file descriptions that cost a restart more than the rest of its listing work.
    const auto folderOf = [](QStringView of) -> QStringView {
        const qsizetype slash = of.lastIndexOf(u'/');
        return slash < 0 ? QStringView(u".") : slash == 0 ? QStringView(u"/") : of.left(slash);
    };
    const auto nameOf = [](QStringView of) { return of.mid(of.lastIndexOf(u'/') + 1); };
    const QStringView folder = folderOf(path);
    if (nameOf(folder) == u"subagents") {
        return {nameOf(folderOf(folder)).toString(), true};
    }
    const QStringView name = nameOf(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return {(dot < 0 ? name : name.left(dot)).toString(), false};
}

FileParseResult TranscriptReader::parseFileIfChanged(const TranscriptFile& file,
                                                     const CachedFile* cached,
                                                     const base::Calendar& calendar)
{
    if (m_daysZone != calendar.timeZone()) {
        m_days = {};
        m_daysZone = calendar.timeZone();
    }
    // One open file for the check and the read it vouches for.
    const platform::LogFile log(file.path);
    const bool continuing = canContinue(cached, file, calendar, log);
    ReadState state{calendar, file.modDate, {}, {}, {}, {}, {}, {}, {}, {}};
    // The replies gather in a list kept from file to file, whose memory is touched once: a
    // list grown step by step, then cut to size, moved every reply two or three times.
    state.replies = std::move(m_replies);
    state.replies.clear();
    if (continuing) {
        state.days = cached->days;
        state.replies.reserve(cached->replies.size());
        state.replies.assign(cached->replies.begin(), cached->replies.end());
        state.meta = *cached->sessionMeta;
        state.origins = *cached->origins;
    } else {
        // The prompt groups too gather in a list kept from file to file.
        std::swap(state.origins.groups, m_groups);
    }
    // Room for the replies the unread part may hold at its most (one in about 2 KB): a table
    // grown step by step moved every entry several times. The table lasts one read.
    const qint64 unread = file.identity.size - (continuing ? cached->parsedBytes : 0);
    state.replyIndex.reserve(static_cast<qsizetype>(state.replies.size()) +
                             static_cast<qsizetype>(unread / 2048));
    // Prompts stand further apart than replies (one in about 4 KB where they are most dense).
    state.origins.groups.reserve(state.origins.groups.size() +
                                 static_cast<qsizetype>(unread / 4096));
    for (std::size_t at = 0; at < state.replies.size(); ++at) {
        state.replyIndex.insert(state.replies[at].key, at);
    }
    if (!state.origins.sent) {
        state.origins.sent.emplace();
    }
    // A read from the start notes its days for a backfill waiting for them.
    std::optional<TranscriptStampDays::Collector> stamps;
    if (!continuing && TranscriptStampDays::shared().collects(file.path)) {
        stamps.emplace(calendar);
    }
    if (std::optional<FileParseResult> result =
            read(log, continuing ? cached->parsedBytes : 0, state, stamps ? &*stamps : nullptr)) {
        if (stamps) {
            TranscriptStampDays::shared().note(file.path, stamps->finish(file.identity));
        }
        result->continued = continuing;
        result->parsedDigest = log.edgeDigest(result->parsedBytes);
        return std::move(*result);
    }
    if (continuing) {
        return parseFileIfChanged(file, nullptr, calendar);
    }
    return {};
}

std::optional<FileParseResult> TranscriptReader::read(const platform::LogFile& log, qint64 offset,
                                                      ReadState& state,
                                                      TranscriptStampDays::Collector* stamps)
{
    const std::optional<qint64> end =
        log.readLinesAt(offset, [this, &log, &state, stamps](std::string_view line, qint64 at) {
            // A zstd log's offsets count its decoded bytes, which no read at an offset meets.
            state.lineAt = log.isCompressed() ? -1 : at;
            parseLine(line, line.size() + platform::kLogLinePadding, state);
            if (stamps) {
                stamps->note(line);
            }
        });
    if (!end) {
        return std::nullopt;
    }
    insights::ClaudeAutomation::PromptGroups groups = state.origins.groups.takePacked();
    m_groups = std::move(state.origins.groups); // emptied, with its room
    state.origins.groups = std::move(groups);
    // The list stays in the cache as long as the file: packed once into one of its size, its
    // replies naming the groups just packed.
    CountedReplies replies(state.replies, state.origins.groups);
    keepReplyStorage(std::move(state.replies));
    return FileParseResult{std::move(state.days), std::move(replies),       *end, 0,
                           std::move(state.meta), std::move(state.origins), false};
}

void TranscriptReader::releaseStorage()
{
    m_decoder.releaseBuffers();
    m_line = TranscriptLine();
    m_toolCalls = {};
    m_replies = {};
    m_groups = ClaudeAutomation::PromptGroups();
    platform::releaseLineStorage();
}

void TranscriptReader::keepReplyStorage(std::vector<CountedReply>&& replies)
{
    // The room of a very long transcript (over 600 KB of replies) goes back to the allocator:
    // the engine keeps its reader as long as the program runs.
    constexpr std::size_t kKeptReplies = 4096;
    if (replies.capacity() <= kKeptReplies) {
        replies.clear();
        m_replies = std::move(replies);
    }
}

void TranscriptReader::parseLine(std::string_view text, std::size_t capacity, ReadState& state)
{
    ++m_linesRead;
    TranscriptLine& line = m_line;
    if (!m_decoder.decode(text, capacity, line)) {
        return;
    }
    const std::optional<base::Instant> timestamp = line.timestamp;
    const base::Instant day = timestamp
                                  ? state.day.dayOf(*timestamp, state.calendar, m_days)
                                  : state.undatedDay.dayOf(state.modDate, state.calendar, m_days);
    SessionMeta& meta = state.meta;
    if (timestamp) {
        if (!meta.firstActivity || *meta.firstActivity > *timestamp) {
            meta.firstActivity = timestamp;
        }
        if (!meta.lastActivity || *meta.lastActivity < *timestamp) {
            meta.lastActivity = timestamp;
        }
    }
    if (!meta.cwd && line.cwd && !line.cwd->empty()) {
        meta.cwd = textOf(*line.cwd);
    }
    if (!state.origins.headless && line.entrypoint &&
        ClaudeAutomation::isHeadlessEntrypoint(utf8Of(*line.entrypoint))) {
        state.origins.headless = true;
    }
    switch (line.type) {
    case TranscriptLine::Type::Absent:
    case TranscriptLine::Type::Other:
        return;
    case TranscriptLine::Type::AiTitle:
        if (line.aiTitle) {
            if (std::optional<QString> title = SessionUsage::cleanTitle(textOf(*line.aiTitle))) {
                meta.aiTitle = std::move(title);
            }
        }
        return;
    case TranscriptLine::Type::User: {
        const ClaudeAutomation::UserLine user = userLineOf(line);
        if (const std::optional<ClaudeAutomation::TemplateKey> key =
                ClaudeAutomation::classifyUserLine(user)) {
            // The label waits until a view shows the group's template: few ever do.
            state.origins.recordPrompt(*key, timestamp, day, std::nullopt, nullptr, state.lineAt);
        }
        if (!meta.firstPrompt && !line.isMeta && line.promptText) {
            meta.firstPrompt = SessionUsage::cleanTitle(textOf(*line.promptText));
        }
        return;
    }
    case TranscriptLine::Type::Assistant:
        handleAssistant(line, day, state);
        return;
    }
}

std::optional<QByteArray> TranscriptReader::promptLabel(const QString& path,
                                                        ClaudeAutomation::TemplateKey key,
                                                        qint64 end, quint64 digest,
                                                        qint64 firstLine)
{
    const platform::LogFile log(path);
    if (!log.isOpen() || (digest != 0 && log.edgeDigest(end) != digest)) {
        return std::nullopt;
    }
    // The label of a line that is a prompt of the group (`ofGroup`), if it gives one.
    const auto labelOfLine = [this, key](std::string_view text, bool& ofGroup) {
        ofGroup = false;
        if (!m_decoder.decode(text, text.size() + platform::kLogLinePadding, m_line) ||
            m_line.type != TranscriptLine::Type::User) {
            return std::optional<QByteArray>();
        }
        const ClaudeAutomation::UserLine user = userLineOf(m_line);
        const std::optional<ClaudeAutomation::TemplateKey> lineKey =
            ClaudeAutomation::classifyUserLine(user);
        ofGroup = lineKey == key;
        return ofGroup && user.promptText ? ClaudeAutomation::promptLabelUtf8(*user.promptText)
                                          : std::nullopt;
    };
    qint64 from = 0;
    if (firstLine >= 0 && firstLine < end) {
        const std::optional<std::size_t> size =
            log.lineAt(firstLine, m_lineBuffer, static_cast<std::size_t>(end - firstLine));
        bool ofGroup = false;
        if (size) {
            if (std::optional<QByteArray> label =
                    labelOfLine(std::string_view(m_lineBuffer.data(), *size), ofGroup)) {
                return label;
            }
        }
        // The group's first prompt gave none: a later one of it may.
        if (ofGroup) {
            from = firstLine + static_cast<qint64>(*size) + 1;
        }
    }
    std::optional<QByteArray> found;
    (void)log.readLinesAt(from, [&](std::string_view text, qint64 at) {
        bool ofGroup = false;
        if (!found && at < end) {
            found = labelOfLine(text, ofGroup);
        }
    });
    return found;
}

ModelName TranscriptReader::modelOf(std::optional<std::string_view> model)
{
    if (!model) {
        return {};
    }
    // The decoder's texts are valid UTF-8, so equal bytes are equal names.
    for (const KnownModel& known : m_models) {
        if (known.name && known.utf8 == *model) {
            m_lastRow = known.row;
            return known.name;
        }
    }
    KnownModel& known = m_models[m_nextModel];
    m_nextModel = (m_nextModel + 1) % m_models.size();
    known.name = textOf(*model);
    known.utf8.assign(*model);
    known.row = &pricing(*model);
    m_lastRow = known.row;
    return known.name;
}

const PricingRow& TranscriptReader::rowOf(std::optional<std::string_view> model) const
{
    // Looking a row up lowers the name and searches it for every key of the table.
    static const PricingRow& unattributed = pricing(std::string_view("<unattributed>"));
    return model ? *m_lastRow : unattributed;
}

void TranscriptReader::handleAssistant(const TranscriptLine& line, base::Instant day,
                                       ReadState& state)
{
    if (!line.toolUses.empty()) {
        m_toolCalls.clear();
        for (const TranscriptLine::ToolUse& use : line.toolUses) {
            m_toolCalls.append(
                {utf8Of(use.name), utf8Of(use.prompt), utf8Of(use.message), utf8Of(use.task)});
        }
        state.origins.noteEarliest(ClaudeAutomation::delegatedPrompts(m_toolCalls), line.timestamp);
    }
    if (!line.messageIsObject || !line.hasUsage) {
        return;
    }
    const ModelName model = modelOf(line.model);
    ClaudeTokenUsage usage = line.usage;
    usage.premiumCost = premiumCost(usage, rowOf(line.model), line.speed, line.inferenceGeo);
    if (!line.messageId) {
        addUsage(state.days, day, model, usage);
        state.origins.addCost(day, state.prices.cost(usage, model));
        return;
    }
    const ReplyKey key = CountedReply::keyOf(*line.messageId, line.requestId);
    const auto found = state.replyIndex.constFind(key);
    if (found == state.replyIndex.cend()) {
        state.replyIndex.insert(key, state.replies.size());
        state.origins.addCost(day, state.prices.cost(usage, model));
        state.replies.push_back({key, day, model, usage, state.origins.current});
        return;
    }
    // Another copy of a reply this file counted already: the cost moves to the copy kept.
    CountedReply& kept = state.replies[found.value()];
    if (!replacesUsage(kept.usage, usage)) {
        absorbCopy(kept, day, model, usage); // the day and model alone may move
        return;
    }
    // The earlier reading comes back from the group that got it, however many prompts came
    // since; the new one goes to the prompt being answered now.
    const double earlier = state.prices.cost(kept.usage, kept.model);
    if (kept.group) {
        state.origins.takeBack(*kept.group, kept.day, earlier);
    } else {
        state.origins.addCost(kept.day, -earlier);
    }
    absorbCopy(kept, day, model, usage);
    state.origins.addCost(kept.day, state.prices.cost(kept.usage, kept.model));
    kept.group = state.origins.current;
}

} // namespace quillmere::providers::claude
