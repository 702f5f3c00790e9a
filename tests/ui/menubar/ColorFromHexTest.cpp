/*
 * Runs a table of strings through colorFromHex and checks that a well-formed one gives its colour
 * and a malformed one gives an empty optional. The suite is parameterized, so a new case needs
 * only a new row.
 */
#include "ui/menubar/ColorFromHex.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::menubar {
namespace {

struct HexCase {
    const char* name;
    const char* text;
    std::optional<QColor> expected;
};

// A sign takes one of the six places: "+FFFFF" is read as 0x0FFFFF, hence red 15, and "-00001" is
// refused because it is below zero.
const HexCase kHexCases[] = {
    {"HashSixDigits", "#FF8000", QColor::fromRgb(255, 128, 0, 255)},
    {"LowerCaseNoHash", "ff8000", QColor::fromRgb(255, 128, 0, 255)},
    {"SurroundingWhiteSpace", "  #FF8000\n", QColor::fromRgb(255, 128, 0, 255)},
    {"EightDigitsCarryOpacity", "#FF800080", QColor::fromRgb(255, 128, 0, 128)},
    {"PlusSignCounts", "+FFFFF", QColor::fromRgb(15, 255, 255, 255)},
    {"MinusZeroIsBlack", "-00000", QColor::fromRgb(0, 0, 0, 255)},
    {"MinusNonZeroRefused", "-00001", std::nullopt},
    {"ThreeDigitsRefused", "#FFF", std::nullopt},
    {"TwoHashesRefused", "##FF8000", std::nullopt},
    {"NonHexDigitRefused", "#FF80G0", std::nullopt},
    {"EmptyRefused", "", std::nullopt},
    {"WhiteSpaceOnlyRefused", " \t\n", std::nullopt},
    {"SignAloneRefused", "+", std::nullopt},
    {"InnerSpaceRefused", "FF 800", std::nullopt},
};

class ColorFromHexTest : public ::quillmere::testing::TableTest<HexCase> {};

TABLE_TEST_P(ColorFromHexTest, ReadsOrRefuses)
{
    const HexCase& c = GetParam();
    const std::optional<QColor> color = colorFromHex(QString::fromUtf8(c.text));
    // Ends the test on a mismatch, so the expected value read below is known to be present.
    ASSERT_EQ(color.has_value(), c.expected.has_value());
    if (color) {
        EXPECT_EQ(color->rgba(), c.expected->rgba());
    }
}

INSTANTIATE_TABLE(Cases, ColorFromHexTest, kHexCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui::menubar
