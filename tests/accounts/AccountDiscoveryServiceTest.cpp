/*
 * Checks which folders in a home directory become accounts, in what order and with what numbers,
 * and what is reported about the rest. Tests lay out a temporary home and the stored preferences
 * first, then construct the service, whose results are read straight away; later changes on disk
 * or in the preferences need rescan(). Most expectations include the primary account, which is
 * listed even when its folder doesn't exist. The larger rule sets (entry names, environment
 * variables, aliases, name clashes) are tables whose rows each run as a test of their own.
 */
#include "accounts/AccountDiscoveryService.h"

#include "accounts/AccountPreferences.h"
#include "base/Preferences.h"
#include "platform/LogCapture.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <utility>

namespace quillmere::accounts {
namespace {

// Gives each test a fresh home and preferences. The service is left to the tests, because it has
// to be constructed after the folders and preferences are in place.
class AccountDiscoveryServiceTest : public ::testing::Test {
protected:
    AccountDiscoveryServiceTest()
        : m_store(m_home.file(QStringLiteral("prefs.json")))
        , m_preferences(m_store)
    {
    }

    // Writes the marker as a small file, even where its name suggests a folder, such as
    // "projects". The marker may contain subfolders.
    void folderWith(const QString& folder, const QString& marker)
    {
        m_home.write(folder + QLatin1Char('/') + marker, "x");
    }
    // Makes missing parents too. Without a marker inside, the folder tests what discovery does
    // when the name is all it has.
    void emptyFolder(const QString& folder) { QDir(m_home.path()).mkpath(folder); }

    // Joins name and number, as in ".claude-work#2", so one comparison checks the folders, their
    // order and their numbering.
    QStringList claudeFolderNames(const AccountDiscoveryService& service)
    {
        QStringList names;
        for (const AppAccount& account : service.claudeAccounts()) {
            names.append(QFileInfo(account.configDir).fileName() + QLatin1Char('#') +
                         QString::number(account.index));
        }
        return names;
    }

