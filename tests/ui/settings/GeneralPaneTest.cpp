/*
 * Checks the General pane from both ends: a stored preference has to show up in the right control,
 * and a press on a control has to store the right value under its key. Helpers find a block by its
 * anchor text and then the switch or tile inside it, so the tests depend on the visible titles.
 * Tables of cases feed the parameterised tests, one row per control or stored value, and cover
 * absent, unknown and wrongly typed values. Cases that need a stored value at the start write it
 * before they first look up a block. The remaining tests cover layout, fonts and the window's
 * appearance.
 */
#include "ui/settings/GeneralPane.h"

#include "SettingsViewFixture.h"
#include "base/Preferences.h"
#include "support/TableTest.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/WindowAppearanceApplier.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPickers.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QLabel>
#include <QRectF>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quillmere::ui::settings {
namespace {

using core::ToolID;

// Shared lookups for the tests below. They search the pane's live widgets on every call and keep
// no pointers, so they can be called again after a press has changed the pane.
class GeneralPaneTest : public testing::SettingsViewFixture {
protected:
    QWidget* block(const QString& anchor)
    {
        QWidget* found = anchoredIn(*view().paneContent(), anchor);
        if (!found) {
            // This failure is not fatal: the test is marked as failed and the caller still
            // receives null. A caller that would dereference the result has to check it first.
            ADD_FAILURE() << "no block " << anchor.toStdString();
        }
        return found;
    }

    SettingsSwitch* rowSwitch(const QString& title)
    {
        // A missing row and a row without a switch both give null, but only the first also records
        // a failure, from block(). The tests therefore assert on the result.
        QWidget* row = block(title);
        return row ? row->findChild<SettingsSwitch*>() : nullptr;
    }

    QList<QAbstractButton*> tiles(const QString& anchor)
    {
        QList<QAbstractButton*> found;
        for (OptionTile* tile : block(anchor)->findChildren<OptionTile*>()) {
            found.append(tile);
        }
        return found;
    }

    OptionTile* tile(const QString& anchor, const QString& label)
    {
        for (OptionTile* candidate : block(anchor)->findChildren<OptionTile*>()) {
            // Labels are compared whole and with case, and the first match wins, so a label has to
            // be unique within its block.
            if (candidate->text() == label) {
                return candidate;
            }
        }
        ADD_FAILURE() << "no tile " << label.toStdString();
        return nullptr;
    }

    // Lists the labels of the selected tiles in the block. An empty list means that nothing is
    // selected, which is the expected result for some unknown stored values.
    QStringList selectedTiles(const QString& anchor)
    {
        QStringList selected;
        // The indicator's scope is a choice of its own.
        const QStringList scope{QStringLiteral("All active"), QStringLiteral("Most pertinent")};
        // The indicator block holds two pickers, one for the style and one for the scope. Without
        // the filter the selected scope tile would join the list, and a case such as StyleUnknown
        // could not expect an empty one.
        for (OptionTile* candidate : block(anchor)->findChildren<OptionTile*>()) {
            if (candidate->isSelected() && !scope.contains(candidate->text())) {
                selected.append(candidate->text());
            }
        }
        return selected;
    }
};

struct SwitchCase {
    const char* name;
    const char* title;
    const char* key;
    // What the switch shows while its key is absent or holds a value of another type.
    bool fallback;
};

const SwitchCase kSwitchCases[] = {
    {"AgentActivity", "Show when an agent is working", "QM.claude.showAgentActivity", true},
    {"Relaunch", "Open Settings when relaunched", "QM.openSettingsOnRelaunch", true},
    {"ConnectedBadges", "Show Connected badges in Settings", "QM.showConnectedStatusInSettings",
     true},
    {"CountdownWhenMaxed", "Show reset countdown when maxed", "QM.menuBarCountdownWhenMaxed", true},
    {"ShortCountdowns", "Shorter countdowns", "QM.menuBarShortCountdowns", false},
    {"HideInactive", "Hide inactive providers in the tray", "QM.menuBarHideInactive", false},
    {"SectionClicks", "Click a provider to open it in the popover", "QM.menuBarSectionClicks",
     true},
    {"MetricLabels", "Show W/F/S/O metric labels", "QM.menuBarShowMetricLabels", true},
};

class GeneralSwitchTest : public GeneralPaneTest,
                          public ::quillmere::testing::TableRow<SwitchCase> {};

TABLE_TEST_P(GeneralSwitchTest, StoresItsKeyAndReadsItBack)
{
    const SwitchCase& c = GetParam();
    const QString key = QString::fromUtf8(c.key);
    SettingsSwitch* toggle = rowSwitch(QString::fromUtf8(c.title));
    ASSERT_NE(toggle, nullptr);
    // Nothing is stored yet, so this is the default. For ShortCountdowns the run goes: shown
    // false, the click stores true, the file says true, and storing false from outside turns the
    // switch off again.
    EXPECT_EQ(toggle->isChecked(), c.fallback);
    toggle->click();
    EXPECT_EQ(m_preferences.boolValue(key), !c.fallback);
    // What another process sees in the file.
    base::Preferences reread(m_home.file(QStringLiteral("prefs.json")));
    // The second Preferences object reads the file by itself, and it does so right after the click
    // with no settle() between. The click must therefore have written through to disk and not just
    // to memory.
    EXPECT_EQ(reread.boolValue(key), !c.fallback);
    // A change from elsewhere shows at once.
    m_preferences.setBool(key, c.fallback);
    // No settle() here either: the switch has to follow the change before setBool() returns.
    EXPECT_EQ(toggle->isChecked(), c.fallback);
}

TABLE_TEST_P(GeneralSwitchTest, AValueOfAnotherTypeReadsAsTheDefaultAndStays)
{
    const SwitchCase& c = GetParam();
    const QString key = QString::fromUtf8(c.key);
    // A text goes under a key that is meant for a boolean. The switch must show its default
    // without writing that default back, so the text has to be intact at the end.
    m_preferences.setString(key, QStringLiteral("yes"));
    SettingsSwitch* toggle = rowSwitch(QString::fromUtf8(c.title));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->isChecked(), c.fallback);
    EXPECT_EQ(m_preferences.string(key), QStringLiteral("yes"));
}

