/*
 * Pins how the view model turns accounts reported by other computers into labels, titles, menu-bar
 * segments, rings, selections and activity readings. The helper remote() builds an account whose
 * age counts back from the fixed kNow, a test passes it to m_otherMacs.setAccounts(), and the
 * model answers from that shared store together with the preferences. Calls that take a time get
 * kNow or an offset from it, which makes ages exact. Tests about a tool that is missing on this
 * computer must also name it through setAbsentLocal(), since a reported account alone does not
 * make the tool covered.
 */
#include "AppViewModelFixture.h"
#include "base/Clock.h"
#include "core/ActiveProviderTracker.h"
#include "model/MenuBarRing.h"
#include "support/OtherMacCards.h"
#include "support/TableTest.h"

#include <cmath>

namespace quillmere::app::testing {
namespace {

using core::MenuBarDangerLevel;
using core::ToolID;
using sync::OtherMacAccounts;

// Fixed, so that the limits below can be tested to the second: an account of age 900 is exactly
// 900 seconds old when the model is asked at kNow.
const base::Instant kNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// The id decides how the row is read, for example "session" or "weekly"; nullopt for resetAt gives
// a row without a reset time.
widgets::WidgetUsageCard row(const char* id, double used, std::optional<base::Instant> resetAt)
{
    return quillmere::testing::otherMacUsageCard(id, used, resetAt);
}

// With the defaults the account is connected and 60 seconds old, which counts as fresh. The
// display name and compact label stay the same whatever tool is passed, so a "codex" account is
// still called "Claude · Work" unless the test changes it.
OtherMacAccounts::Account remote(const char* id, const char* tool,
                                 QList<widgets::WidgetUsageCard> rows, double age = 60)
{
    OtherMacAccounts::Account account;
    account.id = QString::fromLatin1(id);
    account.tool.toolID = QString::fromLatin1(tool);
    account.tool.displayName = QStringLiteral("Claude \u00B7 Work");
    account.tool.compactLabel = QStringLiteral("GEM");
    account.macName = QStringLiteral("Studio");
    account.measuredAt = kNow - age;
    account.isConnected = true;
    account.cards = std::move(rows);
    return account;
}

using AppViewModelRemoteTest = AppViewModelFixture;

TEST_F(AppViewModelRemoteTest, RemoteLabelsContinuePastTheHighestLocalIndex)
{
    m_home.write(QStringLiteral(".claude/settings.json"), "{}");
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    // Both folders must exist before start(), because the local accounts found there set the
    // number at which the remote labels begin.
    model().start();
    m_otherMacs.setAccounts({remote("remote:a", "claude", {}), remote("remote:b", "claude", {})},
                            kNow);
    // The highest index is worked out from the discovered accounts instead of being written down.
    // If the local indexes are 1 and 2, the two remote accounts must be CL3 and CL4.
    int highest = 0;
    for (const accounts::AppAccount& account : m_discovery->claudeAccounts()) {
        highest = std::max(highest, static_cast<int>(account.index));
    }
    // With nothing discovered, highest would stay 0 and the checks below would accept CL1 and CL2,
    // so an empty discovery fails here.
    ASSERT_GE(highest, 1);
    EXPECT_EQ(model().otherMacAccountLabel(m_otherMacs.accounts().at(0)),
              QStringLiteral("CL") + QString::number(highest + 1));
    EXPECT_EQ(model().otherMacAccountLabel(m_otherMacs.accounts().at(1)),
              QStringLiteral("CL") + QString::number(highest + 2));
}

TEST_F(AppViewModelRemoteTest, LabelFallsBackByTool)
{
    // Every account from remote() carries the compact label GEM, so getting CU shows that a cursor
    // account is not labelled from that field.
    EXPECT_EQ(model().otherMacAccountLabel(remote("remote:c", "cursor", {})), QStringLiteral("CU"));
    EXPECT_EQ(model().otherMacAccountLabel(remote("remote:g", "gemini", {})),
              QStringLiteral("GEM"));
}

TEST_F(AppViewModelRemoteTest, TitlesNameTheComputerAndTheAge)
{
    // An age of 300 seconds is shown as 5m, and only the title that takes a time includes it.
    auto account = remote("remote:a", "claude", {}, 300);
    EXPECT_EQ(model().otherMacAccountTitle(account), QStringLiteral("Claude \u00B7 Work (Studio)"));
    EXPECT_EQ(model().otherMacAccountTitleWithAge(account, kNow),
              QStringLiteral("Claude \u00B7 Work (Studio, 5m ago)"));
    // The computer's name goes in brackets after the whole display name, whether that has one, two
    // or three parts.
    account.tool.displayName = QStringLiteral("Claude \u00B7 Work \u00B7 Laptop");
    EXPECT_EQ(model().otherMacAccountTitle(account),
              QStringLiteral("Claude \u00B7 Work \u00B7 Laptop (Studio)"));
    account.tool.displayName = QStringLiteral("Claude");
    EXPECT_EQ(model().otherMacAccountTitle(account), QStringLiteral("Claude (Studio)"));
}

TEST_F(AppViewModelRemoteTest, FreshAccountSegmentCarriesItsAccount)
{
    // The reset lies 9000 seconds ahead, so the window is still running at kNow and its 30 percent
    // stands.
    m_otherMacs.setAccounts({remote("remote:a", "claude", {row("session", 30, kNow + 9000)})},
                            kNow);
    // Preferences for a remote account are keyed by its ID, the same one the segment carries.
    m_accountPreferences.setTagColor(accounts::AccountTagColor::Teal, QStringLiteral("remote:a"));
    const auto segments = model().otherMacSegments(ToolID::Claude, kNow);
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0].toolID, ToolID::Claude);
    EXPECT_EQ(segments[0].usagePercent, 30.0);
    EXPECT_FALSE(segments[0].isInactive);
    EXPECT_EQ(segments[0].accountSelectionID, QStringLiteral("remote:a"));
    // Compared with the label method and not with a literal: this test is about the two agreeing,
    // while the numbering is checked on its own above.
    EXPECT_EQ(segments[0].accountLabel, model().otherMacAccountLabel(m_otherMacs.accounts()[0]));
    EXPECT_EQ(segments[0].accountTint, accounts::AccountTagColor::Teal);
    EXPECT_FALSE(segments[0].needsReconnect);
}

