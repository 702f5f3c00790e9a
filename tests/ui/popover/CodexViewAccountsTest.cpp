/*
 * Checks how an extra Codex account answers through the CodexViewAccount interface and how the
 * Codex view shows it. The fixture starts the app model with one extra home on a fixed clock and
 * hands out that home's view model, which each test wraps with makeCodexViewAccount. One test
 * compares the wrapper's answers with expected values; the other gives the wrapper to a
 * CodexUsageView and looks at the ids of its cards. Clock and preferences belong to the fixture,
 * so a test can change a setting and ask the same account again.
 */
#include "ui/popover/CodexViewAccounts.h"

#include "core/PopoverCard.h"
#include "model/AppViewModelFixture.h"
#include "providers/codex/CodexSessionData.h"
#include "providers/codex/CodexUsageDisplayable.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "support/TestPaths.h"
#include "ui/popover/CodexUsageView.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace quillmere::ui::popover {
namespace {

using core::ToolID;

// 2027-01-15T08:00:00Z. The tests compare exact instants, so the clock has to stand still at a
// known value.
const base::Instant kCodexExtraViewNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// One extra Codex home beside the primary one, showing its demo readings.
class CodexExtraViewTest : public app::testing::AppViewModelFixture {
protected:
    // The sessions directory and the clock are set up before start(), so the model meets the extra
    // home and the fixed time from the outset. The returned reference points at an object the
    // model holds and must not be used once the model has dropped that account.
    providers::secondary::SecondaryCodexAccountVM& arrange()
    {
        QDir().mkpath(m_home.file(QStringLiteral(".codex-work/sessions")));
        m_clock.setNow(kCodexExtraViewNow);
        model().start();
        model().setEnabledToolIDs({ToolID::Codex});
        model().setUseMockSecondaryData(true);
        EXPECT_EQ(model().secondaryCodexVMs().size(), 1);
        return *model().secondaryCodexVMs().first();
    }
};

TEST_F(CodexExtraViewTest, AnExtraAccountGivesTheFixedAnswersOfAnExtraAccount)
{
    providers::secondary::SecondaryCodexAccountVM& extra = arrange();
    const std::unique_ptr<CodexViewAccount> account = makeCodexViewAccount(extra);
    EXPECT_FALSE(account->isPrimary());
    EXPECT_FALSE(account->needsSetup());
    EXPECT_FALSE(account->requiresReconnect());
    EXPECT_TRUE(account->hasCLICredentials());
    EXPECT_FALSE(account->hasStoredCredentials());
    EXPECT_FALSE(account->isLoggingIn());
    EXPECT_TRUE(account->showRateIndicator());
    EXPECT_FALSE(account->showTokenDetails());
    EXPECT_EQ(account->sessionData(), providers::codex::CodexSessionData{});
    ASSERT_TRUE(account->sessionHistory().has_value());
    EXPECT_TRUE(account->sessionHistory()->snapshots.isEmpty());
    // The demo reading counts as connected, updated now; the next refresh is 120 s later.
    EXPECT_TRUE(account->rpcConnected());
    EXPECT_TRUE(account->webServiceConnected());
    EXPECT_EQ(account->lastUpdated(), kCodexExtraViewNow);
    EXPECT_EQ(account->nextRefreshAt(), kCodexExtraViewNow + 120.0);
    // Compares addresses: the displayable must hand out the extra account's own rate limits, not
    // an equal copy.
    EXPECT_EQ(&account->displayable().rateLimits(), &extra.rateLimits());

    // The banked-resets setting is the primary account's preference.
    EXPECT_TRUE(account->showBankedResets());
    // A string does not count as a boolean here, so "off" leaves the answer at true; only the
    // stored false below turns it off.
    m_preferences.setString(QStringLiteral("QM.codex.showBankedResets"), QStringLiteral("off"));
    EXPECT_TRUE(account->showBankedResets());
    m_preferences.setBool(QStringLiteral("QM.codex.showBankedResets"), false);
    EXPECT_FALSE(account->showBankedResets());
}

TEST_F(CodexExtraViewTest, TheCodexViewShowsAnExtraAccountsWindowsWithoutTokenCards)
{
    providers::secondary::SecondaryCodexAccountVM& extra = arrange();
    CodexUsageView view(makeCodexViewAccount(extra), m_clock, m_preferences, m_accountPreferences);
    view.setFixedWidth(340);
    view.adjustSize();
    QStringList ids;
    for (const core::PopoverCard& card : view.cards()) {
        ids.append(card.id);
    }
    EXPECT_TRUE(ids.contains(QStringLiteral("fiveHourSession")));
    EXPECT_TRUE(ids.contains(QStringLiteral("weeklyLimit")));
    EXPECT_FALSE(ids.contains(QStringLiteral("tokenUsage")));
    EXPECT_FALSE(ids.contains(QStringLiteral("topSessions")));

    const QImage image = view.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(quillmere::testing::renderFile(QStringLiteral("codex-view-extra.png"))));
}

} // namespace
} // namespace quillmere::ui::popover
