/*
 * Drives the settings view, its sidebar and its window controller, and checks pane selection,
 * search, reveals, animations and stored preferences. The view is made on first use, so whatever
 * it should find when built is set before the first call of `view()`. Changes that arrive through
 * queued work need `settle()` before they are read, while the tests of an animation's first moment
 * read at once. The fixture starts with reduced motion, and tests of movement switch it off for
 * the step they measure. The window tests at the end let the controller make the window and the
 * view itself.
 */
#include "SettingsViewFixture.h"
#include "base/Broadcasts.h"
#include "core/MenuBarColumnState.h"
#include "platform/LogCapture.h"
#include "support/TableTest.h"
#include "system/Symbols.h"
#include "ui/kit/WindowAppearanceApplier.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsIcons.h"
#include "ui/settings/SettingsPaneRegistry.h"
#include "ui/settings/SettingsSearchField.h"
#include "ui/settings/SettingsSidebar.h"

#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::settings {
namespace {

using core::ToolID;
using Kind = SettingsPane::Kind;

class SettingsViewTest : public testing::SettingsViewFixture {
protected:
    // Takes the first title label whose parent isn't hidden. Many tests never show the view; the
    // label's own visibility is then ignored and the parent alone decides. An empty string means
    // that no header was found.
    QString headerTitle()
    {
        for (QLabel* label : view().findChildren<QLabel*>(QStringLiteral("paneTitle"))) {
            if (label->isVisibleTo(&view()) || !view().isVisible()) {
                if (!label->parentWidget()->isHidden()) {
                    return label->text();
                }
            }
        }
        return QString();
    }

    // Looks only in the content of the pane shown now, so an anchor of another pane gives null.
    QWidget* anchored(const QString& anchor) { return anchoredIn(*view().paneContent(), anchor); }

    // Null when the sidebar has no row for the pane.
    SidebarRowButton* sidebarRow(const SettingsPane& pane)
    {
        for (const auto& [row, rowPane] : view().sidebar().paneRows()) {
            if (rowPane == pane) {
                return row;
            }
        }
        return nullptr;
    }

    // Titles in the order of the rows, so tests can compare positions as well as presence.
    QStringList sidebarTitles()
    {
        QStringList titles;
        for (const auto& [row, pane] : view().sidebar().paneRows()) {
            titles.append(row->text());
        }
        return titles;
    }
};

TEST_F(SettingsViewTest, AFreshViewShowsGeneral)
{
    EXPECT_EQ(view().selectedPane(), SettingsPane::of(Kind::General));
    EXPECT_EQ(headerTitle(), QStringLiteral("General"));
    ASSERT_NE(sidebarRow(SettingsPane::of(Kind::General)), nullptr);
    EXPECT_TRUE(sidebarRow(SettingsPane::of(Kind::General))->isSelected());
    EXPECT_NE(anchored(QStringLiteral("Appearance")), nullptr);
}

TEST_F(SettingsViewTest, NoSelectionShowsGeneralAndHighlightsNoRow)
{
    // No selection is a state of its own: the content falls back to General, yet General's row
    // isn't marked as it is when General is selected.
    view().setSelectedPane(std::nullopt);
    EXPECT_EQ(headerTitle(), QStringLiteral("General"));
    for (const auto& [row, pane] : view().sidebar().paneRows()) {
        EXPECT_FALSE(row->isSelected()) << row->text().toStdString();
    }
}

struct RouteCase {
    const char* name;
    SettingsPane pane;
    const char* title;
    const char* anchor;      // a row the pane's content holds; nullptr: look for a text
    const char* placeholder; // a text the content shows
};

const RouteCase kRouteCases[] = {
    {"General", SettingsPane::of(Kind::General), "General", "Tray mode", nullptr},
    {"Pacing", SettingsPane::of(Kind::Pacing), "Pacing", "Weekly Target", nullptr},
    {"Notifications", SettingsPane::of(Kind::Notifications), "Notifications", "Levels", nullptr},
    {"Network", SettingsPane::of(Kind::Network), "Network", "Connection", nullptr},
    {"MultiAccount", SettingsPane::of(Kind::MultiAccount), "Multi-Account", "Combined view",
     nullptr},
    {"UsagePool", SettingsPane::of(Kind::UsagePool), "Usage Pool", "Display", nullptr},
    {"Order", SettingsPane::of(Kind::ProvidersOrder), "Order & Visibility", "Overview tab",
     nullptr},
    {"Tool", SettingsPane::provider(ToolID::Kimi), "Kimi", nullptr, "Kimi"},
};

class SettingsViewRouteTest : public SettingsViewTest,
                              public ::quillmere::testing::TableRow<RouteCase> {};

TABLE_TEST_P(SettingsViewRouteTest, ShowsTheSelectedPaneUnderItsHeader)
{
    const RouteCase& c = GetParam();
    // Goes to another pane first. A fresh view already shows General, so without this the General
    // case would pass even if selecting did nothing.
    view().setSelectedPane(SettingsPane::of(Kind::About));
    view().setSelectedPane(c.pane);
    settle();
    EXPECT_EQ(headerTitle(), QString::fromUtf8(c.title));
    // A case names either an anchor or a text. The tool's pane is recognised by a label that reads
    // exactly as the placeholder.
    if (c.anchor) {
        EXPECT_NE(anchored(QString::fromUtf8(c.anchor)), nullptr);
    } else {
        QStringList texts;
        for (QLabel* label : view().paneContent()->findChildren<QLabel*>()) {
            texts.append(label->text());
        }
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.placeholder)))
            << texts.join('|').toStdString();
    }
}

