/*
 * Checks what MenuBarLabel::trayContent hands to the tray icon for a set of segments and
 * ultra-compact inputs. The normal label yields readings taken from the segments, the rings style
 * yields readings taken from the ring groups, and the combo styles yield a ready-made glyph
 * instead. Tools without a reading are left out in each form, except that a combo row with no
 * reading at all stays whole. squareInputs() is the common starting point, with Claude unread and
 * Codex read, and tests replace the parts they vary. Some results are also saved as images for
 * viewing.
 */
#include "RingFixtures.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "ui/menubar/MenuBarLabel.h"
#include "ui/menubar/TrayIcon.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>

// The tray's square form of the label: which readings it draws, in which order, with which figures.

namespace quillmere::ui::menubar {
namespace {

using core::MenuBarDangerLevel;
using core::ToolID;

// Where the drawn squares go, to be looked at by hand.
QString squareImagePath(const QString& name)
{
    // Callers pass "combo" or "ring-" plus a case name, so the images do not overwrite one
    // another.
    return quillmere::testing::binaryFile(QStringLiteral("tray-square-") + name +
                                          QStringLiteral(".png"));
}

// usagePercent keeps its default; tests that depend on the tool's share set it themselves.
core::MenuBarSegment squareSegment(ToolID tool, const char* text)
{
    core::MenuBarSegment result;
    result.toolID = tool;
    result.text = QString::fromUtf8(text);
    result.dangerLevel = MenuBarDangerLevel::Normal;
    return result;
}

// Claude first in the order and not read yet; Codex at 23 % of five hours and 41 % of its week.
const QList<core::MenuBarSegment> kSquareSegments = {squareSegment(ToolID::Claude, "\u2014"),
                                                     squareSegment(ToolID::Codex, "23%")};

// Tells one story in several forms, which must agree when changed: Codex's 23 and 41 appear in the
// rings, 23 in its segment and text, and both as shares left in the combo reading, 0.77 and 0.59.
UltraCompactInputs squareInputs()
{
    UltraCompactInputs result;
    // The false on Claude's rings marks them as not read, which differs from a window that was
    // read and stands at 0.
    result.ringGroups = {
        fixtureGroup("claude", {fixtureRing("5-hour", 0, false), fixtureRing("Weekly", 0, false)}),
        fixtureGroup("codex", {fixtureRing("5-hour", 23), fixtureRing("Weekly", 41)})};
    result.visibleSegments = kSquareSegments;
    result.pertinentTool = ToolID::Codex;
    result.pertinentLevel = MenuBarDangerLevel::Normal;
    result.pertinentText = QStringLiteral("Codex: 23%");
    // Claude gets no reading here, so a combo row shows its plain logo in place of a glyph.
    result.comboReading = [](ToolID tool, const std::optional<QString>&, MenuBarDangerLevel) {
        return tool == ToolID::Codex ? std::optional(DescribedComboReading{
                                           ComboReading{0.77, 0.59, ComboReading::Tone::Good, {}},
                                           QStringLiteral("Codex")})
                                     : std::nullopt;
    };
    return result;
}

TEST(SquareLabelTest, WithoutAReadingNoFigure)
{
    const MenuBarLabel label(MenuBarSettings{}, false, 2.0);
    const TrayIconContent content =
        label.trayContent({squareSegment(ToolID::Claude, "\u2014")}, squareInputs());
    // A dash counts as no reading. The inputs do hold Codex's figures, but the normal label goes
    // by the segments it is given, so nothing is drawn from them.
    EXPECT_TRUE(content.readings.isEmpty());
    EXPECT_FALSE(content.glyph);
    EXPECT_EQ(content.foreground, QColor(Qt::black));
}

// The first tool in the order has no reading: the tray draws the next one's, not the empty form.
TEST(SquareLabelTest, NormalLabelDrawsTheToolsWithAReading)
{
    const MenuBarLabel label(MenuBarSettings{}, true, 2.0);
    core::MenuBarSegment codex = squareSegment(ToolID::Codex, "23%");
    codex.usagePercent = 23;
    const TrayIconContent content = label.trayContent(
        {squareSegment(ToolID::Claude, "\u2014"), codex, squareSegment(ToolID::Codex, "41%")},
        squareInputs());
    EXPECT_EQ(content.foreground, QColor(Qt::white)); // a dark panel
    ASSERT_EQ(content.readings.size(), 1); // Codex's right column speaks for no second tool
    EXPECT_EQ(content.readings[0].name, QStringLiteral("Codex"));
    EXPECT_EQ(content.readings[0].figure, QStringLiteral("23"));
    EXPECT_DOUBLE_EQ(content.readings[0].fill, 0.23);
    // The palette is built with the same dark flag as the label, otherwise the two greens need not
    // match.
    EXPECT_EQ(content.readings[0].color, MenuBarPalette(true, false).green());
}

// The figure is the percent the label writes; texts that are no percent show the tool's share,
// truncated as percent texts are.
struct FigureCase {
    const char* name;
    const char* text;
    double usagePercent;
    bool showRemaining;
    const char* figure;
    double fill;
};

// A percent in the text wins over usagePercent: "42%" with 72 used gives 42 and a fill of 0.42.
// Other texts fall back to the share: 61.5 used is written as 61 but fills 0.615, and as share
// left it is 38.5, written 38 with a fill of 0.385. Shares above 100 stop at 100, and "<1" fills
// one hundredth.
const FigureCase kFigureCases[] = {
    {"LabelsPercent", "42%", 72, false, "42", 0.42},
    {"MetricLetterDropped", "S: 42%", 72, false, "42", 0.42},
    {"Decimals", "42.5%", 42.5, false, "42.5", 0.425},
    {"BelowOne", "<1%", 0.4, false, "<1", 0.01},
    {"AmountShowsTheShareTruncated", "$12.30", 61.5, false, "61", 0.615},
    {"CountdownShowsTheShare", "2h 5m", 100, false, "100", 1.0},
    {"AmountAsShareLeft", "$12.30", 61.5, true, "38", 0.385},
    {"OverTheLimitClamped", "$25.00", 125, false, "100", 1.0},
};

class TrayFigureTest : public ::quillmere::testing::TableTest<FigureCase> {};

TABLE_TEST_P(TrayFigureTest, FigureFollowsTheLabel)
{
    const FigureCase& c = GetParam();
    MenuBarSettings settings;
    settings.showRemainingPercentage = c.showRemaining;
    core::MenuBarSegment segment = squareSegment(ToolID::Cursor, c.text);
    segment.usagePercent = c.usagePercent;
    // The figures in squareInputs(), 23 and 41, match no case, so a reading taken from there by
    // mistake would fail.
    const TrayIconContent content =
        MenuBarLabel(settings, false, 2.0).trayContent({segment}, squareInputs());
    // Stops the test before readings[0] is used on an empty list.
    ASSERT_EQ(content.readings.size(), 1);
    EXPECT_EQ(content.readings[0].figure, QString::fromUtf8(c.figure));
    EXPECT_NEAR(content.readings[0].fill, c.fill, 1e-9);
}

INSTANTIATE_TABLE(Cases, TrayFigureTest, kFigureCases,
                  [](const auto& c) { return std::string(c.param.name); });

// The readings come from the ring groups: the segments carry no 41, and the names are the group's
// "codex" plus the window's label, where the normal label writes "Codex". Order follows the rings
// within the group.
TEST(SquareLabelTest, RingsStyleDrawsEveryWindowOfTheToolsWithAReading)
{
    MenuBarSettings settings;
    settings.ultraCompact = true;
    settings.ultraCompactStyle = UltraCompactStyle::Rings;
    const MenuBarLabel label(settings, true, 2.0);
    const TrayIconContent content = label.trayContent(kSquareSegments, squareInputs());
    // Codex's two windows; Claude's empty tracks are left out.
    ASSERT_EQ(content.readings.size(), 2);
    EXPECT_EQ(content.readings[0].name, QStringLiteral("codex 5-hour"));
    EXPECT_EQ(content.readings[0].figure, QStringLiteral("23"));
    EXPECT_EQ(content.readings[1].name, QStringLiteral("codex Weekly"));
    EXPECT_EQ(content.readings[1].figure, QStringLiteral("41"));
    EXPECT_FALSE(content.glyph);
}

TEST(SquareLabelTest, RowOfAllToolsKeepsTheOnesWithAReading)
{
    MenuBarSettings settings;
    settings.ultraCompact = true;
    settings.ultraCompactStyle = UltraCompactStyle::ComboNumber;
    settings.ultraCompactScope = MenuBarUltraCompactScope::All;
    const MenuBarLabel label(settings, false, 2.0);
    // The label itself shows Claude's logo (15) and Codex's glyph (20), 4 apart.
    EXPECT_DOUBLE_EQ(label.ultraCompactContent(squareInputs()).width, 39);
    // The tray's row is drawn anew without Claude, so it shrinks from 15 + 4 + 20 = 39 points to
    // Codex's 20.
    const TrayIconContent square = label.trayContent(kSquareSegments, squareInputs());
    // The glyph is optional and is dereferenced below, so the test must end here if there is none.
    ASSERT_TRUE(square.glyph);
    square.glyph->save(squareImagePath(QStringLiteral("combo")));
    // Size in points: the pixel width divided by the image's ratio of 2.
    EXPECT_DOUBLE_EQ(square.glyph->deviceIndependentSize().width(), 20);
    // With no reading anywhere the row stays whole.
    UltraCompactInputs unread = squareInputs();
    // Both texts stand for no reading, while comboReading still answers for Codex. The segments'
    // texts therefore decide who is dropped, not the combo reading.
    unread.visibleSegments = {squareSegment(ToolID::Claude, "\u2014"),
                              squareSegment(ToolID::Codex, "...")};
    // An empty optional equals no image, so this also proves that a glyph is present.
    EXPECT_EQ(label.trayContent(unread.visibleSegments, unread).glyph,
              label.ultraCompactContent(unread).image);
}

// With the scope left at its default, the tray takes over the label's image pixel for pixel;
// nothing is filtered out or redrawn differently.
TEST(SquareLabelTest, PertinentGlyphIsTheLabelsOwn)
{
    MenuBarSettings settings;
    settings.ultraCompact = true;
    settings.ultraCompactStyle = UltraCompactStyle::ComboLogo;
    const MenuBarLabel label(settings, false, 2.0);
    EXPECT_EQ(label.trayContent(kSquareSegments, squareInputs()).glyph,
              label.ultraCompactContent(squareInputs()).image);
}

// Rings round where the normal label truncates: 12.5 becomes 13, and 37.5 used leaves 62.5,
// written 63. A share of 0.4 is "0" here, not "<1", and 130 used is held to 100, or to 0 when the
// share left is shown.
struct RingFigureCase {
    const char* name;
    double used;
    bool showRemaining;
    const char* figure;
};

// The tray's ring figures are the rings' own numbers: clamped, halves away from zero.
const RingFigureCase kRingFigureCases[] = {
    {"HalfRoundsUp", 12.5, false, "13"},        {"BelowHalfStays", 12.49, false, "12"},
    {"LeftHalfRoundsUp", 37.5, true, "63"},     {"NearlyFull", 99.6, false, "100"},
    {"OverTheLimitClamped", 130, false, "100"}, {"OverTheLimitLeavesNothing", 130, true, "0"},
    {"BelowOneIsNought", 0.4, false, "0"},
};

class TrayRingFigureTest : public ::quillmere::testing::TableTest<RingFigureCase> {};

TABLE_TEST_P(TrayRingFigureTest, FigureIsTheRingsNumber)
{
    const RingFigureCase& c = GetParam();
    MenuBarSettings settings;
    settings.ultraCompact = true;
    settings.ultraCompactStyle = UltraCompactStyle::Rings;
    settings.showRemainingPercentage = c.showRemaining;
    UltraCompactInputs inputs = squareInputs();
    // A single ring gives exactly one reading. Its value replaces Codex's 23, which the segments
    // still carry, so the figure must come from the ring.
    inputs.ringGroups = {fixtureGroup("codex", {fixtureRing("5-hour", c.used)})};
    const TrayIconContent content =
        MenuBarLabel(settings, false, 2.0).trayContent(kSquareSegments, inputs);
    ASSERT_EQ(content.readings.size(), 1);
    EXPECT_EQ(content.readings[0].figure, QString::fromUtf8(c.figure));
    // Drawn at 22 points and scale 2, that is 44 pixels, for viewing. The case name is part of the
    // file name as well as the test name, so it must suit both.
    drawTrayIcon(content, 22, 2.0)
        .save(squareImagePath(QStringLiteral("ring-") + QString::fromUtf8(c.name)));
}

INSTANTIATE_TABLE(Cases, TrayRingFigureTest, kRingFigureCases,
                  [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace quillmere::ui::menubar
