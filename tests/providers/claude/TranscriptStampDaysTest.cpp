#include "providers/claude/TranscriptStampDays.h"

#include "base/CancellationToken.h"
#include "base/Detached.h"
#include "history/DailyUsageEntry.h"
#include "providers/claude/ClaudeParseEngine.h"
#include "providers/claude/TranscriptFiles.h"
#include "providers/claude/credentials/ClaudeDailyHistoryBackfillService.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <utime.h>

#include <memory>
#include <optional>
#include <vector>

namespace quillmere::providers::claude {
namespace {

using Backfill = ClaudeDailyHistoryBackfillService;

base::Instant at(const char* iso)
{
    return *base::Instant::fromIso8601(QString::fromLatin1(iso));
}

// A Monday: the parse reads what changed since 2026-05-17, the backfill since 2025-12-16.
const base::Instant kStampDaysNow = at("2026-06-15T12:00:00Z");

QByteArray userLine(const char* stamp)
{
    return QByteArray(R"({"type":"user","message":{"role":"user","content":"go"},"timestamp":")") +
           stamp + "\"}\n";
}

QByteArray replyLine(const char* id, const char* stamp)
{
    return QByteArray(R"({"type":"assistant","timestamp":")") + stamp + R"(","requestId":"r)" + id +
           R"(","message":{"id":")" + id +
           R"(","model":"claude-opus-4-5","usage":{"input_tokens":10,"output_tokens":5}}})" + "\n";
}

struct File {
    const char* path; // below "projects"
    QByteArray lines;
    const char* modified = "2026-06-15T11:00:00Z";
};

struct TreeCase {
    const char* name;
    const char* zone;
    std::vector<File> files;
    std::optional<File> appendedAfterParse; // written to the end of a file once the parse read it
    QMap<QString, double> expected;         // day key → files with a line stamped on it
};

QString day(const char* key)
{
    return QString::fromLatin1(key);
}

const TreeCase kTreeCases[] = {
    {"SeveralDays",
     "UTC",
     {{"p/a.jsonl", userLine("2026-06-01T09:00:00Z") + replyLine("1", "2026-06-01T09:00:05Z") +
                        userLine("2026-06-03T10:00:00Z") + replyLine("2", "2026-06-03T10:00:04Z")},
      {"p/b.jsonl", userLine("2026-06-03T23:59:59Z") + userLine("2026-06-04T00:00:00Z")},
      {"p/a/subagents/agent-1.jsonl", replyLine("3", "2026-06-01T12:00:00Z")}},
     std::nullopt,
     {{day("2026-06-01"), 2.0}, {day("2026-06-03"), 2.0}, {day("2026-06-04"), 1.0}}},
    // 23:30 and 00:30 in Auckland (UTC+12 in June) are two days there, one in UTC.
    {"OverMidnightInAuckland",
     "Pacific/Auckland",
     {{"p/a.jsonl", userLine("2026-06-10T11:30:00Z") + replyLine("1", "2026-06-10T12:30:00Z")},
      {"p/b.jsonl", userLine("2026-06-10T11:59:59Z")}},
     std::nullopt,
     {{day("2026-06-10"), 2.0}, {day("2026-06-11"), 1.0}}},
    {"AppendedAfterTheParse",
     "UTC",
     {{"p/a.jsonl", userLine("2026-06-01T09:00:00Z")},
      {"p/b.jsonl", userLine("2026-06-01T10:00:00Z")}},
     File{"p/a.jsonl", userLine("2026-06-14T08:00:00Z")},
     {{day("2026-06-01"), 2.0}, {day("2026-06-14"), 1.0}}},
    // The first "timestamp" bytes count, a nested one included; a line stamped after now does not.
    {"FirstStampBytesAndWindowEnds",
     "UTC",
     {{"p/a.jsonl", QByteArray(R"({"toolUseResult":{"timestamp":"2026-06-02T08:00:00Z"},)"
                               R"("timestamp":"2026-06-05T08:00:00Z"})") +
                        "\n" + userLine("2026-06-15T12:00:01Z") + userLine("2025-12-15T23:59:59Z") +
                        userLine("2025-12-16T00:00:00Z")}},
     std::nullopt,
     {{day("2025-12-16"), 1.0}, {day("2026-06-02"), 1.0}}},
    // Files the parse does not read: changed before its window, or in a folder it skips.
    {"FilesOnlyTheBackfillReads",
     "UTC",
     {{"p/old.jsonl", userLine("2026-01-20T09:00:00Z"), "2026-01-20T10:00:00Z"},
      {"p/tool-results/r.jsonl", userLine("2026-06-01T09:00:00Z")},
      {"p/a.jsonl", userLine("2026-06-01T09:30:00Z")}},
     std::nullopt,
     {{day("2026-01-20"), 1.0}, {day("2026-06-01"), 2.0}}},
};

class TranscriptStampDaysTest : public ::testing::TestWithParam<TreeCase> {
protected:
    void TearDown() override { TranscriptStampDays::shared().forget(projects()); }

    QString projects() const { return m_config.filePath(QStringLiteral("projects")); }

    QString write(const File& file, QIODevice::OpenMode mode = QIODevice::WriteOnly) const
    {
        const QString path = QDir(projects()).filePath(QString::fromLatin1(file.path));
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        EXPECT_TRUE(out.open(mode));
        out.write(file.lines);
        out.close();
        const auto seconds = static_cast<time_t>(at(file.modified).secondsSince1970);
        const struct utimbuf times {
            seconds, seconds
        };
        ::utime(QFile::encodeName(path).constData(), &times);
        return path;
    }

    QMap<QString, double> rebuilt(const base::Calendar& calendar) const
    {
        QMap<QString, double> days;
        for (const history::DailyUsageEntry& entry :
             Backfill::rebuildEntries(projects(), kStampDaysNow, calendar)) {
            days.insert(entry.date, entry.peakPercent);
        }
        return days;
    }

