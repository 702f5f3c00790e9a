#include "ClaudeLimitsSamples.h"
#include "base/Broadcasts.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ProviderUsageViewModel.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/KeychainService.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/MemorySecretStore.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::providers::claude {
namespace {

using samples::window;

// A view model on a manual clock and private preferences, with no primary account, no
// transcripts and every notice kept in `delivered`.
class ClaudeUsageViewModelReadingsTest : public ::testing::Test {
protected:
    ClaudeUsageViewModelReadingsTest()
    {
        ClaudeUsageViewModel::Environment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.keychain = &m_keychain;
        environment.home = m_home.path();
        environment.hasPrimaryAccount = [] { return false; };
        environment.parseTranscripts = false;
        environment.deliver = [this](const core::ProviderNotice& notice,
                                     const std::function<void(bool)>&) {
            m_delivered.append(notice);
        };
        m_model = std::make_unique<ClaudeUsageViewModel>(std::move(environment));
    }

    void show(const QJsonObject& json) { m_model->setUsageLimits(samples::limits(json)); }

    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock{samples::kNow};
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    system::MemorySecretStore m_secrets{m_clock};
    KeychainService m_keychain{m_secrets, m_preferences, m_home.path()};
    QList<core::ProviderNotice> m_delivered;
    std::unique_ptr<ClaudeUsageViewModel> m_model;
};

TEST_F(ClaudeUsageViewModelReadingsTest, MenuBarShowsDotsUntilLimitsArrive)
{
    EXPECT_EQ(m_model->menuBarText(), QStringLiteral("..."));
    EXPECT_TRUE(m_model->menuBarDelta().isEmpty());
    EXPECT_EQ(m_model->dangerLevel(), core::MenuBarDangerLevel::Normal);
    // Nothing read yet: the menu bar, island and tray draw no healthy colour for the dots.
    EXPECT_EQ(m_model->menuBarDangerLevel(), core::MenuBarDangerLevel::Idle);
}

TEST_F(ClaudeUsageViewModelReadingsTest, MenuBarFollowsTheLeftSlot)
{
    show({{QStringLiteral("five_hour"), window(42.9, 9000)},
          {QStringLiteral("seven_day"), window(30, 302400)}});
    EXPECT_EQ(m_model->menuBarText(), QStringLiteral("42%"));
    EXPECT_EQ(m_model->menuBarDelta(), QStringLiteral("\u25bc7%"));

    m_model->setMenuBarLeftRaw(QStringLiteral("weeklyPercentAndTime"));
    EXPECT_EQ(m_model->menuBarText(), QStringLiteral("W: 30%"));
    EXPECT_EQ(m_model->menuBarSecondaryText(), QStringLiteral("3d 12h"));

    m_model->setMenuBarLeftRaw(QStringLiteral("off"));
    EXPECT_TRUE(m_model->menuBarText().isEmpty());
    EXPECT_DOUBLE_EQ(m_model->usagePercent(), 42.9);
}

TEST_F(ClaudeUsageViewModelReadingsTest, AReadingChangesWhenTheSessionResets)
{
    show({{QStringLiteral("five_hour"), window(95, 1800)}});
    EXPECT_EQ(m_model->dangerLevel(), core::MenuBarDangerLevel::Alert);
    m_clock.advance(1800);
    EXPECT_DOUBLE_EQ(m_model->sessionPercent(), 0.0);
    EXPECT_EQ(m_model->dangerLevel(), core::MenuBarDangerLevel::Normal);
}

TEST_F(ClaudeUsageViewModelReadingsTest, BurnRateWarnsOncePerRunOut)
{
    // Two hours to the reset at 86 %: out in 29 minutes.
    show({{QStringLiteral("five_hour"), window(86, 7200)}});
    m_model->postBurnRateNotification();
    ASSERT_EQ(m_delivered.size(), 1);
    EXPECT_EQ(m_delivered.front().identifier, QStringLiteral("qm.claude.burnrate"));
    EXPECT_TRUE(m_delivered.front().playsSound);

    m_clock.advance(60);
    m_model->postBurnRateNotification();
    EXPECT_EQ(m_delivered.size(), 1);

    // Usage slowed: the window now lasts past its reset, so the next run-out warns again.
    show({{QStringLiteral("five_hour"), window(40, 7140)}});
    m_model->postBurnRateNotification();
    show({{QStringLiteral("five_hour"), window(88, 7140)}});
    m_model->postBurnRateNotification();
    EXPECT_EQ(m_delivered.size(), 2);
}

TEST_F(ClaudeUsageViewModelReadingsTest, UsageNoticeNamesTheBusierWindow)
{
    show({{QStringLiteral("five_hour"), window(80, 9000)},
          {QStringLiteral("seven_day"), window(80, 302400)}});
    m_model->postUsageNotifications(80, 80);
    ASSERT_EQ(m_delivered.size(), 1);
    EXPECT_EQ(m_delivered.front().identifier, QStringLiteral("qm.claude.usage.80"));
    EXPECT_TRUE(m_delivered.front().playsSound);
    EXPECT_TRUE(
        m_delivered.front().body.startsWith(QStringLiteral("Weekly Limit has reached 80%.")));
}

// The menu bar's colour for the tool comes from the left slot's own level, with no test of
// whether the slot has data; a plan billed by spend alone is coloured by its spend.
struct LeftSlotLevelCase {
    const char* name;
    const char* left;
    bool spendOnly;
    core::MenuBarDangerLevel expected;
};

const LeftSlotLevelCase kLeftSlotLevelCases[] = {
    // No Opus window: the Opus threshold level is normal, not the idle of an empty slot.
    {"SlotWithoutItsWindowIsNormal", "opusPercent", false, core::MenuBarDangerLevel::Normal},
    // Session at 95 % with half an hour left runs out in about 14 minutes.
    {"SessionSlotTakesTheAccountLevel", "sessionPercentWithRate", false,
     core::MenuBarDangerLevel::Alert},
    // Weekly at 90 % with three and a half days left: ahead of the week's 50 %.
    {"WeeklySlotTakesTheWeeksPace", "weeklyPercent", false, core::MenuBarDangerLevel::Caution},
    {"SpendAt93IsCaution", "sessionPercentWithRate", true, core::MenuBarDangerLevel::Caution},
};

class ClaudeLeftSlotLevelTest : public ClaudeUsageViewModelReadingsTest,
                                public ::quillmere::testing::TableRow<LeftSlotLevelCase> {};

TABLE_TEST_P(ClaudeLeftSlotLevelTest, MenuBarLevelIsTheLeftSlotsLevel)
{
    const LeftSlotLevelCase& c = GetParam();
    if (c.spendOnly) {
        show({{QStringLiteral("spend"), samples::spend(93)}});
    } else {
        show({{QStringLiteral("five_hour"), window(95, 1800)},
              {QStringLiteral("seven_day"), window(90, 302400)}});
    }
    m_model->setMenuBarLeftRaw(QString::fromLatin1(c.left));
    EXPECT_EQ(m_model->menuBarDangerLevel(), c.expected);
}

INSTANTIATE_TABLE(Cases, ClaudeLeftSlotLevelTest, kLeftSlotLevelCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Menu-bar choices another computer synced are taken over, but only for the keys it names.
struct SyncedSettingsCase {
    const char* name;
    QStringList keys;
    const char* left;
    const char* timeStyle;
    bool showTokenDetails;
};

const SyncedSettingsCase kSyncedSettingsCases[] = {
    {"NamedKeysAreTaken",
     {QStringLiteral("QM.claude.menuBar.left"), QStringLiteral("QM.claude.timeDisplayStyle"),
      QStringLiteral("QM.claude.showTokenDetails")},
     "weeklyPercent",
     "both",
     false},
    {"OnlyTheLeftSlot",
     {QStringLiteral("QM.claude.menuBar.left")},
     "weeklyPercent",
     "countdown",
     true},
    {"DesignSwitchChangesNothing",
     {QStringLiteral("QM.claude.showClaudeDesign")},
     "sessionPercentWithRate",
     "countdown",
     true},
};

class ClaudeSyncedSettingsTest : public ClaudeUsageViewModelReadingsTest,
                                 public ::quillmere::testing::TableRow<SyncedSettingsCase> {};

TABLE_TEST_P(ClaudeSyncedSettingsTest, FollowsTheSettingsSync)
{
    const SyncedSettingsCase& c = GetParam();
    // What the settings sync wrote before it announced the keys.
    m_preferences.setString(QStringLiteral("QM.claude.menuBar.left"),
                            QStringLiteral("weeklyPercent"));
    m_preferences.setString(QStringLiteral("QM.claude.timeDisplayStyle"), QStringLiteral("both"));
    m_preferences.setBool(QStringLiteral("QM.claude.showTokenDetails"), false);
    const QStringList& keys = c.keys;
    Q_EMIT base::Broadcasts::instance().settingsDidChange(QSet<QString>(keys.begin(), keys.end()));
    EXPECT_EQ(m_model->menuBarLeftRaw(), QString::fromLatin1(c.left));
    EXPECT_EQ(m_model->timeDisplayStyleRaw(), QString::fromLatin1(c.timeStyle));
    EXPECT_EQ(m_model->showTokenDetails(), c.showTokenDetails);
}

INSTANTIATE_TABLE(Cases, ClaudeSyncedSettingsTest, kSyncedSettingsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::claude
