/*
 * Derives percentages, pace and danger level from sample limits at a fixed instant and compares
 * them with tables of expected values. One table covers how the session, week and spend figures
 * combine, another judges a single week-long window, and a third checks how a difference is
 * written as text. The readings take a pointer to the limits, with null standing for none yet, so
 * each test keeps the limits in a local that outlives them.
 */
#include "providers/claude/ClaudeReadings.h"

#include "ClaudeLimitsSamples.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::providers::claude {
namespace {

using core::MenuBarDangerLevel;
using samples::kNow;
using samples::window;

// Seconds in a day. The second argument of window() is the time left until the reset, so 3 *
// kReadingsDay in a seven-day window means 4/7, or 57.1 %, has elapsed.
constexpr double kReadingsDay = 86400.0;

struct ReadingsCase {
    const char* name;
    std::optional<QJsonObject> json; // none: no limits yet
    double sessionPercent;
    double weeklyPercent;
    // Follows the session if there is one, even after its reset has passed (0 in
    // SessionResetPassed, not the week's 10); otherwise it is the week's figure.
    double headlinePercent;
    // The largest figure of all, spend included: SpendOnly expects 93 here while the headline
    // stays at 0.
    double highestPercent;
    // Judged on the same window as the headline, so WeekExhausted is still within pace with its
    // week at 100 %.
    bool withinPace;
    // An exhausted week raises Alert even behind a calm session, unless extra usage is enabled.
    // With no session, a week at its limit is Alert even with extra usage.
    MenuBarDangerLevel level;
};

QJsonObject sessionAndWeek(const QJsonObject& session, const QJsonObject& week)
{
    return {{QStringLiteral("five_hour"), session}, {QStringLiteral("seven_day"), week}};
}

QJsonObject weekOnly(const QJsonObject& week)
{
    return {{QStringLiteral("seven_day"), week}};
}

// Takes the object by value, so the limits passed in stay as they were.
QJsonObject withExtraUsage(QJsonObject json)
{
    json.insert(QStringLiteral("extra_usage"), QJsonObject{{QStringLiteral("is_enabled"), true}});
    return json;
}

const ReadingsCase kReadingsCases[] = {
    {"NoLimits", std::nullopt, 0, 0, 0, 0, true, MenuBarDangerLevel::Normal},
    // 90 % of the session gone, run-out in about 853 s: red.
    {"SessionRunsOutWithinHalfAnHour",
     sessionAndWeek(window(95, 1800), window(10, 5 * kReadingsDay)), 95, 10, 95, 95, false,
     MenuBarDangerLevel::Alert},
    // 40 % gone at 50 %: run-out in 7200 s, before the reset.
    {"SessionAheadOfPace", sessionAndWeek(window(50, 10800), window(10, 5 * kReadingsDay)), 50, 10,
     50, 50, false, MenuBarDangerLevel::Caution},
    {"SessionWithinPace", sessionAndWeek(window(30, 1800), window(10, 5 * kReadingsDay)), 30, 10,
     30, 30, true, MenuBarDangerLevel::Normal},
    {"SessionAtLimit", sessionAndWeek(window(100, 17990), window(10, 5 * kReadingsDay)), 100, 10,
     100, 100, false, MenuBarDangerLevel::Alert},
    // The reset has passed but no new reply came yet: the old figure no longer counts.
    {"SessionResetPassed", sessionAndWeek(window(90, -60), window(10, 5 * kReadingsDay)), 0, 10, 0,
     10, true, MenuBarDangerLevel::Normal},
    {"WeekExhausted", sessionAndWeek(window(10, 9000), window(100, kReadingsDay)), 10, 100, 10, 100,
     true, MenuBarDangerLevel::Alert},
    {"WeekExhaustedWithExtraUsage",
     withExtraUsage(sessionAndWeek(window(10, 9000), window(100, kReadingsDay))), 10, 100, 10, 100,
     true, MenuBarDangerLevel::Normal},
    // Weekly-only: three days left means 57 % of the week gone.
    {"WeeklyOnlyUnderPace", weekOnly(window(40, 3 * kReadingsDay)), 0, 40, 40, 40, true,
     MenuBarDangerLevel::Normal},
    {"WeeklyOnlyAheadOfPace", weekOnly(window(80, 3 * kReadingsDay)), 0, 80, 80, 80, false,
     MenuBarDangerLevel::Caution},
    {"WeeklyOnlyAtLimitWithExtraUsage", withExtraUsage(weekOnly(window(100, 3 * kReadingsDay))), 0,
     100, 100, 100, false, MenuBarDangerLevel::Alert},
    {"SpendOnly",
     QJsonObject{{QStringLiteral("spend"), samples::spend(93)},
                 {QStringLiteral("five_hour"), window(0, std::nullopt)}},
     0, 0, 0, 93, true, MenuBarDangerLevel::Normal},
};

class ClaudeReadingsTest : public ::quillmere::testing::TableTest<ReadingsCase> {};

TABLE_TEST_P(ClaudeReadingsTest, DerivesPercentsPaceAndLevel)
{
    const ReadingsCase& c = GetParam();
    const std::optional<UsageLimits> limits =
        c.json ? std::optional(samples::limits(*c.json)) : std::nullopt;
    // Null is passed when there are no limits, which must read as zero percent, within pace and
    // Normal.
    const ClaudeReadings readings{limits ? &*limits : nullptr, kNow};
    EXPECT_DOUBLE_EQ(readings.sessionPercent(), c.sessionPercent);
    EXPECT_DOUBLE_EQ(readings.weeklyPercent(), c.weeklyPercent);
    EXPECT_DOUBLE_EQ(readings.headlinePercent(), c.headlinePercent);
    EXPECT_DOUBLE_EQ(readings.highestPercent(), c.highestPercent);
    EXPECT_EQ(readings.isWithinPace(), c.withinPace);
    EXPECT_EQ(readings.dangerLevel(), c.level);
}

INSTANTIATE_TABLE(Cases, ClaudeReadingsTest, kReadingsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct WeekWindowCase {
    const char* name;
    std::optional<QJsonObject> week;
    bool underRate;
    // The used share minus the elapsed share, rounded. At 40 % used and 57.1 % elapsed that is
    // -17.1, written with a down triangle as 17%. Empty when the window is missing.
    const char* deltaText;
    MenuBarDangerLevel level;
};

// Without a reset ahead there is no rate to judge, so the text is a flat zero and the window
// counts as under rate. A missing instant still gives Alert at 100 %, but a reset already passed
// gives Normal, as the old figure is void.
const WeekWindowCase kWeekWindowCases[] = {
    {"Missing", std::nullopt, true, "", MenuBarDangerLevel::Normal},
    // 57.1 % of the week gone at 40 % used.
    {"UnderRate", window(40, 3 * kReadingsDay), true, "\u25bc17%", MenuBarDangerLevel::Normal},
    {"AheadOfRate", window(70, 3 * kReadingsDay), false, "\u25b213%", MenuBarDangerLevel::Caution},
    {"NoResetInstant", window(40, std::nullopt), true, "\u25b20%", MenuBarDangerLevel::Normal},
    {"NoResetInstantAtLimit", window(100, std::nullopt), true, "\u25b20%",
     MenuBarDangerLevel::Alert},
    {"ResetPassed", window(100, -10), true, "\u25b20%", MenuBarDangerLevel::Normal},
    {"AtLimit", window(100, kReadingsDay), false, "\u25b214%", MenuBarDangerLevel::Alert},
};

class ClaudeWeekWindowTest : public ::quillmere::testing::TableTest<WeekWindowCase> {};

// The weekly, Sonnet and Fable windows are judged alike.
TABLE_TEST_P(ClaudeWeekWindowTest, JudgesEveryWeekLongWindowAlike)
{
    const WeekWindowCase& c = GetParam();
    // The session is present in every case, so "Missing" means limits that lack the week-long
    // windows, not limits that are absent.
    QJsonObject json{{QStringLiteral("five_hour"), window(10, 17000)}};
    if (c.week) {
        // The same window goes under all three keys, so one expected value serves all three sets
        // of readings.
        json.insert(QStringLiteral("seven_day"), *c.week);
        json.insert(QStringLiteral("seven_day_sonnet"), *c.week);
        json.insert(QStringLiteral("seven_day_fable"), *c.week);
    }
    const UsageLimits limits = samples::limits(json);
    const ClaudeReadings readings{&limits, kNow};
    EXPECT_EQ(readings.isWeeklyUnderRate(), c.underRate);
    EXPECT_EQ(readings.isSonnetUnderRate(), c.underRate);
    EXPECT_EQ(readings.isFableUnderRate(), c.underRate);
    EXPECT_EQ(readings.weeklyRateDeltaText(), QString::fromUtf8(c.deltaText));
    EXPECT_EQ(readings.sonnetRateDeltaText(), QString::fromUtf8(c.deltaText));
    EXPECT_EQ(readings.fableRateDeltaText(), QString::fromUtf8(c.deltaText));
    EXPECT_EQ(ClaudeReadings::weeklyWindowLevel(readings.weeklyWindow(), kNow), c.level);
}

INSTANTIATE_TABLE(Cases, ClaudeWeekWindowTest, kWeekWindowCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct DeltaTextCase {
    const char* name;
    double delta;
    const char* text;
};

const DeltaTextCase kDeltaTextCases[] = {
    {"RoundsDown", 12.4, "\u25b212%"},       {"HalfAwayFromZero", -2.5, "\u25bc3%"},
    {"SmallGainIsZero", 0.3, "\u25b20%"},    {"SmallLossIsZero", -0.4, "\u25b20%"},
    {"HalfUpAwayFromZero", 2.5, "\u25b23%"},
};

class ClaudeRateDeltaTextTest : public ::quillmere::testing::TableTest<DeltaTextCase> {};

TABLE_TEST_P(ClaudeRateDeltaTextTest, WritesWholeSignedPercent)
{
    EXPECT_EQ(ClaudeReadings::rateDeltaText(GetParam().delta), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TABLE(Cases, ClaudeRateDeltaTextTest, kDeltaTextCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Goes through the null pointer directly: the rate texts are empty, not "0%", and nothing counts
// as exhausted.
TEST(ClaudeReadingsWithoutLimitsTest, ShowNothingAndStayCalm)
{
    const ClaudeReadings readings{nullptr, kNow};
    EXPECT_TRUE(readings.isWeeklyUnderRate());
    EXPECT_TRUE(readings.isSonnetUnderRate());
    EXPECT_TRUE(readings.isFableUnderRate());
    EXPECT_TRUE(readings.sessionRateDeltaText().isEmpty());
    EXPECT_TRUE(readings.weeklyRateDeltaText().isEmpty());
    EXPECT_FALSE(readings.exhausted());
}

TEST(ClaudeReadingsSessionDeltaTest, CountsNoElapsedShareWithoutAResetAhead)
{
    const UsageLimits limits =
        samples::limits({{QStringLiteral("five_hour"), window(12.4, std::nullopt)}});
    // Unlike a week-long window, a session with no reset instant counts its elapsed share as zero,
    // so the whole 12.4 % used becomes the difference and rounds to 12%.
    EXPECT_EQ((ClaudeReadings{&limits, kNow}.sessionRateDeltaText()), QStringLiteral("\u25b212%"));
}

} // namespace
} // namespace quillmere::providers::claude
