/*
 * Tests the field that takes an OpenCode Go workspace id and session cookie, first its Save rule
 * as a table and then the whole widget. The cookie goes to the keyring and the workspace to the
 * preferences, so many tests check both places to show that an action changes the two together or
 * neither. Each widget test arranges the keyring, preferences and environment, builds the field,
 * types, and waits for save() or remove() to finish. m_changes counts the field's change callback,
 * which is expected once after a success and not at all after a failure.
 */
#include "ui/settings/providers/OpenCodeGoWebField.h"

#include "ShownButtons.h"
#include "base/Preferences.h"
#include "providers/ReplyTable.h"
#include "providers/keys/APIKeyStore.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QCoroTask>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::settings {
namespace {

const QString kGoCookieAccount = QStringLiteral("opencode-go-cookie");

// One row of the Save rule: the two typed texts, whether a cookie is already saved, and whether
// Save is then enabled. A saved cookie stands in for a typed one, but nothing stands in for the
// workspace.
struct GoSaveEnabledCase {
    const char* name;
    const char* workspace;
    const char* cookie;
    bool cookieSaved;
    bool enabled;
};

// The rule trims both texts and then looks for the lower-case "wrk_" prefix, so "  wrk_1\n" passes
// while "WRK_1" and a full dashboard address do not. A bare "wrk_" passes here as well; it is
// save() that refuses it.
const GoSaveEnabledCase kGoSaveEnabledCases[] = {
    {"NothingTyped", "", "", false, false},
    {"WorkspaceWithoutCookie", "wrk_1", "", false, false},
    {"WorkspaceAndCookie", "wrk_1", "abc", false, true},
    {"WorkspaceWithSavedCookie", "wrk_1", "", true, true},
    {"BlankCookieCountsAsNone", "wrk_1", "  \n", false, false},
    {"TrimmedWorkspace", "  wrk_1\n", "abc", false, true},
    {"PrefixAloneEnables", "wrk_", "abc", false, true},
    {"DashboardAddressDoesNot", "https://opencode.ai/workspace/wrk_1", "abc", false, false},
    {"UpperCasePrefixDoesNot", "WRK_1", "abc", false, false},
};

class OpenCodeGoSaveEnabledTest : public ::quillmere::testing::TableTest<GoSaveEnabledCase> {};

TABLE_TEST_P(OpenCodeGoSaveEnabledTest, SaveNeedsAWorkspaceIdAndACookie)
{
    const GoSaveEnabledCase& c = GetParam();
    EXPECT_EQ(OpenCodeGoWebField::canSave(QString::fromUtf8(c.workspace),
                                          QString::fromUtf8(c.cookie), c.cookieSaved),
              c.enabled);
}

INSTANTIATE_TABLE(Cases, OpenCodeGoSaveEnabledTest, kGoSaveEnabledCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The field over a memory keyring and its own preferences, with no cookie or workspace in the
// environment.
class OpenCodeGoWebFieldTest : public ::testing::Test {
protected:
    // Builds a new field on each call, so a test can put values in the keyring, preferences or
    // environment first. The callback captures the fixture, which must therefore outlive the
    // field.
    std::unique_ptr<OpenCodeGoWebField> field()
    {
        return std::make_unique<OpenCodeGoWebField>(m_preferences, [this] { ++m_changes; });
    }
    static void type(OpenCodeGoWebField& shown, const QString& workspace, const QString& cookie)
    {
        shown.workspaceEntry()->setText(workspace);
        shown.cookieEntry()->setText(cookie);
    }
    std::optional<QString> storedWorkspace() const
    {
        return m_preferences.string(OpenCodeGoWebField::kWorkspaceKey);
    }

    // The order of these members matters: m_preferences takes its file path from m_home, so m_home
    // has to be constructed before it and destroyed after it.
    quillmere::testing::TempHome m_home;
    quillmere::testing::ScopedKeyring m_keyring;
    quillmere::testing::ScopedVariable m_cookie{"OPENCODE_GO_AUTH_COOKIE", std::nullopt};
    quillmere::testing::ScopedVariable m_workspace{"OPENCODE_GO_WORKSPACE_ID", std::nullopt};
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    int m_changes = 0;
};

TEST_F(OpenCodeGoWebFieldTest, WithNothingAnywhereBothEntriesShowAndSaveWaits)
{
    const auto shown = field();
    EXPECT_FALSE(shown->cookieSaved());
    // isHidden() reads the entry's own flag and so gives an answer although the field is never put
    // on screen; isVisible() would be false here whatever the field did.
    EXPECT_FALSE(shown->cookieEntry()->isHidden());
    EXPECT_EQ(shown->cookieEntry()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(shown->workspaceEntry()->text(), QString());
    EXPECT_FALSE(shown->saveButton()->isEnabled());
}

TEST_F(OpenCodeGoWebFieldTest, SavesTheCookieAndTheTrimmedWorkspace)
{
    const auto shown = field();
    type(*shown, QStringLiteral("  wrk_abc \n"), QStringLiteral(" sess-1 "));
    EXPECT_TRUE(shown->saveButton()->isEnabled());
    // save() is a coroutine. waitFor() runs an event loop until it has finished, so the checks
    // below see its final state.
    QCoro::waitFor(shown->save());
    EXPECT_EQ(m_keyring.raw(kGoCookieAccount), QByteArray("sess-1"));
    EXPECT_EQ(storedWorkspace(), QStringLiteral("wrk_abc"));
    EXPECT_EQ(shown->workspaceEntry()->text(), QStringLiteral("wrk_abc"));
    EXPECT_EQ(shown->cookieEntry()->text(), QString()); // never shown again
    EXPECT_TRUE(shown->cookieSaved());
    EXPECT_TRUE(shown->cookieEntry()->isHidden());
    EXPECT_EQ(shown->errorText(), std::nullopt);
    EXPECT_EQ(m_changes, 1);
}

TEST_F(OpenCodeGoWebFieldTest, TheWorkspacePrefixAloneIsRefusedAndNothingIsStored)
{
    const auto shown = field();
    // The prefix alone is enough to enable Save, so this refusal has to come from save() itself,
    // before it writes to either store.
    type(*shown, QStringLiteral("wrk_"), QStringLiteral("sess-1"));
    QCoro::waitFor(shown->save());
    EXPECT_EQ(shown->errorText(), OpenCodeGoWebField::kInvalidWorkspace);
    EXPECT_EQ(m_keyring.raw(kGoCookieAccount), std::nullopt);
    EXPECT_EQ(storedWorkspace(), std::nullopt);
    // The cookie stays typed after the refusal, so only the workspace needs correcting.
    EXPECT_EQ(shown->cookieEntry()->text(), QStringLiteral("sess-1"));
    EXPECT_EQ(m_changes, 0);
}

TEST_F(OpenCodeGoWebFieldTest, AStoredCookieLetsTheWorkspaceBeSavedAlone)
{
    // Stored before the field is built, because the field is asked about a saved cookie straight
    // after construction.
    ASSERT_TRUE(QCoro::waitFor(
        providers::keys::APIKeyStore::save(QStringLiteral("sess-1"), kGoCookieAccount)));
    const auto shown = field();
    EXPECT_TRUE(shown->cookieSaved());
    type(*shown, QStringLiteral("wrk_2"), QString());
    EXPECT_TRUE(shown->saveButton()->isEnabled());
    QCoro::waitFor(shown->save());
    EXPECT_EQ(storedWorkspace(), QStringLiteral("wrk_2"));
    // The empty cookie entry means "keep the saved one": saving the workspace must not overwrite
    // the keyring entry with nothing.
    EXPECT_EQ(m_keyring.raw(kGoCookieAccount), QByteArray("sess-1"));
    EXPECT_EQ(m_changes, 1);
}

TEST_F(OpenCodeGoWebFieldTest, ACookieOnlyFromTheEnvironmentCountsAsSaved)
{
    // These replace the unset variables of the fixture for this test and must be in place before
    // field() is called.
    quillmere::testing::ScopedVariable cookie("OPENCODE_GO_AUTH_COOKIE", QByteArray("env"));
    quillmere::testing::ScopedVariable workspace(
        "OPENCODE_GO_WORKSPACE_ID", QByteArray("https://opencode.ai/workspace/wrk_env/go"));
    const auto shown = field();
    EXPECT_TRUE(shown->cookieSaved());
    // An address in the environment is reduced to its id.
    EXPECT_EQ(shown->workspaceEntry()->text(), QStringLiteral("wrk_env"));
}

TEST_F(OpenCodeGoWebFieldTest, AFailedKeyringSaveStoresNeitherValue)
{
    const auto shown = field();
    type(*shown, QStringLiteral("wrk_1"), QStringLiteral("sess-1"));
    // The workspace is kept in the preferences, which still work here. Its absence below shows
    // that save() does not go on to write it once the keyring has refused the cookie.
    m_keyring.secrets().failWith(QStringLiteral("The keyring is locked."));
    QCoro::waitFor(shown->save());
    EXPECT_EQ(shown->errorText(), OpenCodeGoWebField::kSaveFailed);
    EXPECT_EQ(storedWorkspace(), std::nullopt);
    EXPECT_EQ(shown->cookieEntry()->text(), QStringLiteral("sess-1")); // kept for another try
    EXPECT_EQ(m_changes, 0);
}

TEST_F(OpenCodeGoWebFieldTest, RemoveForgetsTheCookieAndTheWorkspace)
{
    ASSERT_TRUE(QCoro::waitFor(
        providers::keys::APIKeyStore::save(QStringLiteral("sess-1"), kGoCookieAccount)));
    m_preferences.setString(OpenCodeGoWebField::kWorkspaceKey, QStringLiteral("wrk_1"));
    const auto shown = field();
    // One removal covers both stores, and the callback fires once for the pair rather than once
    // per value.
    QCoro::waitFor(shown->remove());
    EXPECT_EQ(m_keyring.raw(kGoCookieAccount), std::nullopt);
    EXPECT_EQ(storedWorkspace(), std::nullopt);
    EXPECT_FALSE(shown->cookieSaved());
    EXPECT_EQ(shown->workspaceEntry()->text(), QString());
    EXPECT_EQ(m_changes, 1);
}

// Removing the stored cookie is the field's one destructive action: only "Remove" reads red.
TEST_F(OpenCodeGoWebFieldTest, OnlyRemoveReadsRed)
{
    ASSERT_TRUE(QCoro::waitFor(
        providers::keys::APIKeyStore::save(QStringLiteral("sess-1"), kGoCookieAccount)));
    const auto shown = field();
    const QStringList texts = testing::shownButtonTexts(*shown);
    // Both buttons are required to be present first; without "Save" on show, finding "Remove" as
    // the only red button would prove little.
    ASSERT_TRUE(texts.contains(QStringLiteral("Remove"))) << texts.join(u'|').toStdString();
    ASSERT_TRUE(texts.contains(QStringLiteral("Save"))) << texts.join(u'|').toStdString();
    EXPECT_EQ(testing::redButtonTexts(*shown), QStringList{QStringLiteral("Remove")});
}

TEST_F(OpenCodeGoWebFieldTest, RemovingWithoutAStoredCookieStillClearsTheWorkspace)
{
    m_preferences.setString(OpenCodeGoWebField::kWorkspaceKey, QStringLiteral("wrk_1"));
    const auto shown = field();
    // Having no cookie to delete counts as success, so the workspace is still cleared, no error
    // appears and the change is reported.
    QCoro::waitFor(shown->remove());
    EXPECT_EQ(shown->errorText(), std::nullopt);
    EXPECT_EQ(storedWorkspace(), std::nullopt);
    EXPECT_EQ(m_changes, 1);
}

TEST_F(OpenCodeGoWebFieldTest, AFailedRemovalKeepsBothValues)
{
    ASSERT_TRUE(QCoro::waitFor(
        providers::keys::APIKeyStore::save(QStringLiteral("sess-1"), kGoCookieAccount)));
    m_preferences.setString(OpenCodeGoWebField::kWorkspaceKey, QStringLiteral("wrk_1"));
    const auto shown = field();
    // The failure starts only after the field has been built with its cookie read as saved. The
    // workspace must then survive too, or a cookie would be left without its workspace.
    m_keyring.secrets().failWith(QStringLiteral("The keyring is locked."));
    QCoro::waitFor(shown->remove());
    EXPECT_EQ(shown->errorText(), OpenCodeGoWebField::kRemoveFailed);
    EXPECT_EQ(storedWorkspace(), QStringLiteral("wrk_1"));
    EXPECT_TRUE(shown->cookieSaved());
    EXPECT_EQ(m_changes, 0);
}

} // namespace
} // namespace quillmere::ui::settings
