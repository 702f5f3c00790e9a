/*
 * Drives the tool server inside the test process, from single lines up to the whole read and write
 * loop. Most tests pass one request to handleToolServerLine() with a context from contextWith(),
 * which fixes the clock, the payload, the source text and the version, so replies can be compared
 * byte by byte. Tests of serveToolProtocol(), writeToolServerLine() and ToolServerLineReader use
 * real descriptors on temporary files and pipes, as partial writes, closed pipes and input ends
 * only show there. The expected ages, resets and pace figures follow from kToolServerNow and
 * kPayload together, so changing one means working out the figures again.
 */
#include "agents/ToolServer.h"

#include "agents/ToolServerLineReader.h"
#include "base/Json.h"
#include "support/TableTest.h"
#include "widgets/contract/WidgetPayload.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryFile>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace quillmere::agents {
namespace {

// Equals 2027-01-15T08:00:00Z. With kPayload's update time of 07:58 this gives an age of 120
// seconds, and its session reset at 11:00 is 10'800 seconds away.
const base::Instant kToolServerNow = base::Instant::fromSecondsSince1970(1'800'000'000.0);

// Two enabled Claude accounts, a connected Codex account the user did not enable, and a Cursor
// account that is not connected. Updated two minutes before kToolServerNow.
constexpr const char* kPayload = R"({
  "updatedAt": "2027-01-15T07:58:00Z",
  "enabledToolIDs": ["claude", "claude:work", "cursor"],
  "tools": [
    {"toolID": "claude", "displayName": "Claude", "compactLabel": "CL1", "isConnected": true,
     "usagePercent": 40, "isUnderRate": false, "dangerLevel": 1, "menuBarText": "40%",
     "menuBarDelta": "", "brandHex": "D97757",
     "windows": [
       {"id": "session", "label": "5h", "usedPercent": 40, "resetAt": "2027-01-15T11:00:00Z",
        "durationSeconds": 18000},
       {"id": "weekly", "label": "Week", "usedPercent": 42.25,
        "resetAt": "2027-01-16T09:00:00Z", "durationSeconds": 604800}],
     "meters": [{"id": "opus", "label": "Opus", "kind": "percent", "valueText": "12%",
                 "isHeadline": false}]},
    {"toolID": "claude", "accountSlug": "work", "displayName": "Claude · Work",
     "compactLabel": "CL2", "isConnected": true, "usagePercent": 80, "isUnderRate": false,
     "dangerLevel": 3, "menuBarText": "80%", "menuBarDelta": "", "brandHex": "D97757",
     "windows": [{"id": "session", "label": "5h", "usedPercent": 80,
                  "resetAt": "2027-01-15T11:00:00Z", "durationSeconds": 18000}]},
    {"toolID": "codex", "accountSlug": "home", "displayName": "Codex · Home",
     "compactLabel": "CO1", "isConnected": true, "usagePercent": 5, "isUnderRate": true,
     "dangerLevel": 0, "menuBarText": "5%", "menuBarDelta": "", "brandHex": "10A37F"},
    {"toolID": "cursor", "displayName": "Cursor", "compactLabel": "CU1", "isConnected": false,
     "usagePercent": 0, "isUnderRate": false, "dangerLevel": 0, "menuBarText": "",
     "menuBarDelta": "", "brandHex": "00B2FF"}
  ]
})";

// Passing `{}` gives an empty optional, which stands for a payload that could not be read. Bytes
// that fail to decode are reported in the same way.
ToolServerContext contextWith(std::optional<QByteArray> payloadBytes)
{
    // The lambda keeps its own copy of the bytes, because the context is used after this function
    // has returned.
    return ToolServerContext{[] { return kToolServerNow; },
                             [payloadBytes](widgets::WidgetPayload& payload) {
                                 const std::optional<widgets::WidgetPayload> decoded =
                                     payloadBytes ? widgets::WidgetPayload::decode(*payloadBytes)
                                                  : std::nullopt;
                                 // Overwrites the caller's payload on failure too, so nothing from
                                 // an earlier read stays in it.
                                 payload = decoded.value_or(widgets::WidgetPayload::empty());
                                 return decoded ? PayloadRead::read : PayloadRead::unavailable;
                             },
                             QStringLiteral("Quillmere for Linux test"), QStringLiteral("test")};
}

// `request` is one line without its line feed, and `reply` is the exact text expected, also
// without one.
struct LineCase {
    const char* name;
    const char* request;
    const char* reply; // nullptr: nothing is written
};

