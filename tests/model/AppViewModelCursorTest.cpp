/*
 * Checks how Cursor accounts added by the user live beside the main Cursor session. Accounts go
 * into a store, and once the main session's user has been looked up the model keeps one secondary
 * view model for each added account that is not that same user. The tests follow these view models
 * into selection, pills, menu bar segments, activity readings and the list of connected tools.
 * Where readings matter, they are written to cache files before the view models load them.
 */
#include "AppViewModelFixture.h"
#include "core/UsageCacheFiles.h"
#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "support/TableTest.h"
#include "ui/popover/AccountSwitcherRow.h"

#include <QCoroTask>
#include <QDir>

namespace quillmere::app::testing {
namespace {

using core::ToolID;
using providers::cursor::CursorUsageViewModel;

class AppViewModelCursorTest : public AppViewModelFixture {
protected:
    // The constructor body runs after m_store has been built, so the store can be handed over
    // here.
    AppViewModelCursorTest() { useCursorViewModel(m_store); }

    // Lists the watched accounts in the model's order. An account without an email shows up as an
    // empty string, so it still counts in a comparison.
    QStringList extraUsers() const
    {
        QStringList emails;
        for (const CursorUsageViewModel* extra : m_model->secondaryCursorVMs()) {
            emails.append(extra->account()->email.value_or(QString()));
        }
        return emails;
    }

    // A reading the account's view model finds cached at its start: $5 of $20 spent,
    // 30 % of the API allowance and 10 % of the Auto one.
    static void cacheReading(const QString& storageKey)
    {
        // Amounts are in cents, so 2000 is the $20 limit and 500 the $5 spent.
        providers::cursor::CursorUsageSummary summary;
        summary.planUsage.limit = 2000;
        summary.planUsage.totalSpend = 500;
        summary.planUsage.apiPercentUsed = 30;
        summary.planUsage.autoPercentUsed = 10;
        summary.planUsage.isPercentOnly = false;
        // The file name is the storage key plus "-usage": "cursor" for the main account and the
        // account's id for an added one.
        core::cache::writeCacheFile(*summary.toJson(), storageKey + QStringLiteral("-usage"));
    }

    // An account can have two segments, one for each column. Removing the others keeps the order,
    // so the left column comes first.
    QList<core::MenuBarSegment> segmentsOf(const QString& accountID)
    {
        QList<core::MenuBarSegment> segments = model().menuBarSegments(false);
        segments.removeIf([&accountID](const core::MenuBarSegment& segment) {
            return segment.accountSelectionID != accountID;
        });
        return segments;
    }

    providers::cursor::CursorAccountStore m_store{m_preferences};
};

// Spend and limit are in cents. percentOnly is optional because the plan field it fills can be
// unset as well.
struct CursorPillReadingCase {
    const char* name;
    qint64 spendCents;
    qint64 limitCents;
    std::optional<bool> percentOnly;
    double totalPercent;
    bool remaining;
    QString reading;
};

// A reported percentage above zero wins over the one worked out from the spend: 500 of 2000 is 25
// %, but a reported 40 shows as "40%". A percent-only plan is rounded, so 12.6 reads "13%". With
// remaining on, 25 % used becomes "75% left". A limit of 0 gives nothing to divide by, and the
// pill shows a dash.
const CursorPillReadingCase kCursorPillReadingCases[] = {
    {"SpendOfTheLimit", 500, 2000, false, 0.0, false, QStringLiteral("25%")},
    {"ReportedPercentFirst", 500, 2000, false, 40.0, false, QStringLiteral("40%")},
    {"PercentOnlyPlan", 0, 0, true, 12.6, false, QStringLiteral("13%")},
    {"RemainingOfTheLimit", 500, 2000, false, 0.0, true, QStringLiteral("75% left")},
    {"NoKnownLimit", 500, 0, false, 0.0, false, QStringLiteral("\u2014")},
};

class CursorPillReadingTest : public AppViewModelCursorTest,
                              public ::quillmere::testing::TableRow<CursorPillReadingCase> {};

TABLE_TEST_P(CursorPillReadingTest, TheMainCursorPillReadsItsPlansPercent)
{
    const CursorPillReadingCase& c = GetParam();
    providers::cursor::CursorUsageSummary summary;
    summary.planUsage.totalSpend = c.spendCents;
    summary.planUsage.limit = c.limitCents;
    summary.planUsage.isPercentOnly = c.percentOnly;
    summary.planUsage.totalPercentUsed = c.totalPercent;
    // Has to be written before loadCaches() below, which is where the view model picks the reading
    // up.
    core::cache::writeCacheFile(*summary.toJson(), QStringLiteral("cursor-usage"));
    m_preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), c.remaining);
    model().setEnabledToolIDs({ToolID::Cursor});
    model().cursorVM()->loadCaches();
    // Built by hand, so that the pill's text can be checked without the account list being
    // rebuilt.
    accounts::AppAccount primary;
    primary.id = QStringLiteral("tool:cursor");
    primary.kind = accounts::AccountKind::Cursor;
    primary.isPrimary = true;
    EXPECT_EQ(ui::popover::AccountSwitcherRow::readingText(model(), primary, m_clock.now()),
              c.reading);
}

