/*
 * Checks the text, arrows and danger level that claudeSlotSegment gives for a menu bar slot.
 * Sample limits built relative to kNow go in by pointer, with options that fix time, zone and
 * locale, and the returned segment is compared field by field. The large table crosses usage
 * scenarios with slots, and smaller tables cover the under-rate flag and plans that report spend
 * alone. The single tests at the end cover fallbacks, remaining instead of used percent, decimals
 * and missing windows. Nothing is shared between tests but constants, so they can run in any
 * order.
 */
#include "providers/claude/ClaudeSlotSegment.h"

#include "ClaudeLimitsSamples.h"
#include "providers/claude/ClaudeReadings.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::providers::claude {
namespace {

using Level = core::MenuBarDangerLevel;
using Slot = ClaudeMenuBarSlot;
using samples::kNow;
using samples::window;

// Seconds, like the second argument of window(), which is the time left until the reset counted
// from kNow.
constexpr double kSlotSegmentDay = 86400.0;
// 3.5 x 86400 s. A weekly window with this much left is exactly 50 % through, so the expected
// delta is simply the used percent minus 50.
constexpr double kHalfWeek = 302400.0;

// The usage states that kSlotCases combines with the slots. A new value needs a case in both
// nameOf and slotSegmentLimitsOf, as well as its own rows in the table.
enum class Scenario { Normal, NearLimit, NoData, ResetPassed };

// Gives the first half of the generated test name. The names must stay distinct, because the same
// slots recur under each scenario and gtest refuses duplicate parameter names.
const char* nameOf(Scenario scenario)
{
    switch (scenario) {
    case Scenario::Normal:
        return "Normal";
    case Scenario::NearLimit:
        return "NearLimit";
    case Scenario::NoData:
        return "NoData";
    case Scenario::ResetPassed:
        return "ResetPassed";
    }
    // Reached only for a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new scenario is not handled.
    return "";
}

// Builds the limits object with all five windows present under the keys the reading code looks
// for. Tests about a missing window write their own smaller object instead, since a key that is
// absent and a window at zero give different segments.
QJsonObject allWindows(const QJsonObject& session, const QJsonObject& week,
                       const QJsonObject& sonnet, const QJsonObject& opus, const QJsonObject& fable)
{
    return {{QStringLiteral("five_hour"), session},
            {QStringLiteral("seven_day"), week},
            {QStringLiteral("seven_day_sonnet"), sonnet},
            {QStringLiteral("seven_day_opus"), opus},
            {QStringLiteral("seven_day_fable"), fable}};
}

// Turns a scenario into limits. The percents differ between the windows in Normal and NearLimit,
// so a slot that read the wrong window would show a wrong number and fail.
UsageLimits slotSegmentLimitsOf(Scenario scenario)
{
    switch (scenario) {
    // The session has 9000 of its 18000 s left, so 50 % is gone: 42.9 - 50 = -7.1, shown as a down
    // arrow and 7%. Fable is at 60 - 50 = +10, the one window here with an up arrow. The fraction
    // in 42.9 also proves that the shown percent is cut to 42 and not rounded to 43.
    case Scenario::Normal:
        // Half of both windows gone; Fable ahead of its pace.
        return samples::limits(allWindows(window(42.9, 9000), window(30, kHalfWeek),
                                          window(20, kHalfWeek), window(10, kHalfWeek),
                                          window(60, kHalfWeek)));
    // The session has 1800 of 18000 s left, so 90 % is gone and 95 used is 5 ahead. The weekly
    // windows have one of seven days left, so 85.7 % is gone: 97 gives 11, 100 gives 14, 92 gives
    // 6 and 99 gives 13.
    case Scenario::NearLimit:
        return samples::limits(allWindows(window(95, 1800), window(97, kSlotSegmentDay),
                                          window(100, kSlotSegmentDay), window(92, kSlotSegmentDay),
                                          window(99, kSlotSegmentDay)));
    // A limits object that exists but holds no windows. It still yields a segment, with zeros and
    // dashes at level Idle, unlike the null pointer tested further down, which yields none.
    case Scenario::NoData:
        return samples::limits({});
    // The negative time puts each reset one minute before kNow, at 7:59 AM. The stale 80 % must
    // then read as 0 %, and the countdown becomes a dash while the reset clock time is still
    // shown. The level is Normal and not Idle, because the windows are there.
    case Scenario::ResetPassed:
        return samples::limits(allWindows(window(80, -60), window(80, -60), window(80, -60),
                                          window(80, -60), window(80, -60)));
    }
    return {};
}

// Pins all that the texts depend on besides the limits, so that results like "10:30 AM" do not
// change with the machine's clock, zone or language. Tests that need showRemaining or decimals set
// them on the returned copy.
SlotTextOptions englishUtc()
{
    SlotTextOptions options;
    options.now = kNow;
    options.timeZone = QTimeZone::utc();
    // The US locale gives the 12-hour clock with AM and PM that the reset times in the table are
    // written in.
    options.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return options;
}

// One expected segment. Some rows are easy to misread: DesignPercent expects the weekly number and
// its "W:" prefix, and the level does not follow from the percent alone, since Opus at 92 % near
// its limit is Alert in the plain slot but Caution in the slot with the rate.
struct SlotCase {
    Scenario scenario;
    Slot slot;
    // Texts are UTF-8, as the dash and the arrows lie outside ASCII; the test decodes them with
    // fromUtf8.
    const char* text;
    // Arrow and distance from the even pace, up for ahead and down for behind. Empty in slots
    // without a rate and also when there is no data, whereas a window past its reset expects an up
    // arrow with 0%.
    const char* delta;
    // The second reading of a combined slot: a countdown, a reset time or another window's
    // percent. Empty for slots with a single reading.
    const char* secondaryText;
    Level level; // Idle: the slot has nothing to show
};

// Read at 2027-01-15 08:00 UTC, reset times written in UTC.
const SlotCase kSlotCases[] = {
    // Normal
    {Scenario::Normal, Slot::SessionPercent, "42%", "", "", Level::Normal},
    {Scenario::Normal, Slot::SessionTime, "2h 30m", "", "", Level::Normal},
    {Scenario::Normal, Slot::WeeklyPercent, "W: 30%", "", "", Level::Normal},
    {Scenario::Normal, Slot::SonnetPercent, "S: 20%", "", "", Level::Normal},
    {Scenario::Normal, Slot::OpusPercent, "O: 10%", "", "", Level::Normal},
    {Scenario::Normal, Slot::FablePercent, "F: 60%", "", "", Level::Caution},
    {Scenario::Normal, Slot::DesignPercent, "W: 30%", "", "", Level::Normal},
    {Scenario::Normal, Slot::SessionPercentWithRate, "42%", "\u25bc7%", "", Level::Normal},
    {Scenario::Normal, Slot::WeeklyPercentWithRate, "W: 30%", "\u25bc20%", "", Level::Normal},
    {Scenario::Normal, Slot::SessionPercentAndTime, "42%", "", "2h 30m", Level::Normal},
    {Scenario::Normal, Slot::SessionPercentAndResetTime, "42%", "", "10:30 AM", Level::Normal},
    {Scenario::Normal, Slot::WeeklyPercentAndTime, "W: 30%", "", "3d 12h", Level::Normal},
    {Scenario::Normal, Slot::WeeklyPercentAndResetTime, "W: 30%", "", "8:00 PM", Level::Normal},
    {Scenario::Normal, Slot::SessionAndWeekly, "42%", "", "W: 30%", Level::Normal},
    {Scenario::Normal, Slot::SessionAndFable, "42%", "", "F: 60%", Level::Caution},
    {Scenario::Normal, Slot::WeeklyAndFable, "W: 30%", "", "F: 60%", Level::Caution},
    {Scenario::Normal, Slot::SonnetPercentWithRate, "S: 20%", "\u25bc30%", "", Level::Normal},
    {Scenario::Normal, Slot::SonnetPercentAndTime, "S: 20%", "", "3d 12h", Level::Normal},
    {Scenario::Normal, Slot::SonnetPercentAndResetTime, "S: 20%", "", "8:00 PM", Level::Normal},
    {Scenario::Normal, Slot::OpusPercentWithRate, "O: 10%", "\u25bc40%", "", Level::Normal},
    {Scenario::Normal, Slot::OpusPercentAndTime, "O: 10%", "", "3d 12h", Level::Normal},
    {Scenario::Normal, Slot::OpusPercentAndResetTime, "O: 10%", "", "8:00 PM", Level::Normal},
    {Scenario::Normal, Slot::FablePercentWithRate, "F: 60%", "\u25b210%", "", Level::Caution},
    {Scenario::Normal, Slot::FablePercentAndTime, "F: 60%", "", "3d 12h", Level::Caution},
    {Scenario::Normal, Slot::FablePercentAndResetTime, "F: 60%", "", "8:00 PM", Level::Caution},
    // NearLimit
    {Scenario::NearLimit, Slot::SessionPercent, "95%", "", "", Level::Alert},
    {Scenario::NearLimit, Slot::SessionTime, "30m", "", "", Level::Alert},
    {Scenario::NearLimit, Slot::WeeklyPercent, "W: 97%", "", "", Level::Caution},
    {Scenario::NearLimit, Slot::SonnetPercent, "S: 100%", "", "", Level::Alert},
    {Scenario::NearLimit, Slot::OpusPercent, "O: 92%", "", "", Level::Alert},
    {Scenario::NearLimit, Slot::FablePercent, "F: 99%", "", "", Level::Caution},
    {Scenario::NearLimit, Slot::DesignPercent, "W: 97%", "", "", Level::Caution},
    {Scenario::NearLimit, Slot::SessionPercentWithRate, "95%", "\u25b25%", "", Level::Alert},
    {Scenario::NearLimit, Slot::WeeklyPercentWithRate, "W: 97%", "\u25b211%", "", Level::Caution},
    {Scenario::NearLimit, Slot::SessionPercentAndTime, "95%", "", "30m", Level::Alert},
    {Scenario::NearLimit, Slot::SessionPercentAndResetTime, "95%", "", "8:30 AM", Level::Alert},
    {Scenario::NearLimit, Slot::WeeklyPercentAndTime, "W: 97%", "", "1d 0h", Level::Caution},
    {Scenario::NearLimit, Slot::WeeklyPercentAndResetTime, "W: 97%", "", "8:00 AM", Level::Caution},
    {Scenario::NearLimit, Slot::SessionAndWeekly, "95%", "", "W: 97%", Level::Alert},
    {Scenario::NearLimit, Slot::SessionAndFable, "95%", "", "F: 99%", Level::Alert},
    {Scenario::NearLimit, Slot::WeeklyAndFable, "W: 97%", "", "F: 99%", Level::Caution},
    {Scenario::NearLimit, Slot::SonnetPercentWithRate, "S: 100%", "\u25b214%", "", Level::Alert},
    {Scenario::NearLimit, Slot::SonnetPercentAndTime, "S: 100%", "", "1d 0h", Level::Alert},
    {Scenario::NearLimit, Slot::SonnetPercentAndResetTime, "S: 100%", "", "8:00 AM", Level::Alert},
    {Scenario::NearLimit, Slot::OpusPercentWithRate, "O: 92%", "\u25b26%", "", Level::Caution},
    {Scenario::NearLimit, Slot::OpusPercentAndTime, "O: 92%", "", "1d 0h", Level::Alert},
    {Scenario::NearLimit, Slot::OpusPercentAndResetTime, "O: 92%", "", "8:00 AM", Level::Alert},
    {Scenario::NearLimit, Slot::FablePercentWithRate, "F: 99%", "\u25b213%", "", Level::Caution},
    {Scenario::NearLimit, Slot::FablePercentAndTime, "F: 99%", "", "1d 0h", Level::Caution},
    {Scenario::NearLimit, Slot::FablePercentAndResetTime, "F: 99%", "", "8:00 AM", Level::Caution},
    // NoData
    {Scenario::NoData, Slot::SessionPercent, "0%", "", "", Level::Idle},
    {Scenario::NoData, Slot::SessionTime, "\u2014", "", "", Level::Idle},
    {Scenario::NoData, Slot::WeeklyPercent, "W: 0%", "", "", Level::Idle},
    {Scenario::NoData, Slot::SonnetPercent, "S: 0%", "", "", Level::Idle},
    {Scenario::NoData, Slot::OpusPercent, "O: 0%", "", "", Level::Idle},
    {Scenario::NoData, Slot::FablePercent, "F: 0%", "", "", Level::Idle},
    {Scenario::NoData, Slot::DesignPercent, "W: 0%", "", "", Level::Idle},
    {Scenario::NoData, Slot::SessionPercentWithRate, "0%", "", "", Level::Idle},
    {Scenario::NoData, Slot::WeeklyPercentWithRate, "W: 0%", "", "", Level::Idle},
    {Scenario::NoData, Slot::SessionPercentAndTime, "0%", "", "\u2014", Level::Idle},
    {Scenario::NoData, Slot::SessionPercentAndResetTime, "0%", "", "\u2014", Level::Idle},
    {Scenario::NoData, Slot::WeeklyPercentAndTime, "W: 0%", "", "\u2014", Level::Idle},
    {Scenario::NoData, Slot::WeeklyPercentAndResetTime, "W: 0%", "", "\u2014", Level::Idle},
    {Scenario::NoData, Slot::SessionAndWeekly, "0%", "", "W: 0%", Level::Idle},
    {Scenario::NoData, Slot::SessionAndFable, "0%", "", "F: 0%", Level::Idle},
    {Scenario::NoData, Slot::WeeklyAndFable, "W: 0%", "", "F: 0%", Level::Idle},
    {Scenario::NoData, Slot::SonnetPercentWithRate, "S: 0%", "", "", Level::Idle},
    {Scenario::NoData, Slot::SonnetPercentAndTime, "S: 0%", "", "\u2014", Level::Idle},
    {Scenario::NoData, Slot::SonnetPercentAndResetTime, "S: 0%", "", "\u2014", Level::Idle},
    {Scenario::NoData, Slot::OpusPercentWithRate, "O: 0%", "", "", Level::Idle},
    {Scenario::NoData, Slot::OpusPercentAndTime, "O: 0%", "", "\u2014", Level::Idle},
    {Scenario::NoData, Slot::OpusPercentAndResetTime, "O: 0%", "", "\u2014", Level::Idle},
    {Scenario::NoData, Slot::FablePercentWithRate, "F: 0%", "", "", Level::Idle},
    {Scenario::NoData, Slot::FablePercentAndTime, "F: 0%", "", "\u2014", Level::Idle},
    {Scenario::NoData, Slot::FablePercentAndResetTime, "F: 0%", "", "\u2014", Level::Idle},
    // ResetPassed
    {Scenario::ResetPassed, Slot::SessionPercent, "0%", "", "", Level::Normal},
    {Scenario::ResetPassed, Slot::SessionTime, "\u2014", "", "", Level::Normal},
    {Scenario::ResetPassed, Slot::WeeklyPercent, "W: 0%", "", "", Level::Normal},
    {Scenario::ResetPassed, Slot::SonnetPercent, "S: 0%", "", "", Level::Normal},
    {Scenario::ResetPassed, Slot::OpusPercent, "O: 0%", "", "", Level::Normal},
    {Scenario::ResetPassed, Slot::FablePercent, "F: 0%", "", "", Level::Normal},
    {Scenario::ResetPassed, Slot::DesignPercent, "W: 0%", "", "", Level::Normal},
    {Scenario::ResetPassed, Slot::SessionPercentWithRate, "0%", "\u25b20%", "", Level::Normal},
    {Scenario::ResetPassed, Slot::WeeklyPercentWithRate, "W: 0%", "\u25b20%", "", Level::Normal},
    {Scenario::ResetPassed, Slot::SessionPercentAndTime, "0%", "", "\u2014", Level::Normal},
    {Scenario::ResetPassed, Slot::SessionPercentAndResetTime, "0%", "", "7:59 AM", Level::Normal},
    {Scenario::ResetPassed, Slot::WeeklyPercentAndTime, "W: 0%", "", "\u2014", Level::Normal},
    {Scenario::ResetPassed, Slot::WeeklyPercentAndResetTime, "W: 0%", "", "7:59 AM", Level::Normal},
    {Scenario::ResetPassed, Slot::SessionAndWeekly, "0%", "", "W: 0%", Level::Normal},
    {Scenario::ResetPassed, Slot::SessionAndFable, "0%", "", "F: 0%", Level::Normal},
    {Scenario::ResetPassed, Slot::WeeklyAndFable, "W: 0%", "", "F: 0%", Level::Normal},
    {Scenario::ResetPassed, Slot::SonnetPercentWithRate, "S: 0%", "\u25b20%", "", Level::Normal},
    {Scenario::ResetPassed, Slot::SonnetPercentAndTime, "S: 0%", "", "\u2014", Level::Normal},
    {Scenario::ResetPassed, Slot::SonnetPercentAndResetTime, "S: 0%", "", "7:59 AM", Level::Normal},
    {Scenario::ResetPassed, Slot::OpusPercentWithRate, "O: 0%", "\u25b20%", "", Level::Normal},
    {Scenario::ResetPassed, Slot::OpusPercentAndTime, "O: 0%", "", "\u2014", Level::Normal},
    {Scenario::ResetPassed, Slot::OpusPercentAndResetTime, "O: 0%", "", "7:59 AM", Level::Normal},
    {Scenario::ResetPassed, Slot::FablePercentWithRate, "F: 0%", "\u25b20%", "", Level::Normal},
    {Scenario::ResetPassed, Slot::FablePercentAndTime, "F: 0%", "", "\u2014", Level::Normal},
    {Scenario::ResetPassed, Slot::FablePercentAndResetTime, "F: 0%", "", "7:59 AM", Level::Normal},
};

class ClaudeSlotSegmentTest : public ::quillmere::testing::TableTest<SlotCase> {};

// Runs once per row of kSlotCases and checks each field on its own, so one failure does not hide
// the others.
TABLE_TEST_P(ClaudeSlotSegmentTest, ShowsTheSlotsReading)
{
    const SlotCase& c = GetParam();
    const UsageLimits limits = slotSegmentLimitsOf(c.scenario);
    // The limits are passed by address, so they are kept in a local that outlives the call and the
    // comparison with ClaudeReadings below.
    const std::optional<core::MenuBarSegment> segment =
        claudeSlotSegment(c.slot, &limits, englishUtc(), false);
    // Has to be fatal: the lines after it dereference the optional.
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->toolID, core::ToolID::Claude);
    EXPECT_EQ(segment->text, QString::fromUtf8(c.text));
    EXPECT_EQ(segment->delta, QString::fromUtf8(c.delta));
    EXPECT_EQ(segment->secondaryText, QString::fromUtf8(c.secondaryText));
    EXPECT_EQ(segment->dangerLevel, c.level);
    // The table has no column for this flag. A slot is inactive exactly when its row expects Idle,
    // so a row with a wrong level fails here too.
    EXPECT_EQ(segment->isInactive, c.level == Level::Idle);
    // usagePercent is the highest percent over the readings and not the one this slot shows, so it
    // is the same for all slots of a scenario. The outer parentheses are needed because the
    // preprocessor would otherwise split the macro argument at the comma inside the braces.
    EXPECT_DOUBLE_EQ(segment->usagePercent, (ClaudeReadings{&limits, kNow}.highestPercent()));
}

