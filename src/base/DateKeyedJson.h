#pragma once

#include "base/Instant.h"
#include "base/JsonTextWriter.h"

#include <QJsonArray>
#include <QJsonValue>

#include <map>
#include <optional>

namespace quillmere::base::json {

// Maps keyed by an instant (std::map, or any range of such pairs in key order to encode), in the
// form other programs' coders give them: a flat array that alternates keys and values, [date₁,
// value₁, date₂, value₂, …], dates as seconds since 2001. `encode` turns a value into a QJsonValue;
// `decode` turns a QJsonValue into std::optional of the value, nullopt meaning the wrong kind.
// Thread-safe; nothing is kept between calls.
template <typename Map, typename Encode>
QJsonArray encodeDateKeyed(const Map& map, Encode encode)
{
    QJsonArray array;
    for (const auto& [date, value] : map) {
        array.append(date.secondsSince2001());
        array.append(encode(value));
    }
    return array;
}

// The same array written as text; `write` writes one value into the writer.
template <typename Value, typename Write>
void writeDateKeyed(JsonTextWriter& writer, const std::map<Instant, Value>& map, Write write)
{
    writer.beginArray();
    for (const auto& [date, value] : map) {
        writer.number(date.secondsSince2001());
        write(value);
    }
    writer.endArray();
}

// nullopt for an array of odd length, a key that is not a number, or a value `decode` refuses.
template <typename Value, typename Decode>
std::optional<std::map<Instant, Value>> decodeDateKeyed(const QJsonArray& array, Decode decode)
{
    if (array.size() % 2 != 0) {
        return std::nullopt;
    }
    std::map<Instant, Value> map;
    for (qsizetype at = 0; at < array.size(); at += 2) {
        const QJsonValue key = array.at(at);
        if (!key.isDouble()) {
            return std::nullopt;
        }
        std::optional<Value> value = decode(array.at(at + 1));
        if (!value) {
            return std::nullopt;
        }
        map.insert_or_assign(Instant::fromSecondsSince2001(key.toDouble()), std::move(*value));
    }
    return map;
}

} // namespace quillmere::base::json