INSTANTIATE_TABLE(Cases, CursorPillReadingTest, kCursorPillReadingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(AppViewModelCursorTest, NoAddedAccountIsWatchedBeforeTheMainSessionIsLookedUp)
{
    addCursorAccount(QStringLiteral("u8"));
    model().setEnabledToolIDs({ToolID::Cursor});
    model().syncCursorAccounts();
    // Until the main session's user is known, an added account might be that same user, so none is
    // watched yet. This test leaves out signInCursorMain() for that reason.
    EXPECT_TRUE(model().secondaryCursorVMs().isEmpty());
}

struct CursorSessionUserCase {
    const char* name;
    // nullopt means the session was looked up and nobody is signed in, which is not the same as
    // not having looked yet.
    std::optional<const char*> mainUser;
    QStringList watched;
};

// An added user is left out only when the main session belongs to that user. With u8 signed in, u9
// alone is watched; with u7 or nobody, both are.
const CursorSessionUserCase kCursorSessionUserCases[] = {
    {"NobodySignedIn", std::nullopt, {"u8@example.com", "u9@example.com"}},
    {"AnotherUser", "u7", {"u8@example.com", "u9@example.com"}},
    {"TheFirstAddedUser", "u8", {"u9@example.com"}},
    {"TheSecondAddedUser", "u9", {"u8@example.com"}},
};

class AppViewModelCursorUserTest : public AppViewModelCursorTest,
                                   public ::quillmere::testing::TableRow<CursorSessionUserCase> {};

TABLE_TEST_P(AppViewModelCursorUserTest, TheMainSessionsUserIsNotWatchedTwice)
{
    addCursorAccount(QStringLiteral("u8"));
    addCursorAccount(QStringLiteral("u9"));
    model().setEnabledToolIDs({ToolID::Cursor});
    const CursorSessionUserCase& c = GetParam();
    // The accounts are stored and Cursor is enabled before this, so the outcome of the lookup
    // decides who is watched without a separate sync.
    signInCursorMain(c.mainUser ? std::optional<QString>(QString::fromLatin1(*c.mainUser))
                                : std::nullopt);
    EXPECT_EQ(extraUsers(), c.watched);
    for (const CursorUsageViewModel* extra : model().secondaryCursorVMs()) {
        // A listed view model has to be running too, not just created.
        EXPECT_TRUE(extra->isStarted());
    }
}

INSTANTIATE_TABLE(Cases, AppViewModelCursorUserTest, kCursorSessionUserCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(AppViewModelCursorTest, SwitchingCursorToAnAddedUserDropsItsViewModelAndSelection)
{
    addCursorAccount(QStringLiteral("u8"));
    model().setEnabledToolIDs({ToolID::Cursor});
    signInCursorMain(QStringLiteral("u7"));
    ASSERT_EQ(model().secondaryCursorVMs().size(), 1);
    CursorUsageViewModel* extra = model().secondaryCursorVMs().first();
    model().setSelectedAccountID(ToolID::Cursor, extra->id());
    EXPECT_EQ(model().selectedCursorVM(), extra);
    // The main session now belongs to the added user, so that account's view model goes away. The
    // pointer in extra must not be used from here on.
    signInCursorMain(QStringLiteral("u8"));
    EXPECT_TRUE(model().secondaryCursorVMs().isEmpty());
    // The selection entry is removed, not left pointing at an account that is gone, and
    // selectedCursorVM() falls back to the main view model.
    EXPECT_FALSE(model().selectedAccountID().contains(ToolID::Cursor));
    EXPECT_EQ(model().selectedCursorVM(), model().cursorVM());
}

// Other computers stand in only for a tool this computer lacks: an added Cursor account is
// Cursor here, even before any reading.
TEST_F(AppViewModelCursorTest, AnAddedAccountKeepsCursorFromBeingAbsent)
{
    model().setEnabledToolIDs({ToolID::Cursor});
    signInCursorMain(std::nullopt);
    // These three conditions make Cursor count as absent here: no added account, no usable reading
    // and no main session asking to be reconnected.
    ASSERT_TRUE(model().secondaryCursorVMs().isEmpty());
    ASSERT_FALSE(model().cursorVM()->hasUsableReading());
    ASSERT_FALSE(model().cursorVM()->needsReconnect());
    EXPECT_TRUE(model().publishConnectedTools().contains(QStringLiteral("cursor")));
    addCursorAccount(QStringLiteral("u8"));
    // The main session was looked up before the account was added, so the sync is called by hand
    // to take the new account in.
    model().syncCursorAccounts();
    ASSERT_EQ(model().secondaryCursorVMs().size(), 1);
    EXPECT_FALSE(model().publishConnectedTools().contains(QStringLiteral("cursor")));
}

TEST_F(AppViewModelCursorTest, TurningCursorOffStopsEveryAddedAccount)
{
    addCursorAccount(QStringLiteral("u8"));
    // Claude stays enabled, so turning Cursor off does not leave the model without a tool.
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Cursor});
    signInCursorMain(std::nullopt);
    ASSERT_EQ(model().secondaryCursorVMs().size(), 1);
    // Selected first, to show that turning the tool off clears the selection along with the view
    // models.
    model().setSelectedAccountID(ToolID::Cursor, model().secondaryCursorVMs().first()->id());
    model().setToolEnabled(ToolID::Cursor, false);
    model().syncCursorAccounts();
    EXPECT_TRUE(model().secondaryCursorVMs().isEmpty());
    EXPECT_FALSE(model().selectedAccountID().contains(ToolID::Cursor));
}

