/*
 * Checks the reading of a Retry-After value and the wait derived from it. parseRetryAfter turns
 * seconds or an HTTP date into seconds from a given moment, and rateLimitBackoffDelay combines
 * such a value with the attempt number. Both take the current time as an argument, so the date
 * cases give fixed results.
 */
#include "providers/common/RetryAfter.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <optional>

namespace quillmere::providers {
namespace {

// 2027-01-15 08:00:00 UTC
const base::Instant kRetryAfterNow = base::Instant::fromSecondsSince1970(1'800'000'000);

struct ParseCase {
    const char* name;
    // No value means the header is absent, which is a separate case from an empty text.
    std::optional<const char*> value;
    std::optional<double> seconds;
};

// Parsing doesn't clamp: -5 and a date one minute past come back negative. Infinity and NaN are
// refused although they can be read as numbers, and a date without a zone is refused too. 08:10
// against 08:00 gives 600.
const ParseCase kParseCases[] = {
    {"Absent", std::nullopt, std::nullopt},
    {"Empty", "", std::nullopt},
    {"Blank", " \t\r\n", std::nullopt},
    {"Seconds", "120", 120.0},
    {"TrimmedSeconds", "\n 120 \r\n", 120.0},
    {"Fraction", "1.5", 1.5},
    {"Exponent", "1e2", 100.0},
    {"PlusSign", "+30", 30.0},
    {"Negative", "-5", -5.0},
    {"Zero", "0", 0.0},
    {"Infinity", "inf", std::nullopt},
    {"NotANumber", "nan", std::nullopt},
    {"TrailingText", "120s", std::nullopt},
    {"DateTenMinutesAhead", "Fri, 15 Jan 2027 08:10:00 GMT", 600.0},
    {"DatePast", "Fri, 15 Jan 2027 07:59:00 GMT", -60.0},
    {"DateWithoutZone", "Fri, 15 Jan 2027 08:10:00", std::nullopt},
    {"Gibberish", "soon", std::nullopt},
};

class ParseRetryAfterTest : public ::quillmere::testing::TableTest<ParseCase> {};

TABLE_TEST_P(ParseRetryAfterTest, ReadsSecondsOrHttpDates)
{
    const ParseCase& c = GetParam();
    const std::optional<QString> value =
        c.value ? std::make_optional(QString::fromUtf8(*c.value)) : std::nullopt;
    EXPECT_EQ(providers::parseRetryAfter(value, kRetryAfterNow), c.seconds);
}

INSTANTIATE_TABLE(Cases, ParseRetryAfterTest, kParseCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct DelayCase {
    const char* name;
    std::optional<const char*> value;
    // Counts from 1; 0 is treated as 1.
    int attempt;
    double delay;
};

// Without a header the wait starts at 300 and doubles up to 1800: 600, 1200, then 2400 cut to
// 1800. Attempt 32 checks that the cap holds where the doubling factor, 2 to the 31st, no longer
// fits a signed 32-bit integer. On the first attempt a short or past header is raised to 60; on
// the second it gives way to the 600 backoff. A long header may exceed 1800 but is cut at 3600.
const DelayCase kDelayCases[] = {
    {"FirstHonoursHeader", "120", 1, 120.0},
    {"FirstRaisesShortHeader", "5", 1, 60.0},
    {"FirstWithoutHeader", std::nullopt, 1, 300.0},
    {"SecondIgnoresShortHeader", "5", 2, 600.0},
    {"ThirdWithoutHeader", std::nullopt, 3, 1200.0},
    {"FourthCapped", std::nullopt, 4, 1800.0},
    {"ThirtySecondCapped", std::nullopt, 32, 1800.0},
    {"LongHeaderCut", "7200", 5, 3600.0},
    {"ZeroAttemptCountsAsFirst", std::nullopt, 0, 300.0},
    {"DateAheadHonoured", "Fri, 15 Jan 2027 08:10:00 GMT", 2, 600.0},
    {"PastDateOnFirstRaised", "Fri, 15 Jan 2027 07:00:00 GMT", 1, 60.0},
    {"PastDateLaterBacksOff", "Fri, 15 Jan 2027 07:00:00 GMT", 2, 600.0},
    {"UnreadableCountsAsAbsent", "later", 1, 300.0},
};

class RateLimitBackoffDelayTest : public ::quillmere::testing::TableTest<DelayCase> {};

TABLE_TEST_P(RateLimitBackoffDelayTest, ClampsOrBacksOff)
{
    const DelayCase& c = GetParam();
    const std::optional<QString> value =
        c.value ? std::make_optional(QString::fromUtf8(*c.value)) : std::nullopt;
    EXPECT_DOUBLE_EQ(providers::rateLimitBackoffDelay(value, c.attempt, kRetryAfterNow), c.delay);
}

INSTANTIATE_TABLE(Cases, RateLimitBackoffDelayTest, kDelayCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers
