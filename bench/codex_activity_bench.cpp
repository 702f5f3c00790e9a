// Measures one cold pass of the Codex agent-activity monitor over rollout files of short lines:
// each file is a session header and a started turn followed by 8 MiB of "x" lines, so the first
// pass reads the whole 8 MiB tail of every file and walks all of its lines. Prints the pass's own
// peak growth of resident memory, the process's peak and the pass's CPU time as JSON:
//
//     codex_activity_bench [files] [--alerts]

#include "BenchUsage.h"
#include "agents/AgentAlerts.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/codex/CodexAgentActivityMonitor.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace quillmere;

namespace {

// Just under the 8 MiB the first pass reads, so the started turn is the tail's oldest line.
constexpr qint64 kFillBytes = (8 << 20) - (64 << 10);
constexpr qint64 kChunkBytes = 64 << 10;

// One rollout file, written a chunk at a time so that the writing costs no memory of note: a
// header and a started turn, then 8 MiB of "x" lines, so that every line of the tail is
// looked at before the turn marker decides.
bool writeRollout(const QString& path, int index)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray head = R"({"type":"session_meta","payload":{"id":"s)" +
                            QByteArray::number(index) + R"(","cwd":"/work/app"}})" + "\n" +
                            R"({"type":"event_msg","payload":{"type":"task_started"}})" + "\n";
    QByteArray chunk;
    while (chunk.size() < kChunkBytes) {
        chunk += "x\n";
    }
    bool written = file.write(head) == head.size();
    for (qint64 filled = 0; written && filled < kFillBytes; filled += chunk.size()) {
        written = file.write(chunk) == chunk.size();
    }
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int files = 12;
    bool alerts = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--alerts") == 0) {
            alerts = true;
        } else {
            files = std::max(0, std::atoi(argv[i]));
        }
    }
    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral(".codex"));
    const base::Instant now = base::Instant::fromDateTime(QDateTime::currentDateTimeUtc());
    const QString day =
        providers::codex::CodexAgentActivityMonitor::todaySessionsFolder(config, now);
    if (!QDir().mkpath(day)) {
        std::fprintf(stderr, "could not make %s\n", qPrintable(day));
        return 1;
    }
    for (int i = 0; i < files; ++i) {
        if (!writeRollout(QDir(day).filePath(QStringLiteral("rollout-%1.jsonl").arg(i)), i)) {
            std::fprintf(stderr, "could not write the rollouts\n");
            return 1;
        }
    }
    base::Preferences preferences(home.filePath(QStringLiteral("prefs.json")));
    preferences.setBool(QStringLiteral("QM.codex.agentAlerts"), alerts);
    base::ManualClock clock(now);
    providers::codex::CodexAgentActivityMonitor monitor(preferences, clock);
    // The application's own reader of the alert phase.
    monitor.codexPhase = [](QByteArrayView tail) -> std::optional<QString> {
        const std::optional<agents::AgentAlerts::Phase> phase =
            agents::AgentAlerts::codexPhase(tail);
        return phase ? std::optional(agents::AgentAlerts::toRaw(*phase)) : std::nullopt;
    };
    monitor.update({config});

    const double residentBefore = benchResidentMegabytes();
    benchResetPeak();
    const double cpuStart = benchCpuSeconds();
    QCoro::waitFor(monitor.evaluate());
    const double cpuSeconds = benchCpuSeconds() - cpuStart;
    const double passPeak = benchStatusMegabytes("VmHWM:");
    std::printf("{\"files\":%d,\"alerts\":%s,\"working\":%d,\"passCpuSeconds\":%.3f,"
                "\"passPeakGrowthMB\":%.1f,\"residentBeforeMB\":%.1f,\"processPeakMB\":%.1f}\n",
                files, alerts ? "true" : "false", monitor.workingSessions(config), cpuSeconds,
                passPeak - residentBefore, residentBefore, benchPeakResidentMegabytes());
    return 0;
}
