/*
 * Writes small JSONL logs to a temporary home, parses them with RolloutParser and checks the
 * outcome field by field. Builder functions make the token and limit lines; the fixture turns a
 * list of lines into a file and parses it with a fixed fallback time, clock and UTC calendar.
 * Token totals in the logs are cumulative, so the order of lines matters: a line counts by its
 * difference from the totals before it. Tables cover totals, prompts, reset times and bucket
 * names, while single tests cover tiers, resuming, compression and the cutoff.
 */
#include "providers/codex/RolloutParser.h"

#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <zstd.h>

#include <string>
#include <vector>

namespace quillmere::providers::codex {
namespace {

// The parsed value is dereferenced without a check, so the text must be a readable ISO time.
base::Instant rolloutAt(const char* iso)
{
    return *base::Instant::fromIso8601(QString::fromLatin1(iso));
}

// A "token_count" event with cumulative totals; an empty `timestamp` leaves the key out.
std::string rolloutTokens(const std::string& timestamp, const std::string& totals)
{
    // The comma belongs to the stamp, so the line stays valid JSON with or without it.
    const std::string stamp = timestamp.empty() ? "" : R"("timestamp":")" + timestamp + R"(",)";
    return "{" + stamp +
           R"("type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":)" +
           totals + "}}}";
}

// Totals since the session began, not the use of one turn: two lines with 1000 and then 1500 input
// stand for 1500 tokens, not 2500.
std::string rolloutTotals(qint64 input, qint64 cached, qint64 output)
{
    return R"({"input_tokens":)" + std::to_string(input) + R"(,"cached_input_tokens":)" +
           std::to_string(cached) + R"(,"output_tokens":)" + std::to_string(output) + "}";
}

// Sets the three plain counters only. The fast and ultrafast counts and the premium cost keep
// their defaults, so tests of tiers check those fields one by one.
CodexTokenUsage rolloutUsage(qint64 input, qint64 cached, qint64 output)
{
    CodexTokenUsage usage;
    usage.input = input;
    usage.cachedInput = cached;
    usage.output = output;
    return usage;
}

// Day starts in UTC, where the tests run their calendar.
const base::Instant kMarch8 = rolloutAt("2026-03-08T00:00:00Z");
// These constants are initialised at run time in the order they are written, so they must stay
// above the tables that copy them.
const base::Instant kMarch9 = rolloutAt("2026-03-09T00:00:00Z");
const base::Instant kMarch10 = rolloutAt("2026-03-10T00:00:00Z");
// Noon, three hours after most of the logged lines, so that a reset counted from the clock differs
// from one counted from the line's timestamp.
const base::Instant kRolloutNow = rolloutAt("2026-03-10T12:00:00Z");

class RolloutFileFixture : public ::testing::Test {
protected:
    // Ends every line with a newline, the last one too, because the parser leaves an unfinished
    // last line for a later read. A second call with the same name replaces the file.
    QString writeLines(const std::vector<std::string>& lines,
                       const QString& name = QStringLiteral("rollout-2026-03-08.jsonl"))
    {
        QByteArray text;
        for (const std::string& line : lines) {
            text += QByteArray::fromStdString(line) + '\n';
        }
        return m_home.write(name, text);
    }

    // Reads from the first byte, with no cache entry to resume from.
    std::optional<RolloutParser::Outcome> parse(const std::vector<std::string>& lines)
    {
        return parseAt(writeLines(lines), nullptr);
    }

    // A null `cached` means a whole read; otherwise the parser is asked to go on from that entry.
    // The third argument is 01:00 on March 8, the same day as in the default file name, and lines
    // without a readable timestamp are expected under kMarch8, the start of that day.
    std::optional<RolloutParser::Outcome> parseAt(const QString& path, const CachedFile* cached)
    {
        return m_parser.parseFile(path, cached, kMarch8 + 3600.0, std::nullopt, kRolloutNow,
                                  base::Calendar(QTimeZone::utc()));
    }

