/*
 * Checks the home overview at three levels: window rows and meter lines made from plain values,
 * account cards collected from a model, and the widgets that HomeOverviewView builds from them.
 * Row and card functions are handed a fixed instant, while the view is given none, so tests that
 * need live readings in a view take their times from the model's or the fixture's clock. The
 * fixture's helpers put fake tools and extra accounts into the model, and this has to happen
 * before cards are collected or a view is built. Widgets are then found by object name, so those
 * names are part of what is tested. A few tests also write pictures of the view for a person to
 * look at.
 */
#include "ui/menubar/HomeOverviewView.h"

#include "base/Clock.h"
#include "model/AppViewModelFixture.h"
#include "providers/claude/ClaudeOverviewRows.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/claude/limits/UsageWindow.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "support/DigitCells.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "sync/OtherMacAccountsService.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/menubar/HomeOverviewCards.h"
#include "ui/popover/PopoverMenu.h"
#include "ui/popover/UsagePoolCard.h"
#include "ui/settings/providers/NotSetUpHideRow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere::ui::menubar {
namespace {

using core::MenuBarDangerLevel;
using core::ProviderMeter;
using core::ToolID;

const base::Instant kNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// Builds a window whose reset is passed as ISO 8601 text, resetIn seconds after kNow. A negative
// offset gives a reset that has already passed, and an empty one gives a window without a reset.
providers::claude::UsageWindow window(double percent, std::optional<double> resetIn)
{
    return providers::claude::UsageWindow(
        percent, std::nullopt,
        resetIn ? std::optional<QString>((kNow + *resetIn).toIso8601()) : std::nullopt);
}

// --- Claude rows -------------------------------------------------------------------------

struct ClaudeCase {
    const char* name;
    // Empty leaves the session window unset, so that no "5h" row is expected.
    std::optional<double> sessionPercent;
    std::optional<double> weeklyPercent;
    // Seconds from kNow; negative means the reset has passed, empty means that no reset is known.
    std::optional<double> weeklyResetIn;
    QList<QString> ids;
    // Compared with the last row, so the weekly row has to come after the session row.
    double weeklyShown;
    MenuBarDangerLevel weeklyLevel;
};

// The weekly level weighs use against time gone: 40 % used at 57 % elapsed is Normal, 80 % is
// Caution. Once the reset has passed, the reported 70 % no longer counts and 0 is shown. Without a
// reset even 95 % stays Normal, while 100 % is Alert although 86 % of the week is gone.
const ClaudeCase kClaudeCases[] = {
    {"BothWindows", 30, 40, 3 * 86400.0, {"5h", "weekly"}, 40, MenuBarDangerLevel::Normal},
    // Four days gone of seven is 57 % elapsed: 80 % used is ahead of time.
    {"WeeklyAheadOfTime", 10, 80, 3 * 86400.0, {"5h", "weekly"}, 80, MenuBarDangerLevel::Caution},
    {"WeeklyPassedResetShowsZero", 10, 70, -60.0, {"5h", "weekly"}, 0, MenuBarDangerLevel::Normal},
    {"WeeklySpentIsAlert", std::nullopt, 100, 86400.0, {"weekly"}, 100, MenuBarDangerLevel::Alert},
    {"WeeklyNoResetNormal",
     std::nullopt,
     95,
     std::nullopt,
     {"weekly"},
     95,
     MenuBarDangerLevel::Normal},
};

class ClaudeRowsTest : public ::quillmere::testing::TableTest<ClaudeCase> {};

TABLE_TEST_P(ClaudeRowsTest, RowsFollowTheWindows)
{
    const ClaudeCase& c = GetParam();
    providers::claude::UsageLimits limits;
    if (c.sessionPercent) {
        limits.five_hour = window(*c.sessionPercent, 3600.0);
    }
    if (c.weeklyPercent) {
        limits.seven_day = window(*c.weeklyPercent, c.weeklyResetIn);
    }
    // The Caution passed in is the account's level and belongs to the session row alone. The
    // weekly row is graded by itself, which is why BothWindows expects Normal there.
    const QList<OverviewWindowRow> rows =
        providers::claude::claudeWindowRows(limits, MenuBarDangerLevel::Caution, kNow);
    QList<QString> ids;
    for (const OverviewWindowRow& row : rows) {
        ids.append(row.id);
    }
    // A difference ends the test here. No case expects an empty list, so first() and last() below
    // have a row to return.
    ASSERT_EQ(ids, c.ids);
    if (c.sessionPercent) {
        EXPECT_EQ(rows.first().level, MenuBarDangerLevel::Caution); // the account's level
    }
    EXPECT_DOUBLE_EQ(rows.last().percent, c.weeklyShown);
    EXPECT_EQ(rows.last().level, c.weeklyLevel);
}

INSTANTIATE_TABLE(Cases, ClaudeRowsTest, kClaudeCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(ClaudeRows, NoLimitsGiveNoRowsAndNoCountdown)
{
    EXPECT_TRUE(providers::claude::claudeWindowRows(std::nullopt, MenuBarDangerLevel::Normal, kNow)
                    .isEmpty());
    EXPECT_FALSE(providers::claude::claudeResetText(std::nullopt, kNow));
}

TEST(ClaudeRows, CountdownOnlyWhileTheWeeklyResetIsAhead)
{
    providers::claude::UsageLimits limits;
    // 2 * 3600 + 300 is 7500 s, which reads "2h 5m". Only the weekly window is set, so the
    // countdown can come from nowhere else.
    limits.seven_day = window(20, 2 * 3600.0 + 300);
    EXPECT_EQ(providers::claude::claudeResetText(limits, kNow), QStringLiteral("2h 5m"));
    limits.seven_day = window(20, -1);
    EXPECT_FALSE(providers::claude::claudeResetText(limits, kNow));
}

// --- Snapshot meters ---------------------------------------------------------------------

struct MeterCase {
    const char* name;
    ProviderMeter::Kind kind;
    double used;
    std::optional<double> limit;
    std::optional<QString> text;
    // Whether meterRows gives a row; percent and level are compared only when it does.
    bool row;
    double percent;
    std::optional<MenuBarDangerLevel> level;
    // Whether meterValueRow gives a line. In the table a meter has a row or a value line, not
    // both, and a Text meter without text has neither.
    bool valueLine;
};

// A limit of 0 counts as no limit, so that meter becomes a value line. With a limit the share is
// used / limit: 9 of 10 is 90 %, and 12 of 10 would be 120 % but is shown as 100. Percent meters
// are held to the range 0 to 100 in the same way, 130 giving 100 and -5 giving 0.
const MeterCase kMeterCases[] = {
    {"CountWithoutLimitIsValue", ProviderMeter::Kind::Count, 12, 0, {}, false, 0, {}, true},
    {"CountOverLimitIsAlertAt100",
     ProviderMeter::Kind::Count,
     12,
     10,
     {},
     true,
     100,
     MenuBarDangerLevel::Alert,
     false},
    {"DollarsAt90IsCaution",
     ProviderMeter::Kind::Dollars,
     9,
     10,
     {},
     true,
     90,
     MenuBarDangerLevel::Caution,
     false},
    {"DollarsWithoutLimitIsValue", ProviderMeter::Kind::Dollars, 9, {}, {}, false, 0, {}, true},
    {"DollarValueIsValue", ProviderMeter::Kind::DollarValue, 3, {}, {}, false, 0, {}, true},
    {"PercentWithoutPaceGradesUnclamped",
     ProviderMeter::Kind::Percent,
     130,
     {},
     {},
     true,
     100,
     MenuBarDangerLevel::Alert,
     false},
    {"NegativePercentIsNormal",
     ProviderMeter::Kind::Percent,
     -5,
     {},
     {},
     true,
     0,
     MenuBarDangerLevel::Normal,
     false},
    {"TextWithTextIsValue",
     ProviderMeter::Kind::Text,
     0,
     {},
     QStringLiteral("Pro"),
     false,
     0,
     {},
     true},
    {"TextWithoutTextIsNothing", ProviderMeter::Kind::Text, 0, {}, {}, false, 0, {}, false},
};

class MeterRowsTest : public ::quillmere::testing::TableTest<MeterCase> {};

TABLE_TEST_P(MeterRowsTest, MeterGivesRowOrValue)
{
    const MeterCase& c = GetParam();
    ProviderMeter meter;
    meter.id = QStringLiteral("m");
    meter.label = QStringLiteral("Credits");
    meter.kind = c.kind;
    meter.used = c.used;
    meter.limit = c.limit;
    meter.text = c.text;
    const QList<OverviewWindowRow> rows = overview::meterRows(meter, kNow, {});
    // The count has to match before first() is called, as a meter without a row gives an empty
    // list.
    ASSERT_EQ(rows.size(), c.row ? 1 : 0);
    if (c.row) {
        EXPECT_DOUBLE_EQ(rows.first().percent, c.percent);
        EXPECT_EQ(rows.first().level, c.level);
    }
    EXPECT_EQ(overview::meterValueRow(meter).has_value(), c.valueLine);
}

INSTANTIATE_TABLE(Cases, MeterRowsTest, kMeterCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(OverviewColours, LadderAndLevels)
{
    EXPECT_EQ(overview::ladderColor(49.9), overview::levelColor(MenuBarDangerLevel::Normal));
    EXPECT_EQ(overview::ladderColor(95), overview::levelColor(MenuBarDangerLevel::Alert));
    // At 95 % the ladder alone would give the Alert colour. The row carries a level of its own,
    // and that level has to win over the percent.
    OverviewWindowRow row;
    row.percent = 95;
    row.level = MenuBarDangerLevel::Normal;
    EXPECT_EQ(overview::rowColor(row), overview::levelColor(MenuBarDangerLevel::Normal));
}

// --- Cards from the model ----------------------------------------------------------------

// A pace of 30 % used half-way through the window, its outlook ending at 60 %.
core::UsagePace projectedToSixty()
{
    core::UsagePace pace;
    pace.usedPercent = 30;
    pace.elapsedPercent = 50;
    // 30 % in half the window comes to 60 % at its end if the pace holds. Low and high equal the
    // end, so the outlook has no spread and stays below the limit.
    core::UsagePaceOutlook outlook;
    outlook.end = 60;
    outlook.low = 60;
    outlook.high = 60;
    pace.outlook = outlook;
    return pace;
}

// Shared setup for the tests that need a model. The helpers only change the state of the fixture;
// each test builds its own cards or view afterwards.
class HomeOverviewTest : public app::testing::AppViewModelFixture {
protected:
    // Replaces both tool sets of the model. A tool in menuBar is also enabled, while one in
    // enabledOnly is enabled but kept out of the menu bar. The fakes are marked configured before
    // the model is given the sets, and they keep that mark if a later call names other tools.
    void showTools(const QList<ToolID>& menuBar, const QList<ToolID>& enabledOnly = {})
    {
        QSet<ToolID> enabled;
        QSet<ToolID> bar;
        for (const ToolID tool : menuBar + enabledOnly) {
            fake(tool).configured = true;
            enabled.insert(tool);
        }
        for (const ToolID tool : menuBar) {
            bar.insert(tool);
        }
        model().setEnabledToolIDs(enabled);
        model().setMenuBarEnabledToolIDs(bar);
    }

    // Claude in the menu bar with only extra accounts, one per folder name.
    void extraClaudeAccounts(const QStringList& folders)
    {
        // With the primary account untracked, the extra accounts are the only Claude accounts left
        // to show.
        m_accountPreferences.setPrimaryUntracked(true, accounts::AccountKind::Claude);
        for (const QString& folder : folders) {
            m_home.write(folder + QStringLiteral("/settings.json"), "{}");
        }
        // The order matters: the folders are written first, then the model is started and Claude
        // switched on, and the accounts are rebuilt last, so that the rebuild sees both the
        // folders and the enabled tool.
        model().start();
        showTools({ToolID::Claude});
        model().rebuildAccounts();
    }

    // Claude is absent here and read on the computer "Studio" a minute ago.
    void claudeOnlyOnStudio()
    {
        // Only fills the service for other computers. Callers still have to show the tools and
        // rebuild the accounts afterwards for the model to reflect it.
        sync::OtherMacAccounts::Account studio;
        studio.id = QStringLiteral("remote:studio");
        studio.tool.toolID = QStringLiteral("claude");
        studio.tool.displayName = QStringLiteral("Claude");
        studio.macName = QStringLiteral("Studio");
        // Taken from the system clock rather than kNow, as is the time handed to setAccounts, so
        // that the reading is one minute old when it is stored.
        studio.measuredAt = base::Clock::system().now() - 60;
        studio.isConnected = true;
        m_otherMacs.setAbsentLocal({QStringLiteral("claude")});
        m_otherMacs.setAccounts({studio}, base::Clock::system().now());
    }

    QList<OverviewAccountCard> cards()
    {
        // Judges resets against kNow, so limits meant for these cards should be built with
        // window(), which counts from the same instant.
        return overview::accountCards(model(), m_accountPreferences, kNow);
    }
};

TEST_F(HomeOverviewTest, ToolsOutsideTheMenuBarHaveNoCard)
{
    showTools({ToolID::Kimi}, {ToolID::Qwen});
    fake(ToolID::Kimi).text = QStringLiteral("42%");
    fake(ToolID::Kimi).percent = 42;
    const QList<OverviewAccountCard> list = cards();
    // Qwen is enabled and configured too, so a second card here would mean that the menu bar set
    // is not respected.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().id, QStringLiteral("kimi"));
    EXPECT_EQ(list.first().iconName, QStringLiteral("provider-kimi"));
    EXPECT_TRUE(list.first().isConnected);
    // The fake has a percent but no limits of its own, so that percent becomes a single row
    // labelled "Usage".
    ASSERT_EQ(list.first().windows.size(), 1);
    EXPECT_EQ(list.first().windows.first().label, QStringLiteral("Usage"));
    EXPECT_DOUBLE_EQ(list.first().windows.first().percent, 42);
}

TEST_F(HomeOverviewTest, AToolWithLimitsOfItsOwnShowsItsRowsAndCountdown)
{
    showTools({ToolID::Kimi});
    fake(ToolID::Kimi).text = QStringLiteral("42%");
    fake(ToolID::Kimi).percent = 42;
    const core::OverviewWindowRow weekly{QStringLiteral("weekly"), QStringLiteral("Weekly"), 64.0,
                                         std::nullopt, MenuBarDangerLevel::Caution};
    // The parts are, in order, the rows, the countdown text, the pace and the value line. The fake
    // keeps its plain 42 % as well, so the test shows that the tool's own limits replace the
    // general "Usage" row.
    fake(ToolID::Kimi).overview = core::OverviewLimits{{weekly}, QStringLiteral("3d 2h"), {}, {}};
    const QList<OverviewAccountCard> list = cards();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().windows, QList<OverviewWindowRow>{weekly});
    EXPECT_EQ(list.first().resetText, QStringLiteral("3d 2h"));

    HomeOverviewView view(model(), m_preferences, false);
    QWidget* card = view.findChild<QWidget*>(QStringLiteral("overview.kimi"));
    ASSERT_NE(card, nullptr);
    // Row widgets are named after the window's id, so "weekly" must be found and the general
    // "usage" row must be gone.
    EXPECT_NE(card->findChild<QWidget*>(QStringLiteral("overview.row.weekly")), nullptr);
    EXPECT_EQ(card->findChild<QWidget*>(QStringLiteral("overview.row.usage")), nullptr);
    QStringList texts;
    for (const QLabel* label : card->findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("3d 2h")));
}

TEST_F(HomeOverviewTest, AToolWithAValueLineOfItsOwnShowsItInsteadOfRows)
{
    showTools({ToolID::Kimi});
    const core::OverviewValueRow tokens{QStringLiteral("Tokens today"), QStringLiteral("12.3K"),
                                        std::nullopt};
    // Neither text nor percent is set on the fake: the value line alone has to fill the card.
    fake(ToolID::Kimi).overview = core::OverviewLimits{{}, std::nullopt, std::nullopt, tokens};
    const QList<OverviewAccountCard> list = cards();
    ASSERT_EQ(list.size(), 1);
    EXPECT_TRUE(list.first().windows.isEmpty());
    EXPECT_EQ(list.first().value, tokens);
}

// The figures of a card set their digits in cells, so they line up from card to card whatever
// the font: a row's amount and percent, a value line's value and the projected percent.
TEST_F(HomeOverviewTest, ACardsFiguresSetTheirDigitsInCells)
{
    showTools({ToolID::Kimi, ToolID::Qwen});
    for (const ToolID tool : {ToolID::Kimi, ToolID::Qwen}) {
        fake(tool).text = QStringLiteral("42%");
        fake(tool).percent = 42;
    }
    const core::OverviewWindowRow weekly{QStringLiteral("weekly"), QStringLiteral("Weekly"), 64.0,
                                         QStringLiteral("$12.50"), MenuBarDangerLevel::Caution};
    const core::UsagePace pace = projectedToSixty();
    // Between them the two cards hold the four kinds of figure: Kimi has the amount, the percent
    // and the projection, Qwen the value line.
    fake(ToolID::Kimi).overview = core::OverviewLimits{{weekly}, std::nullopt, pace, {}};
    const core::OverviewValueRow tokens{QStringLiteral("Tokens today"), QStringLiteral("12.3K"),
                                        std::nullopt};
    fake(ToolID::Qwen).overview = core::OverviewLimits{{}, std::nullopt, std::nullopt, tokens};
    HomeOverviewView view(model(), m_preferences, false);
    for (const char* figure : {"$12.50", "64%", "12.3K"}) {
        EXPECT_TRUE(quillmere::testing::setsDigitsInCells(view, QString::fromLatin1(figure)));
    }
    // The projected figure is worked out by the view, so its text is read back from the label
    // instead of being written down here.
    const QLabel* projected = view.findChild<QLabel*>(QStringLiteral("overview.projected"));
    ASSERT_NE(projected, nullptr);
    EXPECT_TRUE(quillmere::testing::setsDigitsInCells(view, projected->text()));
}

// The projection line opens with the "arrow.forward" symbol, 8 points square in the line's
// colour (blue while the window is not projected to hit its limit), not with a text arrow.
TEST_F(HomeOverviewTest, TheProjectionLineOpensWithTheForwardArrowSymbol)
{
    showTools({ToolID::Kimi});
    fake(ToolID::Kimi).text = QStringLiteral("42%");
    fake(ToolID::Kimi).percent = 42;
    const core::UsagePace pace = projectedToSixty();
    const core::OverviewWindowRow weekly{QStringLiteral("weekly"), QStringLiteral("Weekly"), 30.0,
                                         std::nullopt, MenuBarDangerLevel::Normal};
    fake(ToolID::Kimi).overview = core::OverviewLimits{{weekly}, std::nullopt, pace, {}};
    for (const bool dark : {false, true}) {
        // A fresh host for each pass keeps the palettes apart. The dark palette is set before the
        // view is created as its child, so the view already has it while it builds its content.
        QWidget host;
        if (dark) {
            host.setPalette(kit::darkPalette());
        }
        // The host owns the view through Qt's parent link and deletes it at the end of the pass.
        auto* view = new HomeOverviewView(model(), m_preferences, false, &host);
        QWidget* line = view->findChild<QWidget*>(QStringLiteral("overview.projection"));
        ASSERT_NE(line, nullptr);
        const auto* arrow =
            line->findChild<system::SymbolView*>(QStringLiteral("overview.projectionArrow"));
        ASSERT_NE(arrow, nullptr);
        EXPECT_EQ(arrow->name(), QStringLiteral("arrow.forward"));
        EXPECT_EQ(arrow->size(), QSize(8, 8));
        // The same blue is expected in the light and the dark pass.
        EXPECT_EQ(arrow->color(), QColor(0, 122, 255));
        for (const QLabel* label : line->findChildren<QLabel*>()) {
            // U+2192 is the rightwards arrow character; none of the line's labels may contain it,
            // as the symbol view draws the arrow.
            EXPECT_FALSE(label->text().contains(QChar(0x2192))) << label->text().toStdString();
        }
        // The width is fixed first so that adjustSize settles the height for it. The host then
        // takes the same size, otherwise the picture could cut the view off.
        view->setFixedWidth(320);
        view->adjustSize();
        host.resize(view->size());
        EXPECT_TRUE(host.grab().save(
            quillmere::testing::renderFile(dark ? QStringLiteral("home-projection-dark.png")
                                                : QStringLiteral("home-projection.png"))));
    }
}

TEST_F(HomeOverviewTest, ViewShowsNotConnectedWithNothingBelow)
{
    // The tool is configured and in the menu bar but has no text, percent or limits, so its card
    // is there without a reading.
    showTools({ToolID::Kimi});
    HomeOverviewView view(model(), m_preferences, false);
    QWidget* card = view.findChild<QWidget*>(QStringLiteral("overview.kimi"));
    ASSERT_NE(card, nullptr);
    QStringList texts;
    for (const QLabel* label : card->findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Not connected")));
    EXPECT_EQ(card->findChild<QWidget*>(QStringLiteral("overview.row.usage")), nullptr);
}

// Two fresh extra Claude accounts, the second with more room: the best-tool-now line names it.
void rankTwoClaudeAccounts(app::AppViewModel& model)
{
    // The view is not handed a time, so the resets are placed an hour ahead of the model's own
    // clock rather than of kNow.
    const base::Instant now = model.clock().now();
    // Used percent by account index: the first has 30 % left and the second 80 %, so index 1 is
    // the one to recommend. The model must already hold two extra accounts, since the loop indexes
    // them unchecked.
    const double used[] = {70.0, 20.0};
    for (int i = 0; i < 2; ++i) {
        providers::claude::UsageLimits limits;
        limits.five_hour =
            providers::claude::UsageWindow(used[i], std::nullopt, (now + 3600).toIso8601());
        model.secondaryClaudeVMs()[i]->applyUsage(limits);
    }
}

void clickLine(kit::BestToolNowLineView& line)
{
    // The view has not been shown or laid out, so the line gets a size that surely contains the
    // point (5, 5).
    line.resize(300, 22);
    // Only the release is sent; no press comes before it. As in a real release, the left button is
    // the cause and no button is held any more. sendEvent delivers it at once, so callers can
    // check the effect straight after.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&line, &release);
}

// The pinned window's overview opens the line's account in the window: it hands its own action,
// and the popover's tab is left alone.
TEST_F(HomeOverviewTest, BestToolLineOpensItsTargetThroughTheHostsAction)
{
    extraClaudeAccounts({QStringLiteral(".claude-a"), QStringLiteral(".claude-b")});
    rankTwoClaudeAccounts(model());
    // Another tool is selected beforehand, so that a click which wrongly changed the popover's tab
    // to Claude would show up at the end.
    model().setSelectedToolID(ToolID::Kimi);
    HomeOverviewView view(model(), m_preferences, true);
    std::optional<insights::BestToolNowAccount> opened;
    view.setOpenAccount(
        [&opened](const insights::BestToolNowAccount& account) { opened = account; });
    // No event loop runs here, so widgets given up with deleteLater would linger. Flushing them
    // makes sure that findChild returns the line which uses the new action, not one about to go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* line = view.findChild<kit::BestToolNowLineView*>(QStringLiteral("bestToolNowLine"));
    ASSERT_NE(line, nullptr);
    clickLine(*line);
    // Stops if the action was not called, because the account is read through the optional below.
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->toolKey, QStringLiteral("claude"));
    EXPECT_EQ(opened->accountID, model().secondaryClaudeVMs()[1]->id());
    EXPECT_EQ(model().selectedToolID(), ToolID::Kimi);
}

// Two fresh extra Claude accounts give a best-tool-now line above the cards; clicking it
// opens the account it recommends.
TEST_F(HomeOverviewTest, BestToolLineOpensItsTarget)
{
    extraClaudeAccounts({QStringLiteral(".claude-a"), QStringLiteral(".claude-b")});
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 2);
    rankTwoClaudeAccounts(model());

