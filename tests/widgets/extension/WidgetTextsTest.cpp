/*
 * Checks the helpers that turn numbers, times and tool keys into widget text, colours and links,
 * by means of two tables. The rows of the text table call the helpers themselves, so their results
 * exist before a test runs and the shared test body only compares strings. The colour table keeps
 * raw text instead and parses it inside the test, because a refused text has to be told apart from
 * a parsed colour.
 */
#include "widgets/extension/WidgetTexts.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillmere::widgets::extension {
namespace {

struct TextCase {
    // Becomes part of the GoogleTest name, so it must be unique within its table and hold only
    // letters, digits and underscores.
    const char* name;
    // Computed while kTextCases is initialised, before main() runs. A helper that crashes
    // therefore stops the whole program instead of failing one row.
    QString actual;
    QString expected;
};

class WidgetTextsTest : public ::quillmere::testing::TableTest<TextCase> {};

TABLE_TEST_P(WidgetTextsTest, ReadsAsDesigned)
{
    EXPECT_EQ(GetParam().actual, GetParam().expected);
}

// Only the difference between two such instants matters to the age rows. The large base still
// leaves a double far finer than a tenth of a second, so 59.9 stays below the minute.
base::Instant at(double seconds)
{
    return base::Instant::fromSecondsSince1970(1'800'000'000 + seconds);
}

// Ordered comparisons with NaN are all false, so a plain lower and upper bound check would not
// catch it; the percent row pins it to "0%".
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The age helpers take the present first and the older instant second. They differ below a minute:
// 59.9 s is "now" in one, 59 s is "59s ago" in the other. Large figures keep one decimal, so 1260
// / 1000 = 1.26 reads "$1.3k". Brand colours match the bare lower-case key exactly: "Claude" and
// "claude:work" both get the grey of an unknown tool. A null and an empty key give the same
// general link.
const TextCase kTextCases[] = {
    {"PercentBelowZero", clampedPercentText(-3), "0%"},
    {"PercentFractionDropped", clampedPercentText(99.99), "99%"},
    {"PercentCapped", clampedPercentText(12345), "999%"},
    {"PercentNotANumber", clampedPercentText(kNaN), "0%"},
    // The seconds round to the nearest whole second first, a half up; then the minutes are cut.
    {"HoursMinutesBelowHalfMinute", hoursMinutesText(29.4), "now"},
    {"HoursMinutes59Point4Seconds", hoursMinutesText(59.4), "now"},
    {"HoursMinutes59Point5SecondsRoundUp", hoursMinutesText(59.5), "0:01"},
    {"HoursMinutesMinute", hoursMinutesText(60), "0:01"},
    {"HoursMinutes119Point4Seconds", hoursMinutesText(119.4), "0:01"},
    {"HoursMinutes119Point5Seconds", hoursMinutesText(119.5), "0:02"},
    {"HoursMinutes2h29m59Point4Seconds", hoursMinutesText(2 * 3600 + 29 * 60 + 59.4), "2:29"},
    {"HoursMinutes2h29m59Point6Seconds", hoursMinutesText(2 * 3600 + 29 * 60 + 59.6), "2:30"},
    {"HoursMinutesHalfSecondShortOfTheDay", hoursMinutesText(86399.5), "24:00"},
    {"HoursMinutesDay", hoursMinutesText(86400), "24:00"},
    {"HoursMinutesTwoDigits", hoursMinutesText(3725), "1:02"},
    {"HoursMinutesNegative", hoursMinutesText(-600), "now"},
    {"AgeFuture", relativeAgeText(at(0), at(30)), "now"},
    {"AgeJustUnderMinute", relativeAgeText(at(59.9), at(0)), "now"},
    {"AgeOneMinute", relativeAgeText(at(60), at(0)), "1m ago"},
    {"AgeMinutesCut", relativeAgeText(at(3599), at(0)), "59m ago"},
    {"AgeOneHour", relativeAgeText(at(3600), at(0)), "1h ago"},
    {"AgeHoursCut", relativeAgeText(at(7199), at(0)), "1h ago"},
    {"UpdatedAgoAbsent", updatedAgoText(at(0), std::nullopt), "\u2014"},
    {"UpdatedAgoSeconds", updatedAgoText(at(59), at(0)), "59s ago"},
    {"UpdatedAgoMinute", updatedAgoText(at(60), at(0)), "1m ago"},
    {"UpdatedAgoHour", updatedAgoText(at(3600), at(0)), "1h ago"},
    // A reading stamped ahead of this computer's clock is new, not "-5s ago".
    {"UpdatedAgoFuture", updatedAgoText(at(0), at(5)), "0s ago"},
    {"Tokens999", tokenCountText(999), "999"},
    {"TokensThousand", tokenCountText(1000), "1.0k"},
    {"TokensMillionAndHalf", tokenCountText(1'500'000), "1.5M"},
    {"TokensBillion", tokenCountText(2'000'000'000), "2.0B"},
    {"TokensTrillion", tokenCountText(1'000'000'000'000), "1.0T"},
    {"TokensNegative", tokenCountText(-5), "-5"},
    {"CostTiny", costText(0.004), "<$0.01"},
    {"CostZero", costText(0), "$0.00"},
    {"CostCents", costText(12.345), "$12.35"},
    {"CostThousands", costText(1260), "$1.3k"},
    {"CostMillions", costText(2'000'000), "$2.0M"},
    {"ModelShortened", shortModelName(QStringLiteral("claude-opus-4-latest")), "opus-4"},
    {"ModelCodex", shortModelName(QStringLiteral("codex-mini")), "mini"},
    {"ModelCaseKept", shortModelName(QStringLiteral("Claude-opus")), "Claude-opus"},
    {"BrandClaude", brandColorHex(QStringLiteral("claude")), "D97757"},
    {"BrandOpencode", brandColorHex(QStringLiteral("opencode")), "FF8A4C"},
    {"BrandCapitalised", brandColorHex(QStringLiteral("Claude")), "6B7280"},
    {"BrandUnknown", brandColorHex(QStringLiteral("zai")), "6B7280"},
    {"BrandAccountKey", brandColorHex(QStringLiteral("claude:work")), "6B7280"},
    {"LinkTool", toolURL(QStringLiteral("claude")).toString(), "quillmere://tool/claude"},
    {"LinkAccount", toolURL(QStringLiteral("codex:work")).toString(),
     "quillmere://tool/codex:work"},
    {"LinkAbsent", toolURL(std::nullopt).toString(), "quillmere://open"},
    {"LinkEmpty", toolURL(QString()).toString(), "quillmere://open"},
};

INSTANTIATE_TABLE(Cases, WidgetTextsTest, kTextCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct HexCase {
    const char* name;
    const char* text;
    // Absent when the text must be refused. qRgb() sets alpha to 0xFF, so comparing with rgba()
    // also demands an opaque colour.
    std::optional<QRgb> expected;
};

class HexColorTest : public ::quillmere::testing::TableTest<HexCase> {};

TABLE_TEST_P(HexColorTest, ParsesSixDigitsOnly)
{
    const std::optional<QColor> color = hexColor(QString::fromUtf8(GetParam().text));
    // Has to stop the test on a mismatch: if a colour came back for a text that should be refused,
    // the line below would dereference an empty optional.
    ASSERT_EQ(color.has_value(), GetParam().expected.has_value());
    if (color) {
        EXPECT_EQ(color->rgba(), *GetParam().expected);
    }
}

// Blanks around the text and one leading hash are dropped, then exactly six hex digits must
// remain. Eight digits are refused too, so alpha cannot be given.
const HexCase kHexCases[] = {
    {"HashBlanksAndBreak", " #d97757\n", qRgb(0xD9, 0x77, 0x57)},
    {"Bare", "D97757", qRgb(0xD9, 0x77, 0x57)},
    {"FiveDigits", "D9775", std::nullopt},
    {"SevenDigits", "D977570", std::nullopt},
    {"WithAlpha", "D97757FF", std::nullopt},
    {"NotHex", "D9775G", std::nullopt},
    {"Empty", "", std::nullopt},
    {"TwoHashes", "##D97757", std::nullopt},
    // Six characters that a number reader would take, but not six hex digits.
    {"HexPrefix", "0x7757", std::nullopt},
    {"PlusSign", "+97757", std::nullopt},
    {"BlankAfterHash", "# 97757", std::nullopt},
    {"InnerBlank", "D97 57", std::nullopt},
};

INSTANTIATE_TABLE(Cases, HexColorTest, kHexCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::widgets::extension