    QTemporaryDir m_config;
    QTemporaryDir m_cache;
};

TEST_P(TranscriptStampDaysTest, BackfillGivesTheSameDaysWithTheParsesNotes)
{
    const TreeCase& c = GetParam();
    const QTimeZone zone(c.zone);
    ASSERT_TRUE(zone.isValid());
    for (const File& file : c.files) {
        write(file);
    }
    TranscriptStampDays& stamps = TranscriptStampDays::shared();
    stamps.collectUnder(projects());
    ClaudeParseEngine engine(projects(), m_cache.path(), zone);
    engine.parseAll(kStampDaysNow);
    if (c.appendedAfterParse) {
        write(*c.appendedAfterParse, QIODevice::Append);
    }
    const QMap<QString, double> withNotes = rebuilt(base::Calendar(zone));
    stamps.forget(projects());
    const QMap<QString, double> ownReads = rebuilt(base::Calendar(zone));
    EXPECT_EQ(withNotes, c.expected);
    EXPECT_EQ(ownReads, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Trees, TranscriptStampDaysTest, ::testing::ValuesIn(kTreeCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(TranscriptStampDaysTest, ParseNotesEveryTranscriptItReadsWhole)
{
    const QString a = write({"p/a.jsonl", userLine("2026-06-01T09:00:00Z")});
    const QString b = write({"p/b.jsonl", replyLine("1", "2026-06-02T09:00:00Z") +
                                              replyLine("2", "2026-06-02T10:00:00Z")});
    TranscriptStampDays& stamps = TranscriptStampDays::shared();
    stamps.collectUnder(projects());
    ClaudeParseEngine engine(projects(), m_cache.path(), QTimeZone::utc());
    engine.parseAll(kStampDaysNow);
    const std::optional<TranscriptStampDays::FileDays> daysOfA = stamps.take(a);
    const std::optional<TranscriptStampDays::FileDays> daysOfB = stamps.take(b);
    ASSERT_TRUE(daysOfA && daysOfB);
    EXPECT_EQ(daysOfA->identity, TranscriptFiles::describe(a)->identity);
    EXPECT_EQ(daysOfA->zone, QTimeZone::utc());
    const std::vector<TranscriptStampDays::Day> expectedA{
        {day("2026-06-01"), at("2026-06-01T09:00:00Z"), at("2026-06-01T09:00:00Z")}};
    const std::vector<TranscriptStampDays::Day> expectedB{
        {day("2026-06-02"), at("2026-06-02T09:00:00Z"), at("2026-06-02T10:00:00Z")}};
    EXPECT_EQ(daysOfA->days, expectedA);
    EXPECT_EQ(daysOfB->days, expectedB);
}

TEST_F(TranscriptStampDaysTest, ParseNotesNothingUnlessAsked)
{
    const QString a = write({"p/a.jsonl", userLine("2026-06-01T09:00:00Z")});
    ClaudeParseEngine engine(projects(), m_cache.path(), QTimeZone::utc());
    engine.parseAll(kStampDaysNow);
    EXPECT_FALSE(TranscriptStampDays::shared().take(a));
}

// The notes stand in for the file only while it is as it was listed and in the same zone: a
// note that says another day shows which was used.
TEST_F(TranscriptStampDaysTest, BackfillTakesANoteOnlyForTheFileAsListed)
{
    const QString a = write({"p/a.jsonl", userLine("2026-06-01T09:00:00Z")});
    TranscriptStampDays& stamps = TranscriptStampDays::shared();
    const auto noteOtherDay = [&](const QTimeZone& zone) {
        stamps.note(
            a, {TranscriptFiles::describe(a)->identity,
                zone,
                {{day("2026-06-07"), at("2026-06-07T09:00:00Z"), at("2026-06-07T09:00:00Z")}}});
    };
    const QMap<QString, double> noted{{day("2026-06-07"), 1.0}};
    const QMap<QString, double> own{{day("2026-06-01"), 1.0}};
    noteOtherDay(QTimeZone::utc());
    EXPECT_EQ(rebuilt(base::Calendar::utc()), noted);
    EXPECT_EQ(rebuilt(base::Calendar::utc()), own); // taken: used once
    noteOtherDay(QTimeZone("Europe/Berlin"));
    EXPECT_EQ(rebuilt(base::Calendar::utc()), own);
    noteOtherDay(QTimeZone::utc());
    write({"p/a.jsonl", userLine("2026-06-01T09:00:01Z")}, QIODevice::Append);
    EXPECT_EQ(rebuilt(base::Calendar::utc()), own);
}

// Two Claude folders whose first parses end in one turn of the loop, as a start with parse
// caches for both does: the backfill waiting on both resumes once, when neither is pending.
TEST(TranscriptStampDaysWaitTest, FirstParsesEndingTogetherResumeTheWaiterOnce)
{
    const QTemporaryDir home;
    const QStringList roots{home.filePath(QStringLiteral(".claude/projects")),
                            home.filePath(QStringLiteral(".claude-work/projects"))};
    auto first = std::make_unique<TranscriptStampDays::FirstParse>(roots.at(0));
    auto second = std::make_unique<TranscriptStampDays::FirstParse>(roots.at(1));
    const auto resumes = std::make_shared<int>(0);
    base::startDetached([roots, resumes]() -> QCoro::Task<> {
        co_await TranscriptStampDays::shared().firstParsesEnded(roots, base::CancellationToken());
        ++*resumes;
    });
    first.reset();
    EXPECT_EQ(*resumes, 0);
    second.reset();
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(*resumes, 1);
}

} // namespace
} // namespace quillmere::providers::claude