// Replies are compared as bytes, with the keys of each object in alphabetical order. Unreadable
// JSON and a malformed request are answered with an `error`, while an unknown tool or account is a
// normal `result` with `isError` set. Numeric ids must come back digit for digit:
// 18446744073709551615 is more than a double can hold exactly, and -0.50 would lose its last zero
// if it were parsed and printed again. A request without an id gets no reply, even for tools/call.
const LineCase kLineCases[] = {
    {"EmptyLine", "", nullptr},
    {"Blanks", " \t  ", nullptr},
    {"BareWord", "hello",
     R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
    {"Scalar", "42",
     R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
    {"TrailingGarbage", R"({"id":1,"method":"ping"} x)",
     R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
    {"Batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
     R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
    {"IdWithoutMethod", R"({"jsonrpc":"2.0","id":3})",
     R"({"error":{"code":-32600,"message":"Invalid Request"},"id":3,"jsonrpc":"2.0"})"},
    {"NumericMethod", R"({"id":"x","method":7})",
     R"({"error":{"code":-32600,"message":"Invalid Request"},"id":"x","jsonrpc":"2.0"})"},
    {"NeitherIdNorMethod", R"({"jsonrpc":"2.0"})", nullptr},
    {"Notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", nullptr},
    {"CallWithoutId", R"({"method":"tools/call","params":{"name":"get_limits"}})", nullptr},
    {"NullId", R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
    {"StringId", R"({"id":"a/b","method":"ping"})", R"({"id":"a/b","jsonrpc":"2.0","result":{}})"},
    {"NumberId", R"({"id":7,"method":"ping"})", R"({"id":7,"jsonrpc":"2.0","result":{}})"},
    {"FractionId", R"({"id":1.5,"method":"ping"})", R"({"id":1.5,"jsonrpc":"2.0","result":{}})"},
    {"CarriageReturnTrimmed", "{\"id\":1,\"method\":\"ping\"}\r",
     R"({"id":1,"jsonrpc":"2.0","result":{}})"},
    {"UnknownMethod", R"({"id":4,"method":"resources/list"})",
     R"({"error":{"code":-32601,"message":"Method not found: resources/list"},"id":4,)"
     R"("jsonrpc":"2.0"})"},
    {"MethodCaseMatters", R"({"id":5,"method":"Initialize"})",
     R"({"error":{"code":-32601,"message":"Method not found: Initialize"},"id":5,)"
     R"("jsonrpc":"2.0"})"},
    {"UnknownTool", R"({"id":6,"method":"tools/call","params":{"name":"get_weather"}})",
     R"({"id":6,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: get_weather. )"
     R"(Available: get_limits, time_to_reset, get_pace.","type":"text"}],"isError":true}})"},
    {"CallWithoutName", R"({"id":8,"method":"tools/call","params":{}})",
     R"({"id":8,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: . )"
     R"(Available: get_limits, time_to_reset, get_pace.","type":"text"}],"isError":true}})"},
    // Params, a name or arguments of another type count as absent.
    {"CallParamsAnArray", R"({"id":8,"method":"tools/call","params":[1]})",
     R"({"id":8,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: . )"
     R"(Available: get_limits, time_to_reset, get_pace.","type":"text"}],"isError":true}})"},
    {"CallParamsAString", R"({"id":8,"method":"tools/call","params":"get_limits"})",
     R"({"id":8,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: . )"
     R"(Available: get_limits, time_to_reset, get_pace.","type":"text"}],"isError":true}})"},
    {"PingParamsAString", R"({"id":8,"method":"ping","params":"x"})",
     R"({"id":8,"jsonrpc":"2.0","result":{}})"},
    {"NullParamsAreNone", R"({"id":8,"method":"ping","params":null})",
     R"({"id":8,"jsonrpc":"2.0","result":{}})"},
    {"UnknownMethodBeforeParams", R"({"id":8,"method":"resources/list","params":"x"})",
     R"({"error":{"code":-32601,"message":"Method not found: resources/list"},"id":8,)"
     R"("jsonrpc":"2.0"})"},
    {"NameANumber", R"({"id":8,"method":"tools/call","params":{"name":5}})",
     R"({"id":8,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: . )"
     R"(Available: get_limits, time_to_reset, get_pace.","type":"text"}],"isError":true}})"},
    {"IdPast64Bits", R"({"id":18446744073709551615,"method":"ping"})",
     R"({"id":18446744073709551615,"jsonrpc":"2.0","result":{}})"},
    {"IdWithExponent", R"({"id" : 1.2e29 ,"method":"ping"})",
     R"({"id":1.2e29,"jsonrpc":"2.0","result":{}})"},
    {"NegativeIdInAnError", R"({"method":"nope","id":-0.50})",
     R"({"error":{"code":-32601,"message":"Method not found: nope"},"id":-0.50,"jsonrpc":"2.0"})"},
    {"IdAfterANestedId", R"({"params":{"id":2,"x":"}"},"id":3e0,"method":"ping"})",
     R"({"id":3e0,"jsonrpc":"2.0","result":{}})"},
    {"EscapedIdKey", R"({"\u0069d":12345678901234567890,"method":"ping"})",
     R"({"id":12345678901234567890,"jsonrpc":"2.0","result":{}})"},
    {"DuplicateIdAnswersTheLast", R"({"id":5,"id":7,"method":"ping"})",
     R"({"id":7,"jsonrpc":"2.0","result":{}})"},
    {"UnmatchedProvider",
     R"({"id":9,"method":"tools/call","params":{"name":"get_limits",)"
     R"("arguments":{"provider":" Gemini "}}})",
     R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"No account matches \" Gemini \". )"
     R"(Tracked: claude, claude:work.","type":"text"}],"isError":true}})"},
};

