/*
 * Writes small JSON-lines transcripts into a temporary home and checks what a scan makes of them.
 * The fixture tests go through one service, which finds the files, reads those whose size or date
 * changed, and merges the per-file summaries for a given moment and calendar. As the service keeps
 * results between scans, several tests scan, change the disk and scan again, and the order of
 * those steps is what they test. The remaining tests call the merge and the session pruning
 * directly with summaries and sessions built in memory.
 */
#include "base/Calendar.h"
#include "base/Clock.h"
#include "providers/antigravity/AntigravityTranscriptService.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace quillmere::providers::antigravity {
namespace {

using Service = AntigravityTranscriptService;
using insights::SessionUsage;

// 2026-03-10T12:00:00Z.
const base::Instant kAgyScanNow = base::Instant::fromSecondsSince1970(1773144000.0);
// In seconds. Adding or subtracting it moves exactly one calendar day here, because the calendars
// it is used with are UTC and have no clock changes.
constexpr double kAgyScanDay = 86400.0;

// One turn: 4 letters asked, 8 answered, so 1 input and 2 output tokens.
QByteArray agyScanTurn(const char* at)
{
    // Both lines carry the same time, so the day of the turn is simply the day of `at`. The time
    // is pasted into the JSON as it is, without escaping.
    return QByteArrayLiteral(R"({"type":"USER_INPUT","created_at":")") + at +
           QByteArrayLiteral(R"(","content":"abcd"})") + '\n' +
           QByteArrayLiteral(R"({"type":"PLANNER_RESPONSE","created_at":")") + at +
           QByteArrayLiteral(R"(","content":"abcdefgh"})") + '\n';
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty home and a
// service that has scanned nothing. Tests that need a filled cache must therefore scan once
// themselves.
class AgyScanTest : public ::testing::Test {
protected:
    // Writes the conversation's transcript and stamps it with `modified` after closing it.
    QString write(const char* root, const char* conversation, const QByteArray& bytes,
                  const QDateTime& modified = QDateTime::fromSecsSinceEpoch(1773100000))
    {
        const QString folder =
            home.filePath(QLatin1StringView(root) + u'/' + QLatin1StringView(conversation) +
                          QStringLiteral("/.system_generated/logs"));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/transcript.jsonl");
        {
            // The inner scope closes the file, which flushes its bytes. If it were still open when
            // the date is set, a late flush could move the date again and the cache tests would no
            // longer control it.
            QFile file(path);
            // EXPECT and not ASSERT, since GoogleTest's ASSERT macros return without a value and
            // do not compile in a function that returns a path.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        }
        // The date can be set on an open file only. ReadWrite keeps the content, while WriteOnly
        // alone would truncate it.
        QFile stamped(path);
        EXPECT_TRUE(stamped.open(QIODevice::ReadWrite));
        EXPECT_TRUE(stamped.setFileTime(modified, QFileDevice::FileModificationTime));
        return path;
    }
    // Fixes the moment and the time zone, so that the day window does not depend on the machine
    // running the test.
    AntigravityActivitySummary scan() { return service.scanNow(kAgyScanNow, calendar); }

    QTemporaryDir home;
    base::ManualClock clock{kAgyScanNow};
    base::Calendar calendar{QTimeZone::utc()};
    // Declared last because it is built from `home` and `clock`: members are constructed in the
    // order of declaration and destroyed in reverse, so both exist for as long as the service
    // does.
    Service service{home.path(), clock};
};

TEST_F(AgyScanTest, NoTranscriptIsTheEmptySummary)
{
    // The conversation folder exists but holds no transcript, so the search must look for the file
    // itself and not count folders.
    QDir().mkpath(home.filePath(QStringLiteral(".gemini/antigravity/brain/conv")));
    EXPECT_EQ(scan(), AntigravityActivitySummary::empty());
    EXPECT_TRUE(Service::transcriptFiles(home.path()).isEmpty());
}

TEST_F(AgyScanTest, TheThreeRootsAreMergedInPathOrder)
{
    write(".gemini/antigravity/brain", "b", agyScanTurn("2026-03-10T09:00:00Z"));
    write(".gemini/antigravity-ide/brain", "a", agyScanTurn("2026-03-10T10:00:00Z"));
    write(".gemini/antigravity-cli/brain", ".hidden", agyScanTurn("2026-03-10T11:00:00Z"));
    // A conversation without a transcript must not add a fourth path.
    QDir().mkpath(home.filePath(QStringLiteral(".gemini/antigravity/brain/empty/logs")));
    const QStringList files = Service::transcriptFiles(home.path());
    ASSERT_EQ(files.size(), 3);
    // Path order compares the whole string: '-' sorts before '/', so the -cli and -ide roots come
    // ahead of the plain one, although its name is a prefix of theirs.
    EXPECT_TRUE(files[0].contains(QStringLiteral("antigravity-cli/brain/.hidden")));
    EXPECT_TRUE(files[1].contains(QStringLiteral("antigravity-ide/brain/a")));
    EXPECT_TRUE(files[2].contains(QStringLiteral("antigravity/brain/b")));

    const AntigravityActivitySummary summary = scan();
    EXPECT_EQ(summary.totalTurns, 3);
    // Three turns of 1 input and 2 output tokens each.
    EXPECT_EQ(summary.estimatedTokens, 9);
    EXPECT_EQ(summary.lastActivityAt,
              base::Instant::fromIso8601(QStringLiteral("2026-03-10T11:00:00Z")));
    // One model in both products: two activities, one entry per day.
    ASSERT_EQ(summary.modelActivities.size(), 2);
    // The latest activity comes first: CLI was last seen at 11:00, IDE at 10:00. The plain root
    // and the -ide root both count as IDE, which gives that entry its 2 turns.
    EXPECT_EQ(summary.modelActivities[0].id(), QStringLiteral("CLI-Antigravity"));
    EXPECT_EQ(summary.modelActivities[0].turns, 1);
    EXPECT_EQ(summary.modelActivities[1].id(), QStringLiteral("IDE-Antigravity"));
    EXPECT_EQ(summary.modelActivities[1].turns, 2);
    ASSERT_EQ(summary.days.size(), 1u);
    EXPECT_EQ(summary.dayTurns,
              (std::map<base::Instant, qint64>{{calendar.startOfDay(kAgyScanNow), 3}}));
    const AntigravityActivitySummary::TokenCount count =
        summary.days.begin()->second.value(QStringLiteral("Antigravity"));
    // Days are keyed by model alone, so the CLI and IDE turns add up here: 3 times 1 input and 3
    // times 2 output.
    EXPECT_EQ(count, (AntigravityActivitySummary::TokenCount{3, 6, 0}));
    ASSERT_EQ(summary.sessions.size(), 3);
    EXPECT_EQ(summary.sessions[0].id, QStringLiteral("CLI-.hidden"));
}

TEST_F(AgyScanTest, AnUnchangedFileIsServedFromTheCache)
{
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1773100000);
    write(".gemini/antigravity/brain", "c", agyScanTurn("2026-03-10T09:00:00Z"), stamp);
    EXPECT_EQ(scan().totalTurns, 1);
    // Same size and date: the new content is not read.
    QByteArray same = agyScanTurn("2026-03-10T09:00:00Z");
    // The swap keeps the length but spoils the event type, so a fresh read would find no turn. A
    // total of 1 therefore proves the cache answered, and 0 proves the file was read.
    same.replace("PLANNER_RESPONSE", "PLANNER_RESPONZE");
    write(".gemini/antigravity/brain", "c", same, stamp);
    EXPECT_EQ(scan().totalTurns, 1);
    // A new date alone is enough to read it again.
    write(".gemini/antigravity/brain", "c", same, stamp.addSecs(1));
    EXPECT_EQ(scan().totalTurns, 0);
    // So is a new size under the old date.
    write(".gemini/antigravity/brain", "c",
          agyScanTurn("2026-03-10T09:00:00Z") + agyScanTurn("2026-03-10T09:30:00Z"),
          stamp.addSecs(1));
    EXPECT_EQ(scan().totalTurns, 2);
}

