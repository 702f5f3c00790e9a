#include "base/JsonTextWriter.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

namespace quillmere::base::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Doubles in [-2^63, 2^63) convert to qint64 without overflow.
constexpr double kInteger64Limit = 9223372036854775808.0;

// The escape of an ASCII character that JSON does not take as it is; nullptr for the others.
// `scratch` holds a \u escape.
inline const char* asciiEscape(char16_t c, char (&scratch)[7], int& length)
{
    switch (c) {
    case u'"':
        length = 2;
        return "\\\"";
    case u'\\':
        length = 2;
        return "\\\\";
    case u'\n':
        length = 2;
        return "\\n";
    case u'\r':
        length = 2;
        return "\\r";
    case u'\t':
        length = 2;
        return "\\t";
    case u'\b':
        length = 2;
        return "\\b";
    case u'\f':
        length = 2;
        return "\\f";
    default:
        if (c >= 0x20) {
            return nullptr;
        }
        scratch[0] = '\\';
        scratch[1] = 'u';
        scratch[2] = '0';
        scratch[3] = '0';
        scratch[4] = kHex[c >> 4];
        scratch[5] = kHex[c & 0xF];
        length = 6;
        return scratch;
    }
}

char* writeUnicodeEscape(char* cursor, char16_t unit)
{
    *cursor++ = '\\';
    *cursor++ = 'u';
    *cursor++ = kHex[(unit >> 12) & 0xF];
    *cursor++ = kHex[(unit >> 8) & 0xF];
    *cursor++ = kHex[(unit >> 4) & 0xF];
    *cursor++ = kHex[unit & 0xF];
    return cursor;
}

bool needsEscape(char16_t c)
{
    return c < 0x20 || c == u'"' || c == u'\\';
}

// A character below 0x80, or one byte of UTF-8, at `cursor`; escaped when JSON needs it.
char* writeUnit(char* cursor, char16_t c)
{
    if (!needsEscape(c)) {
        *cursor++ = static_cast<char>(c);
        return cursor;
    }
    char scratch[7];
    int length = 0;
    const char* escape = asciiEscape(c, scratch, length);
    return std::copy(escape, escape + length, cursor);
}

// The most bytes the writers below put down for a text of `units` characters: a \u escape
// each, and the quotes.
qsizetype stringBound(qsizetype units)
{
    return units * 6 + 2;
}

