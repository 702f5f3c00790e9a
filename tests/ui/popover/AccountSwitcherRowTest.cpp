/*
 * Checks the row of account pills in the popover: which pills it lists, which one is selected,
 * what each shows and how the row redraws after a change. Fixtures write configuration folders
 * into a temporary home and start the model, which lists the extra folders as secondary accounts;
 * tests then feed readings to those accounts and read the labels back from the built row by object
 * name. The rules behind a pill's window and danger level are static functions, checked from
 * tables without a model. Times are offsets from one fixed instant, and the fixtures set the clock
 * to it before they start the model.
 */
#include "ui/popover/AccountSwitcherRow.h"

#include "accounts/AccountTagColor.h"
#include "model/AppViewModelFixture.h"
#include "providers/claude/ClaudeMenuBarSlots.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/codex/CodexRateLimits.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "support/OtherMacCards.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/StatusDot.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSize>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quillmere::ui::popover {
namespace {

using accounts::AccountKind;
using core::ToolID;
using Kind = AccountSwitcherRow::Pill::Kind;
using sync::OtherMacAccounts;

// The clock, the reset times and the "now" arguments all start from this instant. Danger levels
// depend on the distance between now and a reset, so a second time base would change the expected
// levels.
const base::Instant kAccountSwitcherNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// Makes a connected Claude account of another computer, measured two minutes ago, with a session
// card that resets in an hour. The id is used as it stands, so tests can find its pill by it.
OtherMacAccounts::Account remote(const char* id, double used)
{
    OtherMacAccounts::Account account;
    account.id = QString::fromLatin1(id);
    account.tool.toolID = QStringLiteral("claude");
    account.tool.displayName = QStringLiteral("Claude");
    account.macName = QStringLiteral("Studio");
    account.measuredAt = kAccountSwitcherNow - 120;
    account.isConnected = true;
    account.cards = {
        quillmere::testing::otherMacUsageCard("session", used, kAccountSwitcherNow + 3600)};
    return account;
}

// Claude accounts: the primary folder, maybe an extra one, maybe one on another computer.
class SwitcherFixture : public app::testing::AppViewModelFixture {
protected:
    // The folders, the preference and the clock are in place before start(), so the model starts
    // with the accounts on disk and the right time. The other computer's account is added last, to
    // a model that is already running.
    void arrange(bool extra, bool remoteAccount, bool aggregate)
    {
        m_home.write(QStringLiteral(".claude/settings.json"), "{}");
        if (extra) {
            m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
        }
        m_accountPreferences.setShowAggregateClaude(aggregate);
        m_clock.setNow(kAccountSwitcherNow);
        model().start();
        model().setEnabledToolIDs({ToolID::Claude});
        if (remoteAccount) {
            m_otherMacs.setAccounts({remote("remote:m1:a", 30)}, kAccountSwitcherNow);
        }
    }

    QList<AccountSwitcherRow::Pill> pills() const
    {
        // Dereferences m_model, so arrange() has to have run first.
        return AccountSwitcherRow::pills(*m_model, AccountKind::Claude);
    }