    HomeOverviewView view(model(), m_preferences, false);
    auto* line = view.findChild<kit::BestToolNowLineView*>(QStringLiteral("bestToolNowLine"));
    ASSERT_NE(line, nullptr);
    // A line without a target has nothing to open, so this is checked before the target and its
    // account id are read.
    ASSERT_TRUE(line->isClickable());
    const QString target = *line->line().target->accountID;
    EXPECT_EQ(target, model().secondaryClaudeVMs()[1]->id());
    // No action was set on this view, so the click has to go through the model: it selects the
    // tool and, for that tool, the recommended account.
    clickLine(*line);
    EXPECT_EQ(model().selectedToolID(), ToolID::Claude);
    EXPECT_EQ(model().selectedAccountID().value(ToolID::Claude), target);
}

// An extra Claude account's card carries its own limits, as the tool's own card does.
TEST_F(HomeOverviewTest, ExtraClaudeAccountShowsItsOwnReading)
{
    extraClaudeAccounts({QStringLiteral(".claude-a")});
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 1);
    providers::secondary::SecondaryClaudeAccountVM& extra = *model().secondaryClaudeVMs().first();
    providers::claude::UsageLimits limits;
    // Built from kNow because cards() judges the resets against it.
    limits.five_hour = window(30, 3600.0);
    limits.seven_day = window(40, 3 * 86400.0);
    extra.applyUsage(limits);

    const QList<OverviewAccountCard> list = cards();
    // Looked up by account id, since the test makes no claim about the card's position or about
    // other cards in the list.
    const auto card = std::find_if(list.cbegin(), list.cend(),
                                   [&extra](const auto& c) { return c.account == extra.id(); });
    // Must hold before the iterator is read, as find_if returns the end when no card matches.
    ASSERT_NE(card, list.cend());
    EXPECT_TRUE(card->isConnected);
    EXPECT_EQ(card->toolID, ToolID::Claude);
    // Unlike the tool's own card, which names its provider icon, an extra account's card has no
    // icon name.
    EXPECT_FALSE(card->iconName);
    QStringList ids;
    for (const OverviewWindowRow& row : card->windows) {
        ids.append(row.id);
    }
    EXPECT_EQ(ids, (QStringList{QStringLiteral("5h"), QStringLiteral("weekly")}));
    ASSERT_EQ(card->windows.size(), 2);
    EXPECT_DOUBLE_EQ(card->windows[0].percent, 30);
    EXPECT_DOUBLE_EQ(card->windows[1].percent, 40);
    EXPECT_TRUE(card->resetText); // the weekly reset lies three days ahead
}

