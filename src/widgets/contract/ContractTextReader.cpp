#include "widgets/contract/ContractTextReader.h"

#include "base/CompactJsonReader.h"
#include "widgets/contract/ContractFastReader.h"
#include "widgets/contract/ContractJson.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace quillmere::widgets {

namespace {

using base::json::CompactJsonReader;

// A value's text inside text the check took is followed by a delimiter, which ends a number
// as the NUL after a NulEnded reader's text does.
CompactJsonReader readerOf(std::string_view value)
{
    return CompactJsonReader(value, CompactJsonReader::NulEnded{});
}

// A number as simdjson keeps it: one written without fraction or exponent is an integer (of at
// most 18 digits, as the check takes them), any other a double.
struct Number {
    bool isInteger = false;
    std::int64_t integer = 0;
    double real = 0.0;
};

std::optional<Number> numberOf(std::string_view value)
{
    const char* at = value.data();
    const char* const end = at + value.size();
    const bool negative = *at == '-';
    at += negative ? 1 : 0;
    std::int64_t digits = 0;
    for (; at != end && *at >= '0' && *at <= '9'; ++at) {
        digits = digits * 10 + (*at - '0');
    }
    if (at == end) {
        return Number{true, negative ? -digits : digits, 0.0};
    }
    Number number;
    CompactJsonReader reader = readerOf(value);
    if (!reader.number(number.real)) {
        return std::nullopt;
    }
    return number;
}

// The text of a string value, unescaped, and where it stands when it holds no escape; valid
// while `value` and `unescaped` are.
std::optional<std::string_view> stringOf(const std::optional<std::string_view>& value,
                                         std::string& unescaped)
{
    if (!value || value->front() != '"') {
        return std::nullopt;
    }
    const std::string_view text = value->substr(1, value->size() - 2);
    if (text.find('\\') == std::string_view::npos) {
        return text;
    }
    CompactJsonReader reader = readerOf(*value);
    std::string_view read;
    if (!reader.string(read)) {
        return std::nullopt;
    }
    unescaped.assign(read);
    return std::string_view(unescaped);
}

} // namespace

std::optional<std::string_view> ContractTextReader::value(QLatin1StringView key) const
{
    const auto size = static_cast<std::size_t>(key.size());
    // From the end: the last of equal keys wins. Keys are told apart by their length and first
    // byte before their bytes are compared: a record's fields are looked up by the dozen.
    for (auto member = m_members.rbegin(); member != m_members.rend(); ++member) {
        if (member->key.size() == size && (size == 0 || member->key.front() == key.front()) &&
            std::memcmp(member->key.data(), key.data(), size) == 0) {
            return member->value;
        }
    }
    return std::nullopt;
}

bool ContractTextReader::isAbsent(const std::optional<std::string_view>& text)
{
    return !text || *text == "null";
}

std::optional<qint64> ContractTextReader::otherIntegerOf(std::string_view value)
{
    if (!isNumber(value)) {
        return std::nullopt;
    }
    const std::optional<Number> number = numberOf(value);
    if (!number) {
        return std::nullopt;
    }
    return number->isInteger ? std::optional<qint64>(number->integer)
                             : contractInteger(number->real, std::nullopt);
}

QString ContractTextReader::stringFrom(const std::optional<std::string_view>& text)
{
    std::string unescaped;
    const std::optional<std::string_view> string = stringOf(text, unescaped);
    if (!string) {
        m_ok = false;
        return {};
    }
    return contractText(*string);
}

double ContractTextReader::numberFrom(const std::optional<std::string_view>& text)
{
    const std::optional<Number> number = text && isNumber(*text) ? numberOf(*text) : std::nullopt;
    if (!number) {
        m_ok = false;
        return 0.0;
    }
    // As simdjson converts an integer: -0 is 0.
    return number->isInteger ? static_cast<double>(number->integer) : number->real;
}

bool ContractTextReader::boolFrom(const std::optional<std::string_view>& text)
{
    if (text == "true") {
        return true;
    }
    if (text != "false") {
        m_ok = false;
    }
    return false;
}

base::Instant ContractTextReader::dateFrom(const std::optional<std::string_view>& text)
{
    std::string unescaped;
    const std::optional<std::string_view> string = stringOf(text, unescaped);
    const std::optional<base::Instant> date =
        string ? contractDateFromText(
                     QByteArrayView(string->data(), static_cast<qsizetype>(string->size())))
               : std::nullopt;
    if (!date) {
        m_ok = false;
        return {};
    }
    return *date;
}

void ContractTextReader::checkOptionalRecords(QLatin1StringView key,
                                              bool (*check)(const base::json::CheckedObject&))
{
    const std::optional<std::string_view> text = value(key);
    if (!isAbsent(text) && !eachObject(text, check)) {
        m_ok = false;
    }
}

QList<QString> ContractTextReader::requiredStrings(QLatin1StringView key)
{
    const std::optional<std::string_view> text = value(key);
    if (!text || text->front() != '[') {
        m_ok = false;
        return {};
    }
    QList<QString> strings;
    bool read = true;
    std::string unescaped;
    base::json::forEachCheckedItem(*text, [&](std::string_view item) {
        const std::optional<std::string_view> string =
            read ? stringOf(item, unescaped) : std::nullopt;
        read = string.has_value();
        if (read) {
            strings.append(contractText(*string));
        }
    });
    if (!read) {
        m_ok = false;
        return {};
    }
    return strings;
}

} // namespace quillmere::widgets
