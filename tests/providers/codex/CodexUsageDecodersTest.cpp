/*
 * Feeds small JSON samples to the Codex decoders and compares the structs that come back. One
 * group covers the RPC replies, with their limit buckets, reset credits and spend limits; the
 * other covers the web replies, with named limits, credits, banked resets, history and the
 * announcement feed. The decoders are lenient: a bad entry is usually dropped or read as a
 * default, and the tests pin which of the two happens. Samples pass through decoderObject, or are
 * built in code where a list must be long enough to reach a cap. Relative reset times are resolved
 * against the fixed kDecodersNow.
 */
#include "providers/codex/CodexUsageDecoders.h"

#include "base/Json.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

// A fixed clock keeps the expected resets exact: "resetsAt": 1800003600 in a sample is
// kDecodersNow + 3600, and a relative delay of 60 seconds is kDecodersNow + 60.
const base::Instant kDecodersNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// Parses a sample and reports a malformed one as a test failure. EXPECT_TRUE is used because the
// ASSERT macros can't be used in a function that returns a value; the test then carries on with an
// empty object.
QJsonObject decoderObject(const char* json)
{
    const std::optional<QJsonObject> object = base::json::parseObject(QByteArray(json));
    EXPECT_TRUE(object) << json;
    return object.value_or(QJsonObject());
}

TEST(CodexRPCDecoderTest, MappedBucketsGiveTheMainLimitsAndNamedOnes)
{
    // The "codex" key supplies the main windows, credits and spend limit, while "gpt-reserve"
    // becomes a named limit whose display name is made from its key. "junk" is not an object and
    // is passed over without spoiling its neighbours.
    const CodexRateLimits limits = decodeRPCRateLimits(decoderObject(R"({
        "rateLimitsByLimitId": {
            "gpt-reserve": {"primary": {"usedPercent": 12, "windowDurationMins": 300}},
            "codex": {
                "primary": {"usedPercent": 40, "windowDurationMins": 300, "resetsAt": 1800003600},
                "secondary": {"usedPercent": 10, "windowDurationMins": 10080},
                "credits": {"hasCredits": true, "balance": 25.0},
                "individualLimit": {"limit": "50", "used": 10, "resetsAt": 1800086400}
            },
            "junk": 5
        }
    })"),
                                                       kDecodersNow);
    EXPECT_EQ(limits.primary, (CodexRateLimitWindow{40, 300, kDecodersNow + 3600}));
    EXPECT_EQ(limits.secondary, (CodexRateLimitWindow{10, 10080, std::nullopt}));
    // The numeric balance 25.0 becomes the text "25", without a decimal part.
    EXPECT_EQ(limits.credits, (CodexCredits{true, false, QStringLiteral("25"), false}));
    ASSERT_TRUE(limits.spendLimit);
    // The sample gives no remaining amount or percent, so both are derived: 50 - 10 leaves 40, and
    // 10 of 50 is 20 percent. The limit may be text while the used amount is a number.
    EXPECT_EQ(limits.spendLimit->usedText, QStringLiteral("10"));
    EXPECT_EQ(limits.spendLimit->remainingText, QStringLiteral("40"));
    EXPECT_EQ(limits.spendLimit->rawUsedPercent, 20.0);
    EXPECT_EQ(limits.spendLimit->resetsAt, kDecodersNow + 86400);
    ASSERT_EQ(limits.namedLimits.size(), 1);
    EXPECT_EQ(limits.namedLimits[0].name, QStringLiteral("GPT Reserve"));
    EXPECT_EQ(limits.namedLimits[0].meteredFeature, QStringLiteral("gpt-reserve"));
    // No reset credits were sent, so both fields stay unset. That differs from a count of zero or
    // an empty list.
    EXPECT_FALSE(limits.bankedResetCount);
    EXPECT_FALSE(limits.bankedResetRows);
}

TEST(CodexRPCDecoderTest, AResultThatIsItselfABucketIsTheMainOne)
{
    // With neither "rateLimits" nor "rateLimitsByLimitId" present, the decoder has to read the
    // windows from the top level of the result.
    const CodexRateLimits limits = decodeRPCRateLimits(
        decoderObject(R"({"primary": {"usedPercent": 7, "windowDurationMins": 300}})"),
        kDecodersNow);
    EXPECT_EQ(limits.primary, (CodexRateLimitWindow{7, 300, std::nullopt}));
}

