/*
 * Feeds a tracker readings of usage windows, one after another, and checks what record answers and
 * whether hasPending still holds. A full window is remembered with its reset time, and a later
 * reading for the same scope either completes that reset or leaves it pending. Each test starts
 * with its own tracker, so the order of the record calls within it is all the state there is. The
 * table varies the second of two readings; the single tests follow longer runs.
 */
#include "insights/ProviderResetTransitionTracker.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillmere::insights {
namespace {

// The other times are offsets in seconds from this fixed instant, so no result depends on the
// clock.
const base::Instant kOneOClock{1'800'000'000.0};
const base::Instant kTwoOClock = kOneOClock + 3600;
const QString kScope = QStringLiteral("codex");

ProviderResetWindowObservation window(const char* id, double percent,
                                      std::optional<base::Instant> resetsAt)
{
    return ProviderResetWindowObservation{QString::fromLatin1(id), percent, resetsAt};
}

// Two readings of the Codex windows: the first with the session window full, resetting at
// 14:00; the second as given. Whether the second one completes the reset.
struct SecondReadingCase {
    const char* name;
    base::Instant observedAt;
    QList<ProviderResetWindowObservation> windows;
    bool completes;
};

// A reset completes once the remembered time, 14:00, is reached, or earlier if the new reset time
// lies more than 120 seconds after it: 120 is still the same reset, 121 is a new one. Either way
// the window has to be in the reading and no longer full, and no other window may be near its
// limit or without a usable number.
const SecondReadingCase kSecondReadingCases[] = {
    {"SameResetBeforeItIsDue", kOneOClock, {window("session", 3, kTwoOClock)}, false},
    {"ResetTimeReached", kTwoOClock, {window("session", 3, kTwoOClock + 18000)}, true},
    {"ResetMovedByHours", kOneOClock, {window("session", 3, kTwoOClock + 18000)}, true},
    {"ResetMovedByExactlyTwoMinutes", kOneOClock, {window("session", 3, kTwoOClock + 120)}, false},
    {"ResetMovedJustOverTwoMinutes", kOneOClock, {window("session", 3, kTwoOClock + 121)}, true},
    {"CurrentResetUnknown", kOneOClock, {window("session", 3, std::nullopt)}, false},
    {"WindowMissingFromReading", kTwoOClock, {window("long", 3, kTwoOClock)}, false},
    {"OtherWindowNearLimit",
     kTwoOClock,
     {window("session", 3, kTwoOClock + 18000), window("long", 99, kTwoOClock)},
     false},
    {"OtherWindowNotANumber",
     kTwoOClock,
     {window("session", 3, kTwoOClock + 18000),
      window("long", std::numeric_limits<double>::quiet_NaN(), kTwoOClock)},
     false},
    {"StillFull", kTwoOClock, {window("session", 100, kTwoOClock + 18000)}, false},
};

class SecondReadingTest : public ::quillmere::testing::TableTest<SecondReadingCase> {};

TABLE_TEST_P(SecondReadingTest, ConfirmsTheResetOnlyFromResetInstants)
{
    ProviderResetTransitionTracker tracker;
    // At 12:50 the window is full. That is only stored, so the answer is false.
    EXPECT_FALSE(tracker.record(kScope, {kOneOClock - 600, {window("session", 100, kTwoOClock)}}));
    const SecondReadingCase& c = GetParam();
    EXPECT_EQ(tracker.record(kScope, {c.observedAt, c.windows}), c.completes);
    // Completing a reset uses up the pending entry; a reading that doesn't complete it must leave
    // it for a later one.
    EXPECT_EQ(tracker.hasPending(kScope), !c.completes);
}

INSTANTIATE_TABLE(Cases, SecondReadingTest, kSecondReadingCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(ProviderResetTransitionTrackerTest, NothingFullStoresNothing)
{
    ProviderResetTransitionTracker tracker;
    EXPECT_FALSE(tracker.record(kScope, {kOneOClock, {window("session", 40, kTwoOClock)}}));
    EXPECT_FALSE(tracker.hasPending(kScope));
}

TEST(ProviderResetTransitionTrackerTest, TwoFullWindowsGiveOneAnnouncementAfterTheLast)
{
    ProviderResetTransitionTracker tracker;
    const base::Instant weekEnd = kTwoOClock + 86400;
    EXPECT_FALSE(tracker.record(
        kScope, {kOneOClock, {window("session", 100, kTwoOClock), window("long", 100, weekEnd)}}));
    // The session window resets while the weekly one is still full: nothing yet.
    EXPECT_FALSE(tracker.record(
        kScope,
        {kTwoOClock, {window("session", 0, kTwoOClock + 18000), window("long", 100, weekEnd)}}));
    // Both remembered times have now been reached and neither window is full, so the two resets
    // are told as one.
    EXPECT_TRUE(tracker.record(
        kScope,
        {weekEnd, {window("session", 0, weekEnd + 18000), window("long", 0, weekEnd + 604800)}}));
    // The same percentages a minute later give nothing, because the pending entry is gone.
    EXPECT_FALSE(tracker.record(
        kScope, {weekEnd + 60,
                 {window("session", 0, weekEnd + 18000), window("long", 0, weekEnd + 604800)}}));
}

TEST(ProviderResetTransitionTrackerTest, FullWindowWithoutResetTimeStaysPending)
{
    ProviderResetTransitionTracker tracker;
    EXPECT_FALSE(tracker.record(kScope, {kOneOClock, {window("session", 100, std::nullopt)}}));
    // A day later the window is empty and has a reset time, but the full reading gave no time to
    // compare with.
    EXPECT_FALSE(tracker.record(kScope, {kTwoOClock + 86400, {window("session", 0, kTwoOClock)}}));
    EXPECT_TRUE(tracker.hasPending(kScope));
    // Seen full again with a reset time, it can be confirmed.
    EXPECT_FALSE(tracker.record(kScope, {kOneOClock, {window("session", 100, kTwoOClock)}}));
    EXPECT_TRUE(tracker.record(kScope, {kTwoOClock, {window("session", 0, kTwoOClock + 18000)}}));
}

TEST(ProviderResetTransitionTrackerTest, LatestFullResetTimeIsRemembered)
{
    ProviderResetTransitionTracker tracker;
    EXPECT_FALSE(tracker.record(kScope, {kOneOClock, {window("session", 100, kTwoOClock)}}));
    EXPECT_FALSE(tracker.record(kScope, {kOneOClock, {window("session", 100, kTwoOClock + 3600)}}));
    // The second full reading moved the remembered time from 14:00 to 15:00, so reaching 14:00
    // isn't enough, and the reset time reported here hasn't moved past 15:00.
    EXPECT_FALSE(tracker.record(kScope, {kTwoOClock, {window("session", 0, kTwoOClock + 3600)}}));
    EXPECT_TRUE(
        tracker.record(kScope, {kTwoOClock + 3600, {window("session", 0, kTwoOClock + 3600)}}));
}

} // namespace
} // namespace quillmere::insights