TEST_F(AppViewModelRemoteTest, MaxedWeekShowsOneCountdownSegment)
{
    // A weekly row at 100 percent with a reset two hours ahead gives one segment that counts down
    // to the reset and shows no percentage.
    m_otherMacs.setAccounts({remote("remote:a", "claude", {row("weekly", 100, kNow + 7200)})},
                            kNow);
    const auto segments = model().otherMacSegments(ToolID::Claude, kNow);
    ASSERT_EQ(segments.size(), 1);
    EXPECT_TRUE(segments[0].isResetCountdown);
    // Only the prefix is fixed, so the wording of the remaining time can change without breaking
    // this test; the full text is printed on failure.
    EXPECT_TRUE(segments[0].text.startsWith(QStringLiteral("W ")))
        << segments[0].text.toStdString();
}

struct StaleCase {
    const char* name;
    double age;
    bool connected;
    bool inactive;
};

// The limit is inclusive: 899 seconds is still fresh, 900 is stale. A disconnected account is
// inactive at any age, shown here with 5 seconds.
const StaleCase kStaleCases[] = {
    {"Fresh899", 899, true, false},
    {"Stale900", 900, true, true},
    {"Stale901", 901, true, true},
    {"Disconnected", 5, false, true},
};

class AppViewModelRemoteStaleTest : public AppViewModelFixture,
                                    public ::quillmere::testing::TableRow<StaleCase> {};

