/*
 * Renders single segments through MenuBarLabel and measures the result: the width and height in
 * points, and single pixels for colours and shapes. Expected widths are summed from item sizes,
 * gaps and textWidth with the same labelFont the label should pick, so no font metrics are written
 * down as numbers. Labels are built at scale 2, which means pixel positions are twice the point
 * positions while LabelImage widths and heights stay in points. A test starts from segment(),
 * changes the settings or fields it is about, and renders.
 */
#include "ui/menubar/MenuBarLabel.h"

#include <QColor>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace quillmere::ui::menubar {
namespace {

using core::MenuBarSegment;
using core::ToolID;

// Flags, delta, second line and agent count keep their defaults, so a test sets just what it
// varies. The text is read as UTF-8 because some cases pass a dash outside ASCII.
MenuBarSegment segment(const char* text)
{
    MenuBarSegment s;
    s.toolID = ToolID::Claude;
    s.text = QString::fromUtf8(text);
    s.dangerLevel = core::MenuBarDangerLevel::Normal;
    return s;
}

// Holds for the default font multiplier, where the row's text is 11 points; tests with a
// multiplier of 1.5 measure at 16.5 instead.
double plainTextWidth(const char* text)
{
    return textWidth(labelFont(11.0, QFont::Medium), QString::fromUtf8(text));
}

// The most opaque pixel right of `fromX` points, unpremultiplied.
QColor strongestPixel(const QImage& image, double fromX)
{
    // Starts at alpha 0 and is replaced on a strictly greater alpha, so the first of equally
    // opaque pixels wins and a blank image gives back transparent black.
    QColor best(Qt::transparent);
    // Points to device pixels: 10 points at ratio 2 start at column 20.
    const int first = static_cast<int>(fromX * image.devicePixelRatio());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = first; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > best.alpha()) {
                best = c;
            }
        }
    }
    return best;
}

// One row set-up and the width of all that stands left of the text, including the gap that follows
// the last item. With a reconnect warning that is 4.32 + 4 + 16 + 4 = 28.32 points.
struct PlainRowCase {
    const char* name;
    bool compact;
    bool countdown;
    bool reconnect;
    bool icon;
    double expectedWidth; // before the text
};

// The row is the items that are there, 4 points apart: warning glyph, icon, a 16-point dot
// image (an 11-point hourglass for a countdown, nothing in compact mode) and the text.
const PlainRowCase kPlainRowCases[] = {
    {"DotThenText", false, false, false, false, 16 + 4},
    {"CompactHasNoDot", true, false, false, false, 0},
    {"CountdownShowsTheHourglass", false, true, false, false, kHourglassAspect * 11 + 4},
    {"CompactCountdownKeepsTheHourglass", true, true, false, false, kHourglassAspect * 11 + 4},
    {"ReconnectLeadsWithTheWarning", false, false, true, false, 12 * 0.36 + 4 + 16 + 4},
    {"IconBeforeTheDot", false, false, false, true, 13 + 4 + 16 + 4},
};

class PlainRowTest : public ::testing::TestWithParam<PlainRowCase> {};

