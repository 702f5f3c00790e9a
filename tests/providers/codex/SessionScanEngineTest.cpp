#include "providers/codex/SessionScanEngine.h"

#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>

namespace quillmere::providers::codex {
namespace {

base::Instant scanAt(const char* iso)
{
    return *base::Instant::fromIso8601(QString::fromLatin1(iso));
}

std::string scanTokens(const char* timestamp, qint64 input, qint64 output)
{
    return std::string(R"({"timestamp":")") + timestamp +
           R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)" +
           std::to_string(input) + R"(,"output_tokens":)" + std::to_string(output) + "}}}}\n";
}

std::string scanLimits(const char* timestamp, double used, const char* plan)
{
    std::string line =
        std::string(R"({"timestamp":")") + timestamp +
        R"(","type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":{"used_percent":)" +
        std::to_string(used) + "}";
    if (plan) {
        line += std::string(R"(,"plan_type":")") + plan + "\"";
    }
    return line + "}}}\n";
}

const base::Instant kScanNow = scanAt("2026-03-10T12:00:00Z");
const char* const kScanFile =
    ".codex/sessions/2026/03/09/rollout-2026-03-09T20-00-00-aaaa-bbbb-cccc-dddd-eeee.jsonl";

class SessionScanEngineTest : public ::testing::Test {
protected:
    std::unique_ptr<SessionScanEngine> makeEngine(const QString& home = QStringLiteral(".codex"))
    {
        const QString codexHome = m_home.file(home);
        return std::make_unique<SessionScanEngine>(codexHome,
                                                   SessionFiles::makeSessionRoots(codexHome, {}),
                                                   m_home.file("cache"), QTimeZone::utc());
    }

