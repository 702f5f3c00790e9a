// Kimi Code CLI's session logs: writes a tree of "wire.jsonl" logs, or reads one cold (a fresh
// cache), warm (the same cache, nothing changed) and after one log grew by a line, and prints
// one JSON object with the sizes, the wall and CPU times, MB per CPU-second of the cold read,
// the peak resident memory and the load average at the start:
//
//     kimi_bench --make DIR MEGABYTES [FILES]   (200 files unless told)
//     kimi_bench DIR                            (DIR holds sessions/<session>/wire.jsonl)

#include "BenchUsage.h"
#include "base/Instant.h"
#include "providers/kimi/KimiCodeLogs.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// One turn as the CLI logs it: the prompt, a few streamed parts and tool calls, then the usage.
QByteArray kimiBenchTurn(std::mt19937& random, double time)
{
    const auto text = [&random](int length) {
        QByteArray bytes(length, 'x');
        for (char& byte : bytes) {
            byte = static_cast<char>('a' + random() % 26);
        }
        return bytes;
    };
    const QByteArray at = QByteArray::number(time, 'f', 3);
    QByteArray turn = "{\"type\":\"TurnBegin\",\"time\":" + at + ",\"user_input\":\"" +
                      text(100 + static_cast<int>(random() % 900)) + "\"}\n";
    const int parts = 2 + static_cast<int>(random() % 6);
    for (int part = 0; part < parts; ++part) {
        turn += "{\"type\":\"ContentPart\",\"time\":" + at +
                ",\"part\":{\"type\":\"text\",\"text\":\"" +
                text(200 + static_cast<int>(random() % 2000)) + "\"}}\n";
        if (random() % 3 == 0) {
            turn += "{\"type\":\"ToolResult\",\"time\":" + at + ",\"tool_call_id\":\"call_" +
                    QByteArray::number(random()) + "\",\"return_value\":{\"output\":\"" +
                    text(500 + static_cast<int>(random() % 6000)) + "\"}}\n";
        }
    }
    turn += "{\"type\":\"StatusUpdate\",\"time\":" + at +
            ",\"usage\":{\"input_other\":" + QByteArray::number(1000 + random() % 9000) +
            ",\"output\":" + QByteArray::number(100 + random() % 2000) +
            ",\"input_cache_read\":" + QByteArray::number(random() % 40000) +
            ",\"input_cache_creation\":" + QByteArray::number(random() % 2000) + "},\"type\":\"" +
            "StatusUsage\"}\n";
    return turn;
}

int kimiBenchMake(const QString& folder, double megabytes, int files)
{
    std::mt19937 random(7);
    const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    const qint64 perFile = static_cast<qint64>(megabytes * 1e6 / files);
    qint64 total = 0;
    for (int index = 0; index < files; ++index) {
        const QString path =
            folder + QStringLiteral("/sessions/s%1/wire.jsonl").arg(index, 4, 10, QLatin1Char('0'));
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        // Sessions over the last six days, turns a minute apart.
        double time = now - 6 * 86400.0 * index / files;
        qint64 written = 0;
        while (written < perFile) {
            const QByteArray turn = kimiBenchTurn(random, time);
            file.write(turn);
            written += turn.size();
            time += 60.0;
        }
        total += written;
    }
    std::printf("{\"files\":%d,\"bytes\":%lld}\n", files, static_cast<long long>(total));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    using quillmere::base::Instant;
    namespace KimiCodeLogs = quillmere::providers::kimi::KimiCodeLogs;
    if (argc >= 4 && QByteArray(argv[1]) == "--make") {
        return kimiBenchMake(QString::fromLocal8Bit(argv[2]), std::atof(argv[3]),
                             argc >= 5 ? std::atoi(argv[4]) : 200);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: kimi_bench --make DIR MEGABYTES [FILES] | kimi_bench DIR\n");
        return 2;
    }
    // Only the bench's tree: an empty home hides the user's own logs.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("KIMI_CODE_HOME",
            QFile::encodeName(QDir(QString::fromLocal8Bit(argv[1])).absolutePath()));
    const Instant now = Instant::fromDateTime(QDateTime::currentDateTimeUtc());

    double load[1] = {0.0};
    ::getloadavg(load, 1);
    KimiCodeLogs::LogCache cache;
    QElapsedTimer timer;
    timer.start();
    double cpuStart = benchCpuSeconds();
    const auto cold = cache.localSnapshot(now);
    const double coldSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double coldCpuSeconds = benchCpuSeconds() - cpuStart;
    const qint64 bytes = cache.bytesRead();

    timer.restart();
    cpuStart = benchCpuSeconds();
    const auto warm = cache.localSnapshot(now);
    const double warmSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double warmCpuSeconds = benchCpuSeconds() - cpuStart;

    // One log grows by a turn; it alone is read on from where it stopped.
    const QStringList files = KimiCodeLogs::recentFiles(200, 604800.0, now);
    if (!files.isEmpty()) {
        QFile grown(files.first());
        if (grown.open(QIODevice::Append)) {
            std::mt19937 random(11);
            grown.write(kimiBenchTurn(random, now.secondsSince1970 - 30.0));
        }
    }
    timer.restart();
    const auto appended = cache.localSnapshot(now);
    const double appendedSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    const auto week = [](const std::optional<quillmere::core::ProviderUsageSnapshot>& snapshot) {
        return snapshot ? snapshot->meters[1].used : 0.0;
    };
    const QJsonObject report{
        {QStringLiteral("files"), cache.size()},
        {QStringLiteral("bytes"), bytes},
        {QStringLiteral("coldSeconds"), coldSeconds},
        {QStringLiteral("coldCpuSeconds"), coldCpuSeconds},
        {QStringLiteral("coldMBPerCpuSecond"),
         coldCpuSeconds > 0 ? static_cast<double>(bytes) / 1e6 / coldCpuSeconds : 0.0},
        {QStringLiteral("warmSeconds"), warmSeconds},
        {QStringLiteral("warmCpuSeconds"), warmCpuSeconds},
        {QStringLiteral("appendedSeconds"), appendedSeconds},
        {QStringLiteral("warmSameTotals"), week(cold) == week(warm)},
        {QStringLiteral("weekTokens"), week(warm)},
        {QStringLiteral("weekTokensAfterAppend"), week(appended)},
        {QStringLiteral("peakResidentMB"), benchPeakResidentMegabytes()},
        {QStringLiteral("loadAverage"), load[0]}};
    std::printf("%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    return 0;
}
