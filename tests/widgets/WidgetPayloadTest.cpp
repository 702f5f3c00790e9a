/*
 * Checks the JSON contract of the widget payload in both directions. Sample builders supply a
 * filled payload for round trips, while hand-written JSON texts probe damaged input. Two levels of
 * strictness are pinned: a tool record is refused whole for one bad field, whereas the payload
 * around it replaces just the affected part with its default and keeps the rest. On writing,
 * non-finite numbers are cleaned but a date out of range fails the encoding.
 */
#include "widgets/contract/WidgetPayload.h"

#include "support/TableTest.h"
#include "widgets/contract/ContractJson.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillmere::widgets {
namespace {

// Dereferences the result unchecked, so the text must be a date that contractDate accepts: whole
// seconds, ending in Z.
base::Instant at(const char* iso)
{
    return *contractDate(QJsonValue(QString::fromLatin1(iso)));
}

// The extra text is pasted in just before the closing brace, so it must be empty or begin with a
// comma. It may repeat a key from the base record; the later value then counts, which is how a row
// below turns dangerLevel from 1 into 1.5.
QByteArray toolJson(const char* toolID, const char* extra = "")
{
    return QByteArray(R"({"toolID":")") + toolID +
           R"(","displayName":"Claude","compactLabel":"CL1","isConnected":true,)"
           R"("usagePercent":42,"isUnderRate":false,"dangerLevel":1,"menuBarText":"42%",)"
           R"("menuBarDelta":"","brandHex":"D97757")" +
           extra + "}";
}

// Mixes set and unset optional values on purpose: the first window has a reset date and a length,
// the second has neither. forecastLabel stays unset, which a later test relies on.
WidgetToolSnapshot sampleTool()
{
    WidgetToolSnapshot tool;
    tool.toolID = QStringLiteral("claude");
    tool.accountSlug = QStringLiteral("work");
    tool.displayName = QStringLiteral("Claude \u00B7 Work");
    tool.compactLabel = QStringLiteral("CL2");
    tool.isConnected = true;
    tool.usagePercent = 42.5;
    tool.resetAt = at("2025-03-07T14:05:09Z");
    tool.dangerLevel = 2;
    tool.menuBarText = QStringLiteral("42%");
    tool.brandHex = QStringLiteral("D97757");
    tool.hasQuotaHeadline = true;
    tool.windows = QList<WidgetUsageWindow>{
        {QStringLiteral("session"), QStringLiteral("5h"), 42.5, at("2025-03-07T15:00:00Z"),
         18000.0},
        {QStringLiteral("weekly"), QStringLiteral("Week"), 10.0, std::nullopt, std::nullopt}};
    tool.meters = QList<WidgetMeter>{{QStringLiteral("m"), QStringLiteral("Credits"),
                                      QStringLiteral("dollars"), QStringLiteral("$3 / $10"), 30.0,
                                      std::nullopt, true, false, QStringLiteral("note")}};
    tool.dailyValues = QList<WidgetDailyValue>{{QStringLiteral("2025-03-07"), 1.25, 3, 1000}};
    tool.cachedReadingAt = at("2025-03-07T12:05:09Z");
    return tool;
}

WidgetDashboard sampleDashboard()
{
    WidgetDashboard dashboard;
    dashboard.subscriptionType = QStringLiteral("Max");
    dashboard.cards = {WidgetUsageCard{QStringLiteral("5-Hour Session"), QStringLiteral("clock"),
                                       42.0, QStringLiteral("in 2h"), std::nullopt, false,
                                       std::nullopt, 1, false, std::nullopt}};
    dashboard.daily = {WidgetDailyEntry{QStringLiteral("2025-03-07"), 50.0, 2, 120.0}};
    dashboard.lastUpdated = at("2025-03-07T14:00:00Z");
    return dashboard;
}

