#include "RingFixtures.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "ui/menubar/MenuBarLabel.h"

#include <gtest/gtest.h>

#include <string>

// The tray's square form of the label: which tools' readings it draws, in which order.

namespace quillmere::ui::menubar {
namespace {

using core::MenuBarDangerLevel;
using core::ToolID;

// Where the drawn squares go, to be looked at by hand.
QString squareImagePath(const QString& name)
{
    return quillmere::testing::binaryFile(QStringLiteral("tray-square-") + name +
                                          QStringLiteral(".png"));
}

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

UltraCompactInputs squareInputs()
{
    UltraCompactInputs result;
    result.ringGroups = {
        fixtureGroup("claude", {fixtureRing("5-hour", 0, false), fixtureRing("Weekly", 0, false)}),
        fixtureGroup("codex", {fixtureRing("5-hour", 23), fixtureRing("Weekly", 41)})};
    result.visibleSegments = kSquareSegments;
    result.pertinentTool = ToolID::Codex;
    result.pertinentLevel = MenuBarDangerLevel::Normal;
    result.pertinentText = QStringLiteral("Codex: 23%");
    result.comboReading = [](ToolID tool, const std::optional<QString>&, MenuBarDangerLevel) {
        return tool == ToolID::Codex ? std::optional(DescribedComboReading{
                                           ComboReading{0.77, 0.59, ComboReading::Tone::Good, {}},
                                           QStringLiteral("Codex")})
                                     : std::nullopt;
    };
    return result;
}

struct SquareCase {
    const char* name;
    int rings;
    double width;
    double height;
};

// Rings of 18 points, 3 apart: one alone, two side by side, three and four two by two, never more.
const SquareCase kSquareCases[] = {
    {"One", 1, 18, 18},
    {"Two", 2, 39, 18},
    {"Three", 3, 39, 39},
    {"Four", 4, 39, 39},
    {"FiveLeaveTheFifthToTheToolTip", 5, 39, 39},
};

class SquareRingsTest : public ::quillmere::testing::TableTest<SquareCase> {};

TABLE_TEST_P(SquareRingsTest, FitsTheRingsIntoASquare)
{
    const SquareCase& c = GetParam();
    QList<MenuBarRingGroup> groups;
    for (int i = 0; i < c.rings; ++i) {
        groups.append(fixtureGroup("tool", {fixtureRing("Usage", 20.0 * i)}));
    }
    const LabelImage image = MenuBarLabel(MenuBarSettings{}, false, 2.0).squareRings(groups);
    image.image.save(squareImagePath(QString::fromUtf8(c.name)));
    EXPECT_DOUBLE_EQ(image.width, c.width);
    EXPECT_DOUBLE_EQ(image.height, c.height);
}

INSTANTIATE_TABLE(Cases, SquareRingsTest, kSquareCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(SquareLabelTest, WithoutAReadingTheEmptyForm)
{
    const MenuBarLabel label(MenuBarSettings{}, false, 2.0);
    EXPECT_EQ(label.squareRings({}).image, label.emptyImage().image);
    EXPECT_EQ(label.squareContent({squareSegment(ToolID::Claude, "\u2014")}, squareInputs()).image,
              label.emptyImage().image);
}

// The first tool in the order has no reading: the tray draws the next one's, not the empty form.
TEST(SquareLabelTest, NormalLabelDrawsTheToolsWithAReading)
{
    const MenuBarLabel label(MenuBarSettings{}, false, 2.0);
    const LabelImage square = label.squareContent(kSquareSegments, squareInputs());
    square.image.save(squareImagePath(QStringLiteral("codex-after-claude")));
    EXPECT_DOUBLE_EQ(square.width, 18); // one ring: Codex's five hours
    EXPECT_EQ(square.image,
              label.squareRings({fixtureGroup("codex", {fixtureRing("5-hour", 23)})}).image);
}

TEST(SquareLabelTest, RingsStyleDrawsEveryWindowOfTheToolsWithAReading)
{
    MenuBarSettings settings;
    settings.ultraCompact = true;
    settings.ultraCompactStyle = UltraCompactStyle::Rings;
    const MenuBarLabel label(settings, true, 2.0);
    const LabelImage square = label.squareContent(kSquareSegments, squareInputs());
    square.image.save(squareImagePath(QStringLiteral("rings-dark")));
    EXPECT_DOUBLE_EQ(square.width, 39); // Codex's two windows; Claude's empty tracks are left out
    EXPECT_DOUBLE_EQ(square.height, 18);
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
    const LabelImage square = label.squareContent(kSquareSegments, squareInputs());
    square.image.save(squareImagePath(QStringLiteral("combo")));
    EXPECT_DOUBLE_EQ(square.width, 20);
    // With no reading anywhere the row stays whole.
    UltraCompactInputs unread = squareInputs();
    unread.visibleSegments = {squareSegment(ToolID::Claude, "\u2014"),
                              squareSegment(ToolID::Codex, "...")};
    EXPECT_DOUBLE_EQ(label.squareContent(unread.visibleSegments, unread).width,
                     label.ultraCompactContent(unread).width);
}

TEST(SquareLabelTest, PertinentGlyphIsTheLabelsOwn)
{
    MenuBarSettings settings;
    settings.ultraCompact = true;
    settings.ultraCompactStyle = UltraCompactStyle::ComboLogo;
    const MenuBarLabel label(settings, false, 2.0);
    EXPECT_EQ(label.squareContent(kSquareSegments, squareInputs()).image,
              label.ultraCompactContent(squareInputs()).image);
}

} // namespace
} // namespace quillmere::ui::menubar