TEST(CodexRPCDecoderTest, TheLoneBucketIsNotAddedTwice)
{
    const CodexRateLimits limits = decodeRPCRateLimits(decoderObject(R"({
        "rateLimits": {"limitId": "codex", "primary": {"usedPercent": 99, "windowDurationMins": 300}},
        "rateLimitsByLimitId": {"codex": {"primary": {"usedPercent": 5, "windowDurationMins": 300}}}
    })"),
                                                       kDecodersNow);
    // Both places describe the "codex" bucket. The mapped one wins, 5 over 99, and the other must
    // not come back as a named limit.
    EXPECT_EQ(limits.primary.rawUsedPercent, 5.0);
    EXPECT_TRUE(limits.namedLimits.isEmpty());
}

TEST(CodexRPCDecoderTest, ACapitalisedNameIsNotTheMainBucket)
{
    const CodexRateLimits limits = decodeRPCRateLimits(decoderObject(R"({
        "rateLimits": {"limitId": "codex", "limitName": "Codex",
                       "primary": {"usedPercent": 9, "windowDurationMins": 300}}
    })"),
                                                       kDecodersNow);
    // The limit name outranks the limit id here and is compared by case, so "Codex" becomes a
    // named limit although its id is "codex". The main window stays empty.
    EXPECT_TRUE(limits.primary.isEmpty());
    ASSERT_EQ(limits.namedLimits.size(), 1);
    EXPECT_EQ(limits.namedLimits[0].name, QStringLiteral("Codex"));
}

TEST(CodexRPCDecoderTest, NamedBucketsWithoutWindowsOrNameAreDropped)
{
    // Bucket "a" has no usable window. Bucket "b" has one, but its name is present and empty, and
    // the decoder does not fall back to the key in that case.
    const CodexRateLimits limits = decodeRPCRateLimits(decoderObject(R"({
        "rateLimitsByLimitId": {
            "a": {"primary": {}},
            "b": {"limitName": "", "primary": {"usedPercent": 3}}
        }
    })"),
                                                       kDecodersNow);
    EXPECT_TRUE(limits.namedLimits.isEmpty());
}

// An unset count or row list means the decoder could read nothing there, while 0 rows means a list
// that was read and is empty.
struct CountCase {
    const char* name;
    const char* json;
    std::optional<qint64> count;
    std::optional<qsizetype> rows;
};

// Counts are held between 0 and 100, so 250 gives 100 and -3 gives 0; the text "7.9" is cut to 7.
// A list element that is not an object makes the whole list unreadable. An object that lacks its
// grant time, like "b", costs just its own row, which leaves 1.
const CountCase kCountCases[] = {
    {"Clamped", R"({"availableCount": 250})", 100, std::nullopt},
    {"Negative", R"({"availableCount": -3})", 0, std::nullopt},
    {"TextTruncated", R"({"availableCount": "7.9"})", 7, std::nullopt},
    {"Words", R"({"availableCount": "abc"})", std::nullopt, std::nullopt},
    {"EmptyList", R"({"availableCount": 1, "credits": []})", 1, 0},
    {"MixedListIsNothing", R"({"credits": [{"id": "a"}, 3]})", std::nullopt, std::nullopt},
    {"GoodAndBadRows",
     R"({"credits": [{"id": "a", "status": "available", "grantedAt": 1700000000,
                      "title": "  Spare \n"},
                     {"id": "b", "status": "available"}]})",
     std::nullopt, 1},
};

class CodexRPCCountTest : public ::quillmere::testing::TableTest<CountCase> {};

TABLE_TEST_P(CodexRPCCountTest, ReadsTheResetCredits)
{
    const QJsonObject result{
        {QStringLiteral("rateLimitResetCredits"), decoderObject(GetParam().json)}};
    const CodexRateLimits limits = decodeRPCRateLimits(result, kDecodersNow);
    EXPECT_EQ(limits.bankedResetCount, GetParam().count);
    // Presence is asserted first because the size check below dereferences both optionals.
    ASSERT_EQ(limits.bankedResetRows.has_value(), GetParam().rows.has_value());
    if (GetParam().rows) {
        EXPECT_EQ(limits.bankedResetRows->size(), *GetParam().rows);
    }
}

