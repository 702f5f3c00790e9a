/*
 * Runs the quota service against a shell script that takes the place of agy in a temporary home
 * folder. A fetch either starts the script or answers from what the last run left, depending on
 * reset times, on changes to files under .gemini and on the time that has passed on a manual
 * clock. Most tests therefore fetch once, change something, move the clock and fetch again, and
 * tell the two ways apart by the fresh flag and the count of runs.
 */
#include "providers/antigravity/AntigravityQuotaService.h"

#include "base/Clock.h"
#include "support/Patience.h"
#include "support/TableTest.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/time.h>

namespace quillmere::providers::antigravity {
namespace {

using Failure = AntigravityQuotaService::Failure;
using Outcome = AntigravityQuotaService::Outcome;

// 75 % used, and renewing four hours after the time at which the fixture's clock starts.
constexpr const char* kAgyGoodReply =
    R"({"groups":[{"name":"Gemini","buckets":[{"remaining_fraction":0.25,"window":"5h",)"
    R"("reset_time":"2027-01-15T12:00:00Z"}]}]})";

// Members are built before the constructor's body, so home exists when the script is written. The
// service is declared last because it is handed the home path and both clocks, which must outlive
// it.
class AntigravityQuotaServiceTest : public ::testing::Test {
protected:
    // The script exits with 9 if the variable against updates is not set and with 8 if it was not
    // started in the home folder; either makes the fetch fail. A missing status file counts as 0.
    AntigravityQuotaServiceTest()
    {
        // Runs are counted in "runs"; the reply comes from "reply.json", the status from "status".
        writeAgy("#!/bin/sh\necho run >> \"$HOME_DIR/runs\"\n"
                 "[ \"$AGY_CLI_DISABLE_AUTO_UPDATE\" = 1 ] || exit 9\n"
                 "[ \"$(pwd)\" = \"$HOME_DIR\" ] || exit 8\n"
                 "cat \"$HOME_DIR/reply.json\"\nexit $(cat \"$HOME_DIR/status\" 2>/dev/null || "
                 "echo 0)\n");
        setReply(kAgyGoodReply);
    }