class ToolServerLineTest : public ::quillmere::testing::TableTest<LineCase> {};

TABLE_TEST_P(ToolServerLineTest, RepliesExactly)
{
    const LineCase& c = GetParam();
    // Uses the full payload so that the UnmatchedProvider row can list the tracked accounts, which
    // are claude and claude:work.
    const std::optional<QByteArray> reply =
        handleToolServerLine(QByteArray(c.request), contextWith(QByteArray(kPayload)));
    if (c.reply == nullptr) {
        // GoogleTest evaluates the streamed text only when the check fails, and then there is a
        // reply to dereference.
        EXPECT_FALSE(reply) << reply->constData();
    } else {
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, QByteArray(c.reply));
    }
}

INSTANTIATE_TABLE(Cases, ToolServerLineTest, kLineCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// One row serves three requests, so the id is checked in a result and in two kinds of error.
struct IdCase {
    const char* name;
    // Carries its own comma because it is pasted right after the opening brace; an empty text then
    // still leaves valid JSON.
    const char* member; // the request's "id" member and its comma; empty: no id
    const char* echoed; // the reply's id; nullptr: nothing is written
};

// "Null" and "Absent" are the pair to keep apart: an id of null is an id and is echoed, while a
// missing id means no reply. Objects and arrays are written anew in compact form, so the spaces in
// the "Object" row go away and its key "a" moves before "b".
const IdCase kIdCases[] = {
    {"Number", R"("id":7,)", "7"},
    {"String", R"("id":"a/b",)", R"("a/b")"},
    {"True", R"("id":true,)", "true"},
    {"False", R"("id":false,)", "false"},
    // Written compact with its keys in order, as every object of a reply is.
    {"Object", R"("id":{ "b":[1], "a":null },)", R"({"a":null,"b":[1]})"},
    {"EmptyObject", R"("id":{},)", "{}"},
    {"Array", R"("id":[1, "x", true, null, {"k":2.5}],)", R"([1,"x",true,null,{"k":2.5}])"},
    {"EmptyArray", R"("id":[],)", "[]"},
    {"Null", R"("id":null,)", "null"},
    {"Absent", "", nullptr},
};

class ToolServerIdTest : public ::quillmere::testing::TableTest<IdCase> {};

// The id comes back unchanged whatever its type, in results and errors alike; a request
// without one is a notification and gets no reply.
TABLE_TEST_P(ToolServerIdTest, EchoesTheIdWhateverItsType)
{
    const IdCase& c = GetParam();
    const QByteArray member(c.member);
    // For the "Number" row this builds {"id":7,"method":"ping"}. No payload is needed, since none
    // of the three requests calls a tool.
    const std::optional<QByteArray> result =
        handleToolServerLine("{" + member + R"("method":"ping"})", contextWith({}));
    // With an id but no method the request is invalid and answered as such; with neither it is
    // passed over in silence.
    const std::optional<QByteArray> noMethod =
        handleToolServerLine("{" + member + R"("jsonrpc":"2.0"})", contextWith({}));
    const std::optional<QByteArray> unknown =
        handleToolServerLine("{" + member + R"("method":"nope"})", contextWith({}));
    if (c.echoed == nullptr) {
        EXPECT_FALSE(result);
        EXPECT_FALSE(noMethod);
        EXPECT_FALSE(unknown);
        return;
    }
    const QByteArray id(c.echoed);
    // An empty optional equals no value, so a missing reply fails here without a separate check.
    EXPECT_EQ(result, R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(noMethod, R"({"error":{"code":-32600,"message":"Invalid Request"},"id":)" + id +
                            R"(,"jsonrpc":"2.0"})");
    EXPECT_EQ(unknown, R"({"error":{"code":-32601,"message":"Method not found: nope"},"id":)" + id +
                           R"(,"jsonrpc":"2.0"})");
}

INSTANTIATE_TABLE(Cases, ToolServerIdTest, kIdCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// `params` is raw text placed directly after the method, so it brings its own leading comma, or is
// empty to leave the params out.
struct VersionCase {
    const char* name;
    const char* params;
    const char* version;
};

// A protocol version the server knows is returned as asked. An unknown date, a value that is not
// text, or no params at all gives 2025-11-25 in place of an error.
const VersionCase kVersionCases[] = {
    {"Known", R"(,"params":{"protocolVersion":"2025-06-18"})", "2025-06-18"},
    {"UnknownDate", R"(,"params":{"protocolVersion":"2030-01-01"})", "2025-11-25"},
    {"Number", R"(,"params":{"protocolVersion":20250618})", "2025-11-25"},
    {"NoParams", "", "2025-11-25"},
};

class ToolServerInitializeTest : public ::quillmere::testing::TableTest<VersionCase> {};

TABLE_TEST_P(ToolServerInitializeTest, AgreesOnAProtocolVersion)
{
    const VersionCase& c = GetParam();
    // The first row becomes
    // {"id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}}.
    const QByteArray request = QByteArray(R"({"id":1,"method":"initialize")") + c.params + "}";
    const std::optional<QByteArray> reply = handleToolServerLine(request, contextWith({}));
    ASSERT_TRUE(reply);
    const QJsonObject result =
        QJsonDocument::fromJson(*reply).object().value(QLatin1StringView("result")).toObject();
    EXPECT_EQ(result.value(QLatin1StringView("protocolVersion")).toString(),
              QString::fromLatin1(c.version));
    // The version "test" is the one contextWith() sets, which shows that it is taken from the
    // context.
    EXPECT_EQ(base::json::compact(result.value(QLatin1StringView("serverInfo"))),
              QByteArray(R"({"name":"quillmere","title":"Quillmere","version":"test"})"));
}

INSTANTIATE_TABLE(Cases, ToolServerInitializeTest, kVersionCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ToolServerTest, ListsThreeToolsWithTheSameSchema)
{
    const QJsonArray tools = toolServerToolList();
    // Stops on a wrong count before the first tool is indexed below.
    ASSERT_EQ(tools.size(), 3);
    QStringList names;
    for (const QJsonValue& tool : tools) {
        names.append(tool.toObject().value(QLatin1StringView("name")).toString());
        // QJsonObject returns its keys sorted, so the expected list is alphabetical, and an extra
        // or missing key fails the comparison.
        EXPECT_EQ(tool.toObject().keys(),
                  (QStringList{"annotations", "description", "inputSchema", "name", "title"}));
    }
    // The order is part of the check; the "Unknown tool" message lists the names in the same
    // order.
    EXPECT_EQ(names, (QStringList{"get_limits", "time_to_reset", "get_pace"}));
    // There is no "required" entry, so a call may leave the provider out, while
    // additionalProperties being false declares that no other argument is expected.
    EXPECT_EQ(
        base::json::compact(tools.at(0).toObject().value(QLatin1StringView("inputSchema"))),
        QByteArray(R"({"additionalProperties":false,"properties":{"provider":{"description":)"
                   R"("Optional. A provider (\"claude\", \"codex\", \"cursor\"), an account id )"
                   R"((\"claude:claude-pro\") or an account label (\"CL2\"). Leave out for every )"
                   R"(account.","type":"string"}},"type":"object"})"));
}

TEST(ToolServerTest, NoPayloadMeansNoReadingsYet)
{
    // Shared by both checks below, which must give the same reply byte for byte.
    const char* noReadings =
        R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"Quillmere has no readings )"
        R"(yet. Open Quillmere and connect a provider, then ask again.","type":"text"}],)"
        R"("isError":true}})";
    const QByteArray call = R"({"id":1,"method":"tools/call","params":{"name":"get_limits"}})";
    // In this case the context's reader reports the payload as unavailable.
    EXPECT_EQ(handleToolServerLine(call, contextWith({})), QByteArray(noReadings));
    // A payload that decodes but was never filled in counts the same.
    EXPECT_EQ(handleToolServerLine(call, contextWith(QByteArray("{}"))), QByteArray(noReadings));
}