TEST_F(AgyScanTest, ADeletedTranscriptNoLongerCounts)
{
    write(".gemini/antigravity/brain", "a", agyScanTurn("2026-03-10T09:00:00Z"));
    const QString gone =
        write(".gemini/antigravity/brain", "b", agyScanTurn("2026-03-10T10:00:00Z"));
    EXPECT_EQ(scan().totalTurns, 2);
    ASSERT_TRUE(QFile::remove(gone));
    // The cached result of a file that has gone must not be merged, even though the other file is
    // still served.
    EXPECT_EQ(scan().totalTurns, 1);
}

TEST_F(AgyScanTest, AScanThatFindsNothingKeepsTheCache)
{
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1773100000);
    const QString path =
        write(".gemini/antigravity/brain", "c", agyScanTurn("2026-03-10T09:00:00Z"), stamp);
    EXPECT_EQ(scan().totalTurns, 1);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(scan(), AntigravityActivitySummary::empty());
    // Back with the same size and date: the entry of the first scan still answers for it.
    QByteArray same = agyScanTurn("2026-03-10T09:00:00Z");
    same.replace("PLANNER_RESPONSE", "PLANNER_RESPONZE");
    write(".gemini/antigravity/brain", "c", same, stamp);
    // The content on disk now yields 0 turns, so this 1 can only come from the entry kept through
    // the empty scan.
    EXPECT_EQ(scan().totalTurns, 1);
}

