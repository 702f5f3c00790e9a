#pragma once

#include "base/CompactJsonCheck.h"
#include "base/Instant.h"
#include "widgets/contract/ContractFieldReads.h"

#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quillmere::widgets {

// ContractFastReader's rules over JSON text that base::json's check took (CompactJsonCheck.h),
// read where it stands without a parser: the same strictness, the same integer and date rules
// (ContractJson.h), and the last of several equal keys wins. A number is read as simdjson keeps
// it: one written without fraction or exponent as a 64-bit integer, any other as the nearest
// double. The object and the text it points into must outlive the reader. Not thread-safe.
class ContractTextReader : public ContractFieldReads<ContractTextReader, std::string_view> {
public:
    explicit ContractTextReader(const base::json::CheckedObject& object)
        : m_members(object.members)
        , m_lists(object.lists)
    {
    }

    QList<QString> requiredStrings(QLatin1StringView key);

    // What requiredNumber() and requiredInteger() take, for a checker that finds the value
    // itself: `value` is a value's text. Inline, with the form nearly every count is written in
    // read on the spot: a payload holds thousands of counts.
    static bool isNumber(std::string_view value)
    {
        const char first = value.front();
        return first == '-' || (first >= '0' && first <= '9');
    }
    static std::optional<qint64> integerOf(std::string_view value)
    {
        // Digits alone, at most 18 as the check takes them.
        qint64 digits = 0;
        for (const char c : value) {
            if (c < '0' || c > '9') {
                return otherIntegerOf(value);
            }
            digits = digits * 10 + (c - '0');
        }
        return digits;
    }

    template <typename Record>
    QList<Record> requiredRecords(QLatin1StringView key)
    {
        return recordsFrom<Record>(value(key), &Record::fromJson);
    }
    template <typename Record>
    std::optional<QList<Record>> optionalRecords(QLatin1StringView key)
    {
        return optionalRecords<Record>(key, &Record::fromJson);
    }
    // The same, with each record decoded by `decode` instead of Record::fromJson.
    template <typename Record>
    std::optional<QList<Record>>
    optionalRecords(QLatin1StringView key,
                    std::optional<Record> (*decode)(const base::json::CheckedObject&))
    {
        const std::optional<std::string_view> text = value(key);
        if (isAbsent(text)) {
            return std::nullopt;
        }
        return recordsFrom<Record>(text, decode);
    }
    template <typename Record>
    QList<Record> requiredRecords(QLatin1StringView key,
                                  std::optional<Record> (*decode)(const base::json::CheckedObject&))
    {
        return recordsFrom<Record>(value(key), decode);
    }
    // Checks a list of records as optionalRecords() does, with `check` for each record, and
    // builds nothing.
    void checkOptionalRecords(QLatin1StringView key,
                              bool (*check)(const base::json::CheckedObject&));

private:
    template <typename Record>
    QList<Record> recordsFrom(const std::optional<std::string_view>& text,
                              std::optional<Record> (*decode)(const base::json::CheckedObject&))
    {
        QList<Record> records;
        const bool read = eachObject(text, [&](const base::json::CheckedObject& object) {
            std::optional<Record> record = decode(object);
            if (record) {
                records.append(std::move(*record));
            }
            return record.has_value();
        });
        if (!read) {
            m_ok = false;
            return {};
        }
        return records;
    }
    // Calls `object` with each item of the list `text` while it returns true; false when `text`
    // is no list, an item is no object or `object` returned false.
    template <typename Object>
    bool eachObject(const std::optional<std::string_view>& text, Object object) const
    {
        if (!text || text->front() != '[') {
            return false;
        }
        // The check that took this object listed the objects of its lists.
        if (const base::json::CheckedLists::List* list =
                m_lists != nullptr ? m_lists->listAt(text->data()) : nullptr) {
            for (std::uint32_t index = list->first; index < list->first + list->count; ++index) {
                const base::json::CheckedLists::Object& item = m_lists->objects[index];
                if (!object(base::json::CheckedObject{
                        std::span(m_lists->members).subspan(item.first, item.count)})) {
                    return false;
                }
            }
            return true;
        }
        const char* at = text->data() + 1;
        const char* const end = text->data() + text->size();
        if (*at == ']') {
            return true;
        }
        base::json::CheckedMembers members;
        base::json::CheckedShape shape;
        while (true) {
            // Checked again, which lists its members in the same pass.
            at = base::json::checkedObjectEnd(at, end, members, &shape);
            if (at == nullptr || !object(base::json::CheckedObject{members})) {
                return false;
            }
            if (*at != ',') {
                return true;
            }
            ++at;
        }
    }

    // integerOf() of a number written with a sign, fraction or exponent, or of another value.
    friend class ContractFieldReads<ContractTextReader, std::string_view>;

    static std::optional<qint64> otherIntegerOf(std::string_view value);
    QString stringFrom(const std::optional<std::string_view>& text);
    double numberFrom(const std::optional<std::string_view>& text);
    bool boolFrom(const std::optional<std::string_view>& text);
    base::Instant dateFrom(const std::optional<std::string_view>& text);

    // The value of the last `key`; std::nullopt when the key is missing.
    std::optional<std::string_view> value(QLatin1StringView key) const;
    // Missing or null, as an optional field reads absent.
    static bool isAbsent(const std::optional<std::string_view>& text);
    static bool isText(std::string_view value) { return value.front() == '"'; }

    std::span<const base::json::CheckedMember> m_members;
    const base::json::CheckedLists* m_lists;
};

} // namespace quillmere::widgets
