/*
 * Turns JSON values into typed C++ values and back, reporting failure through std::nullopt or a
 * flag. Small converters check one type each; JsonReader's two templates look up a key, run a
 * converter and clear m_ok on a mismatch. JsonWriter clears its own flag when a number is not
 * finite. Neither class sets the flag back to true, so a caller can handle a whole record and
 * check ok() once at the end. Documents go through QJsonDocument, while numbers held in texts use
 * from_chars and to_chars, which ignore the locale.
 */
#include "base/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <type_traits>
#include <utility>

namespace quillmere::base::json {

namespace {

// Doubles in [-2^63, 2^63) convert to qint64 without overflow.
constexpr double kJsonInteger64Limit = 9223372036854775808.0;

std::optional<double> finiteNumber(const QJsonValue& value)
{
    // isDouble() is true for numbers stored as integers too, so both kinds pass.
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        return std::nullopt;
    }
    return value.toDouble();
}

std::optional<qint64> integralNumber(const QJsonValue& value)
{
    const std::optional<double> number = finiteNumber(value);
    // The range is tested before the cast below, which is undefined for a double that does not
    // fit. -2^63 fits and is let through; 2^63 is one too large and is not. 5.0 counts as an
    // integer, 5.5 does not.
    if (!number || std::trunc(*number) != *number || *number < -kJsonInteger64Limit ||
        *number >= kJsonInteger64Limit) {
        return std::nullopt;
    }
    // toInteger() keeps integers above 2^53 exact where the parser stored them as integers.
    return value.toInteger(static_cast<qint64>(*number));
}

// Walks nested arrays and objects by calling itself and stops at the first non-finite number.
// Empty containers pass.
bool allNumbersFinite(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::Array: {
        // Kept in a local so that begin() and end() belong to the same container.
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(),
                           [](const QJsonValue& item) { return allNumbersFinite(item); });
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        // The iterators yield the members' values, not their keys.
        return std::all_of(object.begin(), object.end(),
                           [](const QJsonValue& item) { return allNumbersFinite(item); });
    }
    default:
        return true;
    }
}

