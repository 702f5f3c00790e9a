// Writes a realistic tree of Claude Code transcripts for transcript_bench:
//
//     make_transcripts [--prompt-heavy | --varied | --short-turns] DIR MEGABYTES [SEED]
//
// DIR/projects/<project>/<session>.jsonl, with sub-agent transcripts in
// DIR/projects/<project>/<session>/subagents/, tool results in tool-results folders and
// memory folders that the parser skips. Sessions hold prompts, streamed assistant replies
// (several lines per reply), tool calls with large results and titles, spread over the last
// 25 days. Replies repeat the way Claude Code repeats them: one session in five is a resumed
// one that starts with a copy of the previous session's first part, one reply in eight is
// written without a request id (one line per content block), and one turn in twenty ends with
// a late replay of an earlier reply line. The same seed writes the same tree.
//
// By default most bytes are tool results and prompts come from a 20-word vocabulary. With
// --prompt-heavy every reply follows a typed prompt, as in a history of chatting more than
// running tools: prompts from a few words to a few thousand characters, with non-ASCII text,
// emoji, combining marks, code blocks and pasted logs; one turn in ten calls a tool.
//
// --short-turns writes a history of short chats, about 1.1 KB a line: a typed prompt of a line
// or two in plain words before each reply, one line per reply, a tool called in one turn in 25.
// It holds about 470,000 replies and nearly as many prompts per GB.
//
// --varied writes another prompt-heavy history, of other prompts and line shapes: mostly
// English prompts from one word to pasted files of 20 KB, with \u escapes, paths, URLs and
// markdown; slash commands, interrupted turns, meta and compact-summary lines; replies of
// several tool calls (delegated tasks with prompts among them), thinking blocks and the model
// changing within a session; sidechain lines, system lines, keys in another order, and tool
// results of up to 60 KB.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

constexpr const char* kModels[] = {"claude-opus-4-5-20251101", "claude-sonnet-4-5-20250929",
                                   "claude-haiku-4-5-20251001", "claude-opus-4-1-20250805"};
constexpr const char* kWords[] = {"the",      "parser",  "reads",    "every",  "line",
                                  "function", "returns", "value",    "test",   "fails",
                                  "cache",    "window",  "refactor", "module", "error",
                                  "build",    "because", "request",  "folder", "session"};
// Prompt words: ASCII, accented, Greek, Cyrillic, CJK, right-to-left and emoji (a skin tone, a
// family joined by ZWJ, a flag, a keycap), and letters with combining marks.
constexpr const char* kPromptWords[] = {"please",
                                        "fix",
                                        "the",
                                        "failing",
                                        "test",
                                        "in",
                                        "module",
                                        "and",
                                        "explain",
                                        "why",
                                        "cache",
                                        "window",
                                        "parser",
                                        "returns",
                                        "wrong",
                                        "value",
                                        "when",
                                        "reading",
                                        "line",
                                        "Größe",
                                        "naïve",
                                        "café",
                                        "déjà-vu",
                                        "ΣΦΑΛΜΑ",
                                        "ошибка",
                                        "解析器",
                                        "缓存窗口",
                                        "テスト",
                                        "خطأ",
                                        "👍🏽",
                                        "👨‍👩‍👧‍👦",
                                        "🇩🇪",
                                        "1️⃣",
                                        "é́̃",
                                        "ṩ̂",
                                        "İstanbul"};
constexpr const char* kLogLevels[] = {"INFO", "WARN", "ERROR", "DEBUG"};
// Prompt words of the varied shape: plain English, as most typed prompts are, with paths, URLs
// and a few escaped or non-ASCII words.
constexpr const char* kPlainWords[] = {"can",
                                       "you",
                                       "add",
                                       "a",
                                       "check",
                                       "for",
                                       "the",
                                       "empty",
                                       "case",
                                       "then",
                                       "run",
                                       "tests",
                                       "again",
                                       "rename",
                                       "this",
                                       "function",
                                       "to",
                                       "something",
                                       "clearer",
                                       "why",
                                       "is",
                                       "it",
                                       "slow",
                                       "on",
                                       "large",
                                       "inputs",
                                       "look",
                                       "at",
                                       "src/main.cpp",
                                       "https://example.com/docs/api?x=1",
                                       "`make test`",
                                       "C:\\\\path\\\\to\\\\file",
                                       "caf\\u00e9",
                                       "na\\u00efve",
                                       "\\u2014",
                                       "über",
                                       "ok",
                                       "👍",
                                       "TODO:",
                                       "fix",
                                       "it"};
