/*
 * Renders the menu bar label's compact pictures and checks their size in points, chosen pixels and
 * the help text. The parameterized tests run at two scales: sizes in points must stay the same
 * while the pixel count grows with the scale. Several of them also save their picture through
 * ultraCompactImagePath, under a name that ends in the scale, so that one run does not overwrite
 * the other's. The digit test compares areas of pixels instead of sizes, and needs a special font
 * to prove anything.
 */
#include "support/TestPaths.h"
#include "support/UnevenDigitsFont.h"
#include "ui/menubar/ComboGlyph.h"
#include "ui/menubar/MenuBarLabel.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::menubar {
namespace {

using core::MenuBarDangerLevel;
using core::ToolID;

// Takes the name without its extension. The ".png" added here is also what QImage::save goes by to
// choose the format, since the callers pass none.
QString ultraCompactImagePath(const QString& name)
{
    return quillmere::testing::renderFile(QStringLiteral("menubar-images/") + name +
                                          QStringLiteral(".png"));
}

// Two groups of two windows, so that a picture has gaps both within and between groups. Codex's
// last window has 0 percent and a false last flag, yet it still counts as a ring and appears in
// the help text.
const QList<MenuBarRingGroup> kGroups = {
    {QStringLiteral("claude"),
     QStringLiteral("Claude"),
     {{QStringLiteral("5-hour"), 12, MenuBarDangerLevel::Normal, true},
      {QStringLiteral("Weekly"), 40, MenuBarDangerLevel::Caution, true}},
     false,
     false},
    {QStringLiteral("codex"),
     QStringLiteral("Codex"),
     {{QStringLiteral("5-hour"), 100, MenuBarDangerLevel::Alert, true},
      {QStringLiteral("Weekly"), 0, MenuBarDangerLevel::Idle, false}},
     false,
     true},
};

// The middle of a one-glyph image left of its centre: where the first digit of a two-digit
// number in the middle stands, clear of the ring around it.
QImage firstDigitArea(const QImage& image)
{
    // For an 80-pixel square this gives x 20, y 40 - 13 = 27, width 20 and height 26, so the area
    // ends just left of the centre column and leaves out the second digit's half.
    const int side = image.width();
    return image.copy(QRect(side / 4, image.height() / 2 - side / 6, side / 4, side / 3));
}

// A two-digit number in the middle of a ring sets its digits in cells: with a font whose "1" and
// "8" differ, the "1" of 11 and of 18 stands in the same place, where centring the number as the
// font sets it would move it by half the difference.
TEST(UltraCompactDigitsTest, ARingsFirstDigitStaysPutWhateverTheSecond)
{
    const quillmere::testing::UnevenDigitsFont uneven;
    // With digits of equal width, plain centring would pass the comparison too, so the test is
    // skipped instead of passing without proof.
    if (!uneven.isAvailable()) {
        GTEST_SKIP() << quillmere::testing::kNoUnevenDigitsFont;
    }
    const MenuBarSettings settings;
    // Only the number changes between calls. The danger level stays Normal, so a change of colour
    // cannot make the areas differ.
    const auto ring = [&settings](double used) {
        const QList<MenuBarRingGroup> groups = {
            {QStringLiteral("claude"),
             QStringLiteral("Claude"),
             {{QStringLiteral("5-hour"), used, MenuBarDangerLevel::Normal, true}},
             false,
             false}};
        return MenuBarLabel(settings, false, 2.0).ringsImage(groups, {}).image;
    };
    const QImage eleven = ring(11);
    const QImage eighteen = ring(18);
    // Two null images compare equal, so a failed rendering has to stop the test here.
    ASSERT_FALSE(eleven.isNull());
    EXPECT_EQ(firstDigitArea(eleven), firstDigitArea(eighteen));

    const auto combo = [](double left) {
        QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialized pixels, which would make the comparison random wherever
        // the glyph paints nothing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintComboGlyph(painter, QPointF(0, 0), 80,
                        ComboReading{left, std::nullopt, ComboReading::Tone::Good, std::nullopt},
                        ComboCenter::Number, nullptr, Qt::green, Qt::black);
        return image;
    };
    // This glyph takes a fraction where the ring takes a percentage: 0.11 here, 11 above.
    EXPECT_EQ(firstDigitArea(combo(0.11)), firstDigitArea(combo(0.18)));
}

class UltraCompactLabelTest : public ::testing::TestWithParam<double> {
protected:
    // A double goes into the text in its shortest form, so 1.0 gives "@1x" and 2.0 gives "@2x".
    QString suffix() const { return QStringLiteral("@%1x").arg(GetParam()); }
    MenuBarSettings m_settings;
};

