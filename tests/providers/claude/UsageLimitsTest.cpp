/*
 * Checks how usage replies in JSON become a UsageLimits value, and what can be asked of that value
 * afterwards. Table rows feed literal replies to UsageLimits::decode, and the results are then
 * compared, encoded again, searched for a window or judged for plausibility at a fixed time.
 * Decoding and plausibility are separate steps: a reply with an absurd percent still decodes, and
 * isBelievable turns it down later. Absent, empty and malformed parts are kept apart throughout,
 * because equality between two values depends on that difference.
 */
#include "providers/claude/limits/UsageLimits.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::providers::claude {
namespace {

struct DecodeCase {
    // Becomes the test's name suffix, so it must be unique within the table and hold just letters,
    // digits or underscores, as GoogleTest requires.
    const char* name;
    const char* json;
    // Expected outcome for the whole reply: one bad field, such as a utilization of "4" in quotes,
    // yields no value at all rather than a value lacking that field.
    bool decodes;
};

// Replies that decode or fail exactly as the reply's failure table says.
const DecodeCase kDecodeCases[] = {
    {"EmptyObject", "{}", true},
    {"NotAnObject", "[]", false},
    {"NotJson", "{", false},
    {"WindowNull", R"({"five_hour":null})", true},
    {"WindowNotAnObject", R"({"five_hour":3})", false},
    {"UtilizationMissing", R"({"seven_day":{"resets_at":"2026-01-05T14:00:00Z"}})", false},
    {"UtilizationNull", R"({"seven_day":{"utilization":null}})", false},
    {"UtilizationText", R"({"seven_day":{"utilization":"4"}})", false},
    {"PreciseTextIgnored", R"({"five_hour":{"utilization":4,"utilization_precise":"x"}})", true},
    {"ResetsAtNumber", R"({"five_hour":{"utilization":4,"resets_at":5}})", false},
    {"LimitsNotArray", R"({"limits":{}})", false},
    {"LimitsHoldsNull", R"({"limits":[null]})", false},
    {"LimitsHoldsNumber", R"({"limits":[3]})", false},
    {"LimitPercentText", R"({"limits":[{"kind":"session","percent":"4"}]})", false},
    {"LimitKindNumber", R"({"limits":[{"kind":4}]})", false},
    {"LimitScopeNotObject", R"({"limits":[{"kind":"weekly_scoped","scope":"x"}]})", false},
    {"LimitModelNotObject", R"({"limits":[{"scope":{"model":[]}}]})", false},
    {"LimitDisplayNameNumber", R"({"limits":[{"scope":{"model":{"display_name":1}}}]})", false},
    {"LimitPreciseTextIgnored", R"({"limits":[{"kind":"session","percent_precise":"x"}]})", true},
    {"UnknownScopedKindKept", R"({"limits":[{"kind":"monthly_new","group":"g"}]})", true},
    {"ExtraUsageNotObject", R"({"extra_usage":true})", false},
    {"IsEnabledText", R"({"extra_usage":{"is_enabled":"yes"}})", false},
    {"SubscriptionNumber", R"({"subscriptionType":1})", false},
    {"CedarEmberString", R"({"cedar_ember":"x"})", true},
    {"SpendNumber", R"({"spend":3})", true},
    {"BreakdownString", R"({"seven_day_breakdown":"x"})", true},
    {"SharesObject", R"({"weekly_scoped_shares":{"shares":[]}})", true},
    {"UnknownKeysIgnored", R"({"new_key":{"a":1},"five_hour":{"utilization":1,"x":2}})", true},
};

class UsageLimitsDecodeTest : public ::quillmere::testing::TableTest<DecodeCase> {};

// Ties the two results of a decode together: a value comes with an empty error text, and a failure
// comes with a message. A failure that left the error empty would break the second check even
// though the first one passed.
TABLE_TEST_P(UsageLimitsDecodeTest, DecodesOrFailsWhole)
{
    const DecodeCase& c = GetParam();
    QString error;
    const std::optional<UsageLimits> limits = UsageLimits::decode(c.json, &error);
    EXPECT_EQ(limits.has_value(), c.decodes);
    // The message is printed on a mismatch, which shows why a reply meant to decode was refused.
    EXPECT_EQ(error.isEmpty(), c.decodes) << error.toStdString();
}

INSTANTIATE_TABLE(Cases, UsageLimitsDecodeTest, kDecodeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Complete or odd replies whose decoded value must survive the cache unchanged.
const char* const kRoundTripReplies[] = {
    "{}",
    R"({"five_hour":{"utilization":42,"utilization_precise":41.3,"resets_at":"2026-01-05T14:00:00.250Z"},
        "seven_day":{"utilization":10,"resets_at":"2026-01-05 14:00:00"},
        "seven_day_opus":{"utilization":0},"seven_day_sonnet":{"utilization":1.5},
        "seven_day_fable":{"utilization":3,"resets_at":"2026-01-05T14:00:00+01:00"},
        "seven_day_oauth_apps":{"utilization":4},"seven_day_omelette":{"utilization":5}})",
    R"({"limits":[{"group":"g","kind":"session","percent":5,"resets_at":"2026-01-05","percent_precise":4.5},
                  {"kind":"weekly_scoped","scope":{}},{"kind":"weekly_scoped","scope":{"model":{}}},
                  {"kind":"weekly_scoped","scope":{"model":{"display_name":"Fable"}}}],
        "extra_usage":{},"subscriptionType":"max"})",
    R"({"spend":{"used":{"amount_minor":1250},"limit":{"amount_minor":5000,"currency":"EUR","exponent":2},
        "cap":7,"percent":25,"severity":"warn","enabled":true,"resets_at":"2026-02-01T00:00:00Z"},
        "seven_day_breakdown":{"rows":[{"key":"claude_code","display_name":"Code","percent":3,"percent_of_limit":1},5]},
        "weekly_scoped_shares":[{"limit_index":2,"used_percent_of_weekly":12.4,"allowance_percent_of_weekly":40},"x"],
        "extra_usage":{"is_enabled":false}})",
    R"({"cedar_ember":{"eligible":true,"ineligible_reason":"r","next_grant_id":"b","weekly_resets_at":"w",
        "cooldown_until":"c","grants":[{"id":"a","label":"L","resets_total":3,"resets_left":2,
        "starts_at":"s","ends_at":"2026-01-02T03:04:05Z","clears":["seven_day","five_hour"],"paused":false,
        "usable_now":true,"use_requires_limit":false,"gives_back_weekly":true},{"id":"b"}]}})",
    R"({"seven_day_breakdown":{},"cedar_ember":{"grants":[{"label":"no id"}]}})",
};

