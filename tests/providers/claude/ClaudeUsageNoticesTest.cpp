/*
 * Checks the wording and timing of Claude usage notices: the account prefix, the reset phrase, the
 * threshold notice, the burn-rate warning, and the weekly reading that is given only while it is
 * fresh. Tables turn JSON samples into limits and pass them by pointer, null where a case has
 * none. Times are offsets in seconds from one fixed moment and are read in UTC, so texts can be
 * compared word for word. The burn-rate check takes its memory from the caller, who hands in the
 * last flag and passes the returned one to the next call.
 */
#include "providers/claude/ClaudeUsageNotices.h"

#include "ClaudeLimitsSamples.h"
#include "insights/ResetPhrase.h"
#include "providers/claude/limits/UsageLimits.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::providers::claude {
namespace {

using samples::kNow;
using samples::window;

constexpr double kUsageNoticesDay = 86400.0;

struct PrefixCase {
    const char* name;
    std::optional<const char*> displayName;
    std::optional<const char*> customLabel;
    const char* prefix;
};

std::optional<QString> text(std::optional<const char*> value)
{
    // Keeps a missing value apart from an empty string, which the tables list as separate cases.
    return value ? std::optional(QString::fromUtf8(*value)) : std::nullopt;
}

// A display name wins over the label, which steps in when there is no name. An empty name adds no
// separator.
const PrefixCase kPrefixCases[] = {
    {"Unnamed", std::nullopt, std::nullopt, "Claude"},
    {"DisplayName", "Work", "CL1", "Claude \u00b7 Work"},
    {"LabelOnly", std::nullopt, "CL1", "Claude \u00b7 CL1"},
    {"EmptyName", "", std::nullopt, "Claude"},
};

class ClaudeNoticePrefixTest : public ::quillmere::testing::TableTest<PrefixCase> {};

TABLE_TEST_P(ClaudeNoticePrefixTest, NamesTheAccount)
{
    const PrefixCase& c = GetParam();
    EXPECT_EQ(claudeNoticeTitlePrefix(text(c.displayName), text(c.customLabel)),
              QString::fromUtf8(c.prefix));
}

INSTANTIATE_TABLE(Cases, ClaudeNoticePrefixTest, kPrefixCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct PhraseCase {
    const char* name;
    // No value means that the reset time is unknown. That gives the same empty phrase as a reset
    // at or before the present moment.
    std::optional<double> secondsAhead;
    // Begins with a space so that it can follow a finished sentence directly; an empty phrase then
    // leaves no gap.
    const char* phrase;
};

// Read on Friday 2027-01-15 at 08:00 UTC.
const PhraseCase kPhraseCases[] = {
    {"NoReset", std::nullopt, ""},
    {"Passed", -1, ""},
    {"Now", 0, ""},
    {"UnderADay", kUsageNoticesDay - 60, " Resets at 7:59 AM."},
    {"ExactlyADay", kUsageNoticesDay, " Resets on Sat at 8:00 AM."},
    {"UnderSixDays", 6 * kUsageNoticesDay - 1, " Resets on Thu at 7:59 AM."},
    {"ExactlySixDays", 6 * kUsageNoticesDay, " Resets on Jan 21."},
};

// The form changes exactly at one day and at six. A minute short of a day is already Saturday,
// 7:59, but is written without the weekday; a second short of six days still has weekday and time,
// and from six days on the date stands alone.
class ClaudeResetPhraseTest : public ::quillmere::testing::TableTest<PhraseCase> {};

TABLE_TEST_P(ClaudeResetPhraseTest, WritesTheResetByDistance)
{
    const PhraseCase& c = GetParam();
    const std::optional<base::Instant> reset =
        c.secondsAhead ? std::optional(kNow + *c.secondsAhead) : std::nullopt;
    EXPECT_EQ(insights::claudeResetPhrase(reset, kNow, QTimeZone::utc()),
              QString::fromUtf8(c.phrase));
}

INSTANTIATE_TABLE(Cases, ClaudeResetPhraseTest, kPhraseCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct UsageNoticesUsageCase {
    const char* name;
    std::optional<QJsonObject> json;
    const char* body;
};

// The body quotes the threshold, not the actual use: 85 used against a threshold of 80 reads "has
// reached 80%". 9000 seconds after 8:00 is 10:30.
const UsageNoticesUsageCase kUsageNoticesUsageCases[] = {
    {"TieGoesToTheWeek",
     QJsonObject{{QStringLiteral("five_hour"), window(80, 9000)},
                 {QStringLiteral("seven_day"), window(80, 3 * kUsageNoticesDay)}},
     "Weekly Limit has reached 80%. Resets on Mon at 8:00 AM."},
    {"SessionBusier",
     QJsonObject{{QStringLiteral("five_hour"), window(85, 9000)},
                 {QStringLiteral("seven_day"), window(80, 3 * kUsageNoticesDay)}},
     "5-Hour Session has reached 80%. Resets at 10:30 AM."},
    {"NoResetNoPhrase", QJsonObject{{QStringLiteral("five_hour"), window(85, std::nullopt)}},
     "5-Hour Session has reached 80%."},
    {"SpendOnly", QJsonObject{{QStringLiteral("spend"), samples::spend(93)}},
     "$93.00 of $100.00 spent this month."},
    {"NoLimits", std::nullopt, "Weekly Limit has reached 80%."},
};

class ClaudeUsageNoticeTest : public ::quillmere::testing::TableTest<UsageNoticesUsageCase> {};

TABLE_TEST_P(ClaudeUsageNoticeTest, NamesTheBusierWindow)
{
    const UsageNoticesUsageCase& c = GetParam();
    const std::optional<UsageLimits> limits =
        c.json ? std::optional(samples::limits(*c.json)) : std::nullopt;
    // The pointer refers into the optional above, which therefore has to live until the call is
    // done.
    const core::ProviderNotice request = claudeUsageNotice(
        80, limits ? &*limits : nullptr, QStringLiteral("Claude"), kNow, QTimeZone::utc());
    // The threshold is part of the identifier, so notices for two thresholds do not share one.
    EXPECT_EQ(request.identifier, QStringLiteral("qm.claude.usage.80"));
    EXPECT_EQ(request.title, QStringLiteral("Claude Usage at 80%"));
    EXPECT_EQ(request.body, QString::fromUtf8(c.body));
    EXPECT_TRUE(request.playsSound);
}

INSTANTIATE_TABLE(Cases, ClaudeUsageNoticeTest, kUsageNoticesUsageCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Two hours to the session's reset, three gone: the run-out lies 10800 × (100 − u) / u ahead.
UsageLimits sessionAt(double used)
{
    return samples::limits({{QStringLiteral("five_hour"), window(used, 7200)}});
}

TEST(ClaudeBurnRateTest, WarnsOncePerRunOut)
{
    const QString prefix = QStringLiteral("Claude \u00b7 Work");
    // The flag is an argument, so each step below must hand on the result of the step before it.
    const auto check = [&](double used, bool notified) {
        const UsageLimits limits = sessionAt(used);
        return checkBurnRate(&limits, notified, prefix, kNow, QTimeZone::utc());
    };
    // 86 %: out in 29 minutes.
    const BurnRateCheck first = check(86, false);
    ASSERT_TRUE(first.notice);
    EXPECT_TRUE(first.notified);
    EXPECT_EQ(first.notice->identifier, QStringLiteral("qm.claude.burnrate"));
    EXPECT_EQ(first.notice->title,
              QStringLiteral("Claude \u00b7 Work is on pace to hit its limit"));
    // 10800 × 14 / 86 is about 1758 seconds, which makes 8:29:18; the text leaves out the seconds.
    EXPECT_EQ(first.notice->body,
              QStringLiteral("5-Hour Session reaches 100% around 8:29 AM. Resets at 10:00 AM."));

    // The run-out is nearer now, about 1686 seconds, and only the flag holds the notice back.
    const BurnRateCheck again = check(86.5, first.notified);
    EXPECT_FALSE(again.notice);
    EXPECT_TRUE(again.notified);

    // 80 %: out in 45 minutes, still before the reset; the warning stands.
    const BurnRateCheck further = check(80, again.notified);
    EXPECT_FALSE(further.notice);
    EXPECT_TRUE(further.notified);
    // Within warning distance again, at about 1473 seconds, but the flag was not cleared in
    // between, so this is still the same run-out.
    const BurnRateCheck closerAgain = check(88, further.notified);
    EXPECT_FALSE(closerAgain.notice);

    // 50 %: the window lasts past its reset, so a later run-out may warn again.
    const BurnRateCheck slowed = check(50, closerAgain.notified);
    EXPECT_FALSE(slowed.notice);
    EXPECT_FALSE(slowed.notified);
    EXPECT_TRUE(check(86, slowed.notified).notice);
}

TEST(ClaudeBurnRateTest, FarRunOutLeavesTheFlagAsItIs)
{
    // At 80 % the run-out is 2700 seconds away: before the reset, so the flag is not cleared, but
    // too far off to warn. Both flag values are tried to show that each passes through unchanged.
    const UsageLimits limits = sessionAt(80);
    for (const bool notified : {false, true}) {
        const BurnRateCheck result =
            checkBurnRate(&limits, notified, QStringLiteral("Claude"), kNow, QTimeZone::utc());
        EXPECT_FALSE(result.notice);
        EXPECT_EQ(result.notified, notified);
    }
}

struct ClearCase {
    const char* name;
    std::optional<QJsonObject> json;
};

// Each case is checked with the flag already set. At 40 % the run-out is 10800 × 60 / 40 = 16200
// seconds away, past the reset in 7200; with nothing used there is no rate to project from.
const ClearCase kClearCases[] = {
    {"NoLimits", std::nullopt},
    {"NoProjectionWithoutUse", QJsonObject{{QStringLiteral("five_hour"), window(0, 7200)}}},
    {"NoResetInstant", QJsonObject{{QStringLiteral("five_hour"), window(90, std::nullopt)}}},
    {"ResetPassed", QJsonObject{{QStringLiteral("five_hour"), window(90, -5)}}},
    {"RunOutAfterReset", QJsonObject{{QStringLiteral("five_hour"), window(40, 7200)}}},
};

class ClaudeBurnRateClearTest : public ::quillmere::testing::TableTest<ClearCase> {};

TABLE_TEST_P(ClaudeBurnRateClearTest, NoRunOutBeforeTheResetClearsTheWarning)
{
    const ClearCase& c = GetParam();
    const std::optional<UsageLimits> limits =
        c.json ? std::optional(samples::limits(*c.json)) : std::nullopt;
    const BurnRateCheck result = checkBurnRate(limits ? &*limits : nullptr, true,
                                               QStringLiteral("Claude"), kNow, QTimeZone::utc());
    EXPECT_FALSE(result.notice);
    EXPECT_FALSE(result.notified);
}

INSTANTIATE_TABLE(Cases, ClaudeBurnRateClearTest, kClearCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ClaudeBurnRateTest, WeeklyOnlyLimitsWatchTheWeek)
{
    // Six days gone at 99.7 %: out in 26 minutes, a day before the reset.
    const UsageLimits limits =
        samples::limits({{QStringLiteral("seven_day"), window(99.7, kUsageNoticesDay)}});
    // 518400 × 0.3 / 99.7 is about 1559.9 seconds, just short of 26 minutes. Seconds are cut off
    // and not rounded, hence 8:25.
    const BurnRateCheck result =
        checkBurnRate(&limits, false, QStringLiteral("Claude"), kNow, QTimeZone::utc());
    ASSERT_TRUE(result.notice);
    EXPECT_EQ(
        result.notice->body,
        QStringLiteral("Weekly Limit reaches 100% around 8:25 AM. Resets on Sat at 8:00 AM."));
}

struct AllowanceCase {
    const char* name;
    std::optional<QJsonObject> json;
    std::optional<double> updatedAgo;
    bool hasTokenData;
    // No value means that no reading is expected, which is not the same as a reading of 0.
    std::optional<double> weeklyPercent;
};

// An age of 600 seconds passes and 660 does not. Each refused case fails one condition, so its
// cause is clear. In WeekOver the reset has passed, so the old 42 no longer holds and the reading
// is 0.
const AllowanceCase kAllowanceCases[] = {
    {"Fresh", QJsonObject{{QStringLiteral("seven_day"), window(42, kUsageNoticesDay)}}, 600, true,
     42},
    {"ElevenMinutesOld", QJsonObject{{QStringLiteral("seven_day"), window(42, kUsageNoticesDay)}},
     660, true, std::nullopt},
    {"NeverUpdated", QJsonObject{{QStringLiteral("seven_day"), window(42, kUsageNoticesDay)}},
     std::nullopt, true, std::nullopt},
    {"NoTokenTotals", QJsonObject{{QStringLiteral("seven_day"), window(42, kUsageNoticesDay)}}, 10,
     false, std::nullopt},
    {"NoWeeklyWindow", QJsonObject{{QStringLiteral("five_hour"), window(42, 600)}}, 10, true,
     std::nullopt},
    {"NoLimits", std::nullopt, 10, true, std::nullopt},
    {"WeekOver", QJsonObject{{QStringLiteral("seven_day"), window(42, -1)}}, 10, true, 0},
};

class ClaudeAllowanceReadingTest : public ::quillmere::testing::TableTest<AllowanceCase> {};

TABLE_TEST_P(ClaudeAllowanceReadingTest, ReadsOnlyFreshWeeklyFigures)
{
    const AllowanceCase& c = GetParam();
    const std::optional<UsageLimits> limits =
        c.json ? std::optional(samples::limits(*c.json)) : std::nullopt;
    const std::optional<base::Instant> updated =
        c.updatedAgo ? std::optional(kNow - *c.updatedAgo) : std::nullopt;
    const std::optional<AllowanceReading> reading =
        claudeAllowanceReading(limits ? &*limits : nullptr, updated, c.hasTokenData, kNow);
    // Stops the test on a mismatch, so the expected value is not dereferenced when it is empty.
    ASSERT_EQ(reading.has_value(), c.weeklyPercent.has_value());
    if (reading) {
        EXPECT_DOUBLE_EQ(reading->weeklyPercent, *c.weeklyPercent);
        // The window's own reset time is handed on, even in the case where it already lies in the
        // past.
        EXPECT_EQ(reading->resetsAt, limits->weeklyWindow()->parsedResetsAtDate());
    }
}

INSTANTIATE_TABLE(Cases, ClaudeAllowanceReadingTest, kAllowanceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::claude
