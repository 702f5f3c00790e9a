/*
 * Checks how Codex rate limits are sorted into a short and a long window, reduced to one display
 * figure, filled in from a second reading, compared with an earlier one and carried through JSON.
 * The current time is passed to the code under test as an argument, so results don't depend on the
 * real clock. Cases that differ only in data sit in constant arrays, and a table test reads one
 * row at a time through GetParam(). Small builder functions make the windows, spend limits and
 * named limits, with resets given as seconds from one fixed instant. The arrays copy constants
 * defined above them, so those definitions must stay first.
 */
#include "providers/codex/CodexRateLimits.h"

#include "base/Calendar.h"
#include "base/Json.h"
#include "core/UsagePace.h"
#include "support/TableTest.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

// The expected signal ids further down spell out absolute seconds counted from this value, so
// changing it means changing them too.
const base::Instant kRateLimitsNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// Leaving out resetIn gives a window with no known reset, which is not the same as 0, a reset
// falling exactly on kRateLimitsNow. Negative values put the reset in the past.
CodexRateLimitWindow limitsWindow(double used, qint64 minutes, std::optional<double> resetIn = {})
{
    CodexRateLimitWindow w{used, minutes, std::nullopt};
    if (resetIn) {
        w.resetsAt = kRateLimitsNow + *resetIn;
    }
    return w;
}

// a and b are the windows in the order they are handed over; primary and secondary are the short
// and long slots they should land in.
struct SortCase {
    const char* name;
    CodexRateLimitWindow a;
    CodexRateLimitWindow b;
    CodexRateLimitWindow primary;
    CodexRateLimitWindow secondary;
};

// A week is 7 × 24 × 60 = 10080 minutes, and kAlmostWeek is one minute less, to probe the border
// between short and long. The two windows with 0 minutes have an unknown length.
const CodexRateLimitWindow kFive = limitsWindow(10, 300);
const CodexRateLimitWindow kWeek = limitsWindow(20, 10080);
const CodexRateLimitWindow kAlmostWeek = limitsWindow(30, 10079);
const CodexRateLimitWindow kUnknownA = limitsWindow(40, 0, 3600);
const CodexRateLimitWindow kUnknownB = limitsWindow(50, 0, 86400);

// From 10080 minutes on a window is long, so 10079 still goes to the short slot. Two long windows
// compete for one slot: with 10080 and 20160 minutes the week stays, the other is dropped and the
// short slot is left empty. A window of unknown length goes by its position, first to short and
// second to long, but gives way when a known long window needs the long slot.
const SortCase kSortCases[] = {
    {"InOrder", kFive, kWeek, kFive, kWeek},
    {"Swapped", kWeek, kFive, kFive, kWeek},
    {"AlmostAWeekIsShort", kAlmostWeek, kWeek, kAlmostWeek, kWeek},
    {"TwoWeeksLeaveTheShortSlotEmpty", kWeek, limitsWindow(1, 20160), {}, kWeek},
    {"UnknownLengthsKeepTheirSlots", kUnknownA, kUnknownB, kUnknownA, kUnknownB},
    {"UnknownFirstFillsTheShortSlot", kUnknownA, kWeek, kUnknownA, kWeek},
    {"UnknownSecondLosesToAKnownLong", kWeek, kUnknownB, {}, kWeek},
    {"EmptyWindowsStayOut", {}, {}, {}, {}},
};

class CodexLimitsSortTest : public ::quillmere::testing::TableTest<SortCase> {};

TABLE_TEST_P(CodexLimitsSortTest, SortsWindowsIntoShortAndLong)
{
    const SortCase& c = GetParam();
    const CodexRateLimits limits = CodexRateLimits::fromWindows(c.a, c.b);
    EXPECT_EQ(limits.primary, c.primary);
    EXPECT_EQ(limits.secondary, c.secondary);
    EXPECT_FALSE(limits.credits);
    EXPECT_TRUE(limits.namedLimits.isEmpty());
}