class UsageLimitsRoundTripTest : public ::quillmere::testing::TableTest<const char*> {};

// Decodes a reply, encodes the result and decodes that again. The comparison is between decoded
// values, not JSON texts, so encoding may drop unknown keys such as "cap" or change key order
// without failing here.
TABLE_TEST_P(UsageLimitsRoundTripTest, ReadsBackEqualFromTheCache)
{
    const std::optional<UsageLimits> decoded = UsageLimits::decode(GetParam());
    // Stops the test before the dereference below, and also keeps two failed decodes from
    // comparing equal as two empty optionals.
    ASSERT_TRUE(decoded);
    const QByteArray encoded = decoded->encode();
    EXPECT_EQ(UsageLimits::decode(encoded), decoded) << encoded.toStdString();
}

INSTANTIATE_TABLE(Replies, UsageLimitsRoundTripTest, kRoundTripReplies);

// Absent fields must stay out of the encoded text entirely: writing them as null would give
// something longer than "{}".
TEST(UsageLimitsTest, EmptyReplyHasNoFieldsAndEncodesEmpty)
{
    const std::optional<UsageLimits> limits = UsageLimits::decode("{}");
    ASSERT_TRUE(limits);
    EXPECT_EQ(*limits, UsageLimits{});
    EXPECT_EQ(limits->encode(), QByteArray("{}"));
}

