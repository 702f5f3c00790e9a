/*
 * Checks the reset card's wording through its static functions, then builds real cards and looks
 * inside them for named child widgets. Times are offsets from one fixed moment that is passed in
 * as now, so results don't depend on the day the tests run. The text cases come from a table; the
 * other tests make a small group of resets with group() and compare exact labels, symbols,
 * alignment or colours.
 */
#include "ui/popover/ClaudeLimitResetCard.h"

#include "support/TableTest.h"
#include "system/Symbols.h"
#include "ui/kit/ElidedLabel.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace quillmere::ui {
namespace {

using providers::claude::ClaudeLimitResetGroup;

// 2027-01-15 08:00 UTC.
const base::Instant kLimitResetNow = base::Instant::fromSecondsSince1970(1'800'000'000);
// The sentence that closes the tool tip; it is spelled out here so that a change of wording in the
// card fails the test.
const QString kOnlyShows = QStringLiteral("Quillmere only shows your resets and never uses one.");

struct UntilCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* name;
    // Counted from kLimitResetNow; a negative value lies in the past.
    double secondsAhead;
    bool expectsYear;
    bool expectsTime;
};

// From 15 January 2027 08:00 UTC the rows land on 18 January 2027, 25 January 2027, one hour
// earlier the same day, and 10 January 2028. Only the last crosses into another year, though it is
// less than a full year ahead.
const UntilCase kUntilCases[] = {
    {"ThreeDaysAheadHasTime", 3 * 86400.0, false, true},
    {"TenDaysAheadDateOnly", 10 * 86400.0, false, false},
    {"PastHasTime", -3600.0, false, true},
    {"NextYearHasYear", 360 * 86400.0, true, false},
};

class ClaudeLimitResetUntilTest : public ::quillmere::testing::TableTest<UntilCase> {};

TABLE_TEST_P(ClaudeLimitResetUntilTest, AddsYearAndTimeOnlyWhenDue)
{
    const UntilCase& c = GetParam();
    // The UTC calendar keeps the expected date the same whatever time zone the machine is set to.
    const QString text = ClaudeLimitResetCard::untilText(kLimitResetNow + c.secondsAhead,
                                                         kLimitResetNow, base::Calendar::utc());
    // The base moment is in 2027, so finding 2028 in the text can only come from a printed year; a
    // colon stands for a printed time.
    EXPECT_EQ(text.contains(QStringLiteral("2028")), c.expectsYear) << text.toStdString();
    EXPECT_EQ(text.contains(QLatin1Char(':')), c.expectsTime) << text.toStdString();
    // Hours and minutes, never seconds.
    EXPECT_LE(text.count(QLatin1Char(':')), 1) << text.toStdString();
}

INSTANTIATE_TABLE(Cases, ClaudeLimitResetUntilTest, kUntilCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Id and title are fixed because the tests vary only the count, the expiry and the detail.
ClaudeLimitResetGroup group(qint64 count, std::optional<base::Instant> expiresAt,
                            std::optional<QString> detail)
{
    ClaudeLimitResetGroup result;
    result.id = QStringLiteral("g");
    result.title = QStringLiteral("Session reset");
    result.count = count;
    result.expiresAt = expiresAt;
    result.detail = std::move(detail);
    return result;
}

TEST(ClaudeLimitResetCardTest, TooltipWithoutExpiryHoldsDetailAndFixedSentence)
{
    const QString help = ClaudeLimitResetCard::helpText(
        group(1, std::nullopt, QStringLiteral("Clears your 5-hour limit.")), kLimitResetNow);
    // With no expiry there is no line about it: the detail, one line break and the fixed sentence
    // are the whole text.
    EXPECT_EQ(help, QStringLiteral("Clears your 5-hour limit.\n") + kOnlyShows);
}

TEST(ClaudeLimitResetCardTest, ExpiryPhraseNamesOneOrAll)
{
    // Twenty days ahead is far enough that a row would drop the time, as the ten-day case above
    // does, which makes the colon check below meaningful.
    const base::Instant expiry = kLimitResetNow + 20 * 86400.0;
    const std::optional<QString> one =
        ClaudeLimitResetCard::expiryPhrase(group(1, expiry, std::nullopt), kLimitResetNow);
    const std::optional<QString> three =
        ClaudeLimitResetCard::expiryPhrase(group(3, expiry, std::nullopt), kLimitResetNow);
    // Stops here if either phrase is missing, since reading an empty optional is undefined.
    ASSERT_TRUE(one && three);
    EXPECT_TRUE(one->startsWith(QStringLiteral("Expires "))) << one->toStdString();
    EXPECT_TRUE(three->startsWith(QStringLiteral("All 3 expire "))) << three->toStdString();
    // The tooltip's date always carries the time, even weeks ahead.
    EXPECT_TRUE(one->contains(QLatin1Char(':')));
}

TEST(ClaudeLimitResetCardTest, RowsShowCountAndOptionalExpiry)
{
    const ClaudeLimitResetCard card({group(12, std::nullopt, std::nullopt)}, std::nullopt,
                                    kLimitResetNow);
    const QLabel* count = card.findChild<QLabel*>(QStringLiteral("count"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), QStringLiteral("×12"));
    EXPECT_EQ(count->accessibleName(), QStringLiteral("12 available"));
    // Goes through every label of the card, because an expiry text could turn up in a label other
    // than the count.
    for (const QLabel* label : card.findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().startsWith(QStringLiteral("until ")))
            << label->text().toStdString();
    }
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("advice")), nullptr);
}

