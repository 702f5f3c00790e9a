// Writes a realistic tree of Claude Code transcripts for transcript_bench:
//
//     make_transcripts DIR MEGABYTES [SEED]
//
// DIR/projects/<project>/<session>.jsonl, with sub-agent transcripts in
// DIR/projects/<project>/<session>/subagents/, tool results in tool-results folders and
// memory folders that the parser skips. Sessions hold prompts, streamed assistant replies
// (several lines per reply), tool calls with large results and titles, spread over the last
// 25 days. Replies repeat the way Claude Code repeats them: one session in five is a resumed
// one that starts with a copy of the previous session's first part, one reply in eight is
// written without a request id (one line per content block), and one turn in twenty ends with
// a late replay of an earlier reply line. The same seed writes the same tree.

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

class Writer {
public:
    explicit Writer(unsigned seed)
        : m_random(seed)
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
                   text(80 + pick(600)) + "\"}}\n";
            parent = "\"" + id + "\"";
            const int turns = 1 + static_cast<int>(pick(6));
            for (int turn = 0; turn < turns && out.size() < size; ++turn) {
                time += 2000 + pick(60000);
                const std::string messageId = "msg_01" + uuid().substr(0, 22);
                const std::string requestId = "req_011" + uuid().substr(0, 21);
                const int streamed = 1 + static_cast<int>(pick(3));
                const bool withRequest = pick(8) != 0;
                const unsigned input = 3 + pick(200);
                const unsigned cacheRead = pick(150000);
                const unsigned cacheWrite = pick(20000);
                for (int part = 0; part < streamed; ++part) {
                    id = uuid();
                    const unsigned output = (part + 1) * (20 + pick(800));
                    const bool toolCall = part == streamed - 1 && pick(2) == 0;
                    std::string content =
                        "[{\"type\":\"text\",\"text\":\"" + text(100 + pick(1500)) + "\"}";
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
                               text(500 + pick(12000)) +
                               "\",\"is_error\":false}]},\"toolUseResult\":{\"stdout\":\"" +
                               text(300 + pick(6000)) +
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

private:
    std::mt19937_64 m_random;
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
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_transcripts DIR MEGABYTES [SEED]\n");
        return 2;
    }
    const QString root = QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("projects"));
    const double megabytes = std::atof(argv[2]);
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1U;
    const auto target = static_cast<std::size_t>(megabytes * 1024 * 1024);
    Writer writer(seed);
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
        writer.session(buffer, buffer.size() + 64 * 1024 + writer.pick(4 * 1024 * 1024), sessionId,
                       cwd, start);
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
            writer.session(buffer, 16 * 1024 + writer.pick(512 * 1024), sessionId, cwd, start);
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