// Claude read on another computer shows only under that computer's heading, not as a card of
// this one; the other tools keep theirs.
TEST_F(HomeOverviewTest, AToolReadOnAnotherComputerHasNoOwnCard)
{
    claudeOnlyOnStudio();
    showTools({ToolID::Claude, ToolID::Kimi});
    model().rebuildAccounts();
    // Confirms that the remote account has arrived in the model. Without this check the missing
    // Claude card could simply mean that nothing was set up.
    ASSERT_TRUE(model().hasOtherMacAccounts(ToolID::Claude));

    QStringList ids;
    for (const OverviewAccountCard& card : cards()) {
        ids.append(card.id);
    }
    EXPECT_EQ(ids, QStringList{QStringLiteral("kimi")});
}

// With no card of this computer, the other computers' accounts stand alone under their heading:
// no row offers to hide tools that are not set up.
TEST_F(HomeOverviewTest, OtherComputersAloneShowTheirHeadingWithoutTheHideRow)
{
    claudeOnlyOnStudio();
    showTools({ToolID::Claude});
    model().rebuildAccounts();
    // Makes sure that the view below has no card of this computer to show, which is the case under
    // test.
    ASSERT_TRUE(cards().isEmpty());

    HomeOverviewView view(model(), m_preferences, false);
    const QLabel* heading = view.findChild<QLabel*>(QStringLiteral("overview.otherMacs"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), QStringLiteral("From your other computers"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("overview.empty")), nullptr);
    // The row exists even when it is not offered, so the test asks whether it is hidden rather
    // than whether it is there.
    const auto* hideRow = view.findChild<settings::NotSetUpHideRow*>();
    ASSERT_NE(hideRow, nullptr);
    // The view itself is not on screen, so isVisible() would be false in any case. isVisibleTo()
    // tells whether the row would appear if the view were shown.
    EXPECT_FALSE(hideRow->isVisibleTo(&view));
}

