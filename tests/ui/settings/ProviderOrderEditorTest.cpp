/*
 * Drives the settings pane's provider list through its public calls, its buttons and simulated
 * mouse presses, then checks the stored order, the rows' positions, their running animations and
 * the pixels drawn. Most tests set up the model first and touch the editor afterwards, because the
 * fixture builds the editor on first use from whatever the model holds by then. Geometry follows
 * from rows 42 points tall with gaps of 6, so plain rows sit at 0, 48 and 96. Glides are read
 * straight after the action that starts them, and half-way states are reached by setting the
 * animation's time by hand instead of waiting.
 */
#include "ui/settings/accounts/ProviderOrderEditor.h"

#include "SettingsViewFixture.h"
#include "accounts/AccountPreferences.h"
#include "base/Preferences.h"
#include "support/TestPaths.h"
#include "support/TextInk.h"
#include "system/Symbols.h"
#include "ui/kit/Capsule.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/SpringGlide.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/accounts/AccountManagementRow.h"
#include "ui/settings/accounts/ProviderOrderEditorParts.h"

#include <QAbstractScrollArea>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace quillmere::ui::settings {
namespace {

using core::ToolID;

// Adds a lazily built editor to the settings fixture, along with shortcuts for finding widgets in
// a provider's row and for dragging it. The model, the test home and the preferences come from the
// base class.
class ProviderOrderEditorTest : public testing::SettingsViewFixture {
protected:
    // The first call creates, shows and settles the editor, and later calls return the same one.
    // Model setup placed before that call is what the editor is built from; changes to the
    // accounts made afterwards are followed by settle() before the rows are read.
    ProviderOrderEditor& editor()
    {
        if (!m_editor) {
            m_editor = std::make_unique<ProviderOrderEditor>(model());
            m_editor->resize(560, 900);
            m_editor->show();
            settle();
        }
        return *m_editor;
    }

    // Finds a descendant by type and object name at any depth, so widgets inside the nested
    // account rows count too. The result is null when the provider has no row or the row holds no
    // such widget.
    template <typename T>
    T* inRow(ToolID tool, const char* name)
    {
        QWidget* row = editor().row(tool);
        return row ? row->findChild<T*>(QString::fromUtf8(name)) : nullptr;
    }

    // Presses at `y` within the provider's top band, moves to `toY` and lets go; in the list's
    // coordinates, 20 points in from the left.
    void dragRow(ToolID tool, double y, double toY)
    {
        // `y` is relative to the row while `toY` is measured from the top of the list, so a drag
        // without travel has to pass rowTop(tool) + y as its target.
        const QPointF start(20, editor().rowTop(tool) + y);
        // The first report has the pointer still on the press point, as at a mouse press; the
        // second carries the whole travel in one step. The 500 is the width given to the editor,
        // against which the place of the switches is judged.
        editor().dragChanged(tool, start, start, 500);
        editor().dragChanged(tool, start, QPointF(20, toY), 500);
        editor().dragEnded(tool, start, 500);
    }

    // The cast is unchecked and a missing row stays null, so the tool must be among the shown ones
    // before the result is used. Look the row up again after a drop, since the rows are rebuilt
    // then and an earlier pointer no longer stands for the row on screen.
    order_editor::ProviderOrderRow* orderRow(ToolID tool)
    {
        return static_cast<order_editor::ProviderOrderRow*>(editor().row(tool));
    }

    // Claude with three accounts of this computer: its row is 42 + 118 = 160 points tall.
    void giveClaudeThreeAccounts()
    {
        // Each settings file makes its folder count as one account, so the files must exist before
        // rebuildAccounts() looks for them. Account rows are 34 points tall and 36 apart: three
        // take 3 × 34 + 2 × 2 = 106, and the remaining 12 of the 118 lie around them.
        m_home.write(QStringLiteral(".claude/settings.json"), "{}");
        m_home.write(QStringLiteral(".claude-a/settings.json"), "{}");
        m_home.write(QStringLiteral(".claude-b/settings.json"), "{}");
        model().rebuildAccounts();
        settle();
    }

