#include "agents/AgentPayloadDecoder.h"

#include "agents/ToolServer.h"
#include "widgets/contract/WidgetPayload.h"

#include <QJsonDocument>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::agents {
namespace {

constexpr int kAccounts = 3;
const base::Instant kDecoderNow = base::Instant::fromSecondsSince1970(1'800'000'000.0);

// A payload as the application writes it, with series large enough to be checked apart.
QByteArray payloadText()
{
    widgets::WidgetPayload payload;
    payload.updatedAt = kDecoderNow - 30.0;
    for (int i = 0; i < kAccounts; ++i) {
        widgets::WidgetToolSnapshot tool;
        tool.toolID = QStringLiteral("claude");
        tool.accountSlug = QStringLiteral("account-%1").arg(i);
        tool.displayName = QStringLiteral("Claude \u00B7 Account %1").arg(i);
        tool.compactLabel = QStringLiteral("CL%1").arg(i + 1);
        tool.isConnected = true;
        tool.usagePercent = 10.0 + i;
        tool.resetAt = kDecoderNow + 3600.0;
        tool.windows =
            QList<widgets::WidgetUsageWindow>{{QStringLiteral("session"), QStringLiteral("5h"),
                                               10.0 + i, kDecoderNow + 3600.0, 18000.0}};
        payload.enabledToolIDs.append(tool.id());
        QList<widgets::SparklinePoint> points;
        for (int p = 0; p < 48; ++p) {
            points.append({kDecoderNow - 1800.0 * p, 0.5 * p});
        }
        payload.sparklines.insert(tool.id(), points);
        widgets::WidgetDashboard dashboard;
        dashboard.subscriptionType = QStringLiteral("Max");
        for (int d = 0; d < 30; ++d) {
            dashboard.daily.append(
                {QStringLiteral("2027-01-%1").arg(d + 1, 2, 10, QLatin1Char('0')), 10.0 + d, d % 5,
                 20.0 + d});
        }
        payload.dashboards.insert(tool.id(), dashboard);
        payload.tools.append(tool);
    }
    return QJsonDocument(*payload.toJson()).toJson(QJsonDocument::Compact);
}

QByteArray withReplaced(QByteArray text, const char* from, const QByteArray& to)
{
    EXPECT_TRUE(text.contains(from)) << from;
    return text.replace(from, to);
}

// A value nested `depth` levels deep.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

struct Step {
    const char* what;
    std::function<QByteArray(const QByteArray& base)> text;
    // What the decoder may take from earlier calls: series known, records known.
    qsizetype seriesKnown;
    qsizetype recordsKnown;
    // What the answer holds, worked out by hand: decoded at all, and the number of records.
    bool decodes;
    qsizetype records;
};

const QByteArray kSpark = "{\"t\":\"2027-01-15T07:30:00Z\",\"v\":0.5}";

// One decoder through a run of publishes; every step must give what the whole decode gives.
const std::vector<Step> kSteps = {
    // Nothing known yet: parsed whole.
    {"First", [](const QByteArray& base) { return base; }, 0, 0, true, kAccounts},
    {"Unchanged", [](const QByteArray& base) { return base; }, 2 * kAccounts, kAccounts, true,
     kAccounts},
    {"OneSeriesChanged",
     [](const QByteArray& base) {
         // The first account's sparkline only: every series holds this point once.
         const qsizetype at = base.indexOf(kSpark);
         return QByteArray(base).replace(at, kSpark.size(),
                                         "{\"t\":\"2027-01-15T07:30:00Z\",\"v\":0.75}");
     },
     2 * kAccounts - 1, kAccounts, true, kAccounts},
    {"OneRecordChanged",
     [](const QByteArray& base) {
         return withReplaced(base, "\"usagePercent\":11,", "\"usagePercent\":41,");
     },
     2 * kAccounts - 1, kAccounts - 1, true, kAccounts},
    {"DamagedSeries",
     [](const QByteArray& base) { return withReplaced(base, "\"v\":0.5}", "\"v\":0.5,}"); }, 0, 0,
     false, 0},
    {"DamagedRecord",
     [](const QByteArray& base) {
         return withReplaced(base, "\"usagePercent\":11,", "\"usagePercent\":11,,");
     },
     0, 0, false, 0},
    // Too little known after two damaged publishes: parsed whole, which makes all known again.
    {"Unchanged", [](const QByteArray& base) { return base; }, 0, 0, true, kAccounts},
    {"RecordThatNoLongerDecodes",
     [](const QByteArray& base) {
         return withReplaced(base, "\"toolID\":\"claude\"", "\"toolID\":7");
     },
     2 * kAccounts, 0, true, 0},
    {"SeriesAsDeepAsTheWholeAllows",
     [](const QByteArray& base) {
         return withReplaced(base, "\"subscriptionType\":\"Max\"",
                             "\"subscriptionType\":\"Max\",\"deep\":" + nested(1021));
     },
     2 * kAccounts - kAccounts, kAccounts, true, kAccounts},
    {"StringsHoldingBracketsQuotesAndBackslashes",
     [](const QByteArray& base) {
         QByteArray odd = "\"a\\\"}]{[";
         for (int run = 1; run < 70; ++run) {
             odd += QByteArray(2 * run, '\\') + "\\\"]";
         }
         return withReplaced(base, "\"subscriptionType\":\"Max\"",
                             "\"subscriptionType\":" + odd + '"');
     },
     kAccounts, kAccounts, true, kAccounts},
    {"SeriesTooDeepForTheWhole",
     [](const QByteArray& base) {
         return withReplaced(base, "\"subscriptionType\":\"Max\"",
                             "\"subscriptionType\":\"Max\",\"deep\":" + nested(1022));
     },
     0, 0, false, 0},
    {"LaterMemberOfTheRecordsName",
     [](const QByteArray& base) { return base.chopped(1) + ",\"tools\":[]}"; }, 0, 0, true, 0},
    {"EscapedKeySpellingTheRecordsName",
     [](const QByteArray& base) { return "{\"tool\\u0073\":[]," + base.sliced(1); }, 2 * kAccounts,
     0, true, kAccounts},
    {"TrailingText", [](const QByteArray& base) { return base + " x"; }, 0, 0, false, 0},
    {"NotAnObject", [](const QByteArray& base) { return "[" + base + "]"; }, 0, 0, false, 0},
    {"ByteOrderMark", [](const QByteArray& base) { return "\xEF\xBB\xBF" + base; }, 0, 0, true,
     kAccounts},
    {"Unchanged", [](const QByteArray& base) { return base; }, 2 * kAccounts, kAccounts, true,
     kAccounts},
};

struct DecodedFields {
    std::optional<base::Instant> updatedAt;
    QList<widgets::WidgetToolSnapshot> tools;
    QList<QString> enabledToolIDs;

    bool operator==(const DecodedFields&) const = default;
};

DecodedFields fieldsOf(const std::optional<widgets::WidgetPayload>& payload)
{
    if (!payload) {
        return {};
    }
    return {payload->updatedAt, payload->tools, payload->enabledToolIDs};
}

std::optional<widgets::WidgetPayload> decodeWith(AgentPayloadDecoder& decoder,
                                                 const QByteArray& text)
{
    QByteArray padded = text;
    padded.reserve(text.size() + static_cast<qsizetype>(simdjson::SIMDJSON_PADDING));
    return decoder.decode(simdjson::padded_string_view(padded.constData(),
                                                       static_cast<size_t>(padded.size()),
                                                       static_cast<size_t>(padded.capacity())));
}

TEST(AgentPayloadDecoderTest, EveryPublishDecodesAsTheWholeDecodeDoes)
{
    const QByteArray base = payloadText();
    AgentPayloadDecoder decoder;
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.what);
        const QByteArray text = step.text(base);
        const std::optional<widgets::WidgetPayload> decoded = decodeWith(decoder, text);
        EXPECT_EQ(fieldsOf(decoded), fieldsOf(widgets::WidgetPayload::decodeForAgents(text)));
        EXPECT_EQ(decoded.has_value(), step.decodes);
        EXPECT_EQ(decoded ? decoded->tools.size() : 0, step.records);
        EXPECT_EQ(decoder.lastKnown(), step.seriesKnown);
        EXPECT_EQ(decoder.lastRecordsKnown(), step.recordsKnown);
    }
}