    QString write(const char* relative, const std::string& text, double modified = 1'773'100'000)
    {
        const QString path =
            m_home.write(QString::fromUtf8(relative), QByteArray::fromStdString(text));
        touch(path, modified);
        return path;
    }

    void touch(const QString& path, double modified)
    {
        struct utimbuf times {};
        times.actime = static_cast<time_t>(modified);
        times.modtime = static_cast<time_t>(modified);
        ::utime(QFile::encodeName(path).constData(), &times);
    }

    quillmere::testing::TempHome m_home;
};

TEST_F(SessionScanEngineTest, TokensCountOnTheDayTheyWereLoggedNotTheSessionsFirstDay)
{
    write(kScanFile, scanTokens("2026-03-09T23:00:00Z", 100, 10) +
                         scanTokens("2026-03-10T01:00:00Z", 300, 30));
    const SessionParseResult result = makeEngine()->scan(kScanNow);
    EXPECT_EQ(result.sessionData.todayTokens.input, 200);
    EXPECT_EQ(result.sessionData.todayTokens.output, 20);
    EXPECT_EQ(result.sessionData.last7Tokens.input, 300);
    EXPECT_EQ(result.sessionData.monthTokens.input, 300);
    // No model named: counted as unattributed, at the default price (gpt-6.1-sol: 2.00 input
    // and 10.00 output per million): 200 × 2 + 20 × 10 = 600 millionths.
    EXPECT_NEAR(result.sessionData.todayCost, 0.0006, 1e-12);
    EXPECT_TRUE(result.sessionData.todayByModel.contains(QStringLiteral("<unattributed>")));
    ASSERT_EQ(result.sessionData.sessions.size(), 1);
    EXPECT_EQ(result.sessionData.sessions.first().id, QStringLiteral("aaaa-bbbb-cccc-dddd-eeee"));
    EXPECT_EQ(result.sessionData.sessions.first().days.size(), 2u);
}

TEST_F(SessionScanEngineTest, EachWindowStartsOnItsFirstDay)
{
    // Today is 2026-03-10: the last 7 days start on March 4, the last 30 on February 9. Each
    // day adds a power of two, so every total tells which days it holds.
    const double modified = kScanNow.secondsSince1970 - 60;
    write(".codex/sessions/2026/02/08/rollout-2026-02-08T08-00-00-aaaa-bbbb-cccc-dddd-0001.jsonl",
          scanTokens("2026-02-08T08:00:00Z", 128, 0), modified);
    write(".codex/sessions/2026/02/09/rollout-2026-02-09T08-00-00-aaaa-bbbb-cccc-dddd-0002.jsonl",
          scanTokens("2026-02-09T08:00:00Z", 64, 0) + scanTokens("2026-02-28T08:00:00Z", 96, 0) +
              scanTokens("2026-03-01T08:00:00Z", 112, 0) +
              scanTokens("2026-03-03T08:00:00Z", 120, 0) +
              scanTokens("2026-03-04T08:00:00Z", 124, 0) +
              scanTokens("2026-03-10T08:00:00Z", 125, 0),
          modified);
    const SessionParseResult result = makeEngine()->scan(kScanNow);
    EXPECT_EQ(result.sessionData.todayTokens.input, 1);
    EXPECT_EQ(result.sessionData.last7Tokens.input, 4 + 1);
    EXPECT_EQ(result.sessionData.monthTokens.input, 16 + 8 + 4 + 1);
    EXPECT_EQ(result.sessionData.last30Tokens.input, 64 + 32 + 16 + 8 + 4 + 1);
}

TEST_F(SessionScanEngineTest, AFileBeforeTheWindowContributesNothing)
{
    write(".codex/archived_sessions/rollout-2026-01-20-old.jsonl",
          scanTokens("2026-03-10T01:00:00Z", 5, 5) + scanLimits("2026-03-10T01:00:00Z", 9, "pro"));
    const SessionParseResult result = makeEngine()->scan(kScanNow);
    EXPECT_EQ(result.sessionData.last30Tokens, CodexTokenUsage{});
    EXPECT_FALSE(result.rateLimits);
    EXPECT_FALSE(result.latestActivityAt);
}

TEST_F(SessionScanEngineTest, OnlyWhatChangedIsRead)
{
    const QString path = write(kScanFile, scanTokens("2026-03-10T01:00:00Z", 100, 10));
    std::unique_ptr<SessionScanEngine> engine = makeEngine();
    engine->scan(kScanNow);
    EXPECT_EQ(engine->linesRead(), 1);
    engine->scan(kScanNow);
    EXPECT_EQ(engine->linesRead(), 1); // unchanged: not opened
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QByteArray::fromStdString(scanTokens("2026-03-10T02:00:00Z", 150, 20)));
    file.close();
    touch(path, 1'773'100'100);
    EXPECT_EQ(engine->scan(kScanNow).sessionData.todayTokens.input, 150);
    EXPECT_EQ(engine->linesRead(), 2); // grown: read on from where it stopped
    write(kScanFile, scanTokens("2026-03-10T03:00:00Z", 40, 4), 1'773'100'200);
    EXPECT_EQ(engine->scan(kScanNow).sessionData.todayTokens.input, 40); // shorter: from the start
    EXPECT_EQ(engine->linesRead(), 3);
}

// A rollout changed without growing, its modification time kept: its new content counts.
struct SameSizeCase {
    const char* name;
    bool replace; // a new file renamed over it, else rewritten in place
};

const SameSizeCase kSameSizeCases[] = {{"ReplacedByANewFile", true}, {"RewrittenInPlace", false}};

class SessionScanSameSizeTest : public SessionScanEngineTest,
                                public ::quillmere::testing::TableRow<SameSizeCase> {
protected:
    static timespec changeTimeOf(const QString& path)
    {
        struct stat status {};
        ::stat(QFile::encodeName(path).constData(), &status);
        return status.st_ctim;
    }
};

TABLE_TEST_P(SessionScanSameSizeTest, IsReadAgainFromItsStart)
{
    const QString path = write(kScanFile, scanTokens("2026-03-10T01:00:00Z", 100, 10));
    const timespec before = changeTimeOf(path);
    std::unique_ptr<SessionScanEngine> engine = makeEngine();
    EXPECT_EQ(engine->scan(kScanNow).sessionData.todayTokens.input, 100);
    const std::string other = scanTokens("2026-03-10T01:00:00Z", 200, 10);
    if (GetParam().replace) {
        const QString fresh = write(".codex/fresh.tmp", other);
        ASSERT_TRUE(::rename(QFile::encodeName(fresh).constData(),
                             QFile::encodeName(path).constData()) == 0);
    } else {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(other));
        file.close();
        // The clock behind change times may not have ticked since the first write.
        do {
            touch(path, 1'773'100'000);
        } while (changeTimeOf(path).tv_sec == before.tv_sec &&
                 changeTimeOf(path).tv_nsec == before.tv_nsec);
    }
    EXPECT_EQ(engine->scan(kScanNow).sessionData.todayTokens.input, 200);
}

INSTANTIATE_TABLE(Cases, SessionScanSameSizeTest, kSameSizeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CodexFutureCase {
    const char* name;
    const char* timestamp;
    qint64 todayInput;
};

// Tomorrow still counts (a clock or zone a little off); later days belong to no window.
const CodexFutureCase kCodexFutureCases[] = {
    {"Tomorrow", "2026-03-11T23:00:00Z", 100 + 50},
    {"TheDayAfterTomorrow", "2026-03-12T00:00:00Z", 100},
    {"FarAhead", "9999-01-01T00:00:00Z", 100},
};

class SessionScanFutureTest : public SessionScanEngineTest,
                              public ::quillmere::testing::TableRow<CodexFutureCase> {};

TABLE_TEST_P(SessionScanFutureTest, LaterThanTomorrowCountsNowhere)
{
    write(kScanFile,
          scanTokens("2026-03-10T01:00:00Z", 100, 0) + scanTokens(GetParam().timestamp, 150, 0));
    const SessionParseResult result = makeEngine()->scan(kScanNow);
    EXPECT_EQ(result.sessionData.todayTokens.input, GetParam().todayInput);
    EXPECT_EQ(result.sessionData.last30Tokens.input, GetParam().todayInput);
}

INSTANTIATE_TABLE(Cases, SessionScanFutureTest, kCodexFutureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SessionScanEngineTest, ACacheThatCannotBeDecodedIsRebuiltAndAGoodOneIsContinued)
{
    write(kScanFile, scanTokens("2026-03-10T01:00:00Z", 100, 10));
    std::unique_ptr<SessionScanEngine> first = makeEngine();
    first->loadCaches();
    first->scan(kScanNow);
    const QString cacheFile = *first->cacheFileURL();
    ASSERT_TRUE(QFile::exists(cacheFile));

    std::unique_ptr<SessionScanEngine> warm = makeEngine();
    warm->loadCaches();
    EXPECT_EQ(warm->scan(kScanNow).sessionData.todayTokens.input, 100);
    EXPECT_EQ(warm->linesRead(), 0);

    QFile::remove(cacheFile);
    m_home.write(QStringLiteral("cache/") + QFileInfo(cacheFile).fileName(),
                 R"({"schemaVersion":4,"entries":{}})");
    std::unique_ptr<SessionScanEngine> cold = makeEngine();
    cold->loadCaches();
    EXPECT_EQ(cold->scan(kScanNow).sessionData.todayTokens.input, 100);
    EXPECT_EQ(cold->linesRead(), 1);
    cold->persistCache(true, kScanNow);
    QFile written(cacheFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("\"schemaVersion\":5"));
}

TEST_F(SessionScanEngineTest, TwoHomesOfOneNameKeepTheirOwnCacheFiles)
{
    const QString a = makeEngine(QStringLiteral("a/.codex"))->cacheFileName();
    const QString b = makeEngine(QStringLiteral("b/.codex"))->cacheFileName();
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(u"codex-session-cache-codex-"));
    EXPECT_TRUE(makeEngine(QStringLiteral("codex work.1"))
                    ->cacheFileName()
                    .startsWith(u"codex-session-cache-codex_work_1-"));
    EXPECT_TRUE(makeEngine(QStringLiteral("a/.codex"))
                    ->archiveFileURL()
                    ->endsWith(QString(a).replace(QStringLiteral("codex-session-cache-"),
                                                  QStringLiteral("codex-top-sessions-"))));
}

TEST_F(SessionScanEngineTest, TheNewestLimitsWinAndAFileWithoutPlanKeepsTheEarlierPlan)
{
    write(".codex/sessions/2026/03/09/rollout-2026-03-09-a.jsonl",
          scanLimits("2026-03-10T01:00:00Z", 10, "plus"));
    write(".codex/sessions/2026/03/09/rollout-2026-03-09-b.jsonl",
          scanLimits("2026-03-10T02:00:00Z", 20, nullptr));
    write(".codex/sessions/2026/03/09/rollout-2026-03-09-c.jsonl",
          scanLimits("2026-03-10T02:00:00Z", 30, "pro"));
    const SessionParseResult result = makeEngine()->scan(kScanNow);
    ASSERT_TRUE(result.rateLimits);
    EXPECT_EQ(result.rateLimits->primary.rawUsedPercent, 20.0); // b came first at equal times
    EXPECT_EQ(result.planType, QStringLiteral("plus"));
    EXPECT_EQ(result.latestActivityAt, scanAt("2026-03-10T02:00:00Z"));
}

// A pass that reads many files reads them on several threads; the result, the cache entries and
// the lines counted must be what passes reading one file each give.
TEST_F(SessionScanEngineTest, APassOnThreadsGivesWhatReadsOfOneFileEachGive)
{
    std::vector<std::string> paths;
    std::vector<std::string> texts;
    for (int at = 0; at < 24; ++at) {
        const std::string hour = (at < 10 ? "0" : "") + std::to_string(at % 24);
        paths.push_back(".codex/sessions/2026/03/09/rollout-2026-03-09T" + hour + "-00-00-" +
                        std::to_string(1000 + at) + ".jsonl");
        const std::string stamp = "2026-03-09T" + hour + ":00:00Z";
        const std::string later = "2026-03-10T0" + std::to_string(at % 10) + ":30:00Z";
        texts.push_back(scanTokens(stamp.c_str(), 100 * (at + 1), 10 + at) +
                        scanLimits(later.c_str(), at, at % 3 == 0 ? "plus" : nullptr) +
                        scanTokens(later.c_str(), 300 * (at + 1), 30 + at));
    }
    const std::unique_ptr<SessionScanEngine> oneByOne = makeEngine(QStringLiteral(".codex"));
    SessionParseResult each;
    for (std::size_t at = 0; at < paths.size(); ++at) {
        write(paths[at].c_str(), texts[at]);
        each = oneByOne->scan(kScanNow);
    }
    quillmere::testing::TempHome other;
    for (std::size_t at = 0; at < paths.size(); ++at) {
        const QString path =
            other.write(QString::fromStdString(paths[at]), QByteArray::fromStdString(texts[at]));
        touch(path, 1'773'100'000);
    }
    const QString otherHome = other.file(QStringLiteral(".codex"));
    SessionScanEngine threaded(otherHome, SessionFiles::makeSessionRoots(otherHome, {}),
                               other.file(QStringLiteral("cache")), QTimeZone::utc());
    const SessionParseResult all = threaded.scan(kScanNow);

    EXPECT_EQ(all, each);
    EXPECT_EQ(all.sessionData.last30Tokens.input, 300 * (24 * 25 / 2));
    EXPECT_EQ(threaded.linesRead(), oneByOne->linesRead());
    ASSERT_EQ(threaded.fileCache().size(), 24);
    for (auto entry = threaded.fileCache().cbegin(); entry != threaded.fileCache().cend();
         ++entry) {
        const CachedFile* mine = &entry.value();
        const auto theirs = oneByOne->fileCache().constFind(entry.key());
        ASSERT_NE(theirs, oneByOne->fileCache().cend());
        EXPECT_EQ(mine->result, theirs->result) << entry.key().toStdString();
        EXPECT_EQ(mine->modelCounts, theirs->modelCounts);
        EXPECT_EQ(mine->parsedBytes, theirs->parsedBytes);
    }
}

TEST_F(SessionScanEngineTest, EntriesOfAnUnreadableExtraFolderSurviveThePass)
{
    const QString codexHome = m_home.file(QStringLiteral(".codex"));
    const QString extra = m_home.file(QStringLiteral("extra/sessions"));
    write("extra/sessions/2026/03/09/rollout-2026-03-09-x.jsonl",
          scanTokens("2026-03-10T01:00:00Z", 5, 1));
    SessionScanEngine engine(codexHome, SessionFiles::makeSessionRoots(codexHome, {extra}),
                             m_home.file(QStringLiteral("cache")), QTimeZone::utc());
    engine.scan(kScanNow);
    ASSERT_EQ(engine.fileCache().size(), 1);
    QDir(m_home.file(QStringLiteral("extra"))).removeRecursively();
    engine.scan(kScanNow);
    EXPECT_EQ(engine.fileCache().size(), 1);
}

TEST_F(SessionScanEngineTest, TheArchiveWaitsForTheSeedAndThenHoldsOldAndNewSessions)
{
    write(kScanFile, scanTokens("2026-03-10T01:00:00Z", 100, 10));
    write(".codex/sessions/2026/01/05/rollout-2026-01-05-bbbb.jsonl",
          scanTokens("2026-01-05T01:00:00Z", 50, 5));
    std::unique_ptr<SessionScanEngine> engine = makeEngine();
    engine->loadCaches();
    EXPECT_TRUE(engine->scan(kScanNow).sessionData.allTimeSessions.isEmpty());
    QList<insights::SessionUsage> seed;
    for (const SessionFile& file : engine->seedFiles(kScanNow)) {
        if (std::optional<insights::SessionUsage> session = engine->seedSession(file, kScanNow)) {
            seed.append(*session);
        }
    }
    ASSERT_EQ(seed.size(), 1);
    engine->setPendingArchiveSeed(seed);
    const SessionParseResult result = engine->scan(kScanNow);
    EXPECT_EQ(result.sessionData.allTimeSessions.size(), 2);
    EXPECT_TRUE(engine->isArchiveReady());
    EXPECT_FALSE(engine->isArchiveDirty()); // written by the pass
    EXPECT_TRUE(QFile::exists(*engine->archiveFileURL()));
}

TEST_F(SessionScanEngineTest, PassesWithinFiveMinutesWriteTheCacheOnce)
{
    const QString path = write(kScanFile, scanTokens("2026-03-10T01:00:00Z", 100, 10));
    std::unique_ptr<SessionScanEngine> engine = makeEngine();
    engine->loadCaches();
    engine->scan(kScanNow);
    EXPECT_FALSE(engine->isCacheDirty());
    write(kScanFile,
          scanTokens("2026-03-10T01:00:00Z", 100, 10) + scanTokens("2026-03-10T01:01:00Z", 120, 10),
          1'773'100'300);
    engine->scan(kScanNow + 10.0);
    EXPECT_TRUE(engine->isCacheDirty());
    engine->persistCache(true, kScanNow + 11.0);
    EXPECT_FALSE(engine->isCacheDirty());
}

TEST_F(SessionScanEngineTest, SessionsTakeTheThreadNameAndTheProjectFolder)
{
    write(
        kScanFile,
        std::string(
            R"({"timestamp":"2026-03-10T00:30:00Z","type":"session_meta","payload":{"id":"s-1","cwd":"/home/a/code/app"}})"
            "\n") +
            R"({"type":"event_msg","payload":{"type":"user_message","message":"First prompt"}})"
            "\n" +
            scanTokens("2026-03-10T01:00:00Z", 100, 10));
    m_home.write(QStringLiteral(".codex/session_index.jsonl"),
                 R"({"id":"s-1","thread_name":"Named thread"})"
                 "\n");
    const SessionParseResult result = makeEngine()->scan(kScanNow);
    ASSERT_EQ(result.sessionData.sessions.size(), 1);
    const insights::SessionUsage& session = result.sessionData.sessions.first();
    EXPECT_EQ(session.id, QStringLiteral("s-1"));
    EXPECT_EQ(session.title, QStringLiteral("Named thread"));
    EXPECT_EQ(session.project, QStringLiteral("app"));
    EXPECT_EQ(session.start, scanAt("2026-03-10T00:30:00Z"));
    EXPECT_EQ(session.end, scanAt("2026-03-10T01:00:00Z"));
}

} // namespace
} // namespace quillmere::providers::codex
