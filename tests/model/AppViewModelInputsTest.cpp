#include "AppViewModelFixture.h"
#include "base/Clock.h"
#include "core/MenuBarSegment.h"
#include "insights/BestToolNow.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/claude/limits/UsageWindow.h"
#include "providers/claude/pool/UsagePoolSummary.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "support/TableTest.h"
#include "system/CloudKeyValueStore.h"
#include "system/EventWait.h"

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

namespace quillmere::app::testing {
namespace {

using core::ToolID;
using history::DailyUsageHistory;
using providers::claude::ClaudeTokenSyncService;

const base::Instant kInputsNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// A table row: which Claude accounts exist, what the user named the primary one, whether the
// tool is on; then the pool titles and best-tool names expected, in order. "CL#" stands for
// an extra account's default label, "CL" followed by its index.
struct InputsCase {
    const char* name;
    bool primary;       // false: the user left the primary account out
    QStringList extras; // folder names in the home folder
    const char* primaryDisplayName;
    bool claudeEnabled;
    QStringList poolTitles;
    QStringList bestNames;
};

const InputsCase kInputsCases[] = {
    {"OnlyThePrimaryIsTheBareToolName", true, {}, nullptr, true, {"Claude"}, {"Claude"}},
    {"PrimaryWithDisplayName", true, {}, "Work", true, {"Work"}, {"Claude (Work)"}},
    {"TwoExtrasWithoutPrimaryAreLabelled",
     false,
     {".claude-a", ".claude-b"},
     nullptr,
     true,
     {"CL#", "CL#"},
     {"Claude (CL#)", "Claude (CL#)"}},
    {"PrimaryAndExtraAreBothLabelled",
     true,
     {".claude-a"},
     nullptr,
     true,
     {"Claude", "CL#"},
     {"Claude (CL1)", "Claude (CL#)"}}, // the primary account's index is 1
    {"DisabledToolLeavesTheRankingButStaysInThePool", true, {}, nullptr, false, {"Claude"}, {}},
};

class AppViewModelInputsTest : public AppViewModelFixture,
                               public ::quillmere::testing::TableRow<InputsCase> {};

QString expectedTitle(QString title, const QList<qint64>& indexes, int& next)
{
    if (title.contains(QLatin1Char('#'))) {
        title.replace(QLatin1Char('#'), QString::number(indexes.value(next++)));
    }
    return title;
}

TABLE_TEST_P(AppViewModelInputsTest, ListsTheClaudeAccountsInOrder)
{
    const InputsCase& c = GetParam();
    if (c.primary) {
        m_home.write(QStringLiteral(".claude/settings.json"), "{}");
    } else {
        m_accountPreferences.setPrimaryUntracked(true, accounts::AccountKind::Claude);
    }
    for (const QString& folder : c.extras) {
        m_home.write(folder + QStringLiteral("/settings.json"), "{}");
    }
    if (c.primaryDisplayName) {
        m_accountPreferences.setDisplayName(QString::fromUtf8(c.primaryDisplayName),
                                            accounts::primaryID(accounts::AccountKind::Claude));
    }
    model().start();
    model().setEnabledToolIDs(c.claudeEnabled ? QSet<ToolID>{ToolID::Claude} : QSet<ToolID>{});
    model().rebuildAccounts();
    QList<qint64> indexes;
    for (const auto* extra : model().secondaryClaudeVMs()) {
        indexes.append(extra->account().index);
    }

    QStringList pool;
    for (const auto& input : model().usagePoolInputs(kInputsNow)) {
        EXPECT_EQ(input.providerName, QStringLiteral("Claude"));
        pool.append(input.title);
    }
    int next = 0;
    QStringList expectedPool;
    for (const QString& title : c.poolTitles) {
        expectedPool.append(expectedTitle(title, indexes, next));
    }
    EXPECT_EQ(pool, expectedPool);

    QStringList best;
    for (const insights::BestToolNowAccount& account : model().bestToolNowAccounts(kInputsNow)) {
        EXPECT_EQ(account.toolKey, QStringLiteral("claude"));
        best.append(account.name);
    }
    next = 0;
    QStringList expectedBest;
    for (const QString& name : c.bestNames) {
        expectedBest.append(expectedTitle(name, indexes, next));
    }
    EXPECT_EQ(best, expectedBest);
}

INSTANTIATE_TABLE(Cases, AppViewModelInputsTest, kInputsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class AppViewModelAccountInputsTest : public AppViewModelFixture {
protected:
    // Claude on with two extra accounts and no primary one, both at half their 5-hour window
    // with an hour left: 80 % of the time gone.
    void twoExtraClaudeAccountsAtHalf()
    {
        m_accountPreferences.setPrimaryUntracked(true, accounts::AccountKind::Claude);
        m_home.write(QStringLiteral(".claude-a/settings.json"), "{}");
        m_home.write(QStringLiteral(".claude-b/settings.json"), "{}");
        model().start();
        model().setEnabledToolIDs({ToolID::Claude});
        ASSERT_EQ(model().secondaryClaudeVMs().size(), 2);
        const base::Instant now = m_clock.now();
        for (auto* extra : model().secondaryClaudeVMs()) {
            providers::claude::UsageLimits limits;
            limits.five_hour =
                providers::claude::UsageWindow(50, std::nullopt, (now + 3600).toIso8601());
            extra->applyUsage(limits);
        }
    }
};

TEST_F(AppViewModelAccountInputsTest, ExtraAccountCarriesItsReadingAndId)
{
    m_clock.setNow(kInputsNow - 60); // before anything sleeps on it: the reading's time
    m_accountPreferences.setPrimaryUntracked(true, accounts::AccountKind::Claude);
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    model().start();
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 1);
    auto* extra = model().secondaryClaudeVMs().first();
    providers::claude::UsageLimits limits;
    limits.five_hour =
        providers::claude::UsageWindow(30, std::nullopt, (kInputsNow + 3600).toIso8601());
    limits.seven_day =
        providers::claude::UsageWindow(10, std::nullopt, (kInputsNow + 4 * 86400).toIso8601());
    extra->applyUsage(limits);

    const auto pool = model().usagePoolInputs(kInputsNow);
    ASSERT_EQ(pool.size(), 1);
    EXPECT_EQ(pool[0].id, extra->id());
    EXPECT_TRUE(pool[0].isConnected);
    EXPECT_EQ(pool[0].lastUpdated, kInputsNow - 60);
    EXPECT_EQ(pool[0].windows.size(), 2);
    const auto best = model().bestToolNowAccounts(kInputsNow);
    ASSERT_EQ(best.size(), 1);
    EXPECT_EQ(best[0].accountID, extra->id());
    EXPECT_EQ(best[0].windows.size(), 2);

    // A failed read keeps the limits but no longer counts as connected.
    extra->setErrorMessage(QStringLiteral("Timed out."));
    EXPECT_FALSE(model().usagePoolInputs(kInputsNow).first().isConnected);
    EXPECT_EQ(model().usagePoolInputs(kInputsNow).first().windows.size(), 2);
}

TEST_F(AppViewModelAccountInputsTest, PrimaryNeedingSetupTakesPartUnconnected)
{
    m_home.write(QStringLiteral(".claude/settings.json"), "{}");
    fake(ToolID::Claude).setupNeeded = true;
    model().start();
    model().setEnabledToolIDs({ToolID::Claude});

    const auto pool = model().usagePoolInputs(kInputsNow);
    ASSERT_EQ(pool.size(), 1);
    EXPECT_FALSE(pool[0].isConnected);
    EXPECT_EQ(pool[0].id, accounts::primaryID(accounts::AccountKind::Claude));
    const auto best = model().bestToolNowAccounts(kInputsNow);
    ASSERT_EQ(best.size(), 1);
    EXPECT_FALSE(best[0].isConnected);
    EXPECT_FALSE(best[0].accountID.has_value());
}

TEST_F(AppViewModelAccountInputsTest, ThePoolLeadsTheTrayOnlyWhenSwitchedOn)
{
    twoExtraClaudeAccountsAtHalf();
    const auto poolSegments = [this] {
        QList<core::MenuBarSegment> pool = model().menuBarSegments(false);
        pool.removeIf([](const core::MenuBarSegment& segment) { return !segment.isUsagePool; });
        return pool;
    };
    EXPECT_TRUE(poolSegments().isEmpty());

    m_accountPreferences.setShowUsagePoolInMenuBar(true);
    const QList<core::MenuBarSegment> segments = model().menuBarSegments(false);
    ASSERT_FALSE(segments.isEmpty());
    const core::MenuBarSegment& pool = segments.first();
    EXPECT_TRUE(pool.isUsagePool);
    EXPECT_EQ(pool.toolID, ToolID::Claude);
    EXPECT_EQ(pool.text, QStringLiteral("50%"));
    EXPECT_EQ(pool.delta, QStringLiteral("\u25BC30%"));
    EXPECT_TRUE(pool.isUnderRate);
    EXPECT_EQ(pool.dangerLevel, core::MenuBarDangerLevel::Normal);
    EXPECT_EQ(pool.accountLabel, QStringLiteral("ALL"));
    EXPECT_TRUE(pool.routesToHome);

    // One member left: no pool to show.
    const QString dropped = model().secondaryClaudeVMs().last()->id();
    m_accountPreferences.setUsagePoolMember(dropped, false,
                                            {model().secondaryClaudeVMs().first()->id(), dropped});
    EXPECT_TRUE(poolSegments().isEmpty());
}

TEST_F(AppViewModelAccountInputsTest, AMutedClaudeLeavesThePoolVisible)
{
    twoExtraClaudeAccountsAtHalf();
    m_accountPreferences.setShowUsagePoolInMenuBar(true);
    ASSERT_EQ(model().visibleMenuBarSegments().size(), 3); // the pool, then both accounts
    model().mute(ToolID::Claude);
    const QList<core::MenuBarSegment> visible = model().visibleMenuBarSegments();
    ASSERT_EQ(visible.size(), 1);
    EXPECT_TRUE(visible.first().isUsagePool);
    EXPECT_EQ(visible.first().text, QStringLiteral("50%"));
}

// --- Daily-history account tags --------------------------------------------------------------

class DailyHistoryTagsTest : public AppViewModelFixture {
protected:
    DailyHistoryTagsTest()
    {
        m_store.setFolder(m_home.file(QStringLiteral("sync")));
        ClaudeTokenSyncService::Environment environment;
        environment.store = &m_store;
        environment.preferences = &m_preferences;
        environment.clock = &m_clock;
        environment.home = m_home.path();
        m_service = std::make_unique<ClaudeTokenSyncService>(environment);
        m_tokenSync = m_service.get();
    }