    quillmere::testing::TempHome m_home;
    // One parser serves all reads of a test, so nothing from one log, such as its tier or last
    // totals, may leak into the next.
    RolloutParser m_parser;
};

struct RolloutTokenCase {
    const char* name;
    std::vector<std::string> lines;
    // The totals as they stand at the end of the log. After a restart this is less than the sum of
    // the days: 1200 against 5000 + 1200.
    CodexTokenUsage tokens;
    // The differences between lines, added up under the start of the day each was logged on.
    CodexDayUsage days;
    // The day on which the cumulative totals fell back, or nullopt if they never did.
    std::optional<base::Instant> restartDay;
};

// In the shrinking case the totals go from 1000/500/200 to 1100/400/200. Input adds 100, and
// cached input adds 0 instead of -100, so the day holds 1100/500/200 while the session takes the
// last totals, 1100/400/200. In the restart case 5000 falls to 1200, so March 9 keeps its 5000 and
// March 10 gets the 1200 whole. The last case puts each type after the data it describes, so the
// parser can't rely on key order.
const RolloutTokenCase kRolloutTokenCases[] = {
    {"FirstTotalsCountWhole",
     {rolloutTokens("2026-03-10T09:00:00Z", rolloutTotals(1000, 0, 200))},
     rolloutUsage(1000, 0, 200),
     {{kMarch10, rolloutUsage(1000, 0, 200)}},
     std::nullopt},
    {"GrowthCountsTheDifference",
     {rolloutTokens("2026-03-10T09:00:00Z", rolloutTotals(1000, 0, 200)),
      rolloutTokens("2026-03-10T10:00:00Z", rolloutTotals(1500, 0, 300))},
     rolloutUsage(1500, 0, 300),
     {{kMarch10, rolloutUsage(1500, 0, 300)}},
     std::nullopt},
    {"IdenticalTotalsAddNothing",
     {rolloutTokens("2026-03-10T09:00:00Z", rolloutTotals(1000, 0, 200)),
      rolloutTokens("2026-03-10T09:01:00Z", rolloutTotals(1000, 0, 200))},
     rolloutUsage(1000, 0, 200),
     {{kMarch10, rolloutUsage(1000, 0, 200)}},
     std::nullopt},
    {"RestartCountsTheNewTotalsWhole",
     {rolloutTokens("2026-03-09T09:00:00Z", rolloutTotals(5000, 0, 0)),
      rolloutTokens("2026-03-10T09:00:00Z", rolloutTotals(1200, 0, 0))},
     rolloutUsage(1200, 0, 0),
     {{kMarch9, rolloutUsage(5000, 0, 0)}, {kMarch10, rolloutUsage(1200, 0, 0)}},
     kMarch10},
    {"ShrinkingCounterGivesZeroNotNegative",
     {rolloutTokens("2026-03-10T09:00:00Z", rolloutTotals(1000, 500, 200)),
      rolloutTokens("2026-03-10T10:00:00Z", rolloutTotals(1100, 400, 200))},
     rolloutUsage(1100, 400, 200),
     {{kMarch10, rolloutUsage(1100, 500, 200)}},
     std::nullopt},
    {"NoTimestampCountsOnTheFallbackDay",
     {rolloutTokens("", rolloutTotals(10, 0, 1))},
     rolloutUsage(10, 0, 1),
     {{kMarch8, rolloutUsage(10, 0, 1)}},
     std::nullopt},
    {"UnreadableTimestampCountsOnTheFallbackDay",
     {rolloutTokens("yesterday", rolloutTotals(10, 0, 1))},
     rolloutUsage(10, 0, 1),
     {{kMarch8, rolloutUsage(10, 0, 1)}},
     std::nullopt},
    {"TokensCountOnTheDayTheyWereLogged",
     {rolloutTokens("2026-03-09T23:00:00Z", rolloutTotals(100, 0, 10)),
      rolloutTokens("2026-03-10T01:00:00Z", rolloutTotals(300, 0, 30))},
     rolloutUsage(300, 0, 30),
     {{kMarch9, rolloutUsage(100, 0, 10)}, {kMarch10, rolloutUsage(200, 0, 20)}},
     std::nullopt},
    {"InfoNullCountsNothing",
     {R"({"timestamp":"2026-03-10T09:00:00Z","type":"event_msg","payload":{"type":"token_count","info":null}})"},
     {},
     {},
     std::nullopt},
    {"NegativeFractionalAndHugeCountsAreSkipped",
     {rolloutTokens("2026-03-10T09:00:00Z",
                    R"({"input_tokens":-5,"output_tokens":2.5,"cached_input_tokens":1e30})")},
     {},
     {},
     std::nullopt},
    {"CutAndInvalidLinesAreSkipped",
     {R"({"timestamp":"2026-03-10T09:00:00Z","type":"event_msg","payload":{"type":"tok)",
      "not json", "[1,2]", rolloutTokens("2026-03-10T09:00:00Z", rolloutTotals(7, 0, 3))},
     rolloutUsage(7, 0, 3),
     {{kMarch10, rolloutUsage(7, 0, 3)}},
     std::nullopt},
    {"TypeAfterPayloadStillCounts",
     {R"({"payload":{"info":{"total_token_usage":{"output_tokens":4,"input_tokens":9}},"type":"token_count"},"type":"event_msg","timestamp":"2026-03-10T09:00:00Z"})"},
     rolloutUsage(9, 0, 4),
     {{kMarch10, rolloutUsage(9, 0, 4)}},
     std::nullopt},
};

// The file helpers come from one base and GetParam from the other.
class RolloutTokenTest : public RolloutFileFixture,
                         public ::quillmere::testing::TableRow<RolloutTokenCase> {};

TABLE_TEST_P(RolloutTokenTest, CountsTotalsByDay)
{
    const RolloutTokenCase& c = GetParam();
    const std::optional<RolloutParser::Outcome> outcome = parse(c.lines);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result.tokens, c.tokens);
    // A log that counted nothing may leave the days unset or empty; both pass as an empty map.
    EXPECT_EQ(outcome->result.sessionDays.value_or(CodexDayUsage{}), c.days);
    EXPECT_EQ(outcome->result.restartDay, c.restartDay);
    // The restart day and its tokens must be set together or not at all.
    EXPECT_EQ(outcome->result.restartDayTokens.has_value(), c.restartDay.has_value());
}

