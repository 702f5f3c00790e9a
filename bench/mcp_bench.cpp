// Measures one agent tool call on a payload of 200 accounts, as `quillmere --mcp` answers a
// "tools/call": cold, after the payload file changed (read, decode, answer), and warm, with the
// file unchanged since the last call (answer only). Cold calls are timed twice: after a publish
// that kept the readings (a new file time), and after one that changed every account's record
// and series (two payloads put in place by turns). Each figure is printed beside the goal of
// 2 ms a cold call. `mcp_bench [iterations]`; `mcp_bench --only cold|changed|warm [iterations]`
// times one kind alone, for a profiler.
// `mcp_bench --replies` prints the replies to a few calls at a fixed time instead, after each of
// four publishes (the first, one that kept every reading, one that changed every account, and
// one that changed them back), so that two builds' replies can be compared byte for byte.
#include "agents/ToolServer.h"
#include "widgets/contract/WidgetPayload.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

using namespace quillmere;

namespace {

constexpr int kAccounts = 200;
constexpr int kDefaultIterations = 300;
// The goal of every cold call, also one after a publish that changed every account.
constexpr double kColdGoalMicroseconds = 2000.0;

// `shift` moves every account's readings, series and days.
widgets::WidgetPayload benchPayload(base::Instant now, int shift = 0)
{
    widgets::WidgetPayload payload;
    payload.updatedAt = now - 30.0;
    for (int i = 0; i < kAccounts; ++i) {
        widgets::WidgetToolSnapshot tool;
        tool.toolID = QStringLiteral("claude");
        tool.accountSlug = QStringLiteral("account-%1").arg(i);
        tool.displayName = QStringLiteral("Claude \u00B7 Account %1").arg(i);
        tool.compactLabel = QStringLiteral("CL%1").arg(i + 1);
        tool.isConnected = true;
        tool.usagePercent = 3.0 + i % 90 + shift;
        tool.resetAt = now + 3600.0 + i;
        tool.dangerLevel = i % 4;
        tool.menuBarText = QStringLiteral("%1%").arg(i % 90);
        tool.brandHex = QStringLiteral("D97757");
        tool.forecastLabel = QStringLiteral("On track to reach 80% by the reset");
        tool.windows =
            QList<widgets::WidgetUsageWindow>{{QStringLiteral("session"), QStringLiteral("5h"),
                                               3.0 + i % 90, now + 3600.0 + i, 18000.0},
                                              {QStringLiteral("weekly"), QStringLiteral("Week"),
                                               1.5 + i % 60, now + 86400.0 * 3, 604800.0}};
        tool.meters =
            QList<widgets::WidgetMeter>{{QStringLiteral("credits"), QStringLiteral("Credits"),
                                         QStringLiteral("dollars"), QStringLiteral("$3.20 / $10"),
                                         32.0, now + 86400.0, false, std::nullopt, std::nullopt}};
        QList<widgets::WidgetDailyValue> days;
        for (int d = 0; d < 14; ++d) {
            days.append({QStringLiteral("2027-01-%1").arg(d + 1, 2, 10, QLatin1Char('0')), 1.25 * d,
                         d * 3, d * 1000});
        }
        tool.dailyValues = days;
        payload.enabledToolIDs.append(tool.id());
        QList<widgets::SparklinePoint> points;
        for (int p = 0; p < 48; ++p) {
            points.append({now - 1800.0 * p, 0.5 * p + shift});
        }
        payload.sparklines.insert(tool.id(), points);
        widgets::WidgetDashboard dashboard;
        dashboard.subscriptionType = QStringLiteral("Max");
        dashboard.cards = {widgets::WidgetUsageCard{
            QStringLiteral("5-Hour Session"), QStringLiteral("clock"), tool.usagePercent,
            QStringLiteral("in 1h"), std::nullopt, false, std::nullopt, 1, false, tool.resetAt}};
        for (int d = 0; d < 30; ++d) {
            dashboard.daily.append(
                {QStringLiteral("2027-01-%1").arg(d + 1, 2, 10, QLatin1Char('0')), 10.0 + d + shift,
                 d % 5, 20.0 + d});
        }
        payload.dashboards.insert(tool.id(), dashboard);
        payload.tools.append(tool);
    }
    return payload;
}

// Gives the payload file a new modification time, as a publish would, so the next call decodes.
void touch(const QByteArray& path, int round)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000 + round, 0}};
    ::utimensat(AT_FDCWD, path.constData(), times, 0);
}

// Kept out of line so that callgrind can collect each kind of call on its own.
[[gnu::noinline]] qsizetype coldCall(const QByteArray& request,
                                     const agents::ToolServerContext& context,
                                     const QByteArray& path, int round)
{
    touch(path, round);
    return agents::handleToolServerLine(request, context).value_or(QByteArray()).size();
}

// Puts the payload `from` in place as a publish does, by renaming a new link to it over the file.
void putInPlace(const QByteArray& path, const QByteArray& from)
{
    const QByteArray link = path + ".new";
    if (::link(from.constData(), link.constData()) != 0 ||
        ::rename(link.constData(), path.constData()) != 0) {
        std::fprintf(stderr, "could not put a payload in place\n");
        std::exit(1);
    }
}

[[gnu::noinline]] qsizetype changedCall(const QByteArray& request,
                                        const agents::ToolServerContext& context,
                                        const QByteArray& path, const QByteArray& from)
{
    putInPlace(path, from);
    return agents::handleToolServerLine(request, context).value_or(QByteArray()).size();
}