    static QByteArray identity(const char* account)
    {
        return QByteArray(R"({"oauthAccount":{"accountUuid":")") + account + "\"}}";
    }

    bool waitForKeys(qsizetype count) const
    {
        return system::testing::waitUntil(
            [this, count] { return m_service->accountKeyByFolder().size() == count; });
    }

    base::ManualClock m_clock;
    system::CloudKeyValueStore m_store;
    std::unique_ptr<ClaudeTokenSyncService> m_service;
};

TEST_F(DailyHistoryTagsTest, PendingUntilResolvedThenKnown)
{
    m_home.write(QStringLiteral(".claude/settings.json"), "{}");
    m_home.write(QStringLiteral(".claude.json"), identity("primary-uuid"));
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    m_home.write(QStringLiteral(".claude-work/.claude.json"), identity("work-uuid"));
    model().start();
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 1);

    const auto first = model().dailyHistoryAccountTags();
    EXPECT_EQ(first.value(QStringLiteral("claude")), DailyUsageHistory::AccountTag::pending());
    EXPECT_EQ(first.value(QStringLiteral("claude-work")), DailyUsageHistory::AccountTag::pending());
    ASSERT_TRUE(waitForKeys(2));

    const auto resolved = model().dailyHistoryAccountTags();
    ASSERT_EQ(resolved.size(), 2);
    const QString primaryKey = m_service->accountKeyByFolder().value(
        ClaudeTokenSyncService::folderKey(m_home.file(QStringLiteral(".claude"))));
    const QString workKey = m_service->accountKeyByFolder().value(
        ClaudeTokenSyncService::folderKey(m_home.file(QStringLiteral(".claude-work"))));
    EXPECT_NE(primaryKey, workKey);
    EXPECT_EQ(resolved.value(QStringLiteral("claude")),
              DailyUsageHistory::AccountTag::known(primaryKey));
    EXPECT_EQ(resolved.value(QStringLiteral("claude-work")),
              DailyUsageHistory::AccountTag::known(workKey));
}

TEST_F(DailyHistoryTagsTest, FolderKnownOnlyByItsNameIsLeftUntagged)
{
    m_home.write(QStringLiteral(".claude/settings.json"), "{}");
    m_home.write(QStringLiteral(".claude.json"), identity("primary-uuid"));
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    model().start();
    static_cast<void>(model().dailyHistoryAccountTags());
    ASSERT_TRUE(waitForKeys(2));

    const auto tags = model().dailyHistoryAccountTags();
    EXPECT_TRUE(tags.contains(QStringLiteral("claude")));
    EXPECT_FALSE(tags.contains(QStringLiteral("claude-work")));
}

TEST_F(DailyHistoryTagsTest, ExtraAccountsOfADisabledToolAreNotTagged)
{
    m_home.write(QStringLiteral(".claude/settings.json"), "{}");
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    model().start();
    model().setEnabledToolIDs({});
    model().rebuildAccounts();

    const auto tags = model().dailyHistoryAccountTags();
    EXPECT_EQ(tags.keys(), QStringList{QStringLiteral("claude")});
}

TEST_F(DailyHistoryTagsTest, ACodexAccountIsTaggedOnceItsSignInNamesIt)
{
    QDir().mkpath(m_home.file(QStringLiteral(".codex-work/sessions")));
    QDir().mkpath(m_home.file(QStringLiteral(".codex-home/sessions")));
    // An access token whose claims name the ChatGPT account "acct-w".
    m_home.write(
        QStringLiteral(".codex-work/auth.json"),
        R"({"tokens":{"access_token":"eyJhbGciOiJub25lIn0.)"
        R"(eyJodHRwczovL2FwaS5vcGVuYWkuY29tL2F1dGgiOnsiY2hhdGdwdF9hY2NvdW50X2lkIjoiYWNjdC13In19)"
        R"(.sig","refresh_token":"r"}})");
    model().start();
    model().setEnabledToolIDs({ToolID::Codex});
    model().rebuildAccounts();
    ASSERT_EQ(model().secondaryCodexVMs().size(), 2);

    const auto tags = model().dailyHistoryAccountTags();
    // The scope is the first 12 bytes of SHA-256("acct-w").
    EXPECT_EQ(
        tags.value(QStringLiteral("codex-work")),
        DailyUsageHistory::AccountTag::known(QStringLiteral("codex:555390740628d67626f4bef4")));
    EXPECT_FALSE(tags.contains(QStringLiteral("codex-home"))); // signed out: no account yet
    const QSet<QString> slots = model().dailyHistoryAccountSlots();
    EXPECT_TRUE(slots.contains(QStringLiteral("codex-work")));
    EXPECT_TRUE(slots.contains(QStringLiteral("codex-home")));
}

} // namespace
} // namespace quillmere::app::testing
