/*
 * Checks how usage levels are announced, read from settings and saved. The crossing tests feed
 * readings to the static evaluate, which takes the time, the levels and the previous state and
 * returns the levels to announce together with the next state; the caller must hand that state
 * back on the next call. The trailing 5, 10800 and 360 are the re-arm margin in percent, the
 * cooldown and the dwell in seconds. Further tests cover the parsing and joining of level lists,
 * and saving state through preferences in a temporary folder.
 */
#include "core/ThresholdNotifier.h"

#include "base/Preferences.h"
#include "support/TableTest.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace quillmere::insights {
namespace {

struct Reading {
    double at; // seconds after the start
    double percent;
    std::vector<int> announced;
};

struct CrossingCase {
    const char* name;
    std::vector<Reading> readings;
};

// Ordered comparisons with NaN are false, so neither "at or above 70" nor "below 65" holds for
// such a reading.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A level re-arms after 360 s strictly below the level minus 5. For 70 that means below 65, so
// 65.0 held from 60 to 1000 changes nothing. The two short dips, 10 to 369 and 800 to 1159, last
// 359 s each; the 70.0 between them must end the first one, or the reading at 800 would already
// count 790 s. From 10 to 370 is exactly 360 s, which is enough.
const CrossingCase kCrossingCases[] = {
    {"ExactlyAtLevelAnnounces", {{0, 70.0, {70}}, {60, 80.0, {}}}},
    {"JumpAnnouncesOnlyTheHighest", {{0, 10.0, {}}, {60, 95.0, {90}}, {120, 99.0, {}}}},
    {"InsideTheBandStaysAnnounced",
     {{0, 72.0, {70}}, {60, 65.0, {}}, {1000, 65.0, {}}, {1100, 71.0, {}}}},
    {"ShortDipDoesNotReArm",
     {{0, 72.0, {70}}, {10, 64.9, {}}, {369, 70.0, {}}, {800, 64.9, {}}, {1159, 70.0, {}}}},
    {"DwellReArmsAfterCooldown",
     {{0, 72.0, {70}}, {10, 64.9, {}}, {370, 64.9, {}}, {400, 70.0, {70}}}},
    {"NaNNeitherAnnouncesNorReArms",
     {{0, kNaN, {}}, {10, 75.0, {70}}, {20, kNaN, {}}, {1000, kNaN, {}}, {1010, 75.0, {}}}},
    {"OverLimitAnnouncesTheTopLevel", {{0, 130.0, {90}}}},
};

class ThresholdCrossingTest : public ::quillmere::testing::TableTest<CrossingCase> {};

TABLE_TEST_P(ThresholdCrossingTest, AnnouncesEachCrossingOnce)
{
    const QList<int> levels{70, 90};
    ThresholdNotifier::State state;
    for (const Reading& reading : GetParam().readings) {
        const auto result =
            ThresholdNotifier::evaluate(base::Instant{1'000'000.0 + reading.at}, levels, state,
                                        reading.percent, 5.0, 10800.0, 360.0);
        EXPECT_EQ(result.toNotify, QList<int>(reading.announced.begin(), reading.announced.end()))
            << "at " << reading.at << " s, " << reading.percent << " %";
        // Without this each reading would start from an empty state, and 80.0 after 70.0 would
        // announce level 70 a second time.
        state = result.state;
    }
}

INSTANTIATE_TABLE(Cases, ThresholdCrossingTest, kCrossingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ThresholdNotifierTest, JumpMarksEveryCrossedLevelAtNow)
{
    const base::Instant now{5000.0};
    // 95 passes both levels at once. Only 90 is announced, yet 70 has to be marked as well, or a
    // following reading could announce it late.
    const auto result = ThresholdNotifier::evaluate(now, {70, 90}, {}, 95.0, 5, 10800, 360);
    EXPECT_EQ(result.state.notified, (QSet<int>{70, 90}));
    EXPECT_EQ(result.state.lastFired.value(70), now);
    EXPECT_EQ(result.state.lastFired.value(90), now);
}

TEST(ThresholdNotifierTest, CooldownHoldsAnArmedLevelForThreeHours)
{
    const base::Instant fired{10'000.0};
    ThresholdNotifier::State state;
    // The level has a firing time but is not in notified, so it is armed and only the cooldown
    // holds it back. After 3600 s it stays silent; at exactly 10800 s it fires, so the bound is
    // inclusive.
    state.lastFired.insert(70, fired);
    const QList<int> levels{70, 90};
    EXPECT_TRUE(ThresholdNotifier::evaluate(fired + 3600, levels, state, 75.0, 5, 10800, 360)
                    .toNotify.isEmpty());
    EXPECT_EQ(
        ThresholdNotifier::evaluate(fired + 10800, levels, state, 75.0, 5, 10800, 360).toNotify,
        QList<int>{70});
}

TEST(ThresholdNotifierTest, ReArmingClearsNotifiedAndLastFiredButKeepsBelowSince)
{
    ThresholdNotifier::State state;
    state.notified = {70, 33}; // 33 is no longer a level: it passes through
    state.lastFired.insert(70, base::Instant{0});
    // Below since 100 and read at 460 makes 360 s, exactly the dwell, and 10 is under 65, so level
    // 70 re-arms. Clearing lastFired too lets the next crossing fire without waiting for the
    // cooldown. belowSince stays at 100 and does not move to 460.
    state.belowSince.insert(70, base::Instant{100});
    const auto result =
        ThresholdNotifier::evaluate(base::Instant{460}, {70}, state, 10.0, 5, 10800, 360);
    EXPECT_EQ(result.state.notified, QSet<int>{33});
    EXPECT_FALSE(result.state.lastFired.contains(70));
    EXPECT_EQ(result.state.belowSince.value(70), base::Instant{100});
}

struct LevelsCase {
    const char* name;
    const char* text;
    QList<int> expected;
};

// Levels run from 1 to 100, both included, and come out ascending with repeats merged. A bad piece
// costs only itself: "50.5,abc,,60" still yields 60.
const LevelsCase kLevelsCases[] = {
    {"SortedWithoutDuplicates", "90,70,70", {70, 90}},
    {"OutOfRangeDropped", "0,150,50", {50}},
    // A piece is a whole integer: one with a space in it is no level.
    {"PieceWithASpaceDropped", "10, 20", {10}},
    {"PieceWithATrailingSpaceDropped", "70 ,90", {90}},
    {"BoundsKept", "100,1,101,-5", {1, 100}},
    {"FractionsAndWordsDropped", "50.5,abc,,60", {60}},
    {"SignAccepted", "+40", {40}},
    {"LoneSignDropped", "+,-,++5", {}},
    {"Empty", "", {}},
};

class ParseLevelsTest : public ::quillmere::testing::TableTest<LevelsCase> {};

TABLE_TEST_P(ParseLevelsTest, Parses)
{
    EXPECT_EQ(ThresholdNotifier::parseLevels(QString::fromUtf8(GetParam().text)),
              GetParam().expected);
}

INSTANTIATE_TABLE(Cases, ParseLevelsTest, kLevelsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class ThresholdStoreTest : public ::testing::Test {
protected:
    // Must stay above defaults: members are built in declaration order, and defaults takes its
    // path from this folder. Destruction runs in reverse, so the preferences go before the folder
    // does.
    QTemporaryDir dir;
    base::Preferences defaults{dir.filePath(QStringLiteral("preferences.json"))};

    // The notifier works on the fixture's own preferences, so a test can plant raw keys before a
    // load or inspect them after a save. The first argument is the prefix of those keys.
    ThresholdNotifier notifier(QList<int> levels)
    {
        return ThresholdNotifier{
            QStringLiteral("QM.zai"), std::move(levels), 5, 10800, 360, &defaults};
    }
};

TEST_F(ThresholdStoreTest, EffectiveLevelsFollowTheSettings)
{
    EXPECT_EQ(ThresholdNotifier::effectiveLevels({50, 75, 90}, defaults), (QList<int>{50, 75, 90}));
    defaults.setBool(QStringLiteral("QM.notifyEvery10Percent"), true);
    // The tens from 10 to 90 are merged with the given levels: 50 and 90 are in both lists but
    // appear once, and 75 falls between 70 and 80.
    EXPECT_EQ(ThresholdNotifier::effectiveLevels({50, 75, 90}, defaults),
              (QList<int>{10, 20, 30, 40, 50, 60, 70, 75, 80, 90}));
    // An empty base wins over the switch, which is still on here.
    EXPECT_TRUE(ThresholdNotifier::effectiveLevels({}, defaults).isEmpty());
    defaults.setString(QStringLiteral("QM.notificationLevels"), QString());
    defaults.setBool(QStringLiteral("QM.notifyEvery10Percent"), false);
    EXPECT_TRUE(ThresholdNotifier::effectiveLevels({70, 90}, defaults).isEmpty());
}

struct EffectiveLevelsCase {
    const char* name;
    QList<int> base;
    std::optional<const char*> userLevels; // "QM.notificationLevels"; absent: unset
    bool everyTen;
    QList<int> expected;
};

// The user's list first takes the place of the base, then the tens are merged in. That is why 95
// and 100 survive when the setting names them, though the tens themselves end at 90.
const EffectiveLevelsCase kEffectiveLevelsCases[] = {
    {"BaseAsGiven", {50, 75, 90}, {}, false, {50, 75, 90}},
    {"UserLevelsReplaceTheBase", {70, 90}, "50,75", false, {50, 75}},
    // Every tenth percent reaches 90 even where no other list holds it.
    {"EveryTenAddsNinetyToUserLevelsWithoutIt",
     {70, 90},
     "50,75",
     true,
     {10, 20, 30, 40, 50, 60, 70, 75, 80, 90}},
    {"EveryTenFillsAnEmptySetting", {70, 90}, "", true, {10, 20, 30, 40, 50, 60, 70, 80, 90}},
    {"EveryTenWithBaseLevelsOnly", {70, 90}, {}, true, {10, 20, 30, 40, 50, 60, 70, 80, 90}},
    {"EveryTenStopsAtNinety",
     {70, 90},
     "95,100",
     true,
     {10, 20, 30, 40, 50, 60, 70, 80, 90, 95, 100}},
    {"EmptySettingSwitchesAllOff", {70, 90}, "", false, {}},
    {"EmptyBaseIgnoresTheSettings", {}, "50,75", true, {}},
};

class EffectiveLevelsTest : public ThresholdStoreTest,
                            public ::quillmere::testing::TableRow<EffectiveLevelsCase> {};

TABLE_TEST_P(EffectiveLevelsTest, JoinsTheSettings)
{
    const EffectiveLevelsCase& c = GetParam();
    // An absent value leaves the key unwritten, which is a different case from writing a list
    // without levels.
    if (c.userLevels) {
        defaults.setString(QStringLiteral("QM.notificationLevels"),
                           QString::fromUtf8(*c.userLevels));
    }
    defaults.setBool(QStringLiteral("QM.notifyEvery10Percent"), c.everyTen);
    EXPECT_EQ(ThresholdNotifier::effectiveLevels(c.base, defaults), c.expected);
}

INSTANTIATE_TABLE(Cases, EffectiveLevelsTest, kEffectiveLevelsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ThresholdStoreTest, StateSurvivesARoundTripAndEmptyNotifiedRemovesTheKey)
{
    const ThresholdNotifier store = notifier({70, 90});
    ThresholdNotifier::State state;
    // A QSet has no dependable order, so the save has to sort the levels for the text to be
    // "70,90" each time.
    state.notified = {90, 70};
    state.lastFired.insert(70, base::Instant{1234.5});
    state.belowSince.insert(90, base::Instant{99.0});
    store.saveState(state);
    EXPECT_EQ(defaults.string(QStringLiteral("QM.zai.notifiedThresholds")),
              QStringLiteral("70,90"));
    EXPECT_EQ(store.loadState(), state);

    // Saving must also remove what the earlier save wrote. A leftover lastFired key would come
    // back on the next load and hold the level in cooldown.
    store.saveState({});
    EXPECT_FALSE(defaults.contains(QStringLiteral("QM.zai.notifiedThresholds")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("QM.zai.lastFired.70")));
    EXPECT_EQ(store.loadState(), ThresholdNotifier::State{});
}

TEST_F(ThresholdStoreTest, WrongTypesReadAsAbsent)
{
    // Each piece is judged alone: "x", the empty piece and " 90" with its space are dropped. 150
    // is kept, since loading does not apply the 1 to 100 range of parseLevels.
    defaults.setString(QStringLiteral("QM.zai.notifiedThresholds"),
                       QStringLiteral("70,x,,150, 90"));
    // Text in place of a time must leave the level without a firing time, not give it a made-up
    // one.
    defaults.setString(QStringLiteral("QM.zai.lastFired.70"), QStringLiteral("yesterday"));
    const ThresholdNotifier::State state = notifier({70}).loadState();
    EXPECT_EQ(state.notified, (QSet<int>{70, 150}));
    EXPECT_TRUE(state.lastFired.isEmpty());
}

TEST(FormatPOSIXDateTest, UsesEnglishNamesInTheGivenZone)
{
    // 2023-11-14T22:13:20Z
    const base::Instant date{1'700'000'000.0};
    EXPECT_EQ(ThresholdNotifier::formatPOSIXDate(date, QStringLiteral("'on' ddd 'at' h:mm AP"),
                                                 QTimeZone::utc()),
              QStringLiteral("on Tue at 10:13 PM"));
    // One hour east of UTC the clock shows 23:13:20, so the day is still the 14th.
    EXPECT_EQ(
        ThresholdNotifier::formatPOSIXDate(date, QStringLiteral("'on' MMM d"), QTimeZone(3600)),
        QStringLiteral("on Nov 14"));
}

} // namespace
} // namespace quillmere::insights
