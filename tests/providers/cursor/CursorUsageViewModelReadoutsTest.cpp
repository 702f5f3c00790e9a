#include "accounts/AccountPreferences.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ProviderUsageViewModel.h"
#include "core/UsageCacheFiles.h"
#include "providers/ReplyTable.h"
#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorTestReadings.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quillmere::providers::cursor {
namespace {

using core::MenuBarDangerLevel;

const base::Instant kCursorReadoutNow = base::Instant::fromSecondsSince1970(1773000000);

// A plan read 15 days into a 30-day cycle: half the cycle has gone by.
CursorUsageSummary cursorReadoutSummary(qint64 spend, qint64 limit, std::optional<bool> percentOnly,
                                        double total, double cycleDays = 30.0)
{
    return quillmere::testing::cursorHalfCycleSummary(kCursorReadoutNow, spend, limit, percentOnly,
                                                      total, cycleDays);
}

class CursorReadoutFixture {
protected:
    CursorUsageViewModel& modelWith(const CursorUsageSummary& summary)
    {
        core::cache::writeCacheFile(*summary.toJson(), QStringLiteral("cursor-usage"));
        CursorUsageViewModel::Environment environment;
        environment.clock = &clock;
        environment.preferences = &preferences;
        environment.accountPreferences = &accountPreferences;
        environment.deliver = [this](const core::ProviderNotice& notice,
                                     std::function<void(bool)> done) {
            notices.push_back(notice);
            if (done) {
                done(true);
            }
        };
        environment.accountStore = &store;
        environment.configHome = home.file(QStringLiteral(".config"));
        environment.home = home.path();
        m_model = std::make_unique<CursorUsageViewModel>(std::nullopt, environment);
        m_model->loadCaches();
        return *m_model;
    }

    quillmere::testing::TempHome home;
    quillmere::testing::ScopedKeyring keyring;
    base::Preferences preferences{home.file(QStringLiteral("preferences.json"))};
    accounts::AccountPreferences accountPreferences{preferences};
    CursorAccountStore store{preferences};
    std::vector<core::ProviderNotice> notices;
    base::ManualClock clock{kCursorReadoutNow};
    std::unique_ptr<CursorUsageViewModel> m_model;
};

struct CursorReadoutCase {
    const char* name;
    CursorUsageSummary summary;
    const char* spendingText;
    const char* percentageText;
    MenuBarDangerLevel danger;
    std::optional<MenuBarDangerLevel> pace;
    double usagePercent;
};

const CursorReadoutCase kCursorReadoutCases[] = {
    {"NoLimitKnown", cursorReadoutSummary(1234, 0, false, 0), "—", "—", MenuBarDangerLevel::Normal,
     std::nullopt, 0},
    {"PercentOnlyUnused", cursorReadoutSummary(0, 0, true, 0), "0%", "0%",
     MenuBarDangerLevel::Normal, std::nullopt, 0},
    {"PercentOnlyAhead", cursorReadoutSummary(0, 0, true, 60), "60%", "60%",
     MenuBarDangerLevel::Caution, MenuBarDangerLevel::Caution, 60},
    {"NothingSpentAt75", cursorReadoutSummary(0, 2000, false, 75), "$0/$20", "75%",
     MenuBarDangerLevel::Caution, std::nullopt, 75},
    {"NothingSpentAt90", cursorReadoutSummary(0, 2000, false, 90), "$0/$20", "90%",
     MenuBarDangerLevel::Alert, std::nullopt, 90},
    {"SpentBehindPace", cursorReadoutSummary(500, 2000, false, 0), "$5/$20", "25%",
     MenuBarDangerLevel::Normal, MenuBarDangerLevel::Normal, 25},
    {"AtTheLimit", cursorReadoutSummary(2000, 2000, false, 0), "$20/$20", "100%",
     MenuBarDangerLevel::Alert, MenuBarDangerLevel::Alert, 100},
};

class CursorReadoutTest : public CursorReadoutFixture,
                          public ::quillmere::testing::TableTest<CursorReadoutCase> {};

TABLE_TEST_P(CursorReadoutTest, ReadoutsFollowThePlan)
{
    const CursorReadoutCase& c = GetParam();
    CursorUsageViewModel& model = modelWith(c.summary);
    EXPECT_EQ(model.menuBarText(CursorDisplayMode::spending), QString::fromUtf8(c.spendingText));
    EXPECT_EQ(model.menuBarText(CursorDisplayMode::percentage),
              QString::fromUtf8(c.percentageText));
    EXPECT_EQ(model.dangerLevel(), c.danger);
    EXPECT_EQ(model.paceDangerLevel(), c.pace);
    EXPECT_EQ(model.usagePercent(), c.usagePercent);
}

INSTANTIATE_TABLE(Cases, CursorReadoutTest, kCursorReadoutCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class CursorReadoutsTest : public CursorReadoutFixture, public ::testing::Test {};

TEST_F(CursorReadoutsTest, PaceDeltaRoundsHalfAwayFromZero)
{
    // Half the cycle has gone by: 49.6 % used is 0.4 points under, 49.5 % half a point.
    EXPECT_EQ(modelWith(cursorReadoutSummary(10, 2000, false, 49.6)).paceDeltaText(),
              QStringLiteral("▲0%"));
    EXPECT_EQ(modelWith(cursorReadoutSummary(10, 2000, false, 49.5)).paceDeltaText(),
              QStringLiteral("▼1%"));
    EXPECT_EQ(modelWith(cursorReadoutSummary(10, 2000, false, 54.0)).paceDeltaText(),
              QStringLiteral("▲4%"));
}

TEST_F(CursorReadoutsTest, ModesOfADollarPlan)
{
    CursorUsageViewModel& model = modelWith(cursorReadoutSummary(1250, 2000, false, 0));
    EXPECT_EQ(model.menuBarText(CursorDisplayMode::remaining), QStringLiteral("$7.50"));
    EXPECT_EQ(model.menuBarDelta(CursorDisplayMode::percentageWithRate), QStringLiteral("▲13%"));
    EXPECT_EQ(model.menuBarDelta(CursorDisplayMode::percentage), QString());
    EXPECT_EQ(model.menuBarSecondaryText(CursorDisplayMode::percentageWithReset),
              QStringLiteral("15d 0h"));
    preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), true);
    EXPECT_EQ(model.menuBarText(CursorDisplayMode::percentage), QStringLiteral("37%"));
}

