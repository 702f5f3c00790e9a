/*
 * Checks how an account reported by another computer shares the menu bar and the account selection
 * with this computer's own Claude accounts. Each test seeds the preferences and m_otherMacs, has
 * the model rebuild its accounts, then reads back the segments or the selected ID. A segment
 * without accountSelectionID speaks for the primary account, while the remote one carries the ID
 * set in studioClaude(), and the assertions tell them apart by that.
 */
#include "AppViewModelFixture.h"
#include "base/Clock.h"
#include "support/TableTest.h"

namespace quillmere::app::testing {
namespace {

using core::MenuBarSegment;
using core::ToolID;
using sync::OtherMacAccounts;

// A Claude account on the computer "Studio", measured a minute ago.
OtherMacAccounts::Account studioClaude(base::Instant now)
{
    OtherMacAccounts::Account account;
    // The segment check and the selection table repeat this literal, so it has to change in all of
    // them together.
    account.id = QStringLiteral("remote:studio");
    account.tool.toolID = QStringLiteral("claude");
    account.tool.displayName = QStringLiteral("Claude");
    account.macName = QStringLiteral("Studio");
    account.measuredAt = now - 60;
    account.isConnected = true;
    return account;
}

// The segments of the Claude tool that speak for this computer's primary account.
QList<MenuBarSegment> primaryClaudeSegments(const QList<MenuBarSegment>& segments)
{
    // Copied first because removeIf edits the list in place and the argument is const.
    QList<MenuBarSegment> kept = segments;
    kept.removeIf([](const MenuBarSegment& segment) {
        return segment.toolID != ToolID::Claude || segment.accountSelectionID.has_value();
    });
    return kept;
}

struct PrimaryBesideOtherMacCase {
    const char* name;
    // UTF-8 text. The em dash in the last row means no reading, which removes the main segment
    // although the primary account is not hidden.
    const char* reading; // Claude's menu-bar text here
    bool primaryHidden;
    bool mainShown;
    // Compared only when mainShown is true; the other rows leave it empty.
    std::optional<QString> label;
};

const PrimaryBesideOtherMacCase kPrimaryBesideOtherMacCases[] = {
    // Another computer's account counts as another account of the tool: the badge tells them
    // apart.
    {"PrimaryCarriesItsShortLabel", "42%", false, true, QStringLiteral("CL1")},
    {"HiddenPrimaryGivesWayToTheOtherComputersAccount", "42%", true, false, std::nullopt},
    {"WithoutAReadingTheOtherComputerStandsForTheTool", "\u2014", false, false, std::nullopt},
};

class PrimaryBesideOtherMacTest : public AppViewModelFixture,
                                  public ::quillmere::testing::TableRow<PrimaryBesideOtherMacCase> {
};

TABLE_TEST_P(PrimaryBesideOtherMacTest, MainSegmentFollowsTheAccountsOnOtherComputers)
{
    const PrimaryBesideOtherMacCase& c = GetParam();
    // The primary account is hidden by its folder path, not by an ID such as "remote:studio".
    m_accountPreferences.setHidden(c.primaryHidden, m_home.file(QStringLiteral(".claude")));
    // menuBarSegments() takes no time argument, so the account is dated from the fixture's clock.
    m_otherMacs.setAccounts({studioClaude(m_clock.now())}, m_clock.now());
    model().setEnabledToolIDs({ToolID::Claude});
    model().setMenuBarEnabledToolIDs({ToolID::Claude});
    fake(ToolID::Claude).text = QString::fromUtf8(c.reading);
    model().rebuildAccounts();

    const QList<MenuBarSegment> segments = model().menuBarSegments(false);
    const QList<MenuBarSegment> primary = primaryClaudeSegments(segments);
    if (!c.mainShown) {
        EXPECT_TRUE(primary.isEmpty());
    } else {
        // Stops the test here on a wrong count, so that primary[0] is not read from an empty list.
        ASSERT_EQ(primary.size(), 1);
        EXPECT_EQ(primary[0].accountLabel, c.label);
    }
    const bool remoteShown =
        std::any_of(segments.cbegin(), segments.cend(), [](const MenuBarSegment& segment) {
            return segment.accountSelectionID == QStringLiteral("remote:studio");
        });
    // Expected in every row: hiding the primary account or losing its reading must not take the
    // remote segment away.
    EXPECT_TRUE(remoteShown);
}

INSTANTIATE_TABLE(Cases, PrimaryBesideOtherMacTest, kPrimaryBesideOtherMacCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct MissingPrimarySelectionCase {
    const char* name;
    const char* selection;
    bool reported; // another computer still reports "remote:studio"
    bool kept;
};

const MissingPrimarySelectionCase kMissingPrimarySelectionCases[] = {
    {"ReportedAccountKeepsTheSelection", "remote:studio", true, true},
    {"GoneAccountGivesWayToTheFirstExtraAccount", "remote:gone", true, false},
    {"NothingReportedGivesWayToo", "remote:studio", false, false},
};

class MissingPrimarySelectionTest
    : public AppViewModelFixture,
      public ::quillmere::testing::TableRow<MissingPrimarySelectionCase> {};

TABLE_TEST_P(MissingPrimarySelectionTest, RemoteSelectionStaysOnlyWhileReported)
{
    const MissingPrimarySelectionCase& c = GetParam();
    // No primary Claude account: its folder is not counted while .claude-work is.
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    m_accountPreferences.setPrimaryUntracked(true, accounts::AccountKind::Claude);
    // The "remote:gone" row also reports an account, so it shows that the ID has to match and that
    // having some remote account is not enough.
    if (c.reported) {
        m_otherMacs.setAccounts({studioClaude(m_clock.now())}, m_clock.now());
    }
    model().setEnabledToolIDs({ToolID::Claude});
    model().rebuildAccounts();
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 1);
    // Kept as a copy before the second rebuild, so the expected value does not depend on the view
    // model living through it.
    const QString extra = model().secondaryClaudeVMs().first()->id();

    // Set between two rebuilds, so the second one meets the selection with the account list
    // already built.
    model().setSelectedAccountID(ToolID::Claude, QString::fromLatin1(c.selection));
    model().rebuildAccounts();
    EXPECT_EQ(model().selectedAccountID().value(ToolID::Claude),
              c.kept ? QString::fromLatin1(c.selection) : extra);
}

INSTANTIATE_TABLE(Cases, MissingPrimarySelectionTest, kMissingPrimarySelectionCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::app::testing