// Joins scenario and raw slot name with an underscore, since the slot alone would repeat. gtest
// accepts only letters, digits and underscores in these names.
INSTANTIATE_TABLE(Cases, ClaudeSlotSegmentTest, kSlotCases, [](const auto& testCase) {
    return std::string(nameOf(testCase.param.scenario)) + "_" +
           toRaw(testCase.param.slot).toStdString();
});

// The two ways to get no segment at all: the slot is switched off although limits exist, or a real
// slot has no limits object. Callers must therefore test the optional before using it.
TEST(ClaudeSlotSegmentEmptyTest, OffAndMissingLimitsGiveNoSegment)
{
    const UsageLimits limits = slotSegmentLimitsOf(Scenario::Normal);
    EXPECT_FALSE(claudeSlotSegment(Slot::Off, &limits, englishUtc(), false));
    EXPECT_FALSE(claudeSlotSegment(Slot::SessionPercent, nullptr, englishUtc(), false));
}

// A slot and whether its segment should count as running below the even pace, all read from the
// one set of limits built in the test.
struct UnderRateCase {
    Slot slot;
    bool underRate;
};

// The session runs ahead of its pace, the week and Fable behind theirs, Sonnet ahead.
const UnderRateCase kUnderRateCases[] = {
    {Slot::SessionPercent, false},        {Slot::WeeklyPercent, false},
    {Slot::WeeklyPercentWithRate, true},  {Slot::SonnetPercent, false},
    {Slot::SonnetPercentWithRate, false}, {Slot::FablePercent, false},
    {Slot::FablePercentWithRate, true},   {Slot::OpusPercentWithRate, true},
};