// The name becomes part of the test's name, so within a table names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TABLE(Cases, GeneralSwitchTest, kSwitchCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct AppearanceTileCase {
    const char* name;
    // No value means that the key is left unset, which is a different case from a stored 0.
    std::optional<qint64> stored;
    const char* selected;
};

// Stored 1 and 2 name the light and dark tiles. An absent key and a number outside the known
// modes, here 7, both show System.
const AppearanceTileCase kAppearanceTileCases[] = {
    {"Absent", std::nullopt, "System"},
    {"Light", 1, "Light"},
    {"Dark", 2, "Dark"},
    {"Unknown", 7, "System"},
};

class GeneralAppearanceTest : public GeneralPaneTest,
                              public ::quillmere::testing::TableRow<AppearanceTileCase> {};

TABLE_TEST_P(GeneralAppearanceTest, ShowsTheStoredMode)
{
    if (GetParam().stored) {
        m_preferences.setInteger(QStringLiteral("QM.appearanceMode"), *GetParam().stored);
    }
    auto* picker = block(QStringLiteral("Appearance"))->findChild<TileSegmentedPicker*>();
    ASSERT_NE(picker, nullptr);
    // The index is optional and is dereferenced on the next line, so an empty one has to stop the
    // test here.
    ASSERT_TRUE(picker->selectedIndex().has_value());
    EXPECT_EQ(picker->tiles().at(*picker->selectedIndex())->text(),
              QString::fromUtf8(GetParam().selected));
}

INSTANTIATE_TABLE(Cases, GeneralAppearanceTest, kAppearanceTileCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GeneralPaneTest, ChoosingDarkTurnsTheOpenWindowDarkAtOnce)
{
    QWidget window;
    // The pane needs a top-level window of its own here, because the mode is read from the window
    // and not from the pane.
    view().setParent(&window);
    window.show();
    auto* picker = block(QStringLiteral("Appearance"))->findChild<TileSegmentedPicker*>();
    // Tile positions match the stored numbers: position 2 stores 2 for dark and position 0 stores
    // 0 for the system's choice. The preference is checked right after the click, the window after
    // settle().
    picker->tiles().at(2)->click();
    EXPECT_EQ(m_preferences.integer(QStringLiteral("QM.appearanceMode")), 2);
    settle();
    EXPECT_EQ(app::WindowAppearanceApplier::windowMode(window), app::AppearanceMode::Dark);
    picker->tiles().at(0)->click();
    EXPECT_EQ(m_preferences.integer(QStringLiteral("QM.appearanceMode")), 0);
    settle();
    // Following the system leaves the window with no mode of its own, so the result is empty and
    // not a third mode.
    EXPECT_EQ(app::WindowAppearanceApplier::windowMode(window), std::nullopt);
    // A Qt parent deletes its children, and the window is a local object. The view is detached
    // first so that it outlives the window and stays with the fixture.
    view().setParent(nullptr);
}

