/*
 * Runs a table of menu bar segments through the palette's dotColor and textColor and compares both
 * results with the colours each row expects. A row names its colours as a Shade, and expected()
 * turns that into a colour of the palette under test, so one row serves the light and the dark
 * palette. Segments come from paletteSegment, and with() alters a copy where a row needs a further
 * flag. A separate test holds the monochrome palette to exact colour values, because a comparison
 * through its own accessors would not show that it is black.
 */
#include "ui/menubar/MenuBarPalette.h"

#include "core/MenuBarSegment.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::menubar {
namespace {

using core::MenuBarDangerLevel;
using core::MenuBarSegment;

// A role and not a colour value, so that a row stays true when the light and dark palettes differ.
// Violet is the exception: expected() gives it one literal value for both.
enum class Shade { Gray, Green, Orange, Red, Violet, Base };

struct ColourCase {
    const char* name;
    MenuBarSegment segment;
    Shade dot;
    Shade text;
};

MenuBarSegment paletteSegment(const char* text, MenuBarDangerLevel level)
{
    MenuBarSegment s;
    s.text = QString::fromUtf8(text);
    s.dangerLevel = level;
    return s;
}

// Takes the segment by value, so the change touches a copy and the result can stand inside the
// table's initialiser. The rows' lambdas capture nothing, which is what lets them convert to this
// plain function pointer.
MenuBarSegment with(MenuBarSegment s, void (*change)(MenuBarSegment&))
{
    change(s);
    return s;
}

const ColourCase kColourCases[] = {
    {"NormalIsGreen", paletteSegment("42%", MenuBarDangerLevel::Normal), Shade::Green, Shade::Base},
    {"CautionIsOrange", paletteSegment("80%", MenuBarDangerLevel::Caution), Shade::Orange,
     Shade::Base},
    {"AlertIsRed", paletteSegment("99%", MenuBarDangerLevel::Alert), Shade::Red, Shade::Base},
    {"IdleIsGray", paletteSegment("0%", MenuBarDangerLevel::Idle), Shade::Gray, Shade::Base},
    {"DashIsQuiet", paletteSegment("\u2014", MenuBarDangerLevel::Alert), Shade::Gray, Shade::Gray},
    // The text before a first reading is no placeholder: it keeps its level's colours.
    {"AwaitingReadingIsNotQuiet", paletteSegment("...", MenuBarDangerLevel::Idle), Shade::Gray,
     Shade::Base},
    {"InactiveIsQuiet",
     with(paletteSegment("42%", MenuBarDangerLevel::Alert),
          [](MenuBarSegment& s) { s.isInactive = true; }),
     Shade::Gray, Shade::Gray},
    {"RateLimitedIsOrange",
     with(paletteSegment("42%", MenuBarDangerLevel::Alert),
          [](MenuBarSegment& s) { s.isRateLimited = true; }),
     Shade::Orange, Shade::Orange},
    {"CountdownOnDashIsNotQuiet",
     with(paletteSegment("\u2014", MenuBarDangerLevel::Caution),
          [](MenuBarSegment& s) { s.isResetCountdown = true; }),
     Shade::Orange, Shade::Base},
    {"AgentsOnPlaceholderAreGreen",
     with(paletteSegment("\u2014", MenuBarDangerLevel::Alert),
          [](MenuBarSegment& s) { s.activeAgentCount = 2; }),
     Shade::Green, Shade::Base},
    {"NormalPoolIsViolet",
     with(paletteSegment("42%", MenuBarDangerLevel::Normal),
          [](MenuBarSegment& s) { s.isUsagePool = true; }),
     Shade::Violet, Shade::Base},
    {"CautionPoolIsOrange",
     with(paletteSegment("82%", MenuBarDangerLevel::Caution),
          [](MenuBarSegment& s) { s.isUsagePool = true; }),
     Shade::Orange, Shade::Base},
};

QColor expected(const MenuBarPalette& palette, Shade shade)
{
    switch (shade) {
    case Shade::Gray:
        return palette.gray();
    case Shade::Green:
        return palette.green();
    case Shade::Orange:
        return palette.orange();
    case Shade::Red:
        return palette.red();
    case Shade::Violet:
        return QColor::fromRgb(139, 92, 246);
    case Shade::Base:
        return palette.base();
    }
    // No listed Shade gets here. An enumerator added without a case would yield an invalid QColor,
    // which differs from any valid colour.
    return {};
}

class MenuBarPaletteTest : public ::quillmere::testing::TableTest<ColourCase> {};

TABLE_TEST_P(MenuBarPaletteTest, ColoursTheSegmentByItsState)
{
    const ColourCase& c = GetParam();
    for (const bool dark : {false, true}) {
        const MenuBarPalette palette(dark, false);
        EXPECT_EQ(palette.dotColor(c.segment), expected(palette, c.dot)) << "dark " << dark;
        EXPECT_EQ(palette.textColor(c.segment), expected(palette, c.text)) << "dark " << dark;
    }
}

INSTANTIATE_TABLE(Cases, MenuBarPaletteTest, kColourCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(MenuBarPaletteMonochromeTest, UsesBlackAtRisingAlphas)
{
    // The second argument selects monochrome. The levels then differ in opacity alone: 0.82, 0.90,
    // 0.96 and 1.0 of the same black.
    const MenuBarPalette palette(false, true);
    EXPECT_EQ(palette.gray(), QColor::fromRgbF(0, 0, 0, 0.82F));
    EXPECT_EQ(palette.green(), QColor::fromRgbF(0, 0, 0, 0.90F));
    EXPECT_EQ(palette.orange(), QColor::fromRgbF(0, 0, 0, 0.96F));
    EXPECT_EQ(palette.red(), QColor::fromRgbF(0, 0, 0, 1.0F));
    MenuBarSegment pool = paletteSegment("42%", MenuBarDangerLevel::Normal);
    pool.isUsagePool = true;
    // A normal pool is violet in the coloured palette; here it has the same alpha as any normal
    // segment.
    EXPECT_EQ(palette.dotColor(pool), palette.green());
    MenuBarSegment limited = paletteSegment("42%", MenuBarDangerLevel::Normal);
    limited.isRateLimited = true;
    EXPECT_EQ(palette.textColor(limited), palette.base()); // no orange text in monochrome
}

} // namespace
} // namespace quillmere::ui::menubar
