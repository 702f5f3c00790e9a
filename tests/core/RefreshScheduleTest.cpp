/*
 * Drives RefreshSchedule on a manual clock, so runs, loops and ticks happen only when a test
 * advances time. The fixture hands the schedule a pass that counts its start, sleeps on that clock
 * and counts its end; the tests compare those counters with what the schedule reports. After a
 * stop or a destruction the event loop is turned once, before time moves on. The table at the end
 * tests the offline hold, a static function of a source and a time, and needs no schedule.
 */
#include "core/RefreshSchedule.h"

#include "base/Clock.h"
#include "support/TableTest.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillmere::core {
namespace {

// Every pass waits 10 s on the manual clock, so a test can ask for runs while one goes.
constexpr double kScheduleTestPass = 10.0;
const base::Instant kScheduleTestStart = base::Instant::fromSecondsSince1970(1000);

class RefreshScheduleTest : public ::testing::Test {
protected:
    std::unique_ptr<RefreshSchedule> makeSchedule(RefreshSchedule::Join join)
    {
        // The callback captures the fixture, which outlives the schedule because each test keeps
        // the schedule in a local.
        return std::make_unique<RefreshSchedule>(
            clock, [this] { return pass(); }, join);
    }
    QCoro::Task<> pass()
    {
        ++passesStarted;
        co_await clock.sleep(kScheduleTestPass);
        ++passesEnded;
    }
    // Lets cancelled sleeps wind down, as the event loop would.
    void settle() { QCoreApplication::processEvents(); }