    // Being a member of the derived class, the editor is destroyed before the base fixture's
    // members.
    std::unique_ptr<ProviderOrderEditor> m_editor;
};

// A lifted row's shadow: black at `alpha`, blurred `blur` points, `down` points below the row.
void expectShadow(const QWidget& row, double blur, double down, int alpha)
{
    // The cast gives null both for a row without an effect and for one with another kind of
    // effect, so the next check covers both. A failed ASSERT leaves only this helper; the calling
    // test runs on.
    const auto* shadow = qobject_cast<const QGraphicsDropShadowEffect*>(row.graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_TRUE(shadow->isEnabled());
    EXPECT_EQ(shadow->blurRadius(), blur);
    EXPECT_EQ(shadow->offset(), QPointF(0, down));
    EXPECT_EQ(shadow->color(), QColor(0, 0, 0, alpha));
}

// A row's glide under way: from where to where (top, lift), on which spring, for how long.
struct Glide {
    // Both points pack two values: x is the row's top in its list and y its lift, from 0 at rest
    // to 1 when held. A row let go at 30 thus starts from {30, 1}.
    QPointF from;
    QPointF to;
    double response = 0;
    double damping = 0;
    int milliseconds = 0;
};

// Copies out the values of a running glide, or gives nothing for a row at rest. Glide has no
// comparison of its own: tests compare the result with std::nullopt, which needs none, and leave
// the values to expectGlide.
std::optional<Glide> glideOf(const kit::SpringGlide& glide)
{
    const kit::SpringAnimation* motion = glide.motion();
    if (motion == nullptr) {
        return std::nullopt;
    }
    return Glide{motion->startValue().toPointF(), motion->endValue().toPointF(),
                 motion->spring().response, motion->spring().dampingFraction, motion->duration()};
}

// The rows' spring (0.18 s, 0.85) settles in 255 ms, the move buttons' and the drop's (0.16 s,
// 0.85) in 227 ms: ln(1000 / sqrt(1 - 0.85²)) / (0.85 × 2π / response).
void expectGlide(const std::optional<Glide>& glide, QPointF from, QPointF to, double response,
                 int milliseconds)
{
    // Without this stop the lines below would read an empty optional. The durations expected by
    // the callers are rounded up to whole milliseconds: 254.4 becomes 255 and 226.1 becomes 227.
    ASSERT_TRUE(glide.has_value());
    // QPointF compares approximately, which suits a start taken from a glide caught half-way; the
    // spring's numbers below are compared exactly.
    EXPECT_EQ(glide->from, from);
    EXPECT_EQ(glide->to, to);
    EXPECT_EQ(glide->response, response);
    EXPECT_EQ(glide->damping, 0.85);
    EXPECT_EQ(glide->milliseconds, milliseconds);
}

// With nothing enabled the hidden section and the Overview switch are left out altogether, not
// merely disabled, hence the checks for null.
TEST_F(ProviderOrderEditorTest, NoEnabledToolShowsOnlyTheNote)
{
    model().setEnabledToolIDs({});
    auto* note = editor().findChild<QLabel*>(QStringLiteral("noProviders"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QStringLiteral("No detected providers yet."));
    EXPECT_EQ(editor().findChild<QWidget*>(QStringLiteral("hiddenSection")), nullptr);
    EXPECT_EQ(editor().overviewTabSwitch(), nullptr);
}

// In a window set to dark, the Overview tab row's title is drawn in the window's light text,
// on the row's faint ground.
TEST_F(ProviderOrderEditorTest, TheOverviewTabRowFollowsADarkWindow)
{
    // Two tools set up and in the tray: the row is not faded.
    fake(ToolID::Claude).configured = true;
    fake(ToolID::Codex).configured = true;
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex});
    model().setMenuBarEnabledToolIDs({ToolID::Claude, ToolID::Codex});
    QWidget window;
    // The palette is set before the editor exists, so this covers colours chosen while the rows
    // are built; a change of palette afterwards has its own test.
    window.setPalette(kit::darkPalette());
    window.setAutoFillBackground(true);
    // Declared after its parent window and therefore destroyed before it. The other way round, the
    // window would try to delete a child that lives on the stack.
    ProviderOrderEditor dark(model(), &window);
    window.resize(560, 600);
    dark.resize(window.size());
    window.show();
    settle();
    auto* row = dark.findChild<QWidget*>(QStringLiteral("overviewTabRow"));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(dark.overviewTabSwitch()->isEnabled());
    QLabel* title = nullptr;
    for (QLabel* label : row->findChildren<QLabel*>()) {
        title = label->text() == QStringLiteral("Overview tab") ? label : title;
    }
    ASSERT_NE(title, nullptr);
    const QImage image = window.grab().toImage();
    // The ground is sampled from the picture, 6 points in from the row's left edge at half its
    // height, because the row's faint fill blends with the window and the mix is no palette
    // colour. The coordinates fit the image as long as one point is one pixel.
    const QColor ground = image.pixelColor(row->mapTo(&window, QPoint(6, row->height() / 2)));
    const QRect titleArea(title->mapTo(&window, QPoint(0, 0)), title->size());
    EXPECT_GT(quillmere::testing::textInk(image, titleArea, ground,
                                          window.palette().color(QPalette::WindowText)),
              0.85);
    EXPECT_TRUE(image.save(
        quillmere::testing::renderFile(QStringLiteral("settings-order-dark-window.png"))));
}

// A window set to dark after the pane was built, as the settings window's look is applied once
// it shows: the rows' code pills, account counts and handles take the dark look's secondary
// colour, not the light one they were built in.
TEST_F(ProviderOrderEditorTest, TheRowsFollowAWindowSetToDarkLater)
{
    m_home.write(QStringLiteral(".claude/settings.json"), "{}");
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex});
    model().rebuildAccounts();
    QWidget window;
    window.setAutoFillBackground(true);
    // This local hides the fixture's editor() accessor, so the rows looked up below belong to this
    // window and not to the fixture's own editor.
    ProviderOrderEditor editor(model(), &window);
    window.resize(560, 600);
    editor.resize(window.size());
    window.show();
    settle();
    // Comes after the window was shown and settled, so the rows already carry their light colours
    // and must replace them when the palette changes.
    window.setPalette(kit::darkPalette());
    settle();
    const QColor secondary = kit::secondaryText(kit::darkPalette());
    QWidget* claude = editor.row(ToolID::Claude);
    ASSERT_NE(claude, nullptr);
    const auto* pill = claude->findChild<kit::CapsuleBadge*>(QStringLiteral("codePill"));
    const auto* count = claude->findChild<kit::CapsuleBadge*>(QStringLiteral("accountBadge"));
    const auto* handle = claude->findChild<system::SymbolView*>(QStringLiteral("dragHandle"));
    ASSERT_TRUE(pill && count && handle);
    EXPECT_EQ(pill->textColor(), secondary);
    EXPECT_EQ(count->textColor(), secondary);
    ASSERT_TRUE(handle->color());
    // rgb() leaves out the opacity, so the handle's fainter colour still equals the opaque
    // secondary one here.
    EXPECT_EQ(handle->color()->rgb(), secondary.rgb()); // at 55 % of its opacity
    EXPECT_TRUE(window.grab().save(
        quillmere::testing::renderFile(QStringLiteral("settings-order-dark-later.png"))));
}