class ClaudeSlotUnderRateTest : public ::quillmere::testing::TableTest<UnderRateCase> {};

// WeeklyPercent and FablePercent expect false although their windows are behind pace; only the
// slots with a rate report on their own window. That is why the plain and the rate form of the
// same window stand side by side in the table.
TABLE_TEST_P(ClaudeSlotUnderRateTest, PaceSlotsJudgeTheirOwnWindow)
{
    // The session is 95 used at 90 gone, the week 30 at 50, Sonnet 100 at 85.7 and Fable 10 at 50.
    // Opus has nothing used and no reset time, hence no pace to measure, and is still expected to
    // be under rate.
    const UsageLimits limits = samples::limits(
        allWindows(window(95, 1800), window(30, kHalfWeek), window(100, kSlotSegmentDay),
                   window(0, std::nullopt), window(10, kHalfWeek)));
    const std::optional<core::MenuBarSegment> segment =
        claudeSlotSegment(GetParam().slot, &limits, englishUtc(), false);
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->isUnderRate, GetParam().underRate);
}

INSTANTIATE_TABLE(Cases, ClaudeSlotUnderRateTest, kUnderRateCases,
                  [](const auto& testCase) { return toRaw(testCase.param.slot).toStdString(); });

// A spend reading and how it should appear; name is used as the test name and must be unique and
// free of spaces.
struct SpendCase {
    const char* name;
    double usedPercent;
    // Changes the text only. At 91.7 used the text turns from 91% into 8%, as 8.3 is cut, while
    // the level stays Caution because it is judged by what is used.
    bool showRemaining;
    const char* text;
    Level level;
};

