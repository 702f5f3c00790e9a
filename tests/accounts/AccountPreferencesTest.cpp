/*
 * Checks how saved account choices behave: labels, names, tag colours, order, usage pool and
 * folders. The fixture keeps one preferences object over a JSON store in a temporary home, so a
 * test can write through the object and look at the result there, in the store or through a second
 * object. Accounts are plain values passed in with the calls that need them. The label rules run
 * as a table on the same fixture.
 */
#include "accounts/AccountPreferences.h"

#include "base/Preferences.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quillmere::accounts {
namespace {

AppAccount claude(const QString& id, qint64 index, bool primary = false)
{
    return {id, AccountKind::Claude, id, index, primary, std::nullopt};
}

class AccountPreferencesTest : public ::testing::Test {
protected:
    AccountPreferencesTest()
        : m_store(m_home.file(QStringLiteral("prefs.json")))
        , m_preferences(m_store)
    {
    }

    // Declaration order matters: the store's path comes from the home and the preferences take the
    // store, so they are built in this order and destroyed in reverse.
    quillmere::testing::TempHome m_home;
    base::Preferences m_store;
    AccountPreferences m_preferences;
};

struct LabelCase {
    const char* name;
    const char* proposed;
    ShortLabelCheck expected;
};

// Three and four characters pass the length rule: "a-b1" gets as far as the alphanumeric rule,
// "ab" and "abcde" do not. An accented letter counts as not alphanumeric. Clashes ignore case, as
// "cl2" meets "CL2".
const LabelCase kLabelCases[] = {
    {"Valid", "ab1", {}},
    {"TooShort", "ab", {ShortLabelCheck::Kind::WrongLength, {}}},
    {"TooLong", "abcde", {ShortLabelCheck::Kind::WrongLength, {}}},
    {"Punctuation", "a-b1", {ShortLabelCheck::Kind::NotAlphanumeric, {}}},
    {"NonAscii", "ab\xc3\xa9", {ShortLabelCheck::Kind::NotAlphanumeric, {}}},
    // Three characters as the user sees them, though five UTF-16 units.
    {"EmojiCountOnce",
     "a\xf0\x9f\x98\x80\xf0\x9f\x98\x80",
     {ShortLabelCheck::Kind::NotAlphanumeric, {}}},
    {"DefaultOfAnother", "cl2", {ShortLabelCheck::Kind::InUse, QStringLiteral("CL2")}},
    {"OwnLabel", "cl3", {}},
    {"Reserved", "mac1", {ShortLabelCheck::Kind::InUse, QStringLiteral("MAC1")}},
};

class ShortLabelTest : public AccountPreferencesTest,
                       public ::quillmere::testing::TableRow<LabelCase> {};

TABLE_TEST_P(ShortLabelTest, Validates)
{
    // The label is proposed for "/b", whose index 3 gives the default CL3, so "cl3" is its own and
    // passes. Index 2 makes CL2 the label of "/a" though nobody set it, and MAC1 is taken through
    // the reserved list.
    const QList<AppAccount> accounts{claude(QStringLiteral("/p"), 1, true),
                                     claude(QStringLiteral("/a"), 2),
                                     claude(QStringLiteral("/b"), 3)};
    EXPECT_EQ(m_preferences.validateShortLabel(QString::fromUtf8(GetParam().proposed),
                                               QStringLiteral("/b"), accounts,
                                               {QStringLiteral("MAC1")}),
              GetParam().expected);
}

INSTANTIATE_TABLE(Cases, ShortLabelTest, kLabelCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(AccountPreferencesTest, LabelsNamesAndTitles)
{
    const AppAccount account = claude(m_home.file(QStringLiteral(".claude-work")), 2);
    EXPECT_EQ(m_preferences.shortLabel(account), QStringLiteral("CL2"));
    EXPECT_EQ(m_preferences.accountTitle(account), QStringLiteral("Claude (work)"));
    m_preferences.setCustomLabel(QStringLiteral("wk1"), account.id);
    EXPECT_EQ(m_preferences.shortLabel(account), QStringLiteral("WK1"));
    EXPECT_EQ(m_preferences.accountTitle(account), QStringLiteral("Claude · WK1"));
    // Trimming comes before the cut to 24 characters: "A very long display name" is exactly that
    // long, and leading spaces would otherwise use up part of it.
    m_preferences.setDisplayName(QStringLiteral("  A very long display name for work  "),
                                 account.id);
    EXPECT_EQ(m_preferences.displayName(account.id), QStringLiteral("A very long display name"));
    m_preferences.setDisplayName(QStringLiteral("   "), account.id);
    EXPECT_FALSE(m_preferences.displayName(account.id));
}

TEST_F(AccountPreferencesTest, LongDisplayNameKeepsItsLastCharacterWhole)
{
    // 23 letters, a face (one character, two UTF-16 units) and one letter more.
    const QString name = QString(23, QLatin1Char('a')) + QStringLiteral("\U0001F600b");
    // The limit counts characters: 23 letters and the face make 24 characters but 25 UTF-16 units.
    // A cut at 24 units would leave half a surrogate pair.
    m_preferences.setDisplayName(name, QStringLiteral("/a"));
    EXPECT_EQ(m_preferences.displayName(QStringLiteral("/a")),
              QString(23, QLatin1Char('a')) + QStringLiteral("\U0001F600"));
}

TEST_F(AccountPreferencesTest, ChoicesSurviveAReload)
{
    m_preferences.setCustomLabel(QStringLiteral("abc"), QStringLiteral("x"));
    m_preferences.setHidden(true, QStringLiteral("y"));
    m_preferences.setOrder({QStringLiteral("b"), QStringLiteral("a")}, AccountKind::Codex);
    // A second object on the same store sees these choices only if the setters wrote them through.
    AccountPreferences reloaded(m_store);
    EXPECT_EQ(reloaded.customLabel(QStringLiteral("x")), QStringLiteral("ABC"));
    EXPECT_TRUE(reloaded.hidden().contains(QStringLiteral("y")));
    EXPECT_TRUE(reloaded.showUsagePool());
    EXPECT_FALSE(reloaded.usagePoolMembershipChosen());
}

TEST_F(AccountPreferencesTest, SameTagColourTwiceWritesOnce)
{
    m_preferences.setTagColor(AccountTagColor::Navy, QStringLiteral("x"));
    m_preferences.setTagColor(AccountTagColor::Navy, QStringLiteral("x"));
    m_preferences.setTagColor(std::nullopt, QStringLiteral("other"));
    // Three calls make one revision: the second sets the colour already held, and the third clears
    // a colour that was not set.
    EXPECT_EQ(m_store.integer(QStringLiteral("QM.accounts.tagColorsRevision")), 1);
    EXPECT_EQ(m_preferences.tagColor(QStringLiteral("x")), AccountTagColor::Navy);
}

TEST_F(AccountPreferencesTest, OrderPutsPrimaryFirstThenSavedThenRest)
{
    const QList<AppAccount> accounts{
        claude(QStringLiteral("a"), 2), claude(QStringLiteral("p"), 1, true),
        claude(QStringLiteral("b"), 3), claude(QStringLiteral("c"), 4)};
    // With no saved order the list comes back as given, even though the primary stands second.
    EXPECT_EQ(m_preferences.ordered(accounts, AccountKind::Claude), accounts);
    // p leads as the primary although c is saved before it, the repeated c counts once and zz
    // matches no account. a and b were not saved, so they follow in their input order.
    m_preferences.setOrder(
        {QStringLiteral("c"), QStringLiteral("p"), QStringLiteral("c"), QStringLiteral("zz")},
        AccountKind::Claude);
    const QList<AppAccount> ordered = m_preferences.ordered(accounts, AccountKind::Claude);
    QStringList ids;
    for (const AppAccount& account : ordered) {
        ids.append(account.id);
    }
    EXPECT_EQ(ids, (QStringList{QStringLiteral("p"), QStringLiteral("c"), QStringLiteral("a"),
                                QStringLiteral("b")}));
}

TEST_F(AccountPreferencesTest, PoolMembershipBeforeAnyChoiceKeepsTheOthers)
{
    const QSet<QString> offered{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // Until a choice is made the offered accounts count as members, so taking out a has to save b
    // and c.
    m_preferences.setUsagePoolMember(QStringLiteral("a"), false, offered);
    EXPECT_TRUE(m_preferences.usagePoolMembershipChosen());
    EXPECT_EQ(m_preferences.usagePoolMemberIDs(),
              (QSet<QString>{QStringLiteral("b"), QStringLiteral("c")}));
    // b and c are not offered this time, so they drop out of the saved set.
    m_preferences.setUsagePoolMember(QStringLiteral("a"), true, {QStringLiteral("a")});
    EXPECT_EQ(m_preferences.usagePoolMemberIDs(), QSet<QString>{QStringLiteral("a")});
}

TEST_F(AccountPreferencesTest, FolderChecks)
{
    QDir(m_home.path()).mkpath(QStringLiteral(".claude"));
    QDir(m_home.path()).mkpath(QStringLiteral("other/.claude"));
    QDir(m_home.path()).mkpath(QStringLiteral("fresh"));
    m_home.write(QStringLiteral("file"), "x");
    const QList<AppAccount> accounts{claude(m_home.file(QStringLiteral(".claude")), 1, true)};
    const auto check = [&](const QString& relative) {
        return m_preferences.validateAccountFolder(m_home.file(relative), AccountKind::Claude,
                                                   accounts);
    };
    EXPECT_EQ(check(QStringLiteral("file")).kind, AccountFolderCheck::Kind::NotAFolder);
    // The path is cleaned before comparing: other/../.claude/ comes down to .claude, the existing
    // account's folder.
    EXPECT_EQ(check(QStringLiteral("other/../.claude/")).kind,
              AccountFolderCheck::Kind::AlreadyAnAccount);
    // A different folder that is also called .claude clashes, and the result names the existing
    // one with the home shortened to ~.
    EXPECT_EQ(
        check(QStringLiteral("other/.claude")),
        (AccountFolderCheck{AccountFolderCheck::Kind::NameClash, QStringLiteral("~/.claude")}));
    EXPECT_EQ(check(QStringLiteral("fresh")).kind, AccountFolderCheck::Kind::Ok);
}

TEST_F(AccountPreferencesTest, ManualFoldersAreAddedOnceAndForgottenWhenRemoved)
{
    const QString folder = m_home.file(QStringLiteral(".claude-old"));
    m_preferences.setExcluded(folder, true);
    m_preferences.addManualDirectory(folder, AccountKind::Claude);
    m_preferences.addManualDirectory(folder + QLatin1Char('/'), AccountKind::Claude);
    EXPECT_EQ(m_preferences.manualDirectories(AccountKind::Claude), QStringList{folder});
    EXPECT_FALSE(m_preferences.excluded().contains(folder));
    // Recorded as tracked first, to show that removing a manual folder clears it from that list
    // too.
    m_preferences.recordTracked({folder}, AccountKind::Claude);
    m_preferences.removeManualDirectory(folder, AccountKind::Claude);
    EXPECT_TRUE(m_preferences.trackedDirectories(AccountKind::Claude).isEmpty());
}

} // namespace
} // namespace quillmere::accounts