TEST_P(UltraCompactLabelTest, RingsImageHasOneRingPerWindow)
{
    const LabelImage image = MenuBarLabel(m_settings, true, GetParam()).ringsImage(kGroups, {});
    ASSERT_FALSE(image.image.isNull());
    image.image.save(ultraCompactImagePath(QStringLiteral("rings-dark") + suffix()));
    // Four 18-point rings, 3 points within a group, 8 between groups.
    EXPECT_DOUBLE_EQ(image.width, 4 * 18 + 2 * 3 + 8);
    EXPECT_DOUBLE_EQ(image.height, 20);
    // The width of 86 points becomes 86 pixels at scale 1 and 172 at scale 2.
    EXPECT_EQ(image.image.width(), static_cast<int>(image.width * GetParam()));
    EXPECT_EQ(image.helpText, QStringLiteral("Claude: 5-hour 12%, Weekly 40% used\n"
                                             "Codex: 5-hour 100%, Weekly 0% used (sign in again)"));
}

TEST_P(UltraCompactLabelTest, ComboGlyphsRender)
{
    // The items cover both values present, a spent reading with a text, a reading without its
    // second value, and no reading at all.
    const QList<ComboItem> items = {
        {ComboReading{0.58, 0.3, ComboReading::Tone::Good, std::nullopt}, QColor(52, 199, 89),
         ToolID::Claude, false},
        {ComboReading{0.0, 0.7, ComboReading::Tone::Spent, QStringLiteral("2h")},
         QColor(255, 59, 48), ToolID::Codex, false},
        {ComboReading{1.0, std::nullopt, ComboReading::Tone::Close, std::nullopt},
         QColor(255, 149, 0), ToolID::Gemini, false},
        {std::nullopt, QColor(142, 142, 147), ToolID::Cursor, false},
    };
    for (const bool dark : {false, true}) {
        const LabelImage image = MenuBarLabel(m_settings, dark, GetParam()).comboImage(items, true);
        ASSERT_FALSE(image.image.isNull());
        image.image.save(ultraCompactImagePath(
            (dark ? QStringLiteral("combo-dark") : QStringLiteral("combo")) + suffix()));
        // 87 points: three slots of 20 and one of 15, matching the three items with a reading and
        // the one without, plus three gaps of 4.
        EXPECT_DOUBLE_EQ(image.width, 3 * 20 + 15 + 3 * 4);
        EXPECT_DOUBLE_EQ(image.height, 20);
    }
}

TEST_P(UltraCompactLabelTest, DotRowUsesBadgeLayoutForSecondAccounts)
{
    core::MenuBarSegment one;
    one.toolID = ToolID::Claude;
    one.text = QStringLiteral("12%");
    one.accountLabel = QStringLiteral("Acct 1");
    // The copy keeps the tool and the text, so the two Claude segments differ just in account
    // label, danger level and tint.
    core::MenuBarSegment two = one;
    two.accountLabel = QStringLiteral("Acct 2");
    two.dangerLevel = MenuBarDangerLevel::Alert;
    two.accountTint = accounts::AccountTagColor::Blue;
    core::MenuBarSegment codex;
    codex.toolID = ToolID::Codex;
    codex.text = QStringLiteral("80%");
    codex.dangerLevel = MenuBarDangerLevel::Caution;
    const MenuBarLabel label(m_settings, false, GetParam());
    const LabelImage badged = label.iconRowImage({one, two, codex}, UltraCompactStyle::Dot);
    badged.image.save(ultraCompactImagePath(QStringLiteral("dot-row") + suffix()));
    EXPECT_DOUBLE_EQ(badged.height, 20);
    EXPECT_DOUBLE_EQ(badged.width, 3 * 11 + 2 * 5);
    // A single segment without an account label gets the lower row, 15 points instead of 20.
    const LabelImage plain = label.iconRowImage({codex}, UltraCompactStyle::Dot);
    EXPECT_DOUBLE_EQ(plain.height, 15);
}

TEST_P(UltraCompactLabelTest, NoPertinentToolShowsTheGreyDot)
{
    const MenuBarLabel label(m_settings, false, GetParam());
    // The expected colour comes from the label itself, so the test proves that the dot is painted
    // in the colour handed over, not which shade that is.
    const QColor grey = label.pertinentColor(MenuBarDangerLevel::Alert, true);
    const LabelImage image = label.pertinentGlyph(UltraCompactStyle::ComboLogo, grey, std::nullopt);
    EXPECT_DOUBLE_EQ(image.width, 14);
    // QColor::rgb() leaves the alpha out, so this compares red, green and blue alone.
    EXPECT_EQ(image.image.pixelColor(image.image.rect().center()).rgb(), grey.rgb());
}

INSTANTIATE_TEST_SUITE_P(Scales, UltraCompactLabelTest, ::testing::Values(1.0, 2.0),
                         [](const auto& testCase) {
                             // GoogleTest needs a distinct name for each value, made of letters,
                             // digits and underscores, so "1.0" itself would not do. A further
                             // scale needs its own branch here.
                             return testCase.param == 1.0 ? "At1x" : "At2x";
                         });

TEST(ComboGlyphFontTest, CentreTextIsHeavyAtTheGivenSize)
{
    const QFont font = comboCenterFont(7.5);
    EXPECT_EQ(font.weight(), QFont::ExtraBold);
    // pointSize() holds whole numbers only, so the half point has to be read through pointSizeF().
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 7.5);
}

} // namespace
} // namespace quillmere::ui::menubar
