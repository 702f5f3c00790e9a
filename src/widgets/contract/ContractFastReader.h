#pragma once

#include "base/Instant.h"
#include "widgets/contract/ContractFieldReads.h"

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <simdjson.h>

#include <optional>
#include <string_view>

namespace quillmere::widgets {

// `text` (UTF-8) as a QString. A large payload repeats a few short texts in every record
// ("claude", "session", "5h"), and a payload read again repeats every short text of the last:
// the string last made for a short text is handed out again, sharing its data, instead of
// converting and allocating it anew. Each thread keeps its own.
QString contractText(std::string_view text);

// ContractReader's rules over a simdjson document, for the readers that need only part of a large
// payload: the same strictness, the same integer and date rules (ContractJson.h), and, as Qt's
// parser does, the last of several equal keys wins. Values are turned into Qt types only when a
// record asks for them. The object must outlive the reader (it points into the parser's tape).
// Not thread-safe.
class ContractFastReader : public ContractFieldReads<ContractFastReader, simdjson::dom::element> {
public:
    explicit ContractFastReader(const simdjson::dom::object& object);

    QList<QString> requiredStrings(QLatin1StringView key);
    // What requiredNumber() and requiredInteger() take, for a checker that finds the value itself.
    static bool isNumber(const simdjson::dom::element& element);
    static std::optional<qint64> integerOf(const simdjson::dom::element& element);

    template <typename Record>
    QList<Record> requiredRecords(QLatin1StringView key)
    {
        return recordsFrom<Record>(value(key));
    }
    template <typename Record>
    std::optional<QList<Record>> optionalRecords(QLatin1StringView key)
    {
        const std::optional<simdjson::dom::element> element = value(key);
        if (isAbsent(element)) {
            return std::nullopt;
        }
        return recordsFrom<Record>(element);
    }
    // The same, with each record decoded by `decode` instead of Record::fromJson.
    template <typename Record>
    std::optional<QList<Record>>
    optionalRecords(QLatin1StringView key,
                    std::optional<Record> (*decode)(const simdjson::dom::object&))
    {
        const std::optional<simdjson::dom::element> element = value(key);
        if (isAbsent(element)) {
            return std::nullopt;
        }
        return recordsFrom<Record>(element, decode);
    }
    template <typename Record>
    QList<Record> requiredRecords(QLatin1StringView key,
                                  std::optional<Record> (*decode)(const simdjson::dom::object&))
    {
        return recordsFrom<Record>(value(key), decode);
    }
    // Checks a list of records as optionalRecords() does, with `check` for each record, and
    // builds nothing.
    void checkOptionalRecords(QLatin1StringView key, bool (*check)(const simdjson::dom::object&));

private:
    friend class ContractFieldReads<ContractFastReader, simdjson::dom::element>;

    // Each read looks its key up once; these convert what it found.
    QString stringFrom(const std::optional<simdjson::dom::element>& element);
    double numberFrom(const std::optional<simdjson::dom::element>& element);
    bool boolFrom(const std::optional<simdjson::dom::element>& element);
    base::Instant dateFrom(const std::optional<simdjson::dom::element>& element);
    template <typename Record>
    QList<Record>
    recordsFrom(const std::optional<simdjson::dom::element>& element,
                std::optional<Record> (*decode)(const simdjson::dom::object&) = &Record::fromJson)
    {
        simdjson::dom::array array;
        if (!element || element->get_array().get(array) != simdjson::SUCCESS) {
            m_ok = false;
            return {};
        }
        return recordList<Record>(array, decode);
    }

    template <typename Record>
    QList<Record> recordList(const simdjson::dom::array& array,
                             std::optional<Record> (*decode)(const simdjson::dom::object&))
    {
        QList<Record> records;
        records.reserve(static_cast<qsizetype>(array.size()));
        for (const simdjson::dom::element element : array) {
            simdjson::dom::object object;
            std::optional<Record> record;
            if (element.get_object().get(object) == simdjson::SUCCESS) {
                record = decode(object);
            }
            if (!record) {
                m_ok = false;
                return {};
            }
            records.append(std::move(*record));
        }
        return records;
    }

    // The value of the last `key`; std::nullopt when the key is missing.
    std::optional<simdjson::dom::element> value(QLatin1StringView key) const;
    // Missing or null, as an optional field reads absent.
    static bool isAbsent(const std::optional<simdjson::dom::element>& element);
    static bool isText(const simdjson::dom::element& element) { return element.is_string(); }

    struct Field {
        std::string_view key;
        simdjson::dom::element value;
    };
    // The object's members in order, listed once: a look-up compares keys without walking the
    // parser's tape again, which cost more than the rest of a record.
    QVarLengthArray<Field, 24> m_fields;
};

} // namespace quillmere::widgets
