/*
 * Checks the settings controls by driving them directly and reading their state back. Table-driven
 * cases pin the pure calculations: nearest stop, stop under the pointer and highlight scale. The
 * other tests build real widgets, call a method or click a button, and then look at callbacks,
 * child widgets, palettes or a grabbed image. Animations are examined without waiting: a test sets
 * the animation's time by hand, or reads the state right after the call that started it. Whether a
 * control animates depends on its window being shown and on the reduced-motion property set on
 * that window, so the order of those two steps matters.
 */
#include "ui/settings/SettingsControls.h"

#include "core/ToolID.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "ui/kit/SlidingList.h"
#include "ui/kit/Spring.h"
#include "ui/settings/SettingsIcons.h"
#include "ui/settings/SettingsPickers.h"

#include <QColor>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPoint>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace quillmere::ui::settings {
namespace {

// Ascending, with 1.0 at index 2. The expected indexes in the tables below count positions in this
// list, so inserting a stop shifts them.
const QList<double> kSevenStops{0.85, 0.93, 1.0, 1.14, 1.28, 1.5, 1.75};
// Parallel to kSevenStops: the label at an index names the stop at the same index, and both lists
// must keep equal length.
const QStringList kSevenLabels{QStringLiteral("Smaller"), QStringLiteral("Small"),
                               QStringLiteral("Default"), QStringLiteral("Large"),
                               QStringLiteral("Larger"),  QStringLiteral("Extra Large"),
                               QStringLiteral("Huge")};

struct NearestCase {
    const char* name;
    double multiplier;
    int index;
};

// 1.05 is 0.05 from 1.0 and 0.09 from 1.14, so index 2 wins; 0.96 is 0.03 from 0.93 and 0.04 from
// 1.0, so index 1 wins. Values outside the range take the end stop, and NaN, which compares false
// with everything, must still give a valid index.
const NearestCase kNearestCases[] = {
    {"OnAStop", 1.0, 2},
    {"CloserToDefault", 1.05, 2},
    {"CloserToSmall", 0.96, 1},
    // 0.965 lies exactly between 0.93 and 1.0: the lower index.
    {"TieTakesTheLower", 0.965, 1},
    {"BelowTheFirst", 0.1, 0},
    {"AboveTheLast", 3.0, 6},
    {"NotANumber", std::numeric_limits<double>::quiet_NaN(), 0},
};

class NearestStopTest : public ::quillmere::testing::TableTest<NearestCase> {};

TABLE_TEST_P(NearestStopTest, FindsTheNearestStop)
{
    EXPECT_EQ(PopoverFontSizeControl::nearestStop(kSevenStops, GetParam().multiplier),
              GetParam().index);
}

// The lambda turns the row's name into the test's name, so names must be unique within a table and
// hold only letters, digits or underscores.
INSTANTIATE_TABLE(Cases, NearestStopTest, kNearestCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct SelectCase {
    const char* name;
    double multiplier;
    int index;
    // The value onSelect must receive; nullopt means the callback must not run at all.
    std::optional<double> written;
};

// Index 7 is one past the end and clamps to 6. From 1.0 that is a new stop and writes 1.75; from
// 1.75 it is the current stop, so nothing is written. Clamping therefore has to come before the
// comparison with the current stop.
const SelectCase kSelectCases[] = {
    {"BelowClampsToFirst", 1.0, -1, 0.85},
    {"PastClampsToLast", 1.0, 7, 1.75},
    {"SameStopWritesNothing", 1.75, 7, std::nullopt},
    {"Middle", 1.05, 3, 1.14},
};

class SelectStopTest : public ::quillmere::testing::TableTest<SelectCase> {};

TABLE_TEST_P(SelectStopTest, WritesOnlyANewStop)
{
    PopoverFontSizeControl control(kSevenStops, kSevenLabels);
    // Set before the callback is installed, so a recorded value can only come from selectStop.
    control.setMultiplier(GetParam().multiplier);
    std::optional<double> written;
    control.onSelect = [&written](double stop) { written = stop; };
    control.selectStop(GetParam().index);
    EXPECT_EQ(written, GetParam().written);
}

INSTANTIATE_TABLE(Cases, SelectStopTest, kSelectCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PopoverFontSizeControlTest, StepsFromTheNearestStop)
{
    PopoverFontSizeControl control(kSevenStops, kSevenLabels);
    control.setMultiplier(1.05);
    EXPECT_EQ(control.currentLabel(), QStringLiteral("Default"));
    std::optional<double> written;
    control.onSelect = [&written](double stop) { written = stop; };
    // The step counts from the nearest stop, not from the raw multiplier: 1.05 sits at index 2, so
    // minus goes to index 1 and writes 0.93, not the 1.0 just below 1.05.
    control.minusButton()->click();
    EXPECT_EQ(written, 0.93);
    // 3.0 is no stop, but its nearest is the last one, which leaves plus nowhere to go.
    control.setMultiplier(3.0);
    EXPECT_FALSE(control.plusButton()->isEnabled());
    control.setMultiplier(0.85);
    EXPECT_FALSE(control.minusButton()->isEnabled());
}

struct TrackCase {
    const char* name;
    double x;
    int stop;
};

// Five stops on a track 222 wide: usable length 200, a stop every 50 from x = 11.
const TrackCase kTrackCases[] = {
    {"BeforeTheStart", -40, 0},        {"FirstStop", 11, 0},  {"JustBeforeHalfway", 35.9, 0},
    {"HalfwayTakesTheFarther", 36, 1}, {"ThirdStop", 111, 2}, {"PastTheEnd", 400, 4},
};

class StopTrackTest : public ::quillmere::testing::TableTest<TrackCase> {};

TABLE_TEST_P(StopTrackTest, PicksTheStopUnderThePointer)
{
    // The first halfway point is 11 + 25 = 36: (35.9 - 11) / 50 is 0.498 and gives stop 0, while
    // (36 - 11) / 50 is 0.5 and gives stop 1. A tie here goes to the higher index, the opposite of
    // nearestStop. Positions off either end clamp to 0 and 4.
    EXPECT_EQ(PopoverFontSizeControl::stopAt(GetParam().x, 222, 5), GetParam().stop);
}

INSTANTIATE_TABLE(Cases, StopTrackTest, kTrackCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SpreadPickerTest, ChoosingTheSelectedOptionOnlyFolds)
{
    SpreadPicker picker(QStringLiteral("Display"), {{QStringLiteral("a"), QStringLiteral("Alpha")},
                                                    {QStringLiteral("b"), QStringLiteral("Beta")}});
    picker.setSelection(QStringLiteral("a"));
    int writes = 0;
    picker.onChoose = [&writes](const QString&) { ++writes; };
    picker.setExpanded(true);
    // Choosing the current option still counts as an answer, so the list folds, but the callback
    // stays silent.
    picker.choose(QStringLiteral("a"));
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(picker.isExpanded());
    picker.choose(QStringLiteral("b"));
    EXPECT_EQ(writes, 1);
    // The callback here only counts, so the new label shows that choose updates the selection by
    // itself.
    EXPECT_EQ(picker.selectedLabel(), QStringLiteral("Beta"));
    // An id that matches no option leaves the label empty instead of keeping the previous one.
    picker.setSelection(QStringLiteral("zzz"));
    EXPECT_EQ(picker.selectedLabel(), QString());
}

// A picker of the options Alpha and Beta, laid out in `window`.
SpreadPicker* alphaBetaPickerIn(QWidget& window)
{
    // The window is parent to both the layout and the picker, so the returned pointer is valid
    // only as long as the window lives.
    auto* column = new QVBoxLayout(&window);
    auto* picker = new SpreadPicker(QStringLiteral("Display"),
                                    {{QStringLiteral("a"), QStringLiteral("Alpha")},
                                     {QStringLiteral("b"), QStringLiteral("Beta")}},
                                    &window);
    column->addWidget(picker);
    return picker;
}

// A shown picker's list comes down from under the header as it fades in, and goes back up
// fading out; hidden, or under reduced motion, it switches.
TEST(SpreadPickerTest, AShownPickerSlidesAndFadesItsListUnlessMotionIsReduced)
{
    QWidget window;
    SpreadPicker* picker = alphaBetaPickerIn(window);
    window.show();
    auto* list = dynamic_cast<kit::SlidingList*>(
        picker->findChild<QWidget*>(QStringLiteral("spreadOptions")));
    ASSERT_NE(list, nullptr);
    // The content keeps its full height while the list around it grows and shrinks, which makes it
    // the measure for the checks below.
    const int full = list->content()->height();
    ASSERT_GT(full, 0);
    // A list without an opacity effect is drawn fully opaque, so it counts as 1.0.
    const auto opacity = [list] {
        const auto* fade = qobject_cast<const QGraphicsOpacityEffect*>(list->graphicsEffect());
        return fade ? fade->opacity() : 1.0;
    };

    picker->setExpanded(true);
    EXPECT_TRUE(picker->isFolding());
    // It opens from nothing, unseen.
    EXPECT_EQ(list->height(), 0);
    EXPECT_DOUBLE_EQ(opacity(), 0.0);
    auto* fold = picker->findChild<QVariantAnimation*>();
    ASSERT_NE(fold, nullptr);
    // Halfway along an ease-in-out, half of it is in view, its bottom first, half faded in.
    fold->setCurrentTime(80);
    // 80 ms is half of the 160 ms fold, and the curve is symmetric, so the share is 0.5. With a
    // full height of 60 the list would be 30 high and its content at y = -30. The tolerance of 1
    // absorbs rounding to whole pixels.
    EXPECT_NEAR(list->share(), 0.5, 0.01);
    EXPECT_NEAR(list->height(), full / 2, 1);
    EXPECT_NEAR(list->content()->y(), -full / 2, 1);
    EXPECT_NEAR(opacity(), 0.5, 0.01);
    fold->setCurrentTime(160);
    // Reaching the full duration ends the animation at once, so no event loop has to run first.
    EXPECT_FALSE(picker->isFolding());
    EXPECT_EQ(list->height(), full);
    EXPECT_DOUBLE_EQ(opacity(), 1.0);

    // The property goes on the window, not the picker, and is changed after the picker was built,
    // so it has to be read when a fold starts.
    window.setProperty(kReduceMotionProperty, true);
    picker->setExpanded(false);
    EXPECT_FALSE(picker->isFolding());
    EXPECT_FALSE(picker->isExpanded());
    EXPECT_TRUE(list->isHidden());
    picker->setExpanded(true);
    EXPECT_FALSE(picker->isFolding());
    EXPECT_EQ(list->height(), full);
    EXPECT_DOUBLE_EQ(opacity(), 1.0);
}

// An open picker names its choice in the desktop's accent colour, whole, and ticks it in the same
// colour; the other options keep the tick's room, so every label starts at one place. Here the
// accent is red.
TEST(SpreadPickerTest, AnOpenPickerShowsItsChoiceInTheAccentColour)
{
    const QColor red(220, 30, 30);
    QWidget window;
    QPalette accent = window.palette();
    accent.setColor(QPalette::Highlight, red);
    window.setPalette(accent);
    // Without motion the list is fully open as soon as setExpanded returns, so the grab below
    // shows the final state, not a faded one.
    window.setProperty(kReduceMotionProperty, true);
    SpreadPicker* picker = alphaBetaPickerIn(window);
    picker->setSelection(QStringLiteral("a"));
    window.resize(320, 200);
    window.show();
    const QLabel* value = nullptr;
    QList<const QLabel*> options;
    for (const QLabel* label : picker->findChildren<QLabel*>()) {
        // "Alpha" appears twice once the picker has a selection: in the header, whose label sits
        // directly in a button, and in the option list. The parent's type tells them apart.
        if (qobject_cast<const QPushButton*>(label->parentWidget()) &&
            label->text() == QStringLiteral("Alpha")) {
            value = label;
        } else if (label->text() == QStringLiteral("Alpha") ||
                   label->text() == QStringLiteral("Beta")) {
            options.append(label);
        }
    }
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(options.size(), 2);
    EXPECT_NE(value->palette().color(QPalette::WindowText).rgb(), red.rgb());

    picker->setExpanded(true);
    EXPECT_EQ(value->palette().color(QPalette::WindowText), red);
    // Applies pending layout changes now; otherwise the positions compared next could still be
    // those from before the list opened.
    window.layout()->activate();
    EXPECT_EQ(options[0]->mapTo(&window, QPoint()).x(), options[1]->mapTo(&window, QPoint()).x());
    const QImage drawn = window.grab().toImage();
    int ticked = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor pixel = drawn.pixelColor(x, y);
            // Adds 1 for each pixel near the accent. Limits instead of equality admit smoothed
            // edges: three quarters accent over white is about (229, 86, 86) and still counts.
            ticked += pixel.red() > 150 && pixel.green() < 100 && pixel.blue() < 100;
        }
    }
    EXPECT_GT(ticked, 5);
    drawn.save(quillmere::testing::renderFile(QStringLiteral("spread-picker-open.png")));

