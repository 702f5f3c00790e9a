/*
 * Checks how the reply about limit resets is decoded and what is shown from it. A short JSON text
 * becomes a status; from there the tests follow its grants through three questions: which are
 * available at a given moment, which is used next, and how they are grouped, ordered and worded
 * for display. The present is a constant passed into each query, so expiry is decided without a
 * real clock. Tables of cases cover availability, the choice of the next grant, the order of
 * groups and their wording, while single tests cover decoding, counting and grouping.
 */
#include "providers/claude/limits/ClaudeLimitResetStatus.h"

#include "providers/claude/limits/ScopedLimit.h"
#include "support/TableTest.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace quillmere::providers::claude {
namespace {

// 2026-01-02T03:04:05Z
const base::Instant kLimitResetNow = base::Instant::fromSecondsSince1970(1767323045);

// Text that is not valid JSON becomes an empty object here, so a typo in a test's literal shows up
// as a status without fields and not as a parse error.
ClaudeLimitResetStatus status(const char* json)
{
    return ClaudeLimitResetStatus::fromJson(QJsonDocument::fromJson(json).object());
}

// Keeps the order of the grants, so a comparison checks their sequence as well as their number.
QStringList ids(const QList<ClaudeLimitResetGrant>& grants)
{
    QStringList result;
    for (const ClaudeLimitResetGrant& grant : grants) {
        result.append(grant.id);
    }
    return result;
}

TEST(ClaudeLimitResetStatusTest, AnythingButAnObjectHasNoFields)
{
    // Text, a number and null: each decodes to the same value as a status built with no fields at
    // all.
    for (const QJsonValue& value : {QJsonValue(QStringLiteral("x")), QJsonValue(3), QJsonValue()}) {
        EXPECT_EQ(ClaudeLimitResetStatus::fromJson(value), ClaudeLimitResetStatus{});
    }
}

TEST(ClaudeLimitResetStatusTest, WrongTypedFieldsAreAbsentOneByOne)
{
    // Four fields have the wrong type: text for a flag, null for text, a number for a time, and an
    // object for the list. Each is lost alone, and the two sound ones between them survive.
    const ClaudeLimitResetStatus decoded = status(
        R"({"eligible":"yes","ineligible_reason":null,"next_grant_id":"g","weekly_resets_at":5,
            "cooldown_until":"2026-01-03T00:00:00Z","grants":{}})");
    EXPECT_FALSE(decoded.eligible);
    EXPECT_FALSE(decoded.ineligible_reason);
    EXPECT_EQ(decoded.next_grant_id, QStringLiteral("g"));
    EXPECT_FALSE(decoded.weekly_resets_at);
    EXPECT_EQ(decoded.cooldown_until, QStringLiteral("2026-01-03T00:00:00Z"));
    // A list of the wrong type is absent, which is not the same as a list whose grants were all
    // dropped: that one is present and empty.
    EXPECT_FALSE(decoded.grants);
}

TEST(ClaudeLimitResetStatusTest, MalformedGrantsAreDroppedInOrder)
{
    // Only "a" and "f" survive. The others fail on a missing id, a fraction for a whole number, a
    // number among the names of windows, and text for a flag. Unlike in the status itself, one bad
    // field discards the whole grant, while "f" shows that an id alone is enough.
    const ClaudeLimitResetStatus decoded = status(
        R"({"grants":[{"id":"a","resets_left":1},{"resets_left":2},{"id":"c","resets_left":1.5},
                      {"id":"d","clears":["five_hour",3]},{"id":"e","paused":"no"},{"id":"f"}]})");
    ASSERT_TRUE(decoded.grants);
    EXPECT_EQ(ids(*decoded.grants), (QStringList{QStringLiteral("a"), QStringLiteral("f")}));
}

TEST(ClaudeLimitResetStatusTest, AllGrantsFailingGiveAnEmptyList)
{
    const ClaudeLimitResetStatus decoded = status(R"({"grants":[{"resets_left":2}, 7]})");
    // The list was there, so the result is an empty list and not nullopt; one entry lacks its id
    // and the other is no object.
    EXPECT_EQ(decoded.grants, QList<ClaudeLimitResetGrant>{});
    EXPECT_EQ(decoded.availableResetCount(kLimitResetNow), 0);
}

