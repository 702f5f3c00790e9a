// Parses the Claude transcripts under a configuration folder cold (a fresh cache folder), warm
// (the same parser again), after touching one transcript (its contents kept) and after two
// appends to the newest transcript, as Claude Code writes them while an agent works: a prompt
// and a new reply, then a copy of a reply another transcript holds; then, to a transcript that
// holds replies older than the window (a session resumed after weeks), a prompt and reply and
// the second append, a larger copy of its last reply, timed (-1 when the tree has none). Prints one
// JSON object with the sizes, the wall and CPU times (user and system, all threads), MB per
// CPU-second of the cold parse, the process's peak resident memory (before the checks), the load
// average at the start, the per-day totals in the local time zone (TZ is honoured) and whether each
// later parse equals a cold parse of the same files. The appended transcripts are cut back to their
// sizes after. With --cold-only it stops after the cold parse, so the process's own CPU time and
// peak memory
// (`/usr/bin/time -v`, `perf stat`) are those of one cold parse; --cache then names an empty
// folder for the parse cache, kept after, to compare what two builds read, and --digest adds a
// digest of the automation split, its templates and the sessions, to compare what two builds
// make of one tree (left out otherwise, as its own work would count in the process's figures).
// --cold-only also prints what the parse keeps, settled: the anonymous memory (RssAnon), what the
// allocator holds in use and free, the replies and prompt groups kept and the live bytes per
// reply and per group, and the peak's growth over the process's size before the parse, per GB.
// With --restart it runs itself twice, each in a process of its own (a child's peak starts at
// its parent's): with --cold-only --digest, which parses cold and writes the parse cache, then
// with --from-cache, which loads that cache and parses from it as a restarted program does;
// each prints a line with its CPU time, peak and the anonymous memory it holds after (the idle
// size: RssAnon, and what the allocator holds in use and free); the restarted one then changes
// every transcript's change time (chmod), reads them all again and gives the same figures after
// that, and a last line says whether the restart's result equals the cold one.
// With --walks it times only the listing of the transcripts, as the parser's watched walks do
// it: the median CPU time of a first walk, which reads every folder and arms the watches, and of
// the walk after each of a series of appends to the newest transcript (cut back after each), and
// whether those gave what a walk from scratch gives.
//
//     transcript_bench [--cold-only [--digest] [--cache EMPTY_DIR] | --restart | --walks
//                       | --from-cache CACHE_DIR] --claude DIR

#include "BenchUsage.h"
#include "base/Calendar.h"
#include "base/Memory.h"
#include "providers/claude/ClaudeParseEngine.h"
#include "providers/claude/ClaudePricing.h"
#include "providers/claude/TranscriptFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>

using namespace quillmere;

namespace {

using providers::claude::CachedFile;
using providers::claude::ClaudeParseEngine;
using providers::claude::ParseResult;

bool appendLines(const QString& path, const QByteArray& lines)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(lines) == lines.size();
}

// A prompt and one reply of a new message, a second before `now`.
QByteArray promptAndReply(const QString& path, base::Instant now)
{
    const QByteArray session = QFileInfo(path).completeBaseName().toUtf8();
    const QByteArray stamp = (now - 1.0).toDateTime().toString(Qt::ISODateWithMs).toUtf8();
    const QByteArray common = "{\"parentUuid\":null,\"isSidechain\":false,\"cwd\":\"/home/dev/"
                              "bench\",\"sessionId\":\"" +
                              session + "\",\"timestamp\":\"" + stamp + "\",";
    return common +
           "\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"add the "
           "append case to the bench\"}}\n" +
           common +
           "\"type\":\"assistant\",\"requestId\":\"req_bench_append\",\"message\":{\"id\":"
           "\"msg_bench_append\",\"role\":\"assistant\",\"model\":\"claude-opus-4-5-20251101\","
           "\"content\":[{\"type\":\"text\",\"text\":\"Done.\"}],\"usage\":{\"input_tokens\":12,"
           "\"cache_creation_input_tokens\":300,\"cache_read_input_tokens\":40000,"
           "\"output_tokens\":90}}}\n";
}

struct ReplyIDs {
    QByteArray message;
    std::optional<QByteArray> request;
};

