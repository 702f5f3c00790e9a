#pragma once

#include "base/Instant.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <variant>

namespace quillmere::system {

// One value of the sync folder store: the same kinds the preferences hold. Build one from a
// typed value (never from a `const char*`, which would pick `bool`).
using CloudValue =
    std::variant<bool, qint64, double, QString, QByteArray, base::Instant, QJsonArray, QJsonObject>;

// What a value counts towards the store's quota: its length in bytes for data, in UTF-8 bytes
// for text, and 64 for a number, Boolean or date; a list or map counts its compact JSON length,
// but never less than 64.
qint64 cloudValueSize(const CloudValue& value);

// Its stored form, {"type": ..., "value": ...}, and back; std::nullopt for anything else.
// Data is base64; a date is seconds since 1970.
QJsonObject cloudValueToJson(const CloudValue& value);
std::optional<CloudValue> cloudValueFromJson(const QJsonObject& json);

} // namespace quillmere::system