// The row's name becomes part of the test's name, so it has to be unique within its table and made
// of letters, digits or underscores.
INSTANTIATE_TABLE(Cases, CodexLimitsSortTest, kSortCases,
                  [](const auto& c) { return std::string(c.param.name); });

// The used and remaining texts are fixed and not worked out from the percentage, so the two need
// not agree. The limit is passed as text so that a zero or a word can be tried as well as a
// number.
CodexSpendLimit spend(const QString& limit, double percent, std::optional<double> resetIn = {})
{
    CodexSpendLimit s;
    s.usedText = QStringLiteral("5");
    s.limitText = limit;
    s.remainingText = QStringLiteral("5");
    s.rawUsedPercent = percent;
    if (resetIn) {
        s.resetsAt = kRateLimitsNow + *resetIn;
    }
    return s;
}

// A spend limit gives the figure only if its reset hasn't passed and its limit text is a number
// above zero. Otherwise the result is 0.
TEST(CodexRateLimitsTest, DisplayPercentFallsBackToTheSpendLimitOnlyWithoutWindows)
{
    CodexRateLimits limits;
    limits.spendLimit = spend(QStringLiteral("50"), 64);
    EXPECT_EQ(limits.displayUsedPercent(kRateLimitsNow), 64.0);
    limits.spendLimit = spend(QStringLiteral("50"), 64, -1);
    EXPECT_EQ(limits.displayUsedPercent(kRateLimitsNow), 0.0);
    limits.spendLimit = spend(QStringLiteral("0"), 64);
    EXPECT_EQ(limits.displayUsedPercent(kRateLimitsNow), 0.0);
    limits.spendLimit = spend(QStringLiteral("lots"), 64);
    EXPECT_EQ(limits.displayUsedPercent(kRateLimitsNow), 0.0);
    // The usable spend limit is put back first, so the 0 that follows can only come from the
    // window: one with a length but no use still takes precedence over the 64. With both windows
    // set, the higher figure, 12, is shown.
    limits.spendLimit = spend(QStringLiteral("50"), 64);
    limits.primary = limitsWindow(0, 300);
    EXPECT_EQ(limits.displayUsedPercent(kRateLimitsNow), 0.0);
    limits.secondary = limitsWindow(12, 10080, 3600);
    EXPECT_EQ(limits.displayUsedPercent(kRateLimitsNow), 12.0);
}

// A reset exactly at the current time already counts as passed, so the 90 drops to 0 and the peak
// is the larger of 0 and 30.
TEST(CodexRateLimitsTest, APassedWindowCountsAsZeroInThePeak)
{
    CodexRateLimits limits;
    limits.primary = limitsWindow(90, 300, 0);
    limits.secondary = limitsWindow(30, 10080, 3600);
    EXPECT_EQ(limits.peakUsedPercent(kRateLimitsNow), 30.0);
}

struct WeeklyOnlyCase {
    const char* name;
    CodexRateLimitWindow primary;
    CodexRateLimitWindow secondary;
    bool expected;
};

// The short slot must be empty; a session window with nothing used is enough to rule the plan out.
// The long window counts with a reset ahead even at 0 %, or with some use and no known reset, but
// not once its reset has passed.
const WeeklyOnlyCase kWeeklyOnlyCases[] = {
    {"SessionWindowPresent", limitsWindow(0, 300), limitsWindow(10, 10080, 3600), false},
    {"WeekAhead", {}, limitsWindow(0, 10080, 3600), true},
    {"WeekUsedWithoutReset", {}, limitsWindow(5, 10080), true},
    {"WeekPassed", {}, limitsWindow(5, 10080, -10), false},
    {"NothingAtAll", {}, {}, false},
};

class CodexWeeklyOnlyTest : public ::quillmere::testing::TableTest<WeeklyOnlyCase> {};

