/*
 * Encodes the widget payload as one JSON object and decodes it along two paths. The full path
 * parses with Qt and fills every field; the agent path parses with simdjson and fills the update
 * time, the tools and the enabled ids. Both go through one template for those three fields, which
 * keeps their fallbacks alike. When simdjson refuses a text, the agent path hands the same bytes
 * to the full one, so the bytes must stay valid until the call returns.
 */
#include "widgets/contract/WidgetPayload.h"

#include "widgets/contract/AgentToolFields.h"
#include "widgets/contract/ContractFastReader.h"
#include "widgets/contract/ContractJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <type_traits>

namespace quillmere::widgets {

namespace {
constexpr QLatin1StringView kUpdatedAt{"updatedAt"};
constexpr QLatin1StringView kTools{"tools"};
constexpr QLatin1StringView kSparklines{"sparklines"};
constexpr QLatin1StringView kPrimarySparklineToolID{"primarySparklineToolID"};
constexpr QLatin1StringView kEnabledToolIDs{"enabledToolIDs"};
constexpr QLatin1StringView kDashboards{"dashboards"};
constexpr QLatin1StringView kShowRemaining{"showRemaining"};

// A map of series decodes as a unit: one bad point empties it.
QMap<QString, QList<SparklinePoint>> decodeSparklines(const QJsonValue& value)
{
    QMap<QString, QList<SparklinePoint>> sparklines;
    // A missing or non-object value becomes an empty object here, so the loop does not run and the
    // map stays empty.
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // The reader looks fields up by key in an object, so each bare array is wrapped in a
        // one-key object first. The key only has to match the one read two lines below.
        const QJsonObject holder{{kSparklines, it.value()}};
        ContractReader reader(holder);
        QList<SparklinePoint> points = reader.requiredRecords<SparklinePoint>(kSparklines);
        if (!reader.ok()) {
            // Series already decoded are dropped too: with "a" sound and "b" broken, the result
            // holds neither.
            return {};
        }
        sparklines.insert(it.key(), std::move(points));
    }
    return sparklines;
}

QMap<QString, WidgetDashboard> decodeDashboards(const QJsonValue& value)
{
    QMap<QString, WidgetDashboard> dashboards;
    if (!value.isObject()) {
        return dashboards;
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        std::optional<WidgetDashboard> dashboard =
            it.value().isObject() ? WidgetDashboard::fromJson(it.value().toObject()) : std::nullopt;
        // One malformed dashboard empties the whole map, as the other fields' lists do.
        if (!dashboard) {
            return {};
        }
        dashboards.insert(it.key(), std::move(*dashboard));
    }
    return dashboards;
}

// The fields the agent tool server answers from, read the same way by both decoders (the fast one
// builds only the tool fields agents are answered from). Each reads on its own reader so that
// one field's failure stays its own.
template <typename Reader, typename Object>
void readAgentFields(const Object& json, WidgetPayload& payload)
{
    {
        Reader reader(json);
        const base::Instant updatedAt = reader.requiredDate(kUpdatedAt);
        // The fallback is set explicitly, so that whatever the reader returned for a bad date is
        // not kept.
        payload.updatedAt = reader.ok() ? updatedAt : base::Instant::distantPast();
    }
    {
        Reader reader(json);
        QList<WidgetToolSnapshot> tools;
        // The branch not taken is not instantiated, so each reader needs only the form of
        // requiredRecords that is called on it.
        if constexpr (std::is_same_v<Reader, ContractFastReader>) {
            tools = reader.requiredRecords(kTools, &agentToolFieldsFromJson);
        } else {
            tools = reader.template requiredRecords<WidgetToolSnapshot>(kTools);
        }
        // On failure the list keeps its empty default, and the ids below are still read.
        if (reader.ok()) {
            payload.tools = std::move(tools);
        }
    }
    {
        Reader reader(json);
        // The ids are not compared with the tools just read, so an id may remain here when the
        // tools list fell back to empty.
        QList<QString> enabled = reader.requiredStrings(kEnabledToolIDs);
        if (reader.ok()) {
            payload.enabledToolIDs = std::move(enabled);
        }
    }
}

// The agent fields of a parsed document; Qt's parser decides on a text simdjson refused.
std::optional<WidgetPayload> decodeParsed(simdjson::simdjson_result<simdjson::dom::element> parsed,
                                          QByteArrayView bytes)
{
    simdjson::dom::element root;
    if (parsed.get(root) != simdjson::SUCCESS) {
        // simdjson refuses a few texts Qt takes (a byte order mark, integers past 64 bits, lone
        // surrogates): Qt's parser decides, so that both decoders agree on what is JSON.
        return WidgetPayload::decode(bytes);
    }
    // The element points into the parser's document, which the next parse on that parser replaces,
    // so the fields are read out before returning.
    return WidgetPayload::decodeForAgents(root);
}

} // namespace

