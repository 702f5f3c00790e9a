/*
 * Checks how a figure inside a text counts from its old value to its new one. The table covers
 * countedText(), which gives the text for a share of the way or nothing when the two texts cannot
 * be matched. The other tests cover countText(), which drives such steps with a spring animation
 * parented to the owner, or reports the new text at once when there is nothing to count.
 */
#include "ui/kit/CountingText.h"

#include "support/TableTest.h"
#include "ui/kit/Spring.h"

#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

namespace quillmere::ui::kit {
namespace {

struct CountedCase {
    const char* name;
    const char* from;
    const char* to;
    double share;
    std::optional<const char*> expected; // none: the change shows at once
};

const CountedCase kCountedCases[] = {
    {"StartsAtTheOldFigure", "42%", "57%", 0.0, "42%"},
    {"HalfwayRoundsToTheNewDecimals", "42%", "57%", 0.5, "50%"},
    {"EndsOnTheNewText", "42%", "57%", 1.0, "57%"},
    {"AnOvershootStaysAtTheEnd", "42%", "57%", 1.08, "57%"},
    {"CountsDown", "57%", "42%", 0.5, "50%"},
    {"WordsAroundTheFigureStay", "Live now: 42% in your tray", "Live now: 57% in your tray", 0.5,
     "Live now: 50% in your tray"},
    {"EveryFigureCounts", "$1.20 \u00b7 3h", "$2.40 \u00b7 5h", 0.5, "$1.80 \u00b7 4h"},
    {"GroupingFollowsTheNewText", "980 tokens", "1,200 tokens", 0.5, "1,090 tokens"},
    {"DecimalsFollowTheNewText", "12.5%", "15.0%", 0.5, "13.8%"},
    {"OtherWordsShowAtOnce", "Found", "42%", 0.5, std::nullopt},
    {"AnotherUnitShowsAtOnce", "1.2M", "980K", 0.5, std::nullopt},
    {"AnotherCountOfFiguresShowsAtOnce", "42% \u00b7 3h", "42%", 0.5, std::nullopt},
    {"NoChangeShowsAtOnce", "42%", "42%", 0.5, std::nullopt},
    {"FromNothingShowsAtOnce", "", "5%", 0.5, std::nullopt},
    {"NoFigureShowsAtOnce", "Connected", "Ready to track", 0.5, std::nullopt},
};

class CountedTextTest : public ::quillmere::testing::TableTest<CountedCase> {};

TABLE_TEST_P(CountedTextTest, ReadsAsFarAsTheCountHasGot)
{
    const CountedCase& row = GetParam();
    const std::optional<QString> text =
        countedText(QString::fromUtf8(row.from), QString::fromUtf8(row.to), row.share);
    if (row.expected) {
        ASSERT_TRUE(text.has_value());
        // Comparing a std::string with the C string checks the characters, not the pointers.
        EXPECT_EQ(text->toStdString(), *row.expected);
    } else {
        // The message is evaluated only when the expectation fails, and then text holds a value,
        // so the dereference is valid.
        EXPECT_FALSE(text.has_value()) << text->toStdString();
    }
}

INSTANTIATE_TABLE(Counting, CountedTextTest, kCountedCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CountTextTest, MatchingTextsCountAlongTheSpringToTheNewText)
{
    QObject owner;
    QStringList shown;
    countText(owner, QStringLiteral("Live now: 42%"), QStringLiteral("Live now: 57%"),
              Spring{0.32, 1.0}, [&shown](const QString& text) { shown.append(text); });
    ASSERT_FALSE(shown.isEmpty());
    // The old text is reported during the call itself, before any time has passed.
    EXPECT_EQ(shown.first(), QStringLiteral("Live now: 42%"));
    auto* count = owner.findChild<SpringAnimation*>();
    ASSERT_NE(count, nullptr);
    EXPECT_DOUBLE_EQ(count->spring().response, 0.32);
    EXPECT_DOUBLE_EQ(count->spring().dampingFraction, 1.0);
    // Setting the time by hand moves the animation without an event loop or a wait. A quarter of
    // the way in, the figure must lie strictly between the two ends.
    count->setCurrentTime(count->duration() / 4);
    const QString early = shown.last();
    EXPECT_NE(early, QStringLiteral("Live now: 42%"));
    EXPECT_NE(early, QStringLiteral("Live now: 57%"));
    count->setCurrentTime(count->duration());
    EXPECT_EQ(shown.last(), QStringLiteral("Live now: 57%"));
}

TEST(CountTextTest, OtherWordsShowAtOnceWithoutACount)
{
    QObject owner;
    QStringList shown;
    countText(owner, QStringLiteral("Connected"), QStringLiteral("Live now: 57%"),
              Spring{0.32, 1.0}, [&shown](const QString& text) { shown.append(text); });
    // Exactly one report is allowed, and no animation may be left under the owner.
    EXPECT_EQ(shown, QStringList{QStringLiteral("Live now: 57%")});
    EXPECT_EQ(owner.findChild<SpringAnimation*>(), nullptr);
}

} // namespace
} // namespace quillmere::ui::kit