INSTANTIATE_TABLE(Cases, RolloutTokenTest, kRolloutTokenCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct MalformedTotalsCase {
    const char* name;
    // Raw JSON put in place of the totals object. One bad counter spoils the object, even beside a
    // good output of 5, whereas a counter that is merely absent is no error as long as another is
    // there.
    const char* totals;
};

// A total that is no count, between two good ones: skipped, not read as a restart to 0.
const MalformedTotalsCase kMalformedTotalsCases[] = {
    {"Text", R"({"input_tokens":"0","output_tokens":5})"},
    {"Null", R"({"input_tokens":null,"output_tokens":5})"},
    {"Object", R"({"input_tokens":{},"output_tokens":5})"},
    {"Negative", R"({"input_tokens":-1,"output_tokens":5})"},
    {"NoCounterAtAll", "{}"},
};

class RolloutMalformedTotalsTest : public RolloutFileFixture,
                                   public ::quillmere::testing::TableRow<MalformedTotalsCase> {};

// The middle line must leave the remembered totals at 3000, so the last line adds 100 and the day
// ends at 3100. Were the bad line taken as totals near 0, the last line would add about 3100 again
// and the day would come to some 6100, with a restart reported.
TABLE_TEST_P(RolloutMalformedTotalsTest, AreSkippedNotReadAsARestart)
{
    const std::optional<RolloutParser::Outcome> outcome =
        parse({rolloutTokens("2026-03-10T09:00:00Z", rolloutTotals(3000, 0, 0)),
               rolloutTokens("2026-03-10T10:00:00Z", GetParam().totals),
               rolloutTokens("2026-03-10T11:00:00Z", rolloutTotals(3100, 0, 0))});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result.tokens, rolloutUsage(3100, 0, 0));
    EXPECT_EQ(outcome->result.sessionDays.value_or(CodexDayUsage{}),
              (CodexDayUsage{{kMarch10, rolloutUsage(3100, 0, 0)}}));
    EXPECT_EQ(outcome->result.restartDay, std::nullopt);
}

INSTANTIATE_TABLE(Cases, RolloutMalformedTotalsTest, kMalformedTotalsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

using RolloutLineRulesTest = RolloutFileFixture;

// The turn_context comes first because tier and model apply to the token lines after it. The 5000
// fast tokens of March 9 belong to the counter that ended, so the session's fast count is 1200 and
// not 6200.
TEST_F(RolloutLineRulesTest, RestartResetsThePricedExtrasAndKeepsTheRestartDaysTokens)
{
    const std::optional<RolloutParser::Outcome> outcome =
        parse({R"({"type":"turn_context","payload":{"model":"gpt-5","service_tier":"fast"}})",
               rolloutTokens("2026-03-09T09:00:00Z", rolloutTotals(5000, 0, 0)),
               rolloutTokens("2026-03-10T09:00:00Z", rolloutTotals(1200, 0, 0))});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result.tokens.fastTokens, 1200);
    // Kept apart from the session totals, with the tier counts included, for the day of the
    // restart.
    EXPECT_EQ(outcome->result.restartDayTokens->fastTokens, 1200);
    EXPECT_EQ(outcome->result.restartDayTokens->input, 1200);
}

