// Pins everything a parse of the transcripts under tests/fixtures/claude/golden yields (template
// keys, prompt origins, day, model, window and session figures, and the label each prompt group
// gives when it is read) to golden.json, byte for byte. The transcripts hold prompt-heavy text,
// non-ASCII text, emoji, combining marks, code blocks, pasted logs, streamed copies of one reply
// and tool-heavy lines, and escaped text: long prompts, surrogate pairs, a lone surrogate and
// prompts given as lists. A mismatch writes what the parse gave to golden-actual.json in the build
// folder.
//
// Costs are summed over hashes of models, whose order follows the process's hash seed: the
// tests fix the seed, so the last digit of a sum is the same on every run.

#include "base/Calendar.h"
#include "providers/claude/ClaudeParseEngine.h"
#include "providers/claude/ParseCache.h"
#include "providers/claude/ParseCacheOldForm.h"
#include "providers/claude/TranscriptReader.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <utime.h>

namespace quillmere::providers::claude {
namespace {

// The fixture's lines run from 2026-03-13 to 2026-03-16 (and one day in January); the zone is
// five hours behind UTC, so days start at 05:00Z.
const base::Instant kGoldenNow = *base::Instant::fromIso8601(u"2026-03-16T15:00:00Z");
const QTimeZone kZone(-5 * 3600);

QString goldenFolder()
{
    return quillmere::testing::fixturesDir() + QStringLiteral("/claude/golden");
}

QJsonObject usageByModel(const TokensByModel& byModel)
{
    QJsonObject json;
    for (auto entry = byModel.cbegin(); entry != byModel.cend(); ++entry) {
        json.insert(entry.key(), entry.value().toJson());
    }
    return json;
}

QJsonObject counts(const ModelCounts& counts)
{
    QJsonObject json;
    for (auto entry = counts.cbegin(); entry != counts.cend(); ++entry) {
        json.insert(entry.key(), entry.value());
    }
    return json;
}

QJsonArray sessions(const QList<insights::SessionUsage>& list)
{
    QJsonArray json;
    for (const insights::SessionUsage& session : list) {
        json.append(session.toJson());
    }
    return json;
}

QJsonObject resultJson(const ParseResult& result, const base::Calendar& calendar)
{
    QJsonObject daily;
    for (const auto& [day, byModel] : result.dailyByModel) {
        daily.insert(calendar.dayKey(day), usageByModel(byModel));
    }
    QJsonObject dailyCounts;
    for (const auto& [day, modelCounts] : result.dailyModelCounts) {
        dailyCounts.insert(calendar.dayKey(day), counts(modelCounts));
    }
    QJsonObject automation;
    for (const auto& [day, figures] : result.automation) {
        automation.insert(calendar.dayKey(day), figures.toJson());
    }
    QJsonObject templates;
    for (auto entry = result.automationTemplates.cbegin();
         entry != result.automationTemplates.cend(); ++entry) {
        templates.insert(entry.key(), entry.value().toJson());
    }
    QJsonObject json{
        {QStringLiteral("todayTokens"), result.todayTokens.toJson()},
        {QStringLiteral("last7Tokens"), result.last7Tokens.toJson()},
        {QStringLiteral("monthTokens"), result.monthTokens.toJson()},
        {QStringLiteral("last30Tokens"), result.last30Tokens.toJson()},
        {QStringLiteral("todayByModel"), usageByModel(result.todayByModel)},
        {QStringLiteral("last7ByModel"), usageByModel(result.last7ByModel)},
        {QStringLiteral("monthByModel"), usageByModel(result.monthByModel)},
        {QStringLiteral("last30ByModel"), usageByModel(result.last30ByModel)},
        {QStringLiteral("todayCost"), result.todayCost},
        {QStringLiteral("last7Cost"), result.last7Cost},
        {QStringLiteral("monthCost"), result.monthCost},
        {QStringLiteral("last30Cost"), result.last30Cost},
        {QStringLiteral("modelBreakdown"), counts(result.modelBreakdown)},
        {QStringLiteral("sessionCount"), result.sessionCount},
        {QStringLiteral("sessions"), sessions(result.sessions)},
        {QStringLiteral("allTimeSessions"), sessions(result.allTimeSessions)},
        {QStringLiteral("dailyByModel"), daily},
        {QStringLiteral("dailyModelCounts"), dailyCounts},
        {QStringLiteral("automation"), automation},
        {QStringLiteral("automationTemplates"), templates},
    };
    if (result.primaryModel) {
        json.insert(QStringLiteral("primaryModel"), *result.primaryModel);
    }
    return json;
}

// The cache entries keyed by path below the projects folder, without the device, inode and
// change time, which differ from one checkout to the next.
QJsonObject cacheJson(const ClaudeParseEngine& engine)
{
    CacheFile cache;
    cache.timeZoneIdentifier = QStringLiteral("fixed");
    const QDir root(engine.projectsRoot());
    for (auto entry = engine.fileCache().cbegin(); entry != engine.fileCache().cend(); ++entry) {
        CachedFile file = entry.value();
        file.identity.device = 0;
        file.identity.inode = 0;
        file.identity.changeDate = {};
        cache.entries.insert(root.relativeFilePath(entry.key()), file);
    }
    // Each reply spelt out field by field, as the cache once held them, rather than as rows of
    // bytes: the figures stand readable in the golden file.
    return oldFormCacheJson(cache);
}

// The label each keyed prompt group gives, read from its transcript as a view reads it, by path
// below the projects folder and key. A parse reads only those its templates show.
QJsonObject labelsJson(const ClaudeParseEngine& engine)
{
    TranscriptReader reader;
    QJsonObject labels;
    const QDir root(engine.projectsRoot());
    for (auto entry = engine.fileCache().cbegin(); entry != engine.fileCache().cend(); ++entry) {
        if (!entry->origins) {
            continue;
        }
        QJsonObject groups;
        for (auto group = entry->origins->groups.cbegin(); group != entry->origins->groups.cend();
             ++group) {
            const std::optional<QByteArray> label =
                group.key().isEmpty()
                    ? std::nullopt
                    : reader.promptLabel(entry.key(), group.key(), entry->parsedBytes,
                                         entry->parsedDigest, group.firstLine());
            if (label) {
                groups.insert(group.key().toString(), QString::fromUtf8(*label));
            }
        }
        if (!groups.isEmpty()) {
            labels.insert(root.relativeFilePath(entry.key()), groups);
        }
    }
    return labels;
}

class ClaudeParseGoldenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QHashSeed::setDeterministicGlobalSeed();
        const QString source = goldenFolder() + QStringLiteral("/projects");
        QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
        const auto seconds = static_cast<time_t>((kGoldenNow - 600).secondsSince1970);
        const struct utimbuf times {
            seconds, seconds
        };
        while (files.hasNext()) {
            const QString from = files.next();
            const QString to = projects() + u'/' + QDir(source).relativeFilePath(from);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(to).path()));
            ASSERT_TRUE(QFile::copy(from, to));
            ASSERT_EQ(::utime(QFile::encodeName(to).constData(), &times), 0);
        }
    }

    void TearDown() override { QHashSeed::resetRandomGlobalSeed(); }

    QString projects() const { return m_config.filePath(QStringLiteral("projects")); }

    QByteArray golden(const ClaudeParseEngine& engine, const ParseResult& result) const
    {
        const QJsonObject json{
            {QStringLiteral("linesRead"), engine.linesRead()},
            {QStringLiteral("cache"), cacheJson(engine)},
            {QStringLiteral("labels"), labelsJson(engine)},
            {QStringLiteral("result"), resultJson(result, base::Calendar(kZone))},
        };
        return QJsonDocument(json).toJson(QJsonDocument::Indented);
    }

    QTemporaryDir m_config;
    QTemporaryDir m_cache;
};