INSTANTIATE_TABLE(Cases, CodexRPCCountTest, kCountCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(CodexRPCDecoderTest, BankedResetRowsAreCappedAtThirtyTwo)
{
    // Forty valid rows pass the cap of 32. The rows keep their input order, so the last one kept
    // is id 31.
    QJsonArray credits;
    for (int i = 0; i < 40; ++i) {
        credits.append(QJsonObject{{QStringLiteral("id"), QString::number(i)},
                                   {QStringLiteral("status"), QStringLiteral("available")},
                                   {QStringLiteral("grantedAt"), 1700000000 + i}});
    }
    const QJsonObject result{{QStringLiteral("rateLimitResetCredits"),
                              QJsonObject{{QStringLiteral("credits"), credits}}}};
    const CodexRateLimits limits = decodeRPCRateLimits(result, kDecodersNow);
    ASSERT_EQ(limits.bankedResetRows->size(), 32);
    EXPECT_EQ(limits.bankedResetRows->last().id, QStringLiteral("31"));
    const CodexBankedReset& first = limits.bankedResetRows->first();
    EXPECT_EQ(first.grantedAt, base::Instant::fromSecondsSince1970(1700000000));
}

struct WindowCase {
    const char* name;
    const char* json;
    CodexRateLimitWindow expected;
};

// The first key present decides, even when its value is null: "window_minutes": 300 is not reached
// behind a null "windowDurationMins". A zero "resetsAt" still gives way to the delay in seconds.
// Minutes are rounded, 299.6 to 300, and 1e300, far beyond an integer, becomes 0. A percent over
// 100 is kept. A null percent counts as 0 and the window survives, whereas an unreadable one such
// as "37%" empties the whole window.
const WindowCase kWindowCases[] = {
    {"ResetAfterSeconds", R"({"resetsAt": 0, "resetAfterSeconds": 60})", {0, 0, kDecodersNow + 60}},
    {"ResetAsText",
     R"({"resetsAt": "2025-06-01T10:00:00Z"})",
     {0, 0, base::Instant::fromSecondsSince1970(1748772000)}},
    {"MinutesRounded", R"({"windowDurationMins": 299.6})", {0, 300, std::nullopt}},
    {"MinutesAsText", R"({"windowDurationMins": "300"})", {0, 300, std::nullopt}},
    {"FirstPresentKeyWins",
     R"({"windowDurationMins": null, "window_minutes": 300})",
     {0, 0, std::nullopt}},
    {"SnakeCase",
     R"({"used_percent": "12.5", "window_minutes": 60, "reset_at": 1800000060})",
     {12.5, 60, kDecodersNow + 60}},
    {"PercentNotClamped", R"({"usage_percent": 130})", {130, 0, std::nullopt}},
    {"HugeMinutesAreUnknown", R"({"windowMinutes": 1e300})", {0, 0, std::nullopt}},
    {"NaNTextIsNothing", R"({"usedPercent": "NaN", "resetsAt": "inf"})", {0, 0, std::nullopt}},
    {"Mistyped",
     R"({"usedPercent": [1], "resetsAt": {"a": 1}, "windowDurationMins": true})",
     {0, 0, std::nullopt}},
    // The rest of the window is readable, but without its percent it is no window at all.
    {"UnreadablePercentIsNoWindow",
     R"({"usedPercent": "37%", "windowDurationMins": 300, "resetsAt": 1800000060})",
     {0, 0, std::nullopt}},
    {"NullPercentIsZero",
     R"({"usedPercent": null, "windowDurationMins": 300})",
     {0, 300, std::nullopt}},
};

class CodexLimitWindowDecodeTest : public ::quillmere::testing::TableTest<WindowCase> {};

TABLE_TEST_P(CodexLimitWindowDecodeTest, DecodesLeniently)
{
    EXPECT_EQ(decodeLimitWindow(decoderObject(GetParam().json), kDecodersNow), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, CodexLimitWindowDecodeTest, kWindowCases,
                  [](const auto& c) { return std::string(c.param.name); });

// The two texts and the percent are compared just when present is true, so rows that expect no
// spend limit fill them with placeholders.
struct SpendCase {
    const char* name;
    const char* json;
    bool present;
    const char* used;
    const char* remaining;
    double percent;
};

// A limit of zero or without a number gives no spend limit. Spending 120 of 100 leaves 0, not -20,
// yet the percent stays 120. A used amount of -5 leaves 105 and has its percent held at 0. A given
// remaining percent beats the amounts: 75 remaining means 25 used, although 1 of 100 would be 1.
// "0x64" is read as 100, so "+25" leaves 75 while its text is kept as sent.
const SpendCase kRPCSpendCases[] = {
    {"LimitTextZero", R"({"limit": "0"})", false, "", "", 0},
    {"LimitWords", R"({"limit": "abc"})", false, "", "", 0},
    {"UsedMissing", R"({"limit": 100})", true, "0", "100", 0},
    {"Overspent", R"({"limit": 100, "used": 120})", true, "120", "0", 120},
    {"RemainingPercent", R"({"limit": 100, "used": 1, "remainingPercent": 75})", true, "1", "99",
     25},
    {"NegativeIsZero", R"({"limit": 100, "used": -5})", true, "-5", "105", 0},
    {"CLiteralTexts", R"({"limit": "0x64", "used": "+25"})", true, "+25", "75", 25},
};

class CodexRPCSpendTest : public ::quillmere::testing::TableTest<SpendCase> {};

TABLE_TEST_P(CodexRPCSpendTest, DecodesTheSpendLimit)
{
    const SpendCase& c = GetParam();
    const std::optional<CodexSpendLimit> spend = decodeRPCSpendLimit(decoderObject(c.json));
    ASSERT_EQ(spend.has_value(), c.present);
    if (spend) {
        EXPECT_EQ(spend->usedText, QString::fromUtf8(c.used));
        EXPECT_EQ(spend->remainingText, QString::fromUtf8(c.remaining));
        EXPECT_EQ(spend->rawUsedPercent, c.percent);
        // None of these samples names a source, so it has to stay unset; the web decoder below
        // fills it from its own key.
        EXPECT_FALSE(spend->source);
    }
}

INSTANTIATE_TABLE(Cases, CodexRPCSpendTest, kRPCSpendCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(CodexWebDecoderTest, SpendLimitReadsItsOwnKeys)
{
    // The used and remaining texts and the percent arrive ready made and are passed on unchanged.
    // The reset is a delay, so 120 seconds become kDecodersNow + 120.
    const std::optional<CodexSpendLimit> spend = decodeWebSpendLimit(decoderObject(R"({
        "individual_limit": {"limit": 50, "used": "12.6", "remaining": "37.4",
                             "used_percent": 25.2, "reset_after_seconds": 120,
                             "source": "workspace"}
    })"),
                                                                     kDecodersNow);
    ASSERT_TRUE(spend);
    EXPECT_EQ(spend->usedText, QStringLiteral("12.6"));
    EXPECT_EQ(spend->remainingText, QStringLiteral("37.4"));
    EXPECT_EQ(spend->rawUsedPercent, 25.2);
    EXPECT_EQ(spend->resetsAt, kDecodersNow + 120);
    EXPECT_EQ(spend->source, QStringLiteral("workspace"));
    // The limit must sit under "individual_limit"; the same key at the top level yields nothing.
    EXPECT_FALSE(decodeWebSpendLimit(decoderObject(R"({"limit": 50})"), kDecodersNow));
    EXPECT_FALSE(decodeWebSpendLimit(std::nullopt, kDecodersNow));
}

TEST(CodexWebDecoderTest, CreditsDefaultEveryMissingFlag)
{
    EXPECT_EQ(
        decodeWebCredits(decoderObject(R"({"balance": "12", "overage_limit_reached": true})")),
        (CodexCredits{false, false, QStringLiteral("12"), true}));
    // "yes" is text, not a boolean, so the flag falls back to false. The object still gives a
    // credits record; just a missing object gives none.
    EXPECT_EQ(decodeWebCredits(decoderObject(R"({"has_credits": "yes"})")),
              (CodexCredits{false, false, std::nullopt, false}));
    EXPECT_FALSE(decodeWebCredits(std::nullopt));
}

TEST(CodexWebDecoderTest, NamedLimitsNeedANameAndAWindow)
{
    // The second entry has an empty name and the third has no window, so both are dropped. The
    // last one has nothing but a reset delay in its secondary window, and that is enough to keep
    // it.
    const QJsonArray list = decoderObject(R"({"v": [
        {"limit_name": "gpt-reserve", "metered_feature": "reserve",
         "rate_limit": {"primary_window": {"used_percent": 4, "limit_window_seconds": 18059,
                                           "reset_at": 1800000100}}},
        {"limit_name": "", "rate_limit": {"primary_window": {"used_percent": 4}}},
        {"limit_name": "quiet", "rate_limit": {}},
        {"limit_name": "week", "rate_limit": {"secondary_window": {"reset_after_seconds": 30}}}
    ]})")
                                .value(QStringLiteral("v"))
                                .toArray();
    const QList<CodexNamedLimit> limits = decodeWebNamedLimits(list, kDecodersNow);
    ASSERT_EQ(limits.size(), 2);
    // 18059 seconds are 300.98 minutes, and the expected 300 shows that seconds are cut down to
    // whole minutes. Rounding, as decodeLimitWindow does with minutes, would give 301.
    EXPECT_EQ(limits[0], (CodexNamedLimit{QStringLiteral("GPT Reserve"),
                                          QStringLiteral("reserve"),
                                          {4, 300, kDecodersNow + 100},
                                          {}}));
    EXPECT_EQ(limits[1].secondary, (CodexRateLimitWindow{0, 0, kDecodersNow + 30}));
    EXPECT_TRUE(limits[1].meteredFeature.isEmpty());
}