TABLE_TEST_P(CodexWeeklyOnlyTest, TellsAWeeklyOnlyPlan)
{
    // The slots are filled directly instead of through fromWindows, so each row is tested exactly
    // as written, without sorting.
    CodexRateLimits limits;
    limits.primary = GetParam().primary;
    limits.secondary = GetParam().secondary;
    EXPECT_EQ(limits.isWeeklyOnly(kRateLimitsNow), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, CodexWeeklyOnlyTest, kWeeklyOnlyCases,
                  [](const auto& c) { return std::string(c.param.name); });

// The second field is the same for every limit built here, so limits differ only by name and
// windows.
CodexNamedLimit named(const char* name, CodexRateLimitWindow primary,
                      CodexRateLimitWindow secondary = {})
{
    return CodexNamedLimit{QString::fromUtf8(name), QStringLiteral("feature"), primary, secondary};
}

// A named limit is listed when the window it displays shows some use. "longQuiet" has 15 % in its
// short window, but its long one is displayed and stands at 0, so it stays out. "longBusy" has
// only a long window with 3 % and no reset, and is listed.
TEST(CodexRateLimitsTest, ActiveNamedLimitsReadTheirDisplayWindow)
{
    CodexRateLimits limits;
    limits.namedLimits = {named("idle", limitsWindow(0, 300)),
                          named("short", limitsWindow(15, 300, 60)),
                          // The long window is in play, and it shows nothing used.
                          named("longQuiet", limitsWindow(15, 300), limitsWindow(0, 10080, 60)),
                          named("longBusy", {}, limitsWindow(3, 10080))};
    const QList<CodexNamedLimit> active = limits.activeNamedLimits(kRateLimitsNow);
    // The size is asserted, not just expected, because the indexing below would run past the end
    // of a shorter list.
    ASSERT_EQ(active.size(), 2);
    EXPECT_EQ(active[0].name, QStringLiteral("short"));
    EXPECT_EQ(active[1].name, QStringLiteral("longBusy"));
}

// The order is the main windows, then the spend limit, then each named limit's short and long
// window. The unset long window adds nothing, and the instant 10 s ahead appears twice because two
// windows share it.
TEST(CodexRateLimitsTest, AllResetDatesKeepTheirOrderAndRepeats)
{
    CodexRateLimits limits;
    limits.primary = limitsWindow(1, 300, 10);
    limits.spendLimit = spend(QStringLiteral("5"), 1, 30);
    limits.namedLimits = {named("a", limitsWindow(1, 300, 10), limitsWindow(1, 10080, 20))};
    EXPECT_EQ(limits.allResetDates(),
              (QList<base::Instant>{kRateLimitsNow + 10, kRateLimitsNow + 30, kRateLimitsNow + 10,
                                    kRateLimitsNow + 20}));
}

// Values we already have win, and gaps such as the spend limit and the banked count are taken from
// the other side. Credits are mixed: our balance of 100 stays, while the last flag comes from
// theirs.
TEST(CodexRateLimitsTest, FilledInKeepsOurBalanceButTakesTheirOverageFlag)
{
    CodexRateLimits ours = CodexRateLimits::fromWindows(kFive, kWeek);
    ours.credits = CodexCredits{true, false, QStringLiteral("100"), false};
    CodexRateLimits theirs;
    theirs.credits = CodexCredits{true, false, QStringLiteral("7"), true};
    theirs.spendLimit = spend(QStringLiteral("50"), 10);
    theirs.bankedResetCount = 2;
    // An optional holding an empty list still counts as set, so the check below would fail if the
    // rows were carried over.
    theirs.bankedResetRows = QList<CodexBankedReset>{};
    const CodexRateLimits merged = ours.filledIn(theirs);
    EXPECT_EQ(merged.credits, (CodexCredits{true, false, QStringLiteral("100"), true}));
    EXPECT_EQ(merged.spendLimit, theirs.spendLimit);
    EXPECT_EQ(merged.bankedResetCount, 2);
    EXPECT_FALSE(merged.bankedResetRows);
    EXPECT_EQ(merged.primary, kFive);
}

// "a" is known only to them and keeps their place and value; "b" is in both, so it takes their
// place with our value, 2 rather than 9; "x" is only ours and follows at the end. With no named
// limits of our own, their list comes through unchanged.
TEST(CodexRateLimitsTest, FilledInOrdersNamedLimitsByTheirsThenOurs)
{
    CodexRateLimits ours;
    ours.namedLimits = {named("x", limitsWindow(1, 300)), named("b", limitsWindow(2, 300)),
                        named("x", limitsWindow(3, 300))};
    CodexRateLimits theirs;
    theirs.namedLimits = {named("a", limitsWindow(9, 300)), named("b", limitsWindow(9, 300))};
    const QList<CodexNamedLimit> merged = ours.filledIn(theirs).namedLimits;
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[0], named("a", limitsWindow(9, 300)));
    EXPECT_EQ(merged[1], named("b", limitsWindow(2, 300)));
    EXPECT_EQ(merged[2], named("x", limitsWindow(3, 300))); // our last "x", once
    CodexRateLimits none;
    EXPECT_EQ(none.filledIn(theirs).namedLimits, theirs.namedLimits);
}

