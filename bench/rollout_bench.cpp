// Reads the Codex rollout logs of a Codex home three times: cold (a fresh cache folder), warm
// (the same engine again, nothing changed) and after a restart (a new engine that loads the
// cache file), and prints one JSON object with the sizes, the wall and CPU times, MB per
// CPU-second of the cold read, the process's peak resident memory, the load average at the
// start and the per-day totals in the local time zone (TZ is honoured):
//
//     rollout_bench --codex DIR

#include "BenchUsage.h"
#include "base/Calendar.h"
#include "providers/codex/SessionFiles.h"
#include "providers/codex/SessionScanEngine.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <map>

using namespace quillmere;

int main(int argc, char** argv)
{
    if (argc != 3 || QByteArray(argv[1]) != "--codex") {
        std::fprintf(stderr, "usage: rollout_bench --codex DIR\n");
        return 2;
    }
    const QString home = QString::fromLocal8Bit(argv[2]);
    const QList<providers::codex::SessionRoot> roots =
        providers::codex::SessionFiles::makeSessionRoots(home, {});
    QTemporaryDir cache;
    providers::codex::SessionScanEngine engine(home, roots, cache.path());
    const base::Instant now = base::Instant::fromDateTime(QDateTime::currentDateTimeUtc());

    double load[1] = {0.0};
    ::getloadavg(load, 1);
    engine.loadCaches();
    QElapsedTimer timer;
    timer.start();
    double cpuStart = benchCpuSeconds();
    engine.scan(now);
    const double coldSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double coldCpuSeconds = benchCpuSeconds() - cpuStart;
    const qint64 lines = engine.linesRead();
    engine.persistCache(true, now);

    timer.restart();
    cpuStart = benchCpuSeconds();
    const providers::codex::SessionParseResult result = engine.scan(now);
    const double warmSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double warmCpuSeconds = benchCpuSeconds() - cpuStart;

    providers::codex::SessionScanEngine restarted(home, roots, cache.path());
    timer.restart();
    restarted.loadCaches();
    const providers::codex::SessionParseResult afterRestart = restarted.scan(now);
    const double restartSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    qint64 bytes = 0;
    qint64 zstdFiles = 0;
    std::map<base::Instant, providers::codex::CodexTokenUsage> byDay;
    for (auto it = engine.fileCache().cbegin(); it != engine.fileCache().cend(); ++it) {
        bytes += it->parsedBytes;
        for (const auto& [day, usage] : it->result.effectiveDays()) {
            byDay[day] += usage;
        }
    }
    for (const providers::codex::SessionFile& file :
         providers::codex::SessionFiles::listSessionFiles(roots, base::Instant::distantPast(),
                                                          base::Calendar())) {
        zstdFiles += file.url.endsWith(QStringLiteral(".zst")) ? 1 : 0;
    }
    const base::Calendar calendar;
    QJsonObject days;
    for (const auto& [day, usage] : byDay) {
        days.insert(calendar.dayKey(day),
                    QJsonObject{{QStringLiteral("input"), usage.input},
                                {QStringLiteral("cachedInput"), usage.cachedInput},
                                {QStringLiteral("output"), usage.output},
                                {QStringLiteral("reasoningOutput"), usage.reasoningOutput}});
    }
    const QJsonObject report{
        {QStringLiteral("files"), engine.fileCache().size()},
        {QStringLiteral("zstdFiles"), zstdFiles},
        {QStringLiteral("bytes"), bytes},
        {QStringLiteral("lines"), lines},
        {QStringLiteral("coldSeconds"), coldSeconds},
        {QStringLiteral("coldCpuSeconds"), coldCpuSeconds},
        {QStringLiteral("coldMBPerCpuSecond"),
         coldCpuSeconds > 0 ? static_cast<double>(bytes) / 1e6 / coldCpuSeconds : 0.0},
        {QStringLiteral("warmSeconds"), warmSeconds},
        {QStringLiteral("warmCpuSeconds"), warmCpuSeconds},
        {QStringLiteral("restartSeconds"), restartSeconds},
        {QStringLiteral("restartSameTotals"),
         afterRestart.sessionData.last30Tokens == result.sessionData.last30Tokens},
        {QStringLiteral("peakResidentMB"), benchPeakResidentMegabytes()},
        {QStringLiteral("loadAverage"), load[0]},
        {QStringLiteral("days"), days}};
    std::printf("%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    return 0;
}
