/*
 * Checks the pill behind a selected button, first as the colour fill() picks and then as pixels
 * grabbed from a window. The tests set the dark or light look through the palette alone and read
 * the middle pixel, where the translucent pill has blended with the window colour.
 */
#include "ui/kit/SelectionPillModifier.h"

#include "support/TableTest.h"
#include "support/TestPaths.h"

#include <QImage>
#include <QPalette>
#include <QPushButton>

#include <gtest/gtest.h>

namespace quillmere::ui::kit {
namespace {

QPalette pillPalette(bool dark)
{
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(246, 246, 246));
    palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    return palette;
}

struct PillCase {
    const char* name;
    bool selected;
    bool dark;
    QColor fill;
};

// The dark look adds white and the light one black. QColor equality is exact, so even a slight
// change of opacity fails here.
const PillCase kPillCases[] = {
    {"SelectedDark", true, true, QColor::fromRgbF(1, 1, 1, 0.12f)},
    {"SelectedLight", true, false, QColor::fromRgbF(0, 0, 0, 0.07f)},
    {"UnselectedDark", false, true, Qt::transparent},
    {"UnselectedLight", false, false, Qt::transparent},
};

class SelectionPillFillTest : public ::quillmere::testing::TableTest<PillCase> {};

TABLE_TEST_P(SelectionPillFillTest, FillsOnlyTheSelectedItem)
{
    const PillCase& c = GetParam();
    EXPECT_EQ(SelectionPillModifier::fill(c.selected, pillPalette(c.dark)), c.fill);
}

INSTANTIATE_TABLE(Cases, SelectionPillFillTest, kPillCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The pixel in the middle of a 60 × 24 button with no text, on a dark or light window.
QColor pillCentre(bool selected, bool dark)
{
    QWidget window;
    window.setPalette(pillPalette(dark));
    // The pill is translucent, so the window has to paint its own colour for the blend to come
    // out.
    window.setAutoFillBackground(true);
    auto* button = new QPushButton(&window);
    SelectionPillModifier::apply(*button, selected);
    window.resize(60, 24);
    button->resize(60, 24);
    // grab() also renders a window that was never shown, so no screen is involved in the colour
    // read.
    return window.grab().toImage().pixelColor(30, 12);
}

TEST(SelectionPillModifierTest, DrawsThePillAndFollowsTheLook)
{
    // Light window 246: 7 % black gives 229; dark window 30: 12 % white gives 57.
    EXPECT_NEAR(pillCentre(true, false).red(), 229, 2);
    EXPECT_NEAR(pillCentre(true, true).red(), 57, 2);
    // Without a pill nothing is blended, so the window colour must come back exactly, with no
    // tolerance.
    EXPECT_EQ(pillCentre(false, false).red(), 246);
    EXPECT_EQ(pillCentre(false, true).red(), 30);
}

TEST(SelectionPillModifierTest, SelectionKeepsTheSize)
{
    QPushButton selected(QStringLiteral("Claude"));
    QPushButton plain(QStringLiteral("Claude"));
    SelectionPillModifier::apply(selected, true);
    SelectionPillModifier::apply(plain, false);
    // Equal hints keep the neighbours in place when the selection moves.
    EXPECT_EQ(selected.sizeHint(), plain.sizeHint());
}

TEST(SelectionPillModifierTest, ANewLookRepaintsWithoutANewSelection)
{
    QWidget window;
    window.setAutoFillBackground(true);
    window.setPalette(pillPalette(false));
    auto* button = new QPushButton(&window);
    SelectionPillModifier::apply(*button, true);
    window.resize(60, 24);
    button->resize(60, 24);
    EXPECT_NEAR(window.grab().toImage().pixelColor(30, 12).red(), 229, 2);
    // The button inherits the new palette from its parent. apply() is not called again, so the
    // fill cannot be a colour fixed when it ran.
    window.setPalette(pillPalette(true));
    EXPECT_NEAR(window.grab().toImage().pixelColor(30, 12).red(), 57, 2);
}

} // namespace
} // namespace quillmere::ui::kit