TEST(ClaudeLimitResetStatusTest, RoundTripsThroughJson)
{
    // Fills each field of the status and of a grant that these tests know, so a field forgotten on
    // the way out or in makes the comparison fail. The end time carries a fraction, which has to
    // come back unchanged.
    const ClaudeLimitResetStatus decoded = status(
        R"({"eligible":true,"ineligible_reason":"none","next_grant_id":"a",
            "weekly_resets_at":"2026-01-05T00:00:00Z","cooldown_until":"2026-01-03T00:00:00Z",
            "grants":[{"id":"a","label":"Gift","resets_total":3,"resets_left":2,
                       "starts_at":"2026-01-01T00:00:00Z","ends_at":"2026-02-01T00:00:00.500Z",
                       "clears":["seven_day","five_hour"],"paused":false,"usable_now":true,
                       "use_requires_limit":false,"gives_back_weekly":true}]})");
    ASSERT_TRUE(decoded.grants);
    EXPECT_EQ(decoded.grants->first().resets_total, 3);
    EXPECT_EQ(ClaudeLimitResetStatus::fromJson(decoded.toJson()), decoded);
    // The other extreme: fields that are absent must still be absent after writing and reading,
    // and must not return as false, zero or empty text.
    EXPECT_EQ(ClaudeLimitResetStatus::fromJson(ClaudeLimitResetStatus{}.toJson()),
              ClaudeLimitResetStatus{});
}

// The grant is a single JSON object; the test wraps it in a reply before decoding it.
struct LimitResetAvailabilityCase {
    const char* name;
    const char* grant;
    bool available;
};

// A grant is available if it is not paused, has at least one reset left and has not ended. The end
// is exclusive: at the present second it is over, one second later it is not. An end that cannot
// be read counts as none, a missing number of resets counts as none left, and a false "usable_now"
// does not rule a grant out.
const LimitResetAvailabilityCase kLimitResetAvailabilityCases[] = {
    {"Plain", R"({"id":"g","resets_left":3})", true},
    {"Paused", R"({"id":"g","resets_left":3,"paused":true})", false},
    {"NotPaused", R"({"id":"g","resets_left":3,"paused":false})", true},
    {"EndsNow", R"({"id":"g","resets_left":1,"ends_at":"2026-01-02T03:04:05Z"})", false},
    {"EndsASecondLater", R"({"id":"g","resets_left":1,"ends_at":"2026-01-02T03:04:06Z"})", true},
    {"EndUnreadable", R"({"id":"g","resets_left":1,"ends_at":"soon"})", true},
    {"NoResetsLeft", R"({"id":"g","resets_left":0})", false},
    {"ResetsLeftMissing", R"({"id":"g"})", false},
    {"NegativeResetsLeft", R"({"id":"g","resets_left":-2})", false},
    {"NotUsableNowStillCounts", R"({"id":"g","resets_left":1,"usable_now":false})", true},
};

class ClaudeLimitResetAvailabilityTest
    : public ::quillmere::testing::TableTest<LimitResetAvailabilityCase> {};

TABLE_TEST_P(ClaudeLimitResetAvailabilityTest, DecidesWhetherAGrantCanBeUsed)
{
    const LimitResetAvailabilityCase& c = GetParam();
    // The joined bytes are a temporary that lives until the end of this statement, which is long
    // enough because status() parses them before it returns.
    const ClaudeLimitResetStatus decoded =
        status(QByteArray(R"({"grants":[)") + c.grant + QByteArray("]}"));
    EXPECT_EQ(decoded.availableGrants(kLimitResetNow).size(), c.available ? 1 : 0);
    // With a single grant the two queries must agree: it is next exactly when it is available.
    EXPECT_EQ(decoded.nextGrant(kLimitResetNow).has_value(), c.available);
}

INSTANTIATE_TABLE(Cases, ClaudeLimitResetAvailabilityTest, kLimitResetAvailabilityCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ClaudeLimitResetStatusTest, CountsResetsOfAvailableGrants)
{
    // Paused "b" adds nothing, so the count is 2 + 3 = 5 and not 10.
    EXPECT_EQ(status(R"({"grants":[{"id":"a","resets_left":2},{"id":"b","resets_left":5,
                                   "paused":true},{"id":"c","resets_left":3}]})")
                  .availableResetCount(kLimitResetNow),
              5);
    // Without a list of grants the count is 0, the same as for an empty list.
    EXPECT_EQ(status("{}").availableResetCount(kLimitResetNow), 0);
}