TEST_F(CursorReadoutsTest, ColumnsOnlyWithTheSplitShares)
{
    CursorUsageSummary summary = cursorReadoutSummary(500, 2000, false, 0);
    EXPECT_TRUE(modelWith(summary).availableColumns().isEmpty());
    summary.planUsage.apiPercentUsed = 75;
    CursorUsageViewModel& model = modelWith(summary);
    EXPECT_EQ(model.availableColumns().size(), 7);
    const std::optional<core::MenuBarSegment> api =
        model.columnReadout(QStringLiteral("apiPercent"));
    ASSERT_TRUE(api.has_value());
    EXPECT_EQ(api->dangerLevel, MenuBarDangerLevel::Caution);
    EXPECT_EQ(api->usagePercent, 75.0);
    EXPECT_EQ(api->text, QStringLiteral("75%"));
    EXPECT_FALSE(model.columnReadout(QStringLiteral("weekly")).has_value());
}

TEST_F(CursorReadoutsTest, MainSegmentSelectsTheMainAccount)
{
    const core::MenuBarSegment segment = modelWith(cursorReadoutSummary(500, 2000, false, 0))
                                             .menuBarSegment(CursorDisplayMode::spending);
    EXPECT_EQ(segment.accountSelectionID, QStringLiteral("tool:cursor"));
    EXPECT_EQ(segment.accountLabel, std::nullopt);
    EXPECT_EQ(segment.text, QStringLiteral("$5/$20"));
}

struct CursorLimitCase {
    const char* name;
    double cycleDays;
    double clockOffset; // seconds after the fixture's now
    std::optional<const char*> letter;
    bool countdown;
};

const CursorLimitCase kCursorLimitCases[] = {
    {"WeekShortOf28Days", 27.9, 0, "W", true},
    {"MonthAt28Days", 28.0, 0, "M", true},
    {"CycleOver", 30.0, 16 * 86400.0, std::nullopt, false},
};

class CursorLimitTest : public CursorReadoutFixture,
                        public ::quillmere::testing::TableTest<CursorLimitCase> {};

TABLE_TEST_P(CursorLimitTest, AtTheLimitCountsDownToTheCycleEnd)
{
    const CursorLimitCase& c = GetParam();
    CursorUsageViewModel& model =
        modelWith(cursorReadoutSummary(2000, 2000, false, 0, c.cycleDays));
    clock.advance(c.clockOffset);
    EXPECT_EQ(model.blockedCountdownText().has_value(), c.countdown);
    EXPECT_EQ(model.blockedWindowLetter(),
              c.letter ? std::optional<QString>(QString::fromLatin1(*c.letter)) : std::nullopt);
    // The reset date stays, even once it has passed.
    EXPECT_EQ(model.blockedUntil(), model.usageSummary().billingCycleEnd);
}

