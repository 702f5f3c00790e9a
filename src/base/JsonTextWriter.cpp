#include "base/JsonTextWriter.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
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

} // namespace

void appendJsonString(QByteArray& out, QStringView text)
{
    // Six bytes is the longest any UTF-16 unit becomes (a \u escape); a pair takes four.
    char* const start = grow(out, text.size() * 6 + 2);
    char* cursor = start;
    *cursor++ = '"';
    const char16_t* source = text.utf16();
    const char16_t* const end = source + text.size();
    while (source != end) {
        const char16_t c = *source++;
        if (c < 0x80) {
            char scratch[7];
            int length = 0;
            if (const char* escape = asciiEscape(c, scratch, length)) {
                for (int i = 0; i < length; ++i) {
                    *cursor++ = escape[i];
                }
            } else {
                *cursor++ = static_cast<char>(c);
            }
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
    out.truncate(out.size() - (text.size() * 6 + 2) + (cursor - start));
}

void appendJsonUtf8String(QByteArray& out, QByteArrayView utf8)
{
    out.append('"');
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(utf8.data() + runStart, i - runStart);
        runStart = i + 1;
        char scratch[7];
        int length = 0;
        const char* escape = asciiEscape(c, scratch, length);
        out.append(escape, length);
    }
    out.append(utf8.data() + runStart, utf8.size() - runStart);
    out.append('"');
}

void appendJsonLatin1String(QByteArray& out, QLatin1StringView text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            appendJsonString(out, QString(text));
            return;
        }
    }
    appendJsonUtf8String(out, QByteArrayView(text.data(), text.size()));
}

JsonTextWriter::JsonTextWriter(Layout layout, qsizetype reserve)
    : m_indented(layout == Layout::Indented)
{
    m_out.reserve(reserve);
}

QByteArray JsonTextWriter::take()
{
    Q_ASSERT(m_levels.isEmpty());
    return std::exchange(m_out, QByteArray());
}

void JsonTextWriter::newline(qsizetype depth)
{
    if (m_indented) {
        m_out.append('\n');
        m_out.append(depth * 4, ' ');
    }
}

void JsonTextWriter::beforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_levels.isEmpty()) {
        return;
    }
    Level& level = m_levels.last();
    Q_ASSERT(!level.isObject); // an object member needs its key first
    if (!level.isEmpty) {
        m_out.append(',');
    }
    level.isEmpty = false;
    newline(m_levels.size());
}

void JsonTextWriter::beforeKey()
{
    Q_ASSERT(!m_levels.isEmpty() && m_levels.last().isObject && !m_afterKey);
    Level& level = m_levels.last();
    if (!level.isEmpty) {
        m_out.append(',');
    }
    level.isEmpty = false;
    newline(m_levels.size());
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
    beforeKey();
    checkKeyOrder(QString(key));
    appendJsonLatin1String(m_out, key);
    m_out.append(m_indented ? ": " : ":");
    m_afterKey = true;
}

void JsonTextWriter::key(QStringView key)
{
    beforeKey();
    checkKeyOrder(key);
    appendJsonString(m_out, key);
    m_out.append(m_indented ? ": " : ":");
    m_afterKey = true;
}

void JsonTextWriter::open(char bracket, bool isObject)
{
    beforeValue();
    m_out.append(bracket);
    m_levels.append(Level{isObject, true, {}});
}

void JsonTextWriter::close(char bracket, bool isObject)
{
    Q_ASSERT(!m_levels.isEmpty() && m_levels.last().isObject == isObject && !m_afterKey);
    Q_UNUSED(isObject);
    const bool wasEmpty = m_levels.last().isEmpty;
    m_levels.removeLast();
    if (!wasEmpty) {
        newline(m_levels.size());
    }
    m_out.append(bracket);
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
    beforeValue();
    appendJsonString(m_out, text);
}

void JsonTextWriter::string(QLatin1StringView text)
{
    beforeValue();
    appendJsonLatin1String(m_out, text);
}

void JsonTextWriter::utf8String(QByteArrayView utf8)
{
    beforeValue();
    appendJsonUtf8String(m_out, utf8);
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
    beforeValue();
    char buffer[32];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr - buffer);
}

void JsonTextWriter::integer(qint64 value)
{
    beforeValue();
    char buffer[24];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr - buffer);
}

void JsonTextWriter::boolean(bool value)
{
    beforeValue();
    m_out.append(value ? "true" : "false");
}

void JsonTextWriter::null()
{
    beforeValue();
    m_out.append("null");
}

} // namespace quillmere::base::json