constexpr const char* kTools[] = {"Read", "Edit", "Grep", "Bash", "Glob", "Write", "WebFetch"};

class Writer {
public:
    Writer(unsigned seed, bool promptHeavy, bool shortTurns = false)
        : m_random(seed)
        , m_promptHeavy(promptHeavy || shortTurns)
        , m_shortTurns(shortTurns)
    {
    }

    // Text of about `length` bytes with the escapes real transcripts carry.
    std::string text(std::size_t length)
    {
        std::string out;
        out.reserve(length + 16);
        while (out.size() < length) {
            out += kWords[pick(std::size(kWords))];
            const unsigned roll = pick(40);
            out += roll == 0 ? "\\n" : roll == 1 ? "\\\"" : roll == 2 ? "\\t" : " ";
        }
        return out;
    }

    // A prompt as a person types or pastes it, escaped for a JSON string.
    std::string prompt()
    {
        std::string raw;
        const unsigned kind = pick(20);
        if (kind < 9) { // a few words to a few sentences
            words(raw, 3 + pick(58));
        } else if (kind < 12) { // a long message, several paragraphs
            const unsigned paragraphs = 2 + pick(6);
            for (unsigned at = 0; at < paragraphs; ++at) {
                words(raw, 30 + pick(120));
                raw += "\\n\\n";
            }
        } else if (kind < 15) { // a code block and a question
            words(raw, 4 + pick(20));
            raw += "\\n```cpp\\n";
            codeLines(raw, 3 + pick(60), "    auto value", " = parse(line, \\\"", "\\\");\\n");
            raw += "```\\nWhy does this crash?";
        } else if (kind < 18) { // a pasted log
            raw += "Here is the log:\\n";
            const unsigned lines = 5 + pick(80);
            for (unsigned at = 0; at < lines; ++at) {
                raw += "2026-03-14T10:" + std::to_string(10 + pick(50)) + ":" +
                       std::to_string(10 + pick(50)) + "." + std::to_string(100 + pick(900)) +
                       "Z " + kLogLevels[pick(std::size(kLogLevels))] + " [worker-" +
                       std::to_string(pick(16)) + "] " + text(20 + pick(100)) + "\\n";
            }
            raw += "What went wrong?";
        } else { // one long line: a pasted stack of words without a break
            words(raw, 200 + pick(500));
        }
        return raw;
    }

