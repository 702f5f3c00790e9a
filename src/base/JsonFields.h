#pragma once

#include "base/Json.h"

#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>

#include <optional>
#include <tuple>
#include <type_traits>

namespace quillmere::base::json {

// One member of a flat record and the key it is stored under, for records coded field by field.
// A plain member is required when read, unless `mayBeAbsent`: then an absent one keeps the
// record's default. A std::optional member may be absent and is written only when it holds a
// value. Members are texts, bools, doubles or integers.
template <typename Record, typename T>
struct JsonField {
    QLatin1StringView key;
    T Record::*member;
    bool mayBeAbsent = false;
};

template <typename Record, typename T>
JsonField(QLatin1StringView, T Record::*) -> JsonField<Record, T>;
template <typename Record, typename T>
JsonField(QLatin1StringView, T Record::*, bool) -> JsonField<Record, T>;

namespace fields {

template <typename T>
struct IsOptional : std::false_type {
};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {
};

template <typename T>
std::optional<T> readOptional(JsonReader& reader, QLatin1StringView key)
{
    if constexpr (std::is_same_v<T, QString>) {
        return reader.optionalString(key);
    } else if constexpr (std::is_same_v<T, bool>) {
        return reader.optionalBool(key);
    } else if constexpr (std::is_floating_point_v<T>) {
        return reader.optionalDouble(key);
    } else {
        static_assert(std::is_integral_v<T>, "a JsonField member is a text, bool or number");
        const std::optional<qint64> value = reader.optionalInteger(key);
        return value ? std::optional<T>(static_cast<T>(*value)) : std::nullopt;
    }
}

template <typename T>
T readRequired(JsonReader& reader, QLatin1StringView key)
{
    if constexpr (std::is_same_v<T, QString>) {
        return reader.requiredString(key);
    } else if constexpr (std::is_same_v<T, bool>) {
        return reader.requiredBool(key);
    } else if constexpr (std::is_floating_point_v<T>) {
        return reader.requiredDouble(key);
    } else {
        static_assert(std::is_integral_v<T>, "a JsonField member is a text, bool or number");
        return static_cast<T>(reader.requiredInteger(key));
    }
}

template <typename Record, typename T>
void read(JsonReader& reader, Record& record, const JsonField<Record, T>& field)
{
    if constexpr (IsOptional<T>::value) {
        record.*field.member = readOptional<typename T::value_type>(reader, field.key);
    } else if (field.mayBeAbsent) {
        if (const std::optional<T> value = readOptional<T>(reader, field.key)) {
            record.*field.member = *value;
        }
    } else {
        record.*field.member = readRequired<T>(reader, field.key);
    }
}

template <typename Record, typename T>
void write(JsonWriter& writer, const Record& record, const JsonField<Record, T>& field)
{
    if constexpr (IsOptional<T>::value) {
        writer.setOptional(field.key, record.*field.member);
    } else {
        writer.set(field.key, record.*field.member);
    }
}

} // namespace fields

// `record`'s fields as an object; nullopt when one cannot be written (a non-finite number).
template <typename Record, typename... T>
std::optional<QJsonObject> fieldsToJson(const Record& record,
                                        const std::tuple<JsonField<Record, T>...>& fields)
{
    JsonWriter writer;
    std::apply([&](const auto&... field) { (fields::write(writer, record, field), ...); }, fields);
    return writer.ok() ? std::optional<QJsonObject>(writer.object()) : std::nullopt;
}

// The record `json` holds, read field by field into a default one; nullopt when a required
// field is missing or any holds the wrong type.
template <typename Record, typename... T>
std::optional<Record> fieldsFromJson(const QJsonObject& json,
                                     const std::tuple<JsonField<Record, T>...>& fields)
{
    JsonReader reader(json);
    Record record;
    std::apply([&](const auto&... field) { (fields::read(reader, record, field), ...); }, fields);
    return reader.ok() ? std::optional<Record>(record) : std::nullopt;
}

} // namespace quillmere::base::json