TEST_F(ProviderOrderEditorTest, TheShowSwitchNamesOnlyWhatThisComputerShows)
{
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex});
    auto* show = inRow<SettingsSwitch>(ToolID::Codex, "showSwitch");
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->toolTip(),
              QStringLiteral("Show Codex in the popover and the pinned window. Off "
                             "also stops checking it."));
}

TEST_F(ProviderOrderEditorTest, TheLastShownProviderCannotBeSwitchedOffOrMoved)
{
    // A single shown row is both first and last, so neither move button has anywhere to go, and
    // switching it off would leave no provider at all.
    model().setEnabledToolIDs({ToolID::Codex});
    auto* show = inRow<SettingsSwitch>(ToolID::Codex, "showSwitch");
    ASSERT_NE(show, nullptr);
    EXPECT_FALSE(show->isEnabled());
    EXPECT_EQ(show->toolTip(), QStringLiteral("At least one provider must stay on."));
    EXPECT_FALSE(inRow<QWidget>(ToolID::Codex, "moveUp")->isEnabled());
    EXPECT_FALSE(inRow<QWidget>(ToolID::Codex, "moveDown")->isEnabled());
    for (SettingsSwitch* hidden : editor()
                                      .findChild<QWidget*>(QStringLiteral("hiddenSection"))
                                      ->findChildren<SettingsSwitch*>()) {
        // Switching a hidden provider on can only raise the number shown, so the rule about the
        // last one does not hold these switches back.
        EXPECT_TRUE(hidden->isEnabled());
    }
}

// The pane scrolls as a whole in the settings window: the hidden list is no scroll view of its
// own, and every hidden tool's row is laid out at its full height.
TEST_F(ProviderOrderEditorTest, TheHiddenListScrollsWithThePane)
{
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex});
    // This goes through the whole settings view instead of the fixture's editor, because only
    // there does the pane sit inside the window's scrolling.
    view().setSelectedPane(SettingsPane::of(SettingsPane::Kind::ProvidersOrder));
    view().resize(620, 687);
    view().show();
    settle();
    QWidget* content = view().paneContent();
    ASSERT_NE(content, nullptr);
    // The search starts at the pane's content, so a scroll area wrapped around that content is not
    // counted; one nested within it would be.
    EXPECT_TRUE(content->findChildren<QAbstractScrollArea*>().isEmpty());
    QWidget* hidden = content->findChild<QWidget*>(QStringLiteral("hiddenRows"));
    ASSERT_NE(hidden, nullptr);
    // Two tools are enabled above, so every other supported tool must have a hidden row with one
    // switch. Deriving the number keeps the test valid when the list of supported tools grows.
    const qsizetype hiddenCount = core::supportedToolIDs().size() - 2;
    EXPECT_EQ(hidden->findChildren<SettingsSwitch*>().size(), hiddenCount);
    // A lower bound, so spacing between the rows does not matter, while a list squeezed to fit the
    // window would fail.
    EXPECT_GE(hidden->height(), 34 * hiddenCount);
}

TEST_F(ProviderOrderEditorTest, TheOnlyMenuBarProviderKeepsItsSwitch)
{
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex});
    // Kimi is chosen for the tray but not enabled, so it does not count as visible there. That
    // leaves Codex as the only one and locks its switch, while Claude, which is not in the tray,
    // can still be switched on.
    model().setMenuBarEnabledToolIDs({ToolID::Codex, ToolID::Kimi});
    auto* codex = inRow<SettingsSwitch>(ToolID::Codex, "menuBarSwitch");
    EXPECT_FALSE(codex->isEnabled());
    EXPECT_EQ(codex->toolTip(),
              QStringLiteral("At least one provider must remain visible in the tray."));
    EXPECT_TRUE(inRow<SettingsSwitch>(ToolID::Claude, "menuBarSwitch")->isEnabled());
}

