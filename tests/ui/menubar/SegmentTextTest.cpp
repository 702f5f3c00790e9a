/*
 * Checks how a segment's text is turned into what the menu bar shows, and the two parsing helpers
 * for metric prefixes and numbers with a unit. The table runs whole strings through both display
 * options, while the last two tests call the helpers directly. Text that doesn't fit an expected
 * form comes back unchanged.
 */
#include "ui/menubar/SegmentText.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::menubar {
namespace {

struct DisplayCase {
    const char* name;
    const char* text;
    // When false, a leading "S: " is removed; the countdown after it is converted either way.
    bool metricLabels;
    // When true, the smaller unit is dropped: "3d 4h" becomes "3d". One hour is exempt, so "1h
    // 30m" still reads "1:30" and doesn't lose half an hour.
    bool shortCountdowns;
    const char* expected;
};

// Only the part before a middle dot is converted. A rejected prefix such as "5:" blocks conversion
// of the rest too, and minutes must be below 60 to form a clock, where they are padded to two
// digits.
const DisplayCase kDisplayCases[] = {
    {"ClockFormWithLabel", "S: 2h 5m", true, false, "S: 2:05"},
    {"ClockFormWithoutLabel", "S: 2h 5m", false, false, "2:05"},
    {"ShortenedWithLabel", "S: 2h 5m", true, true, "S: 2h"},
    {"OneHourIsNotShortened", "1h 30m", true, true, "1:30"},
    {"DaysShortened", "3d 4h", true, true, "3d"},
    {"DaysKeptWithoutShortening", "3d 4h", true, false, "3d 4h"},
    {"MinutesOnly", "45m", true, false, "0:45"},
    {"TailAfterMiddleDotUntouched", "62% \u00B7 2h 5m", true, true, "62% \u00B7 2h 5m"},
    {"HeadBeforeMiddleDotShortened", "3d 4h \u00B7 2h 5m", true, true, "3d \u00B7 2h 5m"},
    {"PercentUnchanged", "42%", true, false, "42%"},
    {"DashUnchanged", "\u2014", true, false, "\u2014"},
    {"TwoCharactersAreNoPrefix", "S:", true, false, "S:"},
    {"DigitIsNoPrefix", "5: 2h 5m", true, false, "5: 2h 5m"},
    {"SixtyMinutesAreNoClock", "2h 60m", true, false, "2h 60m"},
    {"KeptLetterWhenShortened", "W 3d 4h", true, true, "W 3d"},
};

class SegmentDisplayTextTest : public ::quillmere::testing::TableTest<DisplayCase> {};

TABLE_TEST_P(SegmentDisplayTextTest, ShowsTheTextAsTheMenuBarDoes)
{
    const DisplayCase& c = GetParam();
    EXPECT_EQ(segmentDisplayText(QString::fromUtf8(c.text), c.metricLabels, c.shortCountdowns),
              QString::fromUtf8(c.expected));
}

INSTANTIATE_TABLE(Cases, SegmentDisplayTextTest, kDisplayCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SplitMetricPrefixTest, TrimsSpacesAndTabsAfterTheColon)
{
    // The trailing space goes as well, so the rest can be compared or parsed directly.
    const MetricSplit split = splitMetricPrefix(QStringLiteral("W:\t 40% "));
    EXPECT_EQ(split.letter, QChar(u'W'));
    EXPECT_EQ(split.rest, QStringLiteral("40%"));
}

TEST(ParseUnitNumberTest, NeedsDigitsBeforeTheUnit)
{
    // The whole text before the unit must be digits. Failure is nullopt, which stays distinct from
    // a real zero.
    EXPECT_EQ(parseUnitNumber(QStringLiteral("12h"), u'h'), 12);
    EXPECT_EQ(parseUnitNumber(QStringLiteral("h"), u'h'), std::nullopt);
    EXPECT_EQ(parseUnitNumber(QStringLiteral("1xh"), u'h'), std::nullopt);
    EXPECT_EQ(parseUnitNumber(QStringLiteral("12m"), u'h'), std::nullopt);
}

} // namespace
} // namespace quillmere::ui::menubar