// A named window reads only "used_percent"; a camel-case spelling beside it changes nothing.
TEST(CodexWebDecoderTest, NamedWindowReadsOnlyItsOwnPercentKey)
{
    // Were the camel-case key read, "n/a" would be an unreadable percent. The length comes from
    // seconds, so 600 gives 10 minutes.
    const CodexRateLimitWindow window = decodeWebNamedWindow(
        decoderObject(R"({"usedPercent": "n/a", "used_percent": 40, "limit_window_seconds": 600})"),
        kDecodersNow);
    EXPECT_EQ(window, (CodexRateLimitWindow{40, 10, std::nullopt}));
}

TEST(CodexWebDecoderTest, InventoryIsCappedAndSortedByExpiry)
{
    QJsonArray credits;
    for (int i = 0; i < 40; ++i) {
        QJsonObject reset{{QStringLiteral("id"), QString::number(i)},
                          {QStringLiteral("status"), QStringLiteral("available")},
                          {QStringLiteral("granted_at"),
                           base::Instant::fromSecondsSince1970(1700000000 - i).toIso8601()}};
        // Even ids get an expiry and odd ids get none, which puts both sort rules in one list.
        // Both times fall as the id rises, so the sorted order differs from the input order.
        if (i % 2 == 0) {
            reset.insert(QStringLiteral("expires_at"),
                         base::Instant::fromSecondsSince1970(1800000000 - i).toIso8601());
        }
        credits.append(reset);
    }
    const CodexBankedResetInventory inventory = decodeWebBankedInventory(
        QJsonObject{{QStringLiteral("available_count"), 3}, {QStringLiteral("credits"), credits}});
    EXPECT_EQ(inventory.availableCount, 3);
    // The cap comes before the sort: ids 0 to 31 are kept. Sorting all forty first would put id 38
    // at the front, since it expires before 30.
    ASSERT_EQ(inventory.resets.size(), 32);
    // Expiring ones first, soonest first (30 expires earliest); then by grant, earliest first.
    EXPECT_EQ(inventory.resets.first().id, QStringLiteral("30"));
    // The sixteen expiring resets fill positions 0 to 15, from id 30 down to 0. The odd ids
    // follow, from 31 down to 1, because a higher id was granted earlier.
    EXPECT_EQ(inventory.resets.at(15).id, QStringLiteral("0"));
    EXPECT_EQ(inventory.resets.at(16).id, QStringLiteral("31"));
    EXPECT_EQ(inventory.resets.last().id, QStringLiteral("1"));
    EXPECT_EQ(decodeWebBankedInventory(std::nullopt), CodexBankedResetInventory::empty());
}

