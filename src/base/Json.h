#pragma once

#include "base/Instant.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace quillmere::base::json {

// Strict record reading over one object. A required key that is missing or holds the wrong
// type, or an optional key present with the wrong type, marks the reader failed; the call then
// returns an empty value and the caller checks ok() once at the end. Not thread-safe.
class JsonReader {
public:
    explicit JsonReader(const QJsonObject& object);

    bool ok() const { return m_ok; }

    QString requiredString(QLatin1StringView key);
    double requiredDouble(QLatin1StringView key);  // finite number
    qint64 requiredInteger(QLatin1StringView key); // integral number
    bool requiredBool(QLatin1StringView key);
    Instant requiredInstant1970(QLatin1StringView key); // seconds since 1970
    Instant requiredInstant2001(QLatin1StringView key); // seconds since 2001
    Instant requiredIsoInstant(QLatin1StringView key);
    QJsonObject requiredObject(QLatin1StringView key);
    QJsonArray requiredArray(QLatin1StringView key);

    // Absent or null → nullopt; present with the wrong type → nullopt and failed.
    std::optional<QString> optionalString(QLatin1StringView key);
    std::optional<double> optionalDouble(QLatin1StringView key);
    std::optional<qint64> optionalInteger(QLatin1StringView key);
    std::optional<bool> optionalBool(QLatin1StringView key);
    std::optional<Instant> optionalInstant1970(QLatin1StringView key);
    std::optional<Instant> optionalInstant2001(QLatin1StringView key);
    std::optional<Instant> optionalIsoInstant(QLatin1StringView key);
    std::optional<QJsonObject> optionalObject(QLatin1StringView key);
    std::optional<QJsonArray> optionalArray(QLatin1StringView key);

private:
    // `convert` maps a present, non-null value to std::optional<T>; nullopt there means the
    // wrong type. Defined in Json.cpp, the only place that calls them.
    template <typename Convert>
    auto readRequired(QLatin1StringView key, Convert convert);
    template <typename Convert>
    auto readOptional(QLatin1StringView key, Convert convert);

    QJsonObject m_object;
    bool m_ok = true;
};

// Tolerant readers for values other programs write loosely: a JSON number, or a text holding a
// number in the C locale with nothing around it ("42", "42.5"). Empty, malformed, out-of-range
// and non-finite values read as nullopt. looseInteger also refuses fractions.
std::optional<double> looseDouble(const QJsonValue& value);
std::optional<qint64> looseInteger(const QJsonValue& value);

// `value` when it is an array whose every entry is an object (an empty array counts); nullopt
// for anything else, so a list with one stray entry is refused whole.
std::optional<QJsonArray> objectArray(const QJsonValue& value);

// Record writing. A non-finite number (or instant) is not written and marks the writer failed,
// since JSON cannot hold it. Not thread-safe.
class JsonWriter {
public:
    void set(QLatin1StringView key, const QString& value);
    void set(QLatin1StringView key, double value);
    void set(QLatin1StringView key, qint64 value);
    void set(QLatin1StringView key, int value);
    void set(QLatin1StringView key, bool value);
    void set(QLatin1StringView key, const QJsonObject& value);
    void set(QLatin1StringView key, const QJsonArray& value);
    void set(QLatin1StringView key, const QJsonValue& value);
    // A C string would otherwise silently become a bool: pass a QString.
    void set(QLatin1StringView key, const char* value) = delete;
    void setInstant1970(QLatin1StringView key, Instant value);
    void setInstant2001(QLatin1StringView key, Instant value);
    void setIsoInstant(QLatin1StringView key, Instant value); // whole seconds, "Z"

    // Writes nothing when `value` is empty.
    template <typename T>
    void setOptional(QLatin1StringView key, const std::optional<T>& value)
    {
        if (value) {
            set(key, *value);
        }
    }

    bool ok() const { return m_ok; }
    QJsonObject object() const { return m_object; }

private:
    QJsonObject m_object;
    bool m_ok = true;
};

// Compact UTF-8 text: object keys sorted, "/" not escaped, no spaces.
QByteArray compact(const QJsonObject& object);
QByteArray compact(const QJsonArray& array);
QByteArray compact(const QJsonValue& value);

// The shortest text that reads back as the same double, in the C locale: "42", "0.1", "1e+21".
QString numberText(double value);

// nullopt when `bytes` is not JSON or not of the expected kind; *error then holds a sentence.
std::optional<QJsonObject> parseObject(QByteArrayView bytes, QString* error = nullptr);
std::optional<QJsonArray> parseArray(QByteArrayView bytes, QString* error = nullptr);

} // namespace quillmere::base::json
