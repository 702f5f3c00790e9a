/*
 * Checks what a UsagePoolCard shows for a given UsagePoolSummary: its labels, their colours, the
 * usage bar and the accessible name. Helpers build a summary, the card lays it out as child
 * widgets, and the tests look those children up by object name and read them back. The card is
 * never shown on screen, so visibility is judged relative to the card, and layout is forced by
 * rendering it to an image. Several tests save such an image to a file as well.
 */
#include "providers/claude/pool/UsagePoolCard.h"

#include "providers/claude/pool/UsagePoolBar.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace quillmere::providers::claude {
namespace {

// By percent used, the bar is green below 50, yellow from 50, orange from 75 and red from 90. The
// text colours are compared with the same constants.
const QColor kGreen(52, 199, 89);
const QColor kYellow(255, 204, 0);
const QColor kOrange(255, 149, 0);
const QColor kRed(255, 59, 48);

// Builds one subscription whose remaining share is derived from the used one, so 37.5 used leaves
// 62.5. The reset is a number of seconds, and nullopt means none is known. The id is the title in
// lower case, so titles that differ only in case would share an id.
UsagePoolMemberSummary member(const char* title, double used, std::optional<double> nextReset,
                              bool stale)
{
    UsagePoolMemberSummary result;
    result.id = QString::fromLatin1(title).toLower();
    result.title = QString::fromLatin1(title);
    result.providerName = QStringLiteral("Claude");
    result.usedPercent = used;
    result.remainingPercent = 100.0 - used;
    result.nextReset = nextReset;
    result.isStale = stale;
    return result;
}

// Builds a summary that always has two members, whatever the configured count, so passing 3 models
// one subscription without data. The combined figures are set directly rather than worked out from
// the members, and the recommended member need not be one of the two.
UsagePoolSummary pool(double used, double elapsed, qsizetype configured = 2,
                      std::optional<UsagePoolMemberSummary> recommended = {})
{
    UsagePoolSummary summary;
    summary.configuredCount = configured;
    summary.members = {member("Work", used, {}, false), member("Home", used, {}, false)};
    summary.combinedUsedPercent = used;
    summary.combinedElapsedPercent = elapsed;
    summary.recommended = std::move(recommended);
    return summary;
}

class UsagePoolCardTest : public ::testing::Test {
protected:
    // The text of the label named `name`, nullopt when the card does not show it.
    static std::optional<QString> text(const UsagePoolCard& card, const char* name)
    {
        const QLabel* label = find(card, name);
        return label ? std::optional(label->text()) : std::nullopt;
    }

    // A label that is not shown gives an invalid QColor, which equals none of the expected
    // colours, so a missing label fails the comparison.
    static QColor color(const UsagePoolCard& card, const char* name)
    {
        const QLabel* label = find(card, name);
        return label ? label->palette().color(QPalette::WindowText) : QColor();
    }

    // Finds a label by object name and treats a hidden one as absent. isVisibleTo asks whether the
    // label would be visible if the card were, whereas isVisible would be false for all labels
    // here because the card itself is never shown.
    static const QLabel* find(const UsagePoolCard& card, const char* name)
    {
        const QLabel* label = card.findChild<QLabel*>(QString::fromLatin1(name));
        return label && label->isVisibleTo(&card) ? label : nullptr;
    }