TEST_F(HomeOverviewTest, ViewWithoutToolsShowsTheEmptyText)
{
    // Empties both tool sets, so there is neither a card nor another computer's account to show.
    showTools({});
    HomeOverviewView view(model(), m_preferences, false);
    const QLabel* empty = view.findChild<QLabel*>(QStringLiteral("overview.empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), QStringLiteral("No providers connected yet."));
}

TEST_F(HomeOverviewTest, RemainingPercentFlipsTheRowText)
{
    showTools({ToolID::Kimi});
    fake(ToolID::Kimi).text = QStringLiteral("30%");
    fake(ToolID::Kimi).percent = 30;
    // Set before the view is built, so that its first content already counts what is left: 100 -
    // 30 gives "70%".
    m_preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), true);
    HomeOverviewView view(model(), m_preferences, false);
    const QLabel* percent = view.findChild<QLabel*>(QStringLiteral("overview.percent"));
    ASSERT_NE(percent, nullptr);
    EXPECT_EQ(percent->text(), QStringLiteral("70%"));
}

TEST_F(HomeOverviewTest, LeavingACardKeepsTheNewlyEnteredOneHovered)
{
    showTools({ToolID::Kimi, ToolID::Qwen});
    HomeOverviewView view(model(), m_preferences, false);
    // Entering the second card is reported before leaving the first. The late leave for "kimi"
    // must not clear the hover, which by then belongs to "qwen"; only a leave for the hovered card
    // clears it.
    view.cardHoverChanged(QStringLiteral("kimi"), true);
    view.cardHoverChanged(QStringLiteral("qwen"), true);
    view.cardHoverChanged(QStringLiteral("kimi"), false);
    EXPECT_EQ(view.hoveredCard(), QStringLiteral("qwen"));
    view.cardHoverChanged(QStringLiteral("qwen"), false);
    EXPECT_FALSE(view.hoveredCard());
}

