#include "widgets/contract/WidgetPayload.h"

#include "widgets/contract/ContractJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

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
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonObject holder{{kSparklines, it.value()}};
        ContractReader reader(holder);
        QList<SparklinePoint> points = reader.requiredRecords<SparklinePoint>(kSparklines);
        if (!reader.ok()) {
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

} // namespace

const WidgetPayload& WidgetPayload::empty()
{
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
    // Each field reads on its own reader so that one field's failure stays its own.
    WidgetPayload payload;
    payload.updatedAt = contractDate(json.value(kUpdatedAt)).value_or(base::Instant::distantPast());
    {
        ContractReader reader(json);
        QList<WidgetToolSnapshot> tools = reader.requiredRecords<WidgetToolSnapshot>(kTools);
        if (reader.ok()) {
            payload.tools = std::move(tools);
        }
    }
    payload.sparklines = decodeSparklines(json.value(kSparklines));
    const QJsonValue primary = json.value(kPrimarySparklineToolID);
    if (primary.isString()) {
        payload.primarySparklineToolID = primary.toString();
    }
    {
        ContractReader reader(json);
        QList<QString> enabled = reader.requiredStrings(kEnabledToolIDs);
        if (reader.ok()) {
            payload.enabledToolIDs = std::move(enabled);
        }
    }
    payload.dashboards = decodeDashboards(json.value(kDashboards));
    const QJsonValue showRemaining = json.value(kShowRemaining);
    payload.showRemaining = showRemaining.isBool() && showRemaining.toBool();
    return payload;
}

std::optional<WidgetPayload> WidgetPayload::decode(QByteArrayView bytes)
{
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(bytes.data(), bytes.size()), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return fromJson(document.object());
}

} // namespace quillmere::widgets
