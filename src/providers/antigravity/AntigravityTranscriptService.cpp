/*
 * Estimates Antigravity activity from the transcripts on disk, since token counts are derived here
 * from the length of the text. A scan lists the transcript files, summarizes those whose date or
 * size changed, takes the other summaries from the cache, and merges them into one result. Within
 * a transcript the events are read in order, because a model choice and the text before a response
 * affect the turns that follow. The caches belong to the worker, where scanNow runs, and the
 * merged result is reused while neither the files nor the day change.
 */
#include "providers/antigravity/AntigravityTranscriptService.h"

#include "base/Calendar.h"
#include "base/Characters.h"
#include "base/Clock.h"
#include "base/Files.h"
#include "base/Saturating.h"
#include "platform/JsonLineParser.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <dirent.h>
#include <simdjson.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace quillmere::providers::antigravity {
namespace {

using TokenCount = AntigravityActivitySummary::TokenCount;

// Limits the text handed to title cleaning, as a request can be very long.
constexpr qsizetype kAgyTitleGraphemes = 2000;
// Days further back than this leave the per-day maps in merge, while the overall totals still
// include them.
constexpr int kAgyDayWindow = 32;
constexpr int kAgyRecentSessionDays = 31;
// How many sessions that ended before the recent span are kept, chosen by token count.
constexpr qsizetype kAgyOlderSessions = 20;

// One decoded line. The texts point into the parser and live until the next line is read.
struct AgyTranscriptEvent {
    std::string_view type;
    std::string_view createdAt;
    std::string_view content;
    std::string_view thinking;
};

// An event needs a string "type" and "created_at"; "content" and "thinking" that are not
// strings read as empty. nullopt for a line that is not one JSON object.
std::optional<AgyTranscriptEvent> agyDecodeEvent(platform::JsonLineParser& parser,
                                                 std::string_view line, std::size_t capacity)
{
    // simdjson parses on demand and moves only forward, so each field is handled as it comes, and
    // an error found late still rejects the whole line.
    simdjson::ondemand::document document;
    simdjson::ondemand::object object;
    if (parser.iterate(line, capacity, document) || document.get_object().get(object)) {
        return std::nullopt;
    }
    AgyTranscriptEvent event;
    bool hasType = false;
    bool hasCreatedAt = false;
    for (auto field : object) {
        std::string_view key;
        simdjson::ondemand::value value;
        // The key has to be read before the value, because reading the value moves the parser past
        // it.
        if (field.unescaped_key().get(key) || field.value().get(value)) {
            return std::nullopt;
        }
        // Stays null for other keys, whose values are then left unread and skipped by the next
        // step of the loop.
        std::string_view* into = nullptr;
        bool* present = nullptr;
        if (key == "type") {
            into = &event.type;
            present = &hasType;
        } else if (key == "created_at") {
            into = &event.createdAt;
            present = &hasCreatedAt;
        } else if (key == "content") {
            into = &event.content;
        } else if (key == "thinking") {
            into = &event.thinking;
        }
        // Looks at the kind without consuming the value. A "content" that is an object or null
        // therefore leaves the text empty instead of rejecting the line.
        simdjson::ondemand::json_type kind;
        if (value.type().get(kind)) {
            return std::nullopt;
        }
        if (into && kind == simdjson::ondemand::json_type::string) {
            if (value.get_string().get(*into)) {
                return std::nullopt;
            }
            if (present) {
                *present = true;
            }
        }
    }
    // Whatever follows the object makes the line no JSON text.
    const char* rest = nullptr;
    // At the end of the input current_location gives an error, so success here means that text is
    // left after the object.
    if (!document.current_location().get(rest) || !hasType || !hasCreatedAt) {
        return std::nullopt;
    }
    return event;
}

// Calls `visit` with each event of the file, in order; nothing for a file that cannot be read.
// A line with invalid UTF-8 is read with the bad bytes replaced, so one bad byte costs no
// turn. The file is held once, with the parser's padding.
template <typename Visit>
void agyForEachEvent(const QString& path, Visit visit)
{
    QFile file;
    if (!base::openRegularFile(file, path, base::Links::follow)) {
        return;
    }
    // Bytes appended after this point wait for the next scan. The cache entry holds the attributes
    // taken before the file was opened, so such growth shows as a change then.
    const qint64 expected = std::max<qint64>(file.size(), 0);
    // simdjson reads past the end of its input, so the buffer carries the padding it asks for.
    std::string bytes(static_cast<std::size_t>(expected) + simdjson::SIMDJSON_PADDING, '\0');
    const qint64 read = file.read(bytes.data(), expected);
    if (read < 0) {
        return;
    }
    // The count really read sets the end, as the file may have shrunk since its size was taken.
    const std::size_t size = static_cast<std::size_t>(read);
    platform::JsonLineParser parser;
    std::size_t start = 0;
    while (start < size) {
        const char* newline =
            static_cast<const char*>(std::memchr(bytes.data() + start, '\n', size - start));
        const std::size_t end = newline ? static_cast<std::size_t>(newline - bytes.data()) : size;
        // Empty lines are skipped before they reach the parser.
        if (end > start) {
            const std::string_view line(bytes.data() + start, end - start);
            // The capacity runs from the line to the end of the whole buffer. For earlier lines
            // the text that follows serves as padding, and for the last line the extra bytes do,
            // so no line has to be copied.
            if (const std::optional<AgyTranscriptEvent> event =
                    agyDecodeEvent(parser, line, bytes.size() - start)) {
                visit(*event);
            }
        }
        // Without a final newline `end` is the size, so this steps past it and ends the loop.
        start = end + 1;
    }
}

// The estimate of UTF-8 text: a whole token per kana or CJK ideograph, a quarter per other
// scalar, rounded up.
qint64 agyEstimateUtf8(std::string_view text)
{
    // Quarters are summed as integers and rounded once at the end. Twelve ASCII letters make 12
    // quarters and 3 tokens; two kana and five ASCII letters make 2 whole tokens and 5 quarters,
    // which round up to 2, so 4 in all. Empty text gives 0.
    qint64 whole = 0;
    qint64 quarters = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t at = 0;
    while (at < size) {
        // Runs of ASCII, eight bytes at a time.
        std::uint64_t word = 0;
        if (at + sizeof(word) <= size) {
            // memcpy lets the eight bytes start at any address, which a cast pointer would not.
            std::memcpy(&word, bytes + at, sizeof(word));
            // The mask picks the top bit of each byte, which is set only outside ASCII. One such
            // byte sends the step to the slower path below, and the fast path is tried again after
            // it.
            if ((word & 0x8080808080808080ull) == 0) {
                quarters += sizeof(word);
                at += sizeof(word);
                continue;
            }
        }
        const unsigned char lead = bytes[at];
        if (lead < 0x80) {
            ++quarters;
            ++at;
        } else if ((lead & 0xF0) == 0xE0 && at + 2 < size) {
            const char32_t scalar =
                ((lead & 0x0Fu) << 12) | ((bytes[at + 1] & 0x3Fu) << 6) | (bytes[at + 2] & 0x3Fu);
            const bool cjk = (scalar >= 0x3040 && scalar <= 0x30FF) ||
                             (scalar >= 0x3400 && scalar <= 0x4DBF) ||
                             (scalar >= 0x4E00 && scalar <= 0x9FFF);
            ++(cjk ? whole : quarters);
            at += 3;
        } else {
            // Two-byte and four-byte scalars count a quarter each, whatever their script. A stray
            // continuation byte, or a three-byte lead too near the end, moves on by one, so the
            // loop always advances.
            ++quarters;
            at += (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF8) == 0xF0 ? 4 : 1;
        }
    }
    return whole + (quarters + 3) / 4;
}

// A transcript file and the attributes its cache entry is checked against.
struct AgyTranscriptFile {
    QString path;
    base::Instant mtime;
    qint64 size = 0;
};

// The transcript files under the three "brain" folders, sorted by path, with their attributes:
// one readdir per folder and one stat per conversation, so an unchanged tree costs little.
QList<AgyTranscriptFile> agyTranscriptInfos(const QString& home)
{
    QList<AgyTranscriptFile> files;
    // A folder that cannot be opened is passed over, so any mix of the three products may be
    // present.
    for (const char* root : {".gemini/antigravity/brain", ".gemini/antigravity-ide/brain",
                             ".gemini/antigravity-cli/brain"}) {
        const QByteArray folder = QFile::encodeName(home) + '/' + root;
        DIR* const directory = ::opendir(folder.constData());
        if (!directory) {
            continue;
        }
        while (const dirent* entry = ::readdir(directory)) {
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") {
                continue;
            }
            // Relative to the open folder: the kernel resolves only the conversation's part.
            const QByteArray relative =
                QByteArray(entry->d_name) + "/.system_generated/logs/transcript.jsonl";
            struct stat status {};
            // Only regular files: a pipe or device would block the worker on its first read.
            if (::fstatat(::dirfd(directory), relative.constData(), &status, 0) != 0 ||
                !S_ISREG(status.st_mode)) {
                continue;
            }
            // Both the date and the size are kept because either can change without the other.
            files.append({QFile::decodeName(folder + '/' + relative),
                          base::Instant::fromSecondsSince1970(
                              static_cast<double>(status.st_mtim.tv_sec) +
                              static_cast<double>(status.st_mtim.tv_nsec) / 1e9),
                          static_cast<qint64>(status.st_size)});
        }
        ::closedir(directory);
    }
    // readdir promises no order, and ties in the later stable sorts fall back to this one, so
    // sorting keeps the result the same between scans.
    std::sort(
        files.begin(), files.end(),
        [](const AgyTranscriptFile& a, const AgyTranscriptFile& b) { return a.path < b.path; });
    return files;
}