TEST_F(AppViewModelCursorTest, AddedAccountsHavePillsAndSegments)
{
    addCursorAccount(QStringLiteral("u8"));
    QDir().mkpath(m_home.file(QStringLiteral(".config/Cursor")));
    model().setEnabledToolIDs({ToolID::Cursor});
    model().setMenuBarEnabledToolIDs({ToolID::Cursor});
    signInCursorMain(QStringLiteral("u7"));
    model().rebuildAccounts();
    ASSERT_EQ(model().secondaryCursorVMs().size(), 1);
    const QString id = model().secondaryCursorVMs().first()->id();
    QStringList pills;
    for (const accounts::AppAccount& account :
         ui::popover::AccountSwitcherRow::pillAccounts(model(), accounts::AccountKind::Cursor)) {
        pills.append(account.id);
    }
    // The main account comes first and the added one after it.
    EXPECT_EQ(pills, (QStringList{QStringLiteral("tool:cursor"), id}));
    bool segmentShown = false;
    for (const core::MenuBarSegment& segment : model().menuBarSegments(false)) {
        segmentShown = segmentShown || segment.accountSelectionID == id;
    }
    EXPECT_TRUE(segmentShown);
    // "quillmere://tool/cursor:<id>" selects the added account by its folder name.
    model().selectTool(QStringLiteral("cursor:") + id);
    EXPECT_EQ(model().selectedAccountID().value(ToolID::Cursor), id);
}