// A move swaps the row with its nearest shown neighbour and steps over tools that are not enabled.
// Claude, Kimi, Codex, Cursor becomes Codex, Kimi, Claude, Cursor: Kimi has no row here, and its
// place in the stored order must not shift unseen.
TEST_F(ProviderOrderEditorTest, MovingUpPastAHiddenToolKeepsItsPlace)
{
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex, ToolID::Cursor});
    model().setToolOrder({ToolID::Claude, ToolID::Kimi, ToolID::Codex, ToolID::Cursor});
    // Taken from the model instead of written out, so the comparison holds wherever the resolved
    // order puts the tools that were not listed.
    const QList<ToolID> before = model().resolvedToolOrder();
    editor().move(ToolID::Codex, -1);
    const QList<ToolID> after = model().resolvedToolOrder();
    EXPECT_EQ(after.indexOf(ToolID::Codex), before.indexOf(ToolID::Claude));
    EXPECT_EQ(after.indexOf(ToolID::Claude), before.indexOf(ToolID::Codex));
    EXPECT_EQ(after.indexOf(ToolID::Kimi), before.indexOf(ToolID::Kimi));
}

// Covers the three kinds of key: one named after the tool for Kimi, the path of its folder for
// Codex, and none for Claude once it has two accounts, as one colour for the row would then be
// ambiguous.
TEST_F(ProviderOrderEditorTest, ColourKeysFollowTheAccountCount)
{
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex, ToolID::Kimi});
    EXPECT_EQ(editor().colorKey(ToolID::Kimi), QStringLiteral("tool:kimi"));
    EXPECT_EQ(editor().colorKey(ToolID::Codex), m_home.file(QStringLiteral(".codex")));
    m_home.write(QStringLiteral(".claude/settings.json"), "{}");
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    model().rebuildAccounts();
    settle();
    EXPECT_EQ(editor().accountCount(ToolID::Claude), 2);
    EXPECT_EQ(editor().colorKey(ToolID::Claude), std::nullopt);
    // The lookup reaches into the account rows as well, so no widget of this name may exist
    // anywhere in Claude's row.
    EXPECT_EQ(inRow<QWidget>(ToolID::Claude, "colorButton"), nullptr);
    EXPECT_NE(inRow<QWidget>(ToolID::Kimi, "colorButton"), nullptr);
    // The 42 is the top band and the 82 the account area: two rows of 34, a gap of 2 and the same
    // 12 points around them as with three accounts.
    EXPECT_EQ(editor().rowHeight(ToolID::Claude), 42.0 + 82.0);
    EXPECT_EQ(editor().row(ToolID::Claude)->findChildren<AccountManagementRow*>().size(), 2);
}

TEST_F(ProviderOrderEditorTest, TheColourPopoverSpeaksOfTheTrayThroughout)
{
    model().setEnabledToolIDs({ToolID::Codex, ToolID::Kimi});
    auto* button = inRow<QPushButton>(ToolID::Kimi, "colorButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Color Kimi in the tray"));
    button->click();
    auto* popup = editor().findChild<QWidget*>(QStringLiteral("colorPopup"));
    ASSERT_NE(popup, nullptr);
    QStringList texts;
    // Collects every label and compares the whole list below, so an added or reworded label fails
    // the test as well as a missing one.
    for (const QLabel* label : popup->findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Kimi color"),
                                  QStringLiteral("Colors its label in the tray, and its charts and "
                                                 "switches in the popover. Providers can share a "
                                                 "color. Monochrome mode leaves the tray "
                                                 "uncolored.")}));
    popup->close();
}

// With no room above the button, as at the top of the screen, the popover opens below it.
TEST_F(ProviderOrderEditorTest, TheColourPopoverNeverCoversItsButton)
{
    model().setEnabledToolIDs({ToolID::Codex, ToolID::Kimi});
    auto* button = inRow<QPushButton>(ToolID::Kimi, "colorButton");
    ASSERT_NE(button, nullptr);
    const int screenTop = editor().screen()->availableGeometry().top();
    // The call is qualified because the editor has a move(tool, step) of its own, which hides the
    // one from QWidget. Subtracting the button's distance from the screen's top and adding 20 puts
    // the button 20 points below that edge: from 500 points down, the editor moves up by 480.
    editor().QWidget::move(editor().x(),
                           editor().y() - (button->mapToGlobal(QPoint(0, 0)).y() - screenTop) + 20);
    settle();
    button->click();
    auto* popup = editor().findChild<QWidget*>(QStringLiteral("colorPopup"));
    ASSERT_NE(popup, nullptr);
    const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
    // Guards the setup: if the popover did fit into the space above, opening there would be right
    // and the next check would mean nothing.
    ASSERT_LT(anchor.top() - screenTop, popup->height()); // no room above
    EXPECT_GT(popup->geometry().top(), anchor.bottom());
    // Centred on the button, give or take the window frame of the test platform.
    EXPECT_LE(std::abs((popup->geometry().left() + popup->width() / 2.0) -
                       (anchor.left() + anchor.width() / 2.0)),
              3.0);
    popup->close();
}

TEST_F(ProviderOrderEditorTest, PressingWithoutMovingChangesNothing)
{
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex, ToolID::Cursor});
    const QList<ToolID> before = model().resolvedToolOrder();
    // The target adds the row's top because dragRow takes it in list coordinates; it equals the
    // press point, so the travel is 0.
    dragRow(ToolID::Codex, 10, editor().rowTop(ToolID::Codex) + 10);
    EXPECT_EQ(model().resolvedToolOrder(), before);
    EXPECT_EQ(editor().dragState(), std::nullopt);
}

