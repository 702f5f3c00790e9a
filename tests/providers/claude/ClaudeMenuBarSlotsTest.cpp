/*
 * Checks how a menu bar slot travels from stored text to what is drawn: parsing its raw name,
 * mapping older display modes, settling the right column against the left, offering and suggesting
 * slots, then choosing a colour and a text. Table rows carry the input and the expected result.
 * Limits are written as JSON by the sample helpers, decoded into UsageLimits and handed on by
 * pointer, where null stands for no limits at all. Times count from the fixed kNow, so levels and
 * texts do not depend on when the tests run.
 */
#include "providers/claude/ClaudeMenuBarSlots.h"

#include "ClaudeLimitsSamples.h"
#include "base/Preferences.h"
#include "providers/claude/limits/UsageLimits.h"
#include "support/TableTest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::providers::claude {
namespace {

using Level = core::MenuBarDangerLevel;
using Slot = ClaudeMenuBarSlot;
using samples::kNow;
using samples::window;

// Seconds in a day, as a double because window() takes its reset offset as one. Seven of these
// make the 604800-second week behind the pace figures below.
constexpr double kMenuBarDay = 86400.0;

TEST(ClaudeMenuBarSlotRawTest, EverySlotRoundTripsThroughItsRawValue)
{
    // The parser returns an optional, so a raw text it does not know compares unequal to the slot
    // and fails here too, with the raw text in the message.
    for (const Slot slot : allClaudeMenuBarSlots()) {
        EXPECT_EQ(claudeMenuBarSlotFromRaw(toRaw(slot)), slot) << toRaw(slot).toStdString();
    }
    // A round trip still holds when a spelling changes on both sides at once; comparing with a
    // literal pins the text itself.
    EXPECT_EQ(toRaw(Slot::SessionPercentWithRate), QStringLiteral("sessionPercentWithRate"));
    EXPECT_EQ(title(Slot::OpusPercentAndResetTime), QStringLiteral("Weekly Opus % + reset time"));
}

TEST(ClaudeMenuBarSlotRawTest, UnknownTextIsNoSlot)
{
    // A near miss must give no slot rather than the closest one: a changed case or an inner space
    // is refused. So is "timeRemaining", which only the legacy mapping below understands.
    for (const char* raw : {"", "Off", "sessionpercent", "timeRemaining", "session Percent"}) {
        EXPECT_FALSE(claudeMenuBarSlotFromRaw(QString::fromUtf8(raw))) << raw;
    }
}

// An absent stored value is kept apart from a text nobody recognises, though both end at
// SessionPercentWithRate.
struct LegacyCase {
    const char* name;
    std::optional<const char*> stored;
    Slot slot;
};

// Among the recognised modes only "timeRemaining" changes its name, to SessionTime. "fablePercent"
// falls to the default because this mapping knows the old modes alone, not slot names at large.
const LegacyCase kLegacyCases[] = {
    {"Nothing", std::nullopt, Slot::SessionPercentWithRate},
    {"SessionPercent", "sessionPercent", Slot::SessionPercent},
    {"SessionPercentWithRate", "sessionPercentWithRate", Slot::SessionPercentWithRate},
    {"TimeRemaining", "timeRemaining", Slot::SessionTime},
    {"SessionPercentAndTime", "sessionPercentAndTime", Slot::SessionPercentAndTime},
    {"WeeklyPercent", "weeklyPercent", Slot::WeeklyPercent},
    {"SessionAndWeekly", "sessionAndWeekly", Slot::SessionAndWeekly},
    {"SlotNameNotALegacyMode", "fablePercent", Slot::SessionPercentWithRate},
    {"Garbage", "xyz", Slot::SessionPercentWithRate},
};

class ClaudeLegacyDisplayModeTest : public ::quillmere::testing::TableTest<LegacyCase> {};

TABLE_TEST_P(ClaudeLegacyDisplayModeTest, MapsToASlot)
{
    const LegacyCase& c = GetParam();
    // The text is wrapped in an optional by hand since both branches of the conditional need a
    // common type; a bare QString beside std::nullopt would not compile.
    const std::optional<QString> stored =
        c.stored ? std::optional(QString::fromUtf8(*c.stored)) : std::nullopt;
    EXPECT_EQ(slotFromLegacyDisplayMode(stored), c.slot);
}

// The row's name becomes part of the test's name, so names within one table must be unique and
// keep to letters, digits and underscores.
INSTANTIATE_TABLE(Cases, ClaudeLegacyDisplayModeTest, kLegacyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Rows hold only the shape of the limits they need; limitsOf builds and decodes them when the case
// runs, so these tables do no decoding during static initialisation.
enum class LimitsKind { None, SessionAndWeek, WeeklyOnly, WeeklyOnlyWithFable };

// WeeklyOnly differs from SessionAndWeek by leaving out "five_hour", and that missing window is
// what triggers the remapping of session slots. The session sample resets in 9000 s (2.5 hours),
// the weekly ones in three days.
std::optional<UsageLimits> limitsOf(LimitsKind kind)
{
    switch (kind) {
    case LimitsKind::None:
        return std::nullopt;
    case LimitsKind::SessionAndWeek:
        return samples::limits({{QStringLiteral("five_hour"), window(30, 9000)},
                                {QStringLiteral("seven_day"), window(40, 3 * kMenuBarDay)}});
    case LimitsKind::WeeklyOnly:
        return samples::limits({{QStringLiteral("seven_day"), window(40, 3 * kMenuBarDay)}});
    case LimitsKind::WeeklyOnlyWithFable:
        return samples::limits({{QStringLiteral("seven_day"), window(40, 3 * kMenuBarDay)},
                                {QStringLiteral("seven_day_fable"), window(20, 3 * kMenuBarDay)}});
    }
    // Each enumerator returns above; this covers a value outside the enum, so control cannot run
    // off the end of the function.
    return std::nullopt;
}

// Turns an empty optional into null. The result points into the caller's optional, so that must
// stay alive and unchanged while the pointer is used; keeping the result of a call on a temporary
// would leave it dangling.
const UsageLimits* pointer(const std::optional<UsageLimits>& limits)
{
    return limits ? &*limits : nullptr;
}

// An empty `resolved` means the right column is redundant, which is not the same as Slot::Off, a
// choice that is kept as it stands.
struct RightCase {
    const char* name;
    LimitsKind limits;
    Slot right;
    Slot left;
    std::optional<Slot> resolved;
};

// With weekly limits only, session slots turn into weekly ones before the columns are compared. A
// left SessionPercentWithRate then already shows the week, so a right WeeklyPercent is dropped. A
// left that was stored as WeeklyPercentWithRate was not remapped, and the same right WeeklyPercent
// stays. A pair keeps its other half: SessionAndFable becomes WeeklyAndFable.
const RightCase kRightCases[] = {
    {"DifferentSlotsStay", LimitsKind::SessionAndWeek, Slot::WeeklyPercent,
     Slot::SessionPercentWithRate, Slot::WeeklyPercent},
    {"SameSlotIsRedundant", LimitsKind::SessionAndWeek, Slot::FablePercent, Slot::FablePercent,
     std::nullopt},
    {"OffStaysOff", LimitsKind::SessionAndWeek, Slot::Off, Slot::SessionPercent, Slot::Off},
    {"NoLimitsNoRemap", LimitsKind::None, Slot::WeeklyPercentWithRate, Slot::SessionPercentWithRate,
     Slot::WeeklyPercentWithRate},
    {"RemappedLeftBesideWeekly", LimitsKind::WeeklyOnly, Slot::WeeklyPercent,
     Slot::SessionPercentWithRate, std::nullopt},
    {"RemappedLeftBesideFable", LimitsKind::WeeklyOnly, Slot::FablePercent,
     Slot::SessionPercentWithRate, Slot::FablePercent},
    {"StoredWeeklyLeftKeepsWeeklyRight", LimitsKind::WeeklyOnly, Slot::WeeklyPercent,
     Slot::WeeklyPercentWithRate, Slot::WeeklyPercent},
    {"RightRemappedOntoLeft", LimitsKind::WeeklyOnly, Slot::SessionPercentWithRate,
     Slot::WeeklyPercentWithRate, std::nullopt},
    {"RightRemappedBesideModelSlot", LimitsKind::WeeklyOnly, Slot::SessionAndFable,
     Slot::SonnetPercent, Slot::WeeklyAndFable},
    {"BothSessionSlotsRemappedToWeekly", LimitsKind::WeeklyOnly, Slot::SessionTime,
     Slot::SessionPercent, std::nullopt},
};

class ClaudeRightSlotTest : public ::quillmere::testing::TableTest<RightCase> {};

TABLE_TEST_P(ClaudeRightSlotTest, ResolvesAgainstTheLeftSlot)
{
    const RightCase& c = GetParam();
    const std::optional<UsageLimits> limits = limitsOf(c.limits);
    EXPECT_EQ(resolvedRightColumn(c.right, c.left, pointer(limits)), c.resolved);
}

INSTANTIATE_TABLE(Cases, ClaudeRightSlotTest, kRightCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ClaudeOfferedSlotsTest, AllButOffWithoutLimits)
{
    // QList equality also compares order, so the offer must follow the order of
    // allClaudeMenuBarSlots, not merely hold the same slots.
    QList<Slot> expected = allClaudeMenuBarSlots();
    expected.removeAll(Slot::Off);
    EXPECT_EQ(availableMenuBarSlots(nullptr), expected);
    const std::optional<UsageLimits> limits = limitsOf(LimitsKind::SessionAndWeek);
    EXPECT_EQ(availableMenuBarSlots(pointer(limits)), expected);
}

TEST(ClaudeOfferedSlotsTest, WeeklyOnlyLimitsOfferNoSessionSlot)
{
    const std::optional<UsageLimits> limits = limitsOf(LimitsKind::WeeklyOnly);
    const QList<Slot> offered = availableMenuBarSlots(pointer(limits));
    // Pairs with a session half are withheld too, although their weekly or Fable half could still
    // be shown.
    for (const Slot slot : {Slot::SessionPercent, Slot::SessionTime, Slot::SessionPercentWithRate,
                            Slot::SessionPercentAndTime, Slot::SessionPercentAndResetTime,
                            Slot::SessionAndWeekly, Slot::SessionAndFable, Slot::Off}) {
        EXPECT_FALSE(offered.contains(slot)) << toRaw(slot).toStdString();
    }
    // These limits hold no Sonnet or Fable window, yet such slots are still offered: the offer
    // looks at whether a session window exists, while isAvailable below asks for the data.
    for (const Slot slot : {Slot::WeeklyPercent, Slot::DesignPercent, Slot::WeeklyAndFable,
                            Slot::SonnetPercentWithRate}) {
        EXPECT_TRUE(offered.contains(slot)) << toRaw(slot).toStdString();
    }
}

struct SuggestCase {
    const char* name;
    LimitsKind limits;
    Slot left;
    Slot suggested;
};

// With weekly limits only, the proposal is Fable when its window exists, else the week's
// percentage with its reset time. Otherwise a left slot about the week, Design and WeeklyAndFable
// included, gets SessionPercentWithRate, and a session, model or Off slot gets
// WeeklyPercentWithRate. Missing limits follow this second rule.
const SuggestCase kSuggestCases[] = {
    {"WeeklyOnlyWithFable", LimitsKind::WeeklyOnlyWithFable, Slot::SessionPercent,
     Slot::FablePercent},
    {"WeeklyOnlyWithoutFable", LimitsKind::WeeklyOnly, Slot::WeeklyPercent,
     Slot::WeeklyPercentAndResetTime},
    {"WeeklyLeft", LimitsKind::SessionAndWeek, Slot::WeeklyPercentAndTime,
     Slot::SessionPercentWithRate},
    {"DesignLeft", LimitsKind::None, Slot::DesignPercent, Slot::SessionPercentWithRate},
    {"WeeklyAndFableLeft", LimitsKind::SessionAndWeek, Slot::WeeklyAndFable,
     Slot::SessionPercentWithRate},
    {"SessionLeft", LimitsKind::SessionAndWeek, Slot::SessionPercent, Slot::WeeklyPercentWithRate},
    {"ModelLeft", LimitsKind::SessionAndWeek, Slot::OpusPercent, Slot::WeeklyPercentWithRate},
    {"OffLeft", LimitsKind::None, Slot::Off, Slot::WeeklyPercentWithRate},
};

class ClaudeSuggestedRightSlotTest : public ::quillmere::testing::TableTest<SuggestCase> {};

TABLE_TEST_P(ClaudeSuggestedRightSlotTest, ProposesAComplement)
{
    const SuggestCase& c = GetParam();
    const std::optional<UsageLimits> limits = limitsOf(c.limits);
    EXPECT_EQ(suggestedRightColumn(c.left, pointer(limits)), c.suggested);
}

INSTANTIATE_TABLE(Cases, ClaudeSuggestedRightSlotTest, kSuggestCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Session and weekly data are passed as flags, while Fable's is read from the limits, so
// fableHasData decides the JSON instead of an argument.
struct AvailabilityCase {
    const char* name;
    Slot slot;
    bool sessionHasData;
    bool weeklyHasData;
    bool fableHasData;
    bool available;
};

// A pair needs just one of its halves. Design depends on the weekly flag. SonnetMissing fails with
// all three flags set because the JSON built below never holds a Sonnet window.
const AvailabilityCase kAvailabilityCases[] = {
    {"OffAlways", Slot::Off, false, false, false, true},
    {"SessionWithData", Slot::SessionTime, true, false, false, true},
    {"SessionWithoutData", Slot::SessionPercentWithRate, false, true, true, false},
    {"DesignNeedsTheWeek", Slot::DesignPercent, true, false, false, false},
    {"PairEitherWindow", Slot::SessionAndWeekly, false, true, false, true},
    {"PairNeitherWindow", Slot::SessionAndWeekly, false, false, true, false},
    {"SessionAndFableFromFable", Slot::SessionAndFable, false, false, true, true},
    {"WeeklyAndFableNeither", Slot::WeeklyAndFable, true, false, false, false},
    {"FableSlotWithFable", Slot::FablePercentAndResetTime, false, false, true, true},
    {"FableSlotWithoutFable", Slot::FablePercent, true, true, false, false},
    {"SonnetMissing", Slot::SonnetPercentWithRate, true, true, true, false},
};

class ClaudeSlotAvailabilityTest : public ::quillmere::testing::TableTest<AvailabilityCase> {};

TABLE_TEST_P(ClaudeSlotAvailabilityTest, NeedsItsWindowsData)
{
    const AvailabilityCase& c = GetParam();
    QJsonObject json;
    if (c.fableHasData) {
        json.insert(QStringLiteral("seven_day_fable"), window(5, kMenuBarDay));
    } else {
        // No data is written as a window at 0 % without a reset, not as a missing key, so the
        // check has to see past a window that is merely present.
        json.insert(QStringLiteral("seven_day_fable"), window(0, std::nullopt));
    }
    const UsageLimits limits = samples::limits(json);
    EXPECT_EQ(isAvailable(c.slot, c.sessionHasData, c.weeklyHasData, &limits), c.available);
}

INSTANTIATE_TABLE(Cases, ClaudeSlotAvailabilityTest, kAvailabilityCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The level is the colour expected when Alert is passed as the fallback; weeklyOnly leaves the
// session window out.
struct MenuBarLevelCase {
    const char* name;
    Slot slot;
    bool weeklyOnly;
    Level level;
};

// Weekly 80 % with half the week gone (caution), Opus 80 % (its threshold: caution; its pace:
// caution too with a day left), Fable under pace, Sonnet missing; the fallback is Alert.
const MenuBarLevelCase kMenuBarLevelCases[] = {
    {"OffFallsBack", Slot::Off, false, Level::Alert},
    {"SessionFallsBack", Slot::SessionPercent, false, Level::Alert},
    {"SessionWeeklyOnlyFollowsWeek", Slot::SessionTime, true, Level::Caution},
    {"WeeklyFollowsWeek", Slot::WeeklyPercent, false, Level::Caution},
    {"DesignLikeWeekly", Slot::DesignPercent, false, Level::Caution},
    {"SessionAndWeeklyTakesWorse", Slot::SessionAndWeekly, false, Level::Alert},
    {"SessionAndWeeklyWeeklyOnly", Slot::SessionAndWeekly, true, Level::Caution},
    {"SessionAndFableTakesWorse", Slot::SessionAndFable, false, Level::Alert},
    {"WeeklyAndFable", Slot::WeeklyAndFable, false, Level::Caution},
    {"MissingSonnetIsNormal", Slot::SonnetPercentWithRate, false, Level::Normal},
    {"OpusThreshold", Slot::OpusPercent, false, Level::Caution},
    {"FableUnderPace", Slot::FablePercentAndTime, false, Level::Normal},
};

class ClaudeSlotLevelTest : public ::quillmere::testing::TableTest<MenuBarLevelCase> {};

TABLE_TEST_P(ClaudeSlotLevelTest, ColoursBySlot)
{
    const MenuBarLevelCase& c = GetParam();
    // 302400 s is half of the 604800-second week, so an even pace would stand at 50 %: 80 % used
    // is ahead of it, 10 % is well under.
    QJsonObject json{{QStringLiteral("seven_day"), window(80, 302400)},
                     {QStringLiteral("seven_day_opus"), window(80, 302400)},
                     {QStringLiteral("seven_day_fable"), window(10, 302400)}};
    // Whether this window exists decides whose level a session slot takes. With it SessionTime's
    // sibling SessionPercent gives Alert; without it SessionTime follows the week and gives
    // Caution, though the fallback is the same.
    if (!c.weeklyOnly) {
        json.insert(QStringLiteral("five_hour"), window(99, 600));
    }
    const UsageLimits limits = samples::limits(json);
    // Weekly slots give Caution despite the Alert passed in, so they ignore the fallback. A
    // missing Sonnet window gives Normal and does not borrow the fallback either.
    EXPECT_EQ(dangerLevel(c.slot, &limits, Level::Alert, kNow), c.level);
}

INSTANTIATE_TABLE(Cases, ClaudeSlotLevelTest, kMenuBarLevelCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// One Opus window and its expected level under each of two measures. The rows call window() during
// static initialisation and so read kNow, which is initialised first because its definition comes
// earlier in this translation unit.
struct OpusCase {
    const char* name;
    QJsonObject opus;
    Level threshold;
    Level pace;
};

// A day left: 85.7 % of the week gone.
const OpusCase kOpusCases[] = {
    {"Below75", window(74.9, kMenuBarDay), Level::Normal, Level::Normal},
    {"At75", window(75, kMenuBarDay), Level::Caution, Level::Normal},
    {"At90AheadOfPace", window(90, kMenuBarDay), Level::Alert, Level::Caution},
    {"ResetPassed", window(95, -1), Level::Normal, Level::Normal},
    {"NoResetInstant", window(95, std::nullopt), Level::Normal, Level::Normal},
};

// The thresholds include their limits: 74.9 is Normal, 75 is Caution and 90 is Alert. Pace
// compares with the share of the week gone, (604800 - 86400) / 604800 = 85.7 %, so 75 is behind it
// and stays Normal while 90 is ahead and gives Caution. A reset that is past or unknown gives
// Normal on both measures, even at 95 %.
class ClaudeOpusLevelTest : public ::quillmere::testing::TableTest<OpusCase> {};

TABLE_TEST_P(ClaudeOpusLevelTest, PlainSlotsUseThresholdsPaceSlotUsesPace)
{
    const OpusCase& c = GetParam();
    const UsageLimits limits = samples::limits({{QStringLiteral("seven_day_opus"), c.opus}});
    EXPECT_EQ(dangerLevel(Slot::OpusPercent, &limits, Level::Normal, kNow), c.threshold);
    EXPECT_EQ(dangerLevel(Slot::OpusPercentAndResetTime, &limits, Level::Normal, kNow),
              c.threshold);
    // Only the slot that shows the rate is coloured by pace; the two above share the threshold
    // result.
    EXPECT_EQ(dangerLevel(Slot::OpusPercentWithRate, &limits, Level::Normal, kNow), c.pace);
}

INSTANTIATE_TABLE(Cases, ClaudeOpusLevelTest, kOpusCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct StyleCase {
    const char* name;
    std::optional<const char*> stored;
    TimeDisplayStyle style;
};

// The stored word must match in full: "clock" is not taken for "clockTime" and falls back to
// Countdown, as an absent value does.
const StyleCase kStyleCases[] = {
    {"Absent", std::nullopt, TimeDisplayStyle::Countdown},
    {"Countdown", "countdown", TimeDisplayStyle::Countdown},
    {"ClockTime", "clockTime", TimeDisplayStyle::ClockTime},
    {"Both", "both", TimeDisplayStyle::Both},
    {"Unknown", "clock", TimeDisplayStyle::Countdown},
};

class ClaudeTimeDisplayStyleTest : public ::quillmere::testing::TableTest<StyleCase> {};

TABLE_TEST_P(ClaudeTimeDisplayStyleTest, ReadsTheStoredStyle)
{
    const StyleCase& c = GetParam();
    // A fresh folder for each case keeps one row's stored style from reaching the next. It is
    // declared before the preferences, so it is destroyed, and its folder removed, after them.
    const QTemporaryDir folder;
    base::Preferences preferences(folder.filePath(QStringLiteral("preferences.json")));
    // The absent case writes nothing, so the key is truly missing rather than set to some blank
    // value.
    if (c.stored) {
        preferences.setString(kClaudeTimeDisplayStyleKey, QString::fromUtf8(*c.stored));
    }
    EXPECT_EQ(storedTimeDisplayStyle(preferences, kClaudeTimeDisplayStyleKey), c.style);
}

INSTANTIATE_TABLE(Cases, ClaudeTimeDisplayStyleTest, kStyleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// An empty `window` means there is no window at all; a window without a reset instant is a
// separate case, and both give a dash.
struct ResetTextCase {
    const char* name;
    TimeDisplayStyle style;
    std::optional<QJsonObject> window;
    const char* text;
};

// Read at 08:00 UTC.
const ResetTextCase kResetTextCases[] = {
    {"CountdownAhead", TimeDisplayStyle::Countdown, window(10, 7500), "2h 5m"},
    {"ClockAhead", TimeDisplayStyle::ClockTime, window(10, 7500), "10:05 AM"},
    {"BothAhead", TimeDisplayStyle::Both, window(10, 7500), "2h 5m \u00b7 10:05 AM"},
    {"CountdownPassed", TimeDisplayStyle::Countdown, window(10, -180), "\u2014"},
    // The clock keeps showing a reset that has just passed.
    {"ClockPassed", TimeDisplayStyle::ClockTime, window(10, -180), "7:57 AM"},
    {"BothPassed", TimeDisplayStyle::Both, window(10, -180), "\u2014"},
    {"ClockWithoutInstant", TimeDisplayStyle::ClockTime, window(10, std::nullopt), "\u2014"},
    {"CountdownWithoutWindow", TimeDisplayStyle::Countdown, std::nullopt, "\u2014"},
    {"AfternoonClock", TimeDisplayStyle::ClockTime, window(10, 27600), "3:40 PM"},
};

// 7500 s is 2 h 5 min, so from 08:00 the clock reads 10:05 AM; 27600 s is 7 h 40 min and reads
// 3:40 PM. Three minutes after the reset, the clock style alone still shows 7:57 AM, while Both
// drops its clock part along with the countdown.
class ClaudeResetTextTest : public ::quillmere::testing::TableTest<ResetTextCase> {};

TABLE_TEST_P(ClaudeResetTextTest, WritesTheResetInTheStyle)
{
    const ResetTextCase& c = GetParam();
    std::optional<UsageWindow> resetWindow;
    if (c.window) {
        resetWindow = UsageWindow::fromJson(*c.window);
    }
    SlotTextOptions options;
    options.now = kNow;
    options.style = c.style;
    // Zone and locale are pinned because the expected texts are UTC times in the American 12-hour
    // form; the machine's own settings could change both the hour and the AM/PM.
    options.timeZone = QTimeZone::utc();
    options.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    // Decoded as UTF-8 because the expected texts hold a dash and a middle dot, which lie outside
    // ASCII.
    EXPECT_EQ(resetText(resetWindow, options), QString::fromUtf8(c.text));
}

INSTANTIATE_TABLE(Cases, ClaudeResetTextTest, kResetTextCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ClaudeModelSlotReadingTest, RoundedVariantRoundsHalvesUp)
{
    // 42.5 is exact in binary, so it is a true half: rounding halves up gives 43, while the plain
    // reading gives 42.
    const UsageLimits limits =
        samples::limits({{QStringLiteral("seven_day_sonnet"), window(42.5, 302400)}});
    SlotTextOptions options;
    options.now = kNow;
    EXPECT_EQ(modelSlotReading(Slot::SonnetPercentWithRate, &limits, options).text,
              QStringLiteral("S: 42%"));
    EXPECT_EQ(roundedModelSlotReading(Slot::SonnetPercentWithRate, &limits, options).text,
              QStringLiteral("S: 43%"));
    // Without the rate in the slot, the reading is the default-constructed one, even though the
    // Sonnet window is there.
    EXPECT_EQ(modelSlotReading(Slot::SonnetPercent, &limits, options), SlotReading{});
}

} // namespace
} // namespace quillmere::providers::claude