TEST(UsageLimitsTest, UnparsableResetKeepsItsTextAndHasNoInstant)
{
    // Three near misses of the accepted form: a space in place of the T, a date with no time, and
    // an offset without its colon. Each gives no instant, yet toJson must return the text
    // untouched so that a cached reply stays equal to the fresh one.
    for (const char* text : {"2026-01-05 14:00:00", "2026-01-05", "2026-01-05T14:00:00+0100"}) {
        const UsageWindow window(1, std::nullopt, QString::fromLatin1(text));
        EXPECT_FALSE(window.parsedResetsAtDate()) << text;
        EXPECT_EQ(window.toJson().value(QStringLiteral("resets_at")).toString(),
                  QString::fromLatin1(text));
    }
}

TEST(UsageLimitsTest, ResetFormsParseToTheSameInstant)
{
    // This is 2026-01-05T14:00:00Z in Unix seconds. The fraction .250 must add 0.25 to it, and
    // 15:00 at +01:00 must come back to 14:00 UTC.
    const base::Instant expected = base::Instant::fromSecondsSince1970(1767621600);
    EXPECT_EQ(UsageWindow(1, {}, QStringLiteral("2026-01-05T14:00:00Z")).parsedResetsAtDate(),
              expected);
    EXPECT_EQ(UsageWindow(1, {}, QStringLiteral("2026-01-05T14:00:00.250Z")).parsedResetsAtDate(),
              expected + 0.25);
    // Equality of windows goes by the reset text and not by the parsed instant, so Z and +00:00
    // make two different windows although both name the same moment.
    EXPECT_EQ(UsageWindow(1, {}, QStringLiteral("2026-01-05T15:00:00+01:00")).parsedResetsAtDate(),
              expected);
    // Same instant, other text: the replies differ.
    EXPECT_NE(UsageWindow(1, {}, QStringLiteral("2026-01-05T14:00:00Z")),
              UsageWindow(1, {}, QStringLiteral("2026-01-05T14:00:00+00:00")));
}

// Some parts with the wrong shape read as empty values instead of failing the whole reply, unlike
// five_hour or extra_usage in the decode table.
TEST(UsageLimitsTest, OddPartsReadTolerantly)
{
    const std::optional<UsageLimits> limits = UsageLimits::decode(
        R"({"spend":3,"weekly_scoped_shares":{"shares":[{"limit_index":1}]},"seven_day_breakdown":{}})");
    ASSERT_TRUE(limits);
    // The number 3 leaves a spend that is present but has default contents, which is not the same
    // as having no spend.
    EXPECT_EQ(limits->spend, ClaudeSpend{});
    // The second reply has no spend key, so the two values must differ even though the first one's
    // spend holds nothing.
    EXPECT_NE(*limits, *UsageLimits::decode(
                           R"({"weekly_scoped_shares":{"shares":[]},"seven_day_breakdown":{}})"));
    // The shares are read from a plain array. Here they sit inside an object, so the entry with
    // limit_index 1 is not picked up.
    EXPECT_EQ(limits->weekly_scoped_shares, ClaudeScopedShares{});
    // A breakdown without rows is still written back with an empty rows array, which keeps it
    // distinct from an absent breakdown.
    EXPECT_EQ(limits->seven_day_breakdown->toJson(),
              QJsonObject({{QStringLiteral("rows"), QJsonArray()}}));
}

TEST(UsageLimitsTest, ScopedLookupsMatchExactly)
{
    // With no named windows in the reply, the lookups must fall back to the limits list. The first
    // session entry is a decoy: it has a scope, even if an empty one, so the session window must
    // come from the second entry with 20 and not 90.
    const std::optional<UsageLimits> limits = UsageLimits::decode(R"({"limits":[
        {"kind":"session","scope":{},"percent":90},
        {"kind":"session","percent":20,"resets_at":"2026-01-05T14:00:00Z"},
        {"kind":"weekly_all"},
        {"kind":"weekly_scoped","percent":7,"scope":{"model":{"display_name":"fable"}}},
        {"kind":"weekly_scoped","percent":8,"scope":{"model":{"display_name":"Fable"}}}]})");
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->sessionWindow(),
              UsageWindow(20, std::nullopt, QStringLiteral("2026-01-05T14:00:00Z")));
    // The weekly_all entry has no percent, which reads as a utilization of 0 rather than as a
    // missing window.
    EXPECT_EQ(limits->weeklyWindow(), UsageWindow(0, std::nullopt, std::nullopt));
    // The display name is matched with its case: "fable" at 7 comes first in the list but is
    // passed over for "Fable" at 8.
    EXPECT_EQ(limits->fableWindow()->rawUtilization(), 8);
    // Two entries have this kind, but both carry a scope, so the lookup by kind alone must find
    // nothing.
    EXPECT_FALSE(limits->scopedWindow(QStringLiteral("weekly_scoped")));
}