const SpendCase kSpendCases[] = {
    {"Calm", 50, false, "$: 50%", Level::Normal},
    {"NearLimit", 91.7, false, "$: 91%", Level::Caution},
    {"AtLimit", 100, false, "$: 100%", Level::Alert},
    {"RemainingShown", 91.7, true, "$: 8%", Level::Caution},
};

class ClaudeSpendSegmentTest : public ::quillmere::testing::TableTest<SpendCase> {};

// With spend as the only entry in the limits, the slot's own window does not matter and the text
// gets the "$:" prefix.
TABLE_TEST_P(ClaudeSpendSegmentTest, EverySlotShowsTheSpendOfASpendOnlyPlan)
{
    const SpendCase& c = GetParam();
    const UsageLimits limits =
        samples::limits({{QStringLiteral("spend"), samples::spend(c.usedPercent)}});
    SlotTextOptions options = englishUtc();
    options.showRemaining = c.showRemaining;
    // One slot that normally fills the delta and one that normally fills the second text. Both
    // must give the same spend text and leave those two fields empty.
    for (const Slot slot : {Slot::SessionPercentWithRate, Slot::FablePercentAndTime}) {
        const std::optional<core::MenuBarSegment> segment =
            claudeSlotSegment(slot, &limits, options, true);
        ASSERT_TRUE(segment);
        EXPECT_EQ(segment->text, QString::fromUtf8(c.text));
        EXPECT_TRUE(segment->delta.isEmpty());
        EXPECT_TRUE(segment->secondaryText.isEmpty());
        EXPECT_TRUE(segment->isUnderRate);
        EXPECT_FALSE(segment->isInactive);
        // This is the one test that passes true as the last argument, and the one that expects
        // this flag.
        EXPECT_TRUE(segment->needsReconnect);
        EXPECT_EQ(segment->dangerLevel, c.level);
        // The exact used percent is kept even when the text is cut or shows the remainder. The
        // tolerance only allows for floating point rounding and still tells 91.7 from 91.
        EXPECT_NEAR(segment->usagePercent, c.usedPercent, 1e-9);
    }
}