INSTANTIATE_TABLE(Cases, SettingsViewRouteTest, kRouteCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Gemini's right-hand menu-bar column is previewed as "weekly" while nothing is stored.
class SettingsViewColumnPreviewTest : public SettingsViewTest {
protected:
    // The list of column tools is filled before `view()`, which also asks for the model, and the
    // view exists before the preview begins.
    SettingsViewColumnPreviewTest()
    {
        m_columnTools = {ToolID::Gemini};
        view();
        state().setPreview(QStringLiteral("weekly"));
    }

    core::MenuBarColumnState& state() { return columnsFake(ToolID::Gemini).columnState(); }

    // Keeping a preview means three things together: the column takes the value, the preview ends,
    // and the value is written to the preferences.
    void expectKept()
    {
        EXPECT_EQ(state().rightRaw(), QStringLiteral("weekly"));
        EXPECT_EQ(state().preview(), std::nullopt);
        EXPECT_EQ(m_preferences.string(QStringLiteral("QM.gemini.menuBar.right")),
                  QStringLiteral("weekly"));
    }
};

TEST_F(SettingsViewColumnPreviewTest, LeavingThePaneKeepsThePreviewedColumn)
{
    // `rightRaw()` leaves the preview out, so "off" shows that nothing has been kept yet.
    ASSERT_EQ(state().rightRaw(), QStringLiteral("off"));
    view().setSelectedPane(SettingsPane::of(Kind::Pacing));
    expectKept();
}

TEST_F(SettingsViewColumnPreviewTest, ClosingTheWindowKeepsThePreviewedColumn)
{
    // The view has to be visible first: Qt sends no hide event to a widget that was never shown.
    view().show();
    ASSERT_EQ(state().rightRaw(), QStringLiteral("off"));
    view().hide();
    expectKept();
}

TEST_F(SettingsViewTest, APaneRegisteredLaterIsShownWithoutOtherChanges)
{
    SettingsPaneRegistry::add(Kind::Debug, {[](SettingsView&, const SettingsPane&) {
                                                auto* pane = new QLabel(QStringLiteral("debug"));
                                                pane->setObjectName(QStringLiteral("debugPane"));
                                                return static_cast<QWidget*>(pane);
                                            },
                                            false});
    view().setSelectedPane(SettingsPane::of(Kind::Debug));
    // The registered widget is the pane's content itself, and this pane has no scroll area around
    // it.
    EXPECT_EQ(view().paneContent()->objectName(), QStringLiteral("debugPane"));
    EXPECT_EQ(view().paneScroll(), nullptr);
}

TEST_F(SettingsViewTest, ASidebarClickSelectsItsPane)
{
    SidebarRowButton* pacing = sidebarRow(SettingsPane::of(Kind::Pacing));
    ASSERT_NE(pacing, nullptr);
    pacing->click();
    settle();
    EXPECT_EQ(view().selectedPane(), SettingsPane::of(Kind::Pacing));
    EXPECT_TRUE(pacing->isSelected());
    EXPECT_FALSE(sidebarRow(SettingsPane::of(Kind::General))->isSelected());
}

TEST_F(SettingsViewTest, OrderAndVisibilityIsListedOnceAToolIsOn)
{
    // Every tool is off before the view is made, so the row is missing from the start; it then has
    // to appear in a sidebar that already exists.
    model().setEnabledToolIDs({});
    view();
    EXPECT_FALSE(sidebarTitles().contains(QStringLiteral("Order & Visibility")));
    EXPECT_FALSE(view().searchContext().orderAndVisibility);
    model().setEnabledToolIDs({ToolID::Gemini});
    settle();
    EXPECT_TRUE(sidebarTitles().contains(QStringLiteral("Order & Visibility")));
    EXPECT_TRUE(view().searchContext().orderAndVisibility);
}

TEST_F(SettingsViewTest, ListsEveryToolInTheUsersOrder)
{
    QList<ToolID> order = core::allToolIDs();
    // Moving Kimi to the front pushes the tool that was first to second place. That tool is
    // Claude, which is why it is expected right after Kimi below.
    order.move(order.indexOf(ToolID::Kimi), 0);
    model().setToolOrder(order);
    model().setEnabledToolIDs({ToolID::Claude});
    view();
    const QStringList titles = sidebarTitles();
    const qsizetype kimi = titles.indexOf(QStringLiteral("Kimi"));
    const qsizetype claude = titles.indexOf(QStringLiteral("Claude"));
    // A missing title gives -1, and the next check would then compare Claude's position with 0.
    ASSERT_GE(kimi, 0);
    EXPECT_EQ(claude, kimi + 1);
    EXPECT_TRUE(titles.contains(QStringLiteral("Devin"))); // turned off, still listed
    model().setToolOrder(core::allToolIDs());
    settle();
    EXPECT_LT(sidebarTitles().indexOf(QStringLiteral("Claude")),
              sidebarTitles().indexOf(QStringLiteral("Kimi")));
}

TEST_F(SettingsViewTest, PreviewingThenClearingReturnsToTheStartingPane)
{
    // Starts away from General, so that returning to the starting pane can't be mistaken for a
    // fall back to the default one.
    view().setSelectedPane(SettingsPane::of(Kind::About));
    view().setSearchQuery(QStringLiteral("quiet hours"));
    EXPECT_EQ(view().searchOrigin(), SettingsPane::of(Kind::About));
    // Typing alone already opens the pane of the best match as a preview; the pane left behind is
    // remembered as the origin.
    EXPECT_EQ(view().selectedPane(), SettingsPane::of(Kind::Pacing));
    EXPECT_TRUE(view().searchMoved());
    EXPECT_EQ(view().searchPreviewID(), QStringLiteral("pacing:Quiet hours"));
    const int reset = view().searchPaneReset();
    // A query of blanks counts as cleared: the preview is undone, the reset counter goes up by
    // one, and origin, preview and flash are all forgotten.
    view().setSearchQuery(QStringLiteral(" \t"));
    EXPECT_EQ(view().selectedPane(), SettingsPane::of(Kind::About));
    EXPECT_EQ(view().searchPaneReset(), reset + 1);
    EXPECT_EQ(view().searchOrigin(), std::nullopt);
    EXPECT_EQ(view().searchPreviewID(), std::nullopt);
    EXPECT_EQ(view().searchFlash(), std::nullopt);
}

TEST_F(SettingsViewTest, ClearingAfterSubmittingStaysOnTheChosenPane)
{
    view().setSearchQuery(QStringLiteral("quiet hours"));
    view().submitSearch();
    // Submitting turns the preview into the user's choice, so there is no longer a move to undo
    // and clearing the query doesn't go back to General.
    EXPECT_FALSE(view().searchMoved());
    view().setSearchQuery(QString());
    EXPECT_EQ(view().selectedPane(), SettingsPane::of(Kind::Pacing));
}

TEST_F(SettingsViewTest, TheSameAnchoredResultRevealsAgain)
{
    view().setSearchQuery(QStringLiteral("popover switcher"));
    settle();
    ASSERT_TRUE(view().searchReveal().has_value());
    const int serial = view().searchReveal()->serial;
    view().submitSearch();
    // The second reveal has the same anchor as the first; only the serial tells them apart.
    // Without a new serial the repeated request would look like no change.
    EXPECT_EQ(view().searchReveal()->serial, serial + 1);
    settle();
    EXPECT_EQ(view().searchFlash(), QStringLiteral("Popover switcher"));
    QWidget* block = anchored(QStringLiteral("Popover switcher"));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(isSettingsAnchorLit(*block));
    // Lighting one anchor must leave the others on the pane dark.
    EXPECT_FALSE(isSettingsAnchorLit(*anchored(QStringLiteral("Appearance"))));
}

TEST_F(SettingsViewTest, TrademarksLightsItsCardInAbout)
{
    view().setSearchQuery(QStringLiteral("Trademarks"));
    view().submitSearch();
    settle();
    EXPECT_EQ(view().selectedPane(), SettingsPane::of(Kind::About));
    EXPECT_EQ(view().searchFlash(), QStringLiteral("Trademarks"));
    QWidget* card = anchored(QStringLiteral("Trademarks"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(isSettingsAnchorLit(*card));
}

TEST_F(SettingsViewTest, AResultWithoutAnchorClearsTheFlash)
{
    // Lights a setting first, so that there is a flash for the next result to clear.
    view().setSearchQuery(QStringLiteral("popover switcher"));
    settle();
    SettingsSearchResult page;
    // The nullopt is the anchor: this result leads to a page as a whole, not to a row in it.
    page.item = {QStringLiteral("page:pacing"),
                 QStringLiteral("Pacing"),
                 QStringLiteral("Pacing"),
                 {},
                 std::nullopt,
                 QStringLiteral("pacing"),
                 true,
                 {}};
    view().openSearchResult(page, false);
    EXPECT_EQ(view().searchFlash(), std::nullopt);
    EXPECT_EQ(view().selectedPane(), SettingsPane::of(Kind::Pacing));
}

TEST_F(SettingsViewTest, AResultForNoPaneChangesNothing)
{
    // Its destination names a tool that doesn't exist, so `fromDestination` finds no pane for it.
    // The selection stays and no preview is recorded.
    SettingsSearchResult stray;
    stray.item = {QStringLiteral("provider:nope:X"),
                  QStringLiteral("X"),
                  QStringLiteral("Nope"),
                  {},
                  QStringLiteral("X"),
                  QStringLiteral("provider:nope"),
                  false,
                  {}};
    view().openSearchResult(stray, false);
    EXPECT_EQ(view().selectedPane(), SettingsPane::of(Kind::General));
    EXPECT_EQ(view().searchPreviewID(), std::nullopt);
}

TEST_F(SettingsViewTest, NoResultsSaysSoAndArrowsDoNothing)
{
    view().setSearchQuery(QStringLiteral("  zzqx "));
    settle();
    EXPECT_TRUE(view().sidebar().showsResults());
    // The message quotes the query without the blanks around it.
    EXPECT_EQ(view().sidebar().noResultsText(),
              QStringLiteral("Nothing in Settings matches \u201Czzqx\u201D."));
    // With an empty list there is nothing to move to; the selection stays at 0 and the pane
    // doesn't change.
    view().moveSearchSelection(1);
    EXPECT_EQ(view().searchSelection(), 0);
    EXPECT_EQ(view().selectedPane(), SettingsPane::of(Kind::General));
}

// Typing on while nothing matches bounces the faint magnifier, unless motion is reduced.
struct NoResultsBounceCase {
    const char* name;
    bool reduceMotion;
    bool bounces;
};

const NoResultsBounceCase kNoResultsBounceCases[] = {
    {"BouncesWhenTheQueryChanges", false, true},
    {"StaysStillUnderReducedMotion", true, false},
};

class NoResultsBounceTest : public testing::SettingsViewFixture,
                            public ::testing::WithParamInterface<NoResultsBounceCase> {};

// The bounce is an animation that belongs to the symbol as a child; a symbol without one counts as
// still.
bool isBouncing(const system::SymbolView& glass)
{
    const auto* bounce = glass.findChild<QVariantAnimation*>();
    return bounce && bounce->state() == QAbstractAnimation::Running;
}

TEST_P(NoResultsBounceTest, TheMagnifierAnswersTheQuery)
{
    // Overrides the reduced motion that the fixture sets when it makes the view, so each case runs
    // under its own setting.
    view().setReduceMotion(GetParam().reduceMotion);
    view().setSearchQuery(QStringLiteral("zzqx"));
    settle();
    system::SymbolView* glass = view().sidebar().noResultsGlass();
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(glass->tint(), system::SymbolTint::Tertiary);
    EXPECT_FALSE(isBouncing(*glass)); // it comes in still

    // Still no match, but a different query: this change is what sets off the bounce, not the
    // first appearance of the magnifier.
    view().setSearchQuery(QStringLiteral("zzqxy"));
    settle();
    // Asked for again, as the sidebar may have made a new symbol for the new query.
    glass = view().sidebar().noResultsGlass();
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(isBouncing(*glass), GetParam().bounces);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoResultsBounceTest, ::testing::ValuesIn(kNoResultsBounceCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Typing on to a query that finds nothing puts out the light of the last result, also when
// that result's reveal was still due ("wi", the arrow down to "Floating window font size",
// then "wizzq").
TEST_F(SettingsViewTest, AQueryThatFindsNothingLightsNothing)
{
    const QString anchor = QStringLiteral("Floating window font size");
    // Selects the second result but doesn't settle, so its reveal is still queued on return. The
    // first round lets it run, the second replaces the query before it can. A failed assertion
    // ends only this lambda, not the test.
    const auto lightUp = [this, &anchor] {
        view().setSearchQuery(QStringLiteral("wi"));
        ASSERT_GE(view().searchResults().size(), 2);
        ASSERT_EQ(view().searchResults().at(1).item.anchor, anchor);
        view().moveSearchSelection(1);
    };
    lightUp();
    settle();
    ASSERT_EQ(view().searchFlash(), anchor);
    ASSERT_NE(anchored(anchor), nullptr);
    EXPECT_TRUE(isSettingsAnchorLit(*anchored(anchor)));
    view().setSearchQuery(QStringLiteral("wizzq"));
    settle();
    EXPECT_EQ(view().searchFlash(), std::nullopt);
    // The setting is still on the pane shown, so the check below finds it dark rather than gone.
    ASSERT_NE(anchored(anchor), nullptr);
    EXPECT_FALSE(isSettingsAnchorLit(*anchored(anchor)));

    // Clears the query between the rounds, so the second one starts without results or light from
    // the first.
    view().setSearchQuery(QString());
    settle();
    lightUp();
    view().setSearchQuery(QStringLiteral("wizzq")); // before the reveal's turn
    settle();
    EXPECT_EQ(view().searchFlash(), std::nullopt);
    ASSERT_NE(anchored(anchor), nullptr);
    EXPECT_FALSE(isSettingsAnchorLit(*anchored(anchor)));
}

TEST_F(SettingsViewTest, ArrowsStopAtTheEnds)
{
    view().setSearchQuery(QStringLiteral("tray"));
    const qsizetype count = view().searchResults().size();
    // At least two results are needed, or the first and the last would be the same and the steps
    // below would prove little.
    ASSERT_GE(count, 2);
    view().moveSearchSelection(-1);
    EXPECT_EQ(view().searchSelection(), 0);
    // A step too long stops at the last result: with 5 results, 0 + 100 becomes 4. It neither
    // wraps round nor is refused.
    view().moveSearchSelection(100);
    EXPECT_EQ(view().searchSelection(), count - 1);
    view().moveSearchSelection(1);
    EXPECT_EQ(view().searchSelection(), count - 1);
}

TEST_F(SettingsViewTest, TheHighlightFollowsTheSelectionWithoutRebuildingTheRows)
{
    // Shown so that the rows are laid out; the geometries compared below need real positions.
    view().show();
    view().setSearchQuery(QStringLiteral("tray"));
    settle();
    SettingsSidebar& sidebar = view().sidebar();
    const QList<SidebarRowButton*> rows = sidebar.resultRows();
    ASSERT_GE(rows.size(), 3);
    ASSERT_NE(sidebar.searchSelectionMark(), nullptr);
    EXPECT_EQ(sidebar.searchSelectionMark()->geometry(), rows.at(0)->geometry());

    view().moveSearchSelection(2);
    settle();
    // Compares pointers: the same row objects must still be there after the selection has moved.
    EXPECT_EQ(sidebar.resultRows(), rows);
    EXPECT_FALSE(sidebar.isSearchMarkGliding());
    EXPECT_EQ(sidebar.searchSelectionMark()->geometry(), rows.at(2)->geometry());

    // With motion allowed the highlight sets off from where it was.
    view().setReduceMotion(false);
    // Read without `settle()` in between. The selection is already on row 1, while the highlight
    // still lies on row 2 where its glide begins.
    view().moveSearchSelection(-1);
    EXPECT_TRUE(sidebar.isSearchMarkGliding());
    EXPECT_EQ(sidebar.searchSelectionMark()->geometry(), rows.at(2)->geometry());

    // A new query makes new rows; the highlight starts on the first, without a glide.
    view().setSearchQuery(QStringLiteral("notifications"));
    settle();
    ASSERT_FALSE(sidebar.resultRows().isEmpty());
    EXPECT_FALSE(sidebar.isSearchMarkGliding());
    EXPECT_EQ(sidebar.searchSelectionMark()->geometry(), sidebar.resultRows().at(0)->geometry());
}

TEST_F(SettingsViewTest, AResultTitleSetsItsMatchedLettersInSemibold)
{
    view().show();
    view().setSearchQuery(QStringLiteral("popover switcher"));
    settle();
    const QList<SidebarRowButton*> rows = view().sidebar().resultRows();
    ASSERT_FALSE(rows.isEmpty());
    ASSERT_EQ(rows.front()->text(), QStringLiteral("Popover switcher"));
    QString title;
    for (const QLabel* label : rows.front()->findChildren<QLabel*>()) {
        // A row may hold several labels; the title is the one set as rich text.
        if (label->textFormat() == Qt::RichText) {
            title = label->text();
        }
    }
    // Each matched word has a span of its own, and the blank between them stays in normal weight.
    EXPECT_EQ(title, QStringLiteral("<span style=\"font-weight:600\">Popover</span> "
                                    "<span style=\"font-weight:600\">switcher</span>"));
}

TEST_F(SettingsViewTest, ChangedResultsSlideFromWhereTheyWereAndNewOnesFadeIn)
{
    view().show();
    view().setSearchQuery(QStringLiteral("pace"));
    settle();
    SettingsSidebar& sidebar = view().sidebar();
    // Positions are kept by title, since a row's text is what links it to its place under another
    // query.
    QHash<QString, int> before;
    const QList<SidebarRowButton*> oldRows = sidebar.resultRows();
    for (SidebarRowButton* row : oldRows) {
        before.insert(row->text(), row->y());
    }
    // Where the rows settle: the same query without motion.
    QHash<QString, int> settled;
    view().setSearchQuery(QStringLiteral("pacing"));
    settle();
    for (SidebarRowButton* row : sidebar.resultRows()) {
        settled.insert(row->text(), row->y());
    }
    // Goes back to the first query, so that the animated change below starts from the positions in
    // `before`.
    view().setSearchQuery(QStringLiteral("pace"));
    settle();

    // "Pacing" moves up to the top, and new entries join it.
    view().setReduceMotion(false);
    // No `settle()` follows, so the rows are read at the start of their movement.
    view().setSearchQuery(QStringLiteral("pacing"));
    ASSERT_TRUE(sidebar.isResultListMoving());
    int kept = 0;
    int added = 0;
    for (SidebarRowButton* row : sidebar.resultRows()) {
        const auto old = before.constFind(row->text());
        if (old != before.constEnd()) {
            ++kept;
            // A row that was listed before starts at its old place and stays opaque, even if its
            // final place is elsewhere.
            EXPECT_EQ(row->y(), *old) << row->text().toStdString();
            EXPECT_EQ(row->graphicsEffect(), nullptr);
        } else {
            ++added;
            auto* fade = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
            ASSERT_NE(fade, nullptr) << row->text().toStdString();
            // A new row starts fully transparent. One that settles at y 100 would begin at 94.
            EXPECT_EQ(fade->opacity(), 0.0);
            // It starts 6 points above its place.
            EXPECT_EQ(row->y(), settled.value(row->text()) - 6) << row->text().toStdString();
        }
    }
    // Makes sure that both branches of the loop ran; with no kept row or no new one, half of the
    // checks would be skipped without notice.
    EXPECT_GT(kept, 0);
    EXPECT_GT(added, 0);

    // Under reduced motion the next change puts every row in its place at once.
    view().setReduceMotion(true);
    view().setSearchQuery(QStringLiteral("pace"));
    settle();
    EXPECT_FALSE(sidebar.isResultListMoving());
    for (SidebarRowButton* row : sidebar.resultRows()) {
        EXPECT_EQ(row->graphicsEffect(), nullptr);
    }
}

TEST_F(SettingsViewTest, ARevealScrollsAtOnceOnlyUnderReducedMotion)
{
    view().show();
    view().setSearchQuery(QStringLiteral("popover switcher"));
    settle();
    QScrollArea* scroll = view().paneScroll();
    ASSERT_NE(scroll, nullptr);
    // Under reduced motion the reveal jumps, so after `settle()` the bar already stands at its
    // final value. That value is the yardstick for the animated reveal below.
    const int centred = scroll->verticalScrollBar()->value();
    // If the setting were in view without scrolling, moving the bar to 0 would change nothing and
    // the second half would have nothing to measure.
    ASSERT_GT(centred, 0);
    EXPECT_FALSE(view().isRevealScrolling());

    scroll->verticalScrollBar()->setValue(0);
    view().setReduceMotion(false);
    // Submitting the same result reveals it again, this time from the top and with motion.
    view().submitSearch();
    settle();
    EXPECT_TRUE(view().isRevealScrolling());
    // The few rounds of events in `settle()` are expected to end before the scroll does, so the
    // bar is still short of its goal.
    EXPECT_LT(scroll->verticalScrollBar()->value(), centred);
}

TEST_F(SettingsViewTest, TheFieldsKeysDriveTheSearch)
{
    SettingsSearchField& field = view().sidebar().searchField();
    QTest::keyClicks(&field, QStringLiteral("tray"));
    EXPECT_EQ(view().searchQuery(), QStringLiteral("tray"));
    // Down moves from the first result to the second while the field keeps the keyboard; Return
    // then submits, and Escape clears the query and brings back the list of panes.
    QTest::keyClick(&field, Qt::Key_Down);
    EXPECT_EQ(view().searchSelection(), 1);
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_FALSE(view().searchMoved());
    QTest::keyClick(&field, Qt::Key_Escape);
    EXPECT_EQ(view().searchQuery(), QString());
    EXPECT_FALSE(view().sidebar().showsResults());
}

TEST_F(SettingsViewTest, AProviderRequestSelectsThatToolOnce)
{
    // The view exists before the request, so it is the broadcast that tells it, not its
    // construction.
    view();
    controller().setRequestedProvider(ToolID::Codex);
    base::Broadcasts::instance().post(QStringLiteral("QM.settings.providerRequested"));
    settle();
    EXPECT_EQ(view().selectedPane(), SettingsPane::provider(ToolID::Codex));
    // The request is used up when it is applied. The second broadcast below therefore finds none
    // and leaves General selected.
    EXPECT_EQ(controller().requestedProvider(), std::nullopt);
    view().setSelectedPane(SettingsPane::of(Kind::General));
    base::Broadcasts::instance().post(QStringLiteral("QM.settings.providerRequested"));
    settle();
    EXPECT_EQ(view().selectedPane(), SettingsPane::of(Kind::General));
}

TEST_F(SettingsViewTest, ARequestMadeBeforeTheViewIsAppliedWhenItIsBuilt)
{
    // `controller()` hands over the model but makes no view, so the request waits until `view()`
    // builds one. No broadcast is sent here.
    controller().setRequestedProvider(ToolID::Devin); // turned off: its pane still opens
    EXPECT_EQ(view().selectedPane(), SettingsPane::provider(ToolID::Devin));
    EXPECT_EQ(controller().requestedProvider(), std::nullopt);
}

TEST_F(SettingsViewTest, CtrlFFocusesTheField)
{
    // Counts requests rather than looking at the keyboard focus: two in a row count as two, though
    // the first already asked for the same thing.
    const int before = view().searchFocusRequest();
    view().requestSearchFocus();
    view().requestSearchFocus();
    EXPECT_EQ(view().searchFocusRequest(), before + 2);
}

class SettingsWindowTest : public testing::SettingsViewFixture {
protected:
    // Deletes the window while the fixture's model, preferences and controller still exist; this
    // body runs before the members of the base class are destroyed.
    ~SettingsWindowTest() override
    {
        if (m_controller.window()) {
            delete m_controller.window();
        }
    }
};

TEST_F(SettingsWindowTest, TwoShowsMakeOneWindow)
{
    controller().show(false);
    QWidget* first = controller().window();
    ASSERT_NE(first, nullptr);
    // A second show has to bring back the window that exists, so the pointer taken after the first
    // one stays valid.
    controller().show(false);
    EXPECT_EQ(controller().window(), first);
    EXPECT_EQ(first->size(), QSize(620, 687));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Quillmere"));
    EXPECT_TRUE(first->isVisible());
}

TEST_F(SettingsWindowTest, ClosingKeepsThePaneAndTheSearch)
{
    controller().show(true);
    SettingsView* shown = controller().view();
    shown->setSelectedPane(SettingsPane::of(Kind::Pacing));
    // Typed into the field rather than set on the view, so the text has to reach the view's query
    // as it does for a user.
    shown->sidebar().searchField().setText(QStringLiteral("zzqx"));
    // Closing only hides: the window and its view live on, and with them the pane and the query
    // checked below.
    controller().window()->close();
    EXPECT_FALSE(controller().window()->isVisible());
    controller().show(false);
    EXPECT_EQ(controller().view(), shown);
    EXPECT_EQ(shown->selectedPane(), SettingsPane::of(Kind::Pacing));
    EXPECT_EQ(shown->searchQuery(), QStringLiteral("zzqx"));
}

TEST_F(SettingsWindowTest, NothingOpensBeforeTheLaunchHandsOverTheModel)
{
    // Uses the member directly, because `controller()` would hand over the model and the updater
    // first.
    m_controller.show(true);
    EXPECT_EQ(m_controller.window(), nullptr);
}

struct RelaunchCase {
    const char* name;
    // With no value the preference isn't written at all, which tests the default: a relaunch opens
    // the window.
    std::optional<bool> stored;
    bool opens;
};

const RelaunchCase kRelaunchCases[] = {
    {"AbsentOpens", std::nullopt, true},
    {"OnOpens", true, true},
    {"OffDoesNot", false, false},
};

class SettingsRelaunchTest : public SettingsWindowTest,
                             public ::quillmere::testing::TableRow<RelaunchCase> {};

TABLE_TEST_P(SettingsRelaunchTest, ARelaunchOpensTheWindowWhileTheUserWantsIt)
{
    if (GetParam().stored) {
        m_preferences.setBool(QStringLiteral("QM.openSettingsOnRelaunch"), *GetParam().stored);
    }
    // Called for its effect: it gives the controller the model, without which no window opens and
    // every case would look like "off".
    controller();
    // The answer and the window must agree: true comes with a window, false with none.
    EXPECT_EQ(m_controller.handleRelaunch(), GetParam().opens);
    EXPECT_EQ(m_controller.window() != nullptr, GetParam().opens);
}

TEST_F(SettingsWindowTest, ARelaunchIsLoggedWithBothValues)
{
    controller();
    // Starts after the controller is set up, so that only what the two relaunches log in this
    // category is compared.
    const platform::LogCapture log("quillmere.Relaunch");
    m_controller.handleRelaunch();
    // The first relaunch opened the window, so the second finds one visible. The first message
    // still says false, as it gives the state before the window opens.
    m_controller.handleRelaunch();
    EXPECT_EQ(log.messages(),
              (QStringList{QStringLiteral("reopen: hasVisibleWindows=false enabled=true"),
                           QStringLiteral("reopen: hasVisibleWindows=true enabled=true")}));
}

INSTANTIATE_TABLE(Cases, SettingsRelaunchTest, kRelaunchCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct AppearanceCase {
    const char* name;
    // With no value the preference is removed. Only 1 and 2 force a look; 0 and numbers outside
    // the known range, such as 3 or -1, leave the window to the desktop.
    std::optional<qint64> stored;
    std::optional<app::AppearanceMode> window; // none: follows the desktop
};

const AppearanceCase kAppearanceCases[] = {
    {"Absent", std::nullopt, std::nullopt},
    {"System", 0, std::nullopt},
    {"Light", 1, app::AppearanceMode::Light},
    {"Dark", 2, app::AppearanceMode::Dark},
    {"Unknown", 3, std::nullopt},
    {"Negative", -1, std::nullopt},
};

class SettingsAppearanceTest : public SettingsWindowTest,
                               public ::quillmere::testing::TableRow<AppearanceCase> {};

TABLE_TEST_P(SettingsAppearanceTest, EachShowAppliesTheStoredAppearance)
{
    // Each case starts from a window shown as dark. A case that expects no mode thus has to see
    // the dark one taken back, not merely never set.
    m_preferences.setInteger(QStringLiteral("QM.appearanceMode"), 2);
    controller().show(false);
    if (GetParam().stored) {
        m_preferences.setInteger(QStringLiteral("QM.appearanceMode"), *GetParam().stored);
    } else {
        m_preferences.remove(QStringLiteral("QM.appearanceMode"));
    }
    controller().window()->close();
    // The same window is shown again, so the stored value has to be read on this show too and not
    // just when the window is made.
    controller().show(false);
    settle();
    EXPECT_EQ(app::WindowAppearanceApplier::windowMode(*controller().window()), GetParam().window);
}

INSTANTIATE_TABLE(Cases, SettingsAppearanceTest, kAppearanceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui::settings