    static void render(UsagePoolCard& card, const char* name)
    {
        // The width is fixed before adjustSize so that the height is worked out for 320 pixels,
        // with long texts wrapped or cut to that width.
        card.setFixedWidth(320);
        card.adjustSize();
        const QString path = quillmere::testing::renderFile(QString::fromLatin1(name));
        // save returns false when the file cannot be written, which fails the test and prints the
        // path.
        EXPECT_TRUE(card.grab().save(path)) << path.toStdString();
    }
};

struct PaceTextCase {
    const char* name;
    double points;
    const char* text;
};

const PaceTextCase kPaceTextCases[] = {
    {"Zero", 0, "On pace"},
    {"JustUnderTwo", 1.4, "On pace"},
    {"RoundsUpToTwo", 1.6, "+2% over pace"},
    {"BehindUnderTwo", -1.49, "On pace"},
    {"BehindRoundsAway", -7.5, "8% under pace"},
    {"Ahead", 15, "+15% over pace"},
};

class UsagePoolPaceTextTest : public ::quillmere::testing::TableTest<PaceTextCase> {};

TABLE_TEST_P(UsagePoolPaceTextTest, NamesThePace)
{
    EXPECT_EQ(UsagePoolCard::paceText(GetParam().points), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TABLE(Cases, UsagePoolPaceTextTest, kPaceTextCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(UsagePoolPercentTextTest, RoundsHalfAwayFromZero)
{
    EXPECT_EQ(UsagePoolCard::percentText(42.5), QStringLiteral("43%"));
    EXPECT_EQ(UsagePoolCard::percentText(99.4), QStringLiteral("99%"));
    EXPECT_EQ(UsagePoolCard::percentText(0), QStringLiteral("0%"));
}

struct BarColorCase {
    double used;
    QColor color;
};

// Pairs of values on either side of each threshold: 49.9 is still green and 50 already yellow, so
// each bound belongs to the higher level.
const BarColorCase kBarColorCases[] = {
    {0, kGreen},   {49.9, kGreen},  {50, kYellow}, {74.9, kYellow},
    {75, kOrange}, {89.9, kOrange}, {90, kRed},    {100, kRed},
};

class UsagePoolBarColorTest : public ::quillmere::testing::TableTest<BarColorCase> {};

TABLE_TEST_P(UsagePoolBarColorTest, ColoursTheBarByUse)
{
    // Elapsed stays at 0 in each row, so the colour is seen to change with use alone.
    UsagePoolCard card(pool(GetParam().used, 0));
    const auto* bar = card.findChild<UsagePoolBar*>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->fillColor(), GetParam().color);
}

INSTANTIATE_TABLE(Cases, UsagePoolBarColorTest, kBarColorCases);

TEST_F(UsagePoolCardTest, WithoutMembersShowsHeaderAndWaitingTextOnly)
{
    UsagePoolSummary summary;
    summary.configuredCount = 3;
    UsagePoolCard card(summary);
    EXPECT_EQ(text(card, "titleText"), QStringLiteral("Usage Pool"));
    EXPECT_EQ(text(card, "countText"), QStringLiteral("3 subscriptions"));
    EXPECT_EQ(text(card, "waitingText"),
              QStringLiteral("Waiting for limit data from the selected subscriptions."));
    EXPECT_FALSE(text(card, "usedText"));
    EXPECT_FALSE(text(card, "coverageText"));
    // This lookup ignores visibility, so the bar must not exist at all while the card is waiting;
    // hiding it would not be enough.
    EXPECT_FALSE(card.findChild<UsagePoolBar*>());
    render(card, "usage-pool-card-waiting.png");
}

TEST_F(UsagePoolCardTest, ShowsCombinedUseAndPaceInTheLevelColour)
{
    UsagePoolCard card(pool(99.4, 60));
    EXPECT_EQ(text(card, "usedText"), QStringLiteral("99% used"));
    EXPECT_EQ(text(card, "elapsedText"), QStringLiteral("60% of windows elapsed"));
    // The pace is used minus elapsed: 99.4 - 60 = 39.4, shown as +39%.
    EXPECT_EQ(text(card, "paceText"), QStringLiteral("+39% over pace"));
    EXPECT_EQ(color(card, "usedText"), kRed);
    EXPECT_FALSE(text(card, "waitingText"));
    EXPECT_FALSE(text(card, "useNowText"));
}

TEST_F(UsagePoolCardTest, FullPoolIsRedEvenOnPace)
{
    // Only half a point ahead, which alone would not colour the pace text, yet at 100% used the
    // text must be red. The long title and stale flag also put a crowded row into the saved image.
    UsagePoolCard card(pool(100, 99.5, 2, member("A very long subscription name", 100, {}, true)));
    EXPECT_EQ(text(card, "paceText"), QStringLiteral("On pace"));
    EXPECT_EQ(color(card, "usedText"), kRed);
    EXPECT_EQ(color(card, "paceText"), kRed);
    render(card, "usage-pool-card-full.png");
}

TEST_F(UsagePoolCardTest, ColourFollowsTheUnroundedPace)
{
    // The lead is 1.6 points, which the text rounds to 2, but the colour compares the unrounded
    // value with 2 and stays green. The next card leads by exactly 2 and turns orange.
    UsagePoolCard slightlyAhead(pool(51.6, 50));
    EXPECT_EQ(text(slightlyAhead, "paceText"), QStringLiteral("+2% over pace"));
    EXPECT_EQ(color(slightlyAhead, "paceText"), kGreen);
    UsagePoolCard ahead(pool(52, 50));
    EXPECT_EQ(color(ahead, "paceText"), kOrange);
}

struct RecommendationCase {
    const char* name;
    std::optional<double> nextReset;
    bool stale;
    // Expected text of the lower line, where nullopt means that the label is not shown. A known
    // reset takes precedence over the note about cached data, so a stale member with a reset shows
    // just the reset.
    std::optional<QString> lower;
};

const RecommendationCase kRecommendationCases[] = {
    {"FreshWithoutReset", {}, false, {}},
    {"StaleWithoutReset", {}, true, QStringLiteral("Cached data")},
    {"FreshWithReset", 7500, false, QStringLiteral("Resets in 2h 5m")},
    {"StaleWithReset", 7500, true, QStringLiteral("Resets in 2h 5m")},
};

// Takes the label helpers from the card fixture and the table parameter from TableRow.
class UsagePoolRecommendationTest : public UsagePoolCardTest,
                                    public ::quillmere::testing::TableRow<RecommendationCase> {};

TABLE_TEST_P(UsagePoolRecommendationTest, ShowsTheSubscriptionToUse)
{
    const RecommendationCase& c = GetParam();
    // 37.5 used leaves 62.5, which shows as 63% available, and 7500 seconds are 2 hours and 5
    // minutes.
    UsagePoolCard card(pool(40, 40, 2, member("Work", 37.5, c.nextReset, c.stale)));
    EXPECT_EQ(text(card, "useNowText"), QStringLiteral("Use now"));
    EXPECT_EQ(text(card, "recommendedTitle"), QStringLiteral("Work"));
    EXPECT_EQ(text(card, "availableText"), QStringLiteral("63% available"));
    EXPECT_EQ(text(card, "resetText"), c.lower);
}

INSTANTIATE_TABLE(Cases, UsagePoolRecommendationTest, kRecommendationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(UsagePoolCardTest, SaysHowManySubscriptionsHaveData)
{
    // Three are configured and two have data, so the coverage line appears; with two of two it is
    // left out.
    UsagePoolCard partial(pool(40, 40, 3));
    EXPECT_EQ(text(partial, "coverageText"),
              QStringLiteral("2 of 3 subscriptions have limit data."));
    UsagePoolCard complete(pool(40, 40, 2));
    EXPECT_FALSE(text(complete, "coverageText"));
}

TEST_F(UsagePoolCardTest, BarFillStaysWithinTheTrack)
{
    for (const double used : {0.0, 100.0}) {
        UsagePoolCard card(pool(used, 50));
        // Rendering must come before the width is read, since it is what gives the bar its
        // laid-out size in a card that is never shown.
        render(card, used > 0 ? "usage-pool-card-bar-full.png" : "usage-pool-card-bar-empty.png");
        const auto* bar = card.findChild<UsagePoolBar*>();
        ASSERT_TRUE(bar);
        ASSERT_GT(bar->width(), 0);
        EXPECT_EQ(bar->fillWidth(), used / 100.0 * bar->width());
    }
    // 130% of a 200 pixel track would be 260, so the fill must be capped at 200. The bar stands
    // alone here and gets its size from resize, with no layout involved.
    UsagePoolBar over(130, kRed);
    over.resize(200, 6);
    EXPECT_EQ(over.fillWidth(), 200.0);
}

TEST_F(UsagePoolCardTest, NewSummaryReplacesTheContent)
{
    // Starts in the waiting state, so the new summary has to remove the old content as well as add
    // its own.
    UsagePoolCard card(UsagePoolSummary{});
    card.setSummary(pool(30, 20, 3, member("Home", 30, 3600, false)));
    EXPECT_FALSE(text(card, "waitingText"));
    EXPECT_EQ(text(card, "recommendedTitle"), QStringLiteral("Home"));
    // findChildren also counts hidden labels, so the old title must already have left the card
    // when setSummary returns. Deleting it later through the event loop would leave two here.
    EXPECT_EQ(card.findChildren<QLabel*>(QStringLiteral("titleText")).size(), 1);
    EXPECT_TRUE(card.accessibleName().contains(QStringLiteral("Use now, Home")));
    render(card, "usage-pool-card.png");
}

} // namespace
} // namespace quillmere::providers::claude