// The ids of `reply`, found among the lines of its transcript at `path`: a reply keeps only
// their digest.
std::optional<ReplyIDs> idsOf(const QString& path, const providers::claude::CountedReply& reply)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    while (!file.atEnd()) {
        const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
        const QByteArray message = line.value(QStringLiteral("message"))
                                       .toObject()
                                       .value(QStringLiteral("id"))
                                       .toString()
                                       .toUtf8();
        const QJsonValue request = line.value(QStringLiteral("requestId"));
        const QByteArray requestID = request.toString().toUtf8();
        const std::optional<std::string_view> requestView =
            request.isString()
                ? std::optional(std::string_view(requestID.constData(),
                                                 static_cast<std::size_t>(requestID.size())))
                : std::nullopt;
        if (!message.isEmpty() &&
            providers::claude::CountedReply::keyOf(
                std::string_view(message.constData(), static_cast<std::size_t>(message.size())),
                requestView) == reply.key) {
            return ReplyIDs{message, request.isString() ? std::optional(requestID) : std::nullopt};
        }
    }
    return std::nullopt;
}

// One more copy of the last reply the transcript at `otherPath` counted, with a larger output,
// as a resumed session replays it.
QByteArray copyOfReply(const QString& path, const QString& otherPath, const CachedFile& other)
{
    const providers::claude::CountedReply& reply = other.replies.back();
    const std::optional<ReplyIDs> ids = idsOf(otherPath, reply);
    if (!ids) {
        return {};
    }
    const QByteArray& message = ids->message;
    const QByteArray request =
        ids->request ? ",\"requestId\":\"" + *ids->request + "\"" : QByteArray();
    const QByteArray stamp = (reply.day + 3600.0).toDateTime().toString(Qt::ISODateWithMs).toUtf8();
    return "{\"parentUuid\":null,\"sessionId\":\"" + QFileInfo(path).completeBaseName().toUtf8() +
           "\",\"timestamp\":\"" + stamp + "\",\"type\":\"assistant\"" + request +
           ",\"message\":{\"id\":\"" + message + "\",\"role\":\"assistant\",\"model\":\"" +
           reply.model.value_or(QString()).toUtf8() +
           "\",\"usage\":{\"input_tokens\":" + QByteArray::number(reply.usage.inputTokens) +
           ",\"cache_creation_input_tokens\":" +
           QByteArray::number(reply.usage.cacheCreationTokens) +
           ",\"cache_read_input_tokens\":" + QByteArray::number(reply.usage.cacheReadTokens) +
           ",\"output_tokens\":" + QByteArray::number(reply.usage.outputTokens + 50) + "}}}\n";
}

struct Timed {
    ParseResult result;
    double seconds = 0.0;
    double cpuSeconds = 0.0;
    bool hinted = false; // the walk read only what the watches' events named
};

Timed timedParse(ClaudeParseEngine& engine, base::Instant now)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = benchCpuSeconds();
    Timed timed;
    timed.result = engine.parseAll(now);
    timed.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    timed.cpuSeconds = benchCpuSeconds() - cpuStart;
    timed.hinted = engine.lastWalkHinted();
    return timed;
}

// A parse of the same files by a parser with an empty cache.
ParseResult coldParse(const QString& projects, base::Instant now)
{
    QTemporaryDir cache;
    ClaudeParseEngine engine(projects, cache.path());
    return engine.parseAll(now);
}

// The per-day totals of `result`, keyed by local day.
QJsonObject dayTotals(const ParseResult& result)
{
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
    return days;
}