    // Needs arrange() with an extra account, since first() on an empty list is not allowed.
    QString extraID() const { return m_model->secondaryClaudeVMs().first()->id(); }
};

struct SetCase {
    const char* name;
    bool extra;
    bool remote;
    bool aggregate;
    QList<Kind> kinds;
};

// The order is the combined pill, then accounts, then other computers. The aggregate setting alone
// isn't enough: with just the primary account the list stays at one pill.
const SetCase kSetCases[] = {
    {"PrimaryOnlyIsHidden", false, false, false, {Kind::Account}},
    {"PrimaryAndExtra", true, false, false, {Kind::Account, Kind::Account}},
    {"PrimaryAndOtherComputer", false, true, false, {Kind::Account, Kind::Remote}},
    {"CombinedFirst", true, false, true, {Kind::Aggregate, Kind::Account, Kind::Account}},
    {"CombinedNeedsTwoAccounts", false, false, true, {Kind::Account}},
    {"Everything", true, true, true, {Kind::Aggregate, Kind::Account, Kind::Account, Kind::Remote}},
};

class SwitcherSetsTest : public SwitcherFixture, public ::quillmere::testing::TableRow<SetCase> {};

TABLE_TEST_P(SwitcherSetsTest, ListsPillsInOrderAndHidesASingleOne)
{
    const SetCase& c = GetParam();
    arrange(c.extra, c.remote, c.aggregate);
    QList<Kind> kinds;
    for (const auto& pill : pills()) {
        kinds.append(pill.kind);
    }
    EXPECT_EQ(kinds, c.kinds);
    // Reads as "if the first pill is an account, it is the primary one". The check of the kind
    // comes first, so the account is not dereferenced for a combined pill.
    ASSERT_TRUE(pills().first().kind != Kind::Account || pills().first().account->isPrimary);
    AccountSwitcherRow row(model(), AccountKind::Claude, m_clock);
    // pills() still returns a single account, and leaving it undrawn is the row's own work: one
    // pill gives no buttons, four pills give four.
    EXPECT_EQ(row.findChildren<QPushButton*>().size(), c.kinds.size() < 2 ? 0 : c.kinds.size());
}

INSTANTIATE_TABLE(Cases, SwitcherSetsTest, kSetCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST_F(SwitcherFixture, TheCombinedPillShowsTheSumSymbolBeforeAll)
{
    arrange(true, false, true);
    AccountSwitcherRow row(model(), AccountKind::Claude, m_clock);
    // A pill's object name is "pill." followed by its id, and the combined pill has this fixed id
    // in place of an account's.
    const auto* pill = row.findChild<QPushButton*>(QStringLiteral("pill.__qm_all_claude__"));
    ASSERT_TRUE(pill);
    const auto* symbol = pill->findChild<system::SymbolView*>(QStringLiteral("sumSymbol"));
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->name(), QStringLiteral("sum"));
    // The symbol's name could be right while no picture exists for it, so the file is looked up as
    // well.
    EXPECT_TRUE(system::symbolFile(QStringLiteral("sum")));
    const auto* label = pill->findChild<QLabel*>(QStringLiteral("pillLabel"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("ALL"));
    EXPECT_FALSE(pill->findChild<QWidget*>(QStringLiteral("statusDot")));
    EXPECT_FALSE(pill->findChild<QLabel*>(QStringLiteral("pillReading")));
    EXPECT_EQ(pill->toolTip(), QStringLiteral("Combined token usage across all Claude accounts"));
}

TEST_F(SwitcherFixture, ChoosingSetsOrClearsTheToolsSelection)
{
    arrange(true, true, true);
    // With all three options on, the indexes below are 0 for the combined pill, 1 for the primary
    // account, 2 for the extra one and 3 for the other computer.
    const QList<AccountSwitcherRow::Pill> list = pills();
    // Collects all pills that count as selected, so comparing with a list of one also proves that
    // no second pill is marked.
    const auto selected = [&] {
        QStringList ids;
        for (const auto& pill : list) {
            if (AccountSwitcherRow::isSelected(model(), AccountKind::Claude, pill)) {
                ids.append(pill.id);
            }
        }
        return ids;
    };
    const QString primary = list.at(1).id;
    // Nothing has been chosen yet, and the primary pill already counts as selected.
    EXPECT_EQ(selected(), QStringList{primary});

    AccountSwitcherRow::choose(model(), AccountKind::Claude, list.at(2));
    EXPECT_EQ(model().selectedAccountID().value(ToolID::Claude), extraID());
    EXPECT_EQ(selected(), QStringList{extraID()});

    AccountSwitcherRow::choose(model(), AccountKind::Claude, list.at(3));
    EXPECT_EQ(selected(), QStringList{QStringLiteral("remote:m1:a")});

    AccountSwitcherRow::choose(model(), AccountKind::Claude, list.at(0));
    EXPECT_EQ(selected(), QStringList{QStringLiteral("__qm_all_claude__")});

    AccountSwitcherRow::choose(model(), AccountKind::Claude, list.at(1));
    // Choosing the primary account removes the tool's entry and doesn't store an id. Code that
    // reads selectedAccountID() has to take a missing entry as the primary account.
    EXPECT_FALSE(model().selectedAccountID().contains(ToolID::Claude));
}

TEST_F(SwitcherFixture, AVanishedRemoteChoiceFallsBackToThePrimaryPill)
{
    arrange(false, false, false);
    // No account has this id. The selection then reads as the primary one, so the row is not left
    // without a marked pill.
    model().setSelectedAccountID(ToolID::Claude, QStringLiteral("remote:gone"));
    const AccountSwitcherRow::Pill primary = pills().first();
    EXPECT_TRUE(AccountSwitcherRow::isSelected(model(), AccountKind::Claude, primary));
}

TEST_F(SwitcherFixture, ClickingAPillSelectsItsAccount)
{
    arrange(true, false, false);
    AccountSwitcherRow row(model(), AccountKind::Claude, m_clock);
    auto* extra = row.findChild<QPushButton*>(QStringLiteral("pill.") + extraID());
    ASSERT_NE(extra, nullptr);
    // Goes through the button and not through choose(), so this covers the wiring between a pill
    // and the model.
    extra->click();
    EXPECT_EQ(model().selectedAccountID().value(ToolID::Claude), extraID());
}

TEST_F(SwitcherFixture, AnAccountPillLeadsWithASixPointStatusDot)
{
    arrange(true, false, false);
    AccountSwitcherRow row(model(), AccountKind::Claude, m_clock);
    const auto* extra = row.findChild<QPushButton*>(QStringLiteral("pill.") + extraID());
    ASSERT_NE(extra, nullptr);
    const auto* dot = extra->findChild<kit::StatusDot*>(QStringLiteral("statusDot"));
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->size(), QSize(6, 6));
}

TEST_F(SwitcherFixture, BadgesStaySecondaryOnASelectedPill)
{
    arrange(true, true, false);
    // Selected before the row is built, so the pill is drawn in its selected look from the start.
    // The badge must still have the palette's secondary text colour.
    model().setSelectedAccountID(ToolID::Claude, QStringLiteral("remote:m1:a"));
    AccountSwitcherRow row(model(), AccountKind::Claude, m_clock);
    const auto* pill = row.findChild<QPushButton*>(QStringLiteral("pill.remote:m1:a"));
    ASSERT_NE(pill, nullptr);
    const auto* badge = pill->findChild<system::SymbolView*>(QStringLiteral("desktopBadge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->color(), kit::secondaryText(row.palette()));
}

TEST_F(SwitcherFixture, RemoteReadingFollowsTheRemainingSetting)
{
    arrange(false, true, false);
    m_preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), true);
    // 100 - 30.4 = 69.6 rounds to 70. A use of 120 would leave -20 and is held at 0, and 42.5 used
    // rounds up to 43. The setting is changed between calls on one model, so it has to be read at
    // each call.
    EXPECT_EQ(AccountSwitcherRow::percentText(model(), 30.4), QStringLiteral("70% left"));
    EXPECT_EQ(AccountSwitcherRow::percentText(model(), 120), QStringLiteral("0% left"));
    m_preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), false);
    EXPECT_EQ(AccountSwitcherRow::percentText(model(), 42.5), QStringLiteral("43%"));
}

