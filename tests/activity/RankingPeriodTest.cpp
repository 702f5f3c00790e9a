/*
 * Checks the period keys of the ranking, such as "w:2025-W07" and "m:2025-03", in both directions:
 * from a key to its bounds, label and elapsed days, and from an instant to its week and month
 * keys. Instants are given as seconds since 1970 in UTC, so results do not depend on the machine's
 * time zone. The tables concentrate on the edges: year changes, leap years, week 53 and malformed
 * keys.
 */
#include "activity/RankingPeriod.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmere::activity {
namespace {

using PeriodKind = RankingPeriod::Kind;

base::Instant rankingAt(double seconds)
{
    return base::Instant::fromSecondsSince1970(seconds);
}

struct BoundsCase {
    const char* name;
    const char* key;
    // Holds kind, start, end and length in days, or nullopt for a key that must be refused. The
    // end is exclusive: week 7 of 2025 spans 1739750400 - 1739145600 = 604800 seconds, which is 7
    // × 86400, and week 53 of 2020 ends on the very second at which week 1 of 2021 starts.
    std::optional<RankingPeriod::Bounds> expected;
};

// Starts and ends worked out with `date -u -d … +%s`.
const BoundsCase kBoundsCases[] = {
    {"Week7Of2025", "w:2025-W07",
     RankingPeriod::Bounds{PeriodKind::Week, rankingAt(1739145600), rankingAt(1739750400), 7}},
    {"FirstWeekOf2021StartsOnJanuary4", "w:2021-W01",
     RankingPeriod::Bounds{PeriodKind::Week, rankingAt(1609718400), rankingAt(1610323200), 7}},
    {"Week53Of2020StartsInDecember", "w:2020-W53",
     RankingPeriod::Bounds{PeriodKind::Week, rankingAt(1609113600), rankingAt(1609718400), 7}},
    {"Week53Of2026Exists", "w:2026-W53",
     RankingPeriod::Bounds{PeriodKind::Week, rankingAt(1798416000), rankingAt(1799020800), 7}},
    {"Week53Of2025DoesNotExist", "w:2025-W53", std::nullopt},
    {"UnpaddedWeek", "w:2025-W7", std::nullopt},
    {"WeekWithoutW", "w:2025-07", std::nullopt},
    {"TwoDigitWeekYear", "w:25-W07", std::nullopt},
    {"WeekZero", "w:2025-W00", std::nullopt},
    {"LeapFebruary", "m:2024-02",
     RankingPeriod::Bounds{PeriodKind::Month, rankingAt(1706745600), rankingAt(1709251200), 29}},
    {"PlainFebruary", "m:2025-02",
     RankingPeriod::Bounds{PeriodKind::Month, rankingAt(1738368000), rankingAt(1740787200), 28}},
    {"DecemberEndsAtNewYear", "m:2025-12",
     RankingPeriod::Bounds{PeriodKind::Month, rankingAt(1764547200), rankingAt(1767225600), 31}},
    {"MonthThirteen", "m:2025-13", std::nullopt},
    {"UnpaddedMonth", "m:2025-3", std::nullopt},
    {"LeapYear", "y:2024",
     RankingPeriod::Bounds{PeriodKind::Year, rankingAt(1704067200), rankingAt(1735689600), 366}},
    {"ShortYear", "y:24", std::nullopt},
    {"UnknownKind", "x:1", std::nullopt},
    {"NoColon", "m2025-03", std::nullopt},
    {"LeadingColonsMakeNoPiece", "::m:2025-02",
     RankingPeriod::Bounds{PeriodKind::Month, rankingAt(1738368000), rankingAt(1740787200), 28}},
    {"KindWithoutBody", "m:", std::nullopt},
    {"ColonAlone", ":", std::nullopt},
    {"Empty", "", std::nullopt},
    {"BlankInsideYear", "y: 202", std::nullopt},
};

class RankingPeriodBoundsTest : public ::quillmere::testing::TableTest<BoundsCase> {};

// Keys need full, zero-padded digits and a period that exists: week 53 is accepted for 2026 but
// not for 2025. Empty pieces before the kind are skipped, so "::m:2025-02" equals "m:2025-02",
// whereas "m:" is refused for lack of a body.
TABLE_TEST_P(RankingPeriodBoundsTest, GivesBoundsOfValidKeysOnly)
{
    const BoundsCase& c = GetParam();
    EXPECT_EQ(RankingPeriod::bounds(QString::fromLatin1(c.key)), c.expected);
}

INSTANTIATE_TABLE(Cases, RankingPeriodBoundsTest, kBoundsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct KeyCase {
    const char* name;
    double seconds;
    const char* weekKey;
    const char* monthKey;
};

const KeyCase kKeyCases[] = {
    // 30 December 2024 is a Monday of the first week of 2025.
    {"LateDecemberInNextWeekYear", 1735516800, "w:2025-W01", "m:2024-12"},
    // 3 January 2021 is a Sunday of the last week of 2020.
    {"EarlyJanuaryInPreviousWeekYear", 1609632000, "w:2020-W53", "m:2021-01"},
    {"NewYearsDay2027InWeek53", 1798761600, "w:2026-W53", "m:2027-01"},
    // 31 March 2025 23:30 at UTC-5 is 1 April 04:30 UTC: the ranking calendar says April.
    {"EveningWestOfUtcIsNextMonth", 1743481800, "w:2025-W14", "m:2025-04"},
    {"LastSecondOfFebruary", 1740787199, "w:2025-W09", "m:2025-02"},
};

class RankingPeriodKeyTest : public ::quillmere::testing::TableTest<KeyCase> {};

// One instant gives both keys, and their years may differ, because a week belongs to the year that
// holds most of its days. 1 January 2027 lies four days after the Monday that opens week 53 of
// 2026, so it is in "w:2026-W53" and "m:2027-01".
TABLE_TEST_P(RankingPeriodKeyTest, NamesTheWeekAndMonthInUtc)
{
    const KeyCase& c = GetParam();
    EXPECT_EQ(RankingPeriod::weekKey(rankingAt(c.seconds)), QString::fromLatin1(c.weekKey));
    EXPECT_EQ(RankingPeriod::monthKey(rankingAt(c.seconds)), QString::fromLatin1(c.monthKey));
}

INSTANTIATE_TABLE(Cases, RankingPeriodKeyTest, kKeyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct ElapsedCase {
    const char* name;
    const char* key;
    double now;
    // Between 1 and the period's length for a valid key, 0 for an invalid one.
    qint64 expected;
};

const ElapsedCase kElapsedCases[] = {
    {"MidMonthCountsTodayToo", "m:2025-03", 1742040000, 15},      // 15 March 12:00
    {"EndedMonthCountsWholeLength", "m:2025-03", 1743465600, 31}, // 1 April 00:00
    {"MonthNotBegunCountsOne", "m:2025-03", 1740744000, 1},       // 28 February 12:00
    {"FirstSecondCountsOne", "m:2025-03", 1740787200, 1},         // 1 March 00:00
    {"LastSecondOfWeek", "w:2025-W07", 1739750399, 7},            // Sunday 23:59:59
    {"InvalidKeyCountsNothing", "m:2025-3", 1742040000, 0},
};

class RankingPeriodElapsedTest : public ::quillmere::testing::TableTest<ElapsedCase> {};

// A day counts as soon as it has begun: noon on 15 March is 14.5 days after the start and gives
// 15. The result is held within the period, so February counts 1 for March's key and April counts
// 31.
TABLE_TEST_P(RankingPeriodElapsedTest, CountsBegunDays)
{
    const ElapsedCase& c = GetParam();
    EXPECT_EQ(RankingPeriod::elapsedDays(QString::fromLatin1(c.key), rankingAt(c.now)), c.expected);
}

INSTANTIATE_TABLE(Cases, RankingPeriodElapsedTest, kElapsedCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The label drops the padding, W07 becoming "Week 7", and a key that cannot be read comes back
// unchanged, so there is still a text to show.
TEST(RankingPeriodTest, LabelsEachKindAndKeepsAnInvalidKey)
{
    EXPECT_EQ(RankingPeriod::label(QStringLiteral("m:2025-03")), QStringLiteral("March 2025"));
    EXPECT_EQ(RankingPeriod::label(QStringLiteral("w:2025-W07")), QStringLiteral("Week 7, 2025"));
    EXPECT_EQ(RankingPeriod::label(QStringLiteral("w:2020-W53")), QStringLiteral("Week 53, 2020"));
    EXPECT_EQ(RankingPeriod::label(QStringLiteral("y:2026")), QStringLiteral("2026"));
    EXPECT_EQ(RankingPeriod::label(QStringLiteral("x:1")), QStringLiteral("x:1"));
}

// A part of a day is dropped, so 86399 seconds make 0 days. Swapped arguments give a negative
// count, and an infinite distance gives 0, since no integer could hold it.
TEST(RankingPeriodTest, CountsWholeDaysBetweenInstantsTowardZero)
{
    EXPECT_EQ(RankingPeriod::daysBetween(rankingAt(0), rankingAt(86399)), 0);
    EXPECT_EQ(RankingPeriod::daysBetween(rankingAt(0), rankingAt(86400)), 1);
    EXPECT_EQ(RankingPeriod::daysBetween(rankingAt(86400 * 3), rankingAt(0)), -3);
    EXPECT_EQ(RankingPeriod::daysBetween(rankingAt(0), rankingAt(qInf())), 0);
}

// Raw texts are lower case and matched exactly, which is why "Year" gives no kind.
TEST(RankingPeriodTest, KindsRoundTripThroughTheirRawTexts)
{
    EXPECT_EQ(toRaw(PeriodKind::Week), QStringLiteral("week"));
    EXPECT_EQ(rankingKindFromRaw(u"month"), PeriodKind::Month);
    EXPECT_EQ(rankingKindFromRaw(u"Year"), std::nullopt);
}

} // namespace
} // namespace quillmere::activity