// An unset id means that no signal is expected.
struct SignalCase {
    const char* name;
    CodexRateLimitWindow before;
    CodexRateLimitWindow after;
    std::optional<QString> id;
};

// The new reset 5 h ahead of kRateLimitsNow: 1'800'018'000 s since 1970.
const SignalCase kSignalCases[] = {
    {"EarlyDropIsASignal", limitsWindow(40, 300, 7200), limitsWindow(3, 300, 18000),
     QStringLiteral("session-1800018000")},
    {"NaturalResetIsNot", limitsWindow(40, 300, 540), limitsWindow(3, 300, 18000), std::nullopt},
    {"SmallUseIsNot", limitsWindow(4, 300, 7200), limitsWindow(0, 300, 18000), std::nullopt},
    {"SmallDropIsNot", limitsWindow(40, 300, 7200), limitsWindow(35.5, 300, 18000), std::nullopt},
    {"ResetThatDidNotMoveIsNot", limitsWindow(40, 300, 7200), limitsWindow(3, 300, 7800),
     std::nullopt},
    {"NoResetIsNot", limitsWindow(40, 300, 7200), limitsWindow(3, 300), std::nullopt},
};

class CodexQuotaResetSignalTest : public ::quillmere::testing::TableTest<SignalCase> {};

// The first row falls from 40 % to 3 % with two hours still to run, and its reset moves three
// hours later. The others each lack something: only 540 s were left, just 4 % had been used, the
// drop was 4.5 points, the reset moved by only 600 s, or the new reading has no reset.
TABLE_TEST_P(CodexQuotaResetSignalTest, SeesAnEarlyReset)
{
    const SignalCase& c = GetParam();
    CodexRateLimits before;
    before.primary = c.before;
    CodexRateLimits after;
    after.primary = c.after;
    // The newer reading is the object and the older one the argument; swapped, a drop in use would
    // look like a rise.
    const std::optional<CodexQuotaResetSignal> signal =
        after.quotaResetSignal(before, kRateLimitsNow);
    ASSERT_EQ(signal.has_value(), c.id.has_value());
    if (c.id) {
        EXPECT_EQ(signal->id, *c.id);
        EXPECT_EQ(signal->detectedAt, kRateLimitsNow);
    }
}

INSTANTIATE_TABLE(Cases, CodexQuotaResetSignalTest, kSignalCases,
                  [](const auto& c) { return std::string(c.param.name); });

// With no session window on either side, the long one is compared and the id gets a different
// prefix. The id uses whole seconds with the fraction cut off: 1800604800.75 gives 1800604800,
// where rounding would give 1800604801.
TEST(CodexRateLimitsTest, TheLongWindowSignalsWhenTheSessionDoesNot)
{
    CodexRateLimits before;
    before.secondary = limitsWindow(60, 10080, 86400.5);
    CodexRateLimits after;
    after.secondary = limitsWindow(0, 10080, 604800.75);
    EXPECT_EQ(after.quotaResetSignal(before, kRateLimitsNow)->id,
              QStringLiteral("long-1800604800"));
}

