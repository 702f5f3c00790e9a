/*
 * Decodes typed values out of an already parsed simdjson object. The constructor lists the
 * object's members once; a read then finds its key in that list and hands the optional element to
 * a converter. A converter that can't take its element clears m_ok and returns an empty or zero
 * value instead of stopping, so a result means something only together with that flag. Nothing
 * here sets the flag back to true. Short texts become QStrings through a per-thread cache.
 */
#include "widgets/contract/ContractFastReader.h"

#include "widgets/contract/ContractJson.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quillmere::widgets {

namespace {

// The view points into the parsed document, so it must not outlive it. A missing element and one
// of another type give the same std::nullopt.
std::optional<std::string_view> stringView(const std::optional<simdjson::dom::element>& element)
{
    std::string_view text;
    if (!element || element->get_string().get(text) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return text;
}

} // namespace

QString contractText(std::string_view text)
{
    constexpr size_t kWords = 3;
    constexpr size_t kMaxShared = kWords * sizeof(std::uint64_t);
    // Room for the few texts every record shares and the names, labels and slugs each record has
    // of its own: with 200 accounts those alone are 600, met again at every read.
    constexpr size_t kSlots = 2048;
    // The limit counts UTF-8 bytes: 24 still go through the cache, 25 are converted directly. It
    // also keeps the memcpy below within the three words.
    if (text.size() > kMaxShared) {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    // The text as three words, zeros past its end: hashed and compared a word at a time.
    struct Slot {
        std::array<std::uint64_t, kWords> words{};
        // With 0 here, an empty text would match an unused slot, whose words are all zero too,
        // before any string was made for it.
        size_t size = kMaxShared + 1; // matches no text
        QString string;
    };
    std::array<std::uint64_t, kWords> words{};
    std::memcpy(words.data(), text.data(), text.size());
    std::uint64_t hash = text.size();
    for (const std::uint64_t word : words) {
        hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
    }
    thread_local std::array<Slot, kSlots> slots;
    // The multiplications mix best into the high bits, so the index comes from bits 40 to 50. Each
    // text has exactly one possible slot; a different text landing there replaces it, which costs
    // a new conversion but never a wrong string.
    Slot& slot = slots[(hash >> 40) % kSlots];
    // The size must match as well: a text ending in a zero byte has the same padded words as the
    // text without it.
    if (slot.size == text.size() && slot.words == words) {
        return slot.string;
    }
    slot.string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    slot.words = words;
    slot.size = text.size();
    return slot.string;
}

ContractFastReader::ContractFastReader(const simdjson::dom::object& object)
{
    for (const simdjson::dom::key_value_pair field : object) {
        m_fields.append(Field{field.key, field.value});
    }
}

// A key whose value is JSON null still yields an element; isAbsent() is what treats it like a
// missing key.
std::optional<simdjson::dom::element> ContractFastReader::value(QLatin1StringView key) const
{
    const std::string_view wanted(key.data(), static_cast<size_t>(key.size()));
    // From the end: the last of equal keys wins.
    for (auto field = m_fields.crbegin(); field != m_fields.crend(); ++field) {
        if (field->key == wanted) {
            return field->value;
        }
    }
    return std::nullopt;
}

bool ContractFastReader::isAbsent(const std::optional<simdjson::dom::element>& element)
{
    return !element || element->is_null();
}

QString ContractFastReader::stringFrom(const std::optional<simdjson::dom::element>& element)
{
    const std::optional<std::string_view> text = stringView(element);
    if (!text) {
        m_ok = false;
        return {};
    }
    return contractText(*text);
}

double ContractFastReader::numberFrom(const std::optional<simdjson::dom::element>& element)
{
    double number = 0.0;
    // get_double() also converts the integer forms, as Qt's toDouble() does.
    if (!element || !element->is_number() || element->get_double().get(number)) {
        m_ok = false;
        return 0.0;
    }
    return number;
}

bool ContractFastReader::isNumber(const simdjson::dom::element& element)
{
    // Every number simdjson keeps converts to a double.
    const simdjson::dom::element_type type = element.type();
    return type == simdjson::dom::element_type::INT64 ||
           type == simdjson::dom::element_type::UINT64 ||
           type == simdjson::dom::element_type::DOUBLE;
}

// Leaves m_ok alone, so the caller has to act on std::nullopt itself.
std::optional<qint64> ContractFastReader::integerOf(const simdjson::dom::element& element)
{
    // One look at the type: a payload holds thousands of counts.
    switch (element.type()) {
    case simdjson::dom::element_type::INT64:
        // The case label has already settled the type, so the unchecked access can't meet an
        // error.
        return element.get_int64().value_unsafe();
    case simdjson::dom::element_type::UINT64:
        return std::nullopt; // only a number past the largest qint64 is kept unsigned
    case simdjson::dom::element_type::DOUBLE:
        // A number written as 5.0 arrives here as a double; contractInteger() decides whether it
        // passes as an integer.
        return contractInteger(element.get_double().value_unsafe(), std::nullopt);
    default:
        return std::nullopt;
    }
}

bool ContractFastReader::boolFrom(const std::optional<simdjson::dom::element>& element)
{
    bool flag = false;
    // get() returns an error code, so a true result means failure.
    if (!element || element->get_bool().get(flag)) {
        m_ok = false;
        return false;
    }
    return flag;
}

base::Instant ContractFastReader::dateFrom(const std::optional<simdjson::dom::element>& element)
{
    const std::optional<std::string_view> text = stringView(element);
    const std::optional<base::Instant> date =
        text ? contractDateFromText(
                   QByteArrayView(text->data(), static_cast<qsizetype>(text->size())))
             : std::nullopt;
    if (!date) {
        m_ok = false;
        return {};
    }
    return *date;
}

// A missing, null or empty list passes. A null inside the list does not, since it is no object,
// and the first bad item ends the check.
void ContractFastReader::checkOptionalRecords(QLatin1StringView key,
                                              bool (*check)(const simdjson::dom::object&))
{
    const std::optional<simdjson::dom::element> element = value(key);
    if (isAbsent(element)) {
        return;
    }
    simdjson::dom::array array;
    if (element->get_array().get(array) != simdjson::SUCCESS) {
        m_ok = false;
        return;
    }
    for (const simdjson::dom::element item : array) {
        simdjson::dom::object object;
        if (item.get_object().get(object) != simdjson::SUCCESS || !check(object)) {
            m_ok = false;
            return;
        }
    }
}

// Null fails here like a missing key. One item that is not a text discards the whole list: ["a",
// 1] returns an empty list and clears m_ok.
QList<QString> ContractFastReader::requiredStrings(QLatin1StringView key)
{
    const std::optional<simdjson::dom::element> element = value(key);
    simdjson::dom::array array;
    if (!element || element->get_array().get(array) != simdjson::SUCCESS) {
        m_ok = false;
        return {};
    }
    QList<QString> strings;
    // Only a capacity hint: simdjson caps the size it reports for very large arrays, and append()
    // grows the list past it.
    strings.reserve(static_cast<qsizetype>(array.size()));
    for (const simdjson::dom::element item : array) {
        const std::optional<std::string_view> text = stringView(item);
        if (!text) {
            m_ok = false;
            return {};
        }
        strings.append(contractText(*text));
    }
    return strings;
}

} // namespace quillmere::widgets
