#pragma once

#include "base/Instant.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QMap>
#include <QString>
#include <QVarLengthArray>

#include <memory>
#include <optional>
#include <vector>

namespace quillmere::widgets {

// Date form of the whole widget contract: ISO 8601 in UTC with whole seconds and "Z"
// (2025-03-07T14:05:09Z). Writing drops any fraction; reading accepts nothing else.
QString contractDateText(base::Instant instant);
// The same text as ASCII in a buffer of its own, for writers that put thousands of dates into one
// answer without a QString each.
class ContractDateChars {
public:
    explicit ContractDateChars(base::Instant instant);

    QLatin1StringView text() const { return QLatin1StringView(m_text, m_size); }

private:
    char m_text[48]; // room for any 64-bit year
    qsizetype m_size = 0;
};
std::optional<base::Instant> contractDate(const QJsonValue& value);
// The same rule on the UTF-8 bytes of a JSON string; any non-ASCII byte refuses the text.
std::optional<base::Instant> contractDateFromText(QByteArrayView utf8);
// The rule for a JSON number read as an integer, shared by every decoder: `exact` is the integer
// the JSON text held, when it held one; otherwise the number must be whole and within the range
// of a 64-bit integer.
std::optional<qint64> contractInteger(double number, std::optional<qint64> exact);

// Writes one contract record as a JSON object. Every record writes through one of these so the
// rules hold everywhere: optional fields only when set, dates in the contract form, and
// non-finite numbers cleaned (a required number becomes 0, an optional one is left out) so that
// one bad figure cannot stop the whole payload from being written. A date that cannot be written
// marks the writer failed; child writers share the root's state. Not thread-safe.
//
// compactText() writes a record straight to its compact JSON text, the bytes QJsonDocument
// writes for child(record): members in key order, numbers and strings in Qt's forms. A writer
// in that form holds text, not an object: object() and child() are not for it.
class ContractWriter {
public:
    ContractWriter();

    // The compact JSON of `record`; empty when a field cannot be written.
    template <typename Record>
    static QByteArray compactText(const Record& record)
    {
        QByteArray text;
        ContractWriter writer(std::make_shared<State>(), text);
        record.write(writer);
        writer.finishText();
        return writer.ok() ? text : QByteArray();
    }

    void set(QLatin1StringView key, const QString& value);
    void set(QLatin1StringView key, bool value);
    void setInteger(QLatin1StringView key, qint64 value);
    void setNumber(QLatin1StringView key, double value);
    void setDate(QLatin1StringView key, base::Instant value);
    void setOptional(QLatin1StringView key, const std::optional<QString>& value);
    void setOptional(QLatin1StringView key, const std::optional<bool>& value);
    void setOptionalInteger(QLatin1StringView key, const std::optional<qint64>& value);
    void setOptionalNumber(QLatin1StringView key, const std::optional<double>& value);
    void setOptionalDate(QLatin1StringView key, const std::optional<base::Instant>& value);
    void setStrings(QLatin1StringView key, const QList<QString>& values);
    void setIntegers(QLatin1StringView key, const QList<qint64>& values);
    // Number lists are std::vector: QList<double> compares bytes, not numbers (+0 against -0).
    void setNumbers(QLatin1StringView key, const std::vector<double>& values);
    // Absent entries are written as null so that every entry keeps its index.
    void setOptionalNumbers(QLatin1StringView key, const QList<std::optional<double>>& values);
    void setIntegerMap(QLatin1StringView key, const QMap<QString, qint64>& values);

    template <typename Record>
    void setRecord(QLatin1StringView key, const Record& record)
    {
        if (m_text) {
            writeTextRecord(beginTextMember(key), record);
            return;
        }
        m_object.insert(key, child(record));
    }
    template <typename Record>
    void setOptionalRecord(QLatin1StringView key, const std::optional<Record>& record)
    {
        if (record) {
            setRecord(key, *record);
        }
    }
    template <typename Record>
    void setRecords(QLatin1StringView key, const QList<Record>& records)
    {
        if (m_text) {
            appendTextList(
                beginTextMember(key), records,
                [this](QByteArray& out, const Record& record) { writeTextRecord(out, record); });
            return;
        }
        QJsonArray array;
        for (const Record& record : records) {
            array.append(child(record));
        }
        m_object.insert(key, array);
    }
    template <typename Record>
    void setOptionalRecords(QLatin1StringView key, const std::optional<QList<Record>>& records)
    {
        if (records) {
            setRecords(key, *records);
        }
    }

    // Builds the object of a nested record with a writer that shares this one's state.
    template <typename Record>
    QJsonObject child(const Record& record)
    {
        ContractWriter writer(m_state);
        record.write(writer);
        return writer.object();
    }

    void insert(QLatin1StringView key, const QJsonValue& value);
    // A field the writer could not write, such as a date out of range.
    void fail() { m_state->failed = true; }

    bool ok() const { return !m_state->failed; }
    // Some non-finite number was replaced by 0 or left out.
    bool cleaned() const { return m_state->cleaned; }
    const QJsonObject& object() const { return m_object; }