TEST(ToolServerTest, NoConnectedAccountIsSaidPlainly)
{
    const QByteArray call = R"({"id":1,"method":"tools/call","params":{"name":"get_pace"}})";
    // Having an update time is what separates this from the payload "{}": readings exist but name
    // no account, so the message changes from "no readings yet" to "not tracking".
    EXPECT_EQ(handleToolServerLine(
                  call, contextWith(QByteArray(R"({"updatedAt":"2027-01-15T07:58:00Z"})"))),
              QByteArray(R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"Quillmere is )"
                         R"(not tracking any connected provider right now.","type":"text"}],)"
                         R"("isError":true}})"));
}

// Sends a tools/call against kPayload and returns the reply's `result`. Despite its name,
// `arguments` is the entire params object, with the tool's name in it.
QJsonObject callResult(const char* arguments)
{
    const QByteArray request =
        QByteArray(R"({"id":1,"method":"tools/call","params":)") + arguments + "}";
    const std::optional<QByteArray> reply =
        handleToolServerLine(request, contextWith(QByteArray(kPayload)));
    // The ASSERT macros return without a value and cannot be used in a function that returns one.
    // A missing reply is therefore recorded here, and the empty text below leads to an empty
    // object.
    EXPECT_TRUE(reply);
    return QJsonDocument::fromJson(reply.value_or(QByteArray()))
        .object()
        .value(QLatin1StringView("result"))
        .toObject();
}