// The count sets its digits in cells of one width, so the counts of the rows line up at their
// trailing edge whatever the font; the row's tool tip shows over it.
TEST(ClaudeLimitResetCardTest, TheCountSetsItsDigitsInCells)
{
    const ClaudeLimitResetCard card({group(12, std::nullopt, std::nullopt)}, std::nullopt,
                                    kLimitResetNow);
    // The lookup goes by QLabel and object name; the cast then proves the kind of label, and gives
    // null for a plain QLabel.
    const auto* count =
        dynamic_cast<const kit::ElidedLabel*>(card.findChild<QLabel*>(QStringLiteral("count")));
    ASSERT_NE(count, nullptr);
    EXPECT_TRUE(count->hasMonospacedDigits());
    // Qt passes a tool tip event on to the parent when the widget has no tip of its own, so a text
    // here would hide the row's.
    EXPECT_TRUE(count->toolTip().isEmpty());
    EXPECT_GE(count->minimumWidth(), 18);
    // The mask drops the vertical flags, which would otherwise make the comparison fail.
    EXPECT_EQ(count->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

TEST(ClaudeLimitResetCardTest, LinkOpensTheUsagePage)
{
    EXPECT_EQ(ClaudeLimitResetCard::usagePageURL().path(), QStringLiteral("/settings/usage"));
    EXPECT_EQ(ClaudeLimitResetCard::usagePageURL().scheme(), QStringLiteral("https"));
}

// The header leads with the reset symbol; the link's arrow is our symbol drawn after its text,
// not a character of a font.
TEST(ClaudeLimitResetCardTest, HeaderAndLinkCarryTheirSymbols)
{
    ClaudeLimitResetCard card({group(2, std::nullopt, std::nullopt)}, std::nullopt, kLimitResetNow);
    card.resize(320, card.sizeHint().height());
    const auto* symbol = card.findChild<system::SymbolView*>(QStringLiteral("limitResetSymbol"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->name(), QStringLiteral("arrow.counterclockwise.circle"));
    const auto* link = card.findChild<QPushButton*>(QStringLiteral("usagePageLink"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QStringLiteral("Use on Claude"));
    EXPECT_FALSE(link->icon().isNull());
    EXPECT_EQ(link->iconSize(), QSize(8, 8));
    // A push button draws its icon before its text; reversing the direction puts the arrow after
    // it.
    EXPECT_EQ(link->layoutDirection(), Qt::RightToLeft);
}

// The link is drawn in the accent colour, like every link of the popover.
TEST(ClaudeLimitResetCardTest, LinkTakesTheAccentColour)
{
    ClaudeLimitResetCard card({group(2, std::nullopt, std::nullopt)}, std::nullopt, kLimitResetNow);
    const auto* link = card.findChild<QPushButton*>(QStringLiteral("usagePageLink"));
    ASSERT_NE(link, nullptr);
    // Read from the card's own palette rather than written as a fixed colour, so the test holds
    // under any system accent.
    const QColor accent = card.palette().color(QPalette::Highlight);
    EXPECT_EQ(link->palette().color(QPalette::ButtonText), accent);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), accent);
}

} // namespace
} // namespace quillmere::ui
