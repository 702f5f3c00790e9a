/*
 * Checks how a ComboReading is put into words and toned. Countdown cases are offsets from one
 * fixed instant, so their results do not depend on the real time; the other tests build readings
 * by hand and compare the full spoken text, or map danger levels to tones.
 */
#include "ui/menubar/ComboReading.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::menubar {
namespace {

const base::Instant kNow = base::Instant::fromSecondsSince1970(1'800'000'000);

struct CountdownCase {
    const char* name;
    double seconds;
    std::optional<QString> expected;
};

// The value is rounded up before the unit is picked: 3570 s is 59.5 minutes, which becomes 60 and
// so reads "1h". Likewise 84600 s is 23.5 hours, which becomes 24 and reads "1d".
const CountdownCase kCountdownCases[] = {
    {"OneSecondIsOneMinute", 1, QStringLiteral("1m")},
    {"FiftyNineMinutes", 59 * 60, QStringLiteral("59m")},
    {"SixtyMinutesBecomeAnHour", 3570, QStringLiteral("1h")},
    {"TwentyThreeHours", 23 * 3600, QStringLiteral("23h")},
    {"TwentyFourHoursBecomeADay", 84600, QStringLiteral("1d")},
    {"NowIsNone", 0, std::nullopt},
    {"PastIsNone", -30, std::nullopt},
};

class ComboCountdownTest : public testing::TestWithParam<CountdownCase> {};

TEST_P(ComboCountdownTest, RoundsUpInTheLargestUnitThatFits)
{
    const CountdownCase& c = GetParam();
    EXPECT_EQ(ComboReading::countdownText(kNow + c.seconds, kNow), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComboCountdownTest, testing::ValuesIn(kCountdownCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ComboReadingTest, DescribesRingDotsAndCountdown)
{
    const QString hours = QStringLiteral("5 hours");
    EXPECT_EQ((ComboReading{0.42, std::nullopt, ComboReading::Tone::Good, std::nullopt})
                  .accessibilityText(hours, std::nullopt),
              QStringLiteral("42% left of 5 hours"));
    // The second share, 0.5, stays unspoken because no name is passed for it; 0.004 rounds down to
    // 0%.
    EXPECT_EQ((ComboReading{0.004, 0.5, ComboReading::Tone::Good, std::nullopt})
                  .accessibilityText(hours, std::nullopt),
              QStringLiteral("0% left of 5 hours"));
    EXPECT_EQ((ComboReading{0.0, 0.7, ComboReading::Tone::Spent, QStringLiteral("2h")})
                  .accessibilityText(hours, QStringLiteral("weekly")),
              QStringLiteral("spent, back in 2h \u00B7 0% left of 5 hours \u00B7 weekly 70% left"));
}

// Caution and Alert share one tone, and none of the four levels gives Spent.
TEST(ComboReadingTest, ToneFollowsTheDangerLevel)
{
    using core::MenuBarDangerLevel;
    EXPECT_EQ(ComboReading::toneFor(MenuBarDangerLevel::Idle), ComboReading::Tone::Idle);
    EXPECT_EQ(ComboReading::toneFor(MenuBarDangerLevel::Normal), ComboReading::Tone::Good);
    EXPECT_EQ(ComboReading::toneFor(MenuBarDangerLevel::Caution), ComboReading::Tone::Close);
    EXPECT_EQ(ComboReading::toneFor(MenuBarDangerLevel::Alert), ComboReading::Tone::Close);
}

} // namespace
} // namespace quillmere::ui::menubar