WidgetPayload samplePayload()
{
    WidgetPayload payload;
    payload.updatedAt = at("2025-03-07T14:05:09Z");
    payload.tools = {sampleTool()};
    // The key has to match the id that sampleTool() yields, its tool ID and account slug joined by
    // a colon. The enabled list and the dashboards use the same key.
    payload.sparklines.insert(QStringLiteral("claude:work"),
                              {SparklinePoint{at("2025-03-07T14:00:00Z"), 40.0}});
    payload.primarySparklineToolID = QStringLiteral("claude:work");
    payload.enabledToolIDs = {QStringLiteral("claude:work")};
    payload.dashboards.insert(QStringLiteral("claude:work"), sampleDashboard());
    payload.showRemaining = true;
    return payload;
}

// Compares field by field so that a failure names the part that differs.
void expectSamePayload(const WidgetPayload& actual, const WidgetPayload& expected)
{
    EXPECT_EQ(actual.updatedAt, expected.updatedAt);
    EXPECT_EQ(actual.tools, expected.tools);
    EXPECT_EQ(actual.sparklines, expected.sparklines);
    EXPECT_EQ(actual.primarySparklineToolID, expected.primarySparklineToolID);
    EXPECT_EQ(actual.enabledToolIDs, expected.enabledToolIDs);
    EXPECT_EQ(actual.dashboards, expected.dashboards);
    EXPECT_EQ(actual.showRemaining, expected.showRemaining);
}

TEST(WidgetPayloadTest, RoundTripsThroughJson)
{
    const WidgetPayload payload = samplePayload();
    const std::optional<QJsonObject> json = payload.toJson();
    ASSERT_TRUE(json);
    const std::optional<WidgetPayload> decoded =
        WidgetPayload::decode(QJsonDocument(*json).toJson(QJsonDocument::Compact));
    ASSERT_TRUE(decoded);
    expectSamePayload(*decoded, payload);
}

TEST(WidgetPayloadTest, EmptyObjectDecodesToTheEmptyPayload)
{
    const std::optional<WidgetPayload> payload = WidgetPayload::decode("{}");
    ASSERT_TRUE(payload);
    expectSamePayload(*payload, WidgetPayload::empty());
    EXPECT_EQ(payload->updatedAt, base::Instant::distantPast());
}

// The contract's dates have no fractions, so ".250Z" is refused. The damage stays with that one
// field: tools, enabled ids and the flag are still read.
TEST(WidgetPayloadTest, FractionalUpdatedAtFallsBackAloneToTheDistantPast)
{
    const QByteArray json = R"({"updatedAt":"2025-03-07T14:05:09.250Z","tools":[)" +
                            toolJson("claude") +
                            R"(],"enabledToolIDs":["claude"],)"
                            R"("showRemaining":true})";
    const std::optional<WidgetPayload> payload = WidgetPayload::decode(json);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->updatedAt, base::Instant::distantPast());
    EXPECT_EQ(payload->tools.size(), 1);
    EXPECT_EQ(payload->enabledToolIDs, QList<QString>{QStringLiteral("claude")});
    EXPECT_TRUE(payload->showRemaining);
}

TEST(WidgetPayloadTest, OneBadToolRecordEmptiesOnlyTheTools)
{
    QByteArray second = toolJson("codex");
    // Removes a required key together with its leading comma, so the text stays valid JSON and the
    // record alone is at fault. The good records on both sides show that the whole list is
    // dropped, not just the bad entry.
    second.replace(R"(,"brandHex":"D97757")", "");
    const QByteArray json = R"({"updatedAt":"2025-03-07T14:05:09Z","tools":[)" +
                            toolJson("claude") + "," + second + "," + toolJson("cursor") +
                            R"(],"enabledToolIDs":["claude"]})";
    const std::optional<WidgetPayload> payload = WidgetPayload::decode(json);
    ASSERT_TRUE(payload);
    EXPECT_TRUE(payload->tools.isEmpty());
    EXPECT_EQ(payload->updatedAt, at("2025-03-07T14:05:09Z"));
    EXPECT_EQ(payload->enabledToolIDs, QList<QString>{QStringLiteral("claude")});
}

