#include "support/TableTest.h"
#include "widgets/contract/WidgetPayload.h"

#include <gtest/gtest.h>

namespace quillmere::widgets {
namespace {

QByteArray tool(const char* toolID, const char* extra = "")
{
    return QByteArray(R"({"toolID":")") + toolID +
           R"(","displayName":"Claude · Work","compactLabel":"CL1","isConnected":true,)"
           R"("usagePercent":42.5,"isUnderRate":false,"dangerLevel":1,"menuBarText":"42%",)"
           R"("menuBarDelta":"","brandHex":"D97757")" +
           extra + "}";
}

const QByteArray kWindows =
    R"(,"resetAt":"2027-01-15T11:00:00Z","windows":[{"id":"session","label":"5h",)"
    R"("usedPercent":40,"resetAt":"2027-01-15T11:00:00Z","durationSeconds":18000},)"
    R"({"id":"weekly","label":"Week","usedPercent":1e1,"resetAt":null}],)"
    R"("meters":[{"id":"m","label":"Credits","kind":"dollars","valueText":"$3","percent":null,)"
    R"("isHeadline":true,"note":"x\"y\u00e9"}],)"
    R"("dailyValues":[{"day":"2027-01-15","spendUSD":1.25,"requests":3,)"
    R"("tokens":9007199254740993}])";

struct AgreeCase {
    const char* name;
    QByteArray json;
};

const AgreeCase kAgreeCases[] = {
    {"Complete", R"({"updatedAt":"2027-01-15T07:58:00Z","enabledToolIDs":["claude"],"tools":[)" +
                     tool("claude", kWindows.constData()) +
                     R"(],"sparklines":{"claude":[{"t":"2027-01-15T07:00:00Z","v":1}]},)"
                     R"("dashboards":{"claude":{"bad":true}},"showRemaining":true})"},
    {"Empty", "{}"},
    {"NotJson", "{\"tools\":"},
    {"TopLevelArray", "[]"},
    {"TrailingGarbage", "{} x"},
    {"ByteOrderMark", "\xEF\xBB\xBF{\"updatedAt\":\"2027-01-15T07:58:00Z\"}"},
    {"IntegerPast64Bits", R"({"updatedAt":"2027-01-15T07:58:00Z","x":123456789012345678901234})"},
    {"LoneSurrogate", R"({"updatedAt":"2027-01-15T07:58:00Z","x":"\ud800"})"},
    {"BadUpdatedAtAlone",
     R"({"updatedAt":"2027-01-15T07:58:00.5Z","enabledToolIDs":["claude"],"tools":[)" +
         tool("claude") + "]}"},
    {"UpdatedAtNotText", R"({"updatedAt":5,"tools":[)" + tool("claude") + "]}"},
    {"BadToolEmptiesOnlyTools",
     R"({"updatedAt":"2027-01-15T07:58:00Z","enabledToolIDs":["claude"],"tools":[)" +
         tool("claude") + "," + tool("codex", R"(,"dangerLevel":1.5)") + "]}"},
    {"ToolNotAnObject",
     R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" + tool("claude") + ",7]}"},
    {"BadWindowEmptiesTools",
     R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
         tool("claude", R"(,"windows":[{"id":"s","label":"5h","usedPercent":"40"}])") + "]}"},
    {"BadDailyValueEmptiesTools",
     R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
         tool("claude", R"(,"dailyValues":[{"day":"d","spendUSD":1,"requests":1e19,"tokens":0}])") +
         "]}"},
    {"NullOptionalsReadAbsent",
     R"({"updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
         tool("claude", R"(,"accountSlug":null,"windows":null,"forecastLabel":null)") + "]}"},
    {"LastOfEqualKeysWins",
     R"({"updatedAt":"1999-01-01T00:00:00Z","updatedAt":"2027-01-15T07:58:00Z","tools":[)" +
         tool("claude", R"(,"dangerLevel":"x","dangerLevel":2)") + "]}"},
    {"BadEnabledListEmptiesItAlone",
     R"({"updatedAt":"2027-01-15T07:58:00Z","enabledToolIDs":["claude",1],"tools":[)" +
         tool("claude") + "]}"},
    {"ToolsNotAList", R"({"updatedAt":"2027-01-15T07:58:00Z","tools":{}})"},
};

class WidgetPayloadFastDecodeTest : public ::quillmere::testing::TableTest<AgreeCase> {};

TABLE_TEST_P(WidgetPayloadFastDecodeTest, AgreesWithTheFullDecoderOnWhatAgentsRead)
{
    const AgreeCase& c = GetParam();
    const std::optional<WidgetPayload> full = WidgetPayload::decode(c.json);
    const std::optional<WidgetPayload> fast = WidgetPayload::decodeForAgents(c.json);
    ASSERT_EQ(fast.has_value(), full.has_value());
    if (!full) {
        return;
    }
    EXPECT_EQ(fast->updatedAt, full->updatedAt);
    EXPECT_EQ(fast->tools, full->tools);
    EXPECT_EQ(fast->enabledToolIDs, full->enabledToolIDs);
}

INSTANTIATE_TABLE(Cases, WidgetPayloadFastDecodeTest, kAgreeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(WidgetPayloadFastDecodeTest, ReadsEveryToolFieldAndSkipsTheRest)
{
    const std::optional<WidgetPayload> fast = WidgetPayload::decodeForAgents(kAgreeCases[0].json);
    ASSERT_TRUE(fast);
    ASSERT_EQ(fast->tools.size(), 1);
    const WidgetToolSnapshot& snapshot = fast->tools.at(0);
    EXPECT_EQ(snapshot.displayName, QStringLiteral("Claude \u00B7 Work"));
    ASSERT_TRUE(snapshot.windows);
    EXPECT_EQ(snapshot.windows->size(), 2);
    ASSERT_TRUE(snapshot.meters);
    EXPECT_EQ(snapshot.meters->at(0).note, QStringLiteral("x\"y\u00E9"));
    ASSERT_TRUE(snapshot.dailyValues);
    EXPECT_EQ(snapshot.dailyValues->at(0).tokens, 9007199254740993);
    EXPECT_TRUE(fast->sparklines.isEmpty());
    EXPECT_TRUE(fast->dashboards.isEmpty());
}

} // namespace
} // namespace quillmere::widgets
