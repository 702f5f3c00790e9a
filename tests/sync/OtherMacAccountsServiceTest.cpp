#include "sync/OtherMacAccountsService.h"

#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "base/Preferences.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace quillmere::sync {
namespace {

const base::Instant kServiceNow = base::Instant::fromSecondsSince1970(1'800'000'000);

class OtherMacAccountsServiceTest : public ::testing::Test {
protected:
    OtherMacAccountsServiceTest()
        : m_preferences(m_home.file(QStringLiteral("prefs.json")))
        , m_accountPreferences(m_preferences)
    {
    }

    OtherMacAccounts::Account account(const char* id, const char* tool)
    {
        OtherMacAccounts::Account a;
        a.id = QString::fromLatin1(id);
        a.tool.toolID = QString::fromLatin1(tool);
        return a;
    }

    static accounts::AppAccount local(accounts::AccountKind kind, int index, bool primary)
    {
        accounts::AppAccount a;
        a.id = accounts::toRaw(kind) + QString::number(index);
        a.kind = kind;
        a.index = index;
        a.isPrimary = primary;
        return a;
    }

    // Members are built in declaration order: the preferences need a path from m_home, and
    // m_accountPreferences needs m_preferences, so this order must stay.
    quillmere::testing::TempHome m_home;
    base::Preferences m_preferences;
    accounts::AccountPreferences m_accountPreferences;
    OtherMacAccountsService m_service;
};

TEST_F(OtherMacAccountsServiceTest, OnlyClaudeAndCodexHaveAccountLists)
{
    m_service.setAccounts({account("remote:1", "claude"), account("remote:2", "cursor"),
                           account("remote:3", "codex")},
                          kServiceNow);
    EXPECT_EQ(m_service.accountsForTool(core::ToolID::Claude).size(), 1);
    EXPECT_EQ(m_service.accountsForTool(core::ToolID::Codex).size(), 1);
    EXPECT_TRUE(m_service.accountsForTool(core::ToolID::Cursor).isEmpty());
    EXPECT_FALSE(m_service.standInAccount(core::ToolID::Cursor));
    m_service.setAbsentLocal({QStringLiteral("cursor"), QStringLiteral("claude")});
    EXPECT_EQ(m_service.standInAccount(core::ToolID::Cursor)->id, QStringLiteral("remote:2"));
    EXPECT_FALSE(m_service.standInAccount(core::ToolID::Claude));
}

TEST_F(OtherMacAccountsServiceTest, DropsThePrimaryOnlyWhileAbsentAndReported)
{
    const QList<accounts::AppAccount> list = {local(accounts::AccountKind::Claude, 1, true),
                                              local(accounts::AccountKind::Claude, 2, false)};
    const QString claude = QStringLiteral("claude");
    m_service.setAbsentLocal({claude});
    EXPECT_EQ(m_service.dropPrimaryWhenAbsent(list, claude).size(), 2); // none reported
    m_service.setAccounts({account("remote:1", "claude")}, kServiceNow);
    EXPECT_EQ(m_service.dropPrimaryWhenAbsent(list, claude).size(), 1);
    // The remote account is still reported, so the primary returns purely because Claude is no
    // longer absent.
    m_service.setAbsentLocal({});
    EXPECT_EQ(m_service.dropPrimaryWhenAbsent(list, claude).size(), 2);
}

TEST_F(OtherMacAccountsServiceTest, LabelsContinuePastTheHighestLocalIndex)
{
    const QList<accounts::AppAccount> locals = {local(accounts::AccountKind::Claude, 1, true),
                                                local(accounts::AccountKind::Claude, 2, false)};
    // The locals end at index 2, so numbering starts at 3. This saved label holds CL3 for
    // remote:old, which pushes remote:new to CL4.
    m_accountPreferences.setCustomLabel(QStringLiteral("CL3"), QStringLiteral("remote:old"));
    m_service.setAccounts({account("remote:old", "claude"), account("remote:new", "claude")},
                          kServiceNow);
    const auto labels =
        m_service.accountLabels(QStringLiteral("claude"), m_accountPreferences, locals);
    EXPECT_EQ(labels.value(QStringLiteral("remote:old")), QStringLiteral("CL3"));
    EXPECT_EQ(labels.value(QStringLiteral("remote:new")), QStringLiteral("CL4"));
    EXPECT_TRUE(
        m_service.accountLabels(QStringLiteral("cursor"), m_accountPreferences, locals).isEmpty());
    // Neither remote:new's own CL4 nor a label for the two locals is in the answer.
    EXPECT_EQ(m_service.labelsInUse(QStringLiteral("remote:new"), m_accountPreferences, locals),
              QStringList{QStringLiteral("CL3")});
}

} // namespace
} // namespace quillmere::sync