// Feeds `hash` the compact JSON text of `object`.
void addJson(QCryptographicHash& hash, const QJsonObject& object)
{
    hash.addData(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Feeds `hash` the compact JSON text of an object with `keys`, each member made by
// `member(key)` only when it is written: the text is the whole object's, without the whole
// object in memory at once. The members come in QJsonObject's own order.
template <typename Member>
void addMembers(QCryptographicHash& hash, const QStringList& keys, const Member& member)
{
    QJsonObject order;
    for (const QString& key : keys) {
        order.insert(key, QJsonValue());
    }
    hash.addData("{");
    bool first = true;
    for (const QString& key : order.keys()) {
        if (!first) {
            hash.addData(",");
        }
        first = false;
        const QJsonObject single{{key, QJsonValue(member(key))}};
        const QByteArray text = QJsonDocument(single).toJson(QJsonDocument::Compact);
        hash.addData(QByteArrayView(text).sliced(1, text.size() - 2)); // without the braces
    }
    hash.addData("}");
}

// A digest of what the parse publishes beyond the day totals: the automation split, its
// templates and the sessions, so that a change to how records are kept can be checked for the
// same result on trees too large for the tests. Hash order never reaches it. It is the digest
// of one compact JSON array of those parts, fed piece by piece so that the bench's own peak
// of memory stays the parse's.
QString resultDigest(const ParseResult& result)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData("[");
    QJsonObject automation;
    for (const auto& [day, figures] : result.automation) {
        automation.insert(day.toIso8601(), figures.toJson());
    }
    addJson(hash, automation);
    hash.addData(",");
    addMembers(hash, result.automationTemplates.keys(), [&result](const QString& key) {
        return result.automationTemplates.value(key).toJson();
    });
    for (const QList<insights::SessionUsage>* sessions :
         {&result.sessions, &result.allTimeSessions}) {
        hash.addData(",[");
        for (qsizetype at = 0; at < sessions->size(); ++at) {
            if (at > 0) {
                hash.addData(",");
            }
            addJson(hash, sessions->at(at).toJson());
        }
        hash.addData("]");
    }
    hash.addData(",");
    addMembers(hash, result.sessionDays.keys(), [&result](const QString& key) {
        QJsonObject days;
        for (const auto& [day, models] : result.sessionDays.value(key)) {
            QJsonObject byModel;
            for (auto model = models.cbegin(); model != models.cend(); ++model) {
                byModel.insert(model.key(), model.value().toJson());
            }
            days.insert(day.toIso8601(), byModel);
        }
        return days;
    });
    hash.addData("]");
    return QString::fromLatin1(hash.result().toHex());
}

// What the parse keeps after it, settled as the program settles it (the allocator's free pages
// given back): the steady anonymous memory, the allocator's figures, the replies and prompt
// groups the entries keep, and the live bytes per reply and per group.
QJsonObject keptReport(const ClaudeParseEngine& engine)
{
    qint64 replies = 0;
    qint64 groups = 0;
    for (const CachedFile& entry : engine.fileCache()) {
        replies += static_cast<qint64>(entry.replies.size());
        groups += entry.origins ? entry.origins->groups.size() : 0;
    }
    base::releaseFreeMemory();
    const BenchHeap heap = benchHeap();
    const double liveBytes = heap.inUseMB * 1048576.0;
    return {{QStringLiteral("steadyAnonymousMB"), benchAnonymousMegabytes()},
            {QStringLiteral("heapInUseMB"), heap.inUseMB},
            {QStringLiteral("heapFreeMB"), heap.freeMB},
            {QStringLiteral("keptReplies"), replies},
            {QStringLiteral("promptGroups"), groups},
            {QStringLiteral("bytesPerKeptReply"),
             replies > 0 ? liveBytes / static_cast<double>(replies) : 0.0},
            {QStringLiteral("bytesPerPromptGroup"),
             groups > 0 ? liveBytes / static_cast<double>(groups) : 0.0}};
}

using providers::claude::TranscriptFile;
using providers::claude::TranscriptFiles;

// The first walk of a new walker, named apart so `valgrind --tool=callgrind
// --toggle-collect='*firstWalk*'` counts it alone.
[[gnu::noinline]] QList<TranscriptFile> firstWalk(std::unique_ptr<TranscriptFiles>& files,
                                                  const QString& projects, base::Instant now)
{
    files = std::make_unique<TranscriptFiles>(projects);
    return files->list(base::Instant::distantPast(), now);
}

// The walk after an append (`--toggle-collect='*walkAfterAppend*'`).
[[gnu::noinline]] QList<TranscriptFile> walkAfterAppend(TranscriptFiles& files, base::Instant now)
{
    return files.list(base::Instant::distantPast(), now);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1.0 : values.at(values.size() / 2);
}

// What a cold parse read and what it cost, as every report of one opens: the files the engine
// holds now, `bytes` and `lines` read in `seconds` (`cpuSeconds` of CPU time).
QJsonObject coldFigures(const ClaudeParseEngine& engine, qint64 bytes, qint64 lines, double seconds,
                        double cpuSeconds)
{
    return {{QStringLiteral("files"), engine.fileCache().size()},
            {QStringLiteral("bytes"), bytes},
            {QStringLiteral("lines"), lines},
            {QStringLiteral("coldSeconds"), seconds},
            {QStringLiteral("coldCpuSeconds"), cpuSeconds},
            {QStringLiteral("coldMBPerCpuSecond"),
             cpuSeconds > 0 ? static_cast<double>(bytes) / 1e6 / cpuSeconds : 0.0}};
}

// Prints `report` as one line of compact JSON, with the figures of each of `more` in it too: where
// two name one figure, the later one's.
void printReport(QJsonObject report, std::initializer_list<QJsonObject> more = {})
{
    for (const QJsonObject& figures : more) {
        for (auto figure = figures.begin(); figure != figures.end(); ++figure) {
            report.insert(figure.key(), figure.value());
        }
    }
    std::printf("%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
}

} // namespace

// The figures of the walks alone (--walks).
int walksMain(const QString& projects)
{
    constexpr int kFirstWalks = 3;
    constexpr int kAppends = 20;
    double load[1] = {0.0};
    ::getloadavg(load, 1);
    const base::Instant now = base::Instant::fromDateTime(QDateTime::currentDateTimeUtc());
    const auto fresh = [&projects, now] {
        TranscriptFiles files(projects, TranscriptFiles::Watching::Off);
        return files.list(base::Instant::distantPast(), now);
    };
    std::unique_ptr<TranscriptFiles> files;
    QList<TranscriptFile> listed;
    QList<double> first;
    for (int walk = 0; walk < kFirstWalks; ++walk) {
        files.reset(); // its watches go before the next one's
        const double cpuStart = benchCpuSeconds();
        listed = firstWalk(files, projects, now);
        first.append(benchCpuSeconds() - cpuStart);
    }
    bool same = listed == fresh();
    const auto newest = std::max_element(
        listed.cbegin(), listed.cend(),
        [](const TranscriptFile& a, const TranscriptFile& b) { return a.modDate < b.modDate; });
    QList<double> appends;
    bool hinted = true;
    bool patched = true;
    if (newest != listed.cend()) {
        const QString path = newest->path;
        const qint64 size = QFileInfo(path).size();
        for (int append = 0; append < kAppends && appendLines(path, promptAndReply(path, now));
             ++append) {
            const double cpuStart = benchCpuSeconds();
            const QList<TranscriptFile> after = walkAfterAppend(*files, now);
            appends.append(benchCpuSeconds() - cpuStart);
            hinted = hinted && files->lastWalkHinted();
            patched = patched && files->lastWalkPatched();
            same = same && after == fresh();
            (void)::truncate(QFile::encodeName(path).constData(), size);
            same = same && files->list(base::Instant::distantPast(), now) == fresh();
        }
    }
    const QJsonObject report{{QStringLiteral("files"), listed.size()},
                             {QStringLiteral("firstWalkCpuSeconds"), median(first)},
                             {QStringLiteral("appendWalkCpuSeconds"), median(appends)},
                             {QStringLiteral("appendWalks"), appends.size()},
                             {QStringLiteral("appendWalksHinted"), hinted},
                             {QStringLiteral("appendWalksPatched"), patched},
                             {QStringLiteral("walksSameAsFresh"), same},
                             {QStringLiteral("loadAverage"), load[0]}};
    printReport(report);
    return same ? 0 : 1;
}

// The figures of one parse from the parse cache in `cacheFolder`, in this process: what a
// restart of the program costs. The load of the cache counts in the CPU time.
int fromCacheMain(const QString& projects, const QString& cacheFolder)
{
    double load[1] = {0.0};
    ::getloadavg(load, 1);
    const double cpuStart = benchCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    ClaudeParseEngine engine(projects, cacheFolder);
    engine.loadParseCache();
    const bool loaded = !engine.isCacheEmpty();
    const base::Instant now = base::Instant::fromDateTime(QDateTime::currentDateTimeUtc());
    ParseResult result = engine.parseAll(now);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double cpuSeconds = benchCpuSeconds() - cpuStart;
    const BenchHeap heap = benchHeap();
    const double steadyAnonymousMB = benchAnonymousMegabytes();
    const double processCpuSeconds = benchCpuSeconds();
    const double peakResidentMB = benchPeakResidentMegabytes();
    const qint64 linesRead = engine.linesRead();
    const QJsonObject kept = keptReport(engine);

    // A backup tool or a chmod moves every transcript's change time, contents kept: each is
    // read again, and what that read allocates for its own work must be given back after.
    for (auto entry = engine.fileCache().keyBegin(); entry != engine.fileCache().keyEnd();
         ++entry) {
        const QByteArray path = QFile::encodeName(*entry);
        struct stat status {};
        if (::stat(path.constData(), &status) == 0) {
            (void)::chmod(path.constData(), status.st_mode & 07777);
        }
    }
    const QString digest = resultDigest(result);
    const QJsonObject days = dayTotals(result);
    // The re-read's peak is its own: the digests just made are this program's work. The last
    // result stays beside it, as the program's views keep the result they show.
    const bool peakOwn = benchResetPeak();
    const ParseResult reread = engine.parseAll(now);
    const double rereadPeakResidentMB =
        peakOwn ? benchStatusMegabytes("VmHWM:") : benchPeakResidentMegabytes();
    const bool rereadSame = reread == result;
    // The program publishes the new result in place of the old, so only one is kept, and gives
    // the allocator's free pages back once the readings have settled (SettledMemoryRelease).
    result = {};
    base::releaseFreeMemory();
    const BenchHeap rereadHeap = benchHeap();
    QJsonObject report{{QStringLiteral("cacheLoaded"), loaded},
                       {QStringLiteral("linesRead"), linesRead},
                       {QStringLiteral("restartSeconds"), seconds},
                       {QStringLiteral("restartCpuSeconds"), cpuSeconds},
                       {QStringLiteral("processCpuSeconds"), processCpuSeconds},
                       {QStringLiteral("peakResidentMB"), peakResidentMB},
                       {QStringLiteral("steadyAnonymousMB"), steadyAnonymousMB},
                       {QStringLiteral("heapInUseMB"), heap.inUseMB},
                       {QStringLiteral("heapFreeMB"), heap.freeMB},
                       {QStringLiteral("rereadLines"), engine.linesRead() - linesRead},
                       {QStringLiteral("rereadAnonymousMB"), benchAnonymousMegabytes()},
                       {QStringLiteral("rereadPeakResidentMB"), rereadPeakResidentMB},
                       {QStringLiteral("rereadHeapInUseMB"), rereadHeap.inUseMB},
                       {QStringLiteral("rereadHeapFreeMB"), rereadHeap.freeMB},
                       {QStringLiteral("rereadSameTotals"), rereadSame},
                       {QStringLiteral("loadAverage"), load[0]},
                       {QStringLiteral("resultDigest"), digest},
                       {QStringLiteral("days"), days}};
    printReport(report, {kept});
    return 0;
}

// A cold parse that writes the parse cache, then a parse from that cache (fromCacheMain()), as a
// restart of the program, each in a process of its own started from this small one: a child's
// peak starts at its parent's. Prints both figures and whether the restart's result is the
// cold one's.
int restartMain(const char* program, const QString& configFolder)
{
    QTemporaryDir cache;
    const auto child = [program](const QStringList& arguments) -> std::optional<QJsonObject> {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QString::fromLocal8Bit(program), arguments);
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            return std::nullopt;
        }
        const QByteArray output = process.readAllStandardOutput();
        std::printf("%s", output.constData());
        std::fflush(stdout);
        return QJsonDocument::fromJson(output).object();
    };
    const std::optional<QJsonObject> cold =
        child({QStringLiteral("--cold-only"), QStringLiteral("--digest"), QStringLiteral("--cache"),
               cache.path(), QStringLiteral("--claude"), configFolder});
    const std::optional<QJsonObject> restarted =
        cold ? child({QStringLiteral("--from-cache"), cache.path(), QStringLiteral("--claude"),
                      configFolder})
             : std::nullopt;
    if (!restarted) {
        std::fprintf(stderr, "transcript_bench: the cold parse or the restart failed\n");
        return 1;
    }
    const bool same =
        restarted->value(QStringLiteral("resultDigest")) ==
            cold->value(QStringLiteral("resultDigest")) &&
        restarted->value(QStringLiteral("days")) == cold->value(QStringLiteral("days"));
    std::printf("{\"restartSameAsCold\":%s}\n", same ? "true" : "false");
    return same ? 0 : 1;
}