struct TextChoiceCase {
    const char* name;
    const char* anchor;
    const char* key;
    std::optional<const char*> stored;
    QStringList selected;
};

// The two kinds of bad text are treated differently. An alignment that is not recognised, such as
// "LEFT", falls back to the default tile Right, since the match respects case. An unrecognised
// reset mode or indicator style selects nothing, and "Both" counts as unrecognised because it is
// the label of the tile and not its stored value.
const TextChoiceCase kTextChoiceCases[] = {
    {"AlignmentDefault",
     "Tray text alignment",
     "QM.menuBarTextAlignment",
     std::nullopt,
     {QStringLiteral("Right")}},
    {"AlignmentLeft",
     "Tray text alignment",
     "QM.menuBarTextAlignment",
     "left",
     {QStringLiteral("Left")}},
    {"AlignmentWrongCase",
     "Tray text alignment",
     "QM.menuBarTextAlignment",
     "LEFT",
     {QStringLiteral("Right")}},
    {"ResetDefault",
     "Limit reset display",
     "QM.resetDisplayMode",
     std::nullopt,
     {QStringLiteral("Both")}},
    {"ResetTimeLeft",
     "Limit reset display",
     "QM.resetDisplayMode",
     "timeLeft",
     {QStringLiteral("Time remaining")}},
    // An unknown text selects no tile and is kept as it is.
    {"ResetUnknown", "Limit reset display", "QM.resetDisplayMode", "Both", {}},
    {"StyleDefault",
     "Ultra-compact indicator",
     "QM.menuBarUltraCompactStyle",
     std::nullopt,
     {QStringLiteral("Provider icon")}},
    {"StyleCombo",
     "Ultra-compact indicator",
     "QM.menuBarUltraCompactStyle",
     "comboLogo",
     {QStringLiteral("Combo")}},
    {"StyleUnknown", "Ultra-compact indicator", "QM.menuBarUltraCompactStyle", "sparkle", {}},
};

class GeneralTextChoiceTest : public GeneralPaneTest,
                              public ::quillmere::testing::TableRow<TextChoiceCase> {};

TABLE_TEST_P(GeneralTextChoiceTest, SelectsTheStoredChoiceOnly)
{
    const TextChoiceCase& c = GetParam();
    if (c.stored) {
        m_preferences.setString(QString::fromUtf8(c.key), QString::fromUtf8(*c.stored));
    }
    EXPECT_EQ(selectedTiles(QString::fromUtf8(c.anchor)), c.selected);
    // Showing the choice must not rewrite the preference, so even a text that matched no tile has
    // to read back unchanged.
    if (c.stored) {
        EXPECT_EQ(m_preferences.string(QString::fromUtf8(c.key)), QString::fromUtf8(*c.stored));
    }
}