TEST(ToolServerTest, GetPaceAnswersTheSelectedAccount)
{
    // "CL2" is the compact label of the second Claude account, so the answer must carry the id
    // claude:work.
    const QJsonObject result = callResult(R"({"name":"get_pace","arguments":{"provider":"CL2"}})");
    EXPECT_FALSE(result.value(QLatin1StringView("isError")).toBool());
    const QJsonObject answer = result.value(QLatin1StringView("structuredContent")).toObject();
    // The session lasts 18'000 seconds and resets at 11:00, so it began at 06:00. By 08:00, 7'200
    // seconds have passed, which is 40 percent of the window; 80 percent is used, so the delta is
    // 40. Using 80 percent in two hours is 40 percent an hour, and the 20 percent left lasts 30
    // minutes, until 08:30. That is before the reset, hence "over".
    EXPECT_EQ(
        base::json::compact(answer),
        QByteArray(
            R"({"accounts":[{"account":"CL2","id":"claude:work","name":"Claude · Work",)"
            R"("provider":"claude","providerName":"Claude","windows":[{"id":"session",)"
            R"("label":"5h","pace":{"deltaPercent":40,"expectedPercent":40,)"
            R"("runsOutAt":"2027-01-15T08:30:00Z","runsOutBeforeReset":true,"runsOutIn":"30m",)"
            R"("status":"over"},"resetsAt":"2027-01-15T11:00:00Z","resetsIn":"3h 0m",)"
            R"("resetsInSeconds":10800,"usedPercent":80}]}],"ageSeconds":120,)"
            R"("source":"Quillmere for Linux test","stale":false,)"
            R"("updatedAt":"2027-01-15T07:58:00Z"})"));
    // The text carries the same object, pretty-printed.
    const QJsonArray content = result.value(QLatin1StringView("content")).toArray();
    ASSERT_EQ(content.size(), 1);
    const QString text = content.at(0).toObject().value(QLatin1StringView("text")).toString();
    EXPECT_EQ(QJsonDocument::fromJson(text.toUtf8()).object(), answer);
    // A line feed inside the text shows that it is indented. In the reply it is escaped within a
    // JSON string, so the reply itself still fits on one line.
    EXPECT_TRUE(text.contains(QLatin1Char('\n')));
}

struct IgnoredArgumentsCase {
    const char* name;
    const char* arguments;
};

// Each text takes the place of the whole `arguments` value. The second row names an existing
// account but wraps it in an array, and so must not select it.
const IgnoredArgumentsCase kIgnoredArgumentsCases[] = {
    {"ArgumentsAString", R"("x")"},
    {"ArgumentsAnArray", R"(["claude:work"])"},
    {"ProviderANumber", R"({"provider":5})"},
    {"ProviderNull", R"({"provider":null})"},
};

class ToolServerIgnoredArgumentsTest
    : public ::quillmere::testing::TableTest<IgnoredArgumentsCase> {};

// Arguments that are not an object, or a provider that is not a text, select every account.
TABLE_TEST_P(ToolServerIgnoredArgumentsTest, AnswersEveryAccount)
{
    // The joined QByteArray is a temporary that lives until the end of this full expression, so
    // its pointer stays valid throughout the call.
    const QJsonObject result =
        callResult((QByteArray(R"({"name":"get_limits","arguments":)") + GetParam().arguments + "}")
                       .constData());
    EXPECT_FALSE(result.value(QLatin1StringView("isError")).toBool());
    QStringList ids;
    for (const QJsonValue& account : result.value(QLatin1StringView("structuredContent"))
                                         .toObject()
                                         .value(QLatin1StringView("accounts"))
                                         .toArray()) {
        ids.append(account.toObject().value(QLatin1StringView("id")).toString());
    }
    // Codex is connected but not enabled, and Cursor is enabled but not connected, so neither
    // appears. The other two keep the payload's order.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("claude"), QStringLiteral("claude:work")}));
}