TEST_F(HomeOverviewTest, EachCardsMoreButtonIsNamedForItAndShowsWhileHovered)
{
    showTools({ToolID::Kimi, ToolID::Qwen});
    HomeOverviewView view(model(), m_preferences, false);
    // The buttons share one object name, so they are told apart by their "card" property. Two
    // cards with the same value would overwrite each other here and fail the size check below.
    QHash<QString, popover::PopoverMoreButton*> buttons;
    for (auto* more :
         view.findChildren<popover::PopoverMoreButton*>(QStringLiteral("overview.more"))) {
        buttons.insert(more->property("card").toString(), more);
    }
    ASSERT_EQ(buttons.size(), 2);
    popover::PopoverMoreButton* kimi = buttons.value(QStringLiteral("kimi"));
    ASSERT_NE(kimi, nullptr);
    EXPECT_EQ(kimi->toolTip(), QStringLiteral("More actions for Kimi"));
    EXPECT_EQ(kimi->accessibleName(), QStringLiteral("More actions for Kimi"));
    // The button exists from the start and stays hidden until its card is hovered, so isShown() is
    // checked rather than its presence.
    EXPECT_FALSE(kimi->isShown());
    view.cardHoverChanged(QStringLiteral("kimi"), true);
    EXPECT_TRUE(kimi->isShown());
    EXPECT_FALSE(buttons.value(QStringLiteral("qwen"))->isShown());
}