TEST_F(ClaudeParseGoldenTest, ColdParseGivesTheGoldenFigures)
{
    ClaudeParseEngine engine(projects(), m_cache.path(), kZone);
    const ParseResult result = engine.parseAll(kGoldenNow);
    const QByteArray actual = golden(engine, result);

    QFile expectedFile(goldenFolder() + QStringLiteral("/golden.json"));
    EXPECT_TRUE(expectedFile.open(QIODevice::ReadOnly));
    const QByteArray expected = expectedFile.readAll();
    if (actual != expected) {
        QFile out(quillmere::testing::binaryFile(QStringLiteral("golden-actual.json")));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(actual);
        }
        ADD_FAILURE() << "the parse differs from golden.json; it gave "
                      << out.fileName().toStdString();
    }
}

TEST_F(ClaudeParseGoldenTest, WarmAndReloadedParsesGiveTheColdResult)
{
    ClaudeParseEngine engine(projects(), m_cache.path(), kZone);
    const ParseResult cold = engine.parseAll(kGoldenNow);
    EXPECT_EQ(engine.parseAll(kGoldenNow), cold);
    engine.saveParseCache(true, kGoldenNow);

    ClaudeParseEngine reloaded(projects(), m_cache.path(), kZone);
    reloaded.loadParseCache();
    ASSERT_FALSE(reloaded.isCacheEmpty());
    EXPECT_EQ(reloaded.fileCache(), engine.fileCache());
    EXPECT_EQ(reloaded.parseAll(kGoldenNow), cold);
    EXPECT_EQ(reloaded.linesRead(), 0); // nothing read again
}