    base::ManualClock clock{kScheduleTestStart};
    int passesStarted = 0;
    int passesEnded = 0;
};

TEST_F(RefreshScheduleTest, AsksDuringARunMakeOneMorePassAndReturnAtOnce)
{
    const auto schedule = makeSchedule(RefreshSchedule::Join::atOnce);
    int runsEnded = 0;
    // Connected before the first run, so that no signal is missed.
    QObject::connect(schedule.get(), &RefreshSchedule::runEnded, schedule.get(),
                     [&runsEnded] { ++runsEnded; });
    QCoro::Task<> first = schedule->run();
    EXPECT_TRUE(schedule->isRunning());
    QCoro::Task<> second = schedule->run();
    QCoro::Task<> third = schedule->run();
    // With atOnce, an ask during a run gives back a finished task, although the pass it asked for
    // has not begun.
    EXPECT_TRUE(second.isReady());
    EXPECT_TRUE(third.isReady());
    // One advance ends the first pass and starts the second, which sleeps from 1010 to 1020.
    clock.advance(kScheduleTestPass);
    EXPECT_EQ(passesStarted, 2); // two asks, one more pass
    EXPECT_FALSE(first.isReady());
    clock.advance(kScheduleTestPass);
    QCoro::waitFor(first);
    EXPECT_EQ(passesEnded, 2);
    // The signal marks the end of the whole run, not of a pass: two passes, one signal.
    EXPECT_EQ(runsEnded, 1);
    EXPECT_FALSE(schedule->isRunning());
}

TEST_F(RefreshScheduleTest, AJoinedAskEndsWithTheRunItJoined)
{
    const auto schedule = makeSchedule(RefreshSchedule::Join::atRunEnd);
    QCoro::Task<> first = schedule->run();
    // With atRunEnd this ask also adds a pass, but its task stays open until that pass is over.
    QCoro::Task<> joined = schedule->run();
    EXPECT_FALSE(joined.isReady());
    clock.advance(kScheduleTestPass);
    settle();
    EXPECT_FALSE(joined.isReady()); // the extra pass is still going
    clock.advance(kScheduleTestPass);
    QCoro::waitFor(joined);
    EXPECT_TRUE(first.isReady());
    EXPECT_EQ(passesEnded, 2);
}

TEST_F(RefreshScheduleTest, TheLoopReadsItsIntervalAsEachWaitBegins)
{
    const auto schedule = makeSchedule(RefreshSchedule::Join::atOnce);
    std::vector<double> intervals{300.0, 600.0};
    std::vector<base::Instant> scheduled;
    schedule->startLoop(
        [&intervals] {
            // Hands out 300 once, then 600 for good: the last entry is never erased, so front()
            // stays valid however often the loop asks.
            const double next = intervals.front();
            if (intervals.size() > 1) {
                intervals.erase(intervals.begin());
            }
            return next;
        },
        [&scheduled](base::Instant at) { scheduled.push_back(at); });
    // The first wait is announced as soon as the loop starts, for 1000 + 300 = 1300, and no pass
    // runs before then.
    EXPECT_EQ(scheduled, (std::vector<base::Instant>{kScheduleTestStart + 300}));
    clock.advance(299);
    EXPECT_EQ(passesStarted, 0);
    clock.advance(1);
    EXPECT_EQ(passesStarted, 1);
    // The run lasts from 1300 to 1310, so the next wait of 600 ends at 1910, which is the start +
    // 910 and not + 900.
    clock.advance(kScheduleTestPass);
    // The second wait begins once the run has ended.
    EXPECT_EQ(scheduled,
              (std::vector<base::Instant>{kScheduleTestStart + 300, kScheduleTestStart + 910}));
    schedule->stop();
    settle();
    // An hour is well beyond the 600 s wait, so a loop that survived stop() would start a second
    // pass here.
    clock.advance(3600);
    EXPECT_EQ(passesStarted, 1);
    EXPECT_EQ(clock.sleeperCount(), 0);
}

TEST_F(RefreshScheduleTest, TicksComeEveryIntervalUntilStopped)
{
    const auto schedule = makeSchedule(RefreshSchedule::Join::atOnce);
    int ticks = 0;
    schedule->startTicks(60, [&ticks] { ++ticks; });
    clock.advance(59);
    EXPECT_EQ(ticks, 0);
    clock.advance(1);
    EXPECT_EQ(ticks, 1);
    // A single advance over two intervals must deliver both ticks: 1 + 2 = 3.
    clock.advance(120);
    EXPECT_EQ(ticks, 3);
    schedule->stop();
    settle();
    clock.advance(600);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(passesStarted, 0); // ticks start no run
}

TEST_F(RefreshScheduleTest, DestroyedDuringAPassTouchesNothingAfterwards)
{
    auto schedule = makeSchedule(RefreshSchedule::Join::atOnce);
    int ticks = 0;
    // The tick falls due at the moment the pass ends, so the one advance below would expose a tick
    // that outlived the schedule.
    schedule->startTicks(kScheduleTestPass, [&ticks] { ++ticks; });
    QCoro::Task<> run = schedule->run();
    // The pass is asleep here. It belongs to the fixture, so it still runs to its end, and the
    // task held by the test must finish without the schedule.
    schedule.reset();
    settle();
    clock.advance(kScheduleTestPass);
    QCoro::waitFor(run);
    EXPECT_EQ(passesEnded, 1);
    EXPECT_EQ(ticks, 0);
}

struct OfflineCase {
    const char* name;
    // False leaves the function empty, which differs from a source that reports no outage.
    bool hasSource;
    std::optional<double> downFor; // seconds before now; none: the network is up
    bool held;
};

// The limit itself is no longer held: with now at 5000, down since 4821 is held and down since
// 4820 is not.
const OfflineCase kOfflineCases[] = {
    {"NoSource", false, std::nullopt, false},
    {"NetworkUp", true, std::nullopt, false},
    {"JustDown", true, 0.0, true},
    {"DownAlmostThreeMinutes", true, 179.0, true},
    {"DownThreeMinutes", true, 180.0, false},
    {"DownLong", true, 3600.0, false},
};

class RefreshScheduleOfflineTest : public ::quillmere::testing::TableTest<OfflineCase> {};

TABLE_TEST_P(RefreshScheduleOfflineTest, HoldsRequestsBackForThreeMinutes)
{
    const OfflineCase& c = GetParam();
    const base::Instant now = base::Instant::fromSecondsSince1970(5000);
    std::function<std::optional<base::Instant>()> offlineSince;
    if (c.hasSource) {
        offlineSince = [&c, now]() -> std::optional<base::Instant> {
            if (!c.downFor) {
                return std::nullopt;
            }
            return now - *c.downFor;
        };
    }
    EXPECT_EQ(RefreshSchedule::isHeldOffline(offlineSince, now), c.held);
}

INSTANTIATE_TABLE(Cases, RefreshScheduleOfflineTest, kOfflineCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::core