// The pool card sits between the best-tool-now line and the cards while the pool is switched
// on and pools two subscriptions or more.
struct PoolCase {
    const char* name;
    int extraAccounts; // beside an untracked primary account
    bool switchedOn;
    bool leaveOneOut; // the user took the first extra account out of the pool
    bool shown;
};

// What counts is the number left in the pool, not the number of accounts: three with one left out
// make two, which is enough, while two with one left out make one, which is not.
const PoolCase kPoolCases[] = {
    {"TwoSubscriptions", 2, true, false, true}, {"SwitchedOff", 2, false, false, false},
    {"OneSubscription", 1, true, false, false}, {"OneLeftInThePool", 2, true, true, false},
    {"TwoLeftInThePool", 3, true, true, true},
};

// HomeOverviewTest already brings the fixture and the model, so TableRow is added beside it to
// supply the case that GetParam() returns.
class HomeOverviewPoolTest : public HomeOverviewTest,
                             public ::quillmere::testing::TableRow<PoolCase> {};

TABLE_TEST_P(HomeOverviewPoolTest, ShowsThePoolCardOverTheAccountCards)
{
    const PoolCase& c = GetParam();
    QStringList folders;
    for (int i = 0; i < c.extraAccounts; ++i) {
        folders.append(QStringLiteral(".claude-%1").arg(i));
    }
    extraClaudeAccounts(folders);
    // The first account is used below and the expected pool size is worked out from this count, so
    // a folder that was not picked up has to stop the test.
    ASSERT_EQ(model().secondaryClaudeVMs().size(), c.extraAccounts);
    m_accountPreferences.setShowUsagePool(c.switchedOn);
    if (c.leaveOneOut) {
        // The ids of all extra accounts go along with the one that is taken out, so the preference
        // is told the full choice and not just the change.
        QSet<QString> offered;
        for (const auto* extra : model().secondaryClaudeVMs()) {
            offered.insert(extra->id());
        }
        m_accountPreferences.setUsagePoolMember(model().secondaryClaudeVMs().first()->id(), false,
                                                offered);
    }

    HomeOverviewView view(model(), m_preferences, false);
    const auto* pool = view.findChild<ui::popover::UsagePoolCard*>(QStringLiteral("overview.pool"));
    ASSERT_EQ(pool != nullptr, c.shown);
    if (pool) {
        // The summary counts pool members only: with three accounts and one left out it must say
        // 2.
        EXPECT_EQ(pool->summary().configuredCount,
                  c.leaveOneOut ? c.extraAccounts - 1 : c.extraAccounts);
        const QWidget* claudeCard = view.findChild<QWidget*>(QStringLiteral("overview.claude"));
        ASSERT_NE(claudeCard, nullptr);
        const QLayout* stack = pool->parentWidget()->layout();
        // The pool card must come earlier in the shared layout. indexOf gives -1 for a widget that
        // is not in the layout, so a Claude card placed elsewhere would fail this too.
        EXPECT_LT(stack->indexOf(pool), stack->indexOf(claudeCard));
    }
}

