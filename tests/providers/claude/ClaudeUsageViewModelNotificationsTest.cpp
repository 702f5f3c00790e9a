#include "ClaudeLimitsSamples.h"
#include "accounts/AccountPreferences.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ProviderUsageViewModel.h"
#include "insights/AllowanceChangeNotifier.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/KeychainService.h"
#include "providers/common/ProviderResetNotifier.h"
#include "support/PostingDiagnostics.h"
#include "support/TempHome.h"
#include "support/UnderUseSwitch.h"
#include "system/MemorySecretStore.h"
#include "system/NotificationDiagnosticsService.h"
#include "system/RecordingNotificationCenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace quillmere::providers::claude {
namespace {

using samples::window;

constexpr double kDay = 86400.0;

// Opens the reading state the refresh and the transcript parser normally set.
class ReadingViewModel : public ClaudeUsageViewModel {
public:
    using ClaudeUsageViewModel::ClaudeUsageViewModel;
    using ClaudeUsageViewModel::setLastUpdated;
    using ClaudeUsageViewModel::setTokenData;
};

// A view model on a manual clock with private preferences, and a limit-reset notifier that
// publishPass() feeds. Notices from the delivery hook land in `m_delivered`, reset
// announcements in `m_notices`.
class ClaudeUsageViewModelNotificationsTest : public ::testing::Test {
protected:
    ClaudeUsageViewModelNotificationsTest()
    {
        ClaudeUsageViewModel::Environment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.keychain = &m_keychain;
        environment.home = m_home.path();
        environment.hasPrimaryAccount = [] { return false; };
        environment.parseTranscripts = false;
        environment.deliver = [this](const core::ProviderNotice& notice,
                                     const std::function<void(bool)>& done) {
            m_delivered.append(notice);
            if (done) {
                done(m_deliveryWorks);
            }
        };
        m_model = std::make_unique<ReadingViewModel>(std::move(environment));
    }

    // A fresh weekly reading `secondsToReset` after samples::kNow, with today's cost so far.
    void readWeek(double percent, double secondsToReset, double todayCost)
    {
        m_model->setUsageLimits(
            samples::limits({{QStringLiteral("seven_day"), window(percent, secondsToReset)}}));
        m_model->setLastUpdated(m_clock.now());
        ParseResult totals;
        totals.todayCost = todayCost;
        m_model->setTokenData(totals);
        m_model->recordAllowanceReading();
    }

    QList<core::ProviderNotice> allowanceNotices() const
    {
        QList<core::ProviderNotice> result;
        for (const core::ProviderNotice& notice : m_delivered) {
            if (notice.identifier == QStringLiteral("qm.claude.allowance")) {
                result.append(notice);
            }
        }
        return result;
    }

    void applySession(double percent, double secondsToReset)
    {
        m_model->applyLimits(
            samples::limits({{QStringLiteral("five_hour"), window(percent, secondsToReset)}}));
    }

    // What a widget publish pass hands the limit-reset notifier of the Claude view model.
    void publishPass() { m_resetNotifier.observeProviders({m_model.get()}); }

    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock{samples::kNow};
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    accounts::AccountPreferences m_accountPreferences{m_preferences};
    system::MemorySecretStore m_secrets{m_clock};
    KeychainService m_keychain{m_secrets, m_preferences, m_home.path()};
    system::RecordingNotificationCenter m_notices{m_clock};
    std::unique_ptr<system::NotificationDiagnosticsService> m_diagnostics =
        quillmere::testing::diagnosticsPostingTo(m_notices);
    providers::ProviderResetNotifier m_resetNotifier{providers::ProviderResetNotifier::Environment{
        &m_preferences, &m_accountPreferences, m_diagnostics.get(), &m_clock}};
    QList<core::ProviderNotice> m_delivered;
    bool m_deliveryWorks = true;
    std::unique_ptr<ReadingViewModel> m_model;
};

TEST_F(ClaudeUsageViewModelNotificationsTest, SmallerAllowanceIsNoticedOncePerWeek)
{
    // Last week: 40 points for $12. This week: 30 points for $6, a third less per point.
    readWeek(10, 3 * kDay, 0);
    readWeek(50, 3 * kDay, 12);
    m_clock.advance(7 * kDay);
    readWeek(10, 10 * kDay, 0);
    readWeek(40, 10 * kDay, 6);

    const QList<core::ProviderNotice> notices = allowanceNotices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.front().title, QStringLiteral("Claude: weekly allowance looks smaller"));
    EXPECT_TRUE(notices.front().body.contains(QStringLiteral("about 33% less work")));
    EXPECT_FALSE(notices.front().playsSound);

