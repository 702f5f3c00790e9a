/*
 * Converts between JSON values and optionals: the readers test the JSON type before converting,
 * and the writers skip the key of an absent value, so no nulls are written.
 */
#include "providers/claude/limits/LossyJson.h"

#include <cmath>

namespace quillmere::providers::claude::lossy {

// The type is tested first because toString gives an empty text for other types, which would look
// like a real one. An empty JSON string stays present.
std::optional<QString> string(const QJsonValue& value)
{
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<double> number(const QJsonValue& value)
{
    return value.isDouble() ? std::optional(value.toDouble()) : std::nullopt;
}

std::optional<qint64> integer(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // 2^63 itself is out of range; below it every whole double converts exactly.
    if (number != std::trunc(number) || !(number >= -9223372036854775808.0) ||
        !(number < 9223372036854775808.0)) {
        // 2.5 is refused by the trunc test, while 2.0 passes and reads as 2.
        return std::nullopt;
    }
    // Casting a double outside the 64-bit range is undefined behaviour, so the range test has to
    // come before this.
    return static_cast<qint64>(number);
}

std::optional<bool> boolean(const QJsonValue& value)
{
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

void insert(QJsonObject& json, QLatin1StringView key, const std::optional<QString>& value)
{
    if (value) {
        json.insert(key, *value);
    }
}

void insert(QJsonObject& json, QLatin1StringView key, const std::optional<double>& value)
{
    if (value) {
        json.insert(key, *value);
    }
}

// A separate overload keeps a 64-bit integer from being rounded through double on its way into the
// JSON.
void insert(QJsonObject& json, QLatin1StringView key, const std::optional<qint64>& value)
{
    if (value) {
        json.insert(key, *value);
    }
}

void insert(QJsonObject& json, QLatin1StringView key, const std::optional<bool>& value)
{
    if (value) {
        json.insert(key, *value);
    }
}

} // namespace quillmere::providers::claude::lossy