[[gnu::noinline]] qsizetype warmCall(const QByteArray& request,
                                     const agents::ToolServerContext& context)
{
    return agents::handleToolServerLine(request, context).value_or(QByteArray()).size();
}

struct Timing {
    double wallMicroseconds = 0.0;
    double cpuMicroseconds = 0.0;
};

double cpuMicroseconds()
{
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) * 1.0e6 + static_cast<double>(time.tv_nsec) / 1.0e3;
}

template <typename Call>
Timing measure(int iterations, Call call)
{
    // CPU time as well as wall time: on a busy machine the wall time also counts waiting.
    const double cpuStart = cpuMicroseconds();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < iterations; ++i) {
        call(i);
    }
    return {static_cast<double>(timer.nsecsElapsed()) / 1000.0 / iterations,
            (cpuMicroseconds() - cpuStart) / iterations};
}

} // namespace

// Each tool's reply for every account, one provider and one account, and one that matches none.
void printReplies(const agents::ToolServerContext& context)
{
    for (const char* tool : {"get_limits", "time_to_reset", "get_pace"}) {
        for (const char* arguments :
             {"{}", R"({"provider":"claude"})", R"({"provider":"CL2"})", R"({"provider":"x"})"}) {
            const QByteArray request =
                QByteArray(R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":")") +
                tool + R"(","arguments":)" + arguments + "}}";
            const QByteArray reply =
                agents::handleToolServerLine(request, context).value_or(QByteArray());
            std::fwrite(reply.constData(), 1, static_cast<size_t>(reply.size()), stdout);
            std::fputc('\n', stdout);
        }
    }
}

enum class Kinds { all, cold, changed, warm };

std::optional<Kinds> kindsNamed(const char* name)
{
    for (const auto& [text, kinds] :
         {std::pair{"cold", Kinds::cold}, std::pair{"changed", Kinds::changed},
          std::pair{"warm", Kinds::warm}}) {
        if (std::strcmp(name, text) == 0) {
            return kinds;
        }
    }
    return std::nullopt;
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const bool replies = argc > 1 && std::strcmp(argv[1], "--replies") == 0;
    const bool only = argc > 2 && std::strcmp(argv[1], "--only") == 0;
    const std::optional<Kinds> kinds = only ? kindsNamed(argv[2]) : Kinds::all;
    if (!kinds) {
        std::fprintf(stderr, "usage: mcp_bench [--only cold|changed|warm] [iterations]\n");
        return 2;
    }
    const int iterationsAt = only ? 3 : 1;
    const int iterations = argc > iterationsAt && !replies
                               ? std::max(1, std::atoi(argv[iterationsAt]))
                               : kDefaultIterations;
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const base::Instant now = replies ? base::Instant::fromSecondsSince1970(1'800'000'000.0)
                                      : base::Instant::fromSecondsSince1970(static_cast<double>(
                                            QDateTime::currentSecsSinceEpoch()));
    const QString payloadPath =
        home.path() + QStringLiteral("/quillmere/group/widget-payload.json");
    const QByteArray path = QFile::encodeName(payloadPath);
    // Two payloads that differ in every account, kept beside the file for the changed calls.
    const QByteArray shifted[2] = {path + ".0", path + ".1"};
    for (int shift = 1; shift >= 0; --shift) {
        if (!benchPayload(now, shift).write() ||
            ::link(path.constData(), shifted[shift].constData()) != 0) {
            std::fprintf(stderr, "could not write the payload\n");
            return 1;
        }
    }
    agents::ToolServerContext context = agents::ToolServerContext::standard();
    if (replies) {
        context.now = [now] { return now; };
        printReplies(context); // the first publish
        touch(path, 0);        // one that kept every reading
        printReplies(context);
        putInPlace(path, shifted[1]); // one that changed every account
        printReplies(context);
        putInPlace(path, shifted[0]); // and one that changed them back
        printReplies(context);
        return 0;
    }
    const QByteArray request =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_limits"}})";
    // One call first, so that the file is in the page cache as it is for a running server.
    qsizetype replyBytes = warmCall(request, context);
    const auto timed = [&](Kinds kind, auto call) {
        return *kinds == Kinds::all || *kinds == kind ? measure(iterations, call) : Timing{};
    };
    const Timing cold =
        timed(Kinds::cold, [&](int i) { replyBytes = coldCall(request, context, path, i); });
    const Timing changed = timed(Kinds::changed, [&](int i) {
        replyBytes = changedCall(request, context, path, shifted[(i + 1) % 2]);
    });
    const Timing warm = timed(Kinds::warm, [&](int) { replyBytes = warmCall(request, context); });
    std::printf("{\"accounts\":%d,\"payloadBytes\":%lld,\"replyBytes\":%lld,\"iterations\":%d,"
                "\"coldMicrosecondsPerCall\":%.1f,\"coldCpuMicrosecondsPerCall\":%.1f,"
                "\"coldChangedMicrosecondsPerCall\":%.1f,"
                "\"coldChangedCpuMicrosecondsPerCall\":%.1f,"
                "\"warmMicrosecondsPerCall\":%.1f,\"warmCpuMicrosecondsPerCall\":%.1f,"
                "\"coldGoalMicroseconds\":%.0f}\n",
                kAccounts, static_cast<long long>(QFile(payloadPath).size()),
                static_cast<long long>(replyBytes), iterations, cold.wallMicroseconds,
                cold.cpuMicroseconds, changed.wallMicroseconds, changed.cpuMicroseconds,
                warm.wallMicroseconds, warm.cpuMicroseconds, kColdGoalMicroseconds);
    return 0;
}