TEST_F(AgyScanTest, AnUnchangedTreeIsMergedAgainOnANewDay)
{
    // 32 days before the scan's day: the first day inside the window.
    write(".gemini/antigravity/brain", "edge", agyScanTurn("2026-02-06T09:00:00Z"));
    ASSERT_EQ(scan().dayTurns.size(), 1u);
    EXPECT_EQ(scan().dayTurns.size(), 1u); // the same day answers from the last merge
    // A day later the same file's day has left the window, though nothing on disk changed.
    const AntigravityActivitySummary later = service.scanNow(kAgyScanNow + kAgyScanDay, calendar);
    // The window now starts on 2026-02-07, one day after the turn. The total below stays at 1
    // because totals are not limited to the window.
    EXPECT_TRUE(later.dayTurns.empty());
    EXPECT_EQ(later.totalTurns, 1);
}

TEST_F(AgyScanTest, OldActivityCountsInTotalsButNotInDays)
{
    // 40 days before the scan, hence well outside the window of 32 days.
    write(".gemini/antigravity/brain", "old", agyScanTurn("2026-01-29T12:00:00Z"));
    const AntigravityActivitySummary summary = scan();
    EXPECT_EQ(summary.totalTurns, 1);
    EXPECT_EQ(summary.estimatedTokens, 3);
    EXPECT_EQ(summary.modelActivities.size(), 1);
    EXPECT_TRUE(summary.lastActivityAt.has_value());
    EXPECT_TRUE(summary.days.empty());
    EXPECT_TRUE(summary.dayTurns.empty());
    // Fewer than 20 older sessions: it is kept.
    EXPECT_EQ(summary.sessions.size(), 1);
}

TEST_F(AgyScanTest, TheAwaitedScanRunsOnTheWorker)
{
    write(".gemini/antigravity/brain", "a", agyScanTurn("2026-03-10T09:00:00Z"));
    // waitFor blocks the test until the coroutine has finished. Only the total is checked, as it
    // does not depend on the day or the time zone.
    const AntigravityActivitySummary summary = QCoro::waitFor(service.scan());
    EXPECT_EQ(summary.totalTurns, 1);
}

AntigravityActivitySummary agyDaySummary(base::Instant day)
{
    AntigravityActivitySummary summary;
    // Three different numbers, so that mixed-up fields would show in the sum.
    summary.days[day][QStringLiteral("m")] = {1, 2, 3};
    return summary;
}

TEST(AgyMergeTest, TheDayWindowKeepsTodayAndThe32DaysBefore)
{
    const base::Calendar utc(QTimeZone::utc());
    const base::Instant today = utc.startOfDay(kAgyScanNow);
    const base::Instant first = today - 32 * kAgyScanDay;
    const AntigravityActivitySummary before = agyDaySummary(first - kAgyScanDay);
    const AntigravityActivitySummary edge = agyDaySummary(first);
    const AntigravityActivitySummary latest = agyDaySummary(today);
    // `edge` is passed twice to show that equal days are added: {1, 2, 3} becomes {2, 4, 6}.
    // `before` lies one day too early and is dropped, which leaves two days.
    const AntigravityActivitySummary merged =
        Service::merge({&before, &edge, &edge, &latest}, kAgyScanNow, utc);
    ASSERT_EQ(merged.days.size(), 2u);
    EXPECT_EQ(merged.days.begin()->first, first);
    EXPECT_EQ(merged.days.begin()->second.value(QStringLiteral("m")),
              (AntigravityActivitySummary::TokenCount{2, 4, 6}));
    EXPECT_EQ(merged.days.rbegin()->first, today);
}