struct ColumnCase {
    int pills;
    int columns;
};

class SwitcherColumnsTest : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(SwitcherColumnsTest, FillsRowsOfAtMostFour)
{
    // The expected values match taking the fewest rows of four that hold all pills and spreading
    // the pills over them. Five pills need two rows, and 5 / 2 rounded up is 3 columns, not 4 and
    // a lone one; nine need three rows of 3. Zero pills still give one column.
    EXPECT_EQ(AccountSwitcherRow::columnCount(GetParam().pills), GetParam().columns);
}

INSTANTIATE_TEST_SUITE_P(Cases, SwitcherColumnsTest,
                         ::testing::Values(ColumnCase{0, 1}, ColumnCase{2, 2}, ColumnCase{4, 4},
                                           ColumnCase{5, 3}, ColumnCase{6, 3}, ColumnCase{7, 4},
                                           ColumnCase{8, 4}, ColumnCase{9, 3}, ColumnCase{12, 4},
                                           ColumnCase{13, 4}));

// ---- Readings and dots ---------------------------------------------------------------------

using core::MenuBarDangerLevel;
using providers::claude::ClaudeMenuBarSlot;
using providers::claude::UsageLimits;
using providers::claude::UsageWindow;

// The reset is given in seconds from the fixed instant and stored as ISO text; a negative offset
// makes a window whose reset has passed.
UsageWindow switcherWindow(double used, double resetIn)
{
    return UsageWindow(used, std::nullopt, (kAccountSwitcherNow + resetIn).toIso8601());
}

// A missing value leaves its window unset, which differs from a window at 0 %. That is how a
// weekly-only plan is made: no session, just a week.
UsageLimits switcherLimits(std::optional<double> session, std::optional<double> week,
                           double weekResetIn = 3 * 86400.0)
{
    UsageLimits limits;
    if (session) {
        limits.five_hour = switcherWindow(*session, 3600);
    }
    if (week) {
        limits.seven_day = switcherWindow(*week, weekResetIn);
    }
    return limits;
}

// None stands for a null pointer instead of limits; WeeklyOnly has limits with no session window.
enum class LimitsShape { None, Both, WeeklyOnly };

struct WeeklyWindowCase {
    const char* name;
    std::optional<ClaudeMenuBarSlot> slot;
    LimitsShape shape;
    bool weekly;
};

// The slot decides first: a weekly or design slot reads the week even with no limits at all. A
// session slot, or no slot, reads the week just when the limits lack a session window. Off and the
// model slot stay with the session even then.
const WeeklyWindowCase kWeeklyWindowCases[] = {
    {"WeeklySlot", ClaudeMenuBarSlot::WeeklyPercent, LimitsShape::Both, true},
    {"DesignSlotReadsTheWeek", ClaudeMenuBarSlot::DesignPercent, LimitsShape::Both, true},
    {"WeeklySlotWithoutLimits", ClaudeMenuBarSlot::WeeklyAndFable, LimitsShape::None, true},
    {"SessionSlot", ClaudeMenuBarSlot::SessionPercent, LimitsShape::Both, false},
    {"SessionSlotOnAWeeklyOnlyPlan", ClaudeMenuBarSlot::SessionAndWeekly, LimitsShape::WeeklyOnly,
     true},
    {"NoSlotOnAWeeklyOnlyPlan", std::nullopt, LimitsShape::WeeklyOnly, true},
    {"NoSlot", std::nullopt, LimitsShape::Both, false},
    {"OffReadsTheSession", ClaudeMenuBarSlot::Off, LimitsShape::WeeklyOnly, false},
    {"ModelSlotReadsTheSession", ClaudeMenuBarSlot::FablePercent, LimitsShape::WeeklyOnly, false},
};