QString agyText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The text between `open` and the first `close` after it (to the end without one).
QString agyBetween(const QString& text, qsizetype from, QLatin1StringView close)
{
    const qsizetype end = text.indexOf(close, from);
    return end < 0 ? text.mid(from) : text.mid(from, end - from);
}

// Takes the text of the first request tag, or the whole content when there is no tag. A result
// without a value lets summarizeTranscript try the next user input.
std::optional<QString> agyTitle(const QString& content)
{
    const QLatin1StringView open("<USER_REQUEST>");
    const qsizetype at = content.indexOf(open);
    const QString candidate =
        at < 0 ? content
               : agyBetween(content, at + open.size(), QLatin1StringView("</USER_REQUEST>"));
    return insights::SessionUsage::cleanTitle(base::leftCharacters(candidate, kAgyTitleGraphemes));
}

// `days`: a map by day of maps by model.
template <typename Days>
auto& agyDayEntry(Days& days, base::Instant day, const QString& model)
{
    // The subscripts create a missing day or model with empty counts, so callers can add to the
    // result at once.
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

// The time is read before the work is queued, so the result refers to the moment of the call even
// if the worker is busy with an earlier scan.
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
    const QList<AgyTranscriptFile> files = agyTranscriptInfos(m_home);
    if (files.isEmpty()) {
        // The entries wait for the next scan that finds a transcript: a folder that is briefly
        // gone, while Antigravity moves it, costs no re-read.
        m_merged.reset();
        return AntigravityActivitySummary::empty();
    }
    bool changed = false;
    // Entries move from m_fileCache into this map as their files are found, so that what stays
    // behind belongs to files that are gone.
    std::map<QString, FileCacheEntry> seen;
    // Points at summaries inside the map nodes instead of copying them.
    QList<const AntigravityActivitySummary*> summaries;
    summaries.reserve(files.size());
    for (const AgyTranscriptFile& file : files) {
        auto cached = m_fileCache.find(file.path);
        if (cached != m_fileCache.end() && cached->second.mtime == file.mtime &&
            cached->second.size == file.size) {
            // Extracting moves the node itself, so neither the summary nor its address changes.
            // Moving the whole map into m_fileCache further down leaves the addresses valid too,
            // which merge relies on.
            const auto kept = seen.insert(m_fileCache.extract(cached)).position;
            summaries.append(&kept->second.summary);
            continue;
        }
        changed = true;
        // The old entry is not removed here. It stays in m_fileCache and goes when that map is
        // replaced.
        AntigravityActivitySummary summary = summarizeTranscript(file.path, calendar);
        const auto kept = seen.insert_or_assign(file.path, FileCacheEntry{file.mtime, file.size,
                                                                          std::move(summary)})
                              .first;
        summaries.append(&kept->second.summary);
    }
    // What is left behind vanished from disk.
    changed = changed || !m_fileCache.empty();
    // Has to come after the check for leftovers, which looks at the old map.
    m_fileCache = std::move(seen);
    const base::Instant startOfDay = calendar.startOfDay(now);
    // The day is compared as well because the cutoffs in merge move at midnight. An unchanged tree
    // is therefore merged again once on each new day.
    if (!changed && m_merged && m_merged->startOfDay == startOfDay) {
        return m_merged->summary;
    }
    AntigravityActivitySummary merged = merge(summaries, now, calendar);
    m_merged = MergedCache{startOfDay, merged};
    return merged;
}

