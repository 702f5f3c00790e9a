// Parses the Claude transcripts under a configuration folder three times, cold (a fresh cache
// folder), warm (the same parser again) and after touching one transcript (read again alone,
// the replies folded again), and prints one JSON object with the sizes, the wall and CPU times
// (user and system, all threads), MB per CPU-second of the cold parse, the process's peak
// resident memory, the load average at the start and the per-day totals in the local time zone
// (TZ is honoured). The touched file keeps its contents, so all three give the same totals:
//
//     transcript_bench --claude DIR

#include "BenchUsage.h"
#include "base/Calendar.h"
#include "providers/claude/ClaudeParseEngine.h"
#include "providers/claude/ClaudePricing.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <utime.h>

#include <cstdio>
#include <cstdlib>

using namespace quillmere;

int main(int argc, char** argv)
{
    if (argc != 3 || QByteArray(argv[1]) != "--claude") {
        std::fprintf(stderr, "usage: transcript_bench --claude DIR\n");
        return 2;
    }
    const QDir config(QString::fromLocal8Bit(argv[2]));
    const QString projects = config.exists(QStringLiteral("projects"))
                                 ? config.filePath(QStringLiteral("projects"))
                                 : config.path();
    QTemporaryDir cache;
    providers::claude::ClaudeParseEngine engine(projects, cache.path());
    const base::Instant now = base::Instant::fromDateTime(QDateTime::currentDateTimeUtc());

    double load[1] = {0.0};
    ::getloadavg(load, 1);
    QElapsedTimer timer;
    timer.start();
    double cpuStart = benchCpuSeconds();
    engine.parseAll(now);
    const double coldSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double coldCpuSeconds = benchCpuSeconds() - cpuStart;
    const qint64 lines = engine.linesRead();
    timer.restart();
    cpuStart = benchCpuSeconds();
    const providers::claude::ParseResult result = engine.parseAll(now);
    const double warmSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double warmCpuSeconds = benchCpuSeconds() - cpuStart;

    const QString touched = engine.fileCache().keyBegin() != engine.fileCache().keyEnd()
                                ? *engine.fileCache().keyBegin()
                                : QString();
    if (!touched.isEmpty()) {
        ::utime(QFile::encodeName(touched).constData(), nullptr); // now, contents unchanged
    }
    timer.restart();
    const providers::claude::ParseResult afterTouch = engine.parseAll(now);
    const double touchedSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    qint64 bytes = 0;
    for (const providers::claude::CachedFile& entry : engine.fileCache()) {
        bytes += entry.parsedBytes;
    }
    const base::Calendar calendar;
    QJsonObject days;
    for (const auto& [day, byModel] : result.dailyByModel) {
        providers::claude::ClaudeTokenUsage total;
        for (const providers::claude::ClaudeTokenUsage& usage : byModel) {
            total += usage;
        }
        days.insert(
            calendar.dayKey(day),
            QJsonObject{{QStringLiteral("inputTokens"), total.inputTokens},
                        {QStringLiteral("outputTokens"), total.outputTokens},
                        {QStringLiteral("cacheCreationTokens"), total.cacheCreationTokens},
                        {QStringLiteral("cacheReadTokens"), total.cacheReadTokens},
                        {QStringLiteral("costUSD"), providers::claude::totalCost(byModel)}});
    }
    const QJsonObject report{
        {QStringLiteral("files"), engine.fileCache().size()},
        {QStringLiteral("bytes"), bytes},
        {QStringLiteral("lines"), lines},
        {QStringLiteral("coldSeconds"), coldSeconds},
        {QStringLiteral("coldCpuSeconds"), coldCpuSeconds},
        {QStringLiteral("coldMBPerCpuSecond"),
         coldCpuSeconds > 0 ? static_cast<double>(bytes) / 1e6 / coldCpuSeconds : 0.0},
        {QStringLiteral("warmSeconds"), warmSeconds},
        {QStringLiteral("warmCpuSeconds"), warmCpuSeconds},
        {QStringLiteral("touchedSeconds"), touchedSeconds},
        {QStringLiteral("touchedSameTotals"), afterTouch.last30Tokens == result.last30Tokens},
        {QStringLiteral("peakResidentMB"), benchPeakResidentMegabytes()},
        {QStringLiteral("loadAverage"), load[0]},
        {QStringLiteral("days"), days}};
    std::printf("%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    return 0;
}