INSTANTIATE_TABLE(Cases, GeneralTextChoiceTest, kTextChoiceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The reset tiles' captions are 11 points, one step below the 12 of the other option tiles.
TEST_F(GeneralPaneTest, ResetTileCaptionsAreOneStepSmaller)
{
    // A missing tile or caption counts as 0 points, so the comparisons below fail with a message
    // instead of following a null pointer.
    const auto captionPoints = [](const OptionTile* shown) {
        return shown && shown->caption() ? shown->caption()->font().pointSizeF() : 0.0;
    };
    const double usual =
        captionPoints(tile(QStringLiteral("Tray label"), QStringLiteral("Letters")));
    ASSERT_GT(usual, 0.0);
    for (const char* label : {"Time remaining", "Reset time", "Both"}) {
        const double points =
            captionPoints(tile(QStringLiteral("Limit reset display"), QString::fromUtf8(label)));
        // Comparing the ratio, about 0.917, and not the sizes themselves keeps the test valid when
        // the base font is scaled.
        EXPECT_NEAR(points / usual, 11.0 / 12.0, 0.005) << label;
    }
}

// The reset tiles centre their samples in the 43-point box, and keep their caption on one
// line: it shrinks to 80 % before it is cut, where the other tiles' captions wrap.
TEST_F(GeneralPaneTest, ResetTilesCentreTheirSamplesAndKeepTheirCaptionOnOneLine)
{
    // Heights and positions are settled by the layout once the view is shown, so measuring before
    // this would read provisional sizes.
    view().show();
    settle();
    for (const char* label : {"Time remaining", "Reset time", "Both"}) {
        OptionTile* shown = tile(QStringLiteral("Limit reset display"), QString::fromUtf8(label));
        ASSERT_NE(shown, nullptr);
        ASSERT_NE(shown->preview(), nullptr);
        const QWidget* box = shown->preview()->parentWidget();
        EXPECT_EQ(box->height(), 43) << label;
        EXPECT_GE(shown->height(), 43 + 7 + shown->caption()->height()) << label;
        EXPECT_GT(shown->caption()->height(), 0) << label;
        // The preview's geometry is relative to its parent, the box, so the centre is compared
        // with half of the box's height: 21.5, give or take 1.
        EXPECT_NEAR(QRectF(shown->preview()->geometry()).center().y(), box->height() / 2.0, 1.0)
            << label;
    }

    OptionTile* narrow =
        tile(QStringLiteral("Limit reset display"), QStringLiteral("Time remaining"));
    auto* caption = dynamic_cast<kit::ElidedLabel*>(narrow->caption());
    ASSERT_NE(caption, nullptr) << "a wrapping caption";
    // font() keeps the caption's nominal size while shownFont() gives the size in use after
    // shrinking. Both reference values are taken before the width is forced.
    const double full = caption->font().pointSizeF();
    const double fullWidth = QFontMetricsF(caption->font()).horizontalAdvance(caption->text());
    // 90 % of the text's width: the font shrinks, and the whole text stays.
    caption->setFixedWidth(static_cast<int>(fullWidth * 0.9));
    EXPECT_LT(caption->shownFont().pointSizeF(), full);
    EXPECT_GE(caption->shownFont().pointSizeF(), full * 0.8 - 0.01);
    EXPECT_EQ(caption->shownText(), QStringLiteral("Time remaining"));
    // Half of it: shrunk to 80 %, then cut.
    caption->setFixedWidth(static_cast<int>(fullWidth * 0.5));
    // At half of the width even text at 80 % is too wide, so the font stops at that floor and the
    // text ends in an ellipsis (U+2026).
    EXPECT_NEAR(caption->shownFont().pointSizeF(), full * 0.8, 0.05);
    EXPECT_TRUE(caption->shownText().endsWith(QChar(0x2026))) << caption->shownText().toStdString();
    settle();
    // One line of the nominal font is the limit, rounded up with one pixel to spare. A caption
    // that wrapped would be about twice as high.
    EXPECT_LE(caption->height(),
              static_cast<int>(std::ceil(QFontMetricsF(caption->font()).height())) + 1);
}

TEST_F(GeneralPaneTest, PressingATileStoresItsValue)
{
    tile(QStringLiteral("Limit reset display"), QStringLiteral("Reset time"))->click();
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.resetDisplayMode")),
              QStringLiteral("resetPoint"));
    tile(QStringLiteral("Tray label"), QStringLiteral("Letters"))->click();
    // The Letters tile is the "off" side of a boolean key about icons, so pressing it stores
    // false.
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.menuBarProviderIcons")), false);
    // The indicator's styles take presses only in ultra-compact mode.
    tile(QStringLiteral("Ultra-compact indicator"), QStringLiteral("Combo number"))->click();
    // The key was never set, so an empty result shows that the press was ignored and that not even
    // a default was written.
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.menuBarUltraCompactStyle")), std::nullopt);
    tile(QStringLiteral("Tray mode"), QStringLiteral("Ultra-compact"))->click();
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.menuBarUltraCompact")), true);
    EXPECT_EQ(selectedTiles(QStringLiteral("Tray mode")),
              QStringList{QStringLiteral("Ultra-compact")});
    // The same press as before now takes effect, because ultra-compact mode was turned on in
    // between.
    tile(QStringLiteral("Ultra-compact indicator"), QStringLiteral("Combo number"))->click();
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.menuBarUltraCompactStyle")),
              QStringLiteral("comboNumber"));
}

struct DimCase {
    const char* name;
    const char* anchor;
    // The expected state while the mode is on. With the mode off the test expects no dimming,
    // except for the indicator.
    bool dimmedWhenOn; // in ultra-compact mode
};