    // The order of these members matters: the preferences file lies in the temporary home and the
    // account preferences are built on the store, so each has to be constructed after the one
    // above it.
    quillmere::testing::TempHome m_home;
    base::Preferences m_store;
    AccountPreferences m_preferences;
};

TEST_F(AccountDiscoveryServiceTest, EmptyHomeHasOnlyThePrimaryAccount)
{
    AccountDiscoveryService service(m_preferences, m_home.path());
    // Has to be an ASSERT, since first() on an empty list below would end the whole test program.
    ASSERT_EQ(service.claudeAccounts().size(), 1);
    const AppAccount& primary = service.claudeAccounts().first();
    EXPECT_EQ(primary.id, m_home.path() + QStringLiteral("/.claude"));
    EXPECT_TRUE(primary.isPrimary);
    EXPECT_EQ(primary.index, 1);
    EXPECT_TRUE(service.hasPrimaryAccount(AccountKind::Claude));
    EXPECT_TRUE(service.untrackedFolders(AccountKind::Claude).isEmpty());
    EXPECT_FALSE(service.untrackedSummary(AccountKind::Claude));
}

// Compared as text, "10" would come before "9"; by value 9 comes first, and numbers come before
// letters. The folders are created in another order, and each holds a different marker, so the
// test also shows that any of the four is enough.
TEST_F(AccountDiscoveryServiceTest, FurtherFoldersAreSortedByNameWithNumbersByValue)
{
    folderWith(QStringLiteral(".claude-b"), QStringLiteral("projects"));
    folderWith(QStringLiteral(".claude-a"), QStringLiteral(".claude.json"));
    folderWith(QStringLiteral(".claude-10"), QStringLiteral("settings.json"));
    folderWith(QStringLiteral(".claude-9"), QStringLiteral(".credentials.json"));
    AccountDiscoveryService service(m_preferences, m_home.path());
    EXPECT_EQ(claudeFolderNames(service),
              (QStringList{QStringLiteral(".claude#1"), QStringLiteral(".claude-9#2"),
                           QStringLiteral(".claude-10#3"), QStringLiteral(".claude-a#4"),
                           QStringLiteral(".claude-b#5")}));
}

// One directory entry and what becomes of it: an account, an untracked folder with a reason, or
// neither.
struct EntryCase {
    const char* name;
    const char* folder;
    // Puts settings.json in the folder. Not looked at when asFile is set.
    bool withMarker;
    bool asFile;
    std::optional<UntrackedFolder::Reason> untracked; // nullopt: neither account nor untracked
    bool isAccount;
};

// With a marker, a dash after ".claude" makes an account, while an underscore or a dot gets the
// folder reported as not scanned. Without a marker, the dash form is reported and the underscore
// form is passed over in silence. Other spellings, a different case and plain files count for
// nothing.
const EntryCase kEntryCases[] = {
    {"DashWithMarker", ".claude-work", true, false, std::nullopt, true},
    {"DashWithoutMarker", ".claude-x", false, false, UntrackedFolder::Reason::NoAccountFiles,
     false},
    {"UnderscoreWithMarker", ".claude_old", true, false, UntrackedFolder::Reason::NameNotScanned,
     false},
    {"DotWithMarker", ".claude.bak", true, false, UntrackedFolder::Reason::NameNotScanned, false},
    {"UnderscoreWithoutMarker", ".claude_old", false, false, std::nullopt, false},
    {"PrefixAlone", ".claude-", false, false, std::nullopt, false},
    {"OtherSeparator", ".claudeX", true, false, std::nullopt, false},
    {"FileNotFolder", ".claude-file", false, true, std::nullopt, false},
    {"CaseDiffers", ".Claude-work", true, false, std::nullopt, false},
    // A combining accent joins the character before it: "-" with an accent is another character.
    {"AccentedDashIsNoSeparator", ".claude-\xcc\x81x", true, false, std::nullopt, false},
    {"AccentedDashAloneIsTooShort", ".claude-\xcc\x81", true, false, std::nullopt, false},
};

// Joins the temporary home with the table's row, which the test reads through GetParam().
class DiscoveryEntryTest : public AccountDiscoveryServiceTest,
                           public ::quillmere::testing::TableRow<EntryCase> {};

TABLE_TEST_P(DiscoveryEntryTest, ClassifiesTheEntry)
{
    const EntryCase& c = GetParam();
    // The accent stands in the table as two UTF-8 bytes; read as Latin-1 it would become two other
    // characters and the accent cases would test nothing.
    const QString folder = QString::fromUtf8(c.folder);
    if (c.asFile) {
        m_home.write(folder, "not a folder");
    } else if (c.withMarker) {
        folderWith(folder, QStringLiteral("settings.json"));
    } else {
        emptyFolder(folder);
    }
    AccountDiscoveryService service(m_preferences, m_home.path());
    // The primary account is there in every case, so an entry that counts makes two.
    EXPECT_EQ(service.claudeAccounts().size(), c.isAccount ? 2 : 1);
    const QList<UntrackedFolder>& untracked = service.untrackedFolders(AccountKind::Claude);
    if (c.untracked) {
        // Stops the test before first() is called on an empty list.
        ASSERT_EQ(untracked.size(), 1);
        EXPECT_EQ(untracked.first().reason, *c.untracked);
        EXPECT_EQ(untracked.first().path, m_home.file(folder));
    } else {
        EXPECT_TRUE(untracked.isEmpty());
    }
}

// The row's name becomes part of the test's name, so names have to be unique within the table and
// made of letters, digits or underscores.
INSTANTIATE_TABLE(Cases, DiscoveryEntryTest, kEntryCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The account's id is the path of the link, not that of the folder it points to. The target lies
// under a name that discovery doesn't look for, so it can't be found except through the link.
TEST_F(AccountDiscoveryServiceTest, SymlinkToAFolderIsFollowed)
{
    folderWith(QStringLiteral("elsewhere/work"), QStringLiteral("projects"));
    ASSERT_TRUE(QFile::link(m_home.file(QStringLiteral("elsewhere/work")),
                            m_home.file(QStringLiteral(".claude-linked"))));
    AccountDiscoveryService service(m_preferences, m_home.path());
    ASSERT_EQ(service.claudeAccounts().size(), 2);
    EXPECT_EQ(service.claudeAccounts().at(1).id, m_home.file(QStringLiteral(".claude-linked")));
}

// The same file goes into both folders, so the tool is the one difference: the Claude folder
// becomes a second account, and Codex keeps its primary alone.
TEST_F(AccountDiscoveryServiceTest, BackupFileCountsForClaudeOnly)
{
    folderWith(QStringLiteral(".claude-b"), QStringLiteral("backups/.claude.json.backup.1700"));
    folderWith(QStringLiteral(".codex-b"), QStringLiteral("backups/.claude.json.backup.1700"));
    AccountDiscoveryService service(m_preferences, m_home.path());
    EXPECT_EQ(service.claudeAccounts().size(), 2);
    EXPECT_EQ(service.codexAccounts().size(), 1);
}

// Follows a found folder through its loss. It leaves the accounts at the next scan but stays
// reported as missing until it is removed from the preferences.
TEST_F(AccountDiscoveryServiceTest, DeletedAccountFolderIsReportedMissing)
{
    folderWith(QStringLiteral(".codex-team"), QStringLiteral("auth.json"));
    AccountDiscoveryService service(m_preferences, m_home.path());
    // Makes sure the folder was an account before it is deleted; otherwise there would be nothing
    // to report as missing.
    ASSERT_EQ(service.codexAccounts().size(), 2);
    QDir(m_home.file(QStringLiteral(".codex-team"))).removeRecursively();
    service.rescan();
    EXPECT_EQ(service.codexAccounts().size(), 1);
    EXPECT_EQ(service.missingFolders(AccountKind::Codex),
              QStringList{m_home.file(QStringLiteral(".codex-team"))});
    EXPECT_EQ(service.untrackedSummary(AccountKind::Codex),
              QStringLiteral("Codex folders missing: .codex-team"));
    // The folder was found by the scan and not added by hand, yet this call ends the report for it
    // as well.
    m_preferences.removeManualDirectory(m_home.file(QStringLiteral(".codex-team")),
                                        AccountKind::Codex);
    service.rescan();
    EXPECT_TRUE(service.missingFolders(AccountKind::Codex).isEmpty());
}

// The same empty folder is listed as untracked in the DashWithoutMarker case above. The record of
// earlier tracking, made before the service exists, is what turns it into an account here.
TEST_F(AccountDiscoveryServiceTest, TrackedBeforeStaysAnAccountWithoutMarkers)
{
    emptyFolder(QStringLiteral(".claude-x"));
    m_preferences.recordTracked({m_home.file(QStringLiteral(".claude-x"))}, AccountKind::Claude);
    AccountDiscoveryService service(m_preferences, m_home.path());
    EXPECT_EQ(service.claudeAccounts().size(), 2);
}

// The folder has a marker and would otherwise be an account. Excluding it doesn't hide it: the
// summary still names it, with the user's removal as the reason.
TEST_F(AccountDiscoveryServiceTest, ExcludedFolderIsDismissed)
{
    folderWith(QStringLiteral(".claude-x"), QStringLiteral("projects"));
    m_preferences.setExcluded(m_home.file(QStringLiteral(".claude-x")), true);
    AccountDiscoveryService service(m_preferences, m_home.path());
    EXPECT_EQ(service.claudeAccounts().size(), 1);
    EXPECT_EQ(service.untrackedSummary(AccountKind::Claude),
              QStringLiteral("Claude folders not tracked: .claude-x (removed by the user)"));
}

// The wish to leave out the primary account is stored once and takes effect when another account
// exists, so the list doesn't become empty.
TEST_F(AccountDiscoveryServiceTest, UntrackedPrimaryIsLeftOutOnlyBesideAnotherAccount)
{
    m_preferences.setPrimaryUntracked(true, AccountKind::Claude);
    {
        // No other folder exists yet, so the primary account stays in spite of the preference.
        AccountDiscoveryService service(m_preferences, m_home.path());
        EXPECT_TRUE(service.hasPrimaryAccount(AccountKind::Claude));
    }
    folderWith(QStringLiteral(".claude-work"), QStringLiteral("projects"));
    AccountDiscoveryService service(m_preferences, m_home.path());
    // The remaining account keeps number 2; the number of the left-out primary is not given to it.
    EXPECT_EQ(claudeFolderNames(service), QStringList{QStringLiteral(".claude-work#2")});
    EXPECT_FALSE(service.hasPrimaryAccount(AccountKind::Claude));
}

// "aaa" is added first and would also sort first by name, yet it follows the found folder. The
// found folder is added by hand too and still appears once, in its found place.
TEST_F(AccountDiscoveryServiceTest, HandAddedFolderComesAfterFoundOnesOnce)
{
    folderWith(QStringLiteral(".claude-work"), QStringLiteral("projects"));
    // Holds no marker: a folder added by hand becomes an account without one.
    emptyFolder(QStringLiteral("data/aaa"));
    m_preferences.addManualDirectory(m_home.file(QStringLiteral("data/aaa")), AccountKind::Claude);
    m_preferences.addManualDirectory(m_home.file(QStringLiteral(".claude-work")),
                                     AccountKind::Claude);
    AccountDiscoveryService service(m_preferences, m_home.path());
    EXPECT_EQ(claudeFolderNames(service),
              (QStringList{QStringLiteral(".claude#1"), QStringLiteral(".claude-work#2"),
                           QStringLiteral("aaa#3")}));
}

// By its name this folder would be reported as not scanned, as in the UnderscoreWithMarker case.
// Adding it by hand makes it an account and ends the report.
TEST_F(AccountDiscoveryServiceTest, HandAddedFolderIsNoLongerListedAsUntracked)
{
    folderWith(QStringLiteral(".claude_old"), QStringLiteral("projects"));
    m_preferences.addManualDirectory(m_home.file(QStringLiteral(".claude_old")),
                                     AccountKind::Claude);
    AccountDiscoveryService service(m_preferences, m_home.path());
    EXPECT_EQ(claudeFolderNames(service),
              (QStringList{QStringLiteral(".claude#1"), QStringLiteral(".claude_old#2")}));
    EXPECT_TRUE(service.untrackedFolders(AccountKind::Claude).isEmpty());
    EXPECT_FALSE(service.untrackedSummary(AccountKind::Claude));
}

// The spies are attached after construction, so they count what rescan() sends and nothing from
// the first scan.
TEST_F(AccountDiscoveryServiceTest, UnchangedRescanNotifiesNobody)
{
    folderWith(QStringLiteral(".claude-work"), QStringLiteral("projects"));
    AccountDiscoveryService service(m_preferences, m_home.path());
    QSignalSpy accounts(&service, &AccountDiscoveryService::accountsChanged);
    QSignalSpy folders(&service, &AccountDiscoveryService::foldersChanged);
    service.rescan();
    EXPECT_TRUE(accounts.isEmpty());
    EXPECT_TRUE(folders.isEmpty());
}

// Keeps the list order, so a comparison with the expected ids checks the order as well.
QStringList accountIds(const QList<AppAccount>& accounts)
{
    QStringList ids;
    for (const AppAccount& account : accounts) {
        ids.append(account.id);
    }
    return ids;
}

// The tools' own variables name a further folder; the primary account stays the default
// folder and the named folder is listed once, as a further account.
struct EnvironmentCase {
    const char* name;
    AccountKind kind;
    const char* variable;
    const char* folder;
    // What makes the folder an account differs by tool, so each row brings its own.
    const char* marker;
};

const EnvironmentCase kEnvironmentCases[] = {
    {"ClaudeConfigFolder", AccountKind::Claude, "CLAUDE_CONFIG_DIR", ".claude-work", "projects"},
    {"CodexHome", AccountKind::Codex, "CODEX_HOME", ".codex-work", "auth.json"},
};

// Variables belong to the whole process, not to the temporary home, which is why this fixture has
// to clean up after itself.
class DiscoveryEnvironmentTest : public AccountDiscoveryServiceTest,
                                 public ::quillmere::testing::TableRow<EnvironmentCase> {
protected:
    // Runs after a failed expectation too, so the variable can't leak into the tests that follow
    // in the same process.
    ~DiscoveryEnvironmentTest() override { qunsetenv(GetParam().variable); }
};

TABLE_TEST_P(DiscoveryEnvironmentTest, EnvironmentDoesNotMoveThePrimaryAccount)
{
    const EnvironmentCase& c = GetParam();
    const QString folder = QString::fromLatin1(c.folder);
    folderWith(folder, QString::fromLatin1(c.marker));
    // Set before the service is constructed, so that the first scan already runs with it.
    qputenv(c.variable, m_home.file(folder).toUtf8());
    AccountDiscoveryService service(m_preferences, m_home.path());
    const QString tool =
        c.kind == AccountKind::Claude ? QStringLiteral("/.claude") : QStringLiteral("/.codex");
    // The function that yields the default folder has to ignore the variable as well, not just the
    // list of accounts.
    EXPECT_EQ(defaultConfigFolder(c.kind, m_home.path()), m_home.path() + tool);
    // The named folder is also one the scan finds by itself, so two entries show that it isn't
    // listed a second time for being in the variable.
    EXPECT_EQ(accountIds(service.accounts(c.kind)),
              (QStringList{m_home.path() + tool, m_home.file(folder)}));
    EXPECT_TRUE(service.accounts(c.kind).first().isPrimary);
}

INSTANTIATE_TABLE(Cases, DiscoveryEnvironmentTest, kEnvironmentCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// However a folder is reached (found beside the default one, added by hand, through a symbolic
// link), it is one account.
struct AliasCase {
    const char* name;
    QStringList markers;                              // files written, relative to home
    // The target is relative to the folder that holds the link: "data/link" with target "work"
    // leads to data/work in the home.
    QList<std::pair<const char*, const char*>> links; // link → target beside the link
    QStringList manual;                               // hand-added folders, relative to home
    QStringList expected;                             // account ids relative to home, in list order
};

// Of several paths to one folder, one stays, under the path it was reached by: the default path
// comes first, even when it is itself the link, then found folders by name, then those added by
// hand in the order they were added. ".claude" is expected in every row, also where nothing is
// written there.
const AliasCase kAliasCases[] = {
    {"FoundLinkToDefault", {".claude/projects"}, {{".claude-alias", ".claude"}}, {}, {".claude"}},
    {"DefaultIsLinkToFound",
     {".claude-work/projects"},
     {{".claude", ".claude-work"}},
     {},
     {".claude"}},
    {"TwoFoundLinksToOneFolderKeepTheFirstByName",
     {"elsewhere/work/projects"},
     {{".claude-b", "elsewhere/work"}, {".claude-a", "elsewhere/work"}},
     {},
     {".claude", ".claude-a"}},
    {"FoundLinkToFoundFolder",
     {".claude-work/projects"},
     {{".claude-zz", ".claude-work"}},
     {},
     {".claude", ".claude-work"}},
    {"ManualIsDefault", {".claude/projects"}, {}, {".claude"}, {".claude"}},
    {"ManualLinkToFound",
     {".claude-work/projects"},
     {{"work-link", ".claude-work"}},
     {"work-link"},
     {".claude", ".claude-work"}},
    {"ManualLinkToDefault",
     {".claude/projects"},
     {{"default-link", ".claude"}},
     {"default-link"},
     {".claude"}},
    {"TwoManualAliases",
     {"data/work/projects"},
     {{"data/link", "work"}},
     {"data/work", "data/link"},
     {".claude", "data/work"}},
};

class DiscoveryAliasTest : public AccountDiscoveryServiceTest,
                           public ::quillmere::testing::TableRow<AliasCase> {};

// Builds the home in the order files, links, preferences, and then compares the complete list of
// ids, so an extra account fails the test as much as a missing one.
TABLE_TEST_P(DiscoveryAliasTest, EachFolderIsOneAccount)
{
    const AliasCase& c = GetParam();
    for (const QString& marker : c.markers) {
        m_home.write(marker, "x");
    }
    for (const auto& [link, target] : c.links) {
        const QString linkPath = m_home.file(QString::fromLatin1(link));
        // Creating a link doesn't create the folder it lies in, so that is made first.
        QDir().mkpath(QFileInfo(linkPath).path());
        // The target goes in as written, not as a full path, which keeps the links relative.
        ASSERT_TRUE(QFile::link(QString::fromLatin1(target), linkPath));
    }
    for (const QString& manual : c.manual) {
        m_preferences.addManualDirectory(m_home.file(manual), AccountKind::Claude);
    }
    AccountDiscoveryService service(m_preferences, m_home.path());
    QStringList expected;
    for (const QString& id : c.expected) {
        // The table holds paths relative to the home because its location isn't known until the
        // test runs.
        expected.append(m_home.file(id));
    }
    EXPECT_EQ(accountIds(service.claudeAccounts()), expected);
}

INSTANTIATE_TABLE(Cases, DiscoveryAliasTest, kAliasCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Folders whose names, outer dots trimmed, are one would share that account's files (its
// histories, its stored sign-in): as adding one by hand is refused, the later one is passed
// over, with one line in the log however often the accounts are built.
struct NameClashCase {
    const char* name;
    QStringList markers; // files written, relative to home
    QStringList manual;  // Claude folders added by hand, relative to home
    // Leaves the primary account out of the list when another account exists; its name stays taken
    // all the same.
    bool primaryUntracked;
    QStringList expected; // account ids relative to home, in list order
    const char* said;     // the log line, empty for none
};

// Outer dots don't count, so ".claude-work." and ".claude-work" clash. The default folders of both
// tools hold their names: a Claude folder called ".codex" is refused although no Codex account is
// in the list, and ".claude" stays taken while the primary is left out. The last row is the
// counterpart, where distinct names pass and nothing is logged.
const NameClashCase kNameClashCases[] = {
    {"TrailingDotFoundBeside",
     {".claude-work/projects", ".claude-work./projects"},
     {},
     false,
     {".claude", ".claude-work"},
     "Account folder ~/.claude-work. passed over: its name clashes with ~/.claude-work. Rename "
     "one of them so each account has a distinct folder name."},
    {"HandAddedWithTheDefaultName",
     {"other/.claude/projects"},
     {"other/.claude"},
     false,
     {".claude"},
     "Account folder ~/other/.claude passed over: its name clashes with ~/.claude. Rename one of "
     "them so each account has a distinct folder name."},
    {"TheDefaultKeepsItsNameWhenUntracked",
     {".claude-work/projects", "other/.claude/projects"},
     {"other/.claude"},
     true,
     {".claude-work"},
     "Account folder ~/other/.claude passed over: its name clashes with ~/.claude. Rename one of "
     "them so each account has a distinct folder name."},
    {"HandAddedWithAFoundName",
     {".claude-work/projects", "elsewhere/.claude-work/projects"},
     {"elsewhere/.claude-work"},
     false,
     {".claude", ".claude-work"},
     "Account folder ~/elsewhere/.claude-work passed over: its name clashes with ~/.claude-work. "
     "Rename one of them so each account has a distinct folder name."},
    {"HandAddedWithTheCodexName",
     {"data/.codex/projects"},
     {"data/.codex"},
     false,
     {".claude"},
     "Account folder ~/data/.codex passed over: its name clashes with ~/.codex. Rename one of "
     "them so each account has a distinct folder name."},
    {"DistinctNamesStay",
     {".claude-work/projects", "data/claude-home/projects"},
     {"data/claude-home"},
     false,
     {".claude", ".claude-work", "data/claude-home"},
     ""},
};

// The rows vary markers, hand-added folders and the primary's setting together, since a clash can
// arise between any of these sources.
class DiscoveryNameClashTest : public AccountDiscoveryServiceTest,
                               public ::quillmere::testing::TableRow<NameClashCase> {};

TABLE_TEST_P(DiscoveryNameClashTest, TheLaterFolderOfOneNameIsPassedOver)
{
    const NameClashCase& c = GetParam();
    for (const QString& marker : c.markers) {
        m_home.write(marker, "x");
    }
    for (const QString& manual : c.manual) {
        m_preferences.addManualDirectory(m_home.file(manual), AccountKind::Claude);
    }
    // Set in every row, mostly to false, so the row alone determines the state.
    m_preferences.setPrimaryUntracked(c.primaryUntracked, AccountKind::Claude);
    // Has to exist before the service, because the first scan runs during construction and its
    // message would be missed.
    const platform::LogCapture log("quillmere.accounts");
    AccountDiscoveryService service(m_preferences, m_home.path());
    // Builds the accounts a second time, so that a message repeated with each scan would show up
    // in the captured log.
    service.rescan();

    QStringList expected;
    for (const QString& id : c.expected) {
        expected.append(m_home.file(id));
    }
    EXPECT_EQ(accountIds(service.claudeAccounts()), expected);
    const QString said = QString::fromUtf8(c.said);
    // Compares all captured messages, so a repeated or additional line fails as well; an empty
    // text in the table means that none may appear.
    EXPECT_EQ(log.messages(), said.isEmpty() ? QStringList() : QStringList{said});
    // A found folder passed over is not remembered as an account.
    EXPECT_FALSE(
        m_preferences.isTracked(m_home.file(QStringLiteral(".claude-work.")), AccountKind::Claude));
}

INSTANTIATE_TABLE(Cases, DiscoveryNameClashTest, kNameClashCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::accounts