    readWeek(45, 10 * kDay, 7);
    EXPECT_EQ(allowanceNotices().size(), 1);
    EXPECT_EQ(m_model->allowanceNotifier().tracker().notifiedResetAt, samples::kNow + 10 * kDay);
}

TEST_F(ClaudeUsageViewModelNotificationsTest, UndeliveredAllowanceNoticeComesAgain)
{
    readWeek(10, 3 * kDay, 0);
    readWeek(50, 3 * kDay, 12);
    m_clock.advance(7 * kDay);
    readWeek(10, 10 * kDay, 0);
    m_deliveryWorks = false;
    readWeek(40, 10 * kDay, 6);
    EXPECT_FALSE(m_model->allowanceNotifier().tracker().notifiedResetAt.has_value());

    m_deliveryWorks = true;
    readWeek(41, 10 * kDay, 6.2);
    EXPECT_EQ(allowanceNotices().size(), 2);
    EXPECT_TRUE(m_model->allowanceNotifier().tracker().notifiedResetAt.has_value());
}

TEST_F(ClaudeUsageViewModelNotificationsTest, StaleLimitsRecordNoAllowanceReading)
{
    m_model->setUsageLimits(samples::limits({{QStringLiteral("seven_day"), window(10, 3 * kDay)}}));
    m_model->setLastUpdated(m_clock.now());
    m_model->setTokenData(ParseResult{});
    m_clock.advance(660);
    m_model->recordAllowanceReading();
    EXPECT_FALSE(m_model->allowanceNotifier().tracker().week.has_value());
    EXPECT_FALSE(m_preferences.data(QStringLiteral("QM.claude.allowanceChange")).has_value());
}

TEST_F(ClaudeUsageViewModelNotificationsTest, AllowanceTrackerOutlivesTheViewModel)
{
    readWeek(10, 3 * kDay, 2);
    const insights::AllowanceChangeTracker before = m_model->allowanceNotifier().tracker();
    ASSERT_TRUE(before.week.has_value());
    m_model.reset();
    const insights::AllowanceChangeNotifier reopened(
        QStringLiteral("QM.claude"), QStringLiteral("Claude"), m_preferences,
        insights::AllowanceChangeNotifier::Deliver(), m_clock);
    EXPECT_EQ(reopened.tracker(), before);
}

// The publish passes judge the resets; an applied reading feeds the notifier nothing itself.
TEST_F(ClaudeUsageViewModelNotificationsTest, FullSessionIsAnnouncedOnceByThePublishPass)
{
    applySession(100, 1800);
    publishPass();
    EXPECT_TRUE(m_notices.added().isEmpty());

    m_clock.advance(1800);
    applySession(3, 18000);
    EXPECT_TRUE(m_notices.added().isEmpty());
    publishPass();
    ASSERT_EQ(m_notices.added().size(), 1);
    EXPECT_EQ(m_notices.added().front().title, QStringLiteral("Claude is available again"));

    publishPass();
    m_clock.advance(120);
    applySession(5, 17880);
    publishPass();
    EXPECT_EQ(m_notices.added().size(), 1);
}

TEST_F(ClaudeUsageViewModelNotificationsTest, AReadingWithoutAPublishPassAnnouncesNothing)
{
    applySession(100, 1800);
    m_clock.advance(1800);
    applySession(3, 18000);
    EXPECT_TRUE(m_notices.added().isEmpty());
}

TEST_F(ClaudeUsageViewModelNotificationsTest, RoomToSpareWaitsForItsSwitch)
{
    const auto applyWeek = [this] {
        m_model->applyLimits(
            samples::limits({{QStringLiteral("seven_day"), window(20, 36 * 3600.0)}}));
    };
    const auto roomNotices = [this] {
        return std::count_if(m_delivered.cbegin(), m_delivered.cend(), [](const auto& notice) {
            return notice.identifier == QStringLiteral("qm.claude.underuse");
        });
    };
    ASSERT_TRUE(
        quillmere::testing::underUseWaitsForItsSwitch(m_preferences, applyWeek, roomNotices));
    EXPECT_EQ(m_delivered.back().title, QStringLiteral("Claude: you have room to spare"));
    EXPECT_EQ(m_delivered.back().body, quillmere::testing::kRoomToSpareWeekBody);
}

TEST_F(ClaudeUsageViewModelNotificationsTest, AlmostFullSessionIsNotAnnounced)
{
    applySession(99.5, 1800);
    publishPass();
    m_clock.advance(1800);
    applySession(3, 18000);
    publishPass();
    EXPECT_TRUE(m_notices.added().isEmpty());
}

} // namespace
} // namespace quillmere::providers::claude