    std::string uuid()
    {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%08x-%04x-4%03x-a%03x-%012llx", pick(0xffffffffU),
                      pick(0xffff), pick(0xfff), pick(0xfff),
                      static_cast<unsigned long long>(m_random()) & 0xffffffffffffULL);
        return buffer;
    }

    unsigned pick(unsigned bound)
    {
        return std::uniform_int_distribution<unsigned>(0, bound - 1)(m_random);
    }

    // One session: lines appended to `out` until it holds about `size` bytes.
    void session(std::string& out, std::size_t size, const std::string& sessionId,
                 const std::string& cwd, qint64 startMs)
    {
        qint64 time = startMs;
        const char* model = kModels[pick(std::size(kModels))];
        std::string parent = "null";
        std::string lastReply;
        const auto common = [&](const char* type, const std::string& id) {
            const QString stamp =
                QDateTime::fromMSecsSinceEpoch(time, Qt::UTC).toString(Qt::ISODateWithMs);
            return "{\"parentUuid\":" + parent +
                   ",\"isSidechain\":false,\"userType\":\"external\",\"cwd\":\"" + cwd +
                   "\",\"sessionId\":\"" + sessionId +
                   "\",\"version\":\"2.0.14\",\"gitBranch\":\"main\",\"type\":\"" + type +
                   "\",\"uuid\":\"" + id + "\",\"timestamp\":\"" + stamp.toStdString() + "\"";
        };
        out += "{\"type\":\"summary\",\"summary\":\"" + text(40) + "\",\"leafUuid\":\"" + uuid() +
               "\"}\n";
        while (out.size() < size) {
            std::string id = uuid();
            out += common("user", id) + ",\"message\":{\"role\":\"user\",\"content\":\"" +
                   (m_shortTurns    ? shortPrompt()
                    : m_promptHeavy ? prompt()
                                    : text(80 + pick(600))) +
                   "\"}}\n";
            parent = "\"" + id + "\"";
            const int turns = m_promptHeavy ? 1 : 1 + static_cast<int>(pick(6));
            for (int turn = 0; turn < turns && out.size() < size; ++turn) {
                time += 2000 + pick(60000);
                const std::string messageId = "msg_01" + uuid().substr(0, 22);
                const std::string requestId = "req_011" + uuid().substr(0, 21);
                const int streamed = m_shortTurns ? 1 : 1 + static_cast<int>(pick(3));
                const bool withRequest = pick(8) != 0;
                const unsigned input = 3 + pick(200);
                const unsigned cacheRead = pick(150000);
                const unsigned cacheWrite = pick(20000);
                for (int part = 0; part < streamed; ++part) {
                    id = uuid();
                    const unsigned output = (part + 1) * (20 + pick(800));
                    const bool toolCall = part == streamed - 1 && pick(m_shortTurns    ? 25
                                                                       : m_promptHeavy ? 10
                                                                                       : 2) == 0;
                    std::string content = "[{\"type\":\"text\",\"text\":\"" +
                                          text(m_shortTurns ? 150 + pick(800) : 100 + pick(1500)) +
                                          "\"}";
                    if (toolCall) {
                        content += ",{\"type\":\"tool_use\",\"id\":\"toolu_" +
                                   uuid().substr(0, 20) +
                                   "\",\"name\":\"Bash\",\"input\":{\"command\":\"" + text(60) +
                                   "\",\"description\":\"" + text(30) + "\"}}";
                    }
                    content += "]";
                    out += common("assistant", id) + ",\"message\":{\"id\":\"" + messageId +
                           "\",\"type\":\"message\",\"role\":\"assistant\",\"model\":\"" + model +
                           "\",\"content\":" + content +
                           ",\"stop_reason\":null,\"stop_sequence\":null,\"usage\":{\"input_"
                           "tokens\":" +
                           std::to_string(input) +
                           ",\"cache_creation_input_tokens\":" + std::to_string(cacheWrite) +
                           ",\"cache_read_input_tokens\":" + std::to_string(cacheRead) +
                           ",\"cache_creation\":{\"ephemeral_5m_input_tokens\":" +
                           std::to_string(cacheWrite) +
                           ",\"ephemeral_1h_input_tokens\":0},\"output_tokens\":" +
                           std::to_string(output) + ",\"service_tier\":\"standard\"}}" +
                           (withRequest ? ",\"requestId\":\"" + requestId + "\"" : "") + "}\n";
                    lastReply = out.substr(out.rfind('\n', out.size() - 2) + 1);
                    parent = "\"" + id + "\"";
                    if (toolCall) {
                        id = uuid();
                        out += common("user", id) +
                               ",\"message\":{\"role\":\"user\",\"content\":[{\"tool_use_id\":"
                               "\"toolu_x\","
                               "\"type\":\"tool_result\",\"content\":\"" +
                               text(m_promptHeavy ? 200 + pick(2000) : 500 + pick(12000)) +
                               "\",\"is_error\":false}]},\"toolUseResult\":{\"stdout\":\"" +
                               text(m_promptHeavy ? 100 + pick(1000) : 300 + pick(6000)) +
                               "\",\"stderr\":\"\",\"interrupted\":false}}\n";
                        parent = "\"" + id + "\"";
                    }
                }
            }
            if (pick(20) == 0 && !lastReply.empty()) {
                out += lastReply;
            }
            if (pick(10) == 0) {
                out += "{\"type\":\"ai-title\",\"aiTitle\":\"" + text(40) + "\",\"sessionId\":\"" +
                       sessionId + "\"}\n";
            }
            time += 60000 + pick(600000);
        }
    }

    // A short typed prompt of a chat, escaped for a JSON string: a question or a request of a
    // line or two, now and then a longer paragraph.
    std::string shortPrompt()
    {
        std::string raw;
        if (pick(8) == 0) {
            plainWords(raw, 80 + pick(200));
        } else {
            plainWords(raw, 8 + pick(100));
        }
        return raw;
    }

    // A prompt of the varied shape, escaped for a JSON string.
    std::string variedPrompt()
    {
        std::string raw;
        const unsigned kind = pick(20);
        if (kind < 6) { // a word or a short question
            plainWords(raw, 1 + pick(12));
        } else if (kind < 11) { // a few sentences, now and then a list
            plainWords(raw, 15 + pick(80));
            if (pick(3) == 0) {
                for (unsigned item = 0; item < 2 + pick(5); ++item) {
                    raw += "\\n- ";
                    plainWords(raw, 3 + pick(12));
                }
            }
        } else if (kind < 13) { // a pasted file
            raw += "Here is the file:\\n\\n";
            codeLines(raw, 50 + pick(400), "\\tif (value", " != nullptr) { return \\\"",
                      "\\\"; }\\n");
            raw += "\\nWhat is wrong with it?";
        } else if (kind < 15) { // a pasted JSON error
            raw +=
                "I get {\\\"error\\\":{\\\"type\\\":\\\"invalid_request\\\",\\\"message\\\":\\\"";
            plainWords(raw, 5 + pick(20));
            raw += "\\\"}} when I run it";
        } else if (kind < 17) { // a slash command, a tag Claude Code writes itself
            raw += "<command-name>/review</command-name>\\n<command-args>";
            plainWords(raw, 2 + pick(6));
            raw += "</command-args>";
        } else if (kind < 18) {
            raw += "[Request interrupted by user]";
        } else { // the same request again, as automations send it
            raw += "Run the nightly checks for repository " + std::to_string(pick(4)) +
                   " and summarise the failures in a short list, worst first, with links";
        }
        return raw;
    }

    // One session of the varied shape: lines appended to `out` until it holds about `size` bytes.
    void variedSession(std::string& out, std::size_t size, const std::string& sessionId,
                       const std::string& cwd, qint64 startMs)
    {
        qint64 time = startMs;
        std::string parent = "null";
        const auto stamp = [&time] {
            return QDateTime::fromMSecsSinceEpoch(time, Qt::UTC)
                .toString(Qt::ISODateWithMs)
                .toStdString();
        };
        // Keys in another order than the default shape's, sidechain lines now and then.
        const auto common = [&](const char* type, const std::string& id, bool sidechain) {
            return "{\"type\":\"" + std::string(type) + "\",\"timestamp\":\"" + stamp() +
                   "\",\"uuid\":\"" + id + "\",\"parentUuid\":" + parent +
                   ",\"isSidechain\":" + (sidechain ? "true" : "false") + ",\"sessionId\":\"" +
                   sessionId + "\",\"cwd\":\"" + cwd +
                   "\",\"entrypoint\":\"cli\",\"version\":\"2.1.3\",\"userType\":\"external\"";
        };
        while (out.size() < size) {
            const bool sidechain = pick(8) == 0;
            std::string id = uuid();
            const unsigned kind = pick(30);
            if (kind == 0) {
                out += common("user", id, false) +
                       ",\"isMeta\":true,\"message\":{\"role\":\"user\",\"content\":\"Caveat: "
                       "the messages below were generated by the user while running local "
                       "commands.\"}}\n";
            } else if (kind == 1) {
                out += common("user", id, false) +
                       ",\"isCompactSummary\":true,\"message\":{\"role\":\"user\",\"content\":"
                       "\"This session is being continued from a previous conversation. " +
                       text(300 + pick(3000)) + "\"}}\n";
            } else if (kind == 2) {
                out += common("system", id, false) +
                       ",\"subtype\":\"compact_boundary\",\"content\":\"Conversation compacted\","
                       "\"level\":\"info\"}\n";
            } else {
                // A prompt, as text or as a list of parts.
                const std::string prompt = variedPrompt();
                out += common("user", id, sidechain) +
                       ",\"message\":{\"role\":\"user\",\"content\":" +
                       (pick(4) == 0 ? "[{\"type\":\"text\",\"text\":\"" + prompt + "\"}]"
                                     : "\"" + prompt + "\"") +
                       "}}\n";
            }
            parent = "\"" + id + "\"";
            time += 1000 + pick(30000);
            const char* model = kModels[pick(std::size(kModels))]; // switched now and then
            const std::string messageId = "msg_01" + uuid().substr(0, 22);
            const std::string requestId = "req_011" + uuid().substr(0, 21);
            const int parts = 1 + static_cast<int>(pick(4));
            const unsigned input = 1 + pick(50);
            const unsigned cacheRead = pick(400000);
            const unsigned cacheWrite = pick(40000);
            for (int part = 0; part < parts; ++part) {
                id = uuid();
                std::string content;
                const unsigned block = part == 0 ? pick(3) : 2 + pick(2);
                if (block == 0) {
                    content = "{\"type\":\"thinking\",\"thinking\":\"" + text(200 + pick(3000)) +
                              "\",\"signature\":\"" + uuid() + uuid() + "\"}";
                } else if (block == 1) {
                    content = "{\"type\":\"text\",\"text\":\"" + text(20 + pick(800)) + "\"}";
                } else {
                    const unsigned calls = 1 + pick(4);
                    for (unsigned call = 0; call < calls; ++call) {
                        if (call > 0) {
                            content += ",";
                        }
                        const bool task = pick(6) == 0;
                        content +=
                            "{\"type\":\"tool_use\",\"id\":\"toolu_" + uuid().substr(0, 20) +
                            "\",\"name\":\"" + (task ? "Task" : kTools[pick(std::size(kTools))]) +
                            "\",\"input\":{" +
                            (task ? "\"description\":\"review\",\"prompt\":\"" + variedPrompt() +
                                        "\",\"subagent_type\":\"general\""
                                  : "\"file_path\":\"/home/dev/src/" + std::to_string(pick(100)) +
                                        ".cpp\",\"old_string\":\"" + text(pick(400)) + "\"") +
                            "}}";
                    }
                }
                const unsigned output = (part + 1) * (5 + pick(2000));
                out += common("assistant", id, sidechain) + ",\"requestId\":\"" + requestId +
                       "\",\"message\":{\"model\":\"" + model + "\",\"id\":\"" + messageId +
                       "\",\"type\":\"message\",\"role\":\"assistant\",\"content\":[" + content +
                       "],\"stop_reason\":\"tool_use\",\"stop_sequence\":null,\"usage\":{\"input_"
                       "tokens\":" +
                       std::to_string(input) +
                       ",\"cache_creation_input_tokens\":" + std::to_string(cacheWrite) +
                       ",\"cache_read_input_tokens\":" + std::to_string(cacheRead) +
                       ",\"output_tokens\":" + std::to_string(output) +
                       ",\"service_tier\":\"standard\",\"cache_creation\":{\"ephemeral_1h_input_"
                       "tokens\":" +
                       std::to_string(cacheWrite) + ",\"ephemeral_5m_input_tokens\":0}}}}\n";
                parent = "\"" + id + "\"";
                if (block >= 2) {
                    id = uuid();
                    out += common("user", id, sidechain) + ",\"toolUseResult\":{\"stdout\":\"" +
                           text(100 + pick(2000)) +
                           "\",\"stderr\":\"\"},\"message\":{\"role\":\"user\",\"content\":[{"
                           "\"tool_use_id\":\"toolu_x\",\"type\":\"tool_result\",\"content\":\"" +
                           text(pick(40) == 0 ? 20000 + pick(40000) : 100 + pick(2000)) +
                           "\"}]}}\n";
                    parent = "\"" + id + "\"";
                }
                time += 500 + pick(20000);
            }
            if (pick(12) == 0) {
                out += "{\"type\":\"ai-title\",\"sessionId\":\"" + sessionId + "\",\"aiTitle\":\"" +
                       text(30) + "\"}\n";
            }
            time += 30000 + pick(900000);
        }
    }

