#include "agents/AgentPayloadDecoder.h"

#include "agents/ToolServer.h"
#include "support/PayloadTexts.h"
#include "support/TableTest.h"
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

// A payload as the application writes it, with series large enough to be checked apart. The
// accounts differ in the forms their records take: with or without windows, meters or a cached
// reading, names that need escapes. `shift` moves every account's readings and series.
QByteArray payloadText(int accounts = kAccounts, int shift = 0)
{
    widgets::WidgetPayload payload;
    payload.updatedAt = kDecoderNow - 30.0;
    for (int i = 0; i < accounts; ++i) {
        widgets::WidgetToolSnapshot tool;
        tool.toolID = i % 11 == 10 ? QStringLiteral("codex") : QStringLiteral("claude");
        tool.accountSlug = QStringLiteral("account-%1").arg(i);
        tool.displayName = i % 13 == 12 ? QStringLiteral("Claude \u00B7 \"Caf\u00E9\" \\ %1").arg(i)
                                        : QStringLiteral("Claude \u00B7 Account %1").arg(i);
        tool.compactLabel = QStringLiteral("CL%1").arg(i + 1);
        tool.isConnected = i % 17 != 16;
        tool.usagePercent = 10.0 + i % 90 + 0.25 * shift;
        tool.resetAt = kDecoderNow + 3600.0 + i;
        tool.menuBarText = QStringLiteral("%1%").arg(i % 90);
        tool.brandHex = QStringLiteral("D97757");
        if (i % 7 != 6) {
            tool.windows = QList<widgets::WidgetUsageWindow>{
                {QStringLiteral("session"), QStringLiteral("5h"), 10.0 + i % 90 + shift,
                 kDecoderNow + 3600.0 + i, 18000.0},
                {QStringLiteral("weekly"), QStringLiteral("Week"), 1.5 + i % 60,
                 kDecoderNow + 86400.0 * 3, 604800.0}};
        }
        if (i % 5 == 4) {
            tool.hasQuotaHeadline = false;
        }
        if (i % 3 != 2) {
            tool.meters = QList<widgets::WidgetMeter>{
                {QStringLiteral("credits"), QStringLiteral("Credits"), QStringLiteral("dollars"),
                 QStringLiteral("$3.20 / $10"), 32.0, kDecoderNow + 86400.0, false, std::nullopt,
                 std::nullopt},
                {QStringLiteral("share"), QStringLiteral("Share"), QStringLiteral("percent"),
                 QStringLiteral("%1%").arg(i % 100), i % 100 * 1.0, std::nullopt, true, true,
                 QStringLiteral("of the team")}};
        }
        if (i % 9 == 8) {
            tool.cachedReadingAt = kDecoderNow - 900.0 - i;
        }
        QList<widgets::WidgetDailyValue> days;
        for (int d = 0; d < 14; ++d) {
            days.append({QStringLiteral("2027-01-%1").arg(d + 1, 2, 10, QLatin1Char('0')),
                         1.25 * d + shift, d * 3, d * 1000});
        }
        tool.dailyValues = days;
        payload.enabledToolIDs.append(tool.id());
        QList<widgets::SparklinePoint> points;
        for (int p = 0; p < 48; ++p) {
            points.append({kDecoderNow - 1800.0 * p, 0.5 * p + shift});
        }
        payload.sparklines.insert(tool.id(), points);
        widgets::WidgetDashboard dashboard;
        dashboard.subscriptionType = QStringLiteral("Max");
        for (int d = 0; d < 30; ++d) {
            dashboard.daily.append(
                {QStringLiteral("2027-01-%1").arg(d + 1, 2, 10, QLatin1Char('0')), 10.0 + d + shift,
                 d % 5, 20.0 + d});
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
    // Nothing known yet: every series checked.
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
    // What was kept before the two damaged publishes is kept still.
    {"Unchanged", [](const QByteArray& base) { return base; }, 2 * kAccounts, kAccounts - 1, true,
     kAccounts},
    {"RecordThatNoLongerDecodes",
     [](const QByteArray& base) {
         return withReplaced(base, "\"toolID\":\"claude\"", "\"toolID\":7");
     },
     2 * kAccounts, 0, true, 0},
    // Deeper than the check takes: decoded whole.
    {"SeriesAsDeepAsTheWholeAllows",
     [](const QByteArray& base) {
         return withReplaced(base, "\"subscriptionType\":\"Max\"",
                             "\"subscriptionType\":\"Max\",\"deep\":" + nested(1021));
     },
     0, 0, true, kAccounts},
    {"StringsHoldingBracketsQuotesAndBackslashes",
     [](const QByteArray& base) {
         QByteArray odd = "\"a\\\"}]{[";
         for (int run = 1; run < 70; ++run) {
             odd += QByteArray(2 * run, '\\') + "\\\"]";
         }
         return withReplaced(base, "\"subscriptionType\":\"Max\"",
                             "\"subscriptionType\":" + odd + '"');
     },
     kAccounts, 0, true, kAccounts},
    {"SeriesTooDeepForTheWhole",
     [](const QByteArray& base) {
         return withReplaced(base, "\"subscriptionType\":\"Max\"",
                             "\"subscriptionType\":\"Max\",\"deep\":" + nested(1022));
     },
     0, 0, false, 0},
    {"LaterMemberOfTheRecordsName",
     [](const QByteArray& base) { return base.chopped(1) + ",\"tools\":[]}"; }, 0, 0, true, 0},
    {"EscapedKeySpellingTheRecordsName",
     [](const QByteArray& base) { return "{\"tool\\u0073\":[]," + base.sliced(1); }, 0, 0, true,
     kAccounts},
    {"TrailingText", [](const QByteArray& base) { return base + " x"; }, 0, 0, false, 0},
    {"NotAnObject", [](const QByteArray& base) { return "[" + base + "]"; }, 0, 0, false, 0},
    {"ByteOrderMark", [](const QByteArray& base) { return "\xEF\xBB\xBF" + base; }, 0, 0, true,
     kAccounts},
    {"Unchanged", [](const QByteArray& base) { return base; }, kAccounts, kAccounts, true,
     kAccounts},
    // Numbers past what the check takes, and white space: decoded whole.
    {"ExponentOfThreeDigits",
     [](const QByteArray& base) { return withReplaced(base, "\"v\":0.5}", "\"v\":5e-100}"); }, 0, 0,
     true, kAccounts},
    {"WhiteSpace", [](const QByteArray& base) { return "{ " + base.sliced(1); }, 0, 0, true,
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
    return decoder.decode(padded);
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

class AgentPayloadDecoderAgreeTest
    : public ::quillmere::testing::TableTest<::quillmere::testing::PayloadTextCase> {};

// Each case, given to a decoder that has seen nothing, again to the same decoder, and to one that
// has seen a whole payload, decodes as the whole decode decodes it.
TABLE_TEST_P(AgentPayloadDecoderAgreeTest, DecodesAsTheWholeDecodeDoes)
{
    const ::quillmere::testing::PayloadTextCase& c = GetParam();
    const DecodedFields whole = fieldsOf(widgets::WidgetPayload::decodeForAgents(c.json));
    AgentPayloadDecoder decoder;
    EXPECT_EQ(fieldsOf(decodeWith(decoder, c.json)), whole);
    EXPECT_EQ(fieldsOf(decodeWith(decoder, c.json)), whole);
    AgentPayloadDecoder seenOne;
    decodeWith(seenOne, payloadText());
    EXPECT_EQ(fieldsOf(decodeWith(seenOne, c.json)), whole);
}

INSTANTIATE_TABLE(Cases, AgentPayloadDecoderAgreeTest, ::quillmere::testing::payloadTextCases(),
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A whole payload with one byte changed, at every place and in each way that stands at the edge
// of what the decoder's check takes, decodes as the whole decode decodes it: the check takes no
// text that is not JSON, and reads what it takes as the parser does.
TEST(AgentPayloadDecoderTest, EveryOneByteChangeDecodesAsTheWholeDecodeDoes)
{
    const QByteArray text = ::quillmere::testing::payloadTextCases()[0].json;
    constexpr char kBytes[] = {',', ']',    '}',    '{',    '[',    '"',   '\\', ':',
                               '0', '-',    '.',    'e',    'E',    '+',   't',  'u',
                               ' ', '\x1F', '\x7F', '\x80', '\xC3', '\xFF'};
    AgentPayloadDecoder kept;
    int mismatches = 0;
    const auto expectSame = [&](const QByteArray& changed) {
        const DecodedFields whole = fieldsOf(widgets::WidgetPayload::decodeForAgents(changed));
        AgentPayloadDecoder fresh;
        if (fieldsOf(decodeWith(fresh, changed)) != whole ||
            fieldsOf(decodeWith(kept, changed)) != whole) {
            ADD_FAILURE() << changed.constData();
            ++mismatches;
        }
    };
    for (qsizetype at = 0; at < text.size() && mismatches < 5; ++at) {
        for (const char byte : kBytes) {
            QByteArray changed = text;
            changed[at] = byte;
            expectSame(changed);
        }
        expectSame(QByteArray(text).remove(at, 1));
        expectSame(QByteArray(text).insert(at, text[at]));
        // Back to the text itself now and then, for the kept decoder to take it from.
        if (at % 16 == 0) {
            expectSame(text);
        }
    }
}

// The answers to every tool on 200 accounts, from a decoder that has seen payloads before and
// from the whole decode, are the same bytes: after a publish that kept every reading, one that
// changed every account, one that changed a few and one that changed them all back.
TEST(AgentPayloadDecoderTest, AnswersAreTheWholeDecodesByteForByte)
{
    constexpr int kManyAccounts = 200;
    const QByteArray base = payloadText(kManyAccounts);
    const QByteArray shifted = payloadText(kManyAccounts, 1);
    const QByteArray fewChanged =
        withReplaced(base, "\"usagePercent\":12,", "\"usagePercent\":92,");
    AgentPayloadDecoder decoder;
    struct Publish {
        const QByteArray& text;
        qsizetype recordsKnown;
    };
    const Publish publishes[] = {
        {base, 0}, {base, kManyAccounts}, {shifted, 0}, {fewChanged, 0}, {base, kManyAccounts - 3}};
    for (const Publish& publish : publishes) {
        const std::optional<widgets::WidgetPayload> ours = decodeWith(decoder, publish.text);
        const std::optional<widgets::WidgetPayload> whole =
            widgets::WidgetPayload::decodeForAgents(publish.text);
        ASSERT_TRUE(ours && whole);
        // Read by the check, never decoded whole.
        EXPECT_EQ(decoder.lastChecked() + decoder.lastKnown(), 2 * kManyAccounts);
        EXPECT_EQ(decoder.lastRecordsKnown(), publish.recordsKnown);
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
            for (const char* provider : {"", "codex", "CL2", "none"}) {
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
}

} // namespace
} // namespace quillmere::agents