INSTANTIATE_TABLE(Cases, CursorLimitTest, kCursorLimitCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CursorBodyCase {
    const char* name;
    qint64 limit;
    double cycleDays;
    int level;
    const char* body;
};

const CursorBodyCase kCursorBodyCases[] = {
    {"DollarHalf", 2000, 30, 50, "You've used half your monthly Cursor budget."},
    {"DollarThreeQuarters", 2000, 30, 75, "75% spent. $5.12 remaining."},
    {"DollarAlmost", 2000, 30, 90, "Almost at the limit! $5.12 left."},
    {"DollarUserLevel", 2000, 30, 60, "Usage has reached 60%."},
    {"WeekHalf", 0, 7, 50, "You've used half of this week's included Cursor usage."},
    {"WeekThreeQuarters", 0, 7, 75, "75% of this week's included Cursor usage is used."},
    {"EightDaysIsAWeek", 0, 8, 50, "You've used half of this week's included Cursor usage."},
    {"MonthHalf", 0, 30, 50, "You've used half of your included Cursor usage."},
    {"NoCycleHalf", 0, 0, 50, "You've used half of your included Cursor usage."},
};

class CursorBodyTest : public ::quillmere::testing::TableTest<CursorBodyCase> {};

TABLE_TEST_P(CursorBodyTest, BodyFollowsPlanAndLevel)
{
    const CursorBodyCase& c = GetParam();
    CursorUsageSummary summary = cursorReadoutSummary(0, c.limit, c.limit < 1, 0, c.cycleDays);
    summary.planUsage.remaining = 512;
    EXPECT_EQ(CursorUsageViewModel::thresholdBody(summary, c.level), QString::fromUtf8(c.body));
}

INSTANTIATE_TABLE(Cases, CursorBodyTest, kCursorBodyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class CursorNoticesTest : public CursorReadoutFixture, public ::testing::Test {
protected:
    // Checks the levels at `percent`, as after a fresh reading.
    std::vector<QString> checkAt(double percent)
    {
        notices.clear();
        modelWith(cursorReadoutSummary(10, 2000, false, percent)).checkThresholdNotifications();
        std::vector<QString> identifiers;
        for (const core::ProviderNotice& notice : notices) {
            identifiers.push_back(notice.identifier);
        }
        return identifiers;
    }
};

TEST_F(CursorNoticesTest, HalfwayFiresOnce)
{
    EXPECT_TRUE(checkAt(49.9).empty());
    EXPECT_EQ(checkAt(50), std::vector<QString>{QStringLiteral("qm.cursor.usage.50")});
    EXPECT_TRUE(checkAt(52).empty());
    ASSERT_EQ(notices.size(), 0u);
}

TEST_F(CursorNoticesTest, AJumpPostsOnlyTheHighestLevel)
{
    EXPECT_TRUE(checkAt(40).empty());
    EXPECT_EQ(checkAt(95), std::vector<QString>{QStringLiteral("qm.cursor.usage.90")});
    EXPECT_EQ(notices.front().title, QStringLiteral("Cursor: 90% Usage Spent"));
    EXPECT_TRUE(checkAt(96).empty());
}

TEST_F(CursorNoticesTest, NamedMainAccountCarriesItsName)
{
    accountPreferences.setDisplayName(QStringLiteral("Work"), QStringLiteral("tool:cursor"));
    checkAt(60);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices.front().title, QStringLiteral("Cursor · Work: 50% Usage Spent"));
}

TEST_F(CursorNoticesTest, SwitchedOffLeavesTheStateAlone)
{
    preferences.setBool(QStringLiteral("cursor.notificationsEnabled"), false);
    EXPECT_TRUE(checkAt(80).empty());
    EXPECT_FALSE(preferences.string(QStringLiteral("QM.cursor.notifiedThresholds")).has_value());
    preferences.setBool(QStringLiteral("cursor.notificationsEnabled"), true);
    EXPECT_EQ(checkAt(80), std::vector<QString>{QStringLiteral("qm.cursor.usage.75")});
}

} // namespace
} // namespace quillmere::providers::cursor