// Only a top level that is not an object gives std::nullopt; an empty object gives a payload with
// all its fallbacks.
std::optional<WidgetPayload> WidgetPayload::decodeForAgents(const simdjson::dom::element& root)
{
    simdjson::dom::object object;
    if (root.get_object().get(object) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    WidgetPayload payload;
    readAgentFields<ContractFastReader>(object, payload);
    return payload;
}

const WidgetPayload& WidgetPayload::empty()
{
    // A function-local static is built once, on first use, even when threads race for it, and the
    // reference stays valid until the program ends.
    static const WidgetPayload payload;
    return payload;
}

std::optional<QJsonObject> WidgetPayload::toJson(bool* cleaned) const
{
    ContractWriter writer;
    writer.setDate(kUpdatedAt, updatedAt);
    writer.setRecords(kTools, tools);
    QJsonObject sparklineObject;
    for (auto it = sparklines.cbegin(); it != sparklines.cend(); ++it) {
        QJsonArray points;
        for (const SparklinePoint& point : it.value()) {
            // Nested records go through the same writer whose ok() and cleaned() are asked at the
            // end.
            points.append(writer.child(point));
        }
        sparklineObject.insert(it.key(), points);
    }
    writer.insert(kSparklines, sparklineObject);
    writer.setOptional(kPrimarySparklineToolID, primarySparklineToolID);
    writer.setStrings(kEnabledToolIDs, enabledToolIDs);
    QJsonObject dashboardObject;
    for (auto it = dashboards.cbegin(); it != dashboards.cend(); ++it) {
        dashboardObject.insert(it.key(), writer.child(it.value()));
    }
    writer.insert(kDashboards, dashboardObject);
    writer.set(kShowRemaining, showRemaining);
    // Set before the check below, so the caller gets an answer even when the result is
    // std::nullopt.
    if (cleaned) {
        *cleaned = writer.cleaned();
    }
    if (!writer.ok()) {
        return std::nullopt;
    }
    return writer.object();
}

WidgetPayload WidgetPayload::fromJson(const QJsonObject& json)
{
    WidgetPayload payload;
    readAgentFields<ContractReader>(json, payload);
    payload.sparklines = decodeSparklines(json.value(kSparklines));
    const QJsonValue primary = json.value(kPrimarySparklineToolID);
    // A null or a number leaves the id unset rather than turning into an empty string.
    if (primary.isString()) {
        payload.primarySparklineToolID = primary.toString();
    }
    payload.dashboards = decodeDashboards(json.value(kDashboards));
    const QJsonValue showRemaining = json.value(kShowRemaining);
    // Only a JSON true counts: 1 or "true" gives false.
    payload.showRemaining = showRemaining.isBool() && showRemaining.toBool();
    return payload;
}

std::optional<WidgetPayload> WidgetPayload::decode(QByteArrayView bytes)
{
    QJsonParseError error{};
    // The raw-data array borrows the bytes without copying them, which is enough because it is
    // needed only while parsing.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(bytes.data(), bytes.size()), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return fromJson(document.object());
}

std::optional<WidgetPayload> WidgetPayload::decodeForAgents(QByteArrayView bytes,
                                                            simdjson::dom::parser* parser)
{
    simdjson::dom::parser ownParser;
    simdjson::dom::parser& used = parser != nullptr ? *parser : ownParser;
    // Nothing is promised about readable bytes after the text here, so the pointer and length form
    // of parse is used, which sees to the padding itself.
    return decodeParsed(used.parse(bytes.data(), static_cast<size_t>(bytes.size())), bytes);
}

std::optional<WidgetPayload> WidgetPayload::decodeForAgents(simdjson::padded_string_view bytes,
                                                            simdjson::dom::parser& parser)
{
    // The same text is passed on a second time, as a plain view, for the fallback to Qt's parser.
    return decodeParsed(parser.parse(bytes),
                        QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

} // namespace quillmere::widgets
