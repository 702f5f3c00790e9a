/*
 * Builds usage pool cards from hand-made summaries and checks what they show: texts, colours, bar
 * fill and the recommended subscription. Small builders make the summaries, and the fixture reads
 * the card back through its named child labels, treating a hidden label as absent. The static text
 * helpers are tested on their own with tables of values. Some tests also save a picture of the
 * card, but nothing compares those pictures.
 */
#include "ui/popover/UsagePoolCard.h"

#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/popover/UsagePoolBar.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace quillmere::ui::popover {
namespace {

// The card draws the pool's records.
using namespace providers::claude;

const QColor kGreen(52, 199, 89);
const QColor kYellow(255, 204, 0);
const QColor kOrange(255, 149, 0);
const QColor kRed(255, 59, 48);

// The remaining share is the complement of the used one, so 37.5 used leaves 62.5.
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

// The summary holds two members whatever `configured` says, so 3 means that one subscription has
// no data. The combined figures are set directly, not worked out from the members, which lets a
// test pick any pair of use and elapsed time.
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
    static std::optional<QString> text(const ui::popover::UsagePoolCard& card, const char* name)
    {
        const QLabel* label = find(card, name);
        return label ? std::optional(label->text()) : std::nullopt;
    }

    // Gives an invalid colour when the label is not shown, so a comparison with a level colour
    // fails instead of reading a missing label.
    static QColor color(const ui::popover::UsagePoolCard& card, const char* name)
    {
        const QLabel* label = find(card, name);
        return label ? label->palette().color(QPalette::WindowText) : QColor();
    }

    // The tests do not show the card as a window, so isVisible() would be false for its labels.
    // isVisibleTo() asks whether the label would appear if the card did.
    static const QLabel* find(const ui::popover::UsagePoolCard& card, const char* name)
    {
        const QLabel* label = card.findChild<QLabel*>(QString::fromLatin1(name));
        return label && label->isVisibleTo(&card) ? label : nullptr;
    }

    // The width is fixed before adjustSize() so that the height follows from it. grab() draws the
    // card without showing it, and the check fails only if the file cannot be saved.
    static void render(ui::popover::UsagePoolCard& card, const char* name)
    {
        card.setFixedWidth(320);
        card.adjustSize();
        const QString path = quillmere::testing::renderFile(QString::fromLatin1(name));
        EXPECT_TRUE(card.grab().save(path)) << path.toStdString();
    }
};

struct PaceTextCase {
    const char* name;
    double points;
    const char* text;
};