    void writeAgy(const QByteArray& script)
    {
        const QString folder = home.filePath(QStringLiteral(".local/bin"));
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/agy"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The script learns our temporary home through its own text.
        QByteArray text = script;
        text.replace("$HOME_DIR", home.path().toUtf8());
        file.write(text);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
        // A fixed date, so rewriting the script does not count as a new program.
        touch(folder + QStringLiteral("/agy"), 1'700'000'000);
    }
    void write(const QString& relative, const QByteArray& bytes)
    {
        const QString path = home.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static void touch(const QString& path, qint64 seconds)
    {
        // The pair is access and modification time. lutimes changes a link itself, not the file it
        // points to.
        const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
        ::lutimes(QFile::encodeName(path).constData(), times);
    }
    void setReply(const QByteArray& reply) { write(QStringLiteral("reply.json"), reply); }
    int runs() const
    {
        // A run appends one line, so the newlines give the count; before the first run there is no
        // file and the answer is 0.
        QFile file(home.filePath(QStringLiteral("runs")));
        return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count('\n')) : 0;
    }
    // waitFor keeps the event loop turning until the task is done, so the process can finish
    // meanwhile.
    Outcome fetch() { return QCoro::waitFor(service.fetchQuota()); }

    QTemporaryDir home;
    base::ManualClock clock{*base::Instant::fromIso8601(u"2027-01-15T08:00:00Z")};
    // Kept apart from clock, so that ageing the stored rows does not also use up the time limit of
    // a run.
    base::ManualClock processClock;
    AntigravityQuotaService service{home.path(), clock, &processClock};
};

TEST_F(AntigravityQuotaServiceTest, NoAgyAnywhere)
{
    QFile::remove(home.filePath(QStringLiteral(".local/bin/agy")));
    const Outcome outcome = fetch();
    EXPECT_EQ(outcome.rows, std::nullopt);
    EXPECT_EQ(outcome.failure, Failure::agyMissing);
    EXPECT_EQ(AntigravityQuotaService::message(outcome.failure),
              QStringLiteral("Install agy to see the quota."));
    EXPECT_EQ(runs(), 0);
}

TEST_F(AntigravityQuotaServiceTest, FirstFetchRunsThenNothingChangedReuses)
{
    const Outcome first = fetch();
    ASSERT_TRUE(first.rows);
    EXPECT_TRUE(first.fresh);
    EXPECT_EQ(first.rows->at(0).usedPercent, 75.0);
    // 11:00 is still before the reset at 12:00 and no file has changed; age alone starts no run.
    clock.advance(3 * 3600);
    const Outcome second = fetch();
    EXPECT_EQ(second.rows, first.rows);
    EXPECT_FALSE(second.fresh);
    EXPECT_EQ(runs(), 1);
}

TEST_F(AntigravityQuotaServiceTest, PassedResetRunsAgain)
{
    ASSERT_TRUE(fetch().rows);
    // The row renews at 12:00; at 12:01 the stored rows are out of date.
    clock.advance(4 * 3600 + 60);
    EXPECT_TRUE(fetch().fresh);
    EXPECT_EQ(runs(), 2);
}

TEST_F(AntigravityQuotaServiceTest, ChangeIsAnsweredFromMemoryForFiveMinutes)
{
    ASSERT_TRUE(fetch().rows);
    // A new file in agy's folder is the change. After 120 s the stored rows still answer; at 120 +
    // 180 = 300 s agy runs, so the limit itself counts as passed.
    write(QStringLiteral(".gemini/antigravity-cli/antigravity-oauth-token"), "t");
    clock.advance(120);
    EXPECT_FALSE(fetch().fresh);
    clock.advance(180);
    EXPECT_TRUE(fetch().fresh);
    EXPECT_EQ(runs(), 2);
}

TEST_F(AntigravityQuotaServiceTest, NewTurnInTheApplicationCounts)
{
    ASSERT_TRUE(fetch().rows);
    write(QStringLiteral(".gemini/antigravity/brain/c1/.system_generated/logs/transcript.jsonl"),
          "{}\n");
    clock.advance(300);
    EXPECT_TRUE(fetch().fresh);
}

struct AgyBadRunCase {
    const char* name;
    const char* reply;
    const char* status;
};

// In the first case only the exit status spoils a good reply; the others exit with 0 but give no
// row.
const AgyBadRunCase kAgyBadRunCases[] = {
    {"GoodJsonButStatusOne", kAgyGoodReply, "1"},
    {"TextInsteadOfJson", "Please sign in to Antigravity.", "0"},
    {"NothingPrinted", "", "0"},
    {"NoUsableBucket", R"({"groups":[{"buckets":[{"disabled":true,"remaining_fraction":1}]}]})",
     "0"},
};

class AgyBadRunTest : public AntigravityQuotaServiceTest,
                      public ::quillmere::testing::TableRow<AgyBadRunCase> {};

TABLE_TEST_P(AgyBadRunTest, FailsAndKeepsTheLastRows)
{
    ASSERT_TRUE(fetch().rows);
    setReply(GetParam().reply);
    write(QStringLiteral("status"), GetParam().status);
    // Without this change the stored rows would answer and the bad run would not take place.
    write(QStringLiteral(".gemini/antigravity-cli/log"), "x");
    clock.advance(300);
    const Outcome failed = fetch();
    EXPECT_EQ(failed.rows, std::nullopt);
    EXPECT_EQ(failed.failure, Failure::agyNoAnswer);
    EXPECT_EQ(runs(), 2);
}

INSTANTIATE_TABLE(Cases, AgyBadRunTest, kAgyBadRunCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(AntigravityQuotaServiceTest, FailedRunStandsWhileNothingChanges)
{
    write(QStringLiteral("status"), "1");
    EXPECT_EQ(fetch().failure, Failure::agyNoAnswer);
    // A failure is remembered like a result: even an hour later it is given again without a run.
    clock.advance(3600);
    EXPECT_EQ(fetch().failure, Failure::agyNoAnswer);
    EXPECT_EQ(runs(), 1);
}

TEST_F(AntigravityQuotaServiceTest, FailedRunIsTriedAgainFiveMinutesAfterAgyChanged)
{
    write(QStringLiteral("status"), "1");
    EXPECT_EQ(fetch().failure, Failure::agyNoAnswer);
    write(QStringLiteral("status"), "0");
    // The log is the change that counts; the status file is for the script alone. The wait ends at
    // 200 + 100 = 300 s.
    write(QStringLiteral(".gemini/antigravity-cli/log"), "x");
    clock.advance(200);
    EXPECT_EQ(fetch().rows, std::nullopt);
    EXPECT_EQ(runs(), 1);
    clock.advance(100);
    EXPECT_TRUE(fetch().fresh);
    EXPECT_EQ(runs(), 2);
}

TEST_F(AntigravityQuotaServiceTest, FailedRunIsTriedAgainHalfAnHourAfterANewTurn)
{
    write(QStringLiteral("status"), "1");
    EXPECT_EQ(fetch().failure, Failure::agyNoAnswer);
    write(QStringLiteral("status"), "0");
    // After a failure a new turn has to wait longer than a change in agy's folder: at 600 s the
    // failure stands, at 600 + 1200 = 1800 s agy runs. After a good run 300 s are enough.
    write(QStringLiteral(".gemini/antigravity/brain/c1/.system_generated/logs/transcript.jsonl"),
          "{}\n");
    clock.advance(600);
    EXPECT_EQ(fetch().rows, std::nullopt);
    EXPECT_EQ(runs(), 1);
    clock.advance(1200);
    EXPECT_TRUE(fetch().fresh);
    EXPECT_EQ(runs(), 2);
}

TEST_F(AntigravityQuotaServiceTest, WhatTheRunChangesIsNoChange)
{
    // This agy writes its log while it runs, as the real one does.
    writeAgy("#!/bin/sh\necho run >> \"$HOME_DIR/runs\"\nmkdir -p "
             "\"$HOME_DIR/.gemini/antigravity-cli\"\n"
             "date >> \"$HOME_DIR/.gemini/antigravity-cli/log\"\ncat \"$HOME_DIR/reply.json\"\n");
    ASSERT_TRUE(fetch().rows);
    // What the run itself wrote must count as already known, or each run would give cause for the
    // next.
    clock.advance(600);
    EXPECT_FALSE(fetch().fresh);
    EXPECT_EQ(runs(), 1);
}

TEST_F(AntigravityQuotaServiceTest, OverlappingFetchesShareOneRun)
{
    // QCoro tasks start at once, so the first run is under way when the second call comes. Waiting
    // for the first before making the second call would leave no overlap to test.
    QCoro::Task<Outcome> first = service.fetchQuota();
    QCoro::Task<Outcome> second = service.fetchQuota();
    const Outcome a = QCoro::waitFor(first);
    const Outcome b = QCoro::waitFor(second);
    EXPECT_EQ(a.rows, b.rows);
    EXPECT_TRUE(a.startedHere);
    EXPECT_FALSE(b.startedHere);
    EXPECT_EQ(runs(), 1);
}

TEST_F(AntigravityQuotaServiceTest, AgyReadsAndWritesNothingButItsAnswer)
{
    // agy gets the null device for its input and its error output; only its answer is read.
    writeAgy("#!/bin/sh\n[ \"$(readlink /proc/self/fd/0)\" = /dev/null ] || exit 6\n"
             "[ \"$(readlink /proc/self/fd/2)\" = /dev/null ] || exit 7\n"
             "cat \"$HOME_DIR/reply.json\"\n");
    // A wrong stream ends the script with 6 or 7, and a failed run has no rows.
    const Outcome outcome = fetch();
    ASSERT_TRUE(outcome.rows);
    EXPECT_EQ(outcome.rows->at(0).usedPercent, 75.0);
}

TEST_F(AntigravityQuotaServiceTest, HangingAgyIsStopped)
{
    // exec puts sleep in the shell's place, so stopping the process leaves no child that holds its
    // output open.
    writeAgy("#!/bin/sh\necho run >> \"$HOME_DIR/runs\"\nexec sleep 600\n");
    bool done = false;
    Outcome outcome;
    // The captures live in the lambda object, not in the coroutine, so the lambda needs a name and
    // must outlive the task.
    auto run = [&]() -> QCoro::Task<> {
        outcome = co_await service.fetchQuota();
        done = true;
    };
    QCoro::Task<> task = run();
    QElapsedTimer patience;
    patience.start();
    // waitFor would hang here, because only this loop moves processClock. Real time bounds the
    // loop in case the task does not end.
    while (!done && patience.elapsed() < quillmere::testing::kPatienceMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // A step made before the service sleeps would not count towards that sleep. One step spans
        // both the time limit and the grace before the kill.
        if (processClock.sleeperCount() > 0) {
            processClock.advance(AntigravityQuotaService::kRunTimeout +
                                 AntigravityQuotaService::kKillGrace + 1);
        }
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(outcome.failure, Failure::agyNoAnswer);
}

TEST(AntigravityCLIQuotaFilesTest, CandidatesInOrder)
{
    EXPECT_EQ(AntigravityCLIQuota::candidatePaths(QStringLiteral("/home/u")),
              (QStringList{"/home/u/.local/bin/agy", "/home/linuxbrew/.linuxbrew/bin/agy",
                           "/usr/local/bin/agy", "/home/u/.gemini/bin/agy"}));
}

TEST_F(AntigravityQuotaServiceTest, NonExecutableCandidateIsPassedOver)
{
    QFile(home.filePath(QStringLiteral(".local/bin/agy")))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // This path is the last candidate, so it is reached only after the others are passed over.
    // write sets no execute bit, hence the permissions below.
    write(QStringLiteral(".gemini/bin/agy"), "#!/bin/sh\n");
    QFile(home.filePath(QStringLiteral(".gemini/bin/agy")))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(AntigravityCLIQuota::locateBinary(home.path()),
              home.filePath(QStringLiteral(".gemini/bin/agy")));
}

} // namespace
} // namespace quillmere::providers::antigravity