TABLE_TEST_P(AppViewModelRemoteStaleTest, StaleSegmentsAndRingsAreInactive)
{
    const StaleCase& c = GetParam();
    // A use of 95 percent gives a fresh segment a danger level above Idle, so the Idle check below
    // can fail in both directions.
    auto account = remote("remote:a", "claude", {row("session", 95, kNow + 600)}, c.age);
    account.isConnected = c.connected;
    m_otherMacs.setAccounts({account}, kNow);
    const auto segments = model().otherMacSegments(ToolID::Claude, kNow);
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0].isInactive, c.inactive);
    EXPECT_EQ(segments[0].dangerLevel == MenuBarDangerLevel::Idle, c.inactive);
    // Age alone does not ask for a reconnect; of the four rows only the disconnected one does.
    EXPECT_EQ(segments[0].needsReconnect, !c.connected);
    const auto rings = model().otherMacRings(account, kNow);
    // A stale account keeps its ring, which is drawn unlit and not removed.
    ASSERT_EQ(rings.size(), 1);
    // The ring for the "session" row is named after the length of the window, not after the row's
    // id.
    EXPECT_EQ(rings[0].name, QStringLiteral("5-hour"));
    EXPECT_EQ(rings[0].isActive, !c.inactive);
}

INSTANTIATE_TABLE(Ages, AppViewModelRemoteStaleTest, kStaleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(AppViewModelRemoteTest, HiddenOrDisabledAccountsGiveNoSegment)
{
    m_otherMacs.setAccounts({remote("remote:a", "claude", {row("session", 30, kNow + 9000)})},
                            kNow);
    m_accountPreferences.setHidden(true, QStringLiteral("remote:a"));
    EXPECT_TRUE(model().otherMacSegments(ToolID::Claude, kNow).isEmpty());
    // Shown again before the tool is switched off, so the second empty result can only come from
    // the disabled tool.
    m_accountPreferences.setHidden(false, QStringLiteral("remote:a"));
    model().setToolEnabled(ToolID::Claude, false);
    EXPECT_TRUE(model().otherMacSegments(ToolID::Claude, kNow).isEmpty());
}

TEST_F(AppViewModelRemoteTest, RingsFallBackToTheFirstRowOrTwoEmptyRings)
{
    // The account has neither a "session" nor a "weekly" row, so its first row supplies the ring,
    // and the row's id becomes the ring's name.
    const auto other = remote("remote:g", "gemini", {row("requests", 40, std::nullopt)});
    const auto rings = model().otherMacRings(other, kNow);
    ASSERT_EQ(rings.size(), 1);
    EXPECT_EQ(rings[0].name, QStringLiteral("requests"));
    // Without rows there are still two rings as placeholders, so a caller does not get an empty
    // list for such an account.
    const auto none = model().otherMacRings(remote("remote:g", "gemini", {}), kNow);
    ASSERT_EQ(none.size(), 2);
    EXPECT_FALSE(none[0].isActive);
    EXPECT_EQ(none[1].name, QStringLiteral("Weekly"));
}

TEST_F(AppViewModelRemoteTest, StandInSegmentUsesTheSharedMenuBarReading)
{
    // No rows are given, so what the segment shows has to come from the menu-bar fields set on the
    // tool below.
    auto account = remote("remote:g", "gemini", {});
    account.tool.menuBarText = QStringLiteral("42%");
    account.tool.menuBarDelta = QStringLiteral("\u25B23%");
    // The danger level arrives as a plain number, and 2 has to come out as Caution.
    account.tool.dangerLevel = 2;
    const auto fresh = model().otherMacStandInSegment(account, kNow);
    EXPECT_EQ(fresh.toolID, ToolID::Gemini);
    EXPECT_EQ(fresh.delta, QStringLiteral("\u25B23%"));
    EXPECT_EQ(fresh.dangerLevel, MenuBarDangerLevel::Caution);
    // The account was measured at kNow - 60, so at kNow + 900 it is 960 seconds old and past the
    // limit of 900.
    const auto stale = model().otherMacStandInSegment(account, kNow + 900);
    EXPECT_TRUE(stale.isInactive);
    // A stale segment keeps its last text but drops the delta, so an old change is not shown as a
    // current one.
    EXPECT_TRUE(stale.delta.isEmpty());
    EXPECT_EQ(stale.text, QStringLiteral("42%"));
}

} // namespace
} // namespace quillmere::app::testing

