/*
 * Checks the values an account derives from its own fields, and the reading and display of account
 * kinds and tag colours. Default names run as a table over folders below a temporary home; the
 * other tests build accounts directly and compare their sign-in detail, equality and hash.
 */
#include "accounts/AppAccount.h"

#include "accounts/AccountTagColor.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace quillmere::accounts {
namespace {

struct NameCase {
    const char* name;
    AccountKind kind;
    const char* folder; // below the home folder
    bool primary;
    const char* expected;
};

// The leading dot and the kind's prefix are dropped, then the separator: ".claude-work" leaves
// "work". The prefix may repeat, so ".claude.claude-x" leaves "x", but it must match in case, so
// ".Claude-Work" loses just its dot. When nothing is left, or the account is primary, there are no
// brackets.
const NameCase kNameCases[] = {
    {"Dash", AccountKind::Claude, ".claude-work", false, "Claude (work)"},
    {"Underscore", AccountKind::Codex, ".codex_team2", false, "Codex (team2)"},
    {"NothingLeft", AccountKind::Claude, ".claude", false, "Claude"},
    {"RepeatedPrefix", AccountKind::Claude, ".claude.claude-x", false, "Claude (x)"},
    {"NoPrefix", AccountKind::Claude, "work", false, "Claude (work)"},
    {"CaseSensitive", AccountKind::Claude, ".Claude-Work", false, "Claude (Claude-Work)"},
    {"PrimaryHasNoSuffix", AccountKind::Codex, ".codex-work", true, "Codex"},
};

class DefaultNameTest : public ::quillmere::testing::TableTest<NameCase> {
protected:
    quillmere::testing::TempHome m_home;
};

TABLE_TEST_P(DefaultNameTest, NamesTheAccount)
{
    const NameCase& c = GetParam();
    const QString folder = m_home.file(QString::fromLatin1(c.folder));
    const AppAccount account{folder, c.kind, folder, 2, c.primary, std::nullopt};
    EXPECT_EQ(account.defaultName(), QString::fromLatin1(c.expected));
}

INSTANTIATE_TABLE(Cases, DefaultNameTest, kNameCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AppAccountTest, SignInDetailShortensOnlyAtAFolderBoundary)
{
    quillmere::testing::TempHome home;
    const auto detail = [](const QString& folder) {
        return AppAccount{folder, AccountKind::Claude, folder, 1, true, std::nullopt}
            .signInDetail();
    };
    EXPECT_EQ(detail(home.path()), QStringLiteral("~"));
    EXPECT_EQ(detail(home.file(QStringLiteral(".claude-work"))), QStringLiteral("~/.claude-work"));
    // This path begins with the same text as the home but is a sibling folder, so a plain prefix
    // test would wrongly shorten it to "~2/.claude".
    EXPECT_EQ(detail(home.path() + QStringLiteral("2/.claude")),
              home.path() + QStringLiteral("2/.claude"));
}

TEST(AppAccountTest, CursorDetailsAndNames)
{
    const AppAccount main{QStringLiteral("tool:cursor"),
                          AccountKind::Cursor,
                          QStringLiteral("/cursor"),
                          1,
                          true,
                          std::nullopt};
    const AppAccount added{
        QStringLiteral("c1"),      AccountKind::Cursor, QStringLiteral("/c1"), 2, false,
        QStringLiteral("a@b.test")};
    // The primary Cursor account gets a fixed sentence; the added one shows the address in its
    // last field, which also goes into its default name.
    EXPECT_EQ(main.signInDetail(), QStringLiteral("The account Cursor is signed in to"));
    EXPECT_EQ(added.signInDetail(), QStringLiteral("a@b.test"));
    EXPECT_EQ(added.defaultName(), QStringLiteral("Cursor (a@b.test)"));
}

TEST(AppAccountTest, DifferentIndexIsADifferentValue)
{
    const AppAccount a{QStringLiteral("/x"), AccountKind::Claude, QStringLiteral("/x"), 2, false,
                       std::nullopt};
    AppAccount b = a;
    // The index belongs to the value, so equality and hash must both take it in.
    b.index = 3;
    EXPECT_NE(a, b);
    EXPECT_NE(qHash(a), qHash(b));
}

TEST(AppAccountTest, KindsAndColoursReadOnlyTheirExactRawValues)
{
    EXPECT_EQ(accountKindFromRaw(u"cursor"), AccountKind::Cursor);
    EXPECT_FALSE(accountKindFromRaw(u"Claude"));
    EXPECT_EQ(tagColorFromRaw(u"hotPink"), AccountTagColor::HotPink);
    // Raw values match in exact case: "hotPink" is read, "hotpink" is not. The display name is a
    // separate text, "Hot Pink".
    EXPECT_FALSE(tagColorFromRaw(u"hotpink"));
    EXPECT_FALSE(tagColorFromRaw(u"Red"));
    EXPECT_EQ(displayName(AccountTagColor::HotPink), QStringLiteral("Hot Pink"));
    EXPECT_EQ(displayName(AccountTagColor::Graphite), QStringLiteral("Graphite"));
    EXPECT_EQ(allTagColors().size(), 23);
    // The flag chooses between two shades of one tag colour, and true gives the lighter.
    EXPECT_EQ(color(AccountTagColor::Navy, false), QColor(0x22, 0x40, 0x9A));
    EXPECT_EQ(color(AccountTagColor::Navy, true), QColor(0x5A, 0x7B, 0xE0));
    EXPECT_EQ(textColor(AccountTagColor::Yellow).lightnessF() < 0.2, true);
}

} // namespace
} // namespace quillmere::accounts