// The points are rounded first and then compared with 2: 1.6 becomes 2 and is named, while 1.4 and
// -1.49 become 1 and -1 and count as on pace. Halves round away from zero, so -7.5 reads as 8,
// with "under" in place of the sign.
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
    EXPECT_EQ(ui::popover::UsagePoolCard::paceText(GetParam().points),
              QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TABLE(Cases, UsagePoolPaceTextTest, kPaceTextCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(UsagePoolPercentTextTest, RoundsHalfAwayFromZero)
{
    // Rounding half to even would give 42% here.
    EXPECT_EQ(ui::popover::UsagePoolCard::percentText(42.5), QStringLiteral("43%"));
    EXPECT_EQ(ui::popover::UsagePoolCard::percentText(99.4), QStringLiteral("99%"));
    EXPECT_EQ(ui::popover::UsagePoolCard::percentText(0), QStringLiteral("0%"));
}

struct BarColorCase {
    double used;
    QColor color;
};

// Each pair of rows sits on the two sides of a threshold, and 50, 75 and 90 belong to the higher
// level. The unrounded use decides: 49.9 is still green although it rounds to 50.
const BarColorCase kBarColorCases[] = {
    {0, kGreen},   {49.9, kGreen},  {50, kYellow}, {74.9, kYellow},
    {75, kOrange}, {89.9, kOrange}, {90, kRed},    {100, kRed},
};

class UsagePoolBarColorTest : public ::quillmere::testing::TableTest<BarColorCase> {};

TABLE_TEST_P(UsagePoolBarColorTest, ColoursTheBarByUse)
{
    // With nothing elapsed the pool is far ahead of pace in most rows, yet the low ones stay
    // green: the bar's colour depends on use, not on pace.
    ui::popover::UsagePoolCard card(pool(GetParam().used, 0));
    const auto* bar = card.findChild<ui::popover::UsagePoolBar*>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->fillColor(), GetParam().color);
}

INSTANTIATE_TABLE(Cases, UsagePoolBarColorTest, kBarColorCases);

TEST_F(UsagePoolCardTest, WithoutMembersShowsHeaderAndWaitingTextOnly)
{
    UsagePoolSummary summary;
    summary.configuredCount = 3;
    ui::popover::UsagePoolCard card(summary);
    EXPECT_EQ(text(card, "titleText"), QStringLiteral("Usage Pool"));
    EXPECT_EQ(text(card, "countText"), QStringLiteral("3 subscriptions"));
    EXPECT_EQ(text(card, "waitingText"),
              QStringLiteral("Waiting for limit data from the selected subscriptions."));
    // text() gives nullopt for a label that is missing or hidden, so a visible label with an empty
    // text would fail here.
    EXPECT_FALSE(text(card, "usedText"));
    EXPECT_FALSE(text(card, "coverageText"));
    EXPECT_FALSE(card.findChild<ui::popover::UsagePoolBar*>());
    render(card, "usage-pool-card-waiting.png");
}

TEST_F(UsagePoolCardTest, ShowsCombinedUseAndPaceInTheLevelColour)
{
    // The pace is use minus elapsed share: 99.4 - 60 = 39.4, shown as +39%. The use is over 90,
    // hence red.
    ui::popover::UsagePoolCard card(pool(99.4, 60));
    EXPECT_EQ(text(card, "usedText"), QStringLiteral("99% used"));
    EXPECT_EQ(text(card, "elapsedText"), QStringLiteral("60% of windows elapsed"));
    EXPECT_EQ(text(card, "paceText"), QStringLiteral("+39% over pace"));
    EXPECT_EQ(color(card, "usedText"), kRed);
    EXPECT_FALSE(text(card, "waitingText"));
    EXPECT_FALSE(text(card, "useNowText"));
}

TEST_F(UsagePoolCardTest, FullPoolIsRedEvenOnPace)
{
    // The pace is only 100 - 99.5 = 0.5 points, which would be green in a pool that is not full.
    // The long title gives the saved picture a name that is hard to fit in 320 pixels.
    ui::popover::UsagePoolCard card(
        pool(100, 99.5, 2, member("A very long subscription name", 100, {}, true)));
    EXPECT_EQ(text(card, "paceText"), QStringLiteral("On pace"));
    EXPECT_EQ(color(card, "usedText"), kRed);
    EXPECT_EQ(color(card, "paceText"), kRed);
    render(card, "usage-pool-card-full.png");
}

TEST_F(UsagePoolCardTest, ColourFollowsTheUnroundedPace)
{
    // 51.6 - 50 = 1.6 rounds to 2 in the text, but the colour compares the unrounded 1.6 with 2
    // and stays green. At exactly 2 points it turns orange.
    ui::popover::UsagePoolCard slightlyAhead(pool(51.6, 50));
    EXPECT_EQ(text(slightlyAhead, "paceText"), QStringLiteral("+2% over pace"));
    EXPECT_EQ(color(slightlyAhead, "paceText"), kGreen);
    ui::popover::UsagePoolCard ahead(pool(52, 50));
    EXPECT_EQ(color(ahead, "paceText"), kOrange);
}

struct RecommendationCase {
    const char* name;
    std::optional<double> nextReset;
    bool stale;
    std::optional<QString> lower;
};

// 7500 seconds are 2 hours and 5 minutes. A known reset time takes the lower line even when the
// data is stale; "Cached data" appears only without one, and fresh data without a reset leaves the
// line out.
const RecommendationCase kRecommendationCases[] = {
    {"FreshWithoutReset", {}, false, {}},
    {"StaleWithoutReset", {}, true, QStringLiteral("Cached data")},
    {"FreshWithReset", 7500, false, QStringLiteral("Resets in 2h 5m")},
    {"StaleWithReset", 7500, true, QStringLiteral("Resets in 2h 5m")},
};

class UsagePoolRecommendationTest : public UsagePoolCardTest,
                                    public ::quillmere::testing::TableRow<RecommendationCase> {};

TABLE_TEST_P(UsagePoolRecommendationTest, ShowsTheSubscriptionToUse)
{
    const RecommendationCase& c = GetParam();
    ui::popover::UsagePoolCard card(pool(40, 40, 2, member("Work", 37.5, c.nextReset, c.stale)));
    EXPECT_EQ(text(card, "useNowText"), QStringLiteral("Use now"));
    EXPECT_EQ(text(card, "recommendedTitle"), QStringLiteral("Work"));
    // 100 - 37.5 = 62.5, and the half rounds up to 63.
    EXPECT_EQ(text(card, "availableText"), QStringLiteral("63% available"));
    EXPECT_EQ(text(card, "resetText"), c.lower);
}

INSTANTIATE_TABLE(Cases, UsagePoolRecommendationTest, kRecommendationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The combined use, the elapsed share, the pace and the share left set their digits in cells, so
// they keep their width as the pool's figures change whatever the font.
TEST_F(UsagePoolCardTest, ItsPercentsSetTheirDigitsInCells)
{
    ui::popover::UsagePoolCard card(pool(40, 40, 2, member("Work", 37.5, 7500, false)));
    for (const char* name : {"usedText", "elapsedText", "paceText", "availableText"}) {
        // The cast gives null both for a missing label and for a plain QLabel, so the assertion
        // below covers both.
        const auto* label = dynamic_cast<const ui::kit::ElidedLabel*>(
            card.findChild<QLabel*>(QString::fromLatin1(name)));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_TRUE(label->hasMonospacedDigits()) << name;
    }
}

TEST_F(UsagePoolCardTest, SaysHowManySubscriptionsHaveData)
{
    // pool() supplies two members, so three configured subscriptions leave one without data. When
    // the counts match, the line is left out.
    ui::popover::UsagePoolCard partial(pool(40, 40, 3));
    EXPECT_EQ(text(partial, "coverageText"),
              QStringLiteral("2 of 3 subscriptions have limit data."));
    ui::popover::UsagePoolCard complete(pool(40, 40, 2));
    EXPECT_FALSE(text(complete, "coverageText"));
}

TEST_F(UsagePoolCardTest, BarFillStaysWithinTheTrack)
{
    for (const double used : {0.0, 100.0}) {
        ui::popover::UsagePoolCard card(pool(used, 50));
        // Rendering comes before the measuring because it sizes the card and lays it out; until
        // then the bar's width means nothing.
        render(card, used > 0 ? "usage-pool-card-bar-full.png" : "usage-pool-card-bar-empty.png");
        const auto* bar = card.findChild<ui::popover::UsagePoolBar*>();
        ASSERT_TRUE(bar);
        ASSERT_GT(bar->width(), 0);
        // An exact comparison works at these two ends, where the factor is exactly 0 or 1.
        EXPECT_EQ(bar->fillWidth(), used / 100.0 * bar->width());
    }
    // Use over 100 is held at the full track: 130% of 200 would be 260.
    ui::popover::UsagePoolBar over(130, kRed);
    over.resize(200, 6);
    EXPECT_EQ(over.fillWidth(), 200.0);
}

TEST_F(UsagePoolCardTest, NewSummaryReplacesTheContent)
{
    ui::popover::UsagePoolCard card(UsagePoolSummary{});
    card.setSummary(pool(30, 20, 3, member("Home", 30, 3600, false)));
    EXPECT_FALSE(text(card, "waitingText"));
    EXPECT_EQ(text(card, "recommendedTitle"), QStringLiteral("Home"));
    // findChildren() also returns hidden labels, so a title left under the card from the first
    // summary would make this 2.
    EXPECT_EQ(card.findChildren<QLabel*>(QStringLiteral("titleText")).size(), 1);
    EXPECT_TRUE(card.accessibleName().contains(QStringLiteral("Use now, Home")));
    render(card, "usage-pool-card.png");
}

} // namespace
} // namespace quillmere::ui::popover