INSTANTIATE_TABLE(Cases, ClaudeSpendSegmentTest, kSpendCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// When the limits hold a week but no session, a session slot falls back to the week and says so
// with the "W:" prefix.
TEST(ClaudeSlotSegmentWeeklyOnlyTest, SessionSlotReadsTheWeek)
{
    // Three days left: 57 % of the week gone at 80 % used.
    const UsageLimits limits =
        samples::limits({{QStringLiteral("seven_day"), window(80, 3 * kSlotSegmentDay)}});
    const std::optional<core::MenuBarSegment> segment =
        claudeSlotSegment(Slot::SessionPercentWithRate, &limits, englishUtc(), false);
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->text, QStringLiteral("W: 80%"));
    // Four of seven days are 57.14 %, so 80 is 22.86 ahead. The delta is rounded to the nearest
    // whole, giving 23, unlike the main percent, which is cut.
    EXPECT_EQ(segment->delta, QStringLiteral("\u25b223%"));
    EXPECT_FALSE(segment->isUnderRate);
    EXPECT_EQ(segment->dangerLevel, Level::Caution);
}

// The used 30 % is turned into 100 - 30 = 70, with no prefix as for any session percent.
TEST(ClaudeSlotSegmentTextTest, ShowsWhatRemainsWhenAsked)
{
    const UsageLimits limits = samples::limits({{QStringLiteral("five_hour"), window(30, 9000)}});
    SlotTextOptions options = englishUtc();
    options.showRemaining = true;
    EXPECT_EQ(claudeSlotSegment(Slot::SessionPercent, &limits, options, false)->text,
              QStringLiteral("70%"));
}