// A plain click on a tall row's top band: the drag begins and ends where it began.
TEST_F(ProviderOrderEditorTest, APlainClickOnATallRowChangesNothing)
{
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex, ToolID::Cursor});
    model().setToolOrder({ToolID::Claude, ToolID::Codex, ToolID::Cursor});
    giveClaudeThreeAccounts();
    ASSERT_EQ(editor().rowHeight(ToolID::Claude), 160.0);
    const QList<ToolID> before = model().resolvedToolOrder();
    // Created after the setup, so only changes made by the click are recorded and not those of
    // setToolOrder() above.
    QSignalSpy stored(&m_preferences, &base::Preferences::changed);
    QWidget* row = editor().row(ToolID::Claude);
    // Real mouse events are sent here, so the row's own press and release handling is covered too,
    // which dragRow bypasses. The point lies 10 down, inside the top band of 42.
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(editor().dragState().has_value());
    EXPECT_EQ(editor().dragState()->currentIndex, 0);
    EXPECT_EQ(editor().shownTools(),
              (QList<ToolID>{ToolID::Claude, ToolID::Codex, ToolID::Cursor}));
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(editor().dragState(), std::nullopt);
    EXPECT_EQ(model().resolvedToolOrder(), before);
    // Other preferences may change meanwhile; only a write to the tool order, named by the
    // signal's first argument, counts as a failure.
    for (const QList<QVariant>& change : stored) {
        EXPECT_NE(change.at(0).toString(), QStringLiteral("QM.toolOrder"));
    }
    EXPECT_EQ(editor().rowTop(ToolID::Claude), 0.0);
    // Claude's 160 points plus the gap of 6: the next row must still start below the full height
    // of the tall one.
    EXPECT_EQ(editor().rowTop(ToolID::Codex), 166.0);
}

TEST_F(ProviderOrderEditorTest, TheMoveButtonsGlideTheRowsToTheirNewPlaces)
{
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex, ToolID::Cursor});
    model().setToolOrder({ToolID::Claude, ToolID::Codex, ToolID::Cursor});
    inRow<QPushButton>(ToolID::Codex, "moveUp")->click();
    ASSERT_EQ(editor().shownTools(),
              (QList<ToolID>{ToolID::Codex, ToolID::Claude, ToolID::Cursor}));
    // Codex and Claude trade the slots at 48 and 0. The lift stays 0 throughout, since no row was
    // picked up, and Cursor below keeps its slot at 96 and so gets no glide at all.
    expectGlide(glideOf(orderRow(ToolID::Codex)->glide()), {48, 0}, {0, 0}, 0.16, 227);
    expectGlide(glideOf(orderRow(ToolID::Claude)->glide()), {0, 0}, {48, 0}, 0.16, 227);
    EXPECT_EQ(glideOf(orderRow(ToolID::Cursor)->glide()), std::nullopt);
    // Half-way through, the row is on its way; at the end, in its slot.
    kit::SpringAnimation* motion = orderRow(ToolID::Codex)->glide().motion();
    ASSERT_NE(motion, nullptr);
    // Setting the time by hand places the row at once, so the test neither waits nor depends on
    // the machine's speed.
    motion->setCurrentTime(motion->duration() / 2);
    EXPECT_GT(orderRow(ToolID::Codex)->y(), 0);
    EXPECT_LT(orderRow(ToolID::Codex)->y(), 48);
    // Reaching the full duration ends the animation, so the last check reads the row and not the
    // motion.
    motion->setCurrentTime(motion->duration());
    EXPECT_EQ(orderRow(ToolID::Codex)->y(), 0);
}

TEST_F(ProviderOrderEditorTest, ADraggedRowsNeighbourGlidesAndTheDroppedRowSettles)
{
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex, ToolID::Cursor});
    model().setToolOrder({ToolID::Claude, ToolID::Codex, ToolID::Cursor});
    const QPointF start(20, 10);
    editor().dragChanged(ToolID::Claude, start, start, 500);
    // 30 points down, past half-way to the next slot (24): Codex makes room.
    editor().dragChanged(ToolID::Claude, start, QPointF(20, 40), 500);
    ASSERT_EQ(editor().shownTools(),
              (QList<ToolID>{ToolID::Codex, ToolID::Claude, ToolID::Cursor}));
    EXPECT_EQ(glideOf(orderRow(ToolID::Claude)->glide()), std::nullopt); // under the pointer
    // The row follows the pointer exactly: the pointer went from 10 to 40, so the top goes from 0
    // to 30.
    EXPECT_EQ(orderRow(ToolID::Claude)->y(), 30);
    expectGlide(glideOf(orderRow(ToolID::Codex)->glide()), {48, 0}, {0, 0}, 0.18, 255);
    editor().dragEnded(ToolID::Claude, start, 500);
    // Rebuilt: the dropped row settles from where it was let go, its shadow fading as it lands,
    // and the neighbour keeps gliding.
    expectGlide(glideOf(orderRow(ToolID::Claude)->glide()), {30, 1}, {48, 0}, 0.16, 227);
    expectGlide(glideOf(orderRow(ToolID::Codex)->glide()), {48, 0}, {0, 0}, 0.18, 255);
}

