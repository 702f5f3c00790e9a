/*
 * Checks how the pool sizes its members, writes durations, judges pace and builds its display
 * rows. size() turns plan and tier into weights, pace() and resetsText() work on shares, and
 * rows() shows the combined outcome for the session, the week and the models. Reset times are
 * given as seconds from kPoolNow, which is passed in as the clock, so results do not depend on the
 * real time.
 */
#include "providers/claude/pool/ClaudePool.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::providers::claude::ClaudePool {
namespace {

const base::Instant kPoolNow = base::Instant::fromSecondsSince1970(1'800'000'000);

std::optional<QString> text(const char* value)
{
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

struct SizeCase {
    const char* name;
    const char* plan;
    const char* tier;
    std::optional<Size> expected;
};

// The first number weighs the session window, the second the weekly one. A missing first value
// means no session limit, not a weight of 0.
const Size kTwentyX{std::nullopt, 10.0};
const Size kFiveX{5.0, 5.0};
const Size kPro{1.0, 1.0};

// A known tier wins over the plan, and an unknown or empty one falls back to it. The two are read
// by different rules: the tier is lower-cased but not trimmed, so "pro " has no size, while the
// plan is trimmed. Case matters for the bare plan name: Max and MAX have a size, max has none.
const SizeCase kSizeCases[] = {
    {"TierMax20xWinsOverPlan", "pro", "default_claude_max_20x", kTwentyX},
    {"TierIsLowerCased", nullptr, "DEFAULT_CLAUDE_MAX_20X", kTwentyX},
    {"TierMax5x", "team", "default_claude_max_5x", kFiveX},
    {"TierEndingPro", nullptr, "default_claude_pro", kPro},
    {"TierPro", nullptr, "pro", kPro},
    {"UnknownTierFallsToPlan", "Max", "enterprise", kFiveX},
    {"EmptyTierFallsToPlan", "pro", "", kPro},
    {"TierIsNotTrimmed", nullptr, "pro ", std::nullopt},
    {"NoPlanNoTier", nullptr, nullptr, std::nullopt},
    {"LowerCaseMaxHasNoSize", "max", nullptr, std::nullopt},
    {"CapitalMax", "Max", nullptr, kFiveX},
    {"UpperCaseMax", "MAX", nullptr, kFiveX},
    {"TrimmedPro", "  pro \n", nullptr, kPro},
    {"BlankPlan", " \n", nullptr, std::nullopt},
    {"Unknown", "UnKnown", nullptr, std::nullopt},
    {"Team", "team", nullptr, std::nullopt},
    {"Ultra", "Ultra", nullptr, kTwentyX},
    {"Max20xWithSpace", "Max 20x", nullptr, kTwentyX},
    {"Max20xWithDash", "max-20x", nullptr, kTwentyX},
    {"Max5xWithSpace", "Max 5x", nullptr, kFiveX},
    {"PlanEndingPro", "claude_pro", nullptr, kPro},
    {"ProLike", "prox", nullptr, std::nullopt},
};

class ClaudePoolSizeTest : public ::quillmere::testing::TableTest<SizeCase> {};

TABLE_TEST_P(ClaudePoolSizeTest, WeighsTierThenPlan)
{
    const SizeCase& c = GetParam();
    EXPECT_EQ(size(text(c.plan), text(c.tier)), c.expected);
}

INSTANTIATE_TABLE(Cases, ClaudePoolSizeTest, kSizeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct DurationCase {
    const char* name;
    double seconds;
    const char* expected;
};

// Seconds are rounded first, so 59.5 becomes 60 and reads 1m; leftover seconds are then dropped,
// so 3599 reads 59m. 1e300 does not fit a 64-bit integer, so it has to be limited before
// conversion. The expected text fits a limit of 1e15 seconds: 11574074074 days and 6400 seconds,
// hence 1h.
const DurationCase kDurationCases[] = {
    {"UnderHalfSecond", 0.4, "0s"},
    {"Negative", -5, "0s"},
    {"RoundsUpToMinute", 59.5, "1m"},
    {"JustUnderHour", 3599, "59m"},
    {"Hour", 3600, "1h"},
    {"HourAndHalf", 5400, "1h 30m"},
    {"Day", 86400, "1d"},
    {"DayAndHour", 90000, "1d 1h"},
    {"HugeStaysDefined", 1e300, "11574074074d 1h"},
};

class ClaudePoolDurationTest : public ::quillmere::testing::TableTest<DurationCase> {};

TABLE_TEST_P(ClaudePoolDurationTest, WritesLargestTwoUnits)
{
    const DurationCase& c = GetParam();
    EXPECT_EQ(compactDuration(c.seconds), QString::fromLatin1(c.expected));
}

INSTANTIATE_TABLE(Cases, ClaudePoolDurationTest, kDurationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

Share share(double weight, std::optional<double> used, std::optional<double> resetIn = {},
            const char* name = "A")
{
    Share result;
    result.name = QString::fromLatin1(name);
    result.weight = weight;
    result.used = used;
    if (resetIn) {
        result.resetAt = kPoolNow + *resetIn;
    }
    return result;
}

struct PaceCase {
    const char* name;
    QList<Share> shares;
    double used;
    Pace pace;
};

// elapsed is the percentage of the window gone by, and delta is used minus elapsed, so 60 used at
// 50 elapsed gives 10.
Pace verdict(Tone tone, const char* status, std::optional<double> elapsed = {},
             std::optional<double> delta = {})
{
    return Pace{elapsed, delta, tone, QString::fromUtf8(status)};
}

// The window is 18000 seconds, so a reset in 9000 means 50 percent elapsed. Use of 60 by then
// leaves 40, which takes 6000 seconds more, or 1h 40m, before the reset. At 50 the limit falls
// exactly on the reset and still counts as Over; at 30 it needs 21000 seconds, so the reset comes
// first. A reset outside the window is ignored, but the use still counts. With only 30 seconds
// elapsed no rate is derived, so 10 percent used stays Safe. A pool without weight reads as full.
const PaceCase kPaceCases[] = {
    {"NoShares", {}, 100, verdict(Tone::Hit, "Limit reached")},
    {"NoWeight", {share(0, 10)}, 100, verdict(Tone::Hit, "Limit reached")},
    {"UntimedUnused", {share(1, std::nullopt), share(1, 0)}, 0, verdict(Tone::Idle, "Not started")},
    {"UntimedWeighted", {share(1, 50), share(5, 20)}, 25, verdict(Tone::Safe, "")},
    {"UntimedOverFullIsClamped", {share(1, 130)}, 100, verdict(Tone::Hit, "Limit reached")},
    {"ResetBeyondWindowIsUntimed", {share(1, 40, 18001)}, 40, verdict(Tone::Safe, "")},
    {"PastResetIsUntimed", {share(1, 40, -10)}, 40, verdict(Tone::Safe, "")},
    {"TimedWithoutUse",
     {share(1, 0, 9000)},
     0,
     verdict(Tone::Safe, "Safe at current pace", 50, -50)},
    {"TimedFullReachedLimit", {share(1, 100, 9000)}, 100, verdict(Tone::Hit, "Limit reached", 50)},
    {"RunsOutBeforeReset",
     {share(1, 60, 9000)},
     60,
     verdict(Tone::Over, "~1h 40m until limit", 50, 10)},
    {"HitExactlyAtReset",
     {share(1, 50, 9000)},
     50,
     verdict(Tone::Over, "~2h 30m until limit", 50, 0)},
    {"ResetFreesUseFirst",
     {share(1, 30, 9000)},
     30,
     verdict(Tone::Safe, "Safe at current pace", 50, -20)},
    {"UnderAMinuteHasNoRate",
     {share(1, 10, 17970)},
     10,
     verdict(Tone::Safe, "Safe at current pace", 30.0 / 18000 * 100, 10 - 30.0 / 18000 * 100)},
    // A resets after 10 minutes and frees its share before the pool fills: ~20m, not ~19m.
    {"EarlierResetPostponesLimit",
     {share(1, 5, 600, "A"), share(1, 90, 17000, "B")},
     47.5,
     verdict(Tone::Over, "~20m until limit", (17400.0 / 180 + 1000.0 / 180) / 2,
             47.5 - (17400.0 / 180 + 1000.0 / 180) / 2)},
};

class ClaudePoolPaceTest : public ::quillmere::testing::TableTest<PaceCase> {};

// The last case traced: A and B hold 5 + 90 of 200. When A resets after 600 seconds, B has grown
// to 144 and A drops to 0; the remaining 56 take about 620 seconds more, some 1220 in all, or 20m.
// Without that reset it would be about 1163 seconds, or 19m.
TABLE_TEST_P(ClaudePoolPaceTest, PoolsUseAndGivesVerdict)
{
    const PaceCase& c = GetParam();
    const PooledUse result = pace(c.shares, kPoolNow, kSessionSeconds);
    EXPECT_DOUBLE_EQ(result.used, c.used);
    EXPECT_EQ(result.pace.tone, c.pace.tone);
    EXPECT_EQ(result.pace.status, c.pace.status);
    // Presence is asserted before the values, because reading an empty optional is undefined.
    ASSERT_EQ(result.pace.elapsed.has_value(), c.pace.elapsed.has_value());
    if (c.pace.elapsed) {
        EXPECT_NEAR(*result.pace.elapsed, *c.pace.elapsed, 1e-9);
    }
    ASSERT_EQ(result.pace.delta.has_value(), c.pace.delta.has_value());
    if (c.pace.delta) {
        EXPECT_NEAR(*result.pace.delta, *c.pace.delta, 1e-9);
    }
}

INSTANTIATE_TABLE(Cases, ClaudePoolPaceTest, kPaceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ClaudePoolResetsTextTest, NamesEachMembersReset)
{
    // Lab's reset lies beyond the 18000-second window, so it is unknown. Old's has passed, and
    // with no use it reads as not started, like Home.
    const QList<Share> shares = {share(1, 10, 7500, "Work"), share(1, std::nullopt, {}, "Home"),
                                 share(1, 5, 20000, "Lab"), share(1, 0, -1, "Old")};
    EXPECT_EQ(
        resetsText(shares, kPoolNow, kSessionSeconds),
        QStringLiteral("Resets: Work in 2h 5m, Home not started, Lab unknown, Old not started"));
}

Window window(std::optional<double> used, std::optional<double> resetIn = {})
{
    Window result;
    result.used = used;
    if (resetIn) {
        result.resetAt = kPoolNow + *resetIn;
    }
    return result;
}

Member member(const char* name, const char* plan, const char* tier = nullptr)
{
    Member result;
    result.name = QString::fromLatin1(name);
    result.plan = text(plan);
    result.tier = text(tier);
    return result;
}

QStringList ids(const QList<Row>& rows)
{
    QStringList result;
    for (const Row& row : rows) {
        result.append(row.id);
    }
    return result;
}

TEST(ClaudePoolRowsTest, MembersWithoutSizeMakeNoRows)
{
    Member lab = member("Lab", "team");
    lab.isStale = true;
    // Lower-case max and team give no size, so both members are only named, in the order given.
    // Lab is stale, yet it is not listed as such because it has no weight in the pool.
    const Rows result = rows({member("Old", "max"), lab}, kPoolNow);
    EXPECT_TRUE(result.rows.isEmpty());
    EXPECT_EQ(result.unweighted, (QStringList{QStringLiteral("Old"), QStringLiteral("Lab")}));
    EXPECT_TRUE(result.stale.isEmpty());
}

TEST(ClaudePoolRowsTest, TwentyXMemberLiftsTheSessionLimitButCountsWeekly)
{
    Member home = member("Home", "pro");
    home.session = window(80, 3600);
    home.week = window(50);
    Member big = member("Big", "whatever", "default_claude_max_20x");
    big.week = window(20);
    big.isStale = true;
    // Big has no session limit, so the whole session row reads as unlimited, and Home's 80 percent
    // and its reset are left out. Weekly, Big counts with weight 10: (1 * 50 + 10 * 20) / 11.
    const Rows result = rows({home, big, member("Team", "team")}, kPoolNow);

    EXPECT_EQ(ids(result.rows), (QStringList{QStringLiteral("session"), QStringLiteral("week")}));
    const Row& session = result.rows[0];
    EXPECT_EQ(session.title, QStringLiteral("5-Hour Session"));
    EXPECT_EQ(session.used, 0);
    EXPECT_EQ(session.pace,
              (Pace{std::nullopt, std::nullopt, Tone::Idle, QStringLiteral("No limit")}));
    EXPECT_TRUE(session.resets.isEmpty());
    EXPECT_EQ(session.noLimit, QStringLiteral("Big has none, so the pool never waits on one."));
    EXPECT_FALSE(session.nextReset);

    const Row& week = result.rows[1];
    EXPECT_EQ(week.title, QStringLiteral("Weekly Limit"));
    EXPECT_DOUBLE_EQ(week.used, (1 * 50 + 10 * 20) / 11.0);
    EXPECT_EQ(week.resets, QStringLiteral("Resets: Home unknown, Big unknown"));
    EXPECT_FALSE(week.noLimit);
    EXPECT_EQ(result.unweighted, QStringList{QStringLiteral("Team")});
    EXPECT_EQ(result.stale, QStringList{QStringLiteral("Big")});
}

TEST(ClaudePoolRowsTest, SessionRowWeighsFiveHourWindows)
{
    Member home = member("Home", "pro");
    home.session = window(50);
    Member work = member("Work", nullptr, "default_claude_max_5x");
    work.session = window(20);
    const Rows result = rows({home, work}, kPoolNow);
    const std::optional<Row> session = row(QStringLiteral("session"), result.rows);
    ASSERT_TRUE(session);
    // The weights are 1 and 5: (1 * 50 + 5 * 20) / 6 = 25.
    EXPECT_DOUBLE_EQ(session->used, 25);
    EXPECT_EQ(session->pace, (Pace{std::nullopt, std::nullopt, Tone::Safe, QString()}));
    EXPECT_FALSE(row(QStringLiteral("opus"), result.rows));
}

TEST(ClaudePoolRowsTest, ModelRowsAppearWhenAnyMemberHasTheWindow)
{
    Member home = member("Home", "pro");
    // 200000 seconds is a little over 2 days and 7 hours. Work has no sonnet window and counts as
    // 0 with weight 5, so the pool stands at 30 / 6. Unlike the model rows, session and week
    // appear although no member has such a window here.
    home.sonnet = window(30, 200000);
    home.opus = window(10, 700000); // beyond a week: untimed
    Member work = member("Work", "Max");
    work.fable = window(0, 100000);
    const Rows result = rows({home, work}, kPoolNow);

    EXPECT_EQ(ids(result.rows), (QStringList{QStringLiteral("session"), QStringLiteral("week"),
                                             QStringLiteral("sonnet"), QStringLiteral("fable"),
                                             QStringLiteral("opus")}));
    // Copied by value: the optional returned by row() is a temporary, and a reference into it
    // would dangle after this statement.
    const Row sonnet = *row(QStringLiteral("sonnet"), result.rows);
    EXPECT_EQ(sonnet.title, QStringLiteral("Weekly Sonnet"));
    EXPECT_DOUBLE_EQ(sonnet.used, 30.0 / 6);
    EXPECT_EQ(sonnet.resets, QStringLiteral("Resets: Home in 2d 7h, Work not started"));
    EXPECT_EQ(sonnet.nextReset, kPoolNow + 200000);
    const Row fable = *row(QStringLiteral("fable"), result.rows);
    EXPECT_EQ(fable.title, QStringLiteral("Weekly Fable"));
    EXPECT_EQ(fable.nextReset, kPoolNow + 100000);
    const Row opus = *row(QStringLiteral("opus"), result.rows);
    EXPECT_EQ(opus.title, QStringLiteral("Weekly Opus"));
    EXPECT_FALSE(opus.nextReset);
    EXPECT_EQ(opus.resets, QStringLiteral("Resets: Home unknown, Work not started"));
}

TEST(ClaudePoolRowsTest, NextResetIsTheEarliestWithinTheWindow)
{
    Member a = member("A", "pro");
    a.session = window(10, 9000);
    Member b = member("B", "pro");
    b.session = window(10, 4000);
    Member c = member("C", "pro");
    c.session = window(10, -100); // already passed
    const Rows result = rows({a, b, c}, kPoolNow);
    EXPECT_EQ(row(QStringLiteral("session"), result.rows)->nextReset, kPoolNow + 4000);
}

} // namespace
} // namespace quillmere::providers::claude::ClaudePool
