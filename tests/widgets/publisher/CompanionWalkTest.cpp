/*
 * Checks the walk over the app model's extra accounts: CompanionCards::extrasByAccount must return
 * cards under a key made of tool and folder name, and leave out accounts that are not ready. Tests
 * create account folders in a temporary home, let the model rebuild its accounts from them, give
 * some a reading and then call walk(). The last test runs the whole publisher and compares what
 * goes to the mirror with what goes to the widgets.
 */
#include "PublisherFixture.h"
#include "accounts/AccountPreferences.h"
#include "base/Calendar.h"
#include "providers/claude/ClaudeLimitsSamples.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "widgets/publisher/MirrorPush.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <QDir>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace quillmere::widgets::publisher::testing {
namespace {

using core::ToolID;
namespace samples = providers::claude::samples;

class CompanionWalkTest : public PublisherFixture {
protected:
    // Extra Claude accounts in the given folders of the home; no primary Claude account.
    void addClaudeFolders(const QStringList& folders)
    {
        // The folders and settings have to be in place before rebuildAccounts() at the end, which
        // makes the accounts from them.
        for (const QString& folder : folders) {
            m_home.write(folder + QStringLiteral("/settings.json"), "{}");
        }
        m_accountPreferences.setPrimaryUntracked(true, accounts::AccountKind::Claude);
        storeTools(QStringLiteral("QM.enabledTools"), {QStringLiteral("claude")});
        model().rebuildAccounts();
    }

    // Gives the account in `folderName` the reading `limits`; false when there is none.
    bool read(const QString& folderName, const providers::claude::UsageLimits& limits,
              const std::optional<QString>& error = std::nullopt)
    {
        for (providers::secondary::SecondaryClaudeAccountVM* vm : model().secondaryClaudeVMs()) {
            // Matches by the end of the path and stops at the first hit, so a folder name must not
            // be the ending of another one in the same test.
            if (vm->account().configDir.endsWith(folderName)) {
                // The extra accounts run on the model fixture's clock.
                app::testing::AppViewModelFixture::m_clock.setNow(kStart);
                vm->applyUsage(limits);
                // Set after the reading, so an account can hold both at once; without an argument
                // any earlier message is cleared.
                vm->setErrorMessage(error);
                return true;
            }
        }
        return false;
    }

    static providers::claude::UsageLimits someLimits()
    {
        return samples::limits(
            QJsonObject{{QStringLiteral("five_hour"), samples::window(30, 3600)}});
    }

    // Each call works out the cards anew from the model's present state, so a test can compare
    // before and after a change.
    QMap<QString, WidgetCardExtras> walk()
    {
        const CompanionCards::CardContext context{m_preferences, m_accountPreferences, kStart,
                                                  base::Calendar()};
        return CompanionCards::extrasByAccount(model(), context);
    }
};

TEST_F(CompanionWalkTest, OnlyTheExtraAccountWithAReadingGetsCards)
{
    addClaudeFolders({QStringLiteral(".claude-work"), QStringLiteral(".claude-home")});
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 2);
    ASSERT_TRUE(read(QStringLiteral(".claude-work"), someLimits()));

    const QMap<QString, WidgetCardExtras> extras = walk();
    // Both accounts exist, but .claude-home never got a reading and is missing altogether, with no
    // empty entry in its place. The key drops the folder's leading dot.
    EXPECT_EQ(extras.keys(), (QList<QString>{"claude:claude-work"}));
    const WidgetCardExtras& work = extras.value(QStringLiteral("claude:claude-work"));
    ASSERT_TRUE(work.limits.has_value());
    ASSERT_EQ(work.limits->size(), 1);
    EXPECT_EQ(work.limits->first().usedPercent, 30.0);
}

// The reading alone would give cards, as the test above shows; the error message outweighs it.
TEST_F(CompanionWalkTest, AnAccountWithAReadingAndAnErrorGetsNone)
{
    addClaudeFolders({QStringLiteral(".claude-work")});
    ASSERT_TRUE(read(QStringLiteral(".claude-work"), someLimits(),
                     QStringLiteral("The usage could not be read.")));
    EXPECT_TRUE(walk().isEmpty());
}

// One dot in front and two behind are removed, while the rest of the name stays as it is.
TEST_F(CompanionWalkTest, TheFolderNameLosesItsOuterDots)
{
    addClaudeFolders({QStringLiteral(".claude-x..")});
    ASSERT_TRUE(read(QStringLiteral(".claude-x.."), someLimits()));
    EXPECT_EQ(walk().keys(), (QList<QString>{"claude:claude-x"}));
}