private:
    // `count` pasted lines of code, each `head`, its number, `middle`, a word and `tail`.
    void codeLines(std::string& out, unsigned count, const char* head, const char* middle,
                   const char* tail)
    {
        for (unsigned at = 0; at < count; ++at) {
            out += head + std::to_string(at) + middle + kWords[pick(std::size(kWords))] + tail;
        }
    }

    void plainWords(std::string& out, unsigned count)
    {
        for (unsigned at = 0; at < count; ++at) {
            if (at > 0) {
                out += pick(14) == 0 ? ". " : " ";
            }
            out += kPlainWords[pick(std::size(kPlainWords))];
        }
    }

    void words(std::string& out, unsigned count)
    {
        for (unsigned at = 0; at < count; ++at) {
            out += kPromptWords[pick(std::size(kPromptWords))];
            const unsigned roll = pick(16);
            out += roll == 0 ? ". " : roll == 1 ? " " + std::to_string(pick(5000)) + " " : " ";
        }
    }

    std::mt19937_64 m_random;
    const bool m_promptHeavy;
    const bool m_shortTurns;
};

bool writeFile(const QString& path, const std::string& contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(contents.data(), static_cast<qint64>(contents.size())) ==
               static_cast<qint64>(contents.size());
}

} // namespace

int main(int argc, char** argv)
{
    const bool varied = argc > 1 && std::string(argv[1]) == "--varied";
    const bool shortTurns = argc > 1 && std::string(argv[1]) == "--short-turns";
    const bool promptHeavy =
        varied || shortTurns || (argc > 1 && std::string(argv[1]) == "--prompt-heavy");
    if (promptHeavy) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: make_transcripts [--prompt-heavy | --varied | --short-turns] DIR "
                     "MEGABYTES [SEED]\n");
        return 2;
    }
    const QString root = QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("projects"));
    const double megabytes = std::atof(argv[2]);
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1U;
    const auto target = static_cast<std::size_t>(megabytes * 1024 * 1024);
    Writer writer(seed, promptHeavy, shortTurns);
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    std::size_t written = 0;
    int sessions = 0;
    std::string buffer;
    std::string previous;
    while (written < target) {
        const int project = static_cast<int>(writer.pick(12));
        const std::string cwd = "/home/dev/src/project-" + std::to_string(project);
        const QString folder =
            root + QStringLiteral("/-home-dev-src-project-") + QString::number(project);
        const std::string sessionId = writer.uuid();
        const qint64 start = nowMs - static_cast<qint64>(writer.pick(25 * 86400)) * 1000;
        buffer.clear();
        if (writer.pick(5) == 0 && !previous.empty()) {
            // A resumed session: the earlier session's first part, copied line for line.
            buffer = previous.substr(0, previous.rfind('\n', previous.size() / 3) + 1);
        }
        // Prompt-heavy histories are more, shorter sessions.
        const unsigned spread = promptHeavy ? 1024 * 1024 : 4 * 1024 * 1024;
        const std::size_t size = buffer.size() + 64 * 1024 + writer.pick(spread);
        if (varied) {
            writer.variedSession(buffer, size, sessionId, cwd, start);
        } else {
            writer.session(buffer, size, sessionId, cwd, start);
        }
        previous = buffer;
        const QString path = folder + QLatin1Char('/') + QString::fromStdString(sessionId) +
                             QStringLiteral(".jsonl");
        if (!writeFile(path, buffer)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        written += buffer.size();
        if (writer.pick(4) == 0) {
            buffer.clear();
            const std::size_t agentSize = 16 * 1024 + writer.pick(512 * 1024);
            if (varied) {
                writer.variedSession(buffer, agentSize, sessionId, cwd, start);
            } else {
                writer.session(buffer, agentSize, sessionId, cwd, start);
            }
            const QString agent = folder + QLatin1Char('/') + QString::fromStdString(sessionId) +
                                  QStringLiteral("/subagents/agent-") +
                                  QString::fromStdString(writer.uuid().substr(0, 8)) +
                                  QStringLiteral(".jsonl");
            writeFile(agent, buffer);
            written += buffer.size();
            writeFile(folder + QLatin1Char('/') + QString::fromStdString(sessionId) +
                          QStringLiteral("/tool-results/out.jsonl"),
                      "{}\n");
        }
        ++sessions;
    }
    writeFile(root + QStringLiteral("/-home-dev-src-project-0/memory/notes.jsonl"), "{}\n");
    std::printf("{\"sessions\":%d,\"bytes\":%zu}\n", sessions, written);
    return 0;
}
