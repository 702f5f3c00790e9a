// Writes a realistic Codex home for rollout_bench:
//
//     make_rollouts DIR MEGABYTES [ZSTD_SHARE] [SEED]
//
// DIR/sessions/YYYY/MM/DD/rollout-<date>T<time>-<uuid>.jsonl over the last 25 days, a share
// of them (ZSTD_SHARE, 0 to 1, default 0) zstd-compressed as ".jsonl.zst", and
// DIR/session_index.jsonl with a title per session. A session holds its header, turns with
// their context, user and assistant messages, tool calls with large outputs (most of the
// bytes), reasoning items and token-count events with each turn's counts, the cumulative totals
// they add up to and rate limits; one session in ten runs past midnight. The same seed writes
// the same tree.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTimeZone>

#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// Each session takes one of these at random. The picker's range follows the array's size, so
// entries can be added freely, though that changes what a given seed produces.
constexpr const char* kRolloutModels[] = {"gpt-5.1-codex", "gpt-5.1-codex-max", "gpt-5",
                                          "gpt-5.6-sol", "gpt-5.1-codex-mini"};
// Plain lowercase ASCII on purpose of use: callers splice these words into JSON strings, even into
// JSON nested in a string, without escaping. A word with a quote, backslash or control character
// would break those lines.
constexpr const char* kRolloutWords[] = {"the",   "parser", "reads",  "every",  "line",
                                         "error", "build",  "folder", "module", "returns",
                                         "cache", "window", "test",   "value",  "session"};

// Joins `count` random words with single spaces. A count of zero or less gives an empty string and
// draws nothing from the generator.
std::string rolloutWords(std::mt19937& random, int count)
{
    // Both bounds are inclusive, hence the minus one: 15 words give indexes 0 to 14.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kRolloutWords) - 1);
    std::string text;
    for (int at = 0; at < count; ++at) {
        if (at > 0) {
            text += ' ';
        }
        text += kRolloutWords[pick(random)];
    }
    return text;
}

// Takes whole seconds, so the milliseconds always print as 000. The time is formatted in UTC to
// match the trailing Z.
std::string isoAt(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
        .toStdString();
}

// Builds 32 random hex digits in groups of 8-4-4-4-12, 36 characters with the dashes. No version
// or variant digits are set. The digits come from the shared seeded generator, so each id also
// moves on the sequence for everything drawn after it.
std::string uuidOf(std::mt19937& random)
{
    std::uniform_int_distribution<unsigned> hex(0, 15);
    std::string uuid;
    for (const int group : {8, 4, 4, 4, 12}) {
        if (!uuid.empty()) {
            uuid += '-';
        }
        for (int at = 0; at < group; ++at) {
            uuid += "0123456789abcdef"[hex(random)];
        }
    }
    return uuid;
}