TEST(ClaudeLimitResetStatusTest, CountSaturatesInsteadOfOverflowing)
{
    ClaudeLimitResetGrant grant;
    // One below the maximum, twice: the true sum does not fit into qint64, so the count has to
    // stop at the maximum instead of wrapping to a negative number.
    grant.resets_left = std::numeric_limits<qint64>::max() - 1;
    ClaudeLimitResetStatus huge;
    huge.grants = QList<ClaudeLimitResetGrant>{grant, grant};
    // Makes the two grants distinct by id. They still share one group, because the group key is
    // built from the cleared windows and the end, and both grants lack these.
    huge.grants->last().id = QStringLiteral("b");
    EXPECT_EQ(huge.availableResetCount(kLimitResetNow), std::numeric_limits<qint64>::max());
    // The count of a group is a sum as well and has to stop at the same limit.
    EXPECT_EQ(huge.displayGroups(std::nullopt, kLimitResetNow).first().count,
              std::numeric_limits<qint64>::max());
}

// A reply and the id of the grant to be used next; nullopt if there is none.
struct NextGrantCase {
    const char* name;
    const char* json;
    std::optional<QString> next;
};

// The named grant wins even when another stands before it, but only while it is available.
// Otherwise the first available grant in the order of the reply is taken: "a" when "b" is paused,
// "c" when "a" has nothing left. In the last case the name points to a spent grant and the answer
// is empty.
const NextGrantCase kNextGrantCases[] = {
    {"Named", R"({"next_grant_id":"b","grants":[{"id":"a","resets_left":1},
                                                {"id":"b","resets_left":1}]})",
     QStringLiteral("b")},
    {"NamedIsPaused", R"({"next_grant_id":"b","grants":[{"id":"a","resets_left":1},
                          {"id":"b","resets_left":1,"paused":true}]})",
     QStringLiteral("a")},
    {"NoneNamed", R"({"grants":[{"id":"a","resets_left":0},{"id":"c","resets_left":1}]})",
     QStringLiteral("c")},
    {"NoneAvailable", R"({"next_grant_id":"a","grants":[{"id":"a","resets_left":0}]})", {}},
};

class ClaudeLimitResetNextGrantTest : public ::quillmere::testing::TableTest<NextGrantCase> {};

TABLE_TEST_P(ClaudeLimitResetNextGrantTest, PicksTheGrantUsedNext)
{
    const std::optional<ClaudeLimitResetGrant> next =
        status(GetParam().json).nextGrant(kLimitResetNow);
    // Reduces the grant to its id but keeps the absent case, so "no grant" is compared as such and
    // not as an empty id.
    EXPECT_EQ(next ? std::optional(next->id) : std::nullopt, GetParam().next);
}

INSTANTIATE_TABLE(Cases, ClaudeLimitResetNextGrantTest, kNextGrantCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ClaudeLimitResetGrantTest, GroupKeyIsSortedDistinctClearsAndEnd)
{
    // The windows are given out of order and with one twice. The key sorts them and drops the
    // repeat, so grants that clear the same windows get the same key however the reply lists them.
    ClaudeLimitResetGrant grant;
    grant.clears = QStringList{QStringLiteral("seven_day"), QStringLiteral("five_hour"),
                               QStringLiteral("seven_day")};
    grant.ends_at = QStringLiteral("2026-01-02T03:04:05Z");
    EXPECT_EQ(grant.groupKey(), QStringLiteral("five_hour,seven_day|2026-01-02T03:04:05Z"));
    // The separator stays even if both parts are missing, so windows and end cannot be mistaken
    // for each other: "five_hour|" is a window without an end.
    EXPECT_EQ(ClaudeLimitResetGrant{}.groupKey(), QStringLiteral("|"));
}

// Builds one weekly limit per model name and then adds a session limit without a scope. Even an
// empty list of models therefore gives a list that is not empty, and the search for a name has to
// pass over a limit that has no model.
std::optional<QList<ScopedLimit>> scopedModels(std::initializer_list<const char*> models)
{
    QList<ScopedLimit> limits;
    for (const char* model : models) {
        ScopedLimit limit;
        limit.kind = QStringLiteral("weekly_scoped");
        limit.scope = LimitScope{LimitModel{QString::fromUtf8(model)}};
        limits.append(limit);
    }
    ScopedLimit session;
    session.kind = QStringLiteral("session");
    limits.append(session);
    return limits;
}