QStringList AntigravityTranscriptService::transcriptFiles(const QString& home)
{
    QStringList paths;
    for (const AgyTranscriptFile& file : agyTranscriptInfos(home)) {
        paths.append(file.path);
    }
    return paths;
}

AntigravityActivitySummary
AntigravityTranscriptService::merge(const QList<const AntigravityActivitySummary*>& summaries,
                                    base::Instant now, const base::Calendar& calendar)
{
    AntigravityActivitySummary merged;
    QList<AntigravityActivitySummary::ModelActivity> activities;
    QList<insights::SessionUsage> sessions;
    for (const AntigravityActivitySummary* part : summaries) {
        const AntigravityActivitySummary& summary = *part;
        merged.totalTurns = base::saturatingAdd(merged.totalTurns, summary.totalTurns);
        merged.estimatedTokens =
            base::saturatingAdd(merged.estimatedTokens, summary.estimatedTokens);
        // A transcript without a counted turn has no date and leaves the held one alone.
        if (summary.lastActivityAt) {
            merged.lastActivityAt = merged.lastActivityAt
                                        ? std::max(*merged.lastActivityAt, *summary.lastActivityAt)
                                        : summary.lastActivityAt;
        }
        for (const auto& [day, turns] : summary.dayTurns) {
            merged.dayTurns[day] = base::saturatingAdd(merged.dayTurns[day], turns);
        }
        for (const auto& [day, models] : summary.days) {
            AntigravityActivitySummary::DayModels& into = merged.days[day];
            for (auto model = models.constBegin(); model != models.constEnd(); ++model) {
                agyAdd(into[model.key()], model.value());
            }
        }
        // The same model can appear in many conversations; activities with equal ids become one,
        // with the turns added and the latest date kept.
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
    // The most recently used model comes first, and equal dates keep the order in which the models
    // were met.
    std::stable_sort(activities.begin(), activities.end(),
                     [](const auto& a, const auto& b) { return a.lastSeen > b.lastSeen; });
    merged.modelActivities = std::move(activities);
    merged.sessions = pruneSessions(sessions, now, calendar);
    // The cutoff day itself is kept: on 10 July it is 8 June, so 7 June is the latest day removed.
    // The maps are ordered by day, so everything before the cutoff is one range at the front.
    const base::Instant cutoff = calendar.addDays(calendar.startOfDay(now), -kAgyDayWindow);
    merged.days.erase(merged.days.begin(), merged.days.lower_bound(cutoff));
    merged.dayTurns.erase(merged.dayTurns.begin(), merged.dayTurns.lower_bound(cutoff));
    return merged;
}

QList<insights::SessionUsage>
AntigravityTranscriptService::pruneSessions(const QList<insights::SessionUsage>& sessions,
                                            base::Instant now, const base::Calendar& calendar)
{
    const base::Instant cutoff = calendar.addDays(calendar.startOfDay(now), -kAgyRecentSessionDays);
    QList<insights::SessionUsage> kept;
    // Pointers into the caller's list, which is unchanged for the whole call, so only the sessions
    // that are kept get copied.
    QList<std::pair<qint64, const insights::SessionUsage*>> older;
    for (const insights::SessionUsage& session : sessions) {
        // Judged by the end, so a long conversation that began earlier counts as recent when its
        // last turn is.
        if (session.end >= cutoff) {
            kept.append(session);
        } else {
            older.append({session.totalTokens(), &session});
        }
    }
    // The largest come first, with the id deciding between equal totals so that the same ones
    // survive each time. Of 25 older sessions the 5 with the fewest tokens are dropped.
    std::sort(older.begin(), older.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second->id < b.second->id;
    });
    for (qsizetype i = 0; i < std::min(older.size(), kAgyOlderSessions); ++i) {
        kept.append(*older[i].second);
    }
    // Puts the recent and the older sessions into one order, latest end first.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.end > b.end; });
    return kept;
}