class SwitcherWeeklyWindowTest : public ::quillmere::testing::TableTest<WeeklyWindowCase> {};

TABLE_TEST_P(SwitcherWeeklyWindowTest, FollowsThePrimaryLeftSlot)
{
    const WeeklyWindowCase& c = GetParam();
    // For None these limits are built too, but the call below passes null in their place.
    const UsageLimits limits = c.shape == LimitsShape::WeeklyOnly ? switcherLimits(std::nullopt, 30)
                                                                  : switcherLimits(40, 30);
    EXPECT_EQ(AccountSwitcherRow::usesWeeklyWindow(c.slot, c.shape == LimitsShape::None ? nullptr
                                                                                        : &limits),
              c.weekly);
}

INSTANTIATE_TABLE(Cases, SwitcherWeeklyWindowTest, kWeeklyWindowCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct WeeklyRuleCase {
    const char* name;
    std::optional<double> week;
    double resetIn;
    MenuBarDangerLevel expected;
};

// Half a week ahead means half the week has gone by: 50 %.
const WeeklyRuleCase kWeeklyRuleCases[] = {
    {"AheadOfTheWeek", 60, 302400, MenuBarDangerLevel::Caution},
    {"BehindTheWeek", 40, 302400, MenuBarDangerLevel::Normal},
    {"Full", 100, 302400, MenuBarDangerLevel::Alert},
    {"ResetPassed", 100, -60, MenuBarDangerLevel::Normal},
    {"NoWeeklyWindowKeepsTheBase", std::nullopt, 0, MenuBarDangerLevel::Idle},
};

class SwitcherWeeklyRuleTest : public ::quillmere::testing::TableTest<WeeklyRuleCase> {};

TABLE_TEST_P(SwitcherWeeklyRuleTest, ReadsTheWeeksPace)
{
    const WeeklyRuleCase& c = GetParam();
    // The session stays at 10 in every row, so differences in the result come from the week. Idle
    // is passed as the base, and no row with a weekly window expects it, so an Idle result shows
    // that the base was handed back. With half the week gone, 60 is above 50 and gives Caution, 40
    // is below and gives Normal. A week at 100 whose reset has passed is Normal again.
    const UsageLimits limits = switcherLimits(10, c.week, c.resetIn);
    EXPECT_EQ(
        AccountSwitcherRow::weeklyRule(&limits, MenuBarDangerLevel::Idle, kAccountSwitcherNow),
        c.expected);
}

INSTANTIATE_TABLE(Cases, SwitcherWeeklyRuleTest, kWeeklyRuleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CodexRuleCase {
    const char* name;
    std::optional<QString> spendLimit;
    double week;
    double session;
    MenuBarDangerLevel expected;
};

// Overall is caution, weekly alert: the answer shows which one the rule took.
const CodexRuleCase kCodexRuleCases[] = {
    {"SpendPlanWithNothingUsed", QStringLiteral("25"), 0, 0, MenuBarDangerLevel::Caution},
    {"WeekFuller", std::nullopt, 30, 10, MenuBarDangerLevel::Alert},
    {"SessionFuller", std::nullopt, 10, 30, MenuBarDangerLevel::Caution},
    {"EqualWindows", std::nullopt, 20, 20, MenuBarDangerLevel::Caution},
    {"CurrencyLimitFollowsTheWindows", QStringLiteral("$25"), 30, 10, MenuBarDangerLevel::Alert},
};

class SwitcherCodexRuleTest : public ::quillmere::testing::TableTest<CodexRuleCase> {};

// The weekly level is taken when the week is fuller than the session: 30 against 10 gives Alert.
// Equal windows, 20 and 20, stay with the overall level, Caution. A limit text of "$25" does not
// stop this comparison.
TABLE_TEST_P(SwitcherCodexRuleTest, PicksTheOverallOrWeeklyLevel)
{
    const CodexRuleCase& c = GetParam();
    providers::codex::CodexRateLimits limits;
    // In these limits the primary window is the session and the secondary one the week. Both
    // resets lie ahead of the instant passed below, so neither window has run out.
    limits.primary.rawUsedPercent = c.session;
    limits.primary.resetsAt = kAccountSwitcherNow + 3600;
    limits.secondary.rawUsedPercent = c.week;
    limits.secondary.resetsAt = kAccountSwitcherNow + 86400;
    // The spend limit stays unset for rows without a text, since an empty limit would be a
    // different input.
    if (c.spendLimit) {
        providers::codex::CodexSpendLimit spend;
        spend.limitText = *c.spendLimit;
        limits.spendLimit = spend;
    }
    EXPECT_EQ(AccountSwitcherRow::codexRule(limits, MenuBarDangerLevel::Caution,
                                            MenuBarDangerLevel::Alert, kAccountSwitcherNow),
              c.expected);
}

INSTANTIATE_TABLE(Cases, SwitcherCodexRuleTest, kCodexRuleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SwitcherCodexRuleTest, WithoutLimitsTheOverallLevelStands)
{
    // The weekly level is Alert here, so a rule that took it without any limits would be noticed.
    EXPECT_EQ(AccountSwitcherRow::codexRule(std::nullopt, MenuBarDangerLevel::Normal,
                                            MenuBarDangerLevel::Alert, kAccountSwitcherNow),
              MenuBarDangerLevel::Normal);
}

struct InUseCase {
    const char* name;
    accounts::AccountKind kind;
    bool primary;
    std::optional<QString> inUse;
    bool expected;
};

// Three things have to hold together: the account is a Claude one, it isn't the primary, and its
// id equals the one in use. The primary and the Codex rows have the matching id "acct" and still
// expect false.
const InUseCase kInUseCases[] = {
    {"ExtraClaudeAccount", AccountKind::Claude, false, QStringLiteral("acct"), true},
    {"PrimaryNeverCarriesIt", AccountKind::Claude, true, QStringLiteral("acct"), false},
    {"AnotherAccount", AccountKind::Claude, false, QStringLiteral("other"), false},
    {"NobodySignedIn", AccountKind::Claude, false, std::nullopt, false},
    {"CodexAccount", AccountKind::Codex, false, QStringLiteral("acct"), false},
};

class SwitcherInUseTest : public ::quillmere::testing::TableTest<InUseCase> {};

TABLE_TEST_P(SwitcherInUseTest, MarksOnlyTheExtraClaudeAccountInUse)
{
    const InUseCase& c = GetParam();
    accounts::AppAccount account;
    account.id = QStringLiteral("acct");
    account.kind = c.kind;
    account.isPrimary = c.primary;
    EXPECT_EQ(AccountSwitcherRow::isInUseByClaudeCode(account, c.inUse), c.expected);
}

INSTANTIATE_TABLE(Cases, SwitcherInUseTest, kInUseCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Two extra Claude accounts with readings beside the primary one.
class SwitcherPillsTest : public SwitcherFixture {
protected:
    // Unlike arrange(), this makes two extra accounts, so that a test can give one a session
    // reading and the other just a weekly one. Both folders exist before start().
    void arrangeExtras()
    {
        m_home.write(QStringLiteral(".claude/settings.json"), "{}");
        m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
        m_home.write(QStringLiteral(".claude-home/settings.json"), "{}");
        m_clock.setNow(kAccountSwitcherNow); // before any account sleeps on it
        model().start();
        model().setEnabledToolIDs({ToolID::Claude});
    }
    // Finds an account by the end of its folder's path, not by its position, so the tests don't
    // depend on the order in which the model lists the accounts.
    providers::secondary::SecondaryClaudeAccountVM& extra(const QString& folder)
    {
        for (auto* vm : model().secondaryClaudeVMs()) {
            if (vm->account().configDir.endsWith(folder)) {
                return *vm;
            }
        }
        // An ASSERT can't be used in a function that returns a value. The failure is recorded, and
        // some account is returned so that the test can run on; this needs at least one extra
        // account.
        ADD_FAILURE() << "no account in " << folder.toStdString();
        return *model().secondaryClaudeVMs().first();
    }
    // Gives an empty text when the pill or its label is missing, so a comparison with an expected
    // text fails and the test does not crash. Pills are looked up at each call, which keeps this
    // usable after a redraw.
    QString pillText(const AccountSwitcherRow& row, const QString& id, const char* child)
    {
        const auto* pill = row.findChild<QPushButton*>(QStringLiteral("pill.") + id);
        const auto* label = pill ? pill->findChild<QLabel*>(QString::fromLatin1(child)) : nullptr;
        return label ? label->text() : QString();
    }
};

struct PillCase {
    const char* name;
    bool remaining;
    QString work;    // a session reading of 42 %
    QString home;    // a weekly-only plan at 30 %
    QString workTip; // work's reading as readingText gives it
};

// 42 used leaves 58, and 30 used leaves 70. The pill shows the bare percent, while readingText()
// adds "left" when the setting asks for what remains.
const PillCase kPillCases[] = {
    {"UsedPercent", false, QStringLiteral("42%"), QStringLiteral("30%"), QStringLiteral("42%")},
    {"RemainingPercent", true, QStringLiteral("58%"), QStringLiteral("70%"),
     QStringLiteral("58% left")},
};

class SwitcherPillTableTest : public SwitcherPillsTest,
                              public ::quillmere::testing::TableRow<PillCase> {};

TABLE_TEST_P(SwitcherPillTableTest, ShowsEachAccountsWindowAndDot)
{
    const PillCase& c = GetParam();
    arrangeExtras();
    m_preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), c.remaining);
    providers::secondary::SecondaryClaudeAccountVM& work = extra(QStringLiteral(".claude-work"));
    providers::secondary::SecondaryClaudeAccountVM& home = extra(QStringLiteral(".claude-home"));
    // The week is at 10 here, so a pill with 42 % shows that the session was read. The session
    // resets in one hour of its five, so 80 % of it has gone by and 42 % used is behind that pace.
    work.applyUsage(switcherLimits(42, 10));
    // Without a session window the pill has to fall back to the week.
    home.applyUsage(switcherLimits(std::nullopt, 30));

    EXPECT_EQ(AccountSwitcherRow::readingText(model(), work.account(), kAccountSwitcherNow),
              c.workTip);
    // Built after the readings are applied, so the pills show them at once, with no turn of the
    // event loop.
    AccountSwitcherRow row(model(), AccountKind::Claude, m_clock);
    EXPECT_EQ(pillText(row, work.id(), "pillReading"), c.work);
    EXPECT_EQ(pillText(row, home.id(), "pillReading"), c.home);
    // 42 % an hour before the reset is behind the session's pace.
    EXPECT_EQ(AccountSwitcherRow::statusLevel(model(), work.account(), kAccountSwitcherNow),
              MenuBarDangerLevel::Normal);

    // A failed read keeps the number but greys the dot.
    work.setErrorMessage(QStringLiteral("Timed out."));
    EXPECT_EQ(AccountSwitcherRow::statusLevel(model(), work.account(), kAccountSwitcherNow),
              std::nullopt);

    // The row is not shown here, so it is given a size by hand and polished before grab() draws
    // it. The width of 320 is a minimum; a wider size hint wins.
    row.resize(row.sizeHint().expandedTo(QSize(320, 30)));
    row.ensurePolished();
    const QImage image = row.grab().toImage();
    EXPECT_FALSE(image.isNull());
    image.save(quillmere::testing::renderFile(
        QStringLiteral("account-switcher-%1.png").arg(QString::fromLatin1(c.name))));
}

INSTANTIATE_TABLE(Cases, SwitcherPillTableTest, kPillCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The row drawn when the popover opened follows what its pills show: an extra account's first
// reading, in its session or its weekly window, a label and a colour chosen in the settings.
struct FollowCase {
    const char* name;
    // Receives the model, the preferences and the work account's view model, so that each row can
    // make its one change wherever it belongs.
    std::function<void(app::AppViewModel&, accounts::AccountPreferences&,
                       providers::secondary::SecondaryClaudeAccountVM&)>
        change;
    QString label;   // work's pill label after the change
    QString reading; // work's pill reading after the change
    bool tagged;
};

// Each row changes one thing, and the other columns keep their starting values: the label CL3, the
// reading 0% and no tag. A change that spills over into another column is noticed too.
const FollowCase kFollowCases[] = {
    // 12.5 % of the session rounds half away from zero.
    {"AFirstReading", [](auto&, auto&, auto& work) { work.applyUsage(switcherLimits(12.5, 40)); },
     QStringLiteral("CL3"), QStringLiteral("13%"), false},
    {"AWeeklyOnlyPlan",
     [](auto&, auto&, auto& work) { work.applyUsage(switcherLimits(std::nullopt, 40)); },
     QStringLiteral("CL3"), QStringLiteral("40%"), false},
    {"ACustomLabel",
     [](auto&, auto& preferences, auto& work) {
         preferences.setCustomLabel(QStringLiteral("WRK"), work.id());
     },
     QStringLiteral("WRK"), QStringLiteral("0%"), false},
    {"ATagColour",
     [](auto&, auto& preferences, auto& work) {
         preferences.setTagColor(accounts::AccountTagColor::Red, work.id());
     },
     QStringLiteral("CL3"), QStringLiteral("0%"), true},
};

class SwitcherFollowTest : public SwitcherPillsTest,
                           public ::quillmere::testing::TableRow<FollowCase> {};

TABLE_TEST_P(SwitcherFollowTest, ThePillsFollowWhatTheyShow)
{
    const FollowCase& c = GetParam();
    arrangeExtras();
    providers::secondary::SecondaryClaudeAccountVM& work = extra(QStringLiteral(".claude-work"));
    // Built before the change and checked after it, so the test covers the redraw of a standing
    // row and not a fresh one.
    AccountSwitcherRow row(model(), AccountKind::Claude, m_clock);
    // Confirms the starting point, so that a reading seen later must come from the change.
    ASSERT_EQ(pillText(row, work.id(), "pillReading"), QStringLiteral("0%"));

    c.change(model(), m_accountPreferences, work);
    // The model says a reading changed at the next turn of the event loop, the row redraws at
    // the turn after, and the pills it replaced go at the one after that.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
        // No event loop is running, and processEvents() alone leaves objects waiting for deletion
        // alive. Sending their events by hand lets the replaced pills go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The primary account and the two extra ones. Old pills that were still there would raise the
    // count and could be found by name in place of the new ones.
    EXPECT_EQ(row.findChildren<QPushButton*>().size(), 3);
    EXPECT_EQ(pillText(row, work.id(), "pillLabel"), c.label);
    EXPECT_EQ(pillText(row, work.id(), "pillReading"), c.reading);
    // Looked up after the redraw, since a pointer taken before it would belong to a deleted pill.
    const auto* pill = row.findChild<QPushButton*>(QStringLiteral("pill.") + work.id());
    ASSERT_NE(pill, nullptr);
    // The tag shows in the label's style sheet, which stays empty for an account without a colour.
    EXPECT_EQ(pill->findChild<QLabel*>(QStringLiteral("pillLabel"))->styleSheet().isEmpty(),
              !c.tagged);
    row.resize(row.sizeHint().expandedTo(QSize(320, 30)));
    row.ensurePolished();
    row.grab().toImage().save(quillmere::testing::renderFile(
        QStringLiteral("account-switcher-follows-%1.png").arg(QString::fromLatin1(c.name))));
}

INSTANTIATE_TABLE(Cases, SwitcherFollowTest, kFollowCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A reading rebuilds the pills; the tool tip the pointer opened stays open over the new pill.
TEST_F(SwitcherPillsTest, AToolTipStaysOpenWhileAReadingRedrawsThePills)
{
    arrangeExtras();
    providers::secondary::SecondaryClaudeAccountVM& work = extra(QStringLiteral(".claude-work"));
    AccountSwitcherRow row(model(), AccountKind::Claude, m_clock);
    row.resize(row.sizeHint().expandedTo(QSize(320, 30)));
    row.show();
    // The window's activation would close a tip opened before it.
    QCoreApplication::processEvents();
    auto* before = row.findChild<QPushButton*>(QStringLiteral("pill.") + work.id());
    ASSERT_NE(before, nullptr);
    // Keeps a copy of the text, because the pill it comes from is replaced below and must not be
    // used after that.
    const QString tip = before->toolTip();
    ASSERT_FALSE(tip.isEmpty());
    // The tip is tied to the old pill, the very widget that the redraw removes.
    QToolTip::showText(before->mapToGlobal(before->rect().center()), tip, before);
    ASSERT_TRUE(QToolTip::isVisible());

    work.applyUsage(switcherLimits(12.5, 40));
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Makes sure that the pills were redrawn; without that, an open tip would prove nothing.
    ASSERT_EQ(pillText(row, work.id(), "pillReading"), QStringLiteral("13%"));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), tip);
    // The tip belongs to the whole application and would otherwise stay open into the next test.
    QToolTip::hideText();
}

// The primary Codex home and an extra one showing its demo readings.
class SwitcherCodexPillsTest : public SwitcherPillsTest,
                               public ::quillmere::testing::TableRow<PillCase> {
protected:
    // Makes two Codex homes, the primary one and .codex-work, before the model starts. The demo
    // data is switched on afterwards, so the extra account has readings without any being applied
    // by the test.
    void arrangeCodex()
    {
        QDir().mkpath(m_home.file(QStringLiteral(".codex/sessions")));
        QDir().mkpath(m_home.file(QStringLiteral(".codex-work/sessions")));
        m_clock.setNow(kAccountSwitcherNow);
        model().start();
        model().setEnabledToolIDs({ToolID::Codex});
        model().setUseMockSecondaryData(true);
    }
};

// The third text, for a weekly-only account, is empty because there is just one extra account here
// and the test doesn't read it. With 68 and 55 used the larger is 68, and 100 - 68 = 32 remains.
const PillCase kCodexPillCases[] = {
    // Demo readings of account 2: session 68 %, week 55 %; the pill shows the larger.
    {"CodexUsedPercent", false, QStringLiteral("68%"), {}, QStringLiteral("68%")},
    {"CodexRemainingPercent", true, QStringLiteral("32%"), {}, QStringLiteral("32% left")},
};

TABLE_TEST_P(SwitcherCodexPillsTest, AnExtraCodexAccountShowsItsLargerWindowAndDot)
{
    const PillCase& c = GetParam();
    arrangeCodex();
    m_preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), c.remaining);
    ASSERT_EQ(model().secondaryCodexVMs().size(), 1);
    const providers::secondary::SecondaryCodexAccountVM& work =
        *model().secondaryCodexVMs().first();
    // The expected numbers are those of account 2, so another index would make the checks below
    // compare with the wrong readings.
    ASSERT_EQ(work.account().index, 2);

    EXPECT_EQ(AccountSwitcherRow::readingText(model(), work.account(), kAccountSwitcherNow),
              c.workTip);
    // 68 % with half of the session gone runs ahead of its pace.
    EXPECT_EQ(AccountSwitcherRow::statusLevel(model(), work.account(), kAccountSwitcherNow),
              MenuBarDangerLevel::Caution);
    AccountSwitcherRow row(model(), AccountKind::Codex, m_clock);
    // The primary account and the extra one: two pills, which is the least the row draws.
    EXPECT_EQ(AccountSwitcherRow::pills(model(), AccountKind::Codex).size(), 2);
    EXPECT_EQ(pillText(row, work.id(), "pillReading"), c.work);
    EXPECT_EQ(pillText(row, work.id(), "pillLabel"), QStringLiteral("CX2"));
    const auto* pill = row.findChild<QPushButton*>(QStringLiteral("pill.") + work.id());
    ASSERT_NE(pill, nullptr);
    // The tool tip gives the account's folder with the home shortened to "~", so it does not
    // depend on where the temporary home lies.
    EXPECT_EQ(pill->toolTip(), QStringLiteral("~/.codex-work"));

    row.resize(row.sizeHint().expandedTo(QSize(320, 30)));
    row.ensurePolished();
    const QImage image = row.grab().toImage();
    ASSERT_FALSE(image.isNull());
    image.save(quillmere::testing::renderFile(
        QStringLiteral("account-switcher-%1.png").arg(QString::fromLatin1(c.name))));
    // The caution dot is drawn in the pill: some pixel is clearly orange.
    const QRect pillArea = pill->geometry();
    bool orange = false;
    // bottom() and right() are still inside the rectangle, hence the "<=". Both loops stop at the
    // first orange pixel, because the flag is part of their conditions.
    for (int y = pillArea.top(); y <= pillArea.bottom() && !orange; ++y) {
        for (int x = pillArea.left(); x <= pillArea.right() && !orange; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            orange = pixel.red() > 200 && pixel.green() > 100 && pixel.green() < 190 &&
                     pixel.blue() < 80;
        }
    }
    EXPECT_TRUE(orange);
}

