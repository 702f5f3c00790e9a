/*
 * Writes contract records as JSON and reads them back strictly, with calendar arithmetic of its
 * own for the dates. A writer works in one of two forms, fixed by its constructor: it fills a
 * QJsonObject, or it appends compact text to a byte buffer when m_text is set. In the text form
 * beginTextMember() notes where a member starts, the setter appends one value, and finishText()
 * sorts the members if needed and closes the object. Nested writers share one State, so a failure
 * deep down shows at the root. A reader clears m_ok on a bad field and returns a placeholder, so
 * ok() must be asked before the result is used.
 */
#include "widgets/contract/ContractJson.h"

#include "base/JsonTextWriter.h"

#include <QJsonDocument>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

namespace quillmere::widgets {

namespace {

// Calendar arithmetic on the proleptic Gregorian calendar in UTC, without time zone files: the
// agent tool server reads thousands of dates per call.
qint64 daysFromCivil(qint64 year, unsigned month, unsigned day)
{
    // Years are counted from March here, so that a leap day is the last day of its year and shifts
    // no later month. January and February therefore belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // An era is 400 years, or 146097 days, after which the calendar repeats. The subtraction makes
    // the division round down for negative years, where C++ would round towards zero.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // March is month 0 in this count, and (153 * m + 2) / 5 gives the days before month m: 0, 31,
    // 61 and so on. Adding -3 to an unsigned month wraps, yet comes out right modulo 2^32.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 the year becomes
    // 1969, so era 4, year 369 and day 306 give 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<qint64>(dayOfEra) - 719468;
}

struct CivilDate {
    qint64 year;
    unsigned month;
    unsigned day;
};

// The inverse of daysFromCivil(): takes days since 1970-01-01, moves them to the March-based count
// and undoes its steps one by one.
CivilDate civilFromDays(qint64 days)
{
    days += 719468;
    // Rounds down for days before 0000-03-01, which keeps dayOfEra within 0 to 146096 and its
    // unsigned conversion valid.
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out before dividing by 365. On the last day of an era, 146096, this is
    // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400, a year too many.
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the month formula of daysFromCivil(): day 30 gives 152 / 153 = 0, still March, and
    // day 31 gives 157 / 153 = 1, which is April 1.
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February go back to the civil year that follows their March-based one.
    return {static_cast<qint64>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// `month` must be 1 to 12, as it indexes the table unchecked; contractDateFromText() tests the
// month before it calls this. The leap rule makes 2000 a leap year but not 1900.
unsigned daysInMonth(qint64 year, unsigned month)
{
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The digits at text[from, from + count); -1 when any is not a digit.
int digits(QByteArrayView text, qsizetype from, qsizetype count)
{
    // Bounds are the caller's duty. At most four digits are asked for here, so the int cannot
    // overflow, and -1 can never be mistaken for a value read.
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// `value` in decimal, left-padded with zeros to `width` characters.
char* writeDigits(char* cursor, qint64 value, int width)
{
    // The longest 64-bit integer takes 20 characters with its sign, so std::to_chars() cannot run
    // out of room. It writes no terminating zero, hence the end pointer.
    char number[24];
    const char* const end = std::to_chars(number, number + sizeof number, value).ptr;
    for (auto length = end - number; length < width; ++length) {
        *cursor++ = '0';
    }
    return std::copy(static_cast<const char*>(number), end, cursor);
}

// Years 1 to 9999 are what the four-digit date form can hold.
bool isWritableDate(base::Instant instant)
{
    constexpr double kFirst = -62135596800.0; // 0001-01-01T00:00:00Z
    constexpr double kEnd = 253402300800.0;   // 10000-01-01T00:00:00Z
    // The upper bound is exclusive because fractions are dropped later: half a second before kEnd
    // still prints as 9999-12-31T23:59:59Z. Half a second before kFirst would fall into year 0, so
    // it is refused.
    return std::isfinite(instant.secondsSince1970) && instant.secondsSince1970 >= kFirst &&
           instant.secondsSince1970 < kEnd;
}

} // namespace

// The instant must be finite and its seconds must fit a qint64, since converting any other double
// is undefined. setDate() makes sure of this with isWritableDate() beforehand.
ContractDateChars::ContractDateChars(base::Instant instant)
{
    // Rounds down rather than towards zero, so that -0.5 becomes -1 and prints as
    // 1969-12-31T23:59:59Z, not as the first second of 1970.
    const auto seconds = static_cast<qint64>(std::floor(instant.secondsSince1970));
    // Also rounds down, so that secondOfDay is never negative: second -1 gives day -1 and second
    // 86399 of that day.
    const qint64 days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const qint64 secondOfDay = seconds - days * 86400;
    const CivilDate date = civilFromDays(days);
    char* cursor = writeDigits(m_text, date.year, 4);
    *cursor++ = '-';
    cursor = writeDigits(cursor, date.month, 2);
    *cursor++ = '-';
    cursor = writeDigits(cursor, date.day, 2);
    *cursor++ = 'T';
    cursor = writeDigits(cursor, secondOfDay / 3600, 2);
    *cursor++ = ':';
    cursor = writeDigits(cursor, secondOfDay / 60 % 60, 2);
    *cursor++ = ':';
    cursor = writeDigits(cursor, secondOfDay % 60, 2);
    *cursor++ = 'Z';
    // The buffer gets no terminating zero; text() relies on this length alone.
    m_size = cursor - m_text;
}

QString contractDateText(base::Instant instant)
{
    // QString copies the characters before the temporary buffer goes away at the end of the
    // statement.
    return QString(ContractDateChars(instant).text());
}

std::optional<base::Instant> contractDate(const QJsonValue& value)
{
    if (!value.isString()) {
        return std::nullopt;
    }
    const QString text = value.toString();
    // This length test also protects the fixed buffer below, which the loop fills by the index of
    // the text.
    if (text.size() != 20) {
        return std::nullopt;
    }
    char ascii[20];
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A character beyond ASCII can be no digit nor separator; 0 refuses it just the same.
        ascii[i] = c < 0x80 ? static_cast<char>(c) : '\0';
    }
    return contractDateFromText(QByteArrayView(ascii, sizeof ascii));
}

std::optional<base::Instant> contractDateFromText(QByteArrayView text)
{
    // Exactly yyyy-MM-ddTHH:mm:ssZ.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    // A -1 from digits() fails the lower bounds, so non-digits need no test of their own. The
    // month is checked before daysInMonth() uses it. 2023-02-29 is refused, as is a leap second
    // written as 60.
    if (year < 1 || month < 1 || month > 12 || day < 1 ||
        static_cast<unsigned>(day) > daysInMonth(year, static_cast<unsigned>(month)) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    const qint64 days =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // The sum is made in 64-bit integers, and even the last second of year 9999 is far below 2^53,
    // so the double holds it exactly.
    return base::Instant::fromSecondsSince1970(
        static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second));
}

std::optional<qint64> contractInteger(double number, std::optional<qint64> exact)
{
    // The exact integer wins because a double may already have rounded it: 9007199254740993 would
    // come back as 9007199254740992.
    if (exact) {
        return exact;
    }
    // 2^63 is exact as a double; a whole number outside [-2^63, 2^63) has no 64-bit integer.
    constexpr double kBound = 9223372036854775808.0;
    // Turns away 3.5, NaN and the infinities, and keeps the cast below defined. -2^63 itself
    // passes, while 2^63 does not.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -kBound ||
        number >= kBound) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

namespace {

void appendIntegerText(QByteArray& out, qint64 value)
{
    char digits[24];
    const char* const end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out.append(digits, end - digits);
}

// A finite number as QJsonDocument writes it: a whole number up to 2^53 in its integer form
// (-0 as 0), any other in the shortest form of QByteArray::number.
void appendNumberText(QByteArray& out, double value)
{
    // `value` must be finite, as JSON has no form for anything else; the callers clean or test it
    // first. Within this bound the cast is exact, so 5.0 is written as 5.
    constexpr double kExactWhole = 9007199254740992.0; // 2^53
    if (std::trunc(value) == value && std::abs(value) <= kExactWhole) {
        appendIntegerText(out, static_cast<qint64>(value));
        return;
    }
    out.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

// Key order as QJsonObject keeps it: by UTF-16 code unit, which for Latin-1 is by byte.
bool latin1KeyLess(QLatin1StringView a, QLatin1StringView b)
{
    // Where char is signed, a Latin-1 letter such as 0xE9 would be negative and sort before the
    // ASCII ones; comparing as unsigned char prevents that.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

} // namespace

ContractWriter::ContractWriter()
    : m_state(std::make_shared<State>())
{
}

// Sharing the state lets a nested record's failure or cleaned number be seen from the root writer.
ContractWriter::ContractWriter(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

// The brace is opened at once, so finishText() must be called exactly once to close it. The writer
// keeps a pointer to `text`, which must outlive it.
ContractWriter::ContractWriter(std::shared_ptr<State> state, QByteArray& text)
    : m_state(std::move(state))
    , m_text(&text)
{
    m_text->append('{');
}

QByteArray& ContractWriter::beginTextMember(QLatin1StringView key)
{
    QByteArray& out = *m_text;
    if (!m_members.isEmpty()) {
        out.append(',');
    }
    // The offset is taken after the comma, and finishText() counts on that when it cuts members
    // apart. The key is kept as a view, so its characters must live until then.
    m_members.append(TextMember{key, out.size()});
    // Plain ASCII keys skip the escaping. Bytes from 0x80 up fail this test whether char is signed
    // or not, and take the slower path.
    const bool plain = std::all_of(key.begin(), key.end(), [](char c) {
        return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    });
    if (plain) {
        out.append('"').append(key.data(), key.size()).append("\":", 2);
    } else {
        base::json::appendJsonLatin1String(out, key);
        out.append(':');
    }
    // The caller must append exactly one JSON value before the next member begins, or the text is
    // no longer valid JSON.
    return out;
}

void ContractWriter::finishText()
{
    QByteArray& out = *m_text;
    // Looks for neighbours that are not strictly ascending, so two equal keys in a row also lead
    // to the rewrite. An object with no members or one counts as sorted, so first() below never
    // meets an empty list.
    const bool sorted =
        std::adjacent_find(m_members.cbegin(), m_members.cend(), [](const auto& a, const auto& b) {
            return !latin1KeyLess(a.key, b.key);
        }) == m_members.cend();
    if (!sorted) {
        // Members are rewritten in key order from a copy of their text.
        const qsizetype start = m_members.first().begin;
        const QByteArray written = out.mid(start);
        // A member ends one character before the next begins, which leaves out the comma. In
        // {"b":1,"a":2 the members begin at 1 and 7, so the first spans 0 to 7 - 1 - 1 = 5 of the
        // copy: "b":1.
        const auto memberText = [&](qsizetype i) {
            const qsizetype begin = m_members[i].begin - start;
            const qsizetype end =
                i + 1 < m_members.size() ? m_members[i + 1].begin - 1 - start : written.size();
            return QByteArrayView(written.constData() + begin, end - begin);
        };
        QVarLengthArray<qsizetype, 16> order(m_members.size());
        std::iota(order.begin(), order.end(), 0);
        // Stability matters: equal keys stay in the order they were written, so the last of a run
        // is the latest value.
        std::stable_sort(order.begin(), order.end(), [this](qsizetype a, qsizetype b) {
            return latin1KeyLess(m_members[a].key, m_members[b].key);
        });
        // Cuts back to just after this object's own brace; whatever enclosing records have already
        // written stays.
        out.truncate(start);
        bool first = true;
        for (qsizetype n = 0; n < order.size(); ++n) {
            // A key set twice keeps its last value, as QJsonObject::insert does.
            if (n + 1 < order.size() && m_members[order[n + 1]].key == m_members[order[n]].key) {
                continue;
            }
            // A flag is needed instead of n > 0, because the first entries in order may be skipped
            // as duplicates.
            if (!first) {
                out.append(',');
            }
            first = false;
            out.append(memberText(order[n]));
        }
    }
    out.append('}');
}

void ContractWriter::insert(QLatin1StringView key, const QJsonValue& value)
{
    if (m_text) {
        // QJsonDocument takes an array or object as its root, so a bare value is wrapped in an
        // array and the two brackets are cut off: [true] gives true.
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        beginTextMember(key).append(wrapped.constData() + 1, wrapped.size() - 2);
        return;
    }
    m_object.insert(key, value);
}

double ContractWriter::cleanNumber(double value)
{
    if (std::isfinite(value)) {
        return value;
    }
    // The mark goes to the shared state, so cleaned() reports it on the root writer too.
    m_state->cleaned = true;
    return 0.0;
}

void ContractWriter::set(QLatin1StringView key, const QString& value)
{
    if (m_text) {
        base::json::appendJsonString(beginTextMember(key), value);
        return;
    }
    m_object.insert(key, value);
}

void ContractWriter::set(QLatin1StringView key, bool value)
{
    if (m_text) {
        beginTextMember(key).append(value ? "true" : "false");
        return;
    }
    m_object.insert(key, value);
}

void ContractWriter::setInteger(QLatin1StringView key, qint64 value)
{
    if (m_text) {
        // The value never passes through a double, so integers beyond 2^53 keep all their digits.
        appendIntegerText(beginTextMember(key), value);
        return;
    }
    m_object.insert(key, value);
}

void ContractWriter::setNumber(QLatin1StringView key, double value)
{
    if (m_text) {
        // The two arguments may be evaluated in either order; that is harmless, as cleanNumber()
        // touches the shared state and not the text.
        appendNumberText(beginTextMember(key), cleanNumber(value));
        return;
    }
    m_object.insert(key, cleanNumber(value));
}

void ContractWriter::setDate(QLatin1StringView key, base::Instant value)
{
    // Tested before the member begins, since a key already in the text could not be left without a
    // value.
    if (!isWritableDate(value)) {
        fail();
        return;
    }
    if (m_text) {
        base::json::appendJsonLatin1String(beginTextMember(key), ContractDateChars(value).text());
        return;
    }
    m_object.insert(key, contractDateText(value));
}

void ContractWriter::setOptional(QLatin1StringView key, const std::optional<QString>& value)
{
    // An unset value leaves out the key altogether; null is not written.
    if (value) {
        set(key, *value);
    }
}

void ContractWriter::setOptional(QLatin1StringView key, const std::optional<bool>& value)
{
    if (value) {
        set(key, *value);
    }
}

void ContractWriter::setOptionalInteger(QLatin1StringView key, const std::optional<qint64>& value)
{
    if (value) {
        setInteger(key, *value);
    }
}

void ContractWriter::setOptionalNumber(QLatin1StringView key, const std::optional<double>& value)
{
    if (!value) {
        return;
    }
    // Unlike setNumber(), which writes 0, this drops the key. The test must come before
    // beginTextMember(), which would already have written it.
    if (!std::isfinite(*value)) {
        m_state->cleaned = true;
        return;
    }
    if (m_text) {
        appendNumberText(beginTextMember(key), *value);
        return;
    }
    m_object.insert(key, *value);
}

void ContractWriter::setOptionalDate(QLatin1StringView key,
                                     const std::optional<base::Instant>& value)
{
    if (value) {
        setDate(key, *value);
    }
}

void ContractWriter::setStrings(QLatin1StringView key, const QList<QString>& values)
{
    if (m_text) {
        appendTextList(beginTextMember(key), values, [](QByteArray& out, const QString& value) {
            base::json::appendJsonString(out, value);
        });
        return;
    }
    m_object.insert(key, QJsonArray::fromStringList(values));
}

void ContractWriter::setIntegers(QLatin1StringView key, const QList<qint64>& values)
{
    if (m_text) {
        appendTextList(beginTextMember(key), values, appendIntegerText);
        return;
    }
    QJsonArray array;
    for (const qint64 value : values) {
        array.append(value);
    }
    m_object.insert(key, array);
}

void ContractWriter::setNumbers(QLatin1StringView key, const std::vector<double>& values)
{
    if (m_text) {
        // Non-finite entries become 0 instead of being dropped, so the list keeps its length and
        // indexes.
        appendTextList(beginTextMember(key), values, [this](QByteArray& out, double value) {
            appendNumberText(out, cleanNumber(value));
        });
        return;
    }
    QJsonArray array;
    for (const double value : values) {
        array.append(cleanNumber(value));
    }
    m_object.insert(key, array);
}

void ContractWriter::setOptionalNumbers(QLatin1StringView key,
                                        const QList<std::optional<double>>& values)
{
    if (m_text) {
        appendTextList(beginTextMember(key), values,
                       [this](QByteArray& out, const std::optional<double>& value) {
                           if (value && std::isfinite(*value)) {
                               appendNumberText(out, *value);
                           } else {
                               // An entry that was absent from the start does not count as
                               // cleaned. For 1.5, absent and NaN the text is [1.5,null,null], and
                               // the NaN alone sets the mark.
                               m_state->cleaned = m_state->cleaned || value.has_value();
                               out.append("null");
                           }
                       });
        return;
    }
    QJsonArray array;
    for (const std::optional<double>& value : values) {
        if (value && std::isfinite(*value)) {
            array.append(*value);
        } else {
            m_state->cleaned = m_state->cleaned || value.has_value();
            array.append(QJsonValue::Null);
        }
    }
    m_object.insert(key, array);
}

void ContractWriter::setIntegerMap(QLatin1StringView key, const QMap<QString, qint64>& values)
{
    if (m_text) {
        // A QMap walks its keys in the order QJsonObject keeps them.
        QByteArray& out = beginTextMember(key);
        // The braces are written by hand without a nested writer: the keys are sorted and unique,
        // so nothing needs reordering.
        out.append('{');
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (it != values.cbegin()) {
                out.append(',');
            }
            base::json::appendJsonString(out, it.key());
            out.append(':');
            appendIntegerText(out, it.value());
        }
        out.append('}');
        return;
    }
    QJsonObject object;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        object.insert(it.key(), it.value());
    }
    m_object.insert(key, object);
}

// The object is held by value, so the reader does not depend on the caller's object staying alive.
ContractReader::ContractReader(const QJsonObject& object)
    : m_object(object)
{
}

std::optional<qint64> ContractReader::integer(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // Qt keeps an integer literal exact; toInteger() gives it, or the fallback for anything else.
    constexpr qint64 kNotExact = std::numeric_limits<qint64>::min();
    // The smallest 64-bit integer doubles as the marker for "not exact". A literal of that very
    // value still reads correctly, because -2^63 is exact as a double and contractInteger()
    // accepts it from there.
    const qint64 exact = value.toInteger(kNotExact);
    return contractInteger(value.toDouble(),
                           exact != kNotExact ? std::optional(exact) : std::nullopt);
}

QString ContractReader::requiredString(QLatin1StringView key)
{
    const QJsonValue value = m_object.value(key);
    // A missing key yields an undefined value, so this one test covers missing, null and wrongly
    // typed fields.
    if (!value.isString()) {
        // Nothing here sets m_ok back to true, so one bad field fails the record however many good
        // ones follow.
        m_ok = false;
        return {};
    }
    return value.toString();
}

double ContractReader::requiredNumber(QLatin1StringView key)
{
    const QJsonValue value = m_object.value(key);
    if (!value.isDouble()) {
        m_ok = false;
        return 0.0;
    }
    return value.toDouble();
}

qint64 ContractReader::requiredInteger(QLatin1StringView key)
{
    // Both 5 and 5.0 are accepted, while 5.5 fails the reader.
    const std::optional<qint64> value = integer(m_object.value(key));
    if (!value) {
        m_ok = false;
        return 0;
    }
    return *value;
}

bool ContractReader::requiredBool(QLatin1StringView key)
{
    const QJsonValue value = m_object.value(key);
    if (!value.isBool()) {
        m_ok = false;
        return false;
    }
    return value.toBool();
}

base::Instant ContractReader::requiredDate(QLatin1StringView key)
{
    const std::optional<base::Instant> value = contractDate(m_object.value(key));
    if (!value) {
        m_ok = false;
        return {};
    }
    return *value;
}

std::optional<QString> ContractReader::optionalString(QLatin1StringView key)
{
    const QJsonValue value = m_object.value(key);
    if (isAbsent(value)) {
        return std::nullopt;
    }
    // With absence ruled out, requiredString() can fail on a wrong type alone. The result is then
    // an empty string rather than std::nullopt, with the reader marked failed.
    return requiredString(key);
}

std::optional<double> ContractReader::optionalNumber(QLatin1StringView key)
{
    if (isAbsent(m_object.value(key))) {
        return std::nullopt;
    }
    return requiredNumber(key);
}

std::optional<qint64> ContractReader::optionalInteger(QLatin1StringView key)
{
    if (isAbsent(m_object.value(key))) {
        return std::nullopt;
    }
    return requiredInteger(key);
}

std::optional<bool> ContractReader::optionalBool(QLatin1StringView key)
{
    if (isAbsent(m_object.value(key))) {
        return std::nullopt;
    }
    return requiredBool(key);
}

std::optional<base::Instant> ContractReader::optionalDate(QLatin1StringView key)
{
    if (isAbsent(m_object.value(key))) {
        return std::nullopt;
    }
    return requiredDate(key);
}

// std::nullopt has two meanings here: an optional key that is absent, which leaves m_ok alone, or
// a value that is no array, which clears it. With `required` set, a missing or null key is the
// second case.
std::optional<QJsonArray> ContractReader::array(QLatin1StringView key, bool required)
{
    const QJsonValue value = m_object.value(key);
    if (!required && isAbsent(value)) {
        return std::nullopt;
    }
    if (!value.isArray()) {
        m_ok = false;
        return std::nullopt;
    }
    return value.toArray();
}

QList<QString> ContractReader::requiredStrings(QLatin1StringView key)
{
    const std::optional<QJsonArray> values = array(key, true);
    QList<QString> strings;
    if (!values) {
        return strings;
    }
    strings.reserve(values->size());
    for (const QJsonValue& value : *values) {
        // One wrong element, null included, discards the whole list, so a shortened list is never
        // returned.
        if (!value.isString()) {
            m_ok = false;
            return {};
        }
        strings.append(value.toString());
    }
    return strings;
}

std::optional<QList<QString>> ContractReader::optionalStrings(QLatin1StringView key)
{
    // A missing or null key gives std::nullopt, whereas an empty array gives a list with no
    // entries; callers can tell the two apart.
    if (isAbsent(m_object.value(key))) {
        return std::nullopt;
    }
    return requiredStrings(key);
}

std::vector<double> ContractReader::requiredNumbers(QLatin1StringView key)
{
    const std::optional<QJsonArray> values = array(key, true);
    std::vector<double> numbers;
    if (!values) {
        return numbers;
    }
    numbers.reserve(static_cast<size_t>(values->size()));
    for (const QJsonValue& value : *values) {
        if (!value.isDouble()) {
            m_ok = false;
            return {};
        }
        numbers.push_back(value.toDouble());
    }
    return numbers;
}

QList<qint64> ContractReader::requiredIntegers(QLatin1StringView key)
{
    const std::optional<QJsonArray> values = array(key, true);
    QList<qint64> numbers;
    if (!values) {
        return numbers;
    }
    numbers.reserve(values->size());
    for (const QJsonValue& value : *values) {
        // Elements follow the same rule as requiredInteger(), so 2.0 is taken as 2 and 2.5
        // discards the list.
        const std::optional<qint64> number = integer(value);
        if (!number) {
            m_ok = false;
            return {};
        }
        numbers.append(*number);
    }
    return numbers;
}

std::optional<QList<qint64>> ContractReader::optionalIntegers(QLatin1StringView key)
{
    if (isAbsent(m_object.value(key))) {
        return std::nullopt;
    }
    return requiredIntegers(key);
}

QList<std::optional<double>> ContractReader::requiredOptionalNumbers(QLatin1StringView key)
{
    const std::optional<QJsonArray> values = array(key, true);
    QList<std::optional<double>> numbers;
    if (!values) {
        return numbers;
    }
    numbers.reserve(values->size());
    for (const QJsonValue& value : *values) {
        // A null keeps its place as an empty entry, matching what setOptionalNumbers() writes; a
        // string or other type still fails the list.
        if (value.isNull()) {
            numbers.append(std::nullopt);
        } else if (value.isDouble()) {
            numbers.append(value.toDouble());
        } else {
            m_ok = false;
            return {};
        }
    }
    return numbers;
}

QMap<QString, qint64> ContractReader::requiredIntegerMap(QLatin1StringView key)
{
    const QJsonValue value = m_object.value(key);
    QMap<QString, qint64> map;
    if (!value.isObject()) {
        m_ok = false;
        return map;
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const std::optional<qint64> number = integer(it.value());
        // One value that is no integer empties the whole result, so a partly filled map never
        // reaches the caller.
        if (!number) {
            m_ok = false;
            return {};
        }
        map.insert(it.key(), *number);
    }
    return map;
}

} // namespace quillmere::widgets