// The application's and the IDE's folders both give "IDE"; only agy's own folder gives "CLI".
QString AntigravityTranscriptService::source(const QString& path)
{
    return path.contains(QLatin1StringView("/antigravity-cli/")) ? QStringLiteral("CLI")
                                                                 : QStringLiteral("IDE");
}

// Applies the transcripts' estimate to a QString, so both ways of counting agree on the same text.
qint64 AntigravityTranscriptService::estimateTokens(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return agyEstimateUtf8(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::optional<QString> AntigravityTranscriptService::selectedModel(const QString& type,
                                                                   const QString& content)
{
    if (type != u"USER_INPUT") {
        return std::nullopt;
    }
    const QLatin1StringView open("<USER_SETTINGS_CHANGE>");
    // The last note in an input is the one in force, so the search runs from the end.
    const qsizetype at = content.lastIndexOf(open);
    if (at < 0) {
        return std::nullopt;
    }
    const QString block =
        agyBetween(content, at + open.size(), QLatin1StringView("</USER_SETTINGS_CHANGE>"));
    // A cheap test that spares notes about other settings the pattern match.
    if (!block.contains(QLatin1StringView("Model Selection"))) {
        return std::nullopt;
    }
    // The name ends at the fixed sentence after it, not at the first full stop. From "to Gemini
    // 2.5 Pro. No need to comment" the capture is "Gemini 2.5 Pro".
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
    // `running` is the estimate of all text so far, and `mark` is its value just before the last
    // counted response. With an input of 10, a response of 4, a tool result of 6 and a response of
    // 5, the first turn has input 10 and total 14. The second has input 20 - 10 = 10, which is the
    // earlier response plus the result, and total 15.
    qint64 running = 0;
    qint64 mark = 0;
    // Holds from the note that set it until another note changes it, so later turns without a note
    // count for the same model.
    std::optional<QString> model;
    std::optional<QString> title;
    std::optional<base::Instant> firstTurn;
    std::optional<base::Instant> lastTurn;
    QList<AntigravityActivitySummary::ModelActivity> activities;
    insights::SessionDays sessionDays;
    agyForEachEvent(path, [&](const AgyTranscriptEvent& event) {
        const bool userInput = event.type == "USER_INPUT";
        // Only a settings note can choose a model; most inputs carry none.
        if (userInput && event.content.find("<USER_SETTINGS_CHANGE>") != std::string_view::npos) {
            if (std::optional<QString> chosen =
                    selectedModel(QStringLiteral("USER_INPUT"), agyText(event.content))) {
                model = chosen;
            }
        }
        // Stops at the first input that yields a title and spares later ones the conversion.
        if (!title && userInput) {
            title = agyTitle(agyText(event.content));
        }
        const qint64 output = agyEstimateUtf8(event.content);
        const qint64 thinking = agyEstimateUtf8(event.thinking);
        const qint64 own = base::saturatingAdd(output, thinking);
        // Only a response makes a turn; the text of every other event just adds to `running` and
        // becomes input of the next one.
        if (event.type == "PLANNER_RESPONSE") {
            // Turns before the first model note are listed under this general name.
            const QString name = model.value_or(QStringLiteral("Antigravity"));
            const qint64 input = std::max<qint64>(running - mark, 0);
            const qint64 turnTokens = base::saturatingAdd(input, own);
            // A response with no text and nothing before it is not a turn. `mark` may stay where
            // it is then, since it already equals `running`.
            if (turnTokens > 0) {
                summary.totalTurns += 1;
                summary.estimatedTokens = base::saturatingAdd(summary.estimatedTokens, turnTokens);
                // Dates are read only for counted turns: most lines need none.
                const base::Instant at = base::Instant::fromIso8601(agyText(event.createdAt))
                                             .value_or(base::Instant::distantPast());
                lastTurn = lastTurn ? std::max(*lastTurn, at) : at;
                firstTurn = firstTurn ? std::min(*firstTurn, at) : at;
                const base::Instant day = calendar.startOfDay(at);
                summary.dayTurns[day] += 1;
                // Thinking is kept apart from output here, while the session usage below adds it
                // to the output.
                TokenCount& count = agyDayEntry(summary.days, day, name);
                count.input = base::saturatingAdd(count.input, input);
                count.output = base::saturatingAdd(count.output, output);
                count.thinking = base::saturatingAdd(count.thinking, thinking);
                insights::SessionModelUsage& usage = agyDayEntry(sessionDays, day, name);
                usage.inputTokens = base::saturatingAdd(usage.inputTokens, input);
                usage.outputTokens = base::saturatingAdd(usage.outputTokens, own);
                // Has to match what id() builds from the same product and name; otherwise the
                // search would miss and each turn would add another activity.
                const QString id = product + u'-' + name;
                auto activity = std::find_if(activities.begin(), activities.end(),
                                             [&id](const auto& entry) { return entry.id() == id; });
                if (activity == activities.end()) {
                    activities.append({name, product, 0, 0, at});
                    // The append may move the list's storage, so the iterator is taken anew.
                    activity = activities.end() - 1;
                }
                activity->turns += 1;
                activity->estimatedTokens =
                    base::saturatingAdd(activity->estimatedTokens, turnTokens);
                activity->lastSeen = std::max(activity->lastSeen, at);
                // Set before this response's own text is added below, which is why that text
                // becomes input of the following turn.
                mark = running;
            }
        }
        running = base::saturatingAdd(running, own);
    });
    summary.modelActivities = activities;
    summary.lastActivityAt = lastTurn;
    // Without a counted turn there are no dates, and the conversation gives no session.
    if (firstTurn && lastTurn) {
        insights::SessionUsage session;
        // The conversation's folder sits three levels above the transcript.
        const QString logsFolder = QFileInfo(path).dir().absolutePath();
        // Going up from "logs" and ".system_generated" leaves the conversation's folder: for a
        // folder named abc under agy's brain the id is "CLI-abc". The product in front keeps equal
        // folder names of CLI and IDE apart.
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