TEST(WidgetPayloadTest, OneBadDashboardEmptiesOnlyTheDashboards)
{
    // The "codex" dashboard has no "daily" key. The complete "claude" dashboard is lost with it,
    // because the map is read as a unit, but the tools survive.
    const QByteArray json =
        R"({"tools":[)" + toolJson("claude") +
        R"(],"dashboards":{"claude":{"subscriptionType":"Max","cards":[],"daily":[],)"
        R"("isRateLimited":false},"codex":{"subscriptionType":"Plus","cards":[],)"
        R"("isRateLimited":false}}})";
    const std::optional<WidgetPayload> payload = WidgetPayload::decode(json);
    ASSERT_TRUE(payload);
    EXPECT_TRUE(payload->dashboards.isEmpty());
    EXPECT_EQ(payload->tools.size(), 1);
}

// A text is not converted to a boolean, nor does it fail the payload; the flag just takes its
// default.
TEST(WidgetPayloadTest, TextShowRemainingReadsAsFalse)
{
    const std::optional<WidgetPayload> payload =
        WidgetPayload::decode(R"({"showRemaining":"yes"})");
    ASSERT_TRUE(payload);
    EXPECT_FALSE(payload->showRemaining);
}

// Falling back to defaults needs a JSON object at the top. An array, broken text and empty input
// give no payload at all, unlike "{}", which gives the empty one.
TEST(WidgetPayloadTest, NonObjectTopLevelFailsToDecode)
{
    EXPECT_FALSE(WidgetPayload::decode("[]"));
    EXPECT_FALSE(WidgetPayload::decode("not json"));
    EXPECT_FALSE(WidgetPayload::decode(""));
}

TEST(WidgetPayloadTest, NonFiniteNumbersAreCleanedInsteadOfFailingTheWrite)
{
    WidgetPayload payload = samplePayload();
    payload.tools[0].usagePercent = std::numeric_limits<double>::quiet_NaN();
    payload.tools[0].rankPercent = std::numeric_limits<double>::infinity();
    // Starts as false so that the check below proves toJson() reported the cleaning.
    bool cleaned = false;
    const std::optional<QJsonObject> json = payload.toJson(&cleaned);
    ASSERT_TRUE(json);
    EXPECT_TRUE(cleaned);
    const QJsonObject tool = json->value(QLatin1StringView("tools")).toArray().at(0).toObject();
    // JSON has no form for NaN or infinity. The NaN in usagePercent reads back as 0, while the
    // infinite rankPercent loses its key.
    EXPECT_EQ(tool.value(QLatin1StringView("usagePercent")).toDouble(), 0.0);
    EXPECT_FALSE(tool.contains(QLatin1StringView("rankPercent")));
}

TEST(WidgetPayloadTest, DateOutOfRangeFailsTheEncoding)
{
    WidgetPayload payload = samplePayload();
    // Some thirty billion years after 1970, far beyond a four-digit year. Dates are not cleaned as
    // numbers are, so the whole encoding yields nothing.
    payload.tools[0].resetAt = base::Instant::fromSecondsSince1970(1.0e18);
    EXPECT_FALSE(payload.toJson());
}

struct SnapshotCase {
    const char* name;
    const char* extra;
    bool decodes;
};