    picker->setExpanded(false);
    EXPECT_NE(value->palette().color(QPalette::WindowText).rgb(), red.rgb());
}

// The thumb slides to a new stop on screen; off screen or under reduced motion it jumps.
TEST(PopoverFontSizeControlTest, TheThumbSlidesOnlyOnScreenWithMotion)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* control = new PopoverFontSizeControl(kSevenStops, kSevenLabels, &window);
    column->addWidget(control);
    // The window has not been shown yet, so the thumb reaches stop 1 immediately.
    control->selectStop(1);
    EXPECT_EQ(control->thumbStop(), 1.0);

    window.show();
    control->selectStop(4);
    // The selection changes at once while the thumb is only starting its slide, so it still reads
    // 1.0. Code that needs the chosen stop must not take it from thumbStop.
    EXPECT_EQ(control->nearestStop(), 4);
    EXPECT_EQ(control->thumbStop(), 1.0);

    window.setProperty(kReduceMotionProperty, true);
    // The slide towards stop 4 has not finished here; the jump must replace it, leaving the thumb
    // exactly on 2.
    control->selectStop(2);
    EXPECT_EQ(control->thumbStop(), 2.0);
}

struct HighlightScaleCase {
    const char* name;
    double level;
    bool reduceMotion;
    double scale;
};

