/*
 * Runs the account folder actions against a temporary home directory and checks both the sentence
 * they return and the state they leave behind. The path is the same throughout: a test puts
 * folders or preferences in place, calls an action with model(), then reads account discovery, the
 * manual directories or the tab selection. Folders have to be on disk before the model is asked
 * for its accounts, and a later deletion is followed by rebuildAccounts() before the lists are
 * read again. A result of std::nullopt means that nothing was refused.
 */
#include "ui/settings/accounts/AccountFolderActions.h"

#include "SettingsViewFixture.h"
#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountPreferences.h"
#include "support/TableTest.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::settings {
namespace {

using accounts::AccountKind;
namespace Actions = AccountFolderActions;

class AccountFolderActionsTest : public testing::SettingsViewFixture {
protected:
    // A folder below the temporary home holding the tool's marker file, so the scan takes it.
    QString accountFolder(const QString& relative, AccountKind kind = AccountKind::Claude)
    {
        // Claude folders are marked by settings.json; every other kind passed in gets auth.json.
        m_home.write(relative + (kind == AccountKind::Claude ? QStringLiteral("/settings.json")
                                                             : QStringLiteral("/auth.json")),
                     "{}");
        return m_home.file(relative);
    }

    // Paths come back relative to the home, so expected values don't depend on where the temporary
    // directory lies. Discovery's order is kept, and tests compare it: ".claude" comes before
    // ".claude-work".
    QStringList accountFolders(AccountKind kind)
    {
        QStringList folders;
        for (const accounts::AppAccount& account : model().accountDiscovery().accounts(kind)) {
            folders.append(QDir(m_home.path()).relativeFilePath(account.configDir));
        }
        return folders;
    }
};

struct FolderCase {
    const char* name;
    const char* chosen; // below the home; "@" links it to ".claude-work"
    AccountKind kind;
    const char* refusal; // nullptr: accepted
};

// The duplicate check compares real folders, not text: "stuff/../.claude-work/" and the link both
// lead to an existing account, and the link is refused even when chosen for the other tool. The
// clash check compares folder names: "elsewhere/claude-work" is a different folder, but without
// its leading dot ".claude-work" has the same name. Letter case is significant, so ".Claude-Work"
// is accepted.
const FolderCase kFolderCases[] = {
    {"FreshFolderIsAdded", "work", AccountKind::Claude, nullptr},
    {"MissingFolder", "nothing-here", AccountKind::Claude, "That isn't a folder."},
    {"AFileIsNoFolder", "notes.txt", AccountKind::Claude, "That isn't a folder."},
    {"SameFolderAgain", ".claude-work", AccountKind::Claude,
     "That folder is already set up as an account."},
    {"SameFolderOtherSpelling", "stuff/../.claude-work/", AccountKind::Claude,
     "That folder is already set up as an account."},
    {"SymlinkToAnAccount", "@", AccountKind::Codex, "That folder is already set up as an account."},
    {"DotsAreTrimmed", "elsewhere/claude-work", AccountKind::Claude,
     "The folder name clashes with ~/.claude-work. Rename one of them so each account has a "
     "distinct folder name."},
    {"NamesClashAcrossTools", "elsewhere/.claude-work", AccountKind::Codex,
     "The folder name clashes with ~/.claude-work. Rename one of them so each account has a "
     "distinct folder name."},
    {"CaseCounts", "elsewhere/.Claude-Work", AccountKind::Claude, nullptr},
};

// One base brings the temporary home and the model, the other the table row that GetParam()
// returns.
class AccountFolderAddTest : public AccountFolderActionsTest,
                             public ::quillmere::testing::TableRow<FolderCase> {};

TABLE_TEST_P(AccountFolderAddTest, AddsOrRefusesWithASentence)
{
    const FolderCase& c = GetParam();
    accountFolder(QStringLiteral(".claude"));
    accountFolder(QStringLiteral(".claude-work"));
    // These are bare folders without a marker file. The accepted rows therefore show that a folder
    // chosen by hand needs no marker to become an account.
    QDir(m_home.path()).mkpath(QStringLiteral("work"));
    QDir(m_home.path()).mkpath(QStringLiteral("stuff"));
    QDir(m_home.path()).mkpath(QStringLiteral("elsewhere/claude-work"));
    QDir(m_home.path()).mkpath(QStringLiteral("elsewhere/.claude-work"));
    QDir(m_home.path()).mkpath(QStringLiteral("elsewhere/.Claude-Work"));
    m_home.write(QStringLiteral("notes.txt"), "x");
    // QFile::link takes the existing target first and the name of the new link second.
    QFile::link(m_home.file(QStringLiteral(".claude-work")), m_home.file(QStringLiteral("alias")));
    model();
    const QString chosen = QString::fromUtf8(c.chosen) == QLatin1String("@")
                               ? m_home.file(QStringLiteral("alias"))
                               : m_home.file(QString::fromUtf8(c.chosen));
    const std::optional<QString> refusal = Actions::addAccountFolder(model(), chosen, c.kind);
    if (c.refusal) {
        EXPECT_EQ(refusal, QString::fromUtf8(c.refusal));
        // A refusal must come before anything is stored, or the bad folder would return as an
        // account at the next rebuild.
        EXPECT_TRUE(m_accountPreferences.manualDirectories(c.kind).isEmpty());
    } else {
        EXPECT_EQ(refusal, std::nullopt);
        // The path is stored as chosen, not in its home-relative form.
        EXPECT_EQ(m_accountPreferences.manualDirectories(c.kind), QStringList{chosen});
        // The test doesn't rebuild here, so the action itself has to bring the account list up to
        // date.
        EXPECT_TRUE(accountFolders(c.kind).contains(QDir(m_home.path()).relativeFilePath(chosen)));
    }
}

// The row's name becomes part of the test's name, so names must be unique and hold only letters,
// digits or underscores, as GoogleTest requires.
INSTANTIATE_TABLE(Cases, AccountFolderAddTest, kFolderCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(AccountFolderActionsTest, HomeRelativePaths)
{
    EXPECT_EQ(Actions::homeRelativePath(m_home.path()), QStringLiteral("~"));
    EXPECT_EQ(Actions::homeRelativePath(m_home.file(QStringLiteral(".claude-work"))),
              QStringLiteral("~/.claude-work"));
    // This path starts with the same characters as the home but isn't below it. With a home of
    // /tmp/ab it is /tmp/ab2/x, which a plain prefix test would turn into "~2/x".
    EXPECT_EQ(Actions::homeRelativePath(m_home.path() + QStringLiteral("2/x")),
              m_home.path() + QStringLiteral("2/x"));
    EXPECT_EQ(Actions::homeRelativePath(QStringLiteral("/mnt/disk/.claude-team")),
              QStringLiteral("/mnt/disk/.claude-team"));
}

TEST_F(AccountFolderActionsTest, RemoveTakesAScannedFolderThatIsGoneOffTheList)
{
    const QString work = accountFolder(QStringLiteral(".claude-work"));
    accountFolder(QStringLiteral(".claude"));
    model();
    ASSERT_EQ(accountFolders(AccountKind::Claude),
              (QStringList{QStringLiteral(".claude"), QStringLiteral(".claude-work")}));
    // The folder is deleted only after discovery has listed it, and the rebuild then reports it as
    // missing instead of silently forgetting it.
    QDir(work).removeRecursively();
    model().rebuildAccounts();
    // An ASSERT, because the removal below would prove nothing if the folder weren't on the
    // missing list first.
    ASSERT_EQ(model().accountDiscovery().missingFolders(AccountKind::Claude), QStringList{work});
    Actions::removeMissingFolder(model(), work, AccountKind::Claude);
    EXPECT_TRUE(model().accountDiscovery().missingFolders(AccountKind::Claude).isEmpty());
}

TEST_F(AccountFolderActionsTest, RemovingAScannedAccountExcludesItAndTrackBringsItBack)
{
    accountFolder(QStringLiteral(".claude"));
    const QString work = accountFolder(QStringLiteral(".claude-work"));
    model();
    // Taken as a copy: removing the account changes the list it comes from, and a reference into
    // that list could dangle. Index 1 is ".claude-work", since ".claude" is listed first.
    const accounts::AppAccount account = model().accountDiscovery().claudeAccounts().at(1);
    Actions::removeAccount(model(), account);
    EXPECT_EQ(accountFolders(AccountKind::Claude), QStringList{QStringLiteral(".claude")});
    const QList<accounts::UntrackedFolder> untracked =
        model().accountDiscovery().untrackedFolders(AccountKind::Claude);
    // Removing a scanned account leaves its folder on disk, so the scan still meets it. The
    // Dismissed reason keeps it out of the accounts while it can still be offered for tracking.
    // The ASSERT also makes the call of first() below valid.
    ASSERT_EQ(untracked, (QList<accounts::UntrackedFolder>{
                             {work, accounts::UntrackedFolder::Reason::Dismissed}}));
    EXPECT_EQ(Actions::untrackedEntries(untracked, AccountKind::Claude).first().detail,
              QStringLiteral("Removed from Quillmere"));
    EXPECT_EQ(Actions::trackUntrackedFolder(model(), work, AccountKind::Claude, untracked),
              std::nullopt);
    EXPECT_EQ(accountFolders(AccountKind::Claude),
              (QStringList{QStringLiteral(".claude"), QStringLiteral(".claude-work")}));
}

TEST_F(AccountFolderActionsTest, TrackingAFolderDeletedSinceTheScanSaysSoAndStoresNothing)
{
    // The folder is never created, and the list that claims it was found is made by hand. This
    // stands for a scan result that has gone stale, so the action has to look at the disk again
    // when it is called.
    const QString empty = m_home.file(QStringLiteral(".claude-empty"));
    const QList<accounts::UntrackedFolder> untracked{
        {empty, accounts::UntrackedFolder::Reason::NoAccountFiles}};
    EXPECT_EQ(Actions::trackUntrackedFolder(model(), empty, AccountKind::Claude, untracked),
              QStringLiteral("That isn't a folder."));
    EXPECT_TRUE(m_accountPreferences.manualDirectories(AccountKind::Claude).isEmpty());
    // A path that isn't on the list passed in gets no refusal.
    EXPECT_EQ(Actions::trackUntrackedFolder(model(), QStringLiteral("/other"), AccountKind::Claude,
                                            untracked),
              std::nullopt);
}

// Switching the tab off drops the selection only if it is the combined one, which would otherwise
// point at a tab that is gone. The entry is erased rather than set to an empty ID. A selected
// single account stays selected.
TEST_F(AccountFolderActionsTest, SwitchingTheAllTabOffLeavesOnlyTheCombinedSelection)
{
    m_accountPreferences.setShowAggregateClaude(true);
    model().setSelectedAccountID(core::ToolID::Claude, QStringLiteral("__qm_all_claude__"));
    Actions::setShowsAllClaudeTab(model(), false);
    EXPECT_FALSE(m_accountPreferences.showAggregateClaude());
    EXPECT_FALSE(model().selectedAccountID().contains(core::ToolID::Claude));

    Actions::setShowsAllClaudeTab(model(), true);
    model().setSelectedAccountID(core::ToolID::Claude, QStringLiteral("/some/account"));
    Actions::setShowsAllClaudeTab(model(), false);
    EXPECT_EQ(model().selectedAccountID().value(core::ToolID::Claude),
              QStringLiteral("/some/account"));
}

} // namespace
} // namespace quillmere::ui::settings