int main(int argc, char** argv)
{
    base::keepThreadHeapsTrimmed(); // as the program does
    const char* const program = argv[0];
    const bool coldOnly = argc > 1 && QByteArray(argv[1]) == "--cold-only";
    const bool restart = argc > 1 && QByteArray(argv[1]) == "--restart";
    const bool walks = argc > 1 && QByteArray(argv[1]) == "--walks";
    if (coldOnly || restart || walks) {
        --argc;
        ++argv;
    }
    QString fromCache;
    if (!coldOnly && !restart && !walks && argc > 2 && QByteArray(argv[1]) == "--from-cache") {
        fromCache = QString::fromLocal8Bit(argv[2]);
        argc -= 2;
        argv += 2;
    }
    const bool digest = coldOnly && argc > 1 && QByteArray(argv[1]) == "--digest";
    if (digest) {
        --argc;
        ++argv;
    }
    QString keptCache;
    if (coldOnly && argc > 2 && QByteArray(argv[1]) == "--cache") {
        keptCache = QString::fromLocal8Bit(argv[2]);
        argc -= 2;
        argv += 2;
    }
    if (argc != 3 || QByteArray(argv[1]) != "--claude") {
        std::fprintf(stderr, "usage: transcript_bench [--cold-only [--digest] [--cache EMPTY_DIR] "
                             "| --restart | --walks | --from-cache DIR] --claude DIR\n");
        return 2;
    }
    const QString configFolder = QString::fromLocal8Bit(argv[2]);
    const QDir config(configFolder);
    const QString projects = config.exists(QStringLiteral("projects"))
                                 ? config.filePath(QStringLiteral("projects"))
                                 : config.path();
    if (walks) {
        return walksMain(projects);
    }
    if (restart) {
        return restartMain(program, configFolder);
    }
    if (!fromCache.isEmpty()) {
        return fromCacheMain(projects, fromCache);
    }
    const double startResidentMB = benchResidentMegabytes();
    QTemporaryDir cache;
    providers::claude::ClaudeParseEngine engine(projects,
                                                keptCache.isEmpty() ? cache.path() : keptCache);
    const base::Instant now = base::Instant::fromDateTime(QDateTime::currentDateTimeUtc());

    double load[1] = {0.0};
    ::getloadavg(load, 1);
    QElapsedTimer timer;
    timer.start();
    double cpuStart = benchCpuSeconds();
    const ParseResult coldResult = engine.parseAll(now);
    const double coldSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double coldCpuSeconds = benchCpuSeconds() - cpuStart;
    const qint64 lines = engine.linesRead();
    qint64 bytes = 0;
    for (const providers::claude::CachedFile& entry : engine.fileCache()) {
        bytes += entry.parsedBytes;
    }
    if (coldOnly) {
        const double peakResidentMB = benchPeakResidentMegabytes();
        const double peakGrowthMB = peakResidentMB - startResidentMB;
        const QJsonObject kept = keptReport(engine); // first: what follows allocates
        QJsonObject report{
            {QStringLiteral("processCpuSeconds"), benchCpuSeconds()},
            {QStringLiteral("startResidentMB"), startResidentMB},
            {QStringLiteral("peakResidentMB"), peakResidentMB},
            {QStringLiteral("peakGrowthMBPerGB"),
             bytes > 0 ? peakGrowthMB * 1073741824.0 / static_cast<double>(bytes) : 0.0},
            {QStringLiteral("cacheBytes"), QFileInfo(engine.parseCacheURL()).size()},
            {QStringLiteral("loadAverage"), load[0]},
            {QStringLiteral("days"), dayTotals(coldResult)},
            {QStringLiteral("templates"), coldResult.automationTemplates.size()}};
        if (digest) {
            report.insert(QStringLiteral("resultDigest"), resultDigest(coldResult));
        }
        printReport(kept, {coldFigures(engine, bytes, lines, coldSeconds, coldCpuSeconds), report});
        return 0;
    }

    // Each timed parse on its own, so `valgrind --tool=callgrind --toggle-collect='*timedParse*'
    // --dump-before='*timedParse*'` counts the warm parse and each append apart.
    const Timed warm = timedParse(engine, now);
    const providers::claude::ParseResult& result = warm.result;

    const QString touched = engine.fileCache().keyBegin() != engine.fileCache().keyEnd()
                                ? *engine.fileCache().keyBegin()
                                : QString();
    if (!touched.isEmpty()) {
        ::utime(QFile::encodeName(touched).constData(), nullptr); // now, contents unchanged
    }
    timer.restart();
    const providers::claude::ParseResult afterTouch = engine.parseAll(now);
    const double touchedSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    // The newest transcript is the one an agent writes to; the copied reply comes from another.
    QString newest;
    QString other;
    base::Instant newestDate = base::Instant::distantPast();
    for (auto entry = engine.fileCache().cbegin(); entry != engine.fileCache().cend(); ++entry) {
        if (entry.key() != touched && entry->modDate >= newestDate) {
            newest = entry.key();
            newestDate = entry->modDate;
        }
    }
    for (auto entry = engine.fileCache().cbegin(); entry != engine.fileCache().cend(); ++entry) {
        if (entry.key() != newest && !entry->replies.empty() &&
            entry->replies.back().day >= now - 20.0 * 86400.0) {
            other = entry.key();
            break;
        }
    }
    const qint64 originalSize = QFileInfo(newest).size();
    std::optional<Timed> appended;
    std::optional<Timed> repeated;
    double peakResidentMB = benchPeakResidentMegabytes();
    bool sameAsCold = true;
    if (!newest.isEmpty() && appendLines(newest, promptAndReply(newest, now))) {
        appended = timedParse(engine, now);
        peakResidentMB = benchPeakResidentMegabytes(); // before the check's own parse
        sameAsCold = appended->result == coldParse(projects, now);
    }
    const QByteArray copy = other.isEmpty()
                                ? QByteArray()
                                : copyOfReply(newest, other, *engine.fileCache().constFind(other));
    if (appended && !copy.isEmpty() && appendLines(newest, copy)) {
        repeated = timedParse(engine, now);
        sameAsCold = sameAsCold && repeated->result == coldParse(projects, now);
    }
    // A session resumed after weeks: its transcript holds replies dated before the window.
    QString resumed;
    for (auto entry = engine.fileCache().cbegin(); entry != engine.fileCache().cend(); ++entry) {
        const auto old = [&now](const providers::claude::CountedReply& reply) {
            return reply.day < now - 30.0 * 86400.0; // before the 30-day window, whatever the hour
        };
        if (entry.key() != newest && (resumed.isEmpty() || entry.key() < resumed) &&
            std::any_of(entry->replies.cbegin(), entry->replies.cend(), old)) {
            resumed = entry.key();
        }
    }
    // Its first append moves its date to today, which reads it again from the start (its lines
    // without a timestamp count on that day); the second is continued from where that read ended.
    const qint64 resumedSize = QFileInfo(resumed).size();
    std::optional<Timed> resumedAppend;
    if (appended && !resumed.isEmpty() && appendLines(resumed, promptAndReply(resumed, now))) {
        (void)engine.parseAll(now);
        if (appendLines(resumed,
                        copyOfReply(resumed, resumed, engine.fileCache().value(resumed)))) {
            resumedAppend = timedParse(engine, now);
            sameAsCold = sameAsCold && resumedAppend->result == coldParse(projects, now);
        }
        (void)::truncate(QFile::encodeName(resumed).constData(), resumedSize);
    }
    if (!newest.isEmpty()) {
        (void)::truncate(QFile::encodeName(newest).constData(), originalSize);
    }

    const QJsonObject report{
        {QStringLiteral("warmSeconds"), warm.seconds},
        {QStringLiteral("warmCpuSeconds"), warm.cpuSeconds},
        {QStringLiteral("touchedSeconds"), touchedSeconds},
        {QStringLiteral("touchedSameTotals"), afterTouch.last30Tokens == result.last30Tokens},
        {QStringLiteral("appendSeconds"), appended ? appended->seconds : -1.0},
        {QStringLiteral("appendCpuSeconds"), appended ? appended->cpuSeconds : -1.0},
        {QStringLiteral("appendRepeatSeconds"), repeated ? repeated->seconds : -1.0},
        {QStringLiteral("appendRepeatCpuSeconds"), repeated ? repeated->cpuSeconds : -1.0},
        {QStringLiteral("appendToResumedSeconds"), resumedAppend ? resumedAppend->seconds : -1.0},
        {QStringLiteral("appendToResumedCpuSeconds"),
         resumedAppend ? resumedAppend->cpuSeconds : -1.0},
        {QStringLiteral("appendSameAsCold"), appended && sameAsCold},
        {QStringLiteral("appendWalksHinted"), appended && appended->hinted &&
                                                  (!repeated || repeated->hinted) &&
                                                  (!resumedAppend || resumedAppend->hinted)},
        {QStringLiteral("peakResidentMB"), peakResidentMB},
        {QStringLiteral("loadAverage"), load[0]},
        {QStringLiteral("days"), dayTotals(result)}};
    printReport(coldFigures(engine, bytes, lines, coldSeconds, coldCpuSeconds), {report});
    return 0;
}
