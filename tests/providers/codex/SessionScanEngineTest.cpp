/*
 * Runs scans over rollout files in a temporary home and checks the totals, the limits, the
 * sessions and how little is read again. Helpers build the JSON lines and set fixed modification
 * times, since the engine judges by a file's state whether to skip it, read on or start over.
 * Token lines hold running totals, so a file's last one, not the sum of them, is what its session
 * used. Engines the fixture makes share one cache folder, and a second engine that calls
 * loadCaches() before its scan stands for a restart.
 */
#include "providers/codex/SessionScanEngine.h"

#include "base/Batches.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>
#include <zstd.h>

#include <string>

namespace quillmere::providers::codex {
namespace {

base::Instant scanAt(const char* iso)
{
    // Pass only a time that parses: the optional is dereferenced at once.
    return *base::Instant::fromIso8601(QString::fromLatin1(iso));
}

// Input and output are the totals so far, not what this line adds: 100 followed by 300 means 300
// used.
std::string scanTokens(const char* timestamp, qint64 input, qint64 output)
{
    return std::string(R"({"timestamp":")") + timestamp +
           R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)" +
           std::to_string(input) + R"(,"output_tokens":)" + std::to_string(output) + "}}}}\n";
}

// std::to_string writes six decimals, so 10 becomes 10.000000, which reads back as the same
// number. A null plan leaves the plan_type key out rather than writing an empty one.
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

// The scans take this as the present. The engines split days in UTC, so today is March 10 on any
// machine.
const base::Instant kScanNow = scanAt("2026-03-10T12:00:00Z");
// The date stands in the folders and again in the name. What follows the time, here aaaa to eeee,
// becomes the session's id when no session_meta line gives one.
const char* const kScanFile =
    ".codex/sessions/2026/03/10/rollout-2026-03-10T00-30-00-aaaa-bbbb-cccc-dddd-eeee.jsonl";
const char* const kYesterdayFile =
    ".codex/sessions/2026/03/09/rollout-2026-03-09T20-00-00-aaaa-bbbb-cccc-dddd-ffff.jsonl";

std::string scanModel(const char* timestamp, const char* model)
{
    return std::string(R"({"timestamp":")") + timestamp +
           R"(","type":"turn_context","payload":{"model":")" + model + "\"}}\n";
}

class SessionScanEngineTest : public ::testing::Test {
protected:
    // No extra roots, caches under the temporary home, and days split in UTC. Two calls in one
    // test give two engines on the same cache folder; with the same home, the owner alone decides
    // which file names they use there.
    std::unique_ptr<SessionScanEngine>
    makeEngine(const QString& home = QStringLiteral(".codex"),
               SessionCacheOwner owner = SessionCacheOwner::OtherAccount)
    {
        const QString codexHome = m_home.file(home);
        return std::make_unique<SessionScanEngine>(codexHome,
                                                   SessionFiles::makeSessionRoots(codexHome, {}),
                                                   m_home.file("cache"), QTimeZone::utc(), owner);
    }

    // The default time is 2026-03-09T23:46:40Z. Being a constant, it lets two writes leave the
    // same modification time; a test that wants a change noticed by its time passes a later one.
    QString write(const char* relative, const std::string& text, double modified = 1'773'100'000)
    {
        const QString path =
            m_home.write(QString::fromUtf8(relative), QByteArray::fromStdString(text));
        touch(path, modified);
        return path;
    }

    void touch(const QString& path, double modified)
    {
        // utime() takes whole seconds here, so a fraction is dropped. Setting the times also moves
        // the file's change time to the real present, which the same-size test relies on.
        struct utimbuf times {};
        times.actime = static_cast<time_t>(modified);
        times.modtime = static_cast<time_t>(modified);
        ::utime(QFile::encodeName(path).constData(), &times);
    }

    quillmere::testing::TempHome m_home;
};

TEST_F(SessionScanEngineTest, ASessionPastMidnightCountsWholeOnTheDayItBegan)
{
    // The total ends at 300 input and 30 output. Both go to March 9, where the session began, so
    // March 10 stays at zero although 200 of the input was logged after midnight.
    write(kYesterdayFile, scanTokens("2026-03-09T23:00:00Z", 100, 10) +
                              scanTokens("2026-03-10T01:00:00Z", 300, 30));
    const SessionParseResult result = makeEngine()->scan(kScanNow);
    EXPECT_EQ(result.sessionData.todayTokens, CodexTokenUsage{});
    EXPECT_TRUE(result.sessionData.todayByModel.isEmpty());
    EXPECT_EQ(result.sessionData.todayCost, 0.0);
    EXPECT_EQ(result.sessionData.last7Tokens.input, 300);
    EXPECT_EQ(result.sessionData.last7Tokens.output, 30);
    EXPECT_EQ(result.sessionData.monthTokens.input, 300);
    // No model named: counted as unattributed, at the default price (gpt-6.1-sol: 2.00 input
    // and 10.00 output per million): 300 × 2 + 30 × 10 = 900 millionths.
    EXPECT_NEAR(result.sessionData.last7Cost, 0.0009, 1e-12);
    EXPECT_TRUE(result.sessionData.last7ByModel.contains(QStringLiteral("<unattributed>")));
    ASSERT_EQ(result.sessionData.sessions.size(), 1);
    EXPECT_EQ(result.sessionData.sessions.first().id, QStringLiteral("aaaa-bbbb-cccc-dddd-ffff"));
    // The session itself still shows each day as logged.
    EXPECT_EQ(result.sessionData.sessions.first().days.size(), 2u);
}

// Usage of gpt-5.6-sol before 2026-12-01 cost 4.00 per million input tokens, 5.00 from then on.
TEST_F(SessionScanEngineTest, AFileCountsOnItsFirstDayAtThePricesOfTheDaysItLogged)
{
    // The running total is 1M on November 30 and 3M on December 1, so the two days used 1M and 2M.
    // The last 7 days reach back to November 25 and hold the whole session.
    write(".codex/sessions/2026/11/30/rollout-2026-11-30T20-00-00-aaaa-bbbb-cccc-dddd-0003.jsonl",
          scanModel("2026-11-30T20:00:00Z", "gpt-5.6-sol") +
              scanTokens("2026-11-30T20:00:00Z", 1'000'000, 0) +
              scanTokens("2026-12-01T02:00:00Z", 3'000'000, 0),
          1'796'090'000);
    const SessionParseResult result = makeEngine()->scan(scanAt("2026-12-01T12:00:00Z"));
    // The session began on November 30: nothing today, nothing in December's month.
    EXPECT_EQ(result.sessionData.todayTokens, CodexTokenUsage{});
    EXPECT_EQ(result.sessionData.monthTokens, CodexTokenUsage{});
    EXPECT_EQ(result.sessionData.monthCost, 0.0);
    // 3M input at today's 5.00 = 15.00, less the 1.00 that November 30's million cost less.
    EXPECT_EQ(result.sessionData.last7Tokens.input, 3'000'000);
    // premiumCost carries the difference from the present price and may be negative: 1M at 4.00
    // instead of 5.00 gives -1.00. It is kept for the window and for the model alike.
    EXPECT_NEAR(result.sessionData.last7Tokens.premiumCost, -1.0, 1e-9);
    EXPECT_NEAR(result.sessionData.last7Cost, 14.0, 1e-9);
    EXPECT_NEAR(result.sessionData.last7ByModel.value(QStringLiteral("gpt-5.6-sol")).premiumCost,
                -1.0, 1e-9);
}

TEST_F(SessionScanEngineTest, EachWindowStartsOnItsFirstDay)
{
    // Today is 2026-03-10: the last 7 days start on March 4, the month on March 1, the last 30
    // on February 9. Each file adds a power of two on the day its session began, so every
    // total tells which days it holds.
    const double modified = kScanNow.secondsSince1970 - 60;
    // The 128 of February 8 is one day too early and must appear in no total. The sums are 1, 5,
    // 29 and 125; if the last 7 days started on March 3, their sum would be 13 instead of 5.
    const std::pair<const char*, qint64> days[] = {
        {"2026-02-08", 128}, {"2026-02-09", 64}, {"2026-02-28", 32}, {"2026-03-01", 16},
        {"2026-03-03", 8},   {"2026-03-04", 4},  {"2026-03-10", 1},
    };
    for (const auto& [day, input] : days) {
        const std::string date(day);
        const std::string path = ".codex/sessions/" + date.substr(0, 4) + "/" + date.substr(5, 2) +
                                 "/" + date.substr(8, 2) + "/rollout-" + date +
                                 "T08-00-00-aaaa-bbbb-cccc-dddd-" + std::to_string(input) +
                                 ".jsonl";
        // Lines logged on later days still count on the first.
        write(path.c_str(),
              scanTokens((date + "T08:00:00Z").c_str(), input / 2, 0) +
                  scanTokens("2026-03-10T09:00:00Z", input, 0),
              modified);
    }
    const SessionParseResult result = makeEngine()->scan(kScanNow);
    EXPECT_EQ(result.sessionData.todayTokens.input, 1);
    EXPECT_EQ(result.sessionData.last7Tokens.input, 4 + 1);
    EXPECT_EQ(result.sessionData.monthTokens.input, 16 + 8 + 4 + 1);
    EXPECT_EQ(result.sessionData.last30Tokens.input, 64 + 32 + 16 + 8 + 4 + 1);
}

TEST_F(SessionScanEngineTest, AFileBeforeTheWindowContributesNothing)
{
    // The name says January 20, before the 30 days that start on February 9, so the file is left
    // out although its lines and its modification time are recent. Its limits and its activity
    // time go with its tokens.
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
    // linesRead() adds up over the engine's life, so each pass is judged by how far the count
    // moves: 1, 1, 2, 3.
    EXPECT_EQ(engine->linesRead(), 1);
    engine->scan(kScanNow);
    EXPECT_EQ(engine->linesRead(), 1); // unchanged: not opened
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QByteArray::fromStdString(scanTokens("2026-03-10T02:00:00Z", 150, 20)));
    // Closing writes out the buffer. The time is set afterwards, or that write would put the real
    // time on the file.
    file.close();
    touch(path, 1'773'100'100);
    EXPECT_EQ(engine->scan(kScanNow).sessionData.todayTokens.input, 150);
    EXPECT_EQ(engine->linesRead(), 2); // grown: read on from where it stopped
    // One line in place of two makes the file shorter than what was already read. The old 150 must
    // go, neither kept nor added to the 40.
    write(kScanFile, scanTokens("2026-03-10T03:00:00Z", 40, 4), 1'773'100'200);
    EXPECT_EQ(engine->scan(kScanNow).sessionData.todayTokens.input, 40); // shorter: from the start
    EXPECT_EQ(engine->linesRead(), 3);
}

// `text` as one zstd frame.
std::string zstdFrame(const std::string& text)
{
    // ZSTD_compressBound() gives the largest size a frame of this text can need, so the buffer
    // cannot be too small; the string is then cut to the size ZSTD_compress() returns.
    std::string packed(ZSTD_compressBound(text.size()), '\0');
    packed.resize(ZSTD_compress(packed.data(), packed.size(), text.data(), text.size(), 3));
    return packed;
}

// A compressed rollout whose second frame is cut: the read hands over the first frame's lines,
// then fails. A read that fails is made once more from the start, whatever it started from;
// when that fails too, the file keeps counting with its cached result, its entry unchanged.
TEST_F(SessionScanEngineTest, AFailedReadIsMadeOnceMoreFromTheStart)
{
    const char* const compressed = ".codex/sessions/2026/03/10/"
                                   "rollout-2026-03-10T00-30-00-aaaa-bbbb-cccc-dddd-eeee.jsonl.zst";
    const std::string first =
        scanTokens("2026-03-10T01:00:00Z", 100, 10) + scanTokens("2026-03-10T01:30:00Z", 120, 12);
    const std::string second = zstdFrame(scanTokens("2026-03-10T02:00:00Z", 150, 20));
    // Zstd frames may follow one another in one file. Dropping the last 4 bytes damages only the
    // second frame, so the two lines of the first come out before the error.
    const std::string cut = zstdFrame(first) + second.substr(0, second.size() - 4);

    // Never read before: the pass reads it from its start, and again.
    write(compressed, cut);
    std::unique_ptr<SessionScanEngine> fresh = makeEngine();
    const SessionParseResult nothing = fresh->scan(kScanNow);
    EXPECT_EQ(fresh->linesRead(), 4); // the first frame's two lines, twice
    EXPECT_EQ(nothing.sessionData.todayTokens, CodexTokenUsage{});
    // A first read that fails leaves no entry behind: the 120 that the readable part reached is
    // neither counted nor cached.
    EXPECT_TRUE(fresh->fileCache().isEmpty());

    // Read whole once, then cut: the second read fails too, and the cached result stands.
    write(compressed, zstdFrame(first) + second, 1'773'100'000);
    // A new engine, so the failed reads above have no part in its line count or its entries.
    std::unique_ptr<SessionScanEngine> engine = makeEngine();
    EXPECT_EQ(engine->scan(kScanNow).sessionData.todayTokens.input, 150);
    // A copy, since the next pass could change the engine's own entry and the last check compares
    // the two.
    const CachedFile entry = engine->fileCache().constBegin().value();
    const qint64 before = engine->linesRead();
    write(compressed, cut, 1'773'100'100);
    EXPECT_EQ(engine->scan(kScanNow).sessionData.todayTokens.input, 150);
    // Two attempts of two lines each. The 150 can only come from the cached result, as the cut
    // file yields no more than 120.
    EXPECT_EQ(engine->linesRead() - before, 4);
    EXPECT_EQ(engine->fileCache().constBegin().value(), entry);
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
    // The kernel stamps the change time itself and a program cannot choose it, so it moves even
    // when size and modification time are put back.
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
    // 200 in place of 100 keeps the length, and both branches keep the modification time, so
    // neither of the two gives the change away.
    const std::string other = scanTokens("2026-03-10T01:00:00Z", 200, 10);
    if (GetParam().replace) {
        // Written outside the sessions folder, so it is no rollout until it is renamed, but in the
        // same home, as rename() works only within one file system. The rename puts a different
        // inode under the old path.
        const QString fresh = write(".codex/fresh.tmp", other);
        ASSERT_TRUE(::rename(QFile::encodeName(fresh).constData(),
                             QFile::encodeName(path).constData()) == 0);
    } else {
        QFile file(path);
        // Opening for writing only empties the file but keeps its inode, so this case cannot be
        // noticed by the inode.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(other));
        file.close();
        // The clock behind change times may not have ticked since the first write.
        do {
            // The rewrite moved the modification time to the present, so at least one touch() is
            // needed to put it back. Each further one lets the kernel stamp the change time again,
            // until it differs from the first.
            touch(path, 1'773'100'000);
        } while (changeTimeOf(path).tv_sec == before.tv_sec &&
                 changeTimeOf(path).tv_nsec == before.tv_nsec);
    }
    EXPECT_EQ(engine->scan(kScanNow).sessionData.todayTokens.input, 200);
}

INSTANTIATE_TABLE(Cases, SessionScanSameSizeTest, kSameSizeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A rollout written again in place, longer, with what was read before changed (another model
// on its first turn): no append, so it is read from its start, by the running scan and after a
// restart from the cache alike, and both give what a scan from nothing gives.
struct LongerRewriteCase {
    const char* name;
    // True drops the engine after its first scan and lets a new one go on from the cache file.
    bool restart;
};

const LongerRewriteCase kLongerRewriteCases[] = {{"WhileRunning", false}, {"AfterARestart", true}};

class SessionScanLongerRewriteTest : public SessionScanEngineTest,
                                     public ::quillmere::testing::TableRow<LongerRewriteCase> {};

TABLE_TEST_P(SessionScanLongerRewriteTest, IsReadAgainFromItsStart)
{
    // Both model names have five characters, so the first two lines take the same number of bytes
    // in the old and the new text. The old end therefore falls on a line start in the new file:
    // reading on from there would parse without an error and keep gpt-5 in the result.
    const QString path = write(kScanFile, scanModel("2026-03-10T01:00:00Z", "gpt-5") +
                                              scanTokens("2026-03-10T01:00:00Z", 100, 10));
    std::unique_ptr<SessionScanEngine> engine = makeEngine();
    engine->loadCaches();
    engine->scan(kScanNow);
    // True writes at once, whatever the spacing between cache writes, so a restart finds what this
    // pass read.
    engine->persistCache(true, kScanNow);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)); // in place: the inode stays
    file.write(QByteArray::fromStdString(
        scanModel("2026-03-10T01:00:00Z", "o4-mi") + scanTokens("2026-03-10T01:00:00Z", 100, 10) +
        scanModel("2026-03-10T02:00:00Z", "o4-mi") + scanTokens("2026-03-10T02:00:00Z", 150, 20)));
    file.close();
    touch(path, 1'773'100'100);
    if (GetParam().restart) {
        engine = makeEngine();
        engine->loadCaches();
    }
    const SessionParseResult scanned = engine->scan(kScanNow);
    // The comparison scan must start from nothing, so the saved results go before its engine is
    // made.
    QDir(m_home.file(QStringLiteral("cache"))).removeRecursively();
    const SessionParseResult cold = makeEngine()->scan(kScanNow);
    EXPECT_EQ(scanned, cold);
    // Both turns of the new text belong to o4-mi, and nothing of the first reading may be left
    // beside them.
    EXPECT_EQ(scanned.sessionData.modelBreakdown.value(QStringLiteral("o4-mi")), 2);
    EXPECT_FALSE(scanned.sessionData.modelBreakdown.contains(QStringLiteral("gpt-5")));
}

INSTANTIATE_TABLE(Cases, SessionScanLongerRewriteTest, kLongerRewriteCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CodexLaterLineCase {
    const char* name;
    const char* timestamp;
};

// A line logged on a later day, even one far ahead, counts on the day the session began.
const CodexLaterLineCase kCodexLaterLineCases[] = {
    {"Tomorrow", "2026-03-11T23:00:00Z"},
    {"TheDayAfterTomorrow", "2026-03-12T00:00:00Z"},
    {"FarAhead", "9999-01-01T00:00:00Z"},
};

class SessionScanLaterLineTest : public SessionScanEngineTest,
                                 public ::quillmere::testing::TableRow<CodexLaterLineCase> {};

TABLE_TEST_P(SessionScanLaterLineTest, CountsOnTheSessionsFirstDay)
{
    // Each case ends at a running total of 150, all of it on March 10. A stamp in the year 9999
    // neither moves the session to another day nor takes it out of the windows.
    write(kScanFile,
          scanTokens("2026-03-10T01:00:00Z", 100, 0) + scanTokens(GetParam().timestamp, 150, 0));
    const SessionParseResult result = makeEngine()->scan(kScanNow);
    EXPECT_EQ(result.sessionData.todayTokens.input, 150);
    EXPECT_EQ(result.sessionData.last30Tokens.input, 150);
}

INSTANTIATE_TABLE(Cases, SessionScanLaterLineTest, kCodexLaterLineCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SessionScanEngineTest, ACacheThatCannotBeDecodedIsRebuiltAndAGoodOneIsContinued)
{
    write(kScanFile, scanTokens("2026-03-10T01:00:00Z", 100, 10));
    std::unique_ptr<SessionScanEngine> first = makeEngine();
    // loadCaches() comes before the scan, and the scan writes the cache file itself: it exists
    // below without a call to persistCache().
    first->loadCaches();
    first->scan(kScanNow);
    const QString cacheFile = *first->cacheFileURL();
    ASSERT_TRUE(QFile::exists(cacheFile));

    std::unique_ptr<SessionScanEngine> warm = makeEngine();
    warm->loadCaches();
    EXPECT_EQ(warm->scan(kScanNow).sessionData.todayTokens.input, 100);
    // Nothing is read, as the rollout has not changed since its entry was saved; the total comes
    // from that entry alone.
    EXPECT_EQ(warm->linesRead(), 0);

    QFile::remove(cacheFile);
    // Valid JSON, but of schema version 4 and without entries. The rollout is read again, and the
    // file ends up as version 5.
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
    // Both homes are called .codex and differ only in their parent folder, so the part after the
    // namespace has to depend on more than the folder's own name.
    const QString a = makeEngine(QStringLiteral("a/.codex"))->cacheFileName();
    const QString b = makeEngine(QStringLiteral("b/.codex"))->cacheFileName();
    EXPECT_NE(a, b);
    // The namespace drops the leading dot; in "codex work.1" the space and the inner dot become
    // underscores.
    EXPECT_TRUE(a.startsWith(u"codex-session-cache-codex-"));
    EXPECT_TRUE(makeEngine(QStringLiteral("codex work.1"))
                    ->cacheFileName()
                    .startsWith(u"codex-session-cache-codex_work_1-"));
    // The archive has the cache file's name with another prefix, so the two share their suffix.
    // replace() changes the string it is called on, hence the copy of a.
    EXPECT_TRUE(makeEngine(QStringLiteral("a/.codex"))
                    ->archiveFileURL()
                    ->endsWith(QString(a).replace(QStringLiteral("codex-session-cache-"),
                                                  QStringLiteral("codex-top-sessions-"))));
}

struct PrimaryNameCase {
    const char* name;
    const char* home;
    const char* cacheFile;
    const char* archiveFile;
};

// The names are spelled out in full because files are found again by them: under another rule an
// engine would not find what was saved before. Letters of another script stay as they are, and no
// suffix follows the namespace.
const PrimaryNameCase kPrimaryNameCases[] = {
    {"Codex", ".codex", "codex-session-cache-codex.json", "codex-top-sessions-codex.json"},
    {"SpaceAndDot", "codex work.1", "codex-session-cache-codex_work_1.json",
     "codex-top-sessions-codex_work_1.json"},
    {"OtherScript", ".кодекс", "codex-session-cache-кодекс.json", "codex-top-sessions-кодекс.json"},
};

class SessionScanPrimaryNameTest : public SessionScanEngineTest,
                                   public ::quillmere::testing::TableRow<PrimaryNameCase> {};

TABLE_TEST_P(SessionScanPrimaryNameTest, NamesThePrimaryAccountsFilesByItsNamespaceAlone)
{
    const PrimaryNameCase& c = GetParam();
    const std::unique_ptr<SessionScanEngine> engine =
        makeEngine(QString::fromUtf8(c.home), SessionCacheOwner::PrimaryAccount);
    EXPECT_EQ(engine->cacheFileName(), QString::fromUtf8(c.cacheFile));
    EXPECT_EQ(*engine->cacheFileURL(),
              m_home.file("cache") + u'/' + QString::fromUtf8(c.cacheFile));
    EXPECT_EQ(*engine->archiveFileURL(),
              m_home.file("cache") + u'/' + QString::fromUtf8(c.archiveFile));
}

INSTANTIATE_TABLE(Cases, SessionScanPrimaryNameTest, kPrimaryNameCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SessionScanEngineTest, ThePrimaryAccountTakesOverItsFilesOfTheEarlierName)
{
    write(kScanFile, scanTokens("2026-03-10T01:00:00Z", 100, 10));
    // An earlier version kept the primary account's files under the other homes' names.
    const std::unique_ptr<SessionScanEngine> earlier = makeEngine();
    earlier->loadCaches();
    // An empty seed is enough to make the archive ready. Without any seed it would go on waiting,
    // and there would be no old archive to take over.
    earlier->setPendingArchiveSeed({});
    earlier->scan(kScanNow);
    earlier->persistCache(true, kScanNow);
    earlier->persistArchive(true, kScanNow);
    const QString oldCache = *earlier->cacheFileURL();
    const QString oldArchive = *earlier->archiveFileURL();
    ASSERT_TRUE(QFile::exists(oldCache));
    ASSERT_TRUE(QFile::exists(oldArchive));

    // The same home and cache folder under another owner: no file has the primary name yet, so
    // loadCaches() has to turn to the earlier one.
    const std::unique_ptr<SessionScanEngine> primary =
        makeEngine(QStringLiteral(".codex"), SessionCacheOwner::PrimaryAccount);
    primary->loadCaches();
    // This engine was given no seed, so being ready shows that the archive came from the old file.
    EXPECT_TRUE(primary->isArchiveReady());
    const SessionParseResult result = primary->scan(kScanNow);
    EXPECT_EQ(primary->linesRead(), 0); // the old parse cache was used
    EXPECT_EQ(result.sessionData.todayTokens.input, 100);
    EXPECT_EQ(result.sessionData.allTimeSessions.size(), 1);
    primary->persistCache(true, kScanNow);
    primary->persistArchive(true, kScanNow);
    // Taking over is a move, not a copy: once the data is written under the primary names, the old
    // files are gone and cannot be picked up again in a stale state.
    EXPECT_TRUE(QFile::exists(m_home.file("cache/codex-session-cache-codex.json")));
    EXPECT_TRUE(QFile::exists(m_home.file("cache/codex-top-sessions-codex.json")));
    EXPECT_FALSE(QFile::exists(oldCache));
    EXPECT_FALSE(QFile::exists(oldArchive));
}

TEST_F(SessionScanEngineTest, AnotherHomesFilesAreNotTakenForThePrimarysOwn)
{
    write(kScanFile, scanTokens("2026-03-10T01:00:00Z", 100, 10));
    // This home is also called .codex and uses the same cache folder, so its cache file begins
    // with the same namespace. Only the suffix shows that it belongs to another home.
    write((std::string("b/") + kScanFile).c_str(), scanTokens("2026-03-10T01:00:00Z", 7, 1));
    const std::unique_ptr<SessionScanEngine> other = makeEngine(QStringLiteral("b/.codex"));
    other->loadCaches();
    other->scan(kScanNow);
    other->persistCache(true, kScanNow);
    const std::unique_ptr<SessionScanEngine> primary =
        makeEngine(QStringLiteral(".codex"), SessionCacheOwner::PrimaryAccount);
    primary->loadCaches();
    EXPECT_EQ(primary->scan(kScanNow).sessionData.todayTokens.input, 100);
    // One line read means that the primary took nothing over and read its own rollout. Taking the
    // file over would also have removed it from the home that still uses it.
    EXPECT_EQ(primary->linesRead(), 1);
    EXPECT_TRUE(QFile::exists(*other->cacheFileURL()));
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
    // File c loses the tie, and its plan is dropped along with its limits. File b names no plan,
    // so the "plus" of file a stands.
    EXPECT_EQ(result.planType, QStringLiteral("plus"));
    EXPECT_EQ(result.latestActivityAt, scanAt("2026-03-10T02:00:00Z"));
}

// Named limits come sorted by their names' code points: U+FF01 before U+1F600, which UTF-16
// would put first (its first unit, a surrogate, is below U+FF01).
TEST_F(SessionScanEngineTest, NamedLimitsAreSortedByCodePoint)
{
    // Only limit_id is given here, and it comes back as the limit's name.
    const auto named = [](const char* id, double used) {
        return std::string(R"({"timestamp":"2026-03-10T01:00:00Z","type":"event_msg","payload":)"
                           R"({"type":"token_count","info":null,"rate_limits":{"limit_id":")") +
               id + R"(","primary":{"used_percent":)" + std::to_string(used) + "}}}}\n";
    };
    // Written in the reverse of the expected order, so neither the order in the file nor UTF-16
    // order can give the right answer by luck.
    write(kScanFile, named("\xF0\x9F\x98\x80", 10) + named("\xEF\xBC\x81", 20) + named("b", 30));
    const SessionParseResult result = makeEngine()->scan(kScanNow);
    QStringList names;
    for (const CodexNamedLimit& limit : result.namedLimits) {
        names.append(limit.name);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("b"), QStringLiteral("\uFF01"),
                                  QString::fromUcs4(U"\U0001F600")}));
}

// A pass that reads many files reads them on several threads; the result, the cache entries and
// the lines counted must be what passes reading one file each give.
TEST_F(SessionScanEngineTest, APassOnThreadsGivesWhatReadsOfOneFileEachGive)
{
    std::vector<std::string> paths;
    std::vector<std::string> texts;
    // Hours 00 to 23 and the numbers 1000 to 1023 make 24 names that sort in the order they are
    // written.
    for (int at = 0; at < 24; ++at) {
        const std::string hour = (at < 10 ? "0" : "") + std::to_string(at % 24);
        paths.push_back(".codex/sessions/2026/03/09/rollout-2026-03-09T" + hour + "-00-00-" +
                        std::to_string(1000 + at) + ".jsonl");
        const std::string stamp = "2026-03-09T" + hour + ":00:00Z";
        // Ten stamps for 24 files, so some tie: files 9 and 19 both log the newest limits at
        // 09:30, with 9 and 19 percent used. Which one wins depends on the order the results are
        // merged in, and threads must not change that.
        const std::string later = "2026-03-10T0" + std::to_string(at % 10) + ":30:00Z";
        texts.push_back(scanTokens(stamp.c_str(), 100 * (at + 1), 10 + at) +
                        scanLimits(later.c_str(), at, at % 3 == 0 ? "plus" : nullptr) +
                        scanTokens(later.c_str(), 300 * (at + 1), 30 + at));
    }
    const std::unique_ptr<SessionScanEngine> oneByOne = makeEngine(QStringLiteral(".codex"));
    SessionParseResult each;
    for (std::size_t at = 0; at < paths.size(); ++at) {
        write(paths[at].c_str(), texts[at]);
        // Each pass finds one new file beside those it has already read. The last pass covers all
        // 24, and only its result is compared.
        each = oneByOne->scan(kScanNow);
    }
    // A second home with the same texts and its own cache folder, so the threaded engine meets all
    // files for the first time in a single pass.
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
    // File n ends at 300 × n, so the sum is 300 × (1 + 2 + ... + 24) = 300 × 300 = 90,000.
    EXPECT_EQ(all.sessionData.last30Tokens.input, 300 * (24 * 25 / 2));
    EXPECT_EQ(threaded.linesRead(), oneByOne->linesRead());
    ASSERT_EQ(threaded.fileCache().size(), 24);
    for (auto entry = threaded.fileCache().cbegin(); entry != threaded.fileCache().cend();
         ++entry) {
        const CachedFile* mine = &entry.value();
        // Looking up one home's keys in the other's cache works only because the keys hold no part
        // of the home's path.
        const auto theirs = oneByOne->fileCache().constFind(entry.key());
        ASSERT_NE(theirs, oneByOne->fileCache().cend());
        // Only what follows from the contents is compared. The entries also hold such things as
        // the inode, which differs between two separate files.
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
    // The parent folder goes too, so the root itself cannot be listed. That is kept apart from a
    // file deleted out of a readable folder: the root may come back, and without the entry its
    // files would have to be read again.
    QDir(m_home.file(QStringLiteral("extra"))).removeRecursively();
    engine.scan(kScanNow);
    EXPECT_EQ(engine.fileCache().size(), 1);
}

TEST_F(SessionScanEngineTest, TheArchiveWaitsForTheSeedAndThenHoldsOldAndNewSessions)
{
    write(kScanFile, scanTokens("2026-03-10T01:00:00Z", 100, 10));
    // January 5 lies outside the 30 days, so scans leave this session out and only the seed can
    // bring it in.
    write(".codex/sessions/2026/01/05/rollout-2026-01-05-bbbb.jsonl",
          scanTokens("2026-01-05T01:00:00Z", 50, 5));
    std::unique_ptr<SessionScanEngine> engine = makeEngine();
    engine->loadCaches();
    // The pass has found today's session, yet the list stays empty until the seed arrives, so it
    // never shows new sessions as if they were the whole history.
    EXPECT_TRUE(engine->scan(kScanNow).sessionData.allTimeSessions.isEmpty());
    QList<insights::SessionUsage> seed;
    const QList<SessionFile> files = engine->seedFiles(kScanNow);
    // A batch of one file each, as a long history's seed reads them.
    for (qsizetype next = 0; next < files.size();) {
        // next is an index into files. Each batch reports where the following one begins, and the
        // loop ends when that is past the last file.
        SessionScanEngine::SeedBatch batch =
            engine->seedSessions(files, next, kScanNow, base::BatchBudget{1, 1});
        seed.append(batch.sessions);
        next = batch.next;
    }
    // One session, not two: the seed holds the one of January, the pass adds the one of March 10,
    // and together they make the 2 below.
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
    // No cache was written before, so the first pass does not wait and leaves nothing unsaved.
    EXPECT_FALSE(engine->isCacheDirty());
    write(kScanFile,
          scanTokens("2026-03-10T01:00:00Z", 100, 10) + scanTokens("2026-03-10T01:01:00Z", 120, 10),
          1'773'100'300);
    // Ten seconds after the first write the new result stays in memory, and the dirty flag tells
    // that the file on disk is behind.
    engine->scan(kScanNow + 10.0);
    EXPECT_TRUE(engine->isCacheDirty());
    // One more second changes nothing about the spacing; it is the true that makes this call
    // write.
    engine->persistCache(true, kScanNow + 11.0);
    EXPECT_FALSE(engine->isCacheDirty());
}

TEST_F(SessionScanEngineTest, SessionsTakeTheThreadNameAndTheProjectFolder)
{
    // The session_meta line gives the id, the folder and the start. Its "s-1" takes the place of
    // the id in the file name, and its stamp of 00:30 makes the session start before the first
    // token line. The prompt has no timestamp and moves neither end.
    write(
        kScanFile,
        std::string(
            R"({"timestamp":"2026-03-10T00:30:00Z","type":"session_meta","payload":{"id":"s-1","cwd":"/home/a/code/app"}})"
            "\n") +
            R"({"type":"event_msg","payload":{"type":"user_message","message":"First prompt"}})"
            "\n" +
            scanTokens("2026-03-10T01:00:00Z", 100, 10));
    // The id joins this line to the rollout. The thread name given here is preferred to the first
    // prompt as the title.
    m_home.write(QStringLiteral(".codex/session_index.jsonl"),
                 R"({"id":"s-1","thread_name":"Named thread"})"
                 "\n");
    const SessionParseResult result = makeEngine()->scan(kScanNow);
    ASSERT_EQ(result.sessionData.sessions.size(), 1);
    const insights::SessionUsage& session = result.sessionData.sessions.first();
    EXPECT_EQ(session.id, QStringLiteral("s-1"));
    EXPECT_EQ(session.title, QStringLiteral("Named thread"));
    // The project is the last folder of cwd: /home/a/code/app gives app.
    EXPECT_EQ(session.project, QStringLiteral("app"));
    EXPECT_EQ(session.start, scanAt("2026-03-10T00:30:00Z"));
    EXPECT_EQ(session.end, scanAt("2026-03-10T01:00:00Z"));
}

} // namespace
} // namespace quillmere::providers::codex
