/*
 * Turns loosely typed JSON values into numbers, texts, dates and members, answering with an empty
 * optional wherever a value does not fit. Number texts go through one strict parser that must
 * consume the whole text, and the member readers check the kind first, so Qt's silent defaults
 * such as 0 or an empty string never pass for data.
 */
#include "providers/codex/CodexJsonValues.h"

#include "base/Json.h"

#include <clocale>
#include <cmath>
#include <cstdlib>

namespace quillmere::providers::codex {

namespace {

// Blanks, tabs and the other Unicode space separators; line breaks stay.
bool codexIsTrimmedBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString codexTrimBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && codexIsTrimmedBlank(text.at(first))) {
        ++first;
    }
    while (last > first && codexIsTrimmedBlank(text.at(last - 1))) {
        --last;
    }
    return text.mid(first, last - first);
}

// Slightly below 2^63 (about 9.223e18), so the cast to a 64-bit integer in jsonText cannot
// overflow.
constexpr double kCodexWholeTextLimit = 9.2e18;

} // namespace

std::optional<double> jsonNumber(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (!value.isString()) {
        return std::nullopt;
    }
    return jsonNumberLiteral(codexTrimBlanks(value.toString()));
}

std::optional<double> jsonNumberLiteral(const QString& text)
{
    // Created once and kept for the life of the process. Parsing with it keeps the user's locale
    // out: under a decimal comma, plain strtod would stop at the point in "12.5".
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || cLocale == locale_t(nullptr)) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double number = ::strtod_l(bytes.constData(), &end, cLocale);
    // The end pointer must reach the last byte, so "12abc" is refused, as is "1e999", which
    // overflows to infinity. strtod_l skips leading white space itself: "\n5" reads as 5, whereas
    // "5\n" gives nothing.
    if (end != bytes.constData() + bytes.size() || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

std::optional<QString> jsonText(const QJsonValue& value)
{
    if (value.isString()) {
        const QString trimmed = codexTrimBlanks(value.toString());
        return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    }
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number)) {
        return std::nullopt;
    }
    // JSON does not tell 12 from 12.0, so every whole number in the 64-bit range is written
    // as digits.
    if (std::round(number) == number && std::fabs(number) < kCodexWholeTextLimit) {
        return QString::number(static_cast<qint64>(number));
    }
    // Fractions and whole numbers beyond the limit end here; 12.5 becomes "12.5".
    return base::json::numberText(number);
}

std::optional<base::Instant> jsonDate(const QJsonValue& value)
{
    if (!value.isString() || value.toString().isEmpty()) {
        return std::nullopt;
    }
    return base::Instant::fromIso8601(value.toString());
}

std::optional<qint64> codexRoundedInteger(double value)
{
    const double rounded = std::round(value);
    // 2^63 itself is out of range; every double below it converts exactly.
    if (!std::isfinite(rounded) || rounded >= 9223372036854775808.0 ||
        rounded < -9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<qint64>(rounded);
}

std::optional<QJsonObject> codexObjectUnder(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isObject() ? std::optional<QJsonObject>(value.toObject()) : std::nullopt;
}

std::optional<QString> codexTextUnder(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<bool> codexBoolUnder(const QJsonObject& object, QLatin1StringView key)
{
    // No coercion takes place: 1 and "true" both give nothing.
    const QJsonValue value = object.value(key);
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

std::optional<QJsonArray> codexObjectListUnder(const QJsonObject& object, QLatin1StringView key)
{
    return base::json::objectArray(object.value(key));
}

QJsonValue codexFirstPresent(const QJsonObject& object,
                             std::initializer_list<QLatin1StringView> keys)
{
    for (const QLatin1StringView key : keys) {
        // Presence decides, not usefulness: for {"a": null, "b": 5} and the keys a, b the answer
        // is null, and b is not consulted.
        if (object.contains(key)) {
            return object.value(key);
        }
    }
    return QJsonValue(QJsonValue::Undefined);
}

} // namespace quillmere::providers::codex