// A restart that finds a cache written before replies took their compact form reads it, gives
// the cold result without reading a transcript again, and writes the compact form next time.
TEST_F(ClaudeParseGoldenTest, ACacheOfTheOlderFormReadBackGivesTheColdResult)
{
    ClaudeParseEngine engine(projects(), m_cache.path(), kZone);
    const ParseResult cold = engine.parseAll(kGoldenNow);
    engine.saveParseCache(true, kGoldenNow);
    const QStringList written = QDir(m_cache.path()).entryList(QDir::Files);
    ASSERT_EQ(written.size(), 1);
    QFile file(QDir(m_cache.path()).filePath(written.front()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<CacheFile> compact = CacheFile::decode(file.readAll());
    file.close();
    ASSERT_TRUE(compact);
    ASSERT_GT(compact->entries.size(), 0);
    const QByteArray old = oldFormCacheText(*compact);
    ASSERT_TRUE(old.contains("\"replies\":[[\""));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(old), old.size());
    file.close();

    ClaudeParseEngine reloaded(projects(), m_cache.path(), kZone);
    reloaded.loadParseCache();
    ASSERT_FALSE(reloaded.isCacheEmpty());
    EXPECT_EQ(reloaded.fileCache(), engine.fileCache());
    EXPECT_EQ(reloaded.parseAll(kGoldenNow), cold);
    EXPECT_EQ(reloaded.linesRead(), 0);
}

// Forty days on, the transcripts left alone are older than the window, and those written again
// hold days before it: a restart reads each entry back as it was and gives what the running
// parser gave, which is what a parse from nothing gives.
TEST_F(ClaudeParseGoldenTest, ACacheReadBackGivesTheColdResultWithSessionsBeforeTheWindow)
{
    const base::Instant later = kGoldenNow + 40 * 86400.0;
    ClaudeParseEngine engine(projects(), m_cache.path(), kZone);
    engine.parseAll(kGoldenNow);
    const auto seconds = static_cast<time_t>((later - 600).secondsSince1970);
    const struct utimbuf times {
        seconds, seconds
    };
    QDirIterator files(projects(), {QStringLiteral("*.jsonl")}, QDir::Files,
                       QDirIterator::Subdirectories);
    qsizetype listed = 0;
    qsizetype touched = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        if (listed++ % 2 == 0) {
            ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
            ++touched;
        }
    }
    ASSERT_GT(listed, touched);
    const ParseResult running = engine.parseAll(later);
    engine.saveParseCache(true, later);

    ClaudeParseEngine reloaded(projects(), m_cache.path(), kZone);
    reloaded.loadParseCache();
    ASSERT_EQ(reloaded.fileCache().size(), touched); // the others left the walk and the cache
    EXPECT_EQ(reloaded.fileCache(), engine.fileCache());
    EXPECT_EQ(reloaded.parseAll(later), running);
    EXPECT_EQ(reloaded.linesRead(), 0);
    QTemporaryDir otherCache;
    EXPECT_EQ(ClaudeParseEngine(projects(), otherCache.path(), kZone).parseAll(later), running);
}