TEST_F(RolloutLineRulesTest, FastTierCountsTheTurnsTokensAndItsSurcharge)
{
    // gpt-5: 300 input at 1.25 and 50 output at 10 per million make 0.000875 dollars; the fast
    // tier doubles that, so the surcharge is 0.000875 again.
    const std::optional<RolloutParser::Outcome> outcome =
        parse({R"({"type":"turn_context","payload":{"model":"gpt-5","service_tier":"priority"}})",
               rolloutTokens("2026-03-10T09:00:00Z", rolloutTotals(300, 0, 50))});
    ASSERT_TRUE(outcome);
    // Input and output together, 300 + 50. The tier name "priority" counts as fast, just as "fast"
    // does.
    EXPECT_EQ(outcome->result.tokens.fastTokens, 350);
    EXPECT_EQ(outcome->result.tokens.ultrafastTokens, 0);
    // Compared with a tolerance because these fractions of a dollar have no exact binary form.
    EXPECT_NEAR(outcome->result.tokens.premiumCost, 0.000875, 1e-12);
    EXPECT_EQ(outcome->result.lastServiceTier, CodexServiceTier::Fast);
    EXPECT_EQ(outcome->result.lastTurnModel, QStringLiteral("gpt-5"));
}

// The tier can also change between turns, through a settings event. The first log has no tier in
// its turn_context and gets one from the event; the second starts as fast and loses it to an
// explicit null.
TEST_F(RolloutLineRulesTest, ThreadSettingsSetTheTierAndANullPutsItBack)
{
    const std::optional<RolloutParser::Outcome> ultrafast = parse(
        {R"({"type":"turn_context","payload":{"model":"gpt-5"}})",
         R"({"type":"event_msg","payload":{"type":"thread_settings_applied","thread_settings":{"service_tier":"ultra_fast"}}})",
         rolloutTokens("2026-03-10T09:00:00Z", rolloutTotals(300, 0, 50))});
    ASSERT_TRUE(ultrafast);
    EXPECT_EQ(ultrafast->result.tokens.ultrafastTokens, 350);
    // The surcharge is what comes on top of the base price: five times 0.000875, or 0.004375
    // dollars, which makes the tier six times the base price in all.
    EXPECT_NEAR(ultrafast->result.tokens.premiumCost, 0.000875 * 5, 1e-12);

    // The third line has no service_tier key at all. It must not bring back the fast tier that the
    // null before it removed.
    const std::optional<RolloutParser::Outcome> reset = parse(
        {R"({"type":"turn_context","payload":{"model":"gpt-5","service_tier":"fast"}})",
         R"({"type":"event_msg","payload":{"type":"thread_settings_applied","thread_settings":{"service_tier":null}}})",
         R"({"type":"event_msg","payload":{"type":"thread_settings_applied","thread_settings":{}}})",
         rolloutTokens("2026-03-10T09:00:00Z", rolloutTotals(300, 0, 50))});
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->result.tokens.fastTokens, 0);
    EXPECT_EQ(reset->result.tokens.premiumCost, 0.0);
}

// The lines are out of time order on purpose, and the second header carries another id and folder.
// The first header's id and folder stay, but the second still counts as activity.
TEST_F(RolloutLineRulesTest, SessionHeaderAndTurnsGiveCountsIdFolderAndActivity)
{
    const std::optional<RolloutParser::Outcome> outcome = parse({
        R"({"timestamp":"2026-03-10T08:00:00Z","type":"session_meta","payload":{"id":"abc","cwd":"/home/a/app","model":"gpt-5"}})",
        R"({"timestamp":"2026-03-10T07:00:00Z","type":"session_meta","payload":{"id":"other","cwd":"/x"}})",
        R"({"timestamp":"2026-03-10T09:00:00Z","type":"turn_context","payload":{"model":"gpt-5.1-codex"}})",
        R"({"timestamp":"2026-03-10T09:30:00Z","type":"turn_context","payload":{"model":"gpt-5.1-codex"}})",
        R"({"type":"turn_context","payload":{"model":""}})",
    });
    ASSERT_TRUE(outcome);
    // The header's model counts once and each turn_context once. The header without a model and
    // the turn with an empty one add nothing.
    const CodexModelCounts expected{{QStringLiteral("gpt-5"), 1},
                                    {QStringLiteral("gpt-5.1-codex"), 2}};
    EXPECT_EQ(outcome->modelCounts, expected);
    const CodexSessionMeta& meta = *outcome->result.sessionMeta;
    EXPECT_EQ(meta.id, QStringLiteral("abc"));
    EXPECT_EQ(meta.cwd, QStringLiteral("/home/a/app"));
    // The earliest timestamp, taken from the second line and not from the first.
    EXPECT_EQ(meta.firstActivity, rolloutAt("2026-03-10T07:00:00Z"));
    EXPECT_EQ(meta.lastActivity, rolloutAt("2026-03-10T09:30:00Z"));
    // Only token_count events move the latest timestamp.
    EXPECT_EQ(outcome->result.latestTimestamp, std::nullopt);
}