INSTANTIATE_TABLE(Cases, SwitcherCodexPillsTest, kCodexPillCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A pill's label and reading set their digits in cells, so the pills' texts take the same room
// whatever the font; a tagged label keeps its chip behind the text.
TEST_F(SwitcherPillsTest, ThePillsTextsSetTheirDigitsInCells)
{
    arrangeExtras();
    providers::secondary::SecondaryClaudeAccountVM& work = extra(QStringLiteral(".claude-work"));
    work.applyUsage(switcherLimits(42, 10));
    // Tagged before the row is built, so the chip is there from the first drawing, and the digit
    // check below runs on a tagged label.
    m_accountPreferences.setTagColor(accounts::AccountTagColor::Red, work.id());
    AccountSwitcherRow row(model(), AccountKind::Claude, m_clock);
    const auto* pill = row.findChild<QPushButton*>(QStringLiteral("pill.") + work.id());
    ASSERT_NE(pill, nullptr);
    for (const char* name : {"pillLabel", "pillReading"}) {
        // The cast gives null for a plain QLabel, so this also checks that the pill uses the label
        // class that can set its digits in cells.
        const auto* text = dynamic_cast<const kit::ElidedLabel*>(
            pill->findChild<QLabel*>(QString::fromLatin1(name)));
        ASSERT_NE(text, nullptr) << name;
        EXPECT_TRUE(text->hasMonospacedDigits()) << name;
    }
    EXPECT_EQ(pillText(row, work.id(), "pillReading"), QStringLiteral("42%"));

    row.resize(row.sizeHint().expandedTo(QSize(320, 30)));
    row.ensurePolished();
    const QImage image = row.grab().toImage();
    image.save(quillmere::testing::renderFile(QStringLiteral("account-switcher-tagged.png")));
    const QLabel* label = pill->findChild<QLabel*>(QStringLiteral("pillLabel"));
    // The image is of the whole row, so the label's corner is mapped to the row's coordinates; its
    // own position counts from its parent.
    const QRect chip(label->mapTo(&row, QPoint(0, 0)), label->size());
    const QColor tag = accounts::color(accounts::AccountTagColor::Red, false);
    int tagPixels = 0;
    for (int y = chip.top(); y <= chip.bottom(); ++y) {
        for (int x = chip.left(); x <= chip.right(); ++x) {
            // Counts exact matches, so blended pixels at the edges of the chip and the letters are
            // left out.
            tagPixels += image.pixelColor(x, y) == tag ? 1 : 0;
        }
    }
    // A third of the area leaves room for the text and the edges. A label of 30 by 15 has 450
    // pixels and needs more than 150 in the tag's colour.
    EXPECT_GT(tagPixels, chip.width() * chip.height() / 3);
}

TEST_F(SwitcherPillsTest, AnExtraAccountWithoutAViewModelReadsADash)
{
    arrangeExtras();
    accounts::AppAccount gone;
    // An account made by hand, with an id that belongs to none of the model's view models. The
    // reading must then be a dash with no level, and not the values of one of the accounts that do
    // exist.
    gone.id = QStringLiteral("gone");
    gone.configDir = m_home.file(QStringLiteral(".claude-gone"));
    EXPECT_EQ(AccountSwitcherRow::readingText(model(), gone, kAccountSwitcherNow),
              QStringLiteral("\u2014"));
    EXPECT_EQ(AccountSwitcherRow::statusLevel(model(), gone, kAccountSwitcherNow), std::nullopt);
}

} // namespace
} // namespace quillmere::ui::popover