TEST_F(AppViewModelCursorTest, AddedAccountsKeepTheirPlaceWhileTheMainAccountReadsNothing)
{
    addCursorAccount(QStringLiteral("u8"));
    model().setEnabledToolIDs({ToolID::Cursor});
    model().setMenuBarEnabledToolIDs({ToolID::Cursor});
    signInCursorMain(std::nullopt);
    ASSERT_EQ(model().secondaryCursorVMs().size(), 1);
    ASSERT_FALSE(model().cursorVM()->hasUsableReading());
    ASSERT_FALSE(model().cursorVM()->needsReconnect());
    // The added account has no cached reading either, yet it keeps exactly one segment.
    EXPECT_EQ(segmentsOf(model().secondaryCursorVMs().first()->id()).size(), 1);

    m_accountPreferences.setHidden(true, model().secondaryCursorVMs().first()->id());
    // The main account adds no segment in this state, so hiding the added one leaves the list
    // empty.
    EXPECT_TRUE(model().menuBarSegments(false).isEmpty());
}

TEST_F(AppViewModelCursorTest, AddedAccountFollowsTheMainAccountsRightColumn)
{
    addCursorAccount(QStringLiteral("u8"));
    // The id is taken from the store, because the account's view model does not exist yet and its
    // cache file has to be in place before it starts.
    const QString id = m_store.accounts().first().id;
    cacheReading(QStringLiteral("cursor"));
    cacheReading(id);
    model().setEnabledToolIDs({ToolID::Cursor});
    model().setMenuBarEnabledToolIDs({ToolID::Cursor});
    signInCursorMain(std::nullopt);
    ASSERT_EQ(model().secondaryCursorVMs().size(), 1);
    // Only the added account gets a colour, so the tint checked below must come from that account
    // and not from the main one.
    m_accountPreferences.setTagColor(accounts::AccountTagColor::Teal, id);
    CursorUsageViewModel& main = *model().cursorVM();

    // Chosen on the main account's column state, while the segments read below belong to the added
    // account.
    main.columnState().setRightRaw(QStringLiteral("apiPercent"));
    QList<core::MenuBarSegment> extra = segmentsOf(id);
    ASSERT_EQ(extra.size(), 2);
    // The left column shows the spend, 500 of 2000 cents as "$5/$20", and the right one the 30 %
    // of the API allowance.
    EXPECT_EQ(extra[0].text, QStringLiteral("$5/$20"));
    EXPECT_EQ(extra[1].text, QStringLiteral("30%"));
    EXPECT_EQ(extra[1].accountTint, accounts::AccountTagColor::Teal);
    EXPECT_EQ(extra[1].accountLabel, extra[0].accountLabel);

    // A right column repeating the left one adds nothing.
    main.columnState().setRightRaw(QStringLiteral("spending"));
    EXPECT_EQ(segmentsOf(id).size(), 1);
}

TEST_F(AppViewModelCursorTest, ActivityReadingsSkipAddedAccountsWithoutAReading)
{
    addCursorAccount(QStringLiteral("u8"));
    // The added account's sign-in cannot be read, so it has no reading.
    m_keyringSecrets.failWith(QStringLiteral("The keyring is locked."));
    model().setEnabledToolIDs({ToolID::Cursor});
    signInCursorMain(std::nullopt);
    ASSERT_EQ(model().secondaryCursorVMs().size(), 1);
    // The view model is there but has nothing to report, which is the case the loop below is
    // about.
    ASSERT_FALSE(model().secondaryCursorVMs().first()->hasUsableReading());
    const QString id = model().secondaryCursorVMs().first()->id();
    for (const auto& reading : model().activityReadings(m_clock.now())) {
        EXPECT_NE(reading.segmentKey, id);
    }
}

} // namespace
} // namespace quillmere::app::testing