struct PromptCase {
    const char* name;
    std::vector<std::string> lines;
    // nullopt when no line holds a usable prompt; the session data around it must still be there.
    std::optional<QString> firstPrompt;
};

// In the first case the leading text begins with "<" and is passed over, and the double space in
// the next one shrinks to a single space. In the non-object case the stray "x" makes the whole
// content list unusable, although a good text follows it.
const PromptCase kPromptCases[] = {
    {"FirstUsableInputText",
     {R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"<environment_context>"},{"type":"input_text","text":"Fix the  bug"}]}})"},
     QStringLiteral("Fix the bug")},
    {"UserMessageEvent",
     {R"({"type":"event_msg","payload":{"type":"user_message","message":"Hello world"}})"},
     QStringLiteral("Hello world")},
    {"AssistantMessageIsNoPrompt",
     {R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"input_text","text":"Hi"}]}})"},
     std::nullopt},
    {"ContentWithANonObjectGivesNothing",
     {R"({"type":"response_item","payload":{"type":"message","role":"user","content":["x",{"type":"input_text","text":"Hi"}]}})"},
     std::nullopt},
    {"TheFirstPromptStays",
     {R"({"type":"event_msg","payload":{"type":"user_message","message":"First"}})",
      R"({"type":"event_msg","payload":{"type":"user_message","message":"Second"}})"},
     QStringLiteral("First")},
};

class RolloutPromptTest : public RolloutFileFixture,
                          public ::quillmere::testing::TableRow<PromptCase> {};

TABLE_TEST_P(RolloutPromptTest, TakesTheFirstPrompt)
{
    const std::optional<RolloutParser::Outcome> outcome = parse(GetParam().lines);
    ASSERT_TRUE(outcome);
    // None of these logs has a session_meta line, so the parser must fill sessionMeta from the
    // prompt handling alone, or with an empty prompt, for this dereference to hold.
    EXPECT_EQ(outcome->result.sessionMeta->firstPrompt, GetParam().firstPrompt);
}