// Both sources are present with different numbers, so the result shows which one was used: 42 over
// 90 for the session and 17 over 80 for the week.
TEST(UsageLimitsTest, NamedWindowsWinOverLimitsEntries)
{
    const std::optional<UsageLimits> limits = UsageLimits::decode(R"({
        "five_hour":{"utilization":42},"seven_day":{"utilization":17},
        "limits":[{"kind":"session","percent":90},{"kind":"weekly_all","percent":80}]})");
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->sessionWindow(), UsageWindow(42, std::nullopt, std::nullopt));
    EXPECT_EQ(limits->weeklyWindow(), UsageWindow(17, std::nullopt, std::nullopt));
}

// One reply that decodes, with the verdict expected at the fixed time used below. Percents above
// 100 are accepted up to and including 1e15, negative ones are not. A reset may lie any distance
// in the past, but one second beyond the eight days ahead is too far.
struct BelievableCase {
    const char* name;
    const char* json;
    bool believable;
};

// 2026-03-16T12:00:00Z: a reset may lie up to 8 days ahead, to 2026-03-24T12:00:00Z.
const BelievableCase kBelievableCases[] = {
    {"Ordinary", R"({"five_hour":{"utilization":42,"resets_at":"2026-03-16T15:00:00Z"}})", true},
    {"EdgesOfTheRange",
     R"({"seven_day":{"utilization":100,"utilization_precise":0,)"
     R"("resets_at":"2026-03-24T12:00:00Z"}})",
     true},
    {"APastResetIsFine", R"({"seven_day":{"utilization":0,"resets_at":"2000-01-01T00:00:00Z"}})",
     true},
    {"Huge", R"({"five_hour":{"utilization":1e308}})", false},
    {"Negative", R"({"seven_day_opus":{"utilization":-75}})", false},
    {"PreciseOver100", R"({"seven_day":{"utilization":50,"utilization_precise":100.5}})", true},
    {"BlockedAccountOver100",
     R"({"five_hour":{"utilization":130,"resets_at":"2026-03-16T15:00:00Z"}})", true},
    {"AtTheMetersBound", R"({"seven_day":{"utilization":1e15}})", true},
    {"PastTheMetersBound", R"({"seven_day":{"utilization":1.0000000001e15}})", false},
    {"ResetFarAhead", R"({"seven_day":{"utilization":5,"resets_at":"9999-01-01T00:00:00Z"}})",
     false},
    {"JustPastTheBound", R"({"seven_day":{"utilization":5,"resets_at":"2026-03-24T12:00:01Z"}})",
     false},
    {"ScopedLimitOver100", R"({"limits":[{"kind":"session","percent":250}]})", true},
    {"ScopedLimitNegative", R"({"limits":[{"kind":"session","percent":-1}]})", false},
};

class UsageLimitsBelievableTest : public ::quillmere::testing::TableTest<BelievableCase> {};

TABLE_TEST_P(UsageLimitsBelievableTest, HoldsPercentsAndResetsToWhatCanBeReal)
{
    const std::optional<UsageLimits> limits = UsageLimits::decode(GetParam().json);
    ASSERT_TRUE(limits);
    // The current time is passed in as a constant, so the reset rows give the same verdict on
    // whatever day the tests run.
    EXPECT_EQ(limits->isBelievable(*base::Instant::fromIso8601(u"2026-03-16T12:00:00Z")),
              GetParam().believable);
}

INSTANTIATE_TABLE(Cases, UsageLimitsBelievableTest, kBelievableCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::claude