TEST(AgyMergeTest, ActivitiesOfOneIdAreAddedAndSortedByLastSeen)
{
    using Activity = AntigravityActivitySummary::ModelActivity;
    AntigravityActivitySummary a;
    // Within this summary "n" is the later one. The merge must sort after adding, since the second
    // summary moves "m" from 50 to 70 and so ahead of "n".
    a.modelActivities = {{QStringLiteral("m"), QStringLiteral("IDE"), 2, 10, base::Instant{50}},
                         {QStringLiteral("n"), QStringLiteral("IDE"), 1, 4, base::Instant{60}}};
    AntigravityActivitySummary b;
    b.modelActivities = {{QStringLiteral("m"), QStringLiteral("IDE"), 3, 5, base::Instant{70}}};
    const AntigravityActivitySummary merged =
        Service::merge({&a, &b}, kAgyScanNow, base::Calendar());
    const QList<Activity> expected{
        {QStringLiteral("m"), QStringLiteral("IDE"), 5, 15, base::Instant{70}},
        {QStringLiteral("n"), QStringLiteral("IDE"), 1, 4, base::Instant{60}}};
    EXPECT_EQ(merged.modelActivities, expected);
}

SessionUsage agyScanSession(const QString& id, base::Instant end, qint64 tokens)
{
    SessionUsage session;
    session.id = id;
    session.start = end;
    session.end = end;
    // The tokens sit in one field of one day, so the session's size for the pruning is exactly
    // `tokens`.
    session.days[end][QStringLiteral("m")].inputTokens = tokens;
    return session;
}

TEST(AgyPruneTest, RecentSessionsStayAndTheTwentyLargestOlderOnes)
{
    const base::Calendar utc(QTimeZone::utc());
    // 2026-02-07T00:00:00Z, 31 days before the start of the scan's day.
    const base::Instant cutoff = utc.startOfDay(kAgyScanNow) - 31 * kAgyScanDay;
    QList<SessionUsage> sessions;
    // Exactly at the cut-off counts as recent, however small.
    sessions.append(agyScanSession(QStringLiteral("edge"), cutoff, 0));
    // 25 older ones: 19 large, two tied for the 20th place, four small.
    for (int i = 0; i < 19; ++i) {
        // Sizes run from 110 to 128 and ends from 1 to 19 seconds before the cut-off. The number
        // is padded to two digits, as in "old-00".
        sessions.append(agyScanSession(QStringLiteral("old-%1").arg(i, 2, 10, QLatin1Char('0')),
                                       cutoff - 1 - i, 110 + i));
    }
    sessions.append(agyScanSession(QStringLiteral("tie-b"), cutoff - 100, 104));
    // Older than "tie-b" and appended after it, so neither date nor input order can explain why it
    // wins the tie.
    sessions.append(agyScanSession(QStringLiteral("tie-a"), cutoff - 200, 104));
    for (int i = 0; i < 4; ++i) {
        // These end later than most of the large ones, so picking the older sessions by date
        // instead of size would keep them.
        sessions.append(agyScanSession(QStringLiteral("small-%1").arg(i), cutoff - 2, 1 + i));
    }
    const QList<SessionUsage> kept = Service::pruneSessions(sessions, kAgyScanNow, utc);
    // One recent session plus 20 older ones.
    ASSERT_EQ(kept.size(), 21);
    EXPECT_EQ(kept[0].id, QStringLiteral("edge"));
    QStringList ids;
    for (const SessionUsage& session : kept) {
        ids.append(session.id);
    }
    // The 19 large ones, then the smaller id of the tie; no small one.
    EXPECT_TRUE(ids.contains(QStringLiteral("tie-a")));
    EXPECT_FALSE(ids.contains(QStringLiteral("tie-b")));
    EXPECT_TRUE(ids.contains(QStringLiteral("old-18")));
    EXPECT_FALSE(ids.contains(QStringLiteral("small-3")));
    // Latest end first.
    EXPECT_EQ(kept[1].id, QStringLiteral("old-00"));
    EXPECT_EQ(kept.last().id, QStringLiteral("tie-a"));
}

} // namespace
} // namespace quillmere::providers::antigravity