// One session's lines, about `targetBytes` long.
std::string sessionLines(std::mt19937& random, const std::string& id, qint64 start,
                         std::size_t targetBytes)
{
    std::uniform_int_distribution<std::size_t> pickModel(0, std::size(kRolloutModels) - 1);
    std::uniform_int_distribution<int> outputChars(500, 12000);
    std::uniform_int_distribution<int> turnGap(20, 400);
    // Drawn once, so the header and every turn context of a session name the same model.
    const std::string model = kRolloutModels[pickModel(random)];
    std::string text;
    qint64 time = start;
    text +=
        R"({"timestamp":")" + isoAt(time) + R"(","type":"session_meta","payload":{"id":")" + id +
        R"(","cwd":"/home/dev/code/app","originator":"codex_cli","cli_version":"0.50.0","instructions":")" +
        rolloutWords(random, 40) + R"(","model":")" + model + "\"}}\n";
    // Running totals for this session alone; they start at zero and only grow, as each turn adds
    // its own counts below.
    qint64 input = 0;
    qint64 cached = 0;
    qint64 output = 0;
    qint64 reasoning = 0;
    double used = 1.0;
    // The size is checked only between turns, so a session always ends on a complete line and
    // overshoots the target by up to one turn. The header is written even for a target of zero.
    while (text.size() < targetBytes) {
        // The clock moves 20 to 400 seconds per turn, and all lines of a turn share the one stamp.
        time += turnGap(random);
        const std::string stamp = isoAt(time);
        text +=
            R"({"timestamp":")" + stamp +
            R"(","type":"turn_context","payload":{"cwd":"/home/dev/code/app","approval_policy":"on-request","model":")" +
            model +
            R"(","effort":"medium","summary":"auto"}})"
            "\n";
        text +=
            R"({"timestamp":")" + stamp +
            R"(","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":")" +
            rolloutWords(random, 30) +
            R"("}]}})"
            "\n";
        text += R"({"timestamp":")" + stamp +
                R"(","type":"event_msg","payload":{"type":"user_message","message":")" +
                rolloutWords(random, 30) +
                R"(","images":[]}})"
                "\n";
        // Call ids restart at call_0 in every turn, so they pair a call with its output only
        // within that turn.
        for (int call = 0; call < 3; ++call) {
            text +=
                R"({"timestamp":")" + stamp +
                R"(","type":"response_item","payload":{"type":"reasoning","summary":[{"type":"summary_text","text":")" +
                rolloutWords(random, 25) + R"("}],"encrypted_content":")" + std::string(800, 'Q') +
                "\"}}\n";
            // In the raw string the backslashes reach the file as they stand: the arguments are a
            // JSON object encoded inside a JSON string.
            text +=
                R"({"timestamp":")" + stamp +
                R"(","type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{\"command\":[\"bash\",\"-lc\",\"rg parser src\"]}","call_id":"call_)" +
                std::to_string(call) + "\"}}\n";
            // A word and its space take about six bytes, so dividing by 6 turns the drawn length
            // into a word count: 6000 gives 1000 words, roughly 6 KB. The output is nested JSON
            // too, so its newline carries two backslashes to survive both decodings.
            text +=
                R"({"timestamp":")" + stamp +
                R"(","type":"response_item","payload":{"type":"function_call_output","call_id":"call_)" +
                std::to_string(call) + R"(","output":"{\"output\":\")" +
                rolloutWords(random, outputChars(random) / 6) +
                R"(\\n\",\"metadata\":{\"exit_code\":0,\"duration_seconds\":0.1}}"}})"
                "\n";
        }
        // The turn's own counts, and the running totals they add up to, as Codex logs both.
        const qint64 turnInput = 12000 + static_cast<qint64>(random() % 20000);
        // Cached tokens count as part of the input and reasoning tokens as part of the output, so
        // neither is added to total_tokens. The fixed 9000 and 200 stay below the smallest input
        // (12000) and output (400).
        const qint64 turnCached = 9000;
        const qint64 turnOutput = 400 + static_cast<qint64>(random() % 2000);
        const qint64 turnReasoning = 200;
        input += turnInput;
        cached += turnCached;
        output += turnOutput;
        reasoning += turnReasoning;
        // Starts at 1.0 in each session and gains 0.3 a turn, so the first event reports 1.3; the
        // cap holds from about the 330th turn.
        used = std::min(100.0, used + 0.3);
        // Both reset times are relative to the turn, so they lie after the event and inside their
        // windows: 2 hours of 5, and about 4.6 days of 7.
        text +=
            R"({"timestamp":")" + stamp +
            R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)" +
            std::to_string(input) + R"(,"cached_input_tokens":)" + std::to_string(cached) +
            R"(,"output_tokens":)" + std::to_string(output) + R"(,"reasoning_output_tokens":)" +
            std::to_string(reasoning) + R"(,"total_tokens":)" + std::to_string(input + output) +
            R"(},"last_token_usage":{"input_tokens":)" + std::to_string(turnInput) +
            R"(,"cached_input_tokens":)" + std::to_string(turnCached) + R"(,"output_tokens":)" +
            std::to_string(turnOutput) + R"(,"reasoning_output_tokens":)" +
            std::to_string(turnReasoning) + R"(,"total_tokens":)" +
            std::to_string(turnInput + turnOutput) +
            R"(},"model_context_window":272000},"rate_limits":{"primary":{"used_percent":)" +
            std::to_string(used) + R"(,"window_minutes":300,"resets_at":)" +
            std::to_string(time + 7200) +
            R"(},"secondary":{"used_percent":12.0,"window_minutes":10080,"resets_at":)" +
            std::to_string(time + 400000) +
            R"(},"plan_type":"pro"}}})"
            "\n";
        text += R"({"timestamp":")" + stamp +
                R"(","type":"event_msg","payload":{"type":"agent_message","message":")" +
                rolloutWords(random, 60) + "\"}}\n";
    }
    return text;
}