INSTANTIATE_TABLE(Cases, HomeOverviewPoolTest, kPoolCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(HomeOverviewTest, PoolCardFollowsItsSwitch)
{
    extraClaudeAccounts({QStringLiteral(".claude-a"), QStringLiteral(".claude-b")});
    // The view is built before the switch is changed, so it has to react to the preference while
    // it is alive. The pool card is there at first without the test switching it on.
    HomeOverviewView view(model(), m_preferences, false);
    ASSERT_NE(view.findChild<QWidget*>(QStringLiteral("overview.pool")), nullptr);

    m_accountPreferences.setShowUsagePool(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the old content

    // Asked only after the deferred deletions have run, because until then findChild could still
    // return the old card.
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("overview.pool")), nullptr);
}

// Draws the overview with the pool card of two extra accounts into the build folder.
TEST_F(HomeOverviewTest, RendersThePoolCard)
{
    extraClaudeAccounts({QStringLiteral(".claude-work"), QStringLiteral(".claude-home")});
    const base::Instant now = m_clock.now();
    const double used[] = {64.0, 18.0};
    for (int i = 0; i < 2; ++i) {
        providers::claude::UsageLimits limits;
        // Session resets are two hours ahead and weekly ones three days. The weekly use is half of
        // the session's, so the accounts show 64 and 32 percent, and 18 and 9 percent.
        limits.five_hour =
            providers::claude::UsageWindow(used[i], std::nullopt, (now + 7200).toIso8601());
        limits.seven_day = providers::claude::UsageWindow(used[i] / 2, std::nullopt,
                                                          (now + 3 * 86400).toIso8601());
        model().secondaryClaudeVMs()[i]->applyUsage(limits);
    }
    HomeOverviewView view(model(), m_preferences, false);
    ASSERT_NE(view.findChild<QWidget*>(QStringLiteral("overview.pool")), nullptr);
    view.resize(300, view.sizeHint().height());
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined content, so the window colour goes in first, beneath whatever the
    // view paints.
    image.fill(view.palette().color(QPalette::Window));
    view.render(&image);
    EXPECT_TRUE(
        image.save(quillmere::testing::renderFile(QStringLiteral("home-overview-pool.png"))));
}

