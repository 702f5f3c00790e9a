/*
 * Checks how usage windows are turned into a compact reading: a share left for the ring, an
 * optional second share for the dots, a tone, a countdown and a spoken description. The small
 * steps are tested first, namely the countdown text, the description and the tone for a danger
 * level. The last table then runs them together through comboReadingFromWindows(). Used
 * percentages go in, while shares left between 0 and 1 come out.
 */
#include "model/ComboReading.h"

#include "support/TableTest.h"
#include "widgets/contract/WidgetToolSnapshot.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::menubar {
namespace {

const base::Instant kComboReadingNow = base::Instant::fromSecondsSince1970(1'800'000'000);

struct CountdownCase {
    const char* name;
    // Distance from the fixed instant to the reset; zero or a negative value means that the reset
    // has been reached.
    double seconds;
    std::optional<QString> expected;
};

// Each unit is rounded up before the next one is tried. 3570 seconds are 59.5 minutes, rounded up
// to 60 and therefore shown as "1h"; 84600 seconds are 23.5 hours, rounded up to 24 and shown as
// "1d". A reset that is due or past has no text.
const CountdownCase kCountdownCases[] = {
    {"OneSecondIsOneMinute", 1, QStringLiteral("1m")},
    {"FiftyNineMinutes", 59 * 60, QStringLiteral("59m")},
    {"SixtyMinutesBecomeAnHour", 3570, QStringLiteral("1h")},
    {"TwentyThreeHours", 23 * 3600, QStringLiteral("23h")},
    {"TwentyFourHoursBecomeADay", 84600, QStringLiteral("1d")},
    {"NowIsNone", 0, std::nullopt},
    {"PastIsNone", -30, std::nullopt},
};

class ComboCountdownTest : public ::quillmere::testing::TableTest<CountdownCase> {};

TABLE_TEST_P(ComboCountdownTest, RoundsUpInTheLargestUnitThatFits)
{
    const CountdownCase& c = GetParam();
    EXPECT_EQ(ComboReading::countdownText(kComboReadingNow + c.seconds, kComboReadingNow),
              c.expected);
}

INSTANTIATE_TABLE(Cases, ComboCountdownTest, kCountdownCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ComboReadingTest, DescribesRingDotsAndCountdown)
{
    const QString hours = QStringLiteral("5 hours");
    EXPECT_EQ((ComboReading{0.42, std::nullopt, ComboReading::Tone::Good, std::nullopt})
                  .accessibilityText(hours, std::nullopt),
              QStringLiteral("42% left of 5 hours"));
    // A share of 0.004 rounds to 0%, but the text does not say "spent", since that word depends on
    // the tone. The dots are left out of the text because no name is given for them.
    EXPECT_EQ((ComboReading{0.004, 0.5, ComboReading::Tone::Good, std::nullopt})
                  .accessibilityText(hours, std::nullopt),
              QStringLiteral("0% left of 5 hours"));
    // With the Spent tone the countdown comes first, followed by the ring and then the dots under
    // their own name.
    EXPECT_EQ((ComboReading{0.0, 0.7, ComboReading::Tone::Spent, QStringLiteral("2h")})
                  .accessibilityText(hours, QStringLiteral("weekly")),
              QStringLiteral("spent, back in 2h \u00B7 0% left of 5 hours \u00B7 weekly 70% left"));
}

// Caution and Alert share one tone. None of these levels gives Spent, which comes from the windows
// themselves.
TEST(ComboReadingTest, ToneFollowsTheDangerLevel)
{
    using core::MenuBarDangerLevel;
    EXPECT_EQ(ComboReading::toneFor(MenuBarDangerLevel::Idle), ComboReading::Tone::Idle);
    EXPECT_EQ(ComboReading::toneFor(MenuBarDangerLevel::Normal), ComboReading::Tone::Good);
    EXPECT_EQ(ComboReading::toneFor(MenuBarDangerLevel::Caution), ComboReading::Tone::Close);
    EXPECT_EQ(ComboReading::toneFor(MenuBarDangerLevel::Alert), ComboReading::Tone::Close);
}

using core::MenuBarDangerLevel;

// The windows of one account: (label, used percent, seconds until reset; none: no reset).
struct WindowSpec {
    const char* label;
    // Can exceed 100, as one row below does.
    double used;
    std::optional<double> resetIn;
};

struct FromWindowsCase {
    const char* name;
    QList<WindowSpec> windows;
    MenuBarDangerLevel level;
    std::optional<DescribedComboReading> expected;
};

// Puts the tool's name in front of the text, so it has to match the name passed to
// comboReadingFromWindows() below.
DescribedComboReading described(double ring, std::optional<double> dots, ComboReading::Tone tone,
                                std::optional<QString> countdown, const char* text)
{
    return {ComboReading{ring, dots, tone, std::move(countdown)},
            QStringLiteral("Claude \u00B7 ") + QString::fromUtf8(text)};
}

// A spent window overrides the tone of the danger level, and only then is there a countdown, taken
// from the window that is spent. 104 used is held at a share of 0.0, and its reset in 7000
// seconds, a little under two hours, reads "2h". A window whose reset has passed counts as unused:
// 100 used becomes 100% left. Without a reset the tone is still Spent, but the description leaves
// the word out.
const FromWindowsCase kFromWindowsCases[] = {
    {"NoWindowsNoReading", {}, MenuBarDangerLevel::Normal, std::nullopt},
    {"OneWindowHasNoDots",
     {{"5h", 58, 3600}},
     MenuBarDangerLevel::Normal,
     described(0.42, std::nullopt, ComboReading::Tone::Good, std::nullopt, "42% left of 5 hours")},
    {"TwoWindowsKeepTheSecondName",
     {{"5h", 20, 3600}, {"Week", 30, 86400}},
     MenuBarDangerLevel::Caution,
     described(0.8, 0.7, ComboReading::Tone::Close, std::nullopt,
               "80% left of 5 hours \u00B7 Week 70% left")},
    {"PassedResetCountsAsUnused",
     {{"5h", 100, -10}, {"Week", 30, 86400}},
     MenuBarDangerLevel::Alert,
     described(1.0, 0.7, ComboReading::Tone::Close, std::nullopt,
               "100% left of 5 hours \u00B7 Week 70% left")},
    {"SpentFirstCountsDownToItsReset",
     {{"5h", 104, 7000}, {"Week", 30, 86400}},
     MenuBarDangerLevel::Alert,
     described(0.0, 0.7, ComboReading::Tone::Spent, QStringLiteral("2h"),
               "spent, back in 2h \u00B7 0% left of 5 hours \u00B7 Week 70% left")},
    {"SpentSecondCountsDownToItsReset",
     {{"5h", 10, 3600}, {"Week", 100, 2 * 86400}},
     MenuBarDangerLevel::Alert,
     described(0.9, 0.0, ComboReading::Tone::Spent, QStringLiteral("2d"),
               "spent, back in 2d \u00B7 90% left of 5 hours \u00B7 Week 0% left")},
    {"SpentWithoutResetHasNoCountdown",
     {{"Month", 100, std::nullopt}},
     MenuBarDangerLevel::Alert,
     described(0.0, std::nullopt, ComboReading::Tone::Spent, std::nullopt, "0% left of month")},
};

class ComboFromWindowsTest : public ::quillmere::testing::TableTest<FromWindowsCase> {};

TABLE_TEST_P(ComboFromWindowsTest, ReadsTheFirstTwoWindows)
{
    const FromWindowsCase& c = GetParam();
    QList<widgets::WidgetUsageWindow> windows;
    for (const WindowSpec& spec : c.windows) {
        widgets::WidgetUsageWindow window;
        window.id = QString::fromUtf8(spec.label);
        window.label = QString::fromUtf8(spec.label);
        window.usedPercent = spec.used;
        // A window without a reset keeps resetAt as it was constructed, which is how the row
        // without a countdown is expressed.
        if (spec.resetIn) {
            window.resetAt = kComboReadingNow + *spec.resetIn;
        }
        windows.append(window);
    }
    // Compares the optional results as a whole, so an empty list of windows has to give no reading
    // rather than one with zeros.
    EXPECT_EQ(comboReadingFromWindows(windows, QStringLiteral("Claude"), c.level, kComboReadingNow),
              c.expected);
}

INSTANTIATE_TABLE(Cases, ComboFromWindowsTest, kFromWindowsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui::menubar