// Creates missing folders and replaces an existing file. A folder that can't be made shows up as a
// failed open, and a short write also returns false.
bool writeBytes(const QString& path, const std::string& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
               static_cast<qint64>(bytes.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: make_rollouts DIR MEGABYTES [ZSTD_SHARE] [SEED]\n");
        return 2;
    }
    const QDir home(QString::fromLocal8Bit(argv[1]));
    const double megabytes = std::atof(argv[2]);
    const double zstdShare = argc > 3 ? std::atof(argv[3]) : 0.0;
    std::mt19937 random(argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 7u);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Counted in uncompressed JSON Lines bytes, in units of 10^6, whatever share is compressed.
    const std::size_t target = static_cast<std::size_t>(megabytes * 1e6);
    std::uniform_int_distribution<std::size_t> sessionSize(200'000, 6'000'000);
    std::uniform_int_distribution<qint64> dayBack(0, 24);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    std::string index;
    std::size_t written = 0;
    int files = 0;
    while (written < target) {
        const std::string id = uuidOf(random);
        // At most 24 days and 40000 seconds (about 11 hours) back, which keeps every start within
        // 25 days and never after now.
        qint64 start = now - dayBack(random) * 86400 - static_cast<qint64>(random() % 40000);
        if (files % 10 == 9) {
            // Dropping the remainder gives midnight UTC and 82800 adds 23 hours: 100000 becomes
            // 86400, then 169200. That can lie later today, but one day back is then always
            // enough.
            start = start - start % 86400 + 82800; // an hour before midnight (UTC)
            if (start > now) {
                start -= 86400;
            }
        }
        const std::string text = sessionLines(random, id, start, sessionSize(random));
        // Local time, unlike the stamps inside the log: at UTC+2 a session starting at 23:00 UTC
        // is filed under the next day.
        const QDateTime begun = QDateTime::fromSecsSinceEpoch(start);
        const QString name = QStringLiteral("rollout-%1-%2.jsonl")
                                 .arg(begun.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")),
                                      QString::fromStdString(id));
        const QString path = home.filePath(
            QStringLiteral("sessions/%1/").arg(begun.toString(QStringLiteral("yyyy/MM/dd"))) +
            name);
        bool ok = false;
        // Drawn for every session even when the share is 0, so changing the share leaves the
        // random sequence, and with it the sessions' contents, alone. Draws stay below 1, so a
        // share of 1 compresses all.
        if (share(random) < zstdShare) {
            // The buffer starts at zstd's worst-case size so the frame fits, then shrinks to the
            // size actually written.
            std::string packed(ZSTD_compressBound(text.size()), '\0');
            packed.resize(ZSTD_compress(packed.data(), packed.size(), text.data(), text.size(), 3));
            ok = writeBytes(path + QStringLiteral(".zst"), packed);
        } else {
            ok = writeBytes(path, text);
        }
        if (!ok) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        // Added only once the session's file is written, with the start time as updated_at.
        index += R"({"id":")" + id + R"(","thread_name":")" + rolloutWords(random, 5) +
                 R"(","updated_at":")" + isoAt(start) + "\"}\n";
        written += text.size();
        ++files;
    }
    // Written last, after all sessions; a failure above returns before any index is written.
    if (!writeBytes(home.filePath(QStringLiteral("session_index.jsonl")), index)) {
        return 1;
    }
    std::printf("%d files, %zu bytes of JSON Lines\n", files, written);
    return 0;
}