// Like the converters after it, checks the type and converts nothing: the number 42 is not the
// text "42", and null or a missing value is refused.
std::optional<QString> text(const QJsonValue& value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<bool> boolean(const QJsonValue& value)
{
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

std::optional<QJsonObject> object(const QJsonValue& value)
{
    return value.isObject() ? std::optional<QJsonObject>(value.toObject()) : std::nullopt;
}

std::optional<QJsonArray> array(const QJsonValue& value)
{
    return value.isArray() ? std::optional<QJsonArray>(value.toArray()) : std::nullopt;
}

std::optional<Instant> instant1970(const QJsonValue& value)
{
    const std::optional<double> seconds = finiteNumber(value);
    return seconds ? std::optional<Instant>(Instant::fromSecondsSince1970(*seconds)) : std::nullopt;
}

std::optional<Instant> instant2001(const QJsonValue& value)
{
    const std::optional<double> seconds = finiteNumber(value);
    return seconds ? std::optional<Instant>(Instant::fromSecondsSince2001(*seconds)) : std::nullopt;
}

std::optional<Instant> isoInstant(const QJsonValue& value)
{
    // A malformed text gives nullopt just as a wrong type does, so the reader fails on both. The
    // temporary QString outlives the call that views it.
    return value.isString() ? Instant::fromIso8601(value.toString()) : std::nullopt;
}

// The whole of `text` as a number in the C locale: no spaces, no sign but "-", no hex.
template <typename Number>
std::optional<Number> parseWhole(const QString& text)
{
    // Holds the bytes that `end` and result.ptr point into, so it must live until the last check.
    const QByteArray bytes = text.toUtf8();
    const char* const end = bytes.constData() + bytes.size();
    Number number{};
    const std::from_chars_result result = std::from_chars(bytes.constData(), end, number);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // is compared as well: "42 " reads 42 but stops before the space. A number too large for the
    // type sets `ec`.
    if (bytes.isEmpty() || result.ec != std::errc() || result.ptr != end) {
        return std::nullopt;
    }
    return number;
}

std::optional<double> looseDoubleText(const QString& text)
{
    const std::optional<double> number = parseWhole<double>(text);
    // from_chars accepts "nan" and "inf"; JSON values never hold them.
    if (!number || !std::isfinite(*number)) {
        return std::nullopt;
    }
    return number;
}

QByteArray compactDocument(const QJsonDocument& document)
{
    return document.toJson(QJsonDocument::Compact);
}

// One body for both kinds of document; `Result` decides which top level is accepted. On success
// *error keeps its old content, so callers must test the returned optional and not the text.
template <typename Result>
std::optional<Result> parseDocument(QByteArrayView bytes, QString* error)
{
    constexpr bool wantObject = std::is_same_v<Result, QJsonObject>;
    QJsonParseError parseError;
    // fromRawData() wraps the caller's bytes without a copy, so they must stay valid while the
    // parse runs.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(bytes.data(), bytes.size()), &parseError);
    QString sentence;
    // Tested first, since a failed parse yields a document that is neither object nor array and
    // would get the wrong sentence.
    if (parseError.error != QJsonParseError::NoError) {
        sentence = QStringLiteral("The JSON is malformed at byte %1: %2.")
                       .arg(parseError.offset)
                       .arg(parseError.errorString());
    } else if (wantObject && !document.isObject()) {
        sentence = QStringLiteral("The JSON is not an object.");
    } else if (!wantObject && !document.isArray()) {
        sentence = QStringLiteral("The JSON is not an array.");
    }
    // An empty sentence stands for success from here on.
    if (!sentence.isEmpty()) {
        if (error != nullptr) {
            *error = sentence;
        }
        return std::nullopt;
    }
    // `if constexpr` is needed because the two returns have different types and just one of them
    // converts to Result.
    if constexpr (wantObject) {
        return document.object();
    } else {
        return document.array();
    }
}

} // namespace

// Keeps its own QJsonObject, so the caller's may go away or change while the reader is in use.
JsonReader::JsonReader(const QJsonObject& object)
    : m_object(object)
{
}

// Runs the converter on whatever is under `key`. On failure the caller gets a default value: for
// {"n": "5"}, requiredInteger("n") returns 0, which only ok() tells apart from a stored 0.
template <typename Convert>
auto JsonReader::readRequired(QLatin1StringView key, Convert convert)
{
    // A missing key gives an Undefined value, which the converters refuse, so one test covers both
    // a missing key and a wrong type.
    const QJsonValue value = m_object.value(key);
    auto converted = convert(value);
    if (!converted) {
        m_ok = false;
    }
    using Value = typename decltype(converted)::value_type;
    return converted.value_or(Value{});
}

template <typename Convert>
auto JsonReader::readOptional(QLatin1StringView key, Convert convert)
{
    const QJsonValue value = m_object.value(key);
    // Takes the converter's own optional type, starting empty, so that both returns agree.
    decltype(convert(value)) converted;
    // Must come before convert(), which would refuse null and so mark an absent value as a
    // failure.
    if (value.isUndefined() || value.isNull()) {
        return converted;
    }
    converted = convert(value);
    if (!converted) {
        m_ok = false;
    }
    return converted;
}

QString JsonReader::requiredString(QLatin1StringView key)
{
    return readRequired(key, text);
}

double JsonReader::requiredDouble(QLatin1StringView key)
{
    return readRequired(key, finiteNumber);
}

qint64 JsonReader::requiredInteger(QLatin1StringView key)
{
    return readRequired(key, integralNumber);
}

bool JsonReader::requiredBool(QLatin1StringView key)
{
    return readRequired(key, boolean);
}

// A failed read returns the default Instant, 1970-01-01, so it looks like a real date until ok()
// is checked. The other required instants do the same, the one counted from 2001 included.
Instant JsonReader::requiredInstant1970(QLatin1StringView key)
{
    return readRequired(key, instant1970);
}

Instant JsonReader::requiredInstant2001(QLatin1StringView key)
{
    return readRequired(key, instant2001);
}

Instant JsonReader::requiredIsoInstant(QLatin1StringView key)
{
    return readRequired(key, isoInstant);
}

// Fields inside the returned object need a JsonReader of their own, whose failures do not reach
// this one's ok().
QJsonObject JsonReader::requiredObject(QLatin1StringView key)
{
    return readRequired(key, object);
}

// Checks that the value is an array and not what its entries are; objectArray() does that for
// lists of objects.
QJsonArray JsonReader::requiredArray(QLatin1StringView key)
{
    return readRequired(key, array);
}

std::optional<QString> JsonReader::optionalString(QLatin1StringView key)
{
    return readOptional(key, text);
}

std::optional<double> JsonReader::optionalDouble(QLatin1StringView key)
{
    return readOptional(key, finiteNumber);
}

std::optional<qint64> JsonReader::optionalInteger(QLatin1StringView key)
{
    return readOptional(key, integralNumber);
}

std::optional<bool> JsonReader::optionalBool(QLatin1StringView key)
{
    return readOptional(key, boolean);
}

std::optional<Instant> JsonReader::optionalInstant1970(QLatin1StringView key)
{
    return readOptional(key, instant1970);
}

std::optional<Instant> JsonReader::optionalInstant2001(QLatin1StringView key)
{
    return readOptional(key, instant2001);
}

// A text that is present but not a valid instant marks the reader failed; it is not treated as
// absent.
std::optional<Instant> JsonReader::optionalIsoInstant(QLatin1StringView key)
{
    return readOptional(key, isoInstant);
}

std::optional<QJsonObject> JsonReader::optionalObject(QLatin1StringView key)
{
    return readOptional(key, object);
}

std::optional<QJsonArray> JsonReader::optionalArray(QLatin1StringView key)
{
    return readOptional(key, array);
}

// Texts and numbers are taken; bools, null, arrays and objects end in finiteNumber() and give
// nullopt.
std::optional<double> looseDouble(const QJsonValue& value)
{
    if (value.isString()) {
        return looseDoubleText(value.toString());
    }
    return finiteNumber(value);
}

std::optional<qint64> looseInteger(const QJsonValue& value)
{
    if (!value.isString()) {
        return integralNumber(value);
    }
    // Digits alone parse exactly, even past 2^53; "42.0" is still the integer 42.
    if (const std::optional<qint64> whole = parseWhole<qint64>(value.toString())) {
        return whole;
    }
    // Reached when the text is not wholly a qint64. "1e3" becomes 1000 here, "42.5" is refused as
    // a fraction, and "9223372036854775808", which overflowed above, is refused by the range test.
    const std::optional<double> number = looseDoubleText(value.toString());
    return number ? integralNumber(QJsonValue(*number)) : std::nullopt;
}

std::optional<QJsonArray> objectArray(const QJsonValue& value)
{
    if (!value.isArray()) {
        return std::nullopt;
    }
    QJsonArray entries = value.toArray();
    // cbegin() and cend() avoid the detaching copy that begin() on a non-const, shared array can
    // cause.
    const bool allObjects = std::all_of(entries.cbegin(), entries.cend(),
                                        [](const QJsonValue& entry) { return entry.isObject(); });
    return allObjects ? std::optional<QJsonArray>(std::move(entries)) : std::nullopt;
}

// As in the other overloads, insert() replaces a value already stored under `key`, so the last
// call wins.
void JsonWriter::set(QLatin1StringView key, const QString& value)
{
    m_object.insert(key, value);
}

void JsonWriter::set(QLatin1StringView key, double value)
{
    // The key is left as it was, absent or with its earlier value, and a later good value does not
    // clear the failure.
    if (!std::isfinite(value)) {
        m_ok = false;
        return;
    }
    m_object.insert(key, value);
}

// Stored as an integer and not through double, so values above 2^53 stay exact.
void JsonWriter::set(QLatin1StringView key, qint64 value)
{
    m_object.insert(key, value);
}

void JsonWriter::set(QLatin1StringView key, int value)
{
    m_object.insert(key, value);
}

void JsonWriter::set(QLatin1StringView key, bool value)
{
    m_object.insert(key, value);
}

// Takes the way through the QJsonValue overload for its deep check; a direct insert would let in a
// non-finite number nested inside. Arrays do the same.
void JsonWriter::set(QLatin1StringView key, const QJsonObject& value)
{
    set(key, QJsonValue(value));
}

void JsonWriter::set(QLatin1StringView key, const QJsonArray& value)
{
    set(key, QJsonValue(value));
}

void JsonWriter::set(QLatin1StringView key, const QJsonValue& value)
{
    // Qt would write a non-finite number, however deep, as null and lose it silently.
    if (!allNumbersFinite(value)) {
        m_ok = false;
        return;
    }
    m_object.insert(key, value);
}

// Relies on the double overload to refuse a non-finite instant, as setInstant2001() does.
void JsonWriter::setInstant1970(QLatin1StringView key, Instant value)
{
    set(key, value.secondsSince1970);
}

void JsonWriter::setInstant2001(QLatin1StringView key, Instant value)
{
    set(key, value.secondsSince2001());
}

void JsonWriter::setIsoInstant(QLatin1StringView key, Instant value)
{
    // Needs its own test: toIso8601() answers a non-finite instant with an empty text, which set()
    // would store without failing.
    if (!value.isFinite()) {
        m_ok = false;
        return;
    }
    set(key, value.toIso8601());
}

QByteArray compact(const QJsonObject& object)
{
    return compactDocument(QJsonDocument(object));
}

QByteArray compact(const QJsonArray& array)
{
    return compactDocument(QJsonDocument(array));
}

QByteArray compact(const QJsonValue& value)
{
    if (value.isObject()) {
        return compact(value.toObject());
    }
    if (value.isArray()) {
        return compact(value.toArray());
    }
    // A document holds only objects and arrays: write a one-element array and unwrap it.
    const QByteArray wrapped = compact(QJsonArray{value});
    // Drops the brackets: true is written as "[true]", 6 bytes, and the 4 from index 1 are kept.
    return wrapped.mid(1, wrapped.size() - 2);
}

// Without a format, to_chars picks the shorter of plain and exponent form, so 100000 comes out as
// "1e+05". The longest result, such as "-1.7976931348623157e+308", has 24 characters and fits the
// buffer. No terminating zero is written, hence the explicit length.
QString numberText(double value)
{
    char buffer[32];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

std::optional<QJsonObject> parseObject(QByteArrayView bytes, QString* error)
{
    return parseDocument<QJsonObject>(bytes, error);
}

std::optional<QJsonArray> parseArray(QByteArrayView bytes, QString* error)
{
    return parseDocument<QJsonArray>(bytes, error);
}

} // namespace quillmere::base::json