// The fractions in the use and the reset time would expose any rounding to whole numbers, and the
// banked row leaves its last field unset to cover that too. Limits without named entries still
// write an empty array, not a missing key.
TEST(CodexRateLimitsTest, RoundTripsThroughJson)
{
    CodexRateLimits limits = CodexRateLimits::fromWindows(limitsWindow(1.5, 300, 60.125), kWeek);
    limits.credits = CodexCredits{true, false, QStringLiteral("12"), true};
    CodexSpendLimit s = spend(QStringLiteral("50"), 10, 99);
    s.source = QStringLiteral("workspace");
    limits.spendLimit = s;
    limits.namedLimits = {named("GPT Reserve", limitsWindow(2, 300))};
    limits.bankedResetCount = 3;
    limits.bankedResetRows = QList<CodexBankedReset>{
        {QStringLiteral("r1"), QStringLiteral("full"), QStringLiteral("available"),
         kRateLimitsNow - 10, kRateLimitsNow + 86400, QStringLiteral("Title"), std::nullopt}};
    EXPECT_EQ(CodexRateLimits::fromJson(limits.toJson()), limits);
    const QJsonObject empty = CodexRateLimits{}.toJson();
    EXPECT_EQ(empty.value(QStringLiteral("namedLimits")), QJsonValue(QJsonArray()));
}

struct LimitsJsonCase {
    const char* name;
    const char* json;
    bool decodes;
};

// Both windows are required, while a missing list of named limits reads as empty. One bad part,
// such as a count given as a string or an incomplete named limit or credits object, refuses the
// whole reading instead of being skipped.
const LimitsJsonCase kLimitsJsonCases[] = {
    {"NoNamedLimitsReadsAsNone",
     R"({"primary":{"rawUsedPercent":1,"windowMinutes":300},)"
     R"("secondary":{"rawUsedPercent":2,"windowMinutes":10080}})",
     true},
    {"NoSecondaryFails", R"({"primary":{"rawUsedPercent":1,"windowMinutes":300}})", false},
    {"MistypedCountFails",
     R"({"primary":{"rawUsedPercent":1,"windowMinutes":300},)"
     R"("secondary":{"rawUsedPercent":2,"windowMinutes":10080},"bankedResetCount":"3"})",
     false},
    {"BadNamedLimitFails",
     R"({"primary":{"rawUsedPercent":1,"windowMinutes":300},)"
     R"("secondary":{"rawUsedPercent":2,"windowMinutes":10080},"namedLimits":[{"name":"a"}]})",
     false},
    {"BadCreditsFail",
     R"({"primary":{"rawUsedPercent":1,"windowMinutes":300},)"
     R"("secondary":{"rawUsedPercent":2,"windowMinutes":10080},"credits":{"hasCredits":true}})",
     false},
};

class CodexLimitsJsonTest : public ::quillmere::testing::TableTest<LimitsJsonCase> {};

TABLE_TEST_P(CodexLimitsJsonTest, DecodesOrRefusesWhole)
{
    const std::optional<QJsonObject> json = base::json::parseObject(GetParam().json);
    // Parsing has to succeed first, so that a refusal can only come from fromJson and not from
    // malformed text.
    ASSERT_TRUE(json);
    const std::optional<CodexRateLimits> limits = CodexRateLimits::fromJson(*json);
    ASSERT_EQ(limits.has_value(), GetParam().decodes);
    if (limits) {
        EXPECT_TRUE(limits->namedLimits.isEmpty());
    }
}