INSTANTIATE_TABLE(Cases, RolloutPromptTest, kPromptCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Like rolloutTokens, but with a null `info`, so the line carries limits and adds no tokens. An
// empty `timestamp` again leaves the key out.
std::string rolloutLimits(const std::string& timestamp, const std::string& limits)
{
    const std::string stamp = timestamp.empty() ? "" : R"("timestamp":")" + timestamp + R"(",)";
    return "{" + stamp +
           R"("type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":)" +
           limits + "}}";
}

// The primary reset is given as a number of seconds and the secondary as ISO text; both must come
// out as instants.
TEST_F(RolloutLineRulesTest, MainLimitsTakeBothWindowsThePlanAndTheLinesTime)
{
    const std::optional<RolloutParser::Outcome> outcome = parse({rolloutLimits(
        "2026-03-10T09:00:00Z",
        R"({"primary":{"used_percent":42.5,"window_minutes":300,"resets_at":1773144000},"secondary":{"used_percent":10,"window_minutes":10080,"resets_at":"2026-03-14T00:00:00Z"},"plan_type":"pro"})")});
    ASSERT_TRUE(outcome);
    const CodexRateLimits& limits = *outcome->result.rateLimits;
    EXPECT_EQ(limits.primary, (CodexRateLimitWindow{42.5, 300, rolloutAt("2026-03-10T12:00:00Z")}));
    EXPECT_EQ(limits.secondary,
              (CodexRateLimitWindow{10.0, 10080, rolloutAt("2026-03-14T00:00:00Z")}));
    EXPECT_EQ(outcome->result.planType, QStringLiteral("pro"));
    EXPECT_EQ(outcome->result.rateLimitsAt, rolloutAt("2026-03-10T09:00:00Z"));
    // The line moves the latest timestamp although its `info` is null: being a token_count event
    // is enough.
    EXPECT_EQ(outcome->result.latestTimestamp, rolloutAt("2026-03-10T09:00:00Z"));
}

struct RolloutWindowCase {
    const char* name;
    // Raw JSON of the primary window, with just the keys that the case is about.
    const char* window;
    std::optional<base::Instant> resetsAt;
};

// An absolute reset is tried first, and the relative one only if the absolute is absent or null;
// unreadable text ends the search. The order of keys is the parser's, not the log's: reset_at
// beats resetAt although it is written later. A relative reset counts from the clock, so 3600
// seconds give 13:00, not 10:00 as the line's own 09:00 would. reset_after_seconds must be an
// integer, while resetAfterSeconds may be 1.5.
const RolloutWindowCase kRolloutWindowCases[] = {
    {"SecondsSince1970", R"({"resets_at":1773144000})", rolloutAt("2026-03-10T12:00:00Z")},
    {"SameMomentAsText", R"({"resets_at":"2026-03-10T12:00:00Z"})",
     rolloutAt("2026-03-10T12:00:00Z")},
    {"FractionalText", R"({"resetsAt":"2026-03-10T12:00:00.250Z"})",
     rolloutAt("2026-03-10T12:00:00.250Z")},
    {"NullFallsToRelative", R"({"resets_at":null,"reset_after_seconds":3600})",
     kRolloutNow + 3600.0},
    {"FirstKeyInOrderWins", R"({"resetAt":5,"reset_at":1773144000})",
     rolloutAt("2026-03-10T12:00:00Z")},
    {"UnreadableTextTriesNoRelative", R"({"resets_at":"soon","reset_after_seconds":3600})",
     std::nullopt},
    {"FractionalAfterSecondsIsNotAnInteger", R"({"reset_after_seconds":1.5})", std::nullopt},
    {"CamelAfterSecondsTakesAnyNumber", R"({"resetAfterSeconds":1.5})", kRolloutNow + 1.5},
    {"HugeResetIsRefused", R"({"resets_at":1e300})", std::nullopt},
};

class RolloutWindowTest : public RolloutFileFixture,
                          public ::quillmere::testing::TableRow<RolloutWindowCase> {};

// The limit_id "codex" marks the main bucket, so the window lands in rateLimits and not among the
// named limits.
TABLE_TEST_P(RolloutWindowTest, ReadsTheReset)
{
    const std::optional<RolloutParser::Outcome> outcome = parse(
        {rolloutLimits("2026-03-10T09:00:00Z", std::string(R"({"primary":)") + GetParam().window +
                                                   R"(,"limit_id":"codex"})")});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result.rateLimits->primary.resetsAt, GetParam().resetsAt);
}

INSTANTIATE_TABLE(Cases, RolloutWindowTest, kRolloutWindowCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The second bucket has a name but no window, so it is left out and the list holds one entry. With
// no line for the main bucket, rateLimits must stay unset, not empty.
TEST_F(RolloutLineRulesTest, NamedBucketsAreKeptApartAndEmptyOnesIgnored)
{
    const std::optional<RolloutParser::Outcome> outcome = parse({
        rolloutLimits(
            "2026-03-10T09:00:00Z",
            R"({"limit_id":"gpt-reserve","primary":{"used_percent":5,"window_minutes":300}})"),
        rolloutLimits("2026-03-10T09:00:00Z", R"({"limit_id":"other","limit_name":"Other"})"),
    });
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->result.rateLimits);
    ASSERT_TRUE(outcome->result.namedLimits);
    ASSERT_EQ(outcome->result.namedLimits->size(), 1);
    const LoggedNamedLimit& limit = outcome->result.namedLimits->first();
    // The display name is derived from the id, while meteredFeature keeps the id as logged.
    EXPECT_EQ(limit.limit.name, QStringLiteral("GPT Reserve"));
    EXPECT_EQ(limit.limit.meteredFeature, QStringLiteral("gpt-reserve"));
    EXPECT_EQ(limit.limit.primary, (CodexRateLimitWindow{5.0, 300, std::nullopt}));
    EXPECT_EQ(limit.at, rolloutAt("2026-03-10T09:00:00Z"));
}

// An object without an id or name belongs to the main bucket. The later line wins as a whole, even
// with nothing in it: the 50 percent and the 09:00 must both go, or an old time would stand beside
// new limits.
TEST_F(RolloutLineRulesTest, EmptyMainLimitsWithoutTimeStillReplaceTheLimits)
{
    const std::optional<RolloutParser::Outcome> outcome = parse({
        rolloutLimits("2026-03-10T09:00:00Z", R"({"primary":{"used_percent":50}})"),
        rolloutLimits("", R"({})"),
    });
    ASSERT_TRUE(outcome);
    // Present but empty, which is not the same as nullopt.
    EXPECT_EQ(outcome->result.rateLimits, CodexRateLimits{});
    EXPECT_EQ(outcome->result.rateLimitsAt, std::nullopt);
}