TEST_F(ProviderOrderEditorTest, SwitchingAProviderOffClosesUpTheRowsOnTheirSpring)
{
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex, ToolID::Cursor});
    model().setToolOrder({ToolID::Claude, ToolID::Codex, ToolID::Cursor});
    inRow<SettingsSwitch>(ToolID::Codex, "showSwitch")->click();
    ASSERT_EQ(editor().shownTools(), (QList<ToolID>{ToolID::Claude, ToolID::Cursor}));
    // With Codex gone, Cursor moves up one slot of 48. Claude stands above the gap and has no
    // reason to move.
    expectGlide(glideOf(orderRow(ToolID::Cursor)->glide()), {96, 0}, {48, 0}, 0.18, 255);
    EXPECT_EQ(glideOf(orderRow(ToolID::Claude)->glide()), std::nullopt);
    // Switched on again from the hidden list half-way through: Cursor turns back to make room
    // from where it is; Codex appears in its slot.
    kit::SpringAnimation* closing = orderRow(ToolID::Cursor)->glide().motion();
    ASSERT_NE(closing, nullptr);
    closing->setCurrentTime(closing->duration() / 2);
    const double halfway = orderRow(ToolID::Cursor)->glide().current().x();
    // Makes sure the row has really left 96; otherwise a glide starting from its old slot would
    // pass for one that turned back on the way.
    ASSERT_LT(halfway, 96);
    QWidget* hidden = editor().findChild<QWidget*>(QStringLiteral("hiddenRow_codex"));
    ASSERT_NE(hidden, nullptr);
    hidden->findChild<SettingsSwitch*>()->click();
    ASSERT_EQ(editor().shownTools(),
              (QList<ToolID>{ToolID::Claude, ToolID::Codex, ToolID::Cursor}));
    // Codex had no place in the list just before, so there is nothing to glide from and it stands
    // in its slot at once.
    EXPECT_EQ(glideOf(orderRow(ToolID::Codex)->glide()), std::nullopt);
    EXPECT_EQ(orderRow(ToolID::Codex)->y(), 48);
    expectGlide(glideOf(orderRow(ToolID::Cursor)->glide()), {halfway, 0}, {96, 0}, 0.18, 255);
}

// The property is set on the editor before the click, as it decides whether a glide is started at
// all. The rows must then stand in their new slots without any time passing.
TEST_F(ProviderOrderEditorTest, WithReducedMotionTheRowsGoStraightToTheirPlaces)
{
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex, ToolID::Cursor});
    model().setToolOrder({ToolID::Claude, ToolID::Codex, ToolID::Cursor});
    editor().setProperty(kReduceMotionProperty, true);
    inRow<QPushButton>(ToolID::Codex, "moveUp")->click();
    EXPECT_EQ(glideOf(orderRow(ToolID::Codex)->glide()), std::nullopt);
    EXPECT_EQ(orderRow(ToolID::Codex)->y(), 0);
    EXPECT_EQ(orderRow(ToolID::Claude)->y(), 48);
}

// The dragged row stays as tall as its slot; its shadow is blurred and falls below it.
TEST_F(ProviderOrderEditorTest, TheDraggedRowKeepsItsHeightOverABlurredShadow)
{
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex, ToolID::Cursor});
    model().setToolOrder({ToolID::Claude, ToolID::Codex, ToolID::Cursor});
    const QPointF start(20, 10);
    editor().dragChanged(ToolID::Claude, start, start, 500);
    editor().dragChanged(ToolID::Claude, start, QPointF(20, 30), 500); // top 20, no swap
    ASSERT_EQ(editor().shownTools(),
              (QList<ToolID>{ToolID::Claude, ToolID::Codex, ToolID::Cursor}));
    order_editor::ProviderOrderRow* row = orderRow(ToolID::Claude);
    EXPECT_EQ(row->geometry(), QRect(0, 20, row->parentWidget()->width(), 42));
    // Opacities are rounded to whole steps of 255: 12 % is 30.6, so 31, and the 10 % of an account
    // row is 25.5, so 26.
    expectShadow(*row, 8.0, 4.0, 31); // 12 %
    // Drawn: under the row's lower edge (62) the shadow darkens the row below, less and less,
    // and is gone further down.
    QWidget* list = row->parentWidget();
    // Drawn into an image of the list's own size, so one point is one pixel and the list's
    // coordinates can be used directly.
    QImage image(list->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    list->render(&image);
    const int x = list->width() / 3;
    // The accent outline runs along the row's own lower edge, at 60 and 61.
    const QColor edge = image.pixelColor(x, 60).blue() - image.pixelColor(x, 60).red() >
                                image.pixelColor(x, 61).blue() - image.pixelColor(x, 61).red()
                            ? image.pixelColor(x, 60)
                            : image.pixelColor(x, 61);
    // The row covers 20 to 61, and of its last two lines the one with more blue over red was taken
    // as the outline, which relies on an accent with more blue than red. The tolerance of 60
    // allows for blending at the edge.
    const QColor accent = list->palette().color(QPalette::Highlight);
    EXPECT_LE(std::abs(edge.blue() - accent.blue()) + std::abs(edge.red() - accent.red()), 60)
        << edge.name().toStdString();
    // The reference lies further down in the same row below, which covers 48 to 89, so its ground
    // matches that of the samples. With 4 points of offset and a blur of 8 the shadow reaches to
    // about 62 + 4 + 8 = 74, well short of 85.
    const int clear = qGray(image.pixel(x, 85));
    std::set<int> shades;
    for (int y = 63; y <= 70; ++y) {
        EXPECT_LT(qGray(image.pixel(x, y)), clear) << y;
        shades.insert(qGray(image.pixel(x, y)));
    }
    EXPECT_GE(shades.size(), 3u); // a soft edge, not a band of one grey
    EXPECT_TRUE(image.save(
        quillmere::testing::renderFile(QStringLiteral("settings-order-dragged-row.png"))));
    editor().dragEnded(ToolID::Claude, start, 500);
}

