/*
 * Checks the short sentences and colours that widgets derive from usage windows, all judged at the
 * fixed time kNow. One table feeds accounts to the insight maker and compares the lines with their
 * order. Others cover the duration wording those lines use, the pace text with its two tones, and
 * the share of a window that has elapsed. Small builders turn a label, a used percentage, a time
 * to reset and a length in seconds into the fixtures' types.
 */
#include "widgets/extension/WidgetInsight.h"

#include "support/TableTest.h"
#include "widgets/extension/ExtensionFixtures.h"
#include "widgets/extension/WidgetAccount.h"

#include <gtest/gtest.h>

namespace quillmere::widgets::extension {
namespace {

constexpr double kDay = 86400;
constexpr double kWeek = 7 * kDay;

// The label follows the tool's name and a middle dot, and the expected lines name the account by
// that last part alone: "Work", not "Claude · Work".
WidgetAccount account(const QString& label, QList<WidgetUsageWindow> windows)
{
    WidgetToolSnapshot snapshot = withWindows(record(QStringLiteral("claude")), std::move(windows));
    snapshot.displayName = QStringLiteral("Claude \u00B7 ") + label;
    return WidgetAccount{snapshot};
}

struct InsightCase {
    const char* name;
    QList<WidgetAccount> accounts;
    QList<WidgetInsight> expected;
};

class WidgetInsightTest : public ::quillmere::testing::TableTest<InsightCase> {};

TABLE_TEST_P(WidgetInsightTest, MakesTheLinesInOrder)
{
    // Lists are compared whole, so a missing, extra or reordered line fails the case.
    EXPECT_EQ(WidgetInsight::make(GetParam().accounts, kNow), GetParam().expected);
}

using K = WidgetInsight::Kind;

// With 0.99 of a week left only 1 % has passed, so 90 % used gives no projection, just the reset
// in 6.93 days, "6d 22h". An account with two full windows is back only when the later one resets,
// in a day and not in an hour. Room is offered below 80 %, needs a second account to compare with,
// and drops fractions: 79.9 reads as 79%.
const InsightCase kInsightCases[] = {
    {"Empty", {}, {}},
    {"NoWindows",
     {WidgetAccount{[] {
         WidgetToolSnapshot s = record(QStringLiteral("openrouter"));
         s.hasQuotaHeadline = false;
         return s;
     }()}},
     {}},
    // Two days into a week at 50 %: 100 % in two more days, three days before the reset.
    {"RunsOutBeforeReset",
     {account("Work", {window("Week", 50, 5 * kDay, kWeek)})},
     {{K::RunsOut, "Work Week runs out in 2d, 3d before reset"},
      {K::NextReset, "Next reset: Work Week in 5d"}}},
    {"FirstTwoPercentNotProjected",
     {account("Work", {window("Week", 90, kWeek * 0.99, kWeek)})},
     {{K::NextReset, "Next reset: Work Week in 6d 22h"}}},
    {"FullWindowsComeBackAtTheLatestReset",
     {account("Work", {window("5h", 100, 3600, 18000), window("Week", 100, kDay, kWeek)}),
      account("Home", {window("5h", 10, 600, 18000)})},
     {{K::NextReset, "Work is back in 1d"}, {K::Headroom, "Most room: Home (5h 10%)"}}},
    // 1h 59m 40s is nearer two hours than 1h 59m.
    {"NextResetRoundsToTheMinute",
     {account("Work", {window("5h", 30, 3600 + 59 * 60 + 40, 18000)})},
     {{K::NextReset, "Next reset: Work 5h in 2h"}}},
    {"FullWindowWithoutResetUsesNextReset",
     {account("Work", {window("5h", 100, 3600, 18000), window("Week", 100)})},
     {{K::NextReset, "Next reset: Work 5h in 1h"}}},
    {"PassedResetTakesNoPart", {account("Work", {window("Week", 30, -5, kWeek)})}, {}},
    {"HeadroomAt79Point9",
     {account("A", {window("Now", 79.9)}), account("B", {window("Now", 95.5)})},
     {{K::Headroom, "Most room: A (Now 79%)"}}},
    {"NoHeadroomAt80", {account("A", {window("Now", 80)}), account("B", {window("Now", 95)})}, {}},
    {"SingleCandidateNoHeadroom", {account("A", {window("Now", 1)})}, {}},
    // Windows kept from before a connection was lost are neither room nor a reset to wait for.
    {"DisconnectedAccountTakesNoPart",
     {account("A", {window("5h", 23, 3600, 18000)}),
      [] {
          // At 0 % used and ten minutes from its reset, this window would win both the headroom
          // and the next-reset line if it were counted.
          WidgetAccount gone = account("B", {window("Week", 0, 600, kWeek)});
          gone.snapshot.isConnected = false;
          return gone;
      }()},
     {{K::NextReset, "Next reset: A 5h in 1h"}}},
    {"HeadroomNamesFirstTwoWindows",
     {account("A", {window("5h", 12.9), window("Week", 3), window("Month", 1)}),
      account("B", {window("Now", 50)})},
     {{K::Headroom, "Most room: A (5h 12%, Week 3%)"}}},
};

INSTANTIATE_TABLE(Cases, WidgetInsightTest, kInsightCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CompactDurationCase {
    const char* name;
    double seconds;
    const char* expected;
};

class CompactDurationTest : public ::quillmere::testing::TableTest<CompactDurationCase> {};

TABLE_TEST_P(CompactDurationTest, RoundsToTheMinuteAndDropsEmptyUnits)
{
    // Rounding comes before the split into units. 3630 s is 60.5 minutes, which becomes 61 and
    // reads "1h 1m"; 86370 s is 1439.5 minutes, which becomes 1440 and reads "1d" rather than "23h
    // 60m".
    EXPECT_EQ(compactDuration(GetParam().seconds), QString::fromLatin1(GetParam().expected));
}

// The minutes round, a half up, and never fall below one; a whole hour or day stands alone, and
// days drop their spare minutes.
const CompactDurationCase kCompactDurationCases[] = {
    {"Zero", 0, "1m"},
    {"Negative", -600, "1m"},
    {"TwentyNineSeconds", 29, "1m"},
    {"ThirtySeconds", 30, "1m"},
    {"EightyNineSeconds", 89, "1m"},
    {"NinetySeconds", 90, "2m"},
    {"JustUnder59AndAHalfMinutes", 59 * 60 + 29, "59m"},
    {"FiftyNineAndAHalfMinutes", 59 * 60 + 30, "1h"},
    {"SecondShortOfAnHour", 3599, "1h"},
    {"Hour", 3600, "1h"},
    {"SixtyAndAHalfMinutes", 3630, "1h 1m"},
    {"SixtyOneMinutes", 61 * 60, "1h 1m"},
    {"DayLessAMinute", 86400 - 60, "23h 59m"},
    {"HalfAMinuteShortOfADay", 86400 - 30, "1d"},
    {"Day", 86400, "1d"},
    {"DayAnd59Minutes", 86400 + 59 * 60, "1d"},
    {"DayAnd59MinutesAndAHalf", 86400 + 59 * 60 + 30, "1d 1h"},
    {"DayAndHour", 86400 + 3600, "1d 1h"},
    {"TwoDays", 2 * 86400, "2d"},
    {"DaysAndHours", 2 * 86400 + 4 * 3600 + 20 * 60, "2d 4h"},
};

INSTANTIATE_TABLE(Cases, CompactDurationTest, kCompactDurationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// No text means the window has no pace to speak of. The two tones are separate because a window
// can be on pace and still nearly used up.
struct PaceCase {
    const char* name;
    WidgetUsageWindow window;
    std::optional<QString> text;
    PaceTone paceTone;
    PaceTone usageTone;
};

class WidgetPaceTest : public ::quillmere::testing::TableTest<PaceCase> {};

TABLE_TEST_P(WidgetPaceTest, JudgesThePace)
{
    EXPECT_EQ(paceText(GetParam().window, kNow), GetParam().text);
    EXPECT_EQ(paceTone(GetParam().window, kNow), GetParam().paceTone);
    EXPECT_EQ(usageTone(GetParam().window, kNow), GetParam().usageTone);
}

// A window of `duration` with `elapsed` percent of it gone.
WidgetUsageWindow paced(double used, double elapsed, double duration)
{
    // Turns the elapsed share into a time to reset: 40 percent of 18000 s leaves 18000 * 0.6 =
    // 10800 s.
    return window(QStringLiteral("w"), used, duration * (1 - elapsed / 100), duration);
}

// Pace is used minus elapsed, and a gap of 5 either way still counts as on pace. The size of the
// gap is rounded, not the signed value: 52.5 - 40 reads +13% and 32.5 - 40 reads −8%. Length
// matters as well: ten points ahead at 50 % used is orange for a week but not for five hours,
// while 95 % used just behind pace is red for five hours but not for a week.
const PaceCase kPaceCases[] = {
    {"HeadlineHasNoPace", window("Now", 50), std::nullopt, PaceTone::Secondary, PaceTone::Fallback},
    {"HeadlineRedFrom90", window("Now", 90), std::nullopt, PaceTone::Secondary, PaceTone::Red},
    {"FullIsLimitReached", paced(100, 10, 18000), QStringLiteral("Limit reached"), PaceTone::Red,
     PaceTone::Red},
    {"DeltaFiveIsOnPace", paced(45, 40, 18000), QStringLiteral("On pace"), PaceTone::Secondary,
     PaceTone::Fallback},
    {"DeltaMinusFiveIsOnPace", paced(35, 40, 18000), QStringLiteral("On pace"), PaceTone::Secondary,
     PaceTone::Fallback},
    {"DeltaRoundsHalfUp", paced(52.5, 40, 18000), QStringLiteral("Over pace +13%"),
     PaceTone::Secondary, PaceTone::Fallback},
    {"UnderPaceMinusSign", paced(32.5, 40, 18000), QStringLiteral("Under pace \u22128%"),
     PaceTone::Green, PaceTone::Fallback},
    {"FiveHourAheadAt70", paced(70, 40, 18000), QStringLiteral("Over pace +30%"), PaceTone::Orange,
     PaceTone::Orange},
    {"WeeklyAheadAt70", paced(70, 40, kWeek), QStringLiteral("Over pace +30%"), PaceTone::Orange,
     PaceTone::Orange},
    {"WeeklyBehindAt95KeepsFallback", paced(95, 97, kWeek), QStringLiteral("On pace"),
     PaceTone::Secondary, PaceTone::Fallback},
    {"FiveHourAt95IsRed", paced(95, 97, 18000), QStringLiteral("On pace"), PaceTone::Secondary,
     PaceTone::Red},
    {"ShortWindowAheadBelow60StaysSecondary", paced(50, 40, 18000),
     QStringLiteral("Over pace +10%"), PaceTone::Secondary, PaceTone::Fallback},
    {"LongWindowAheadBelow60IsOrange", paced(50, 40, kWeek), QStringLiteral("Over pace +10%"),
     PaceTone::Orange, PaceTone::Orange},
};

INSTANTIATE_TABLE(Cases, WidgetPaceTest, kPaceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ElapsedPercentTest, NeedsLengthAndAFutureReset)
{
    // The first window has no length, the second no reset, and the third resets at this very
    // moment; none has a share to give.
    EXPECT_FALSE(elapsedPercent(window("w", 1, 600), kNow));
    EXPECT_FALSE(elapsedPercent(window("w", 1, std::nullopt, 18000), kNow));
    EXPECT_FALSE(elapsedPercent(window("w", 1, 0, 18000), kNow));
    // 18000 - 12600 = 5400 s have passed, which is 30 percent. In the next line the reset lies
    // further off than the window is long, which would give -100 percent, so the answer stops at
    // zero.
    EXPECT_DOUBLE_EQ(*elapsedPercent(window("w", 1, 12600, 18000), kNow), 30.0);
    EXPECT_DOUBLE_EQ(*elapsedPercent(window("w", 1, 36000, 18000), kNow), 0.0);
}

} // namespace
} // namespace quillmere::widgets::extension