// A cold parse reads its files on several threads; a warm one reads what changed on one. Both
// must build the same entries and figures.
TEST_F(ClaudeParseGoldenTest, ColdParseOnThreadsMatchesReadsOnOneThread)
{
    ClaudeParseEngine threaded(projects(), m_cache.path(), kZone);
    const ParseResult cold = threaded.parseAll(kGoldenNow);

    QTemporaryDir otherConfig;
    QTemporaryDir otherCache;
    const QString otherProjects = otherConfig.filePath(QStringLiteral("projects"));
    const QString seed = otherProjects + QStringLiteral("/-home-dev-seed/seed.jsonl");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(seed).path()));
    QFile seedFile(seed);
    ASSERT_TRUE(seedFile.open(QIODevice::WriteOnly));
    seedFile.write("{}\n");
    seedFile.close();
    ClaudeParseEngine oneThread(otherProjects, otherCache.path(), kZone);
    oneThread.parseAll(kGoldenNow); // one file: the cache is no longer empty
    ASSERT_TRUE(QFile::remove(seed));
    for (const QString& project :
         {QStringLiteral("/-home-dev-alpha"), QStringLiteral("/-home-dev-beta"),
          QStringLiteral("/-home-dev-gamma")}) {
        ASSERT_TRUE(QDir().rename(projects() + project, otherProjects + project));
    }
    const ParseResult warm = oneThread.parseAll(kGoldenNow);

    EXPECT_EQ(warm, cold);
    EXPECT_EQ(oneThread.linesRead(), threaded.linesRead() + 1);
    EXPECT_EQ(cacheJson(oneThread), cacheJson(threaded));
}

// Claude Code appends to a transcript while an agent works: a prompt and its reply, then a
// copy of a reply another project's transcript counted. After each, a warm parse must give what
// a parse from nothing gives.
TEST_F(ClaudeParseGoldenTest, ParsesAfterAppendsGiveWhatFreshParsesGive)
{
    const QByteArray prompt =
        R"({"type":"user","cwd":"/home/dev/alpha","timestamp":"2026-03-16T14:50:00.000Z",)"
        R"("message":{"role":"user","content":"Now add the same check to the exporter"}})"
        "\n";
    const QByteArray reply =
        R"({"type":"assistant","timestamp":"2026-03-16T14:50:30.000Z","requestId":"req_N1",)"
        R"("message":{"id":"msg_N1","model":"claude-opus-4-5-20251101","usage":{)"
        R"("input_tokens":20,"cache_read_input_tokens":9000,"output_tokens":310}}})"
        "\n";
    // msg_C1 stands in the beta project's transcript with 400 output tokens.
    const QByteArray copy =
        R"({"type":"assistant","timestamp":"2026-03-13T04:30:00.000Z","requestId":"req_C1",)"
        R"("message":{"id":"msg_C1","model":"claude-haiku-4-5-20251001","usage":{)"
        R"("input_tokens":12,"cache_creation_input_tokens":400,"cache_read_input_tokens":3000,)"
        R"("output_tokens":450}}})"
        "\n";
    // The repeated template of the alpha project's second session once more, and a reply its
    // first session's sub-agent writes on the day before.
    const QByteArray repeated =
        R"({"type":"user","cwd":"/home/dev/alpha","timestamp":"2026-03-16T14:52:00.000Z",)"
        R"("message":{"role":"user","content":"Refactor the parser module so that every line is )"
        R"(read once and the cache window stays in step with the calendar, then run the 14 )"
        R"(failing tests in module-7 again and report which of them still fail with their first )"
        R"(error line"}})"
        "\n"
        R"({"type":"assistant","timestamp":"2026-03-16T14:52:40.000Z","requestId":"req_N2",)"
        R"("message":{"id":"msg_N2","model":"claude-sonnet-4-5-20250929","usage":{)"
        R"("input_tokens":15,"cache_read_input_tokens":5000,"output_tokens":120}}})"
        "\n";
    const QByteArray dayBefore =
        R"({"type":"assistant","timestamp":"2026-03-15T22:10:00.000Z","requestId":"req_N3",)"
        R"("message":{"id":"msg_N3","model":"claude-haiku-4-5-20251001","usage":{)"
        R"("input_tokens":9,"cache_read_input_tokens":2000,"output_tokens":70}}})"
        "\n";
    const QString alpha =
        projects() + QStringLiteral("/-home-dev-alpha/11111111-1111-4111-a111-111111111111.jsonl");
    const QString alphaSecond =
        projects() + QStringLiteral("/-home-dev-alpha/22222222-2222-4222-a222-222222222222.jsonl");
    const QString alphaAgent = projects() + QStringLiteral("/-home-dev-alpha/"
                                                           "11111111-1111-4111-a111-111111111111/"
                                                           "subagents/agent-a1b2.jsonl");
    const QString gamma =
        projects() + QStringLiteral("/-home-dev-gamma/44444444-4444-4444-a444-444444444444.jsonl");
    ClaudeParseEngine engine(projects(), m_cache.path(), kZone);
    engine.parseAll(kGoldenNow);
    for (const auto& [path, lines] :
         {std::pair{alpha, prompt + reply}, std::pair{gamma, copy},
          std::pair{alphaSecond, repeated}, std::pair{alphaAgent, dayBefore}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(lines);
        file.close();
        // Lines without a time stand on the day of the file's date: it stays, as in SetUp().
        const auto seconds = static_cast<time_t>((kGoldenNow - 600).secondsSince1970);
        const struct utimbuf times {
            seconds, seconds
        };
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
        const ParseResult warm = engine.parseAll(kGoldenNow);
        EXPECT_TRUE(engine.lastWalkHinted()); // the walk took only the appended file again
        QTemporaryDir freshCache;
        ClaudeParseEngine fresh(projects(), freshCache.path(), kZone);
        EXPECT_EQ(warm, fresh.parseAll(kGoldenNow)) << path.toStdString();
    }
}