// The last row dragged to the bottom of the list keeps its shadow under it: the list has room for
// it below its last row, where the gap to the hidden heading lies, which stays 12 points.
TEST_F(ProviderOrderEditorTest, TheLastRowsShadowIsNotCutAtTheListsBottom)
{
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex, ToolID::Cursor});
    model().setToolOrder({ToolID::Claude, ToolID::Codex, ToolID::Cursor});
    QWidget* list = orderRow(ToolID::Cursor)->parentWidget();
    QWidget* content = list->parentWidget();
    const int bottom = list->y() + 138; // three rows of 42 and two gaps of 6
    // Draws the whole content and not just the list, so the area below the last row is seen as the
    // user sees it. The same pixels are compared at rest and while dragging, which leaves the
    // shadow as the only difference.
    const auto render = [content] {
        QImage image(content->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        content->render(&image);
        return image;
    };
    const QImage resting = render();
    const QPointF start(20, 96 + 10);
    editor().dragChanged(ToolID::Cursor, start, start, 500);
    // The target far below the list is held to the last slot, so the row stays at 96 and ends at
    // 96 + 42 = 138.
    editor().dragChanged(ToolID::Cursor, start, QPointF(20, 1000), 500); // held at the bottom
    // QRect's bottom() is the last line inside the rectangle, hence the 1 added to get the edge
    // itself.
    ASSERT_EQ(orderRow(ToolID::Cursor)->geometry().bottom() + 1 + list->y(), bottom);
    const QImage lifted = render();
    const int x = content->width() / 3;
    for (int y = bottom + 1; y <= bottom + 6; ++y) {
        EXPECT_LT(qGray(lifted.pixel(x, y)), qGray(resting.pixel(x, y))) << y - bottom;
    }
    EXPECT_TRUE(lifted.save(
        quillmere::testing::renderFile(QStringLiteral("settings-order-dragged-last-row.png"))));
    editor().dragEnded(ToolID::Cursor, start, 500);
    const auto* heading = editor().findChild<QLabel*>(QStringLiteral("hiddenHeading"));
    ASSERT_NE(heading, nullptr);
    // The heading's own top margin is added, so the gap is measured to where its text area starts
    // and not to the label's box. The room the list keeps for the shadow must not widen it.
    EXPECT_EQ(heading->mapTo(content, QPoint(0, heading->contentsMargins().top())).y() - bottom,
              12);
}

TEST_F(ProviderOrderEditorTest, DraggingTheFirstRowToTheBottomMovesItLast)
{
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex, ToolID::Cursor});
    model().setToolOrder({ToolID::Claude, ToolID::Codex, ToolID::Cursor});
    const QList<ToolID> before = editor().shownTools();
    ASSERT_EQ(before, (QList<ToolID>{ToolID::Claude, ToolID::Codex, ToolID::Cursor}));
    // One step carries the row past both others: the drag must find the final slot directly and
    // not advance by one slot per report.
    dragRow(ToolID::Claude, 10, 1000);
    EXPECT_EQ(editor().shownTools(),
              (QList<ToolID>{ToolID::Codex, ToolID::Cursor, ToolID::Claude}));
}

TEST_F(ProviderOrderEditorTest, DragsAmongTheSwitchesOrInTheAccountsAreNoRowDrags)
{
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex});
    // Only the press point decides. At 142 points from the right edge of the 500 wide row it falls
    // among the switches, although its height is within the top band and the pointer then travels
    // far.
    const QPointF atSwitches(500 - 142, 10);
    editor().dragChanged(ToolID::Claude, atSwitches, QPointF(500 - 142, 300), 500);
    EXPECT_EQ(editor().dragState(), std::nullopt);
    // The band covers 0 up to but not including 42, so this is the first height that no longer
    // starts a row drag.
    const QPointF belowBand(20, 42);
    editor().dragChanged(ToolID::Claude, belowBand, QPointF(20, 300), 500);
    EXPECT_EQ(editor().dragState(), std::nullopt);
}