// The answers to every tool, from a decoder that has seen the payload before and from the whole
// decode, are the same bytes.
TEST(AgentPayloadDecoderTest, AnswersAreTheWholeDecodesByteForByte)
{
    const QByteArray base = payloadText();
    const QByteArray changed = withReplaced(base, "\"usagePercent\":12,", "\"usagePercent\":92,");
    AgentPayloadDecoder decoder;
    for (const QByteArray& text : {base, base, changed, changed}) {
        const std::optional<widgets::WidgetPayload> ours = decodeWith(decoder, text);
        const std::optional<widgets::WidgetPayload> whole =
            widgets::WidgetPayload::decodeForAgents(text);
        ASSERT_TRUE(ours && whole);
        const auto contextOf = [](const widgets::WidgetPayload& decoded) {
            return ToolServerContext{[] { return kDecoderNow; },
                                     [decoded](widgets::WidgetPayload& payload) {
                                         payload = decoded;
                                         return PayloadRead::read;
                                     },
                                     QStringLiteral("Quillmere for Linux 1.0"),
                                     QStringLiteral("1.0")};
        };
        const ToolServerContext oursContext = contextOf(*ours);
        const ToolServerContext wholeContext = contextOf(*whole);
        for (const char* tool : {"get_limits", "time_to_reset", "get_pace"}) {
            for (const char* provider : {"", "claude", "CL2", "none"}) {
                const QByteArray request =
                    QByteArray(R"({"id":1,"method":"tools/call","params":{"name":")") + tool +
                    R"(","arguments":{"provider":")" + provider + R"("}}})";
                const std::optional<QByteArray> expected =
                    handleToolServerLine(request, wholeContext);
                ASSERT_TRUE(expected);
                EXPECT_EQ(handleToolServerLine(request, oursContext), expected)
                    << tool << " " << provider;
            }
        }
    }
    EXPECT_EQ(decoder.lastRecordsKnown(), kAccounts);
}

} // namespace
} // namespace quillmere::agents