struct NameCase {
    const char* name;
    std::optional<QString> limitId;
    std::optional<QString> limitName;
    std::optional<QString> model;
    // nullopt stands for the main bucket, which has no name of its own.
    std::optional<QString> expected;
};

// Both strings are copied into the table below, so they must be defined before it.
const QString kCodexBucket = QStringLiteral("codex");
const QString kReserve = QStringLiteral("GPT Reserve");

// A name that is set and isn't "codex" decides first, then the id, and the model only when both
// point to the main bucket. "gpt-reserve" is turned into its display name wherever it turns up,
// and the model is matched regardless of case. QString() fills the optional with an empty string:
// an empty name means the main bucket even beside the id "y", while a missing name lets the id
// "spark" through.
const NameCase kNameCases[] = {
    {"MainWithReserveModel", kCodexBucket, std::nullopt, QStringLiteral("GPT-Reserve-1"), kReserve},
    {"MainWithOtherModel", std::nullopt, kCodexBucket, QStringLiteral("gpt-5"), std::nullopt},
    {"MainWithoutModel", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    {"NameReserve", QStringLiteral("x"), QStringLiteral("gpt-reserve"), std::nullopt, kReserve},
    {"NameWins", QStringLiteral("y"), QStringLiteral("Spark"), std::nullopt,
     QStringLiteral("Spark")},
    {"EmptyNameIsMain", QStringLiteral("y"), QString(), std::nullopt, std::nullopt},
    {"IdReserve", QStringLiteral("gpt-reserve"), kCodexBucket, std::nullopt, kReserve},
    {"IdWhenNameIsMain", QStringLiteral("spark"), std::nullopt, std::nullopt,
     QStringLiteral("spark")},
    {"EmptyIdIsMain", QString(), std::nullopt, std::nullopt, std::nullopt},
};

class RolloutNamedLimitNameTest : public ::quillmere::testing::TableTest<NameCase> {};

TABLE_TEST_P(RolloutNamedLimitNameTest, NamesTheBucket)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(RolloutParser::namedLimitName(c.limitId, c.limitName, c.model), c.expected);
}

INSTANTIATE_TABLE(Cases, RolloutNamedLimitNameTest, kNameCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// In the first pair input plus output is 120 both times, so it is no restart even though cached
// input and output fell; only input grows, by 10, and the others give 0. With nothing before it, a
// total counts whole, and so does one whose sum fell from 5000 to 1200.
TEST(RolloutTokenDeltaTest, EqualSumsWithAShrinkingCounterGiveZeroForIt)
{
    EXPECT_EQ(RolloutParser::tokenDelta(rolloutUsage(100, 50, 20), rolloutUsage(110, 40, 10)),
              rolloutUsage(10, 0, 0));
    EXPECT_EQ(RolloutParser::tokenDelta(std::nullopt, rolloutUsage(1, 2, 3)),
              rolloutUsage(1, 2, 3));
    EXPECT_EQ(RolloutParser::tokenDelta(rolloutUsage(5000, 0, 0), rolloutUsage(1200, 0, 0)),
              rolloutUsage(1200, 0, 0));
}

// Parses three lines, adds two, and goes on from the cache entry. The continuation must carry over
// the tier, the model and the last totals: without the earlier 1000/100/100 the fourth line would
// count 1500/200/300 instead of 500/100/200.
TEST_F(RolloutLineRulesTest, ResumingFromTheCacheEntryMatchesOneWholeRead)
{
    const std::vector<std::string> first{
        R"({"timestamp":"2026-03-09T08:00:00Z","type":"session_meta","payload":{"id":"s1"}})",
        R"({"type":"turn_context","payload":{"model":"gpt-5","service_tier":"fast"}})",
        rolloutTokens("2026-03-09T09:00:00Z", rolloutTotals(1000, 100, 100)),
    };
    std::vector<std::string> all = first;
    all.push_back(rolloutTokens("2026-03-10T09:00:00Z", rolloutTotals(1500, 200, 300)));
    all.push_back(rolloutLimits("2026-03-10T09:00:00Z", R"({"primary":{"used_percent":3}})"));

    const QString path = writeLines(first, QStringLiteral("part.jsonl"));
    const std::optional<RolloutParser::Outcome> head = parseAt(path, nullptr);
    ASSERT_TRUE(head);
    // Filled by position, so the order must match the fields of CachedFile. The result, model
    // counts, byte count and digest all describe the first three lines.
    const CachedFile entry{
        kMarch9, 0, head->result, head->modelCounts, head->parsedBytes, head->parsedDigest, 0,
        0,       {}};
    // Writes the same three lines again byte for byte before the new ones, so what the entry says
    // about the part already read still holds.
    writeLines(all, QStringLiteral("part.jsonl"));
    const std::optional<RolloutParser::Outcome> resumed = parseAt(path, &entry);
    const std::optional<RolloutParser::Outcome> whole =
        parseAt(writeLines(all, QStringLiteral("whole.jsonl")), nullptr);
    // A refused resume gives nullopt, which would end the test here.
    ASSERT_TRUE(resumed);
    ASSERT_TRUE(whole);
    EXPECT_EQ(resumed->result, whole->result);
    EXPECT_EQ(resumed->modelCounts, whole->modelCounts);
    EXPECT_EQ(resumed->parsedBytes, whole->parsedBytes);
}

// The second line is cut after 20 characters and has no newline. The byte count must stop after
// the first newline, so that a later read starts at the beginning of the cut line and sees it
// whole.
TEST_F(RolloutLineRulesTest, ALastLineWithoutItsNewlineWaitsForTheNextRead)
{
    const std::string line = rolloutTokens("2026-03-10T09:00:00Z", rolloutTotals(5, 0, 1));
    const QString path = m_home.write(QStringLiteral("partial.jsonl"),
                                      QByteArray::fromStdString(line + "\n" + line.substr(0, 20)));
    const std::optional<RolloutParser::Outcome> outcome = parseAt(path, nullptr);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->parsedBytes, static_cast<qint64>(line.size() + 1));
}