// The primary account keeps the first place and is left out of the stored list, which names only
// the others, here b and then a. Reading the accounts back puts the primary in front again.
TEST_F(ProviderOrderEditorTest, DraggingAnAccountStoresTheOrderWithoutThePrimary)
{
    model().setEnabledToolIDs({ToolID::Claude});
    m_home.write(QStringLiteral(".claude/settings.json"), "{}");
    m_home.write(QStringLiteral(".claude-a/settings.json"), "{}");
    m_home.write(QStringLiteral(".claude-b/settings.json"), "{}");
    model().rebuildAccounts();
    const QString a = m_home.file(QStringLiteral(".claude-a"));
    const QString b = m_home.file(QStringLiteral(".claude-b"));
    // Row a sits at 36; grabbed 10 points in and pulled to 100, its top goes to 72.
    editor().accountDragChanged(ToolID::Claude, a, QPointF(20, 46), QPointF(20, 46));
    // The travel of 54 would take the top to 90, so it is held to the last slot at 72.
    editor().accountDragChanged(ToolID::Claude, a, QPointF(20, 46), QPointF(20, 100));
    ASSERT_TRUE(editor().accountDragState().has_value());
    // Positions count the primary account as 0, so the last of three is 2, even though the stored
    // list has only two entries.
    EXPECT_EQ(editor().accountDragState()->currentIndex, 2);
    editor().accountDragEnded(ToolID::Claude);
    EXPECT_EQ(m_preferences.dictionary(QStringLiteral("QM.accounts.order"))
                  ->value(QStringLiteral("claude"))
                  .toArray()
                  .toVariantList(),
              (QVariantList{b, a}));
    QStringList shown;
    for (const accounts::AppAccount& account : model().accountDiscovery().claudeAccounts()) {
        shown.append(account.id);
    }
    EXPECT_EQ(shown, (QStringList{m_home.file(QStringLiteral(".claude")), b, a}));
}

TEST_F(ProviderOrderEditorTest, AccountRowsGlideAndTheDroppedOneSettles)
{
    model().setEnabledToolIDs({ToolID::Claude});
    giveClaudeThreeAccounts();
    const QString a = m_home.file(QStringLiteral(".claude-a"));
    const QString b = m_home.file(QStringLiteral(".claude-b"));
    // Looks the row up by account on each call, because a drop rebuilds the rows; the pointer kept
    // in `dragged` is used only before the drop.
    const auto accountRow = [this](const QString& id) -> AccountManagementRow* {
        for (AccountManagementRow* row :
             editor().row(ToolID::Claude)->findChildren<AccountManagementRow*>()) {
            if (row->account().id == id) {
                return row;
            }
        }
        return nullptr;
    };
    // Row a sits at 36; grabbed 10 points in and pulled to 100, its top goes to 72 and b, at
    // 72, glides up to 36.
    editor().accountDragChanged(ToolID::Claude, a, QPointF(20, 46), QPointF(20, 46));
    editor().accountDragChanged(ToolID::Claude, a, QPointF(20, 46), QPointF(20, 100));
    ASSERT_EQ(editor().accountDragState()->currentIndex, 2);
    AccountManagementRow* dragged = accountRow(a);
    EXPECT_EQ(glideOf(dragged->glide()), std::nullopt);
    EXPECT_EQ(dragged->geometry(), QRect(0, 72, dragged->parentWidget()->width(), 34));
    expectShadow(*dragged, 6.0, 3.0, 26); // 10 %
    expectGlide(glideOf(accountRow(b)->glide()), {72, 0}, {36, 0}, 0.18, 255);
    // The bottom slot is already a's: dropped there, it lands at once with its shadow fading.
    editor().accountDragEnded(ToolID::Claude);
    expectGlide(glideOf(accountRow(a)->glide()), {72, 1}, {72, 0}, 0.16, 227);
    expectGlide(glideOf(accountRow(b)->glide()), {72, 0}, {36, 0}, 0.18, 255);
}

TEST_F(ProviderOrderEditorTest, TheEyeButtonHidesAnAccount)
{
    model().setEnabledToolIDs({ToolID::Claude});
    m_home.write(QStringLiteral(".claude/settings.json"), "{}");
    m_home.write(QStringLiteral(".claude-a/settings.json"), "{}");
    model().rebuildAccounts();
    settle();
    QList<AccountManagementRow*> rows =
        editor().row(ToolID::Claude)->findChildren<AccountManagementRow*>();
    // Index 1 is read below as the second account; the primary one comes first.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(1)->eyeButton()->toolTip(), QStringLiteral("Hide from the tray"));
    rows.at(1)->eyeButton()->click();
    EXPECT_TRUE(m_accountPreferences.hidden().contains(m_home.file(QStringLiteral(".claude-a"))));
    // Lets the pane catch up with the changed preference. The rows are then fetched anew, since
    // the list taken before the click may hold rows that were replaced.
    settle();
    rows = editor().row(ToolID::Claude)->findChildren<AccountManagementRow*>();
    EXPECT_EQ(rows.at(1)->eyeButton()->toolTip(), QStringLiteral("Show in the tray"));
    // The detail line shortens the path of the home folder to a tilde.
    EXPECT_EQ(AccountManagementRow::detailText(rows.at(1)->account()),
              QStringLiteral("~/.claude-a"));
}

} // namespace
} // namespace quillmere::ui::settings