// A null list reads like an absent one, but a wrong type anywhere, even deep inside a window or
// meter, refuses the record. Reset dates must end in Z: "+01:00" is refused although it is a valid
// ISO offset. Unknown keys are skipped, so a writer may add fields without breaking this reader.
const SnapshotCase kSnapshotCases[] = {
    {"Plain", "", true},
    {"WindowsNull", R"(,"windows":null)", true},
    {"WindowsText", R"(,"windows":"none")", false},
    {"WindowWithFractionalReset",
     R"(,"windows":[{"id":"s","label":"5h","usedPercent":1,"resetAt":"2025-03-07T14:05:09.5Z"}])",
     false},
    {"WindowWithOffsetReset",
     R"(,"windows":[{"id":"s","label":"5h","usedPercent":1,"resetAt":"2025-03-07T14:05:09+01:00"}])",
     false},
    {"MeterWithWrongType",
     R"(,"meters":[{"id":"m","label":"M","kind":"count","valueText":"3","isHeadline":"no"}])",
     false},
    {"DangerLevelFraction", R"(,"dangerLevel":1.5)", false},
    {"UnknownKeyIgnored", R"(,"somethingNew":[1,2])", true},
    {"CachedReadingAtAsNumber", R"(,"cachedReadingAt":5)", false},
};

class WidgetToolSnapshotDecodeTest : public ::quillmere::testing::TableTest<SnapshotCase> {};

TABLE_TEST_P(WidgetToolSnapshotDecodeTest, DecodesOrRefuses)
{
    const SnapshotCase& c = GetParam();
    // The extra text must leave valid JSON. Broken text would parse to an empty object, which is
    // refused as well, and a row expecting refusal would pass for the wrong reason.
    const QJsonObject json = QJsonDocument::fromJson(toolJson("claude", c.extra)).object();
    EXPECT_EQ(WidgetToolSnapshot::fromJson(json).has_value(), c.decodes);
}

INSTANTIATE_TABLE(Cases, WidgetToolSnapshotDecodeTest, kSnapshotCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Without a slug the id is the bare tool ID, with no trailing colon.
TEST(WidgetToolSnapshotTest, IdJoinsToolAndSlug)
{
    WidgetToolSnapshot tool;
    tool.toolID = QStringLiteral("codex");
    EXPECT_EQ(tool.id(), QStringLiteral("codex"));
    tool.accountSlug = QStringLiteral("work");
    EXPECT_EQ(tool.id(), QStringLiteral("codex:work"));
}

// An unset optional is left out rather than written as null, and reading must turn the missing key
// back into an unset value.
TEST(WidgetToolSnapshotTest, AbsentForecastLabelWritesNoKeyAndRoundTrips)
{
    const WidgetToolSnapshot tool = sampleTool();
    const std::optional<QJsonObject> json = encodeRecord(tool);
    ASSERT_TRUE(json);
    EXPECT_FALSE(json->contains(QLatin1StringView("forecastLabel")));
    EXPECT_EQ(WidgetToolSnapshot::fromJson(*json), tool);
}

// 0.0 and -0.0 compare equal but differ in their bits, so a hash over raw bytes would break the
// rule that equal records hash alike. NaN goes the other way: a record holding it does not even
// equal itself.
TEST(WidgetToolSnapshotTest, ZeroAndNegativeZeroAreEqualAndHashAlike)
{
    WidgetToolSnapshot a = sampleTool();
    WidgetToolSnapshot b = sampleTool();
    a.usagePercent = 0.0;
    b.usagePercent = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.usagePercent = std::nan("");
    EXPECT_NE(b, b);
}

TEST(ContractDateTest, WritesWholeSecondsInUtc)
{
    // The fraction is cut off, not rounded: .75 past second 09 still writes 09.
    EXPECT_EQ(contractDateText(base::Instant::fromSecondsSince1970(1741356309.75)),
              QStringLiteral("2025-03-07T14:05:09Z"));
    // The distant past is the first second of year 1 and survives both directions, so the
    // payload's default date can be written and read again.
    EXPECT_EQ(contractDateText(base::Instant::distantPast()),
              QStringLiteral("0001-01-01T00:00:00Z"));
    EXPECT_EQ(at("0001-01-01T00:00:00Z"), base::Instant::distantPast());
    // Fits the pattern but names a day that does not exist, so the calendar is checked too.
    EXPECT_FALSE(contractDate(QJsonValue(QStringLiteral("2025-02-30T00:00:00Z"))));
}

} // namespace
} // namespace quillmere::widgets