TEST(CodexWebDecoderTest, HistoryEventsGetAnIdAndComeNewestFirst)
{
    // The "expired" event is dropped even though it has an id and a date, and "u2" is dropped
    // because it has no date.
    const QJsonArray list = decoderObject(R"({"v": [
        {"kind": "granted", "occurred_at": "2025-03-01T10:00:00.900Z"},
        {"kind": "used", "id": "u1", "occurred_at": "2025-03-02T10:00:00Z"},
        {"kind": "expired", "id": "x", "occurred_at": "2025-03-03T10:00:00Z"},
        {"kind": "used", "id": "u2"}
    ]})")
                                .value(QStringLiteral("v"))
                                .toArray();
    const QList<CodexBankedResetHistoryEvent> events = decodeWebHistory(list);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].id, QStringLiteral("u1"));
    // An event without an id gets one from its kind and its time in whole seconds, so the .900
    // fraction does not show in it.
    EXPECT_EQ(events[1].id, QStringLiteral("granted-1740823200"));
    EXPECT_TRUE(decodeWebHistory(std::nullopt).isEmpty());
}

// The title, source and time basis are checked for kept events alone; dropped rows leave them
// blank.
struct FeedCase {
    const char* name;
    const char* json;
    bool kept;
    const char* title;
    bool hasSource;
    const char* timeBasis;
};