const DimCase kDimCases[] = {
    {"Countdown", "Show reset countdown when maxed", true},
    {"Density", "Tray density", true},
    {"Alignment", "Tray text alignment", true},
    {"MetricLabels", "Show W/F/S/O metric labels", true},
    {"Style", "Tray style", true},
    {"Label", "Tray label", true},
    {"Indicator", "Ultra-compact indicator", false},
    {"Appearance", "Appearance", false},
    {"Mode", "Tray mode", false},
    {"Remaining", "Show remaining % instead of used", false},
    {"Switcher", "Popover switcher", false},
};

class GeneralDimTest : public GeneralPaneTest, public ::quillmere::testing::TableRow<DimCase> {};

// Switch rows are anchored on their line; the dimmed block is the row around it.
QWidget* dimmedBlock(QWidget* anchored)
{
    // Blocks that are not inside a SettingsRow carry the dimming themselves and are returned as
    // they are.
    QWidget* row = anchored->parentWidget();
    return dynamic_cast<SettingsRow*>(row) ? row : anchored;
}

TABLE_TEST_P(GeneralDimTest, DimsWhatUltraCompactModeDoesNotUse)
{
    const DimCase& c = GetParam();
    // The indicator is the one case that runs the other way, since it has a use in ultra-compact
    // mode alone. Across off, on and off it goes dimmed, clear, dimmed, while "Tray density" goes
    // clear, dimmed, clear and "Appearance" stays clear throughout.
    const bool indicator = QString::fromUtf8(c.name) == QLatin1String("Indicator");
    QWidget* target = dimmedBlock(block(QString::fromUtf8(c.anchor)));
    EXPECT_EQ(GeneralPane::isDimmed(*target), indicator);
    m_preferences.setBool(QStringLiteral("QM.menuBarUltraCompact"), true);
    EXPECT_EQ(GeneralPane::isDimmed(*target), c.dimmedWhenOn);
    m_preferences.setBool(QStringLiteral("QM.menuBarUltraCompact"), false);
    EXPECT_EQ(GeneralPane::isDimmed(*target), indicator);
}

INSTANTIATE_TABLE(Cases, GeneralDimTest, kDimCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GeneralPaneTest, TheIslandCanBeTurnedOnAndOffWithoutAHousing)
{
    const QString section = QStringLiteral("Show Quillmere in");
    EXPECT_EQ(selectedTiles(section), QStringList{QStringLiteral("Tray")});
    OptionTile* island = tile(section, QStringLiteral("Island"));
    ASSERT_NE(island, nullptr);
    EXPECT_TRUE(island->isEnabled());
    island->click();
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.notchMode")), true);
    // Tray and Island exclude each other: selecting one clears the other, although both write the
    // same boolean key.
    EXPECT_EQ(selectedTiles(section), QStringList{QStringLiteral("Island")});
    QStringList texts;
    // The labels are gathered after the press, so the explanation that is looked for is the one
    // that goes with the island.
    for (QLabel* label : block(section)->findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "Island: a small window that stays on top at the top of the screen shows the full label. "
        "Hover to peek at every provider, click to open. The tray icon stays.")));
    tile(section, QStringLiteral("Tray"))->click();
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.notchMode")), false);
    EXPECT_EQ(selectedTiles(section), QStringList{QStringLiteral("Tray")});
}

TEST_F(GeneralPaneTest, RingsDisableTheScopeAndExplainThemselves)
{
    // The style alone is enough to disable the scope picker. Ultra-compact mode is not turned on
    // here.
    m_preferences.setString(QStringLiteral("QM.menuBarUltraCompactStyle"), QStringLiteral("rings"));
    auto* scope =
        block(QStringLiteral("Ultra-compact indicator"))->findChild<TileSegmentedPicker*>();
    ASSERT_NE(scope, nullptr);
    EXPECT_FALSE(scope->isEnabled());
    QStringList texts;
    for (QLabel* label :
         block(QStringLiteral("Ultra-compact indicator"))->findChildren<QLabel*>()) {
        // isHidden() is true for a widget that was hidden explicitly, whether or not its window is
        // on screen. The view is never shown in this test, so isVisible() would be false for every
        // label and could not tell them apart.
        if (!label->isHidden()) {
            texts.append(label->text());
        }
    }
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "One ring per limit for every account, the percentage inside. The width never changes, "
        "even at 100%. Reset times stay in the popover.")));
}

