/*
 * Converts a CloudValue to a tagged JSON object and back, and measures it for the quota. Sizing
 * and writing visit the variant with a function object that has an overload for the kind at hand.
 * Reading goes the other way: it picks the branch by the tag, then checks that the JSON value
 * really has the shape the tag promises, so a mismatch yields std::nullopt instead of a default
 * value.
 */
#include "system/CloudValue.h"

#include "base/Json.h"

#include <QJsonValue>

#include <cmath>

namespace quillmere::system {

namespace {

// Serves twice: as the flat size of a scalar and as the least size of a list or map.
constexpr qint64 kScalarSize = 64;
constexpr QLatin1StringView kType{"type"};
constexpr QLatin1StringView kValue{"value"};

// std::visit hands over the exact alternative, so no conversion takes place and true is tagged
// "bool", not "integer".
struct Encoder {
    QJsonObject operator()(bool value) const { return make("bool", value); }
    QJsonObject operator()(qint64 value) const { return make("integer", value); }
    QJsonObject operator()(double value) const { return make("double", value); }
    QJsonObject operator()(const QString& value) const { return make("string", value); }
    QJsonObject operator()(const QByteArray& value) const
    {
        return make("data", QString::fromLatin1(value.toBase64()));
    }
    QJsonObject operator()(const base::Instant& value) const
    {
        return make("date", value.secondsSince1970);
    }
    QJsonObject operator()(const QJsonArray& value) const { return make("array", value); }
    QJsonObject operator()(const QJsonObject& value) const { return make("dictionary", value); }

    static QJsonObject make(const char* type, const QJsonValue& value)
    {
        return QJsonObject{{kType, QLatin1StringView(type)}, {kValue, value}};
    }
};

// The plain overloads win over the template for text, bytes, lists and maps; bool, qint64, double
// and Instant fall to the template. An alternative added to CloudValue without an overload here
// would silently count 64.
struct Sizer {
    qint64 operator()(const QString& value) const { return value.toUtf8().size(); }
    qint64 operator()(const QByteArray& value) const { return value.size(); }
    qint64 operator()(const QJsonArray& value) const
    {
        // An empty array is "[]", 2 bytes, and so counts 64; one of 100 compact bytes counts 100.
        return std::max<qint64>(kScalarSize, base::json::compact(value).size());
    }
    qint64 operator()(const QJsonObject& value) const
    {
        return std::max<qint64>(kScalarSize, base::json::compact(value).size());
    }
    template <typename Scalar>
    qint64 operator()(const Scalar&) const
    {
        return kScalarSize;
    }
};

std::optional<double> finiteNumber(const QJsonValue& value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        return std::nullopt;
    }
    return value.toDouble();
}

} // namespace

qint64 cloudValueSize(const CloudValue& value)
{
    return std::visit(Sizer{}, value);
}

QJsonObject cloudValueToJson(const CloudValue& value)
{
    return std::visit(Encoder{}, value);
}

std::optional<CloudValue> cloudValueFromJson(const QJsonObject& json)
{
    const QString type = json.value(kType).toString();
    const QJsonValue value = json.value(kValue);
    if (type == QLatin1StringView("bool") && value.isBool()) {
        return CloudValue(value.toBool());
    }
    if (type == QLatin1StringView("integer")) {
        // JSON numbers are doubles: accept only whole values that fit in 64 bits exactly.
        const std::optional<double> number = finiteNumber(value);
        // The bound is 2^53. From there on neighbouring integers share one double (2^53 + 1 reads
        // as 2^53), so the bound itself is refused too. 3.0 passes as 3; 3.5 does not.
        if (number && std::trunc(*number) == *number && std::abs(*number) < 9.007199254740992e15) {
            return CloudValue(static_cast<qint64>(*number));
        }
        return std::nullopt;
    }
    if (type == QLatin1StringView("double")) {
        const std::optional<double> number = finiteNumber(value);
        return number ? std::optional<CloudValue>(CloudValue(*number)) : std::nullopt;
    }
    if (type == QLatin1StringView("string") && value.isString()) {
        return CloudValue(value.toString());
    }
    if (type == QLatin1StringView("data") && value.isString()) {
        // toLatin1() turns characters outside Latin-1 into "?", which is not in the base64
        // alphabet, so such text fails to decode here as well.
        const auto decoded = QByteArray::fromBase64Encoding(
            value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? std::optional<CloudValue>(CloudValue(*decoded)) : std::nullopt;
    }
    if (type == QLatin1StringView("date")) {
        const std::optional<double> seconds = finiteNumber(value);
        return seconds ? std::optional<CloudValue>(
                             CloudValue(base::Instant::fromSecondsSince1970(*seconds)))
                       : std::nullopt;
    }
    if (type == QLatin1StringView("array") && value.isArray()) {
        return CloudValue(value.toArray());
    }
    if (type == QLatin1StringView("dictionary") && value.isObject()) {
        return CloudValue(value.toObject());
    }
    return std::nullopt;
}

} // namespace quillmere::system