TEST(ClaudeLimitResetStatusTest, ScopedModelNameNeedsExactlyOneName)
{
    // The repeated name counts once and the empty one not at all, which leaves "Fable" as the only
    // candidate.
    EXPECT_EQ(ClaudeLimitResetStatus::scopedModelName(scopedModels({"Fable", "Fable", ""})),
              QStringLiteral("Fable"));
    // Two different names leave no single one to show, so the answer is empty rather than the
    // first or the more frequent.
    EXPECT_FALSE(ClaudeLimitResetStatus::scopedModelName(scopedModels({"Fable", "Fable", "Opus"})));
    EXPECT_FALSE(ClaudeLimitResetStatus::scopedModelName(scopedModels({})));
    EXPECT_FALSE(ClaudeLimitResetStatus::scopedModelName(std::nullopt));
}

TEST(ClaudeLimitResetStatusTest, GrantsClearingTheSameWindowsTogetherFormOneGroup)
{
    // The two grants list the same windows in another order, one of them with a repeat, and end at
    // the same moment. They share a key and become one group with 1 + 2 = 3 resets.
    const QList<ClaudeLimitResetGroup> groups = status(R"({"grants":[
            {"id":"a","resets_left":1,"clears":["seven_day","five_hour"],
             "ends_at":"2026-03-01T00:00:00Z"},
            {"id":"b","resets_left":2,"clears":["five_hour","seven_day","five_hour"],
             "ends_at":"2026-03-01T00:00:00Z"}]})")
                                                    .displayGroups(std::nullopt, kLimitResetNow);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].id, QStringLiteral("five_hour,seven_day|2026-03-01T00:00:00Z"));
    EXPECT_EQ(groups[0].title, QStringLiteral("Session and weekly reset"));
    EXPECT_EQ(groups[0].count, 3);
    EXPECT_EQ(groups[0].expiresAt, base::Instant::fromIso8601(u"2026-03-01T00:00:00Z"));
    EXPECT_EQ(groups[0].detail, QStringLiteral("Clears your session and weekly limits."));
}

struct OrderCase {
    const char* name;
    const char* json;
    QStringList order; // group ids
};

// In the first case "a" is next, so its group leads although it ends last, in May. The rest follow
// by end: "e" in March, then "c" in April, then "b" and "d", which have no end. In the second case
// naming "b" puts its group ahead of the one that ends sooner.
const OrderCase kOrderCases[] = {
    // Without a named grant the first available one is next: its group leads all the same.
    {"FirstGrantLeadsThenByExpiryThoseWithoutLast",
     R"({"grants":[
            {"id":"a","resets_left":1,"clears":["seven_day"],"ends_at":"2026-05-01T00:00:00Z"},
            {"id":"b","resets_left":1,"clears":["five_hour"]},
            {"id":"c","resets_left":1,"clears":["five_hour"],"ends_at":"2026-04-01T00:00:00Z"},
            {"id":"d","resets_left":1,"clears":["seven_day_opus"]},
            {"id":"e","resets_left":1,"clears":["five_hour"],"ends_at":"2026-03-01T00:00:00Z"}]})",
     {QStringLiteral("seven_day|2026-05-01T00:00:00Z"),
      QStringLiteral("five_hour|2026-03-01T00:00:00Z"),
      QStringLiteral("five_hour|2026-04-01T00:00:00Z"), QStringLiteral("five_hour|"),
      QStringLiteral("seven_day_opus|")}},
    {"NamedNextGrantLeads",
     R"({"next_grant_id":"b","grants":[
            {"id":"a","resets_left":1,"clears":["seven_day"],"ends_at":"2026-03-01T00:00:00Z"},
            {"id":"b","resets_left":1,"clears":["seven_day"],"ends_at":"2026-05-01T00:00:00Z"}]})",
     {QStringLiteral("seven_day|2026-05-01T00:00:00Z"),
      QStringLiteral("seven_day|2026-03-01T00:00:00Z")}},
};

class ClaudeLimitResetOrderTest : public ::quillmere::testing::TableTest<OrderCase> {};

TABLE_TEST_P(ClaudeLimitResetOrderTest, OrdersGroups)
{
    QStringList order;
    for (const ClaudeLimitResetGroup& group :
         status(GetParam().json).displayGroups(std::nullopt, kLimitResetNow)) {
        // The ids are the group keys, so the expected lists spell out windows and end for each
        // position.
        order.append(group.id);
    }
    EXPECT_EQ(order, GetParam().order);
}