TEST_F(CompanionWalkTest, ADisabledToolGetsNoCards)
{
    addClaudeFolders({QStringLiteral(".claude-work")});
    ASSERT_TRUE(read(QStringLiteral(".claude-work"), someLimits()));
    // The account got its reading while Claude was enabled, so the empty result comes from
    // switching the tool off.
    model().setEnabledToolIDs({ToolID::Kimi});
    EXPECT_TRUE(walk().isEmpty());
}

TEST_F(CompanionWalkTest, ConnectedExtraCodexAccountsGetCardsUnderTheirFolderName)
{
    // This folder is what makes the model find one extra Codex account, and it must exist before
    // the accounts are rebuilt.
    QDir().mkpath(m_home.file(QStringLiteral(".codex-work/sessions")));
    storeTools(QStringLiteral("QM.enabledTools"), {QStringLiteral("codex")});
    model().start();
    model().rebuildAccounts();
    ASSERT_EQ(model().secondaryCodexVMs().size(), 1);
    // Not connected yet: no cards.
    EXPECT_FALSE(walk().contains(QStringLiteral("codex:codex-work")));

    // The model's clock is set to the instant walk() uses before the demo readings are switched
    // on. Half of the session window has then passed, and 68 % used minus 50 % elapsed gives the
    // 18 % below.
    app::testing::AppViewModelFixture::m_clock.setNow(kStart);
    model().setUseMockSecondaryData(true);
    const QMap<QString, WidgetCardExtras> extras = walk();
    ASSERT_TRUE(extras.contains(QStringLiteral("codex:codex-work")));
    const WidgetCardExtras& work = extras.value(QStringLiteral("codex:codex-work"));
    ASSERT_TRUE(work.limits.has_value());
    ASSERT_EQ(work.limits->size(), 2);
    // Demo readings of account 2: the session at 68 %, the week at 55 %.
    EXPECT_EQ(work.limits->at(0).id, QStringLiteral("fiveHourSession"));
    EXPECT_EQ(work.limits->at(0).usedPercent, 68.0);
    // The rate shows though the account has no rate switch; 68 % half-way is over pace.
    EXPECT_EQ(work.limits->at(0).rateDeltaText, QStringLiteral("\u25B218%"));
    EXPECT_EQ(work.limits->at(0).rateColor, QStringLiteral("red"));
    EXPECT_EQ(work.limits->at(1).title, QStringLiteral("Weekly Limit"));
    // An extra account gets limits and a card order but none of these sections, and the order must
    // not name the usage rate card either.
    EXPECT_FALSE(work.tokens.has_value());
    EXPECT_FALSE(work.topSessions.has_value());
    EXPECT_FALSE(work.hermes.has_value());
    ASSERT_TRUE(work.cardOrder.has_value());
    EXPECT_FALSE(work.cardOrder->contains(QStringLiteral("usageRate")));
}

TEST_F(CompanionWalkTest, TheMirrorCarriesTheExtrasAndTheWidgetsDoNot)
{
    addClaudeFolders({QStringLiteral(".claude-work")});
    ASSERT_TRUE(read(QStringLiteral(".claude-work"), someLimits()));
    // The phone was last seen a minute before the start. The key is stored before the publisher
    // starts, so that the first publication already goes to the mirror.
    ASSERT_TRUE(m_cloud.setDouble(MirrorPush::kPhoneSeenKey, (kStart - 60).secondsSince1970));
    publisher().start(model());
    m_clock.advance(2);

    ASSERT_EQ(m_envelopes.size(), 1);
    const QString key = QStringLiteral("claude:claude-work");
    const WidgetPayload& mirrored = m_envelopes.first().payload;
    ASSERT_TRUE(mirrored.dashboards.contains(key));
    ASSERT_TRUE(mirrored.dashboards.value(key).extras.has_value());
    EXPECT_EQ(mirrored.dashboards.value(key).extras->limits->size(), 1);
    // The widgets' payload must hold the same account, or the missing extras would prove nothing.
    ASSERT_TRUE(m_lastPayload.dashboards.contains(key));
    EXPECT_EQ(m_lastPayload.dashboards.value(key).extras, std::nullopt);
}

} // namespace
} // namespace quillmere::widgets::publisher::testing