TEST_F(RolloutLineRulesTest, ZstdLogsReadWholeAndRefuseToResume)
{
    const std::string text = rolloutTokens("2026-03-10T09:00:00Z", rolloutTotals(8, 0, 2)) + "\n";
    // ZSTD_compressBound gives the largest size the output can take; the string is then cut to the
    // bytes really written, so no zeros follow the compressed data.
    std::string packed(ZSTD_compressBound(text.size()), '\0');
    packed.resize(ZSTD_compress(packed.data(), packed.size(), text.data(), text.size(), 3));
    const QString path = m_home.write(QStringLiteral("rollout-2026-03-10.jsonl.zst"),
                                      QByteArray::fromStdString(packed));
    const std::optional<RolloutParser::Outcome> whole = parseAt(path, nullptr);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->result.tokens, rolloutUsage(8, 0, 2));
    const CachedFile entry{
        kMarch10, 0, whole->result, whole->modelCounts, whole->parsedBytes, whole->parsedDigest, 0,
        0,        {}};
    // Even with an entry from the same unchanged file a compressed log isn't resumed. The nullopt
    // leaves the caller to read it again without an entry.
    EXPECT_FALSE(parseAt(path, &entry));
}

// The dropped day still serves as the starting point. Of the 3 tokens, 1 was logged on February 7,
// so February 8 gets 2, while the session total keeps all 3. The cutoff day itself is included.
TEST_F(RolloutLineRulesTest, DaysBeforeTheCutoffAreDropped)
{
    // 30 days before 2026-03-10 is 2026-02-08.
    const std::optional<RolloutParser::Outcome> outcome =
        parse({rolloutTokens("2026-02-07T09:00:00Z", rolloutTotals(1, 0, 0)),
               rolloutTokens("2026-02-08T09:00:00Z", rolloutTotals(3, 0, 0))});
    ASSERT_TRUE(outcome);
    const CodexDayUsage expected{{rolloutAt("2026-02-08T00:00:00Z"), rolloutUsage(2, 0, 0)}};
    EXPECT_EQ(outcome->result.sessionDays, expected);
    EXPECT_EQ(outcome->result.tokens, rolloutUsage(3, 0, 0));
}

// The path is named but never written. The result is nullopt and not an outcome with zero tokens,
// so a caller can tell the two apart.
TEST_F(RolloutLineRulesTest, AMissingFileGivesNothing)
{
    EXPECT_FALSE(parseAt(m_home.file(QStringLiteral("nothing.jsonl")), nullptr));
}

} // namespace
} // namespace quillmere::providers::codex