INSTANTIATE_TABLE(Cases, ClaudeLimitResetOrderTest, kOrderCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The detail is nullopt where a group has a title but no explanation, which differs from an empty
// text.
struct WordingCase {
    const char* name;
    QStringList clears;
    std::optional<QString> model;
    bool givesBackWeekly;
    const char* title;
    std::optional<QString> detail;
};

// These constants have to stand above the table: globals of one source file are initialised in the
// order of their definition, and the table copies them.
const QString kFive = QStringLiteral("five_hour");
const QString kLimitResetWeek = QStringLiteral("seven_day");
const QString kOver = QStringLiteral("seven_day_overage_included");
const QString kFable = QStringLiteral("Fable");
// The shared end of both wordings that give usage back. It starts with a blank because it follows
// directly on "its" or on the model's name.
const QString kGiveBack = QStringLiteral(
    " usage counted against your weekly limit. It does not reset all of your weekly usage.");

// What decides the wording: one known window names the title, and with the model's own limit the
// name is used if there is one. The weekly limit together with the model's gives "Full reset",
// with or without the session. Giving back weekly usage changes the text for the model's own
// limit, but not for the weekly limit, which is cleared anyway. Opus and Sonnet have a title and
// no detail, and a mix that is not covered, or no window at all, falls back to "Limit reset".
const WordingCase kWordingCases[] = {
    {"Session",
     {kFive},
     {},
     false,
     "Session reset",
     QStringLiteral("Clears your current 5-hour session limit.")},
    {"Weekly",
     {kLimitResetWeek},
     {},
     true,
     "Weekly reset",
     QStringLiteral("Clears your weekly limit.")},
    {"ModelUnnamed",
     {kOver},
     {},
     false,
     "Model reset",
     QStringLiteral("Refills this model's own limit.")},
    {"ModelUnnamedGivesBack",
     {kOver},
     {},
     true,
     "Model reset",
     QStringLiteral("Refills this model's own limit and gives back its") + kGiveBack},
    {"ModelNamed",
     {kOver},
     kFable,
     false,
     "Fable reset",
     QStringLiteral("Refills your Fable limit.")},
    {"ModelNamedGivesBack",
     {kOver},
     kFable,
     true,
     "Fable reset",
     QStringLiteral("Refills your Fable limit and gives back the Fable") + kGiveBack},
    {"WeeklyAndModel",
     {kOver, kLimitResetWeek},
     {},
     false,
     "Full reset",
     QStringLiteral("Clears your weekly limit and your model's own limit.")},
    {"Everything",
     {kFive, kOver, kLimitResetWeek, kLimitResetWeek},
     kFable,
     false,
     "Full reset",
     QStringLiteral("Clears your 5-hour session limit, your weekly limit and your Fable limit.")},
    {"Opus", {QStringLiteral("seven_day_opus")}, {}, false, "Opus reset", {}},
    {"Sonnet", {QStringLiteral("seven_day_sonnet")}, {}, false, "Sonnet reset", {}},
    {"OpusAndSession", {QStringLiteral("seven_day_opus"), kFive}, {}, false, "Limit reset", {}},
    {"Nothing", {}, {}, false, "Limit reset", {}},
};

class ClaudeLimitResetWordingTest : public ::quillmere::testing::TableTest<WordingCase> {};

TABLE_TEST_P(ClaudeLimitResetWordingTest, NamesAndExplainsTheGroup)
{
    const WordingCase& c = GetParam();
    // As a set, neither the order nor a repeat matters: the case "Everything" lists the weekly
    // window twice and still mentions it once.
    const QSet<QString> clears(c.clears.begin(), c.clears.end());
    EXPECT_EQ(ClaudeLimitResetGrant::title(clears, c.model), QString::fromUtf8(c.title));
    EXPECT_EQ(ClaudeLimitResetGrant::detail(clears, c.model, c.givesBackWeekly), c.detail);
}

INSTANTIATE_TABLE(Cases, ClaudeLimitResetWordingTest, kWordingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ClaudeLimitResetStatusTest, GroupUsesTheReplysModelAndAnyGiveBack)
{
    // Both grants fall into one group, and only "b" gives weekly usage back. One such grant is
    // enough for the whole group to say so.
    const QList<ClaudeLimitResetGroup> groups =
        status(R"({"grants":[
            {"id":"a","resets_left":1,"clears":["seven_day_overage_included"]},
            {"id":"b","resets_left":1,"clears":["seven_day_overage_included"],
             "gives_back_weekly":true}]})")
            .displayGroups(scopedModels({"Fable"}), kLimitResetNow);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].title, QStringLiteral("Fable reset"));
    EXPECT_EQ(groups[0].detail,
              QStringLiteral("Refills your Fable limit and gives back the Fable") + kGiveBack);
    // Neither grant has an end, so the group has no expiry to show.
    EXPECT_FALSE(groups[0].expiresAt);
}

} // namespace
} // namespace quillmere::providers::claude
