/*
 * Checks Instant, a point in time held as a double of seconds since 1970, against ISO 8601 text,
 * the 2001 epoch, milliseconds and QDateTime. Two tables drive parsing and formatting separately,
 * and the single tests then join both directions and cover the arithmetic. Most comparisons are
 * exact, which works because their values are whole seconds, binary fractions or whole
 * milliseconds; parsing allows a small tolerance instead.
 */
#include "base/Instant.h"

#include "support/TableTest.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace quillmere::base {
namespace {

// One text to parse and the seconds it stands for. An offset is subtracted to reach UTC:
// 05:22:54+02:00 is 03:22:54Z, and 22:52:54-04:30 on the 15th is 03:22:54Z on the 16th, so both
// rows expect 1797391374.
struct ParseCase {
    const char* name;
    const char16_t* text;
    // Holds nullopt where the parser must refuse the text.
    std::optional<double> secondsSince1970;
};

// 2026-12-16T03:22:54Z is 1797391374 s after 1970.
const ParseCase kParseCases[] = {
    {"Utc", u"2026-12-16T03:22:54Z", 1797391374.0},
    {"Fraction", u"2026-12-16T03:22:54.123Z", 1797391374.123},
    {"ShortFraction", u"2026-12-16T03:22:54.5Z", 1797391374.5},
    {"LongFraction", u"2026-12-16T03:22:54.123456Z", 1797391374.123456},
    {"PositiveOffsetWithColon", u"2026-12-16T05:22:54+02:00", 1797391374.0},
    {"NegativeOffsetWithColon", u"2026-12-15T22:52:54-04:30", 1797391374.0},
    {"OffsetWithoutColon", u"2026-12-16T05:22:54+0200", 1797391374.0},
    {"FractionAndOffset", u"2026-12-16T05:22:54.250+02:00", 1797391374.25},
    {"Epoch", u"1970-01-01T00:00:00Z", 0.0},
    {"BeforeEpoch", u"1969-12-31T23:59:59Z", -1.0},
    {"DistantPast", u"0001-01-01T00:00:00Z", -62135596800.0},
    {"LeapDay", u"2028-02-29T12:00:00Z", 1835438400.0},
    {"MonthThirteen", u"2026-13-01T00:00:00Z", std::nullopt},
    {"FebruaryThirtieth", u"2026-02-30T00:00:00Z", std::nullopt},
    {"NotLeapYear", u"2026-02-29T00:00:00Z", std::nullopt},
    {"HourTwentyFour", u"2026-12-16T24:00:00Z", std::nullopt},
    {"MinuteSixty", u"2026-12-16T03:60:00Z", std::nullopt},
    {"SecondSixty", u"2026-12-16T03:22:60Z", std::nullopt},
    {"YearZero", u"0000-01-01T00:00:00Z", std::nullopt},
    {"ZoneMissing", u"2026-12-16T03:22:54", std::nullopt},
    {"DateOnly", u"2026-12-16", std::nullopt},
    {"TrailingJunk", u"2026-12-16T03:22:54Zjunk", std::nullopt},
    {"TrailingSpace", u"2026-12-16T03:22:54Z ", std::nullopt},
    {"LeadingSpace", u" 2026-12-16T03:22:54Z", std::nullopt},
    {"SpaceSeparator", u"2026-12-16 03:22:54Z", std::nullopt},
    {"LowercaseZone", u"2026-12-16T03:22:54z", std::nullopt},
    {"EmptyFraction", u"2026-12-16T03:22:54.Z", std::nullopt},
    {"OffsetHoursOnly", u"2026-12-16T03:22:54+02", std::nullopt},
    {"OffsetMinuteSixty", u"2026-12-16T03:22:54+02:60", std::nullopt},
    {"OffsetBadSeparator", u"2026-12-16T03:22:54+02-00", std::nullopt},
    {"SingleDigitMonth", u"2026-1-16T03:22:54Z", std::nullopt},
    {"MinutesOnly", u"2026-12-16T03:22Z", std::nullopt},
    {"Empty", u"", std::nullopt},
};

class InstantParseTest : public ::quillmere::testing::TableTest<ParseCase> {};

TABLE_TEST_P(InstantParseTest, ParsesOrRefuses)
{
    const ParseCase& c = GetParam();
    const std::optional<Instant> parsed = Instant::fromIso8601(QStringView(c.text));
    // An assertion rather than an expectation: it ends the test on a mismatch, so the expected
    // value below is not dereferenced when it is empty.
    ASSERT_EQ(parsed.has_value(), c.secondsSince1970.has_value());
    if (parsed) {
        // Near 1.8e9 neighbouring doubles lie about 2.4e-7 apart, so 1e-6 leaves room for a few
        // steps of rounding in the fraction while still telling microseconds apart.
        EXPECT_NEAR(parsed->secondsSince1970, *c.secondsSince1970, 1e-6);
    }
}

INSTANTIATE_TABLE(Cases, InstantParseTest, kParseCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// One instant and its two texts, which round differently. The whole form goes down to the second
// and the other goes to the nearest millisecond, so 1797391374.9996 gives 03:22:54Z but
// 03:22:55.000Z. Down means towards the past: -0.5 becomes 23:59:59 of the day before the epoch.
// Both texts are empty for a value that is not finite or that lies past year 9999, which
// 253402300800 is by one second.
struct FormatCase {
    const char* name;
    double secondsSince1970;
    const char* whole;
    const char* withFraction;
};

const FormatCase kFormatCases[] = {
    {"Whole", 1797391374.0, "2026-12-16T03:22:54Z", "2026-12-16T03:22:54.000Z"},
    {"Milliseconds", 1797391374.123, "2026-12-16T03:22:54Z", "2026-12-16T03:22:54.123Z"},
    {"RoundsUpIntoNextSecond", 1797391374.9996, "2026-12-16T03:22:54Z", "2026-12-16T03:22:55.000Z"},
    {"BeforeEpoch", -0.5, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.500Z"},
    {"DistantPast", -62135596800.0, "0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000Z"},
    {"NotANumber", std::nan(""), "", ""},
    {"Infinite", std::numeric_limits<double>::infinity(), "", ""},
    {"BeyondYear9999", 253402300800.0, "", ""},
};

class InstantFormatTest : public ::quillmere::testing::TableTest<FormatCase> {};

TABLE_TEST_P(InstantFormatTest, WritesUtcText)
{
    const FormatCase& c = GetParam();
    const Instant instant = Instant::fromSecondsSince1970(c.secondsSince1970);
    EXPECT_EQ(instant.toIso8601(), QString::fromLatin1(c.whole));
    EXPECT_EQ(instant.toIso8601WithFraction(), QString::fromLatin1(c.withFraction));
}

INSTANTIATE_TABLE(Cases, InstantFormatTest, kFormatCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(InstantTest, RoundTripsThroughIsoText)
{
    // The fractions .125 and .5 are exact in binary and fit in three decimals, so the text loses
    // nothing and the instants can be compared for equality. A value with finer digits would come
    // back rounded to milliseconds.
    for (const double seconds : {0.0, 1797391374.0, 1797391374.125, -62135596800.0, 951782400.5}) {
        const Instant instant = Instant::fromSecondsSince1970(seconds);
        EXPECT_EQ(Instant::fromIso8601(instant.toIso8601WithFraction()), instant) << seconds;
    }
}

TEST(InstantTest, ConvertsBetweenEpochs)
{
    const Instant reference = Instant::fromSecondsSince2001(0.0);
    EXPECT_EQ(reference.toIso8601(), QStringLiteral("2001-01-01T00:00:00Z"));
    EXPECT_EQ(reference.secondsSince1970, 978307200.0);

    // The epochs are 978307200 seconds apart: 819084174.5 + 978307200 = 1797391374.5. The half
    // second is exact in a double, so the way back gives the same number.
    const Instant instant = Instant::fromSecondsSince2001(819084174.5);
    EXPECT_EQ(instant.secondsSince1970, 1797391374.5);
    EXPECT_EQ(instant.secondsSince2001(), 819084174.5);
    EXPECT_EQ(instant.milliseconds(), 1797391374500.0);
    EXPECT_EQ(Instant::fromMilliseconds(1797391374500.0), instant);
}

TEST(InstantTest, DistantPastIsYearOne)
{
    EXPECT_EQ(Instant::distantPast().toIso8601(), QStringLiteral("0001-01-01T00:00:00Z"));
}

TEST(InstantTest, ConvertsToAndFromDateTime)
{
    const Instant instant = Instant::fromSecondsSince1970(1797391374.123);
    const QDateTime dateTime = instant.toDateTime();
    EXPECT_EQ(dateTime.timeSpec(), Qt::UTC);
    EXPECT_EQ(dateTime.toMSecsSinceEpoch(), 1797391374123);
    // QDateTime keeps whole milliseconds, and .123 needs no more than that, so the instant
    // survives the trip.
    EXPECT_EQ(Instant::fromDateTime(dateTime), instant);
    // An invalid QDateTime turns into an instant that is not finite, so callers can detect it with
    // isFinite().
    EXPECT_FALSE(Instant::fromDateTime(QDateTime()).isFinite());
}

TEST(InstantTest, DifferenceIsInSeconds)
{
    const Instant start = Instant::fromSecondsSince1970(100.0);
    // Adding or subtracting a number moves an instant by seconds, while subtracting two instants
    // gives the seconds between them as a plain number.
    EXPECT_EQ((start + 1800.0) - start, 1800.0);
    EXPECT_LT(start - 1.0, start);
}

} // namespace
} // namespace quillmere::base