TEST_F(GeneralPaneTest, TheClaudeAccountMarkerWaitsForASecondAccount)
{
    QWidget* marker = block(QStringLiteral("Mark the Claude account in use"));
    ASSERT_NE(marker, nullptr);
    // The anchor is the line inside the row, and it is the parent row that gets hidden. With no
    // second account set up by the test, the row must exist but stay out of sight.
    EXPECT_TRUE(marker->parentWidget()->isHidden());
    // Its help speaks of the panel the tray icon sits in, with no word of a menu bar.
    EXPECT_EQ(marker->toolTip(),
              QStringLiteral("How the tray shows the account Claude Code on this computer is "
                             "signed in to: a soft background behind its numbers, or a thin "
                             "border around them. Both use the panel's own text colour."));
}

struct SizeCase {
    const char* name;
    const char* anchor;
    const char* key;
    std::optional<double> stored;
    const char* label;
};

// A value between stops takes the nearest one, so 1.05 reads as Default while 1.14 reads as Large.
// A value far out of range is not clamped to the largest stop: 1e9 shows Default, not Max.
const SizeCase kSizeCases[] = {
    {"PopoverDefault", "Popover font size", "QM.popoverFontSizeMultiplier", std::nullopt,
     "Default"},
    {"PopoverBetweenStops", "Popover font size", "QM.popoverFontSizeMultiplier", 1.05, "Default"},
    {"PopoverHuge", "Popover font size", "QM.popoverFontSizeMultiplier", 1e9, "Default"},
    {"FloatingLarge", "Floating window font size", "QM.pinnedWindowFontSizeMultiplier", 1.14,
     "Large"},
    {"MenuBarMax", "Tray size", "QM.menuBarFontSizeMultiplier", 2.0, "Max"},
};

class GeneralSizeTest : public GeneralPaneTest, public ::quillmere::testing::TableRow<SizeCase> {};

TABLE_TEST_P(GeneralSizeTest, ShowsTheNearestStop)
{
    const SizeCase& c = GetParam();
    if (c.stored) {
        m_preferences.setDouble(QString::fromUtf8(c.key), *c.stored);
    }
    auto* control = block(QString::fromUtf8(c.anchor))->findChild<PopoverFontSizeControl*>();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->currentLabel(), QString::fromUtf8(c.label));
}

INSTANTIATE_TABLE(Cases, GeneralSizeTest, kSizeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GeneralPaneTest, PlusStoresTheNextStop)
{
    auto* control =
        block(QStringLiteral("Popover font size"))->findChild<PopoverFontSizeControl*>();
    control->plusButton()->click();
    // With nothing stored the control starts at Default, and one press moves it to the next stop.
    // The comparison is exact, so the stop's own value has to be stored, not a sum that comes
    // close to it.
    EXPECT_EQ(m_preferences.doubleValue(QStringLiteral("QM.popoverFontSizeMultiplier")), 1.14);
}

TEST_F(GeneralPaneTest, LaunchAtLoginFollowsTheDesktop)
{
    SettingsSwitch* toggle = rowSwitch(QStringLiteral("Launch at login"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    // The click has to reach the desktop object, and the switch then shows the state found there.
    // No preference key is checked for this setting.
    EXPECT_TRUE(m_desktop.launchAtLogin);
    EXPECT_TRUE(toggle->isChecked());
}

// The refused-registration line is a caption: 11 points beside the 13 of a row's title.
TEST_F(GeneralPaneTest, TheLaunchErrorLineIsACaption)
{
    // The error line is looked up by object name, so it has to exist in the pane even though no
    // registration has been refused here.
    const auto* line =
        view().paneContent()->findChild<SettingsLabel*>(QStringLiteral("launchAtLoginError"));
    ASSERT_NE(line, nullptr);
    const SettingsLabel* title = nullptr;
    for (const SettingsLabel* label : view().paneContent()->findChildren<SettingsLabel*>()) {
        if (label->text() == QStringLiteral("How Quillmere works")) {
            title = label;
        }
    }
    ASSERT_NE(title, nullptr);
    // The expected ratio is about 0.846. As with the tile captions, a ratio holds whatever the
    // scale of the fonts.
    EXPECT_NEAR(line->font().pointSizeF() / title->font().pointSizeF(), 11.0 / 13.0, 0.005);
    EXPECT_EQ(line->palette().color(QPalette::WindowText), QColor(255, 59, 48));
}

} // namespace
} // namespace quillmere::ui::settings