// Draws the overview at 1x and 2x into the build folder, to be looked at.
TEST_F(HomeOverviewTest, RendersAtBothScales)
{
    // Mistral gets no reading, so the picture also holds a card that is not connected.
    showTools({ToolID::Kimi, ToolID::Qwen, ToolID::Mistral});
    fake(ToolID::Kimi).text = QStringLiteral("42%");
    fake(ToolID::Kimi).percent = 42;
    fake(ToolID::Qwen).text = QStringLiteral("93%");
    fake(ToolID::Qwen).percent = 93;
    HomeOverviewView view(model(), m_preferences, false);
    view.resize(300, view.sizeHint().height());
    for (const double scale : {1.0, 2.0}) {
        // The image is sized in device pixels: at scale 2 a view 300 wide needs 600. With the
        // pixel ratio set before rendering, the view still paints in its own units and fills the
        // larger image at the finer resolution.
        QImage image(view.size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(view.palette().color(QPalette::Window));
        view.render(&image);
        // A rough lower bound of 150 points in height, scaled to pixels, which catches a view that
        // has collapsed to almost nothing.
        EXPECT_GT(image.height(), 150 * scale);
        image.save(
            quillmere::testing::renderFile(QStringLiteral("home-overview-%1x.png").arg(scale)));
    }
}

} // namespace
} // namespace quillmere::ui::menubar