TEST_P(PlainRowTest, PutsItsItemsFourPointsApart)
{
    const PlainRowCase& c = GetParam();
    MenuBarSettings settings;
    settings.compact = c.compact;
    settings.providerIcons = c.icon;
    MenuBarSegment s = segment("42%");
    s.isResetCountdown = c.countdown;
    s.needsReconnect = c.reconnect;
    const LabelImage image = MenuBarLabel(settings, false, 2.0).renderSingleSegment(s);
    // The width is in points, so the scale of 2 does not enter the sum. The tolerance absorbs
    // rounding from adding doubles in another order.
    EXPECT_NEAR(image.width, c.expectedWidth + plainTextWidth("42%"), 1e-9);
    EXPECT_DOUBLE_EQ(image.height, 22.0);
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, PlainRowTest, ::testing::ValuesIn(kPlainRowCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// At 1.5 the dot grows from 16 to 24, the text from 11 to 16.5 and the height from 22 to 33, while
// the gap stays 4. A scaled gap would be 6 and make the row 2 points too wide.
TEST(SingleSegmentTest, PlainRowScalesTheDotButNotTheSpacing)
{
    MenuBarSettings settings;
    settings.providerIcons = false;
    settings.fontSizeMultiplier = 1.5;
    const LabelImage image = MenuBarLabel(settings, false, 2.0).renderSingleSegment(segment("42%"));
    const double text = textWidth(labelFont(16.5, QFont::Medium), QStringLiteral("42%"));
    EXPECT_NEAR(image.width, 24 + 4 + text, 1e-9);
    EXPECT_DOUBLE_EQ(image.height, 33.0);
}

TEST(SingleSegmentTest, CompactRowWithNothingToShowIsAnEmptyImage)
{
    MenuBarSettings settings;
    settings.compact = true;
    settings.providerIcons = false;
    const LabelImage image = MenuBarLabel(settings, false, 2.0).renderSingleSegment(segment(""));
    // One point and not zero: a QImage without width is a null image.
    EXPECT_DOUBLE_EQ(image.width, 1.0);
}

TEST(SingleSegmentTest, DotImageIsSixteenPointsWithAnEightPointDot)
{
    const MenuBarLabel label(MenuBarSettings{}, false, 2.0);
    const QImage plain = label.dotImage(Qt::green, 0);
    // The probes below are pixel positions worked out for a 32-pixel square, so another size ends
    // the test here.
    ASSERT_EQ(plain.size(), QSize(32, 32));
    // 16 px is the centre; the dot's radius is 8 px, 11.28 px with agents.
    EXPECT_GT(plain.pixelColor(22, 16).alpha(), 200);
    // Column 25 starts 9 pixels right of the centre: outside the plain dot's 8, inside the 11.28
    // of the dot with agents. Column 28 starts 12 away and is outside both.
    EXPECT_EQ(plain.pixelColor(25, 16).alpha(), 0);
    EXPECT_EQ(plain.pixelColor(0, 0).alpha(), 0);
    const QImage busy = label.dotImage(Qt::green, 3);
    ASSERT_EQ(busy.size(), QSize(32, 32));
    EXPECT_GT(busy.pixelColor(25, 16).alpha(), 200);
    EXPECT_EQ(busy.pixelColor(28, 16).alpha(), 0);
}

TEST(SingleSegmentTest, DotImageWritesTheAgentCount)
{
    const MenuBarLabel label(MenuBarSettings{}, false, 2.0);
    // Finds the digit by its colour: the dot is pure green, so an opaque pixel with little green
    // belongs to black writing. The alpha limit leaves out the faint pixels at the dot's edge. The
    // call with a count of 0 shows that the dot alone does not trigger it.
    const auto hasDarkPixel = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 200 && c.green() < 100) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_FALSE(hasDarkPixel(label.dotImage(Qt::green, 0)));
    EXPECT_TRUE(hasDarkPixel(label.dotImage(Qt::green, 3)));
}

TEST(SingleSegmentTest, PlainRowShowsTheAgentCountInItsDot)
{
    MenuBarSettings settings;
    settings.providerIcons = false;
    MenuBarSegment busy = segment(""); // the dot alone
    busy.activeAgentCount = 3;
    const LabelImage image = MenuBarLabel(settings, false, 2.0).renderSingleSegment(busy);
    // 16 and not 20: an empty text takes its gap away with it.
    EXPECT_DOUBLE_EQ(image.width, 16.0);
    bool dark = false;
    for (int y = 0; y < image.image.height(); ++y) {
        for (int x = 0; x < image.image.width(); ++x) {
            const QColor c = image.image.pixelColor(x, y);
            dark = dark || (c.alpha() > 200 && c.green() < 100);
        }
    }
    EXPECT_TRUE(dark); // the digit, black on the green dot
}

// The dark flag goes to the label's constructor and decides between black and white text; the
// expected colour is compared channel by channel.
struct TextColourCase {
    const char* name;
    const char* text;
    bool rateLimited;
    bool dark;
    QColor expected;
};

// A quiet text keeps the label colour; only a rate limit colours it.
const TextColourCase kTextColourCases[] = {
    {"QuietTextInLight", "\u2014", false, false, QColor(0, 0, 0)},
    {"QuietTextInDark", "\u2014", false, true, QColor(255, 255, 255)},
    {"NormalText", "42%", false, false, QColor(0, 0, 0)},
    {"QuietRateLimitedIsOrange", "\u2014", true, false, QColor(255, 149, 0)},
};

class PlainRowTextColourTest : public ::testing::TestWithParam<TextColourCase> {};

TEST_P(PlainRowTextColourTest, DrawsTheTextInIt)
{
    const TextColourCase& c = GetParam();
    MenuBarSettings settings;
    settings.compact = true; // nothing but the text
    settings.providerIcons = false;
    MenuBarSegment s = segment(c.text);
    s.isRateLimited = c.rateLimited;
    const LabelImage image = MenuBarLabel(settings, c.dark, 2.0).renderSingleSegment(s);
    const QColor drawn = strongestPixel(image.image, 0);
    // Needed before the colours are compared: a blank image yields transparent black, which would
    // pass the cases that expect black.
    ASSERT_GT(drawn.alpha(), 200);
    EXPECT_NEAR(drawn.red(), c.expected.red(), 24);
    EXPECT_NEAR(drawn.green(), c.expected.green(), 24);
    EXPECT_NEAR(drawn.blue(), c.expected.blue(), 24);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlainRowTextColourTest, ::testing::ValuesIn(kTextColourCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SingleSegmentTest, CompactRiseHasNoIndicatorAndNoGap)
{
    MenuBarSettings settings;
    settings.compact = true;
    settings.providerIcons = false;
    const QFont font = labelFont(10.0, QFont::Medium); // stacked at size factor 1
    // Text and change are stacked in one column as wide as the wider line. The change is measured
    // without its arrow, since a rise drops it in compact mode.
    const double column =
        std::max(textWidth(font, QStringLiteral("42%")), textWidth(font, QStringLiteral("3%")));
    MenuBarSegment rise = segment("42%");
    rise.delta = QStringLiteral("\u25B23%");
    const MenuBarLabel label(settings, false, 2.0);
    EXPECT_NEAR(label.renderSingleSegment(rise).width, column, 1e-9);
    // A fall keeps its minus sign and the gap after it.
    MenuBarSegment fall = rise;
    // The falling arrow becomes a minus sign in front of the column, with 2 points between them,
    // so the row is wider than the rise's by the sign's width plus 2.
    fall.delta = QStringLiteral("\u25BC3%");
    EXPECT_NEAR(label.renderSingleSegment(fall).width,
                textWidth(font, QStringLiteral("\u2212")) + 2 + column, 1e-9);
}

TEST(SingleSegmentTest, CompactSecondLineDropsALetterWithNothingAfterIt)
{
    MenuBarSettings settings;
    settings.compact = true;
    settings.providerIcons = false;
    // Side by side, a leftover letter would widen the row. In a stacked column it could hide
    // beneath the wider first line.
    settings.fontSizeMultiplier = 1.5; // flat: the second line follows the first
    MenuBarSegment s = segment("42%");
    s.secondaryText = QStringLiteral("W: ");
    const LabelImage image = MenuBarLabel(settings, false, 2.0).renderSingleSegment(s);
    EXPECT_NEAR(image.width, textWidth(labelFont(16.5, QFont::Medium), QStringLiteral("42%")),
                1e-9);
}

} // namespace
} // namespace quillmere::ui::menubar