// With motion the scale is 1 + 0.04 * (1 - level), so level 0.5 gives 1.02. Under reduced motion
// it stays 1.0 at both ends.
const HighlightScaleCase kHighlightScaleCases[] = {
    {"Dark", 0.0, false, 1.04},
    {"HalfLit", 0.5, false, 1.02},
    {"Lit", 1.0, false, 1.0},
    {"DarkWithoutMotion", 0.0, true, 1.0},
    {"LitWithoutMotion", 1.0, true, 1.0},
};

class SettingsHighlightScaleTest : public ::quillmere::testing::TableTest<HighlightScaleCase> {};

// The search light shrinks from 1.04 onto its frame as it lights; without motion it only fades.
TABLE_TEST_P(SettingsHighlightScaleTest, ShrinksOntoItsFrameAsItLights)
{
    const HighlightScaleCase& c = GetParam();
    EXPECT_NEAR(settingsHighlightScale(c.level, c.reduceMotion), c.scale, 1e-9);
}

INSTANTIATE_TABLE(Cases, SettingsHighlightScaleTest, kHighlightScaleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Lighting springs (0.32 s, damping 0.55); putting the light out eases out over 0.25 s.
TEST(SettingsAnchorTest, LightsOnASpringAndDimsWithAnEaseOut)
{
    QWidget root;
    auto* row = new QWidget(&root);
    row->resize(300, 40);
    markSettingsAnchor(*row, QStringLiteral("Quiet hours"), -4);

    applySettingsFlash(root, QStringLiteral("Quiet hours"), true, false);
    // The cast tells the spring from a plain QVariantAnimation; the dimming check further down
    // relies on the same cast failing.
    auto* lighting = dynamic_cast<kit::SpringAnimation*>(settingsAnchorMotion(*row));
    ASSERT_NE(lighting, nullptr);
    EXPECT_DOUBLE_EQ(lighting->spring().response, 0.32);
    EXPECT_DOUBLE_EQ(lighting->spring().dampingFraction, 0.55);
    // Lit describes the state being headed for: it flips when the flash is applied, not when the
    // animation ends.
    EXPECT_TRUE(isSettingsAnchorLit(*row));

    // No name means no anchor should be lit, which puts out the row lit above.
    applySettingsFlash(root, std::nullopt, true, false);
    QVariantAnimation* dimming = settingsAnchorMotion(*row);
    ASSERT_NE(dimming, nullptr);
    EXPECT_EQ(dynamic_cast<kit::SpringAnimation*>(dimming), nullptr);
    EXPECT_EQ(dimming->duration(), 250);
    EXPECT_EQ(dimming->easingCurve().type(), QEasingCurve::OutCubic);
    EXPECT_FALSE(isSettingsAnchorLit(*row));
}

TEST(SettingsCardTest, AHeaderIsShownInCapitalsAndAnchoredAsGiven)
{
    SettingsCard card(QStringLiteral("Tray"));
    // The anchor keeps the header's original spelling; only the label is capitalised, so lookups
    // must use "Tray" and not "TRAY".
    EXPECT_EQ(settingsAnchor(card), QStringLiteral("Tray"));
    QStringList texts;
    for (QLabel* label : card.findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("TRAY")));
    // A card without a header has no anchor at all, rather than an empty one.
    SettingsCard plain(std::nullopt);
    EXPECT_EQ(settingsAnchor(plain), std::nullopt);
}