INSTANTIATE_TABLE(Cases, CodexLimitsJsonTest, kLimitsJsonCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct SummaryCase {
    const char* name;
    bool unlimited;
    std::optional<QString> balance;
    const char* expected;
};

// Unlimited wins over a balance. Numbers round to whole credits with halves going away from zero,
// so 12.5 gives 13 and -2.5 gives -3. Text that isn't strictly a number, even through one leading
// space, falls back to "Available", as do nan and 1e15.
const SummaryCase kSummaryCases[] = {
    {"Unlimited", true, QStringLiteral("12"), "Unlimited"},
    {"NoBalance", false, std::nullopt, "Available"},
    {"Whole", false, QStringLiteral("1250"), "1250 credits"},
    {"HalfRoundsUp", false, QStringLiteral("12.5"), "13 credits"},
    {"NegativeHalfRoundsAway", false, QStringLiteral("-2.5"), "-3 credits"},
    {"LeadingSpace", false, QStringLiteral(" 12"), "Available"},
    {"Words", false, QStringLiteral("12 credits"), "Available"},
    {"TooLarge", false, QStringLiteral("1e15"), "Available"},
    {"NotANumber", false, QStringLiteral("nan"), "Available"},
};

class CodexCreditsSummaryTest : public ::quillmere::testing::TableTest<SummaryCase> {};

TABLE_TEST_P(CodexCreditsSummaryTest, SummarisesTheBalance)
{
    const SummaryCase& c = GetParam();
    // The first flag is false in every row, so "Available" doesn't depend on it.
    const CodexCredits credits{false, c.unlimited, c.balance, false};
    EXPECT_EQ(credits.summaryText(), QString::fromUtf8(c.expected));
}

INSTANTIATE_TABLE(Cases, CodexCreditsSummaryTest, kSummaryCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(CodexSpendLimitTest, UsageTextsRoundNumbersAndKeepWords)
{
    // The default locale is shared by the whole process and decides the comma in "1,250", so it is
    // set here and put back at the end. The checks in between are EXPECTs, which don't leave the
    // function on failure, so the last line still runs.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    CodexSpendLimit s;
    s.usedText = QStringLiteral("12.6");
    s.limitText = QStringLiteral("50");
    EXPECT_EQ(s.usageText(), QStringLiteral("13/50"));
    s.usedText = QStringLiteral("1250");
    s.limitText = QStringLiteral("5000");
    EXPECT_EQ(s.groupedUsageText(), QStringLiteral("1,250 of 5,000 credits used"));
    s.limitText = QStringLiteral("lots");
    EXPECT_EQ(s.usageText(), QStringLiteral("1250/lots"));
    QLocale::setDefault(QLocale::c());
}

TEST(CodexSpendLimitTest, PaceRunsOverTheCalendarMonthBeforeTheReset)
{
    // A fixed UTC calendar keeps the start of the month independent of the machine's time zone.
    const base::Calendar utc = base::Calendar::utc();
    // Reset 2027-02-01 00:00 UTC; the period began 2027-01-01, 31 days before.
    const base::Instant reset = base::Instant::fromSecondsSince1970(1801440000);
    CodexSpendLimit s = spend(QStringLiteral("50"), 40);
    s.resetsAt = reset;
    // Ten days before the reset is 22 January, so 21 of the month's 31 days have gone, about 67.7
    // %.
    const base::Instant now = reset - 10 * 86400.0;
    const core::UsagePace pace = s.pace(now, utc);
    EXPECT_EQ(pace.usedPercent, 40.0);
    EXPECT_NEAR(pace.elapsedPercent, 21.0 / 31.0 * 100.0, 1e-9);
    EXPECT_EQ(pace.timeUntilReset, 10 * 86400.0);
    // More than a month ahead: no pace.
    EXPECT_EQ(s.pace(reset - 40 * 86400.0, utc).elapsedPercent, 0.0);
    EXPECT_FALSE(s.pace(reset - 40 * 86400.0, utc).timeUntilReset);
    // Past the reset: nothing used.
    EXPECT_EQ(s.pace(reset + 1, utc).usedPercent, 0.0);
}

// The status is compared with case, so "Available" doesn't count and "available" does, with the
// rest of the row unchanged. An empty list has none available.
TEST(CodexBankedResetTest, OnlyExactlyAvailableCounts)
{
    CodexBankedReset reset{
        QStringLiteral("a"), QString(), QStringLiteral("Available"), kRateLimitsNow, {}, {}, {}};
    EXPECT_FALSE(CodexBankedReset::anyAvailable({reset}));
    reset.status = QStringLiteral("available");
    EXPECT_TRUE(CodexBankedReset::anyAvailable({reset}));
    EXPECT_FALSE(CodexBankedReset::anyAvailable({}));
}

} // namespace
} // namespace quillmere::providers::codex
