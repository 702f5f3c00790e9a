/*
 * Records percentage readings per provider key in an ActiveProviderTracker and checks what it
 * remembers: the last percentage, the time of the last rise that counted, and the keys on a weekly
 * scale. Each reading is judged against the one before it under the same key.
 */
#include "core/ActiveProviderTracker.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::activity {
namespace {

const base::Instant kStart = base::Instant::fromSecondsSince1970(1'800'000'000);

struct RiseCase {
    const char* name;
    QList<double> percents;            // one reading a minute
    std::optional<int> risenAtReading; // index of the reading that last counted as a rise
    double lastPercent;
};

// The base for a rise is the previous reading, whatever it was. Creeping from 20.0 to 20.75 adds
// up to more than half a point but never does so in one step, so it does not count. After the fall
// from 30.0 to 10.0, 10.6 is a rise of 0.6 and counts.
const RiseCase kRiseCases[] = {
    {"FirstReadingNeverRises", {10.0}, std::nullopt, 10.0},
    {"AFullPointRises", {10.0, 11.0}, 1, 11.0},
    {"HalfAPointRises", {10.0, 10.5}, 1, 10.5},
    {"AQuarterDoesNot", {20.0, 20.25}, std::nullopt, 20.25},
    {"CreepingNeverCounts", {20.0, 20.25, 20.5, 20.75}, std::nullopt, 20.75},
    {"AFallLowersTheBase", {30.0, 10.0, 10.6}, 2, 10.6},
    {"AnEarlierRiseStays", {10.0, 12.0, 12.1}, 1, 12.1},
};

class ActiveProviderTrackerRiseTest : public ::quillmere::testing::TableTest<RiseCase> {};

TABLE_TEST_P(ActiveProviderTrackerRiseTest, NotesRisesOfHalfAPoint)
{
    const RiseCase& c = GetParam();
    ActiveProviderTracker tracker;
    for (qsizetype i = 0; i < c.percents.size(); ++i) {
        // Reading i is stamped i minutes after kStart, so the time of the last rise tells which
        // reading caused it.
        tracker.record({{QStringLiteral("codex"), c.percents.at(i), false}},
                       kStart + 60.0 * static_cast<double>(i));
    }
    EXPECT_EQ(tracker.lastPercent().value(QStringLiteral("codex")), c.lastPercent);
    if (c.risenAtReading) {
        EXPECT_EQ(tracker.lastIncreaseAt().value(QStringLiteral("codex")),
                  kStart + 60.0 * *c.risenAtReading);
    } else {
        // Asks for the key itself, since value() would return a default time for a missing one.
        EXPECT_FALSE(tracker.lastIncreaseAt().contains(QStringLiteral("codex")));
    }
}

INSTANTIATE_TABLE(Cases, ActiveProviderTrackerRiseTest, kRiseCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ActiveProviderTrackerTest, FollowsTheWeeklyScaleOfTheLatestReading)
{
    ActiveProviderTracker tracker;
    tracker.record({{QStringLiteral("claude"), 5.0, true}, {QStringLiteral("codex"), 5.0, false}},
                   kStart);
    EXPECT_EQ(tracker.weeklyScaleKeys(), QSet<QString>{QStringLiteral("claude")});
    tracker.record({{QStringLiteral("claude"), 6.0, false}}, kStart + 60);
    // The new reading for claude is no longer weekly, so its key must leave the set and not linger
    // from the first record.
    EXPECT_TRUE(tracker.weeklyScaleKeys().isEmpty());
}

TEST(ActiveProviderTrackerTest, KeysAreTrackedApart)
{
    ActiveProviderTracker tracker;
    tracker.record(
        {{QStringLiteral("claude"), 5.0, false}, {QStringLiteral("usage-pool"), 5.0, false}},
        kStart);
    tracker.record(
        {{QStringLiteral("claude"), 5.0, false}, {QStringLiteral("usage-pool"), 9.0, false}},
        kStart + 60);
    // Claude stays at 5.0 while the other key goes from 5.0 to 9.0 in the same call, so only the
    // latter gets a time.
    EXPECT_FALSE(tracker.lastIncreaseAt().contains(QStringLiteral("claude")));
    EXPECT_EQ(tracker.lastIncreaseAt().value(QStringLiteral("usage-pool")), kStart + 60);
}

} // namespace
} // namespace quillmere::activity
