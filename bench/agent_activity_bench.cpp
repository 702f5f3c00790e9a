// Measures one evaluation pass of the Claude agent-activity monitor over 48 running sessions
// (alerts on, the first 12 shown as working), warm: status files and transcripts in the page
// cache, transcripts unchanged since the last pass. `agent_activity_bench [iterations]`.
#include "agents/ClaudeAgentActivityMonitor.h"
#include "base/Clock.h"
#include "base/Preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace quillmere;

namespace {

constexpr int kSessions = 48;
constexpr int kDefaultIterations = 200;
// The loop in writeSessions adds one further line after these, so each file holds 2,001 lines.
constexpr int kTranscriptLines = 2'000; // about 400 KB each, far more than the 64 KiB tail

// Makes the parent folder first: section with 0 and -2 drops the last path component, so
// "/a/sessions/s.json" gives "/a/sessions". The mkpath result isn't checked, because a missing
// folder makes the open fail. A short write counts as failure too.
bool writeBenchFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Gives each session a status file and a transcript that share its id as the file name. The status
// carries this process's own pid, which belongs to a live process for as long as the benchmark
// runs. The transcript is built once and written 48 times.
bool writeSessions(const QString& config)
{
    const QByteArray pid = QByteArray::number(::getpid());
    QByteArray transcript;
    for (int line = 0; line < kTranscriptLines; ++line) {
        transcript += R"({"type":"user","message":{"role":"user","content":"a tool result that )"
                      R"(takes up some room in the transcript, as they do"},"uuid":"u)" +
                      QByteArray::number(line) + "\"}\n";
    }
    // The last line is the assistant stopping for a tool, so this is what stands at the very end
    // of every tail.
    transcript += R"({"type":"assistant","message":{"stop_reason":"tool_use"}})"
                  "\n";
    for (int index = 0; index < kSessions; ++index) {
        const QByteArray id = "session-" + QByteArray::number(index);
        const QByteArray status = R"({"pid":)" + pid + R"(,"sessionId":")" + id +
                                  R"(","cwd":"/home/dev/project","status":"busy",)"
                                  R"("name":"work","startedAt":1700000000000})";
        if (!writeBenchFile(config + "/sessions/" + QString::fromLatin1(id) + ".json", status) ||
            !writeBenchFile(config + "/projects/-home-dev-project/" + QString::fromLatin1(id) +
                                ".jsonl",
                            transcript)) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // atoi gives 0 for text that isn't a number, and max lifts that to 1, so the list of times is
    // never empty when the median is taken from it.
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultIterations;
    QTemporaryDir home;
    const QString config = home.path() + QStringLiteral("/.claude");
    if (!writeSessions(config)) {
        std::fprintf(stderr, "could not write the sessions\n");
        return 1;
    }
    base::Preferences preferences(home.path() + QStringLiteral("/prefs.json"));
    // Set before the monitor is built and evaluated, so that the cold pass already runs with
    // alerts on.
    preferences.setBool(QStringLiteral("QM.claude.agentAlerts"), true);
    base::ManualClock clock;
    agents::ClaudeAgentActivityMonitor monitor(preferences, clock);
    monitor.watch({config});
    monitor.evaluate(); // the cold pass: watches armed, transcripts judged once
    QList<qint64> nanoseconds;
    // Each pass has its own timer, and the elapsed time is read before append runs, so growing the
    // list isn't counted.
    for (int i = 0; i < iterations; ++i) {
        QElapsedTimer timer;
        timer.start();
        monitor.evaluate();
        nanoseconds.append(timer.nsecsElapsed());
    }
    std::sort(nanoseconds.begin(), nanoseconds.end());
    // For an even count this takes the upper of the two middle values: with 200 passes it is index
    // 100, the 101st smallest. Dividing by a million turns nanoseconds into milliseconds.
    const double median = static_cast<double>(nanoseconds.at(nanoseconds.size() / 2)) / 1.0e6;
    std::printf("{\"sessions\":%d,\"working\":%d,\"iterations\":%d,\"warmMillisecondsMedian\":%.3f,"
                "\"budgetMilliseconds\":5}\n",
                kSessions, monitor.workingSessions(config), iterations, median);
    // The exit status lets a script check the budget: a median of 4.999 passes and exactly 5.0
    // doesn't. The limit here and the budget printed above are separate literals and have to be
    // changed together.
    return median < 5.0 ? 0 : 1;
}