// `text` as a JSON string at `cursor`, which has room for stringBound(text.size()) bytes;
// returns the end of what was written.
char* writeJsonString(char* cursor, QStringView text)
{
    *cursor++ = '"';
    const char16_t* source = text.utf16();
    const char16_t* const end = source + text.size();
    while (source != end) {
        const char16_t c = *source++;
        if (c < 0x80) {
            cursor = writeUnit(cursor, c);
        } else if (c < 0x800) {
            *cursor++ = static_cast<char>(0xC0 | (c >> 6));
            *cursor++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && source != end && QChar::isLowSurrogate(*source)) {
            const char32_t code = QChar::surrogateToUcs4(c, *source++);
            *cursor++ = static_cast<char>(0xF0 | (code >> 18));
            *cursor++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *cursor++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *cursor++ = static_cast<char>(0x80 | (code & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            // No UTF-8 form: the escape keeps the text readable JSON.
            cursor = writeUnicodeEscape(cursor, c);
        } else {
            *cursor++ = static_cast<char>(0xE0 | (c >> 12));
            *cursor++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *cursor++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *cursor++ = '"';
    return cursor;
}

// As writeJsonString(); Latin-1 beyond ASCII becomes two UTF-8 bytes.
char* writeJsonLatin1String(char* cursor, QLatin1StringView text)
{
    *cursor++ = '"';
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            cursor = writeUnit(cursor, c);
        } else {
            *cursor++ = static_cast<char>(0xC0 | (c >> 6));
            *cursor++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *cursor++ = '"';
    return cursor;
}

// For each byte, how many more bytes its escape takes (0: written as it is), and the letter
// after the backslash of a two-byte escape.
struct EscapeTable {
    unsigned char extra[256] = {};
    char letter[256] = {};

    constexpr EscapeTable()
    {
        for (int c = 0; c < 0x20; ++c) {
            extra[c] = 5; // \u00XX
        }
        constexpr std::pair<unsigned char, char> kShort[] = {{'"', '"'},  {'\\', '\\'}, {'\n', 'n'},
                                                             {'\r', 'r'}, {'\t', 't'},  {'\b', 'b'},
                                                             {'\f', 'f'}};
        for (const auto& [c, escaped] : kShort) {
            extra[c] = 1;
            letter[c] = escaped;
        }
    }
};
constexpr EscapeTable kEscapes;

// The exact size of `utf8` written as a JSON string: a large text (an indented answer inside a
// reply) is sized before writing rather than given room for six bytes each.
qsizetype utf8StringSize(QByteArrayView utf8)
{
    qsizetype size = utf8.size() + 2;
    for (const char byte : utf8) {
        size += kEscapes.extra[static_cast<unsigned char>(byte)];
    }
    return size;
}

char* writeJsonUtf8String(char* cursor, QByteArrayView utf8)
{
    *cursor++ = '"';
    for (const char byte : utf8) {
        const auto c = static_cast<unsigned char>(byte);
        switch (kEscapes.extra[c]) {
        case 0:
            *cursor++ = byte;
            break;
        case 1:
            *cursor++ = '\\';
            *cursor++ = kEscapes.letter[c];
            break;
        default:
            cursor = writeUnit(cursor, c);
        }
    }
    *cursor++ = '"';
    return cursor;
}

// Makes room for `extra` more bytes at the end of `out` and returns where they start; the
// caller shrinks `out` to what it wrote.
char* grow(QByteArray& out, qsizetype extra)
{
    const qsizetype used = out.size();
    if (out.capacity() < used + extra) {
        out.reserve(std::max(used + extra, out.capacity() * 2));
    }
    out.resize(used + extra);
    return out.data() + used;
}

void shrinkTo(QByteArray& out, const char* end)
{
    out.truncate(end - out.constData());
}

} // namespace

void appendJsonString(QByteArray& out, QStringView text)
{
    shrinkTo(out, writeJsonString(grow(out, stringBound(text.size())), text));
}

void appendJsonUtf8String(QByteArray& out, QByteArrayView utf8)
{
    shrinkTo(out, writeJsonUtf8String(grow(out, utf8StringSize(utf8)), utf8));
}

void appendJsonLatin1String(QByteArray& out, QLatin1StringView text)
{
    shrinkTo(out, writeJsonLatin1String(grow(out, stringBound(text.size())), text));
}

JsonTextWriter::JsonTextWriter(Layout layout, qsizetype reserve)
    : m_indented(layout == Layout::Indented)
{
    m_out.reserve(reserve);
}

// Every piece of text is written the same way: room for the most it can take, one pass of
// writing through a pointer, then the text cut to what was written. Appending piece by piece
// cost more than the rest of a large answer.
char* JsonTextWriter::reserve(qsizetype extra)
{
    // A separator takes a comma, a line feed and the indent.
    const qsizetype needed = m_size + extra + 2 + m_levels.size() * 4;
    if (needed > m_out.size()) {
        // The array is kept at its full capacity and m_size marks the end of the text, so
        // that writing a piece costs no call into QByteArray.
        m_out.resize(needed <= m_out.capacity() ? m_out.capacity()
                                                : std::max(needed, m_out.capacity() * 2));
    }
    return m_out.data() + m_size;
}

void JsonTextWriter::commit(const char* end)
{
    m_size = end - m_out.constData();
}

const QByteArray& JsonTextWriter::text() const
{
    m_out.truncate(m_size);
    return m_out;
}

QByteArray JsonTextWriter::take()
{
    Q_ASSERT(m_levels.isEmpty());
    m_out.truncate(m_size);
    m_size = 0;
    return std::exchange(m_out, QByteArray());
}

char* JsonTextWriter::lineBreak(char* cursor, qsizetype depth) const
{
    if (!m_indented) {
        return cursor;
    }
    *cursor++ = '\n';
    return std::fill_n(cursor, depth * 4, ' ');
}

char* JsonTextWriter::separator(char* cursor)
{
    Level& level = m_levels.last();
    if (!level.isEmpty) {
        *cursor++ = ',';
    }
    level.isEmpty = false;
    return lineBreak(cursor, m_levels.size());
}

char* JsonTextWriter::beforeValue(char* cursor)
{
    if (m_afterKey) {
        m_afterKey = false;
        return cursor;
    }
    if (m_levels.isEmpty()) {
        return cursor;
    }
    Q_ASSERT(!m_levels.last().isObject); // an object member needs its key first
    return separator(cursor);
}

char* JsonTextWriter::beforeKey(char* cursor)
{
    Q_ASSERT(!m_levels.isEmpty() && m_levels.last().isObject && !m_afterKey);
    return separator(cursor);
}

char* JsonTextWriter::afterKey(char* cursor)
{
    *cursor++ = ':';
    if (m_indented) {
        *cursor++ = ' ';
    }
    m_afterKey = true;
    return cursor;
}

void JsonTextWriter::checkKeyOrder(QStringView key)
{
#ifndef QT_NO_DEBUG
    Level& level = m_levels.last();
    Q_ASSERT(level.lastKey.isNull() || level.lastKey < key);
    level.lastKey = key.toString();
#else
    Q_UNUSED(key);
#endif
}

void JsonTextWriter::key(QLatin1StringView key)
{
#ifndef QT_NO_DEBUG
    checkKeyOrder(QString(key)); // a QString per key costs more than writing it
#endif
    char* cursor = beforeKey(reserve(stringBound(key.size()) + 2));
    cursor = writeJsonLatin1String(cursor, key);
    commit(afterKey(cursor));
}

void JsonTextWriter::key(QStringView key)
{
    checkKeyOrder(key);
    char* cursor = beforeKey(reserve(stringBound(key.size()) + 2));
    cursor = writeJsonString(cursor, key);
    commit(afterKey(cursor));
}

void JsonTextWriter::open(char bracket, bool isObject)
{
    char* cursor = beforeValue(reserve(1));
    *cursor++ = bracket;
    commit(cursor);
    m_levels.append(Level{isObject, true, {}});
}

void JsonTextWriter::close(char bracket, bool isObject)
{
    Q_ASSERT(!m_levels.isEmpty() && m_levels.last().isObject == isObject && !m_afterKey);
    Q_UNUSED(isObject);
    const bool wasEmpty = m_levels.last().isEmpty;
    m_levels.removeLast();
    char* cursor = reserve(1);
    if (!wasEmpty) {
        cursor = lineBreak(cursor, m_levels.size());
    }
    *cursor++ = bracket;
    commit(cursor);
}

void JsonTextWriter::beginObject()
{
    open('{', true);
}

void JsonTextWriter::endObject()
{
    close('}', true);
}

void JsonTextWriter::beginArray()
{
    open('[', false);
}

void JsonTextWriter::endArray()
{
    close(']', false);
}

void JsonTextWriter::string(QStringView text)
{
    commit(writeJsonString(beforeValue(reserve(stringBound(text.size()))), text));
}

void JsonTextWriter::string(QLatin1StringView text)
{
    commit(writeJsonLatin1String(beforeValue(reserve(stringBound(text.size()))), text));
}

void JsonTextWriter::utf8String(QByteArrayView utf8)
{
    commit(writeJsonUtf8String(beforeValue(reserve(utf8StringSize(utf8))), utf8));
}

void JsonTextWriter::number(double value)
{
    if (!std::isfinite(value)) {
        null();
        return;
    }
    // Whole numbers keep their integer form, also those a double holds beyond 2^53.
    if (std::trunc(value) == value && value >= -kInteger64Limit && value < kInteger64Limit) {
        integer(static_cast<qint64>(value));
        return;
    }
    constexpr qsizetype kMaxDigits = 32;
    char* const cursor = beforeValue(reserve(kMaxDigits));
    commit(std::to_chars(cursor, cursor + kMaxDigits, value).ptr);
}

void JsonTextWriter::integer(qint64 value)
{
    constexpr qsizetype kMaxDigits = 24;
    char* const cursor = beforeValue(reserve(kMaxDigits));
    commit(std::to_chars(cursor, cursor + kMaxDigits, value).ptr);
}

void JsonTextWriter::boolean(bool value)
{
    writeWord(value ? std::string_view("true") : std::string_view("false"));
}

void JsonTextWriter::null()
{
    writeWord("null");
}

void JsonTextWriter::rawValue(std::string_view json)
{
    writeWord(json);
}

void JsonTextWriter::writeWord(std::string_view word)
{
    char* const cursor = beforeValue(reserve(static_cast<qsizetype>(word.size())));
    commit(std::copy(word.begin(), word.end(), cursor));
}

} // namespace quillmere::base::json