TEST(ClaudeSlotSegmentTextTest, UsesOneDecimalForAConsistentPreciseValue)
{
    // A precise 42.5 belongs to a reported 43.
    const UsageLimits limits =
        samples::limits({{QStringLiteral("five_hour"), window(10, 9000)},
                         {QStringLiteral("seven_day"), window(43, kHalfWeek, 42.5)}});
    SlotTextOptions options = englishUtc();
    options.decimals = true;
    const std::optional<core::MenuBarSegment> segment =
        claudeSlotSegment(Slot::WeeklyPercentWithRate, &limits, options, false);
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->text, QStringLiteral("W: 42.5%"));
    // The delta comes from the precise value as well: 42.5 - 50 = -7.5. Taken from the reported 43
    // it would be 7.
    EXPECT_EQ(segment->delta, QStringLiteral("\u25bc7.5%"));
}

// A session reading does not make a slot for an absent model window active: it stays Idle with no
// delta, although the limits are not empty.
TEST(ClaudeSlotSegmentTextTest, MissingModelWindowShowsZeroInactive)
{
    const UsageLimits limits = samples::limits({{QStringLiteral("five_hour"), window(30, 9000)}});
    SlotTextOptions options = englishUtc();
    const std::optional<core::MenuBarSegment> used =
        claudeSlotSegment(Slot::SonnetPercentWithRate, &limits, options, false);
    ASSERT_TRUE(used);
    EXPECT_EQ(used->text, QStringLiteral("S: 0%"));
    EXPECT_TRUE(used->delta.isEmpty());
    EXPECT_TRUE(used->isInactive);
    EXPECT_EQ(used->dangerLevel, Level::Idle);
    // Nothing used means everything remains, so the absent window turns from 0% into 100% when the
    // remainder is asked for.
    options.showRemaining = true;
    EXPECT_EQ(claudeSlotSegment(Slot::SonnetPercentWithRate, &limits, options, false)->text,
              QStringLiteral("S: 100%"));
}

// The limits hold only a week without a reset time, so there is no time to count down to. The slot
// then shows the same dash and Idle level as with no data.
TEST(ClaudeSlotSegmentTextTest, SessionTimeWithoutASessionWindowIsADash)
{
    const UsageLimits limits =
        samples::limits({{QStringLiteral("seven_day"), window(0, std::nullopt)}});
    const std::optional<core::MenuBarSegment> segment =
        claudeSlotSegment(Slot::SessionTime, &limits, englishUtc(), false);
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->text, QStringLiteral("\u2014"));
    EXPECT_TRUE(segment->isInactive);
    EXPECT_EQ(segment->dangerLevel, Level::Idle);
}

} // namespace
} // namespace quillmere::providers::claude