namespace quillmere::app::testing {
namespace {

using AppViewModelAccountListTest = AppViewModelFixture;

TEST_F(AppViewModelAccountListTest, OnlyAbsentToolsAreCoveredByOtherComputers)
{
    // The account is reported but the tool is not marked absent yet, so other computers do not
    // cover it.
    m_otherMacs.setAccounts({remote("remote:a", "claude", {})}, kNow);
    EXPECT_FALSE(model().hasOtherMacAccounts(ToolID::Claude));
    EXPECT_FALSE(model().shownOtherMacAccount(ToolID::Claude));
    m_otherMacs.setAbsentLocal({QStringLiteral("claude")});
    EXPECT_TRUE(model().hasOtherMacAccounts(ToolID::Claude));
    const auto shown = model().shownOtherMacAccount(ToolID::Claude);
    // Ends the test when nothing is shown, since the next lines dereference the result.
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->first.id, QStringLiteral("remote:a"));
    EXPECT_TRUE(shown->second);
}

TEST_F(AppViewModelAccountListTest, RemoteSelectionOfAnotherToolIsNotClaudes)
{
    m_otherMacs.setAccounts({remote("remote:x", "codex", {})}, kNow);
    // The same ID is selected under two tools in turn. It resolves only under Codex, because the
    // account's own toolID has to match the tool asked about.
    model().setSelectedAccountID(ToolID::Claude, QStringLiteral("remote:x"));
    EXPECT_FALSE(model().selectedOtherMacAccount(ToolID::Claude));
    model().setSelectedAccountID(ToolID::Codex, QStringLiteral("remote:x"));
    EXPECT_TRUE(model().selectedOtherMacAccount(ToolID::Codex));
}

TEST_F(AppViewModelAccountListTest, VisibilitySkipsHiddenAndStaleAccounts)
{
    m_otherMacs.setAccounts({remote("remote:a", "claude", {}, 900)}, kNow);
    // The bool argument leaves out stale accounts: at an age of exactly 900 the account counts
    // with false and not with true.
    EXPECT_TRUE(model().hasVisibleOtherMacAccounts(ToolID::Claude, false, kNow));
    EXPECT_FALSE(model().hasVisibleOtherMacAccounts(ToolID::Claude, true, kNow));
    // Hiding wins even in the call that accepts stale accounts.
    m_accountPreferences.setHidden(true, QStringLiteral("remote:a"));
    EXPECT_FALSE(model().hasVisibleOtherMacAccounts(ToolID::Claude, false, kNow));
}

TEST_F(AppViewModelAccountListTest, ConnectedToolsAreRecordedOnceAndNeverAbsent)
{
    // A figure in the text is what makes the tool count as connected; grok is given none and is
    // reported absent.
    fake(ToolID::Gemini).text = QStringLiteral("12%");
    const QSet<QString> absent = model().publishConnectedTools();
    EXPECT_FALSE(absent.contains(QStringLiteral("gemini")));
    EXPECT_TRUE(absent.contains(QStringLiteral("grok")));
    EXPECT_TRUE(storedStrings(QStringLiteral("QM.otherMacAccounts.connectedHere"))
                    .contains(QStringLiteral("gemini")));
    // The reading is gone, yet the tool must stay out of the absent set, because the record stored
    // by the first call outlasts it.
    fake(ToolID::Gemini).text = QStringLiteral("\u2014");
    EXPECT_FALSE(model().publishConnectedTools().contains(QStringLiteral("gemini")));
}

TEST_F(AppViewModelAccountListTest, VanishedRemoteSelectionMovesToTheFirstRemoteAccount)
{
    m_otherMacs.setAbsentLocal({QStringLiteral("codex")});
    m_otherMacs.setAccounts({remote("remote:b", "codex", {})}, kNow);
    // No reported account has this ID. The tool is absent here and has no local account to fall
    // back on, so the choice has to land on "remote:b".
    model().setSelectedAccountID(ToolID::Codex, QStringLiteral("remote:gone"));
    model().reconcileAccountSelections();
    EXPECT_EQ(model().selectedAccountID().value(ToolID::Codex), QStringLiteral("remote:b"));
}

TEST_F(AppViewModelAccountListTest, CombinedViewNeedsMoreThanOneAccount)
{
    m_home.write(QStringLiteral(".claude/settings.json"), "{}");
    // Switched on so that the number of accounts alone decides whether the combined view may stay
    // selected.
    m_accountPreferences.setShowAggregateClaude(true);
    model().start();
    // This ID stands for the combined view of all Claude accounts and not for a single account.
    model().setSelectedAccountID(ToolID::Claude, QStringLiteral("__qm_all_claude__"));
    ASSERT_EQ(model().claudeAccountCount(), 1);
    model().reconcileAccountSelections();
    // The entry is removed and not replaced by the ID of the one remaining account.
    EXPECT_FALSE(model().selectedAccountID().contains(ToolID::Claude));
    m_otherMacs.setAccounts({remote("remote:a", "claude", {})}, kNow);
    // One local account plus one remote account gives 2, and the count follows the store without a
    // rebuild in between.
    EXPECT_EQ(model().claudeAccountCount(), 2);
}

struct CombinedRebuildCase {
    const char* name;
    // Works as a switch: any number above 0 reports one account, so a row with 2 would still add
    // just one.
    int remoteAccounts;
    bool kept;
};

// This computer's one Claude account and the accounts other computers report.
const CombinedRebuildCase kCombinedRebuildCases[] = {
    {"AnAccountOfAnotherComputerMakesTwo", 1, true},
    {"ThisComputersAccountAloneIsOne", 0, false},
};

class CombinedSelectionRebuildTest : public AppViewModelFixture,
                                     public ::quillmere::testing::TableRow<CombinedRebuildCase> {};

TABLE_TEST_P(CombinedSelectionRebuildTest, AnAccountRebuildCountsTheOtherComputersAccounts)
{
    const CombinedRebuildCase& c = GetParam();
    m_home.write(QStringLiteral(".claude/settings.json"), "{}");
    m_accountPreferences.setShowAggregateClaude(true);
    model().start();
    // The remote account must be in the store before the rebuild, which counts the accounts and
    // drops the combined selection when there is only one.
    if (c.remoteAccounts > 0) {
        m_otherMacs.setAccounts({remote("remote:a", "claude", {})}, kNow);
    }
    model().setSelectedAccountID(ToolID::Claude, QStringLiteral("__qm_all_claude__"));
    model().rebuildAccounts();
    // Repeated because the selection has to outlast further rebuilds too, not just the first.
    model().rebuildAccounts();
    EXPECT_EQ(model().selectedAccountID().contains(ToolID::Claude), c.kept);
}

INSTANTIATE_TABLE(Cases, CombinedSelectionRebuildTest, kCombinedRebuildCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::app::testing

namespace quillmere::app::testing {
namespace {

using AppViewModelRemoteMenuBarTest = AppViewModelFixture;

TEST_F(AppViewModelRemoteMenuBarTest, RemoteAccountsFollowTheirToolInTheMenuBar)
{
    // menuBarSegments() takes no time, so both accounts are dated from the fixture's clock. The
    // default measuredAt from remote() is tied to kNow and has to be overwritten.
    const base::Instant now = m_clock.now();
    auto claude = remote("remote:a", "claude", {row("session", 30, now + 9000)});
    claude.measuredAt = now;
    auto gemini = remote("remote:g", "gemini", {});
    gemini.tool.menuBarText = QStringLiteral("42%");
    gemini.measuredAt = now;
    m_otherMacs.setAccounts({claude, gemini}, now);
    // Gemini is missing on this computer and its remote account has no rows, so that account
    // stands for the tool with its menu-bar text. Claude is not marked absent, and its remote
    // account appears under its own ID.
    m_otherMacs.setAbsentLocal({QStringLiteral("gemini")});
    model().setToolEnabled(ToolID::Gemini, true);
    model().setMenuBarEnabled(ToolID::Gemini, true);
    model().setMenuBarEnabled(ToolID::Claude, true);

    QList<ToolID> tools;
    QList<std::optional<QString>> ids;
    for (const core::MenuBarSegment& segment : model().menuBarSegments(false)) {
        tools.append(segment.toolID);
        ids.append(segment.accountSelectionID);
    }
    // Only presence is checked here, not the position of the segments.
    EXPECT_TRUE(ids.contains(QStringLiteral("remote:a")));
    EXPECT_TRUE(tools.contains(ToolID::Gemini));
}

struct RemoteActivityCase {
    const char* name;
    QList<widgets::WidgetUsageCard> rows;
    double percent;
    // True only when the figure was taken from the "weekly" row; a "sonnet" row is not on that
    // scale although it resets equally late.
    bool weekly;
};

// The first case lists "weekly" before "session", so reading by position would give 70, while the
// expected 30 shows that the session row is looked up by its id. A NaN figure must come out as 0,
// because NaN compares unequal to everything and would upset later comparisons.
const RemoteActivityCase kRemoteActivityCases[] = {
    {"SessionWindowLeads",
     {row("weekly", 70, kNow + 90000), row("session", 30, kNow + 9000)},
     30,
     false},
    {"WeeklyAloneReadsOnTheWeeklyScale", {row("weekly", 70, kNow + 90000)}, 70, true},
    {"OtherRowsOnlyTakeTheFirst", {row("sonnet", 12, kNow + 90000)}, 12, false},
    {"NoRowsReadZero", {}, 0, false},
    {"BrokenFigureReadsZero", {row("session", std::nan(""), kNow + 9000)}, 0, false},
};

// Needs no model or fixture, because otherMacActivityReading() is called on the class itself.
class RemoteActivityReadingTest : public ::quillmere::testing::TableTest<RemoteActivityCase> {};

TABLE_TEST_P(RemoteActivityReadingTest, ReadsTheMainWindow)
{
    const RemoteActivityCase& c = GetParam();
    const activity::ActiveProviderTracker::Reading reading =
        AppViewModel::otherMacActivityReading(remote("remote:x", "claude", c.rows), kNow);
    EXPECT_EQ(reading.segmentKey, QStringLiteral("remote:x"));
    EXPECT_EQ(reading.percent, c.percent);
    EXPECT_EQ(reading.isWeeklyScale, c.weekly);
}

INSTANTIATE_TABLE(Cases, RemoteActivityReadingTest, kRemoteActivityCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(AppViewModelRemoteTest, ActivityReadingsListToolsThenExtraAccountsThenOtherComputers)
{
    m_home.write(QStringLiteral(".claude/settings.json"), "{}");
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    // Codex is enabled but gets no figure below, so its own key is missing from the expected list,
    // while its remote account is still read.
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex, ToolID::Gemini});
    model().rebuildAccounts();
    fake(ToolID::Claude).percent = 12;
    fake(ToolID::Claude).text = QStringLiteral("12%");
    fake(ToolID::Gemini).percent = 40;
    fake(ToolID::Gemini).text = QStringLiteral("40%");
    // Passed with the codex account first, yet expected after the Claude one, so the order of the
    // store does not carry over into the readings.
    m_otherMacs.setAccounts({remote("remote:c", "codex", {row("weekly", 55, kNow + 90000)}),
                             remote("remote:a", "claude", {row("session", 30, kNow + 9000)})},
                            kNow);
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 1);
    const QString extra = model().secondaryClaudeVMs().first()->id();

    QStringList keys;
    QHash<QString, double> percents;
    QSet<QString> weekly;
    for (const activity::ActiveProviderTracker::Reading& reading : model().activityReadings(kNow)) {
        keys.append(reading.segmentKey);
        percents.insert(reading.segmentKey, reading.percent);
        if (reading.isWeeklyScale) {
            weekly.insert(reading.segmentKey);
        }
    }
    // Hidden or not, every candidate tool is read; the extra account has no reading yet.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("claude"), QStringLiteral("gemini"), extra,
                                 QStringLiteral("remote:a"), QStringLiteral("remote:c")}));
    EXPECT_EQ(percents.value(QStringLiteral("claude")), 12);
    EXPECT_EQ(percents.value(QStringLiteral("gemini")), 40);
    // QHash::value() also returns 0 for a missing key; it is the list comparison above that proves
    // the entry is there.
    EXPECT_EQ(percents.value(extra), 0);
    EXPECT_EQ(percents.value(QStringLiteral("remote:a")), 30);
    EXPECT_EQ(percents.value(QStringLiteral("remote:c")), 55);
    // An exact set: besides "remote:c", whose only row is weekly, no reading may claim the weekly
    // scale.
    EXPECT_EQ(weekly, QSet<QString>{QStringLiteral("remote:c")});
}

} // namespace
} // namespace quillmere::app::testing