INSTANTIATE_TABLE(Cases, ToolServerIgnoredArgumentsTest, kIgnoredArgumentsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ToolServerTest, GetLimitsCarriesValuesAndRoundedPercents)
{
    const QJsonObject answer = callResult(R"({"name":"get_limits","arguments":{}})")
                                   .value(QLatin1StringView("structuredContent"))
                                   .toObject();
    const QJsonArray accounts = answer.value(QLatin1StringView("accounts")).toArray();
    ASSERT_EQ(accounts.size(), 2); // no provider: every enabled, connected account
    const QJsonObject claude = accounts.at(0).toObject();
    // This account has no `accountSlug` in kPayload, and its answer leaves out the `account`
    // label, whereas claude:work is answered with "CL2".
    EXPECT_FALSE(claude.contains(QLatin1StringView("account")));
    EXPECT_FALSE(claude.contains(QLatin1StringView("values"))); // its only meter is a percent
    // Windows keep the payload's order too: the session is at 0 and the week at 1.
    const QJsonObject weekly =
        claude.value(QLatin1StringView("windows")).toArray().at(1).toObject();
    // Compared as text, so a rounding that left a tail such as 42.300000000000004 would fail.
    EXPECT_EQ(base::json::compact(weekly.value(QLatin1StringView("usedPercent"))), "42.3");
    // Rounded from the exact remainder: 100 - 42.25 is 57.75, which gives 57.8. Subtracting the
    // rounded 42.3 would give 57.7, so the two percents of one window can add up to 100.1.
    EXPECT_EQ(base::json::compact(weekly.value(QLatin1StringView("remainingPercent"))), "57.8");
    EXPECT_EQ(weekly.value(QLatin1StringView("windowSeconds")).toInteger(), 604800);
}

TEST(ToolServerTest, AnswersFollowThePayloadFromOneCallToTheNext)
{
    // The payload reader hands out the payload it keeps until the file changes, and the
    // accounts read from it are kept as long: a changed payload must replace them.
    const widgets::WidgetPayload first = *widgets::WidgetPayload::decode(kPayload);
    // Differs from the first payload only in a label. The update time is the same, so a cache that
    // compared nothing but that time would miss the change.
    const widgets::WidgetPayload second =
        *widgets::WidgetPayload::decode(QByteArray(kPayload).replace("CL2", "CL9"));
    int calls = 0;
    ToolServerContext context = contextWith({});
    // Captures the counter and both payloads by reference, so the context must not be used after
    // this test's locals are gone.
    context.readPayload = [&](widgets::WidgetPayload& payload) {
        // The counter is compared before it is raised: calls 0 and 2 hand out the first payload,
        // and call 1 the second.
        payload = calls++ == 1 ? second : first;
        return PayloadRead::read;
    };
    const QByteArray request = R"({"id":1,"method":"tools/call","params":{"name":"get_limits",)"
                               R"("arguments":{"provider":"claude:work"}}})";
    QStringList labels;
    // The second round shows that kept accounts are replaced, and the third that going back to the
    // first payload is noticed as well.
    for (int call = 0; call < 3; ++call) {
        const QJsonObject answer =
            QJsonDocument::fromJson(handleToolServerLine(request, context).value_or(QByteArray()))
                .object()
                .value(QLatin1StringView("result"))
                .toObject()
                .value(QLatin1StringView("structuredContent"))
                .toObject();
        labels.append(answer.value(QLatin1StringView("accounts"))
                          .toArray()
                          .at(0)
                          .toObject()
                          .value(QLatin1StringView("account"))
                          .toString());
    }
    EXPECT_EQ(labels,
              QStringList({QStringLiteral("CL2"), QStringLiteral("CL9"), QStringLiteral("CL2")}));
}

// kPayload with every field agents are not answered from, and a meter that is a value.
const QByteArray kFullPayload =
    QByteArray(kPayload)
        .replace(R"("meters": [)",
                 R"("meters": [{"id": "credits", "label": "Credits", "kind": "dollars",)"
                 R"( "valueText": "$3.20 / $10", "percent": 32,)"
                 R"( "resetAt": "2027-01-16T00:00:00Z", "isHeadline": true,)"
                 R"( "regenerates": true, "note": "Resets daily"}, )")
        .replace(R"("compactLabel": "CL2",)",
                 R"("compactLabel": "CL2", "forecastLabel": "On track", "rankPercent": 12.5,)"
                 R"( "hasQuotaHeadline": true, "dailyValues": [{"day": "2027-01-14",)"
                 R"( "spendUSD": 1.25, "requests": 3, "tokens": 1000}],)");

