/*
 * Measures, cuts and draws text whose digits share one cell width. The measuring and cutting tests
 * take their expectations from the font's own metrics instead of fixed numbers. The cutting tests
 * build on the measuring: they take half of tabularWidth as the room and measure the cut text with
 * it again. The drawing test needs no widget; it paints into an image and looks for the columns
 * that hold ink.
 */
#include "ui/kit/TabularDigits.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRectF>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace quillmere::ui::kit {
namespace {

QFont tabularTestFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(11.0);
    return font;
}

double widestDigit(const QFont& font)
{
    const QFontMetricsF metrics(font);
    double widest = 0.0;
    for (const char digit : "0123456789") {
        // The loop runs over the literal with its closing null character, which is no digit.
        if (digit != '\0') {
            widest = std::max(widest, metrics.horizontalAdvance(QChar::fromLatin1(digit)));
        }
    }
    return widest;
}

// Every digit takes the widest digit's room; other characters take their own.
TEST(TabularDigitsTest, EveryDigitTakesTheWidestDigitsRoom)
{
    const QFont font = tabularTestFont();
    const double cell = widestDigit(font);
    for (const char* digit : {"0", "1", "4", "7"}) {
        EXPECT_DOUBLE_EQ(tabularWidth(font, QString::fromLatin1(digit)), cell) << digit;
    }
    const double colon = QFontMetricsF(font).horizontalAdvance(QStringLiteral(":"));
    EXPECT_DOUBLE_EQ(tabularWidth(font, u"10:05"), 4 * cell + colon);
    // Both have four digits and a colon, so narrow ones must take as much room as zeros and
    // eights.
    EXPECT_DOUBLE_EQ(tabularWidth(font, u"11:11"), tabularWidth(font, u"80:08"));
    EXPECT_DOUBLE_EQ(tabularWidth(font, u""), 0.0);
}

TEST(TabularDigitsTest, ACutTextEndsInAnEllipsisWithinItsRoom)
{
    const QFont font = tabularTestFont();
    const QString text = QStringLiteral("3/13: 20% · 4 sessions");
    const double whole = tabularWidth(font, text);
    // A room exactly as wide as the text counts as enough.
    EXPECT_EQ(tabularElided(font, text, whole), text);
    const QString cut = tabularElided(font, text, whole / 2);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    // cut holds the kept characters and one ellipsis. If six characters were kept, its size would
    // be 7: chopped(1) gives back those six, and left(7) further down gives one character more
    // than was kept.
    EXPECT_TRUE(text.startsWith(cut.chopped(1))) << cut.toStdString();
    EXPECT_LE(tabularWidth(font, cut), whole / 2);
    // One character more would not have fitted.
    EXPECT_GT(tabularWidth(font, text.left(cut.size()) + QChar(0x2026)), whole / 2);
    // With too little room for any character the ellipsis is returned alone, not an empty text.
    EXPECT_EQ(tabularElided(font, text, 1.0), QString(QChar(0x2026)));
}

// keepsHead and keepsTail say on which side of the ellipsis some text must remain.
struct ElideModeCase {
    const char* name;
    Qt::TextElideMode mode;
    bool keepsHead;
    bool keepsTail;
};

const ElideModeCase kElideModeCases[] = {
    {"Tail", Qt::ElideRight, true, false},
    {"Middle", Qt::ElideMiddle, true, true},
    {"Head", Qt::ElideLeft, false, true},
};

class TabularElideModeTest : public ::testing::TestWithParam<ElideModeCase> {};

// The ellipsis stands where the mode says, and the text kept round it fits its room.
TEST_P(TabularElideModeTest, CutsWhereTheModeSays)
{
    const ElideModeCase& c = GetParam();
    const QFont font = tabularTestFont();
    const QString text = QStringLiteral("project-2027-alpha · build-host-42");
    const double whole = tabularWidth(font, text);
    EXPECT_EQ(tabularElided(font, text, whole, c.mode), text);
    const QString cut = tabularElided(font, text, whole / 2, c.mode);
    EXPECT_LE(tabularWidth(font, cut), whole / 2);
    const qsizetype dot = cut.indexOf(QChar(0x2026));
    ASSERT_GE(dot, 0) << cut.toStdString();
    EXPECT_EQ(cut.count(QChar(0x2026)), 1);
    const QString head = cut.left(dot);
    const QString tail = cut.mid(dot + 1);
    // An empty head or tail passes these two checks, so whether they are empty is compared with
    // the case afterwards.
    EXPECT_TRUE(text.startsWith(head));
    EXPECT_TRUE(text.endsWith(tail));
    EXPECT_EQ(!head.isEmpty(), c.keepsHead) << cut.toStdString();
    EXPECT_EQ(!tail.isEmpty(), c.keepsTail) << cut.toStdString();
    if (c.keepsHead && c.keepsTail) {
        // The middle keeps as much of each end, give or take the odd character.
        EXPECT_LE(std::abs(head.size() - tail.size()), 1) << cut.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TabularElideModeTest, ::testing::ValuesIn(kElideModeCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The columns of ink in `image`, left and right; nullopt when nothing is drawn.
std::optional<std::pair<int, int>> inkColumns(const QImage& image)
{
    std::optional<std::pair<int, int>> columns;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                // The first column with ink sets both ends, later ones move just the right end:
                // ink from 25 to 80 gives (25, 80). One pixel settles a column, hence the break.
                columns = columns ? std::pair(columns->first, x) : std::pair(x, x);
                break;
            }
        }
    }
    return columns;
}

struct AlignCase {
    const char* name;
    Qt::Alignment alignment;
    int left;  // the ink starts at or after this column
    int right; // and ends at or before this one
};

// A rectangle from x = 20 to 220 (exclusive): the text, about 60 wide, keeps to its side.
const AlignCase kAlignCases[] = {
    {"Left", Qt::AlignLeft, 20, 100},
    {"Right", Qt::AlignRight, 140, 220},
    {"Centre", Qt::AlignHCenter, 70, 170},
};

class TabularAlignTest : public ::testing::TestWithParam<AlignCase> {};

TEST_P(TabularAlignTest, DrawsWithinItsRectangleOnItsSide)
{
    const AlignCase& c = GetParam();
    // The image has 20 free columns on both sides of the rectangle, so ink that strays outside it
    // is still captured and counted.
    QImage image(240, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block because it has to end before the image is read.
        QPainter painter(&image);
        painter.setFont(tabularTestFont());
        painter.setPen(Qt::black);
        drawTabular(painter, QRectF(20, 0, 200, 40), c.alignment | Qt::AlignVCenter, u"12:34 %");
    }
    const std::optional<std::pair<int, int>> ink = inkColumns(image);
    ASSERT_TRUE(ink.has_value());
    EXPECT_GE(ink->first, c.left);
    EXPECT_LE(ink->second, c.right);
}

INSTANTIATE_TEST_SUITE_P(Cases, TabularAlignTest, ::testing::ValuesIn(kAlignCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui::kit