// A transcript written again in place, longer than before, with a reply changed in what was read
// already: no append, so it is read again from its start, by the running parser and after a
// restart from the cache alike, and both give what a parse from nothing gives.
TEST_F(ClaudeParseGoldenTest, ATranscriptRewrittenLongerInPlaceIsReadAgainFromItsStart)
{
    const QString path =
        projects() + QStringLiteral("/-home-dev-alpha/22222222-2222-4222-a222-222222222222.jsonl");
    ClaudeParseEngine engine(projects(), m_cache.path(), kZone);
    engine.parseAll(kGoldenNow);
    engine.saveParseCache(true, kGoldenNow);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)); // the same inode, as an editor's save in place
    QByteArray contents = file.readAll();
    const qsizetype before = contents.size();
    ASSERT_EQ(contents.count(R"("output_tokens": 8,)"), 1);
    contents.replace(R"("output_tokens": 8,)", R"("output_tokens": 800,)");
    contents +=
        R"({"type":"assistant","timestamp":"2026-03-16T14:55:00.000Z","requestId":"req_B3",)"
        R"("message":{"id":"msg_B3","model":"claude-sonnet-4-5-20250929","usage":{)"
        R"("input_tokens":7,"cache_read_input_tokens":100,"output_tokens":40}}})"
        "\n";
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(contents), contents.size());
    file.close();
    ASSERT_GT(contents.size(), before);
    // Lines without a time stand on the day of the file's date: it stays, as in SetUp().
    const auto seconds = static_cast<time_t>((kGoldenNow - 600).secondsSince1970);
    const struct utimbuf times {
        seconds, seconds
    };
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);

    QTemporaryDir freshCache;
    const ParseResult cold =
        ClaudeParseEngine(projects(), freshCache.path(), kZone).parseAll(kGoldenNow);
    ClaudeParseEngine restarted(projects(), m_cache.path(), kZone);
    restarted.loadParseCache();
    ASSERT_FALSE(restarted.isCacheEmpty());
    EXPECT_EQ(restarted.parseAll(kGoldenNow), cold);
    EXPECT_EQ(engine.parseAll(kGoldenNow), cold);
}

// A warm parse keeps its session records and automation figures while nothing changed; a later
// day must still give what a fresh parse gives. The next day moves every window; from the
// 30th to the 31st of March only the 30-day window moves.
TEST_F(ClaudeParseGoldenTest, WarmParsesOnLaterDaysGiveWhatFreshParsesGive)
{
    const base::Instant marchThirtieth = *base::Instant::fromIso8601(u"2026-03-30T15:00:00Z");
    for (const auto& [first, second] : {std::pair{kGoldenNow, kGoldenNow + 86400.0},
                                        std::pair{marchThirtieth, marchThirtieth + 86400.0}}) {
        ClaudeParseEngine warm(projects(), m_cache.path(), kZone);
        warm.parseAll(first);
        QTemporaryDir freshCache;
        ClaudeParseEngine fresh(projects(), freshCache.path(), kZone);
        EXPECT_EQ(warm.parseAll(second), fresh.parseAll(second));
    }
}

} // namespace
} // namespace quillmere::providers::claude
