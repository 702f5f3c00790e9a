// Gemini CLI's session files: writes a tree of realistic session files, or scans one cold (a
// fresh parser) and warm (the same parser, nothing changed) and prints one JSON object with
// the size, the wall and CPU times, MB per CPU-second of the cold scan and the peak resident
// memory:
//
//     gemini_bench --make DIR MEGABYTES
//     gemini_bench DIR [WARM]   (DIR holds tmp/<project>/chats/session-*.json; WARM warm
//                               scans are timed, 1 unless given, and the slowest reported)

#include "base/Calendar.h"
#include "providers/gemini/GeminiSessionParser.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Adds user and system time over all threads: 2 s and 500,000 µs of user time with 0.25 s of
// system time give 2.75. Only the difference between two calls is of use for a single scan.
double benchCpuSeconds()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double benchPeakMegabytes()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives this figure in kilobytes. It is the highest value since the process started and
    // never falls, so it can't be told apart by scan.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One session of `messages` exchanges over the last days, as Gemini CLI writes it.
QByteArray sessionFile(int index, int messages, const QDateTime& now)
{
    const char* models[] = {"gemini-2.5-pro", "gemini-2.5-flash", "gemini-3-flash-preview"};
    // Sessions start up to 699 hours back, a little over 29 days, so all the starts lie within the
    // last 30 days. Index 700 begins again at now.
    const QDateTime start = now.addSecs(-3600LL * (index % 700));
    QByteArray text = "{\"sessionId\":\"" + QByteArray::number(index) + "\",\"projectHash\":\"" +
                      QByteArray(40, 'a') + "\",\"startTime\":\"" +
                      start.toString(Qt::ISODateWithMs).toUtf8() + "\",\"messages\":[";
    for (int i = 0; i < messages; ++i) {
        const QByteArray at = start.addSecs(i * 30).toString(Qt::ISODateWithMs).toUtf8();
        text += "{\"id\":\"u" + QByteArray::number(i) + "\",\"timestamp\":\"" + at +
                "\",\"type\":\"user\",\"content\":\"" + QByteArray(400, 'q') + "\"},";
        // The answer has the same timestamp as its request, and the next exchange is 30 seconds
        // later. The total is input, output and thoughts without the cached tokens: exchange 10
        // has 20370 + 310 + 120 = 20800, which is also 20420 + 10 * 38. The model changes with
        // each exchange, so one session mixes all three.
        text += "{\"id\":\"g" + QByteArray::number(i) + "\",\"timestamp\":\"" + at +
                "\",\"type\":\"gemini\",\"content\":\"" + QByteArray(1200, 'r') +
                "\",\"thoughts\":[{\"subject\":\"plan\",\"description\":\"" + QByteArray(300, 't') +
                "\"}],\"tokens\":{\"input\":" + QByteArray::number(20000 + i * 37) +
                ",\"output\":" + QByteArray::number(300 + i) +
                ",\"cached\":12000,\"thoughts\":120,\"tool\":0,\"total\":" +
                QByteArray::number(20420 + i * 38) + "},\"model\":\"" + models[(index + i) % 3] +
                "\"}";
        // No comma after the last exchange, because JSON doesn't allow one before the closing
        // bracket.
        text += i + 1 < messages ? "," : "";
    }
    return text + "]}";
}

int make(const QString& root, qint64 megabytes)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qint64 written = 0;
    // Sessions are dealt out over 40 project folders: index 40 returns to project0 as session-40,
    // so no file is overwritten within a run. The size is checked before each file, so the last
    // one may go past the target.
    for (int index = 0; written < megabytes * 1024 * 1024; ++index) {
        const QString chats = root + QStringLiteral("/tmp/project%1/chats").arg(index % 40);
        QDir().mkpath(chats);
        QFile file(chats + QStringLiteral("/session-%1.json").arg(index));
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        // From 20 to 199 exchanges, repeating every 180 files.
        written += file.write(sessionFile(index, 20 + index % 180, now));
    }
    std::printf("{\"bytes\":%lld}\n", static_cast<long long>(written));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--make") {
        return make(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong());
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr,
                     "usage: gemini_bench --make DIR MEGABYTES | gemini_bench DIR [WARM]\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    qint64 bytes = 0;
    // Adds up the files named session-*.json at any depth below tmp; other files there don't count
    // towards the rate.
    QDirIterator files(root + QStringLiteral("/tmp"), {QStringLiteral("session-*.json")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        bytes += files.fileInfo().size();
    }
    quillmere::providers::gemini::GeminiSessionParser parser(root);
    // One moment for all the scans, so that a warm result can differ from the cold one only
    // through the parser or the files, not through the clock.
    const quillmere::base::Instant now =
        quillmere::base::Instant::fromDateTime(QDateTime::currentDateTimeUtc());
    QElapsedTimer timer;
    timer.start();
    double cpuStart = benchCpuSeconds();
    // Has to be the parser's first scan, or it wouldn't be cold. Its result is kept as the
    // standard for every warm one.
    const auto cold = parser.scan(now);
    const double coldSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double coldCpu = benchCpuSeconds() - cpuStart;
    // Text that isn't a number reads as 0, and anything below 1 becomes 1, so at least one warm
    // scan is timed.
    const int warmRuns = argc == 3 ? std::max(QByteArray(argv[2]).toInt(), 1) : 1;
    double warmSeconds = 0;
    double warmCpu = 0;
    bool same = true;
    for (int run = 0; run < warmRuns; ++run) {
        timer.restart();
        cpuStart = benchCpuSeconds();
        const auto warm = parser.scan(now);
        // Keeps the slowest run: 4, 9 and 6 ms report 9. Wall and CPU maxima are kept apart and
        // may come from different runs.
        warmSeconds = std::max(warmSeconds, static_cast<double>(timer.nsecsElapsed()) / 1e9);
        warmCpu = std::max(warmCpu, benchCpuSeconds() - cpuStart);
        // Compared after both times are read, so the comparison isn't part of them. One difference
        // makes this false for good, even if later runs match again.
        same = same && cold == warm;
    }
    std::printf(
        "{\"bytes\":%lld,\"coldSeconds\":%.3f,\"coldCpuSeconds\":%.3f,"
        "\"coldMBPerCpuSecond\":%.1f,\"warmMilliseconds\":%.1f,\"warmCpuMilliseconds\":%.1f,"
        "\"peakMB\":%.1f,\"last30Input\":%lld,\"same\":%s}\n",
        static_cast<long long>(bytes), coldSeconds, coldCpu,
        static_cast<double>(bytes) / 1e6 / coldCpu, warmSeconds * 1000, warmCpu * 1000,
        benchPeakMegabytes(), static_cast<long long>(cold.last30Tokens.input),
        same ? "true" : "false");
    return 0;
}