TEST(ToolServerTest, TheAgentDecoderAnswersAsTheFullDecoderDoes)
{
    // The server's payload reader builds only the fields agents are answered from.
    ToolServerContext full = contextWith(kFullPayload);
    // Starts from the same clock, source and version as `full`, and just the reader is replaced
    // below. A difference between the replies can then come from nothing but the decoder.
    ToolServerContext fast = contextWith({});
    fast.readPayload = [](widgets::WidgetPayload& payload) {
        payload = *widgets::WidgetPayload::decodeForAgents(kFullPayload);
        return PayloadRead::read;
    };
    for (const char* tool : {"get_limits", "time_to_reset", "get_pace"}) {
        // Crossed with the three tools this makes 18 requests. "codex" is not enabled and "none"
        // matches no account, so error replies are compared along with answers.
        for (const char* provider : {"", "claude", "CL2", "Claude · Work", "codex", "none"}) {
            const QByteArray request =
                QByteArray(R"({"id":1,"method":"tools/call","params":{"name":")") + tool +
                R"(","arguments":{"provider":")" + provider + R"("}}})";
            const std::optional<QByteArray> expected = handleToolServerLine(request, full);
            // Without this, two missing replies would count as equal.
            ASSERT_TRUE(expected);
            EXPECT_EQ(handleToolServerLine(request, fast), expected) << tool << " " << provider;
        }
    }
    // Two decoders that both lost the credits meter would still agree, so its value text is looked
    // for on its own.
    EXPECT_TRUE(handleToolServerLine(R"({"id":1,"method":"tools/call","params":)"
                                     R"({"name":"get_limits"}})",
                                     fast)
                    ->contains("$3.20 / $10"));
}

TEST(ToolServerTest, TimeToResetNamesTheSoonestReset)
{
    const QJsonObject answer = callResult(R"({"name":"time_to_reset"})")
                                   .value(QLatin1StringView("structuredContent"))
                                   .toObject();
    // Both Claude accounts have a session that resets at 11:00, earlier than the weekly window on
    // the next day. Of the two equal times, the account listed first in the payload is named.
    EXPECT_EQ(base::json::compact(answer.value(QLatin1StringView("nextReset"))),
              QByteArray(R"({"id":"claude","name":"Claude","resetsAt":"2027-01-15T11:00:00Z",)"
                         R"("resetsIn":"3h 0m","resetsInSeconds":10800,"window":"5h"})"));
}

// Runs the whole loop over files: `input` is what the agent sends; returns what it receives.
QByteArray serve(const QByteArray& input)
{
    QTemporaryFile in;
    QTemporaryFile out;
    EXPECT_TRUE(in.open() && out.open());
    in.write(input);
    // The loop reads through a descriptor of its own and would not see bytes still held in QFile's
    // buffer.
    in.flush();
    // A fresh descriptor starts at offset 0, whereas the one behind `in` stands at the end of what
    // was written.
    const int inputFd = ::open(QFile::encodeName(in.fileName()).constData(), O_RDONLY);
    const int outputFd = ::open(QFile::encodeName(out.fileName()).constData(), O_WRONLY);
    // Returns when the input is used up. The requests sent through here are pings, so no payload
    // is needed.
    serveToolProtocol(inputFd, outputFd, contextWith({}));
    ::close(inputFd);
    ::close(outputFd);
    // Opened anew by name, because the replies were written through another descriptor than the
    // one `out` holds.
    QFile result(out.fileName());
    EXPECT_TRUE(result.open(QIODevice::ReadOnly));
    return result.readAll();
}

TEST(ToolServerTest, OverlongLineGetsAParseErrorAndTheNextLineIsServed)
{
    // The padding alone fills the limit, so the text around it takes the line past it. The line is
    // otherwise a valid ping, which leaves its length as the sole reason for refusal.
    const QByteArray huge = "{\"id\":1,\"method\":\"ping\",\"pad\":\"" +
                            QByteArray(ToolServerLineReader::kDefaultMaxLineBytes, 'x') + "\"}";
    // The id of the first reply is null and not 1, as the overlong line is not parsed. The second
    // request has no line feed and is still answered.
    EXPECT_EQ(serve(huge + "\n{\"id\":2,\"method\":\"ping\"}"),
              QByteArray(R"({"error":{"code":-32700,"message":"Parse error"},"id":null,)"
                         R"("jsonrpc":"2.0"})"
                         "\n"
                         R"({"id":2,"jsonrpc":"2.0","result":{}})"
                         "\n"));
}

TEST(ToolServerTest, RepliesInOrderAndStopsAtEndOfInput)
{
    // The input holds four lines: a ping ending in a carriage return, an empty line, a ping
    // without an id, and a last ping with no line feed. The two in the middle get no reply and
    // leave no blank line in the output.
    EXPECT_EQ(serve("{\"id\":1,\"method\":\"ping\"}\r\n\n{\"method\":\"ping\"}\n"
                    "{\"id\":2,\"method\":\"ping\"}"),
              QByteArray("{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
                         "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n"));
}

