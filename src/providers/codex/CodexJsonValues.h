#pragma once

#include "base/Instant.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace quillmere::providers::codex {

// Lenient coercion of the loosely typed JSON that Codex sources send. A missing value is an
// undefined QJsonValue. Pure; any thread.

// A JSON number, or a text (blanks around it trimmed, line breaks not) holding a whole
// C-locale number. NaN and infinities are refused: they would poison every sum downstream.
std::optional<double> jsonNumber(const QJsonValue& value);
// The whole of `text` read by the C library's rules in the "C" locale (a sign, decimal or
// hexadecimal notation), untrimmed; NaN and infinities refused as above.
std::optional<double> jsonNumberLiteral(const QString& text);
// A trimmed non-empty text; a whole number as its digits ("12" for 12.0); another number as
// its shortest round-trip text ("12.5").
std::optional<QString> jsonText(const QJsonValue& value);
// A non-empty ISO 8601 date-time text, with or without fractional seconds; numbers give none.
std::optional<base::Instant> jsonDate(const QJsonValue& value);

// `value` rounded half away from zero when it lies within the signed 64-bit range.
std::optional<qint64> codexRoundedInteger(double value);

// Readers of one member, for the decoders. "Nothing" when the key is missing or the value
// is of another kind.
std::optional<QJsonObject> codexObjectUnder(const QJsonObject& object, QLatin1StringView key);
std::optional<QString> codexTextUnder(const QJsonObject& object, QLatin1StringView key);
std::optional<bool> codexBoolUnder(const QJsonObject& object, QLatin1StringView key);
// A list whose elements are all objects; a list with anything else counts as nothing.
std::optional<QJsonArray> codexObjectListUnder(const QJsonObject& object, QLatin1StringView key);
// The value under the first of `keys` the object has (null included); undefined when none.
QJsonValue codexFirstPresent(const QJsonObject& object,
                             std::initializer_list<QLatin1StringView> keys);

} // namespace quillmere::providers::codex
