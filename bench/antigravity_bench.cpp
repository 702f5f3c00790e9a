// Antigravity's conversation transcripts: writes a home folder of realistic transcripts, or
// scans one cold (a fresh service) and warm (the same service, nothing changed) and prints one
// JSON object with the size, the wall and CPU times, MB per CPU-second of the cold scan, the
// largest transcript and the peak resident memory:
//
//     antigravity_bench --make HOME MEGABYTES
//     antigravity_bench HOME     (HOME holds .gemini/antigravity*/brain/<conversation>/...)

#include "BenchUsage.h"
#include "base/Calendar.h"
#include "base/Clock.h"
#include "providers/antigravity/AntigravityTranscriptService.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace {

using quillmere::providers::antigravity::AntigravityTranscriptService;

// One event line as Antigravity writes it.
QByteArray agyBenchEvent(const char* type, const QDateTime& at, const QByteArray& content,
                         const QByteArray& thinking = {})
{
    // The content and the thinking are pasted between the quotes as they are, so callers must pass
    // text that is already escaped for JSON.
    QByteArray line = "{\"type\":\"" + QByteArray(type) + "\",\"created_at\":\"" +
                      at.toString(Qt::ISODateWithMs).toUtf8() +
                      "\",\"step_index\":7,\"content\":\"" + content + '"';
    // The key is left out altogether when there is no thinking, as for requests and tool output.
    if (!thinking.isEmpty()) {
        line += ",\"thinking\":\"" + thinking + '"';
    }
    return line + "}\n";
}

// One conversation of `turns` exchanges: a request, tool output, the model's answer.
QByteArray agyBenchTranscript(int index, int turns, const QDateTime& now)
{
    // Conversations start an hour apart, going back: index 5 starts five hours ago, index 899
    // about 37 days ago, and index 900 is back at now.
    const QDateTime start = now.addSecs(-3600LL * (index % 900));
    QByteArray text;
    for (int i = 0; i < turns; ++i) {
        // Turns are 45 seconds apart and their three events fall at 0, 5 and 9 seconds, so times
        // rise all through the file.
        const QDateTime at = start.addSecs(i * 45);
        QByteArray request = "<USER_REQUEST>Please refactor the parser in module " +
                             QByteArray::number(i) + ' ' + QByteArray(300, 'q') + "</USER_REQUEST>";
        // True for turns 3, 13, 23 and so on. The shortest transcript has 10 turns, so each file
        // holds at least one change of model.
        if (i % 10 == 3) {
            request += "<USER_SETTINGS_CHANGE>The user changed setting `Model Selection` from "
                       "Gemini 3 Pro to Claude Sonnet 4.5. No need to comment on this."
                       "</USER_SETTINGS_CHANGE>";
        }
        text += agyBenchEvent("USER_INPUT", at, request);
        text += agyBenchEvent("TOOL_OUTPUT", at.addSecs(5), QByteArray(1500, 'o'));
        text += agyBenchEvent("PLANNER_RESPONSE", at.addSecs(9),
                              QByteArray(900, 'r') + "\\n\\u00e9t\\u00e9 \\u6f22\\u5b57",
                              QByteArray(400, 't'));
    }
    return text;
}

int agyBenchMake(const QString& home, qint64 megabytes)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const char* roots[] = {".gemini/antigravity/brain", ".gemini/antigravity-ide/brain",
                           ".gemini/antigravity-cli/brain"};
    qint64 written = 0;
    // The size is checked only between files, so the total passes the target by up to one
    // transcript. A target of 0, which is also what toLongLong gives for text that isn't a number,
    // writes nothing.
    for (int index = 0; written < megabytes * 1024 * 1024; ++index) {
        // The three roots take turns while the index keeps counting: conversations 0, 3 and 6 go
        // to the first root, 1, 4 and 7 to the second. No number is used twice.
        const QString logs = home + u'/' + QLatin1StringView(roots[index % 3]) +
                             QStringLiteral("/conversation-%1/.system_generated/logs").arg(index);
        QDir().mkpath(logs);
        QFile file(logs + QStringLiteral("/transcript.jsonl"));
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        // Lengths run from 10 to 159 turns and then repeat, so small and large transcripts are
        // mixed.
        written += file.write(agyBenchTranscript(index, 10 + index % 150, now));
    }
    std::printf("{\"bytes\":%lld}\n", static_cast<long long>(written));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--make") {
        return agyBenchMake(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong());
    }
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: antigravity_bench --make HOME MEGABYTES | antigravity_bench HOME\n");
        return 2;
    }
    const QString home = QString::fromLocal8Bit(argv[1]);
    qint64 bytes = 0;
    qint64 largest = 0;
    // Only the sizes are read here, before any timing starts. They supply the byte count that the
    // cold rate is worked out from.
    const QStringList files = AntigravityTranscriptService::transcriptFiles(home);
    for (const QString& path : files) {
        const qint64 size = QFileInfo(path).size();
        bytes += size;
        largest = std::max(largest, size);
    }
    quillmere::base::Clock& clock = quillmere::base::Clock::system();
    // One service does both scans, since whatever it keeps from the first is what makes the second
    // one warm. Cold therefore means a fresh service: the files may already be in the system's
    // page cache.
    AntigravityTranscriptService service(home, clock);
    const quillmere::base::Calendar calendar;
    // Taken once and passed to both scans, so that the passing of time can't make their results
    // differ.
    const quillmere::base::Instant now = clock.now();
    QElapsedTimer timer;
    timer.start();
    double cpuStart = benchCpuSeconds();
    const auto cold = service.scanNow(now, calendar);
    const double coldSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double coldCpu = benchCpuSeconds() - cpuStart;
    // Both starting points are taken again here, otherwise the warm figures would include the cold
    // scan.
    timer.restart();
    cpuStart = benchCpuSeconds();
    const auto warm = service.scanNow(now, calendar);
    const double warmSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double warmCpu = benchCpuSeconds() - cpuStart;
    // The rate uses decimal megabytes: 200,000,000 bytes in 0.5 CPU seconds print as 400.0. The
    // peak is in units of 1024 KiB and covers the whole process, both scans included. A difference
    // between the scans shows only as "same":false; the exit status stays 0.
    std::printf("{\"files\":%lld,\"bytes\":%lld,\"largestMB\":%.1f,\"coldSeconds\":%.3f,"
                "\"coldCpuSeconds\":%.3f,\"coldMBPerCpuSecond\":%.1f,\"warmMilliseconds\":%.1f,"
                "\"warmCpuMilliseconds\":%.1f,\"peakMB\":%.1f,\"turns\":%lld,\"same\":%s}\n",
                static_cast<long long>(files.size()), static_cast<long long>(bytes),
                static_cast<double>(largest) / 1e6, coldSeconds, coldCpu,
                static_cast<double>(bytes) / 1e6 / coldCpu, warmSeconds * 1000, warmCpu * 1000,
                benchPeakResidentMegabytes(), static_cast<long long>(cold.totalTurns),
                cold == warm ? "true" : "false");
    return 0;
}