TEST(ToolServerTest, InvalidUtf8IsReplacedNotRefused)
{
    // The byte FF cannot occur in valid UTF-8. It is read as U+FFFD, so the echoed id holds the
    // bytes EF BF BD and the reply is valid UTF-8 again.
    const std::optional<QByteArray> reply =
        handleToolServerLine(QByteArray("{\"id\":\"\xff\",\"method\":\"ping\"}"), contextWith({}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, QByteArray("{\"id\":\"\xef\xbf\xbd\",\"jsonrpc\":\"2.0\",\"result\":{}}"));
}

TEST(ToolServerTest, AReplyLargerThanThePipeIsWrittenWholeWithItsLineFeed)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // 3 << 20 is 3'145'728 bytes, many times the 65'536 a Linux pipe holds by default, so the
    // reply cannot fit into the pipe at one time.
    QByteArray reply(3 << 20, 'x');
    reply[0] = '{';
    QByteArray received;
    // Must be running before the write starts. With nobody emptying the pipe, the writer would
    // fill it and then block for good.
    std::thread reader([&] {
        char chunk[4096];
        ssize_t count = 0;
        // Reads until 0, which a pipe returns once its write end is closed and its contents are
        // used up.
        while ((count = ::read(fds[0], chunk, sizeof chunk)) > 0) {
            received.append(chunk, count);
        }
    });
    EXPECT_TRUE(writeToolServerLine(reply, fds[1]));
    // An empty reply is written as a lone line feed, which accounts for the second one in the
    // comparison at the end.
    EXPECT_TRUE(writeToolServerLine(QByteArray(), fds[1]));
    ::close(fds[1]);
    // Has to come after the write end is closed, or the thread would wait for more input and never
    // finish. It also has to come before `received` is read, since the thread appends to it until
    // then.
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(received, reply + "\n\n");
}

TEST(ToolServerTest, FailedWriteStopsTheLoop)
{
    QTemporaryFile in;
    ASSERT_TRUE(in.open());
    in.write("{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}\n");
    in.flush();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]); // the agent went away
    // Writing to a pipe that has no reader raises SIGPIPE, which ends the process by default.
    // While it is ignored, the write fails with an error that the code can report. The old handler
    // is put back below for the tests that follow.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    // Shows the failure on a single write first; the loop below then meets the same broken pipe.
    EXPECT_FALSE(writeToolServerLine("{}", fds[1]));
    const int inputFd = ::open(QFile::encodeName(in.fileName()).constData(), O_RDONLY);
    serveToolProtocol(inputFd, fds[1], contextWith({})); // returns instead of reading on
    // Seeking by 0 from the current position moves nothing and returns the offset. It is expected
    // at the end of this short input, so both lines had been taken in when the loop gave up.
    EXPECT_EQ(::lseek(inputFd, 0, SEEK_CUR), in.size());
    std::signal(SIGPIPE, previous);
    ::close(inputFd);
    ::close(fds[1]);
}

// `lines` lists what next() returns until the input ends, in order.
struct ReaderCase {
    const char* name;
    QByteArray input;
    QList<QByteArray> lines; // "!" marks an overlong line
};

// The test sets the limit to 8 bytes. "12345678" has exactly 8 and passes, as the line feed does
// not count, while "123456789" is overlong and the line after it is read normally. The last row is
// 30 bytes long and still gives a single mark, not one for every 8 bytes. A final line feed ends
// the last line and does not start another, so "a\nb\n" is two lines.
const ReaderCase kReaderCases[] = {
    {"Plain", "a\nb\n", {"a", "b"}},
    {"LastLineUnterminated", "a\nb", {"a", "b"}},
    {"CarriageReturnDropped", "a\r\n", {"a"}},
    {"EmptyLinesKept", "\n\n", {"", ""}},
    {"AtTheLimit", "12345678\nx", {"12345678", "x"}},
    {"OverTheLimit", "123456789\nx\n", {"!", "x"}},
    {"LongUnterminated", "123456789012345678901234567890", {"!"}},
};

class ToolServerLineReaderTest : public ::quillmere::testing::TableTest<ReaderCase> {};

TABLE_TEST_P(ToolServerLineReaderTest, SplitsLines)
{
    const ReaderCase& c = GetParam();
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(c.input);
    // Needed because the reader works on a second descriptor and sees just what has left QFile's
    // buffer.
    file.flush();
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY);
    ToolServerLineReader reader(fd, 8);
    QList<QByteArray> lines;
    // An empty optional ends the loop. An empty line is a value with no bytes, so "\n\n" still
    // yields two entries.
    while (const std::optional<ToolServerLineReader::Line> line = reader.next()) {
        // For an overlong line the flag alone is checked; what `bytes` holds then is left open.
        lines.append(line->overlong ? QByteArray("!") : line->bytes);
    }
    ::close(fd);
    EXPECT_EQ(lines, c.lines);
}

INSTANTIATE_TABLE(Cases, ToolServerLineReaderTest, kReaderCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::agents