    // The value itself when finite; 0 (and the writer marked cleaned) otherwise.
    double cleanNumber(double value);

private:
    struct State {
        bool failed = false;
        bool cleaned = false;
    };
    // Where a member of an object in the text form starts: at its key's opening quote.
    struct TextMember {
        QLatin1StringView key;
        qsizetype begin = 0;
    };
    explicit ContractWriter(std::shared_ptr<State> state);
    // The text form: the object is written at the end of `text`, a nested record's straight
    // after its key, so that members already in key order are never copied.
    ContractWriter(std::shared_ptr<State> state, QByteArray& text);

    // Starts the member `key`; its value text goes to the buffer returned, straight after.
    QByteArray& beginTextMember(QLatin1StringView key);
    // Closes the object, putting its members in key order first.
    void finishText();
    // `[item,item,...]` at the end of `out`, each item written by `write(out, item)`.
    template <typename List, typename Write>
    static void appendTextList(QByteArray& out, const List& items, Write write)
    {
        out.append('[');
        bool first = true;
        for (const auto& item : items) {
            if (!first) {
                out.append(',');
            }
            first = false;
            write(out, item);
        }
        out.append(']');
    }
    template <typename Record>
    void writeTextRecord(QByteArray& text, const Record& record)
    {
        ContractWriter writer(m_state, text);
        record.write(writer);
        writer.finishText();
    }

    std::shared_ptr<State> m_state;
    QJsonObject m_object;
    QByteArray* m_text = nullptr; // the text form's buffer
    QVarLengthArray<TextMember, 16> m_members;
};

// Encodes one record; std::nullopt when a field could not be written.
template <typename Record>
std::optional<QJsonObject> encodeRecord(const Record& record)
{
    ContractWriter writer;
    record.write(writer);
    if (!writer.ok()) {
        return std::nullopt;
    }
    return writer.object();
}

// Reads one contract record strictly: a required key that is missing, null or of the wrong JSON
// type, or an optional key of the wrong type, marks the reader failed. A missing or null
// optional key reads as absent; unknown keys are ignored. Integers must be whole numbers.
class ContractReader {
public:
    explicit ContractReader(const QJsonObject& object);

    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }

    QString requiredString(QLatin1StringView key);
    double requiredNumber(QLatin1StringView key);
    qint64 requiredInteger(QLatin1StringView key);
    bool requiredBool(QLatin1StringView key);
    base::Instant requiredDate(QLatin1StringView key);
    std::optional<QString> optionalString(QLatin1StringView key);
    std::optional<double> optionalNumber(QLatin1StringView key);
    std::optional<qint64> optionalInteger(QLatin1StringView key);
    std::optional<bool> optionalBool(QLatin1StringView key);
    std::optional<base::Instant> optionalDate(QLatin1StringView key);
    QList<QString> requiredStrings(QLatin1StringView key);
    std::optional<QList<QString>> optionalStrings(QLatin1StringView key);
    std::vector<double> requiredNumbers(QLatin1StringView key);
    QList<qint64> requiredIntegers(QLatin1StringView key);
    std::optional<QList<qint64>> optionalIntegers(QLatin1StringView key);
    // The one list where null stands for an absent entry.
    QList<std::optional<double>> requiredOptionalNumbers(QLatin1StringView key);
    QMap<QString, qint64> requiredIntegerMap(QLatin1StringView key);

    template <typename Record>
    Record requiredRecord(QLatin1StringView key)
    {
        const QJsonValue value = m_object.value(key);
        if (!value.isObject()) {
            m_ok = false;
            return Record{};
        }
        return decodeOrFail<Record>(value.toObject());
    }
    template <typename Record>
    std::optional<Record> optionalRecord(QLatin1StringView key)
    {
        const QJsonValue value = m_object.value(key);
        if (isAbsent(value)) {
            return std::nullopt;
        }
        if (!value.isObject()) {
            m_ok = false;
            return std::nullopt;
        }
        return decodeOrFail<Record>(value.toObject());
    }
    template <typename Record>
    QList<Record> requiredRecords(QLatin1StringView key)
    {
        const QJsonValue value = m_object.value(key);
        if (!value.isArray()) {
            m_ok = false;
            return {};
        }
        return recordList<Record>(value.toArray());
    }
    template <typename Record>
    std::optional<QList<Record>> optionalRecords(QLatin1StringView key)
    {
        const QJsonValue value = m_object.value(key);
        if (isAbsent(value)) {
            return std::nullopt;
        }
        if (!value.isArray()) {
            m_ok = false;
            return std::nullopt;
        }
        return recordList<Record>(value.toArray());
    }

    static bool isAbsent(const QJsonValue& value) { return value.isUndefined() || value.isNull(); }
    static std::optional<qint64> integer(const QJsonValue& value);

private:
    template <typename Record>
    Record decodeOrFail(const QJsonObject& object)
    {
        std::optional<Record> record = Record::fromJson(object);
        if (!record) {
            m_ok = false;
            return Record{};
        }
        return std::move(*record);
    }
    template <typename Record>
    QList<Record> recordList(const QJsonArray& array)
    {
        QList<Record> records;
        records.reserve(array.size());
        for (const QJsonValue& element : array) {
            if (!element.isObject()) {
                m_ok = false;
                return {};
            }
            records.append(decodeOrFail<Record>(element.toObject()));
            if (!m_ok) {
                return {};
            }
        }
        return records;
    }
    std::optional<QJsonArray> array(QLatin1StringView key, bool required);

    const QJsonObject m_object;
    bool m_ok = true;
};

} // namespace quillmere::widgets