TEST(SettingsRowTest, TheLastRowHasNoDivider)
{
    // The second argument marks the last row, which is the one that goes without a divider.
    SettingsRow middle(QStringLiteral("A"), false, nullptr);
    SettingsRow last(QStringLiteral("B"), true, nullptr);
    EXPECT_EQ(middle.findChildren<SettingsDivider*>().size(), 1);
    EXPECT_EQ(last.findChildren<SettingsDivider*>().size(), 0);
}

TEST(DividedRowsTest, DrawsADividerBetweenRows)
{
    DividedRows one(14, 11);
    one.addRow(new QWidget);
    EXPECT_EQ(one.findChildren<SettingsDivider*>().size(), 0);
    DividedRows three(14, 11);
    for (int i = 0; i < 3; ++i) {
        three.addRow(new QWidget);
    }
    // Dividers go between rows only, so n rows have n - 1: none for one row, two for three.
    EXPECT_EQ(three.findChildren<SettingsDivider*>().size(), 2);
}

TEST(SectionIconTest, SizesItsSymbolByName)
{
    // The symbol's share of the side depends on its name: 22 * 0.42 = 9.24 for this one and 22 *
    // 0.52 = 11.44 for the next.
    EXPECT_DOUBLE_EQ(SectionIcon::symbolSide(QStringLiteral("person.3.fill"), 22), 9.24);
    EXPECT_DOUBLE_EQ(SectionIcon::symbolSide(QStringLiteral("gearshape.fill"), 22), 11.44);
}

TEST(ProviderSidebarIconTest, EveryToolShowsItsArtwork)
{
    // Walks the full list of tools, so a tool added there without artwork fails here, with its raw
    // name in the message.
    for (const core::ToolID tool : core::allToolIDs()) {
        const ProviderSidebarIcon icon(tool, 22);
        EXPECT_TRUE(icon.hasArtwork()) << core::toRaw(tool).toStdString();
    }
}

} // namespace
} // namespace quillmere::ui::settings
