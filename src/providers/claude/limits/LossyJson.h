#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quillmere::providers::claude::lossy {

// Readers for the tolerant parts of the usage reply: a value of the wrong type reads as absent
// instead of failing the reply.
std::optional<QString> string(const QJsonValue& value);
std::optional<double> number(const QJsonValue& value);
// A whole number within the 64-bit range.
std::optional<qint64> integer(const QJsonValue& value);
std::optional<bool> boolean(const QJsonValue& value);

// Writers that leave an absent value out.
void insert(QJsonObject& json, QLatin1StringView key, const std::optional<QString>& value);
void insert(QJsonObject& json, QLatin1StringView key, const std::optional<double>& value);
void insert(QJsonObject& json, QLatin1StringView key, const std::optional<qint64>& value);
void insert(QJsonObject& json, QLatin1StringView key, const std::optional<bool>& value);

} // namespace quillmere::providers::claude::lossy