const FeedCase kFeedCases[] = {
    {"Complete",
     R"({"type": "global_reset", "id": "g", "announced_at": "2025-03-01T10:00:00Z",
         "title": " Reset ", "source_url": "HTTPS://example.com/x", "time_basis": "effective"})",
     true, "Reset", true, "effective"},
    {"PlainHttpDropped",
     R"({"type": "global_reset", "id": "g", "effective_at": "2025-03-01T10:00:00Z",
         "source_url": "http://example.com/x", "title": "   "})",
     true, "Codex global reset", false, "announcement"},
    {"NoDateDropped", R"({"type": "global_reset", "id": "g"})", false, "", false, ""},
    {"OtherTypeDropped", R"({"type": "outage", "id": "g", "announced_at": "2025-03-01T10:00:00Z"})",
     false, "", false, ""},
    {"EmptyIdDropped",
     R"({"type": "global_reset", "id": "", "announced_at": "2025-03-01T10:00:00Z"})", false, "",
     false, ""},
};

class CodexFeedEventTest : public ::quillmere::testing::TableTest<FeedCase> {};

TABLE_TEST_P(CodexFeedEventTest, DecodesAnnouncements)
{
    const FeedCase& c = GetParam();
    const std::optional<CodexGlobalResetAnnouncement> event =
        decodeGlobalResetEvent(decoderObject(c.json));
    ASSERT_EQ(event.has_value(), c.kept);
    if (event) {
        EXPECT_EQ(event->title, QString::fromUtf8(c.title));
        EXPECT_EQ(event->sourceURL.has_value(), c.hasSource);
        EXPECT_EQ(event->timeBasis, QString::fromUtf8(c.timeBasis));
        // One expected time serves all kept rows, because each uses 2025-03-01T10:00:00Z, which is
        // 1740823200.
        EXPECT_EQ(event->occurredAt, base::Instant::fromSecondsSince1970(1740823200));
    }
}

INSTANTIATE_TABLE(Cases, CodexFeedEventTest, kFeedCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(CodexWebDecoderTest, FeedIsCappedAtSixtyFour)
{
    QJsonArray events;
    for (int i = 0; i < 70; ++i) {
        events.append(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("global_reset")},
                        {QStringLiteral("id"), QString::number(i)},
                        {QStringLiteral("announced_at"),
                         base::Instant::fromSecondsSince1970(1700000000 + i).toIso8601()}});
    }
    // The first 64 entries are taken and then ordered newest first, so id 63 leads. Ordering
    // before the cut would put id 69 there.
    const QList<CodexGlobalResetAnnouncement> feed = decodeGlobalResetFeed(events);
    ASSERT_EQ(feed.size(), 64);
    EXPECT_EQ(feed.first().id, QStringLiteral("63"));
}

TEST(CodexWebDecoderTest, AvailableCountNeedsANumber)
{
    // A number sent as text counts. Null gives no count, which callers can tell apart from 0.
    EXPECT_EQ(decodeWebAvailableCount(decoderObject(R"({"available_count": "3"})")), 3);
    EXPECT_FALSE(decodeWebAvailableCount(decoderObject(R"({"available_count": null})")));
    EXPECT_FALSE(decodeWebAvailableCount(std::nullopt));
}

} // namespace
} // namespace quillmere::providers::codex
