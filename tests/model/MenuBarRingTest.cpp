/*
 * Checks how usage limits become menu-bar rings, and which rings the tray's square form then
 * shows. Small builders make Codex or Claude limits around one fixed instant, the ring functions
 * turn them into lists, and the tests compare names, figures, danger levels and activity. The tray
 * cases go one step further: they pass segments and ready-made ring groups to one function, which
 * picks the groups that have a reading. No test reads the system clock, so each reset time is an
 * offset from that instant.
 */
#include "model/MenuBarRing.h"

#include "core/MenuBarSegment.h"
#include "providers/claude/limits/ClaudeSpend.h"
#include "providers/codex/CodexRateLimits.h"
#include "support/TableTest.h"
#include "ui/menubar/RingFixtures.h"

#include <gtest/gtest.h>

namespace quillmere::ui::menubar {
namespace {

using core::MenuBarDangerLevel;
using providers::claude::UsageLimits;
using providers::claude::UsageWindow;

const base::Instant kRingNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// `resetIn` counts seconds from kRingNow, and a negative value gives a window whose reset has
// passed. The window takes its reset as ISO text, hence the conversion.
UsageWindow ringWindow(double percent, double resetIn)
{
    return UsageWindow(percent, std::nullopt, (kRingNow + resetIn).toIso8601());
}

// Leaves both time windows unset, so the spend is all a ring can be made from. The limit is 10000
// minor units with exponent 2, that is 100.00; the percentage is set separately and not worked out
// from an amount.
UsageLimits spendOnly(double percent)
{
    providers::claude::ClaudeMoney limit;
    limit.amount_minor = 10000;
    limit.exponent = 2;
    providers::claude::ClaudeSpend spend;
    spend.limit = limit;
    spend.percent = percent;
    UsageLimits limits;
    limits.spend = spend;
    return limits;
}

// The limit stays text, because the cases test which spellings count as a number. The spend is
// always 42 % used with a reset a day ahead, so just the text and the session use vary.
providers::codex::CodexRateLimits codexRingLimits(const QString& limitText, double sessionPercent)
{
    providers::codex::CodexRateLimits limits;
    limits.spendLimit = providers::codex::CodexSpendLimit{
        QStringLiteral("5"), limitText, QString(), 42.0, kRingNow + 86400.0, std::nullopt};
    limits.primary.rawUsedPercent = sessionPercent;
    return limits;
}

struct CodexSpendRingCase {
    const char* name;
    const char* limitText;
    double sessionPercent;
    bool spendRing;
};

// "50" and "12.5" give a spend ring. "$50" and "50 credits" do not count as plain numbers, and "0"
// is not positive. The last row has a valid limit, but 3 % session use is enough to bring the
// window rings back.
const CodexSpendRingCase kCodexSpendRingCases[] = {
    {"PlainNumber", "50", 0.0, true},    {"Decimal", "12.5", 0.0, true},
    {"Zero", "0", 0.0, false},           {"CurrencySign", "$50", 0.0, false},
    {"Words", "50 credits", 0.0, false}, {"WindowInUse", "50", 3.0, false},
};

class CodexSpendRingTest : public ::quillmere::testing::TableTest<CodexSpendRingCase> {};

TABLE_TEST_P(CodexSpendRingTest, SpendRingOnlyForAPlainPositiveLimitWithIdleWindows)
{
    const CodexSpendRingCase& c = GetParam();
    const QList<MenuBarRing> rings =
        MenuBarRing::codexRings(codexRingLimits(QString::fromLatin1(c.limitText), c.sessionPercent),
                                MenuBarDangerLevel::Normal, MenuBarDangerLevel::Caution,
                                MenuBarDangerLevel::Alert, kRingNow);
    if (c.spendRing) {
        // The three levels passed in differ on purpose: Alert here proves that the spend ring
        // takes the third one and not a window's level.
        EXPECT_EQ(rings, (QList<MenuBarRing>{
                             {QStringLiteral("Spend"), 42.0, MenuBarDangerLevel::Alert, true}}));
    } else {
        // ASSERT rather than EXPECT, since at() on a shorter list would abort the whole test
        // program.
        ASSERT_EQ(rings.size(), 2);
        EXPECT_EQ(rings.at(0).name, QStringLiteral("5-hour"));
        EXPECT_EQ(rings.at(1).name, QStringLiteral("Weekly"));
    }
}

// The case names become part of the test names, so they must be unique within a table and use
// letters, digits or underscores.
INSTANTIATE_TABLE(Cases, CodexSpendRingTest, kCodexSpendRingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CodexRings, WindowsPastTheirResetCountZeroAndWeeklyOnlyPlansHaveNoSessionRing)
{
    providers::codex::CodexRateLimits limits;
    // 80 % was used, but the reset passed one second ago, so the ring shows 0 and is inactive. Its
    // danger level is still the one passed in: the ring function does not lower it to match the
    // zero.
    limits.primary = {80.0, 300, kRingNow - 1.0};
    limits.secondary = {30.0, 10080, kRingNow + 3600.0};
    EXPECT_EQ(
        MenuBarRing::codexRings(limits, MenuBarDangerLevel::Alert, MenuBarDangerLevel::Normal,
                                MenuBarDangerLevel::Idle, kRingNow),
        (QList<MenuBarRing>{{QStringLiteral("5-hour"), 0.0, MenuBarDangerLevel::Alert, false},
                            {QStringLiteral("Weekly"), 30.0, MenuBarDangerLevel::Normal, true}}));

    // With an empty first window and a weekly one in use, the session ring is left out altogether
    // instead of shown at zero.
    limits.primary = {};
    EXPECT_EQ(
        MenuBarRing::codexRings(limits, MenuBarDangerLevel::Alert, MenuBarDangerLevel::Normal,
                                MenuBarDangerLevel::Idle, kRingNow),
        (QList<MenuBarRing>{{QStringLiteral("Weekly"), 30.0, MenuBarDangerLevel::Normal, true}}));
}

// Without a reset time, use decides alone: 0 % leaves the ring inactive and 4 % makes it active.
TEST(CodexRings, AWindowWithoutResetIsActiveOnlyWithUse)
{
    providers::codex::CodexRateLimits limits;
    limits.primary = {0.0, 300, std::nullopt};
    limits.secondary = {4.0, 10080, std::nullopt};
    const QList<MenuBarRing> rings =
        MenuBarRing::codexRings(limits, MenuBarDangerLevel::Normal, MenuBarDangerLevel::Normal,
                                MenuBarDangerLevel::Idle, kRingNow);
    ASSERT_EQ(rings.size(), 2);
    EXPECT_FALSE(rings.at(0).isActive);
    EXPECT_TRUE(rings.at(1).isActive);
}

// Missing limits still give two rings, so the shape stays the same before the first reading. The
// Alert passed in is ignored, and both placeholders are Idle.
TEST(ClaudeRings, NoLimitsGiveTwoInactivePlaceholders)
{
    const QList<MenuBarRing> rings =
        MenuBarRing::claudeRings(std::nullopt, MenuBarDangerLevel::Alert, kRingNow);
    ASSERT_EQ(rings.size(), 2);
    EXPECT_EQ(rings[0],
              (MenuBarRing{QStringLiteral("5-hour"), 0.0, MenuBarDangerLevel::Idle, false}));
    EXPECT_EQ(rings[1],
              (MenuBarRing{QStringLiteral("Weekly"), 0.0, MenuBarDangerLevel::Idle, false}));
}

TEST(ClaudeRings, SessionAndWeeklyWindowsWithPastResetAtZero)
{
    UsageLimits limits;
    // 64 % with a reset ten seconds ago must read as 0. Unlike the lapsed Codex window above, this
    // ring stays active, and it carries the Caution passed in.
    limits.five_hour = ringWindow(64, -10); // reset passed
    limits.seven_day = ringWindow(30, 5 * 86400.0);
    const QList<MenuBarRing> rings =
        MenuBarRing::claudeRings(limits, MenuBarDangerLevel::Caution, kRingNow);
    ASSERT_EQ(rings.size(), 2);
    EXPECT_EQ(rings[0].name, QStringLiteral("5-hour"));
    EXPECT_DOUBLE_EQ(rings[0].usedPercent, 0.0);
    EXPECT_EQ(rings[0].danger, MenuBarDangerLevel::Caution);
    EXPECT_TRUE(rings[0].isActive);
    EXPECT_EQ(rings[1].name, QStringLiteral("Weekly"));
    EXPECT_DOUBLE_EQ(rings[1].usedPercent, 30.0);
    EXPECT_TRUE(rings[1].isActive);
}

// A missing session window adds no placeholder once a weekly one exists; placeholders are for
// having no limits at all.
TEST(ClaudeRings, WeeklyOnlyLimitsGiveOneWeeklyRing)
{
    UsageLimits limits;
    limits.seven_day = ringWindow(40, 86400.0);
    const QList<MenuBarRing> rings =
        MenuBarRing::claudeRings(limits, MenuBarDangerLevel::Normal, kRingNow);
    ASSERT_EQ(rings.size(), 1);
    EXPECT_EQ(rings[0].name, QStringLiteral("Weekly"));
}

struct SpendCase {
    const char* name;
    double percent;
    MenuBarDangerLevel danger;
};

// The test passes Normal for each row, so Caution and Alert must come from the spend percentage
// itself. 89.9 is still Normal, 95 is Caution and 100 is Alert.
const SpendCase kSpendCases[] = {
    {"At95Caution", 95, MenuBarDangerLevel::Caution},
    {"At100Alert", 100, MenuBarDangerLevel::Alert},
    {"At89p9Normal", 89.9, MenuBarDangerLevel::Normal},
};

class SpendRingTest : public ::quillmere::testing::TableTest<SpendCase> {};

TABLE_TEST_P(SpendRingTest, SpendOnlyLimitsGiveOneSpendRing)
{
    const SpendCase& c = GetParam();
    const QList<MenuBarRing> rings =
        MenuBarRing::claudeRings(spendOnly(c.percent), MenuBarDangerLevel::Normal, kRingNow);
    ASSERT_EQ(rings.size(), 1);
    EXPECT_EQ(rings[0].name, QStringLiteral("Spend"));
    // The ring shows the percentage unrounded, so 89.9 must not turn into 90.
    EXPECT_DOUBLE_EQ(rings[0].usedPercent, c.percent);
    EXPECT_EQ(rings[0].danger, c.danger);
    EXPECT_TRUE(rings[0].isActive);
}

INSTANTIATE_TABLE(Cases, SpendRingTest, kSpendCases,
                  [](const auto& c) { return std::string(c.param.name); });

// --- The readings of the tray's square form ---------------------------------------------------

core::MenuBarSegment traySegment(core::ToolID tool, const char* text,
                                 std::optional<QString> account = std::nullopt)
{
    core::MenuBarSegment segment;
    segment.toolID = tool;
    // The dash takes several bytes in UTF-8, so reading the text as Latin-1 would break it into
    // wrong characters and the segment would no longer look unread.
    segment.text = QString::fromUtf8(text);
    segment.usagePercent = 77; // never a ring's figure while the tool has a group
    segment.accountSelectionID = std::move(account);
    return segment;
}

// Claude before Codex in the tool order, Claude not read yet: the groups the app hands over.
const QList<MenuBarRingGroup> kTrayGroups = {
    fixtureGroup("claude", {fixtureRing("5-hour", 0, false), fixtureRing("Weekly", 0, false)}),
    fixtureGroup("codex", {fixtureRing("5-hour", 23), fixtureRing("Weekly", 41)}),
    fixtureGroup("codex-work", {fixtureRing("5-hour", 0, false), fixtureRing("Weekly", 64)}),
    fixtureGroup("kimi", {fixtureRing("Usage", 12)}),
};

// With `firstRingOnly` a group is cut to its first active ring; without it, all active rings stay.
// An empty `expected` means that no tool has a reading to show.
struct TrayReadingCase {
    const char* name;
    QList<core::MenuBarSegment> segments;
    bool firstRingOnly;
    QList<MenuBarRingGroup> expected;
};

// In the first row Claude's dash is passed over and Codex's group is cut to its 5-hour ring at 23.
// The second row has the same segments but keeps the weekly 41 as well. The row for the extra
// account finds its group by the account ID "codex-work", not by the tool; its 5-hour ring is
// inactive, so the weekly 64 comes first.
const TrayReadingCase kTrayReadingCases[] = {
    {"FirstToolWithoutReadingGivesWayToTheNext",
     {traySegment(core::ToolID::Claude, "\u2014"), traySegment(core::ToolID::Codex, "23%")},
     true,
     {fixtureGroup("codex", {fixtureRing("5-hour", 23)})}},
    {"EveryActiveWindowInRingsStyle",
     {traySegment(core::ToolID::Claude, "\u2014"), traySegment(core::ToolID::Codex, "23%")},
     false,
     {fixtureGroup("codex", {fixtureRing("5-hour", 23), fixtureRing("Weekly", 41)})}},
    // The tool order decides, not the figures; a second column of a tool adds nothing.
    {"InSegmentOrderOncePerAccount",
     {traySegment(core::ToolID::Kimi, "12%"), traySegment(core::ToolID::Codex, "23%"),
      traySegment(core::ToolID::Codex, "41%")},
     true,
     {fixtureGroup("kimi", {fixtureRing("Usage", 12)}),
      fixtureGroup("codex", {fixtureRing("5-hour", 23)})}},
    // An extra account whose five-hour window has lapsed shows its week.
    {"FirstActiveRingOfAnAccount",
     {traySegment(core::ToolID::Codex, "64%", QStringLiteral("codex-work"))},
     true,
     {fixtureGroup("codex-work", {fixtureRing("Weekly", 64)})}},
    {"FirstReadingStillToComeIsNone", {traySegment(core::ToolID::Kimi, "...")}, true, {}},
    {"InactiveIsNone",
     {[] {
         // Kimi's group has an active ring at 12, so the flag on the segment is the one thing that
         // can empty the result.
         core::MenuBarSegment segment = traySegment(core::ToolID::Kimi, "12%");
         segment.isInactive = true;
         return segment;
     }()},
     true,
     {}},
    // A tool the groups do not know stands for itself.
    {"WithoutAGroupTheSegmentsOwnFigure",
     {traySegment(core::ToolID::Gemini, "77%")},
     true,
     {MenuBarRingGroup{QStringLiteral("gemini"),
                       QStringLiteral("Gemini"),
                       {MenuBarRing{QStringLiteral("Usage"), 77, MenuBarDangerLevel::Normal, true}},
                       false,
                       false}}},
};

class TrayReadingTest : public ::quillmere::testing::TableTest<TrayReadingCase> {};

TABLE_TEST_P(TrayReadingTest, TheToolsWithAReadingInOrder)
{
    const TrayReadingCase& c = GetParam();
    // Whole lists are compared, so a wrong order, an extra ring or a lost group fails as surely as
    // a wrong figure.
    EXPECT_EQ(readingRingGroups(c.segments, kTrayGroups, c.firstRingOnly), c.expected);
}

INSTANTIATE_TABLE(Cases, TrayReadingTest, kTrayReadingCases,
                  [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace quillmere::ui::menubar
