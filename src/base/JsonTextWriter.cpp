#include "base/JsonTextWriter.h"

#include "base/JsonNumberText.h"

#include <QString>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmere::base::json {

namespace {

using detail::kMaxIntegerChars;
using detail::writeInteger;
using detail::writeShortDecimal;

constexpr char kHex[] = "0123456789abcdef";

// Doubles in [-2^63, 2^63) convert to qint64 without overflow.
constexpr double kInteger64Limit = 9223372036854775808.0;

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

// The escape of a character as it stands inside a string that is itself the content of a JSON
// string (kInText): its backslash doubled, and a quote or backslash after it escaped as well.
template <bool kInText>
inline char* writeEscapeStart(char* cursor)
{
    *cursor++ = '\\';
    if constexpr (kInText) {
        *cursor++ = '\\';
    }
    return cursor;
}

template <bool kInText = false>
char* writeUnicodeEscapeOf(char* cursor, char16_t unit)
{
    if constexpr (kInText) {
        *cursor++ = '\\';
    }
    return writeUnicodeEscape(cursor, unit);
}

// A character below 0x80, or one byte of UTF-8, at `cursor`; escaped when JSON needs it.
template <bool kInText = false>
inline char* writeByte(char* cursor, unsigned char c)
{
    switch (kEscapes.extra[c]) {
    case 0:
        *cursor++ = static_cast<char>(c);
        return cursor;
    case 1: {
        const char letter = kEscapes.letter[c];
        cursor = writeEscapeStart<kInText>(cursor);
        if (kInText && (letter == '"' || letter == '\\')) {
            *cursor++ = '\\';
        }
        *cursor++ = letter;
        return cursor;
    }
    default:
        return writeUnicodeEscapeOf<kInText>(cursor, c);
    }
}

// Texts are tested eight bytes at a time: most of them need no escape for long runs, and a
// run is copied as it is. Each test below sets the high bit of exactly the bytes it matches.
using Word = std::uint64_t;
constexpr Word kEveryByte = 0x0101010101010101;
constexpr Word kHighBits = 0x8080808080808080;
constexpr Word kLowBits = 0x7F7F7F7F7F7F7F7F;

constexpr Word zeroBytes(Word word)
{
    return ~(((word & kLowBits) + kLowBits) | word) & kHighBits;
}

constexpr Word controlBytes(Word word)
{
    return ~(((word & kLowBits) + kEveryByte * (0x80 - 0x20)) | word) & kHighBits;
}

// Controls, quotes and backslashes; bytes beyond ASCII are written as they are.
constexpr Word escapedBytes(Word word)
{
    return controlBytes(word) | zeroBytes(word ^ (kEveryByte * '"')) |
           zeroBytes(word ^ (kEveryByte * '\\'));
}

template <typename Unit>
Word loadWord(const Unit* source)
{
    Word word;
    std::memcpy(&word, source, sizeof(word));
    return word;
}

// Lambdas rather than functions, so that each writer below is made with its test inline.
constexpr auto isPlainUtf8 = [](Word word) { return escapedBytes(word) == 0; };

constexpr auto isPlainAscii = [](Word word) {
    return ((word & kHighBits) | escapedBytes(word)) == 0;
};

// Four UTF-16 units below 0x80, none escaped; the test looks at the low byte of each.
constexpr auto isPlainAsciiUtf16 = [](Word word) {
    constexpr Word kNonAscii = 0xFF80FF80FF80FF80;
    constexpr Word kLowByteHighBits = 0x0080008000800080;
    return (word & kNonAscii) == 0 && (escapedBytes(word) & kLowByteHighBits) == 0;
};

// Writes the units of a plain word at `cursor`: bytes as they are, UTF-16 units below 0x80 as
// one byte each. The narrowing gives the units in memory order on either byte order.
template <typename Unit>
char* storeWord(char* cursor, Word word)
{
    if constexpr (sizeof(Unit) == 1) {
        std::memcpy(cursor, &word, sizeof(word));
        return cursor + sizeof(word);
    } else {
        word = (word | (word >> 8)) & 0x0000FFFF0000FFFF;
        const auto bytes = static_cast<std::uint32_t>(word | (word >> 16));
        std::memcpy(cursor, &bytes, sizeof(bytes));
        return cursor + sizeof(bytes);
    }
}

// Fewer units than a word holds, shifted into a word of letters; the tests look at each unit
// alone, in any order. Built in a register: a word read back from units just stored in memory
// waits for the stores.
template <typename Unit>
Word paddedWord(const Unit* source, const Unit* const end)
{
    constexpr int kBits = 8 * sizeof(Unit);
    Word word = (kEveryByte * 'a') & (sizeof(Unit) == 1 ? ~Word(0) : 0x00FF00FF00FF00FF);
    for (; source != end; ++source) {
        word = (word << kBits) | static_cast<std::make_unsigned_t<Unit>>(*source);
    }
    return word;
}

// [source, end) at `cursor`: a word of units that `isPlain` accepts is copied, the others go
// through `writeUnit`, which advances `source` past what it wrote (it may pass the word's end
// by one unit, never `end`).
template <typename Unit, typename IsPlain, typename WriteUnit>
char* writeWords(char* cursor, const Unit* source, const Unit* const end, IsPlain isPlain,
                 WriteUnit writeUnit)
{
    constexpr qsizetype kUnits = sizeof(Word) / sizeof(Unit);
    const bool hasWord = end - source >= kUnits;
    while (end - source >= kUnits) {
        const Word word = loadWord(source);
        if (isPlain(word)) {
            cursor = storeWord<Unit>(cursor, word);
            source += kUnits;
            continue;
        }
        const Unit* const wordEnd = source + kUnits;
        while (source < wordEnd) {
            cursor = writeUnit(cursor, source, end);
        }
    }
    // The last units are tested as the end of the text's last word, overlapping the one before;
    // a text shorter than a word (most keys) is tested padded with letters.
    if (source != end && isPlain(hasWord ? loadWord(end - kUnits) : paddedWord(source, end))) {
        for (; source != end; ++source) {
            *cursor++ = static_cast<char>(*source);
        }
    }
    while (source != end) {
        cursor = writeUnit(cursor, source, end);
    }
    return cursor;
}

// One character of UTF-16 text (two units for a surrogate pair) as UTF-8.
template <bool kInText>
char* writeUtf16Unit(char* cursor, const char16_t*& source, const char16_t* end)
{
    const char16_t c = *source++;
    if (c < 0x80) {
        return writeByte<kInText>(cursor, static_cast<unsigned char>(c));
    }
    if (c < 0x800) {
        *cursor++ = static_cast<char>(0xC0 | (c >> 6));
        *cursor++ = static_cast<char>(0x80 | (c & 0x3F));
        return cursor;
    }
    if (QChar::isHighSurrogate(c) && source != end && QChar::isLowSurrogate(*source)) {
        const char32_t code = QChar::surrogateToUcs4(c, *source++);
        *cursor++ = static_cast<char>(0xF0 | (code >> 18));
        *cursor++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *cursor++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *cursor++ = static_cast<char>(0x80 | (code & 0x3F));
        return cursor;
    }
    if (QChar::isSurrogate(c)) {
        // No UTF-8 form: the escape keeps the text readable JSON.
        return writeUnicodeEscapeOf<kInText>(cursor, c);
    }
    *cursor++ = static_cast<char>(0xE0 | (c >> 12));
    *cursor++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *cursor++ = static_cast<char>(0x80 | (c & 0x3F));
    return cursor;
}

// The most bytes the writers below put down for a text of `units` characters: a \u escape
// each, with its backslash escaped inside a text, and the quotes, escaped as well.
qsizetype stringBound(qsizetype units)
{
    return units * 7 + 4;
}

// A string's quote; inside a text, escaped.
template <bool kInText>
char* writeQuote(char* cursor)
{
    if constexpr (kInText) {
        *cursor++ = '\\';
    }
    *cursor++ = '"';
    return cursor;
}

// `text` as a JSON string at `cursor`, which has room for stringBound(text.size()) bytes;
// returns the end of what was written.
template <bool kInText = false>
char* writeJsonString(char* cursor, QStringView text)
{
    cursor = writeQuote<kInText>(cursor);
    const char16_t* const source = text.utf16();
    cursor = writeWords(cursor, source, source + text.size(), isPlainAsciiUtf16,
                        writeUtf16Unit<kInText>);
    return writeQuote<kInText>(cursor);
}

// As writeJsonString(); Latin-1 beyond ASCII becomes two UTF-8 bytes.
template <bool kInText = false>
char* writeJsonLatin1String(char* cursor, QLatin1StringView text)
{
    cursor = writeQuote<kInText>(cursor);
    const auto writeLatin1 = [](char* out, const char*& source, const char*) {
        const auto c = static_cast<unsigned char>(*source++);
        if (c < 0x80) {
            return writeByte<kInText>(out, c);
        }
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
        return out;
    };
    cursor = writeWords(cursor, text.data(), text.data() + text.size(), isPlainAscii, writeLatin1);
    return writeQuote<kInText>(cursor);
}

// An indented answer written inside a reply has an escape every few bytes (its line breaks and
// quotes), which the word-at-a-time test above handles a byte at a time: long texts are tested
// sixteen bytes a step where the processor can.
#if defined(__SSE2__)
constexpr qsizetype kBlock = 16;

// 0xFF for each of the 16 bytes at `source` that needs an escape, 0 for the others.
inline __m128i escapedBlockBytes(const char* source)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    // Bytes up to 0x1F are those that saturating subtraction of 0x1F takes to zero.
    const __m128i controls =
        _mm_cmpeq_epi8(_mm_subs_epu8(bytes, _mm_set1_epi8(0x1F)), _mm_setzero_si128());
    const __m128i quotes = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i backslashes = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    return _mm_or_si128(controls, _mm_or_si128(quotes, backslashes));
}

// How many bytes of the `blocks` blocks at `source` need an escape, counted in byte lanes: the
// baseline x86-64 processor has no population count instruction.
qsizetype escapedBlockCount(const char* source, qsizetype blocks)
{
    qsizetype count = 0;
    while (blocks > 0) {
        // A lane holds at most 255 before the sum is taken.
        const qsizetype run = std::min<qsizetype>(blocks, 255);
        __m128i lanes = _mm_setzero_si128();
        for (qsizetype block = 0; block < run; ++block, source += kBlock) {
            lanes = _mm_sub_epi8(lanes, escapedBlockBytes(source)); // 0xFF is -1
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
        blocks -= run;
    }
    return count;
}

// Writes [source, end) escaped at `cursor` while a whole block is left, and advances `source`
// past what it wrote. Each block is copied whole before the cursor moves past its plain bytes:
// the room reserved for the rest of the text (at least a byte each) takes the extra bytes.
inline char* writeUtf8Blocks(char* cursor, const char*& source, const char* const end)
{
    while (end - source >= kBlock) {
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(escapedBlockBytes(source)));
        std::memcpy(cursor, source, kBlock);
        if (mask == 0) {
            cursor += kBlock;
            source += kBlock;
            continue;
        }
        const int plain = std::countr_zero(mask);
        cursor = writeByte(cursor + plain, static_cast<unsigned char>(source[plain]));
        source += plain + 1;
    }
    return cursor;
}
#endif

// The room `utf8` needs as a JSON string. A short text gets room for an escape a byte; a large
// one (an indented answer inside a reply) is counted first rather than given six times its size.
qsizetype utf8StringBound(QByteArrayView utf8)
{
    constexpr qsizetype kShortText = 1024;
    if (utf8.size() <= kShortText) {
        return stringBound(utf8.size());
    }
    const char* source = utf8.data();
    const char* const end = source + utf8.size();
    qsizetype escapes = 0;
#if defined(__SSE2__)
    const qsizetype blocks = (end - source) / kBlock;
    escapes += escapedBlockCount(source, blocks);
    source += blocks * kBlock;
#endif
    for (; end - source >= static_cast<qsizetype>(sizeof(Word)); source += sizeof(Word)) {
        escapes += std::popcount(escapedBytes(loadWord(source)));
    }
    for (; source != end; ++source) {
        escapes += kEscapes.extra[static_cast<unsigned char>(*source)] != 0 ? 1 : 0;
    }
    return utf8.size() + escapes * 5 + 2;
}

template <bool kInText = false>
char* writeJsonUtf8String(char* cursor, QByteArrayView utf8)
{
    cursor = writeQuote<kInText>(cursor);
    const auto writeUtf8 = [](char* out, const char*& source, const char*) {
        return writeByte<kInText>(out, static_cast<unsigned char>(*source++));
    };
    const char* source = utf8.data();
    const char* const end = source + utf8.size();
#if defined(__SSE2__)
    if constexpr (!kInText) {
        cursor = writeUtf8Blocks(cursor, source, end);
    }
#endif
    cursor = writeWords(cursor, source, end, isPlainUtf8, writeUtf8);
    return writeQuote<kInText>(cursor);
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
    shrinkTo(out, writeJsonUtf8String(grow(out, utf8StringBound(utf8)), utf8));
}

void appendJsonLatin1String(QByteArray& out, QLatin1StringView text)
{
    shrinkTo(out, writeJsonLatin1String(grow(out, stringBound(text.size())), text));
}

JsonTextWriter::JsonTextWriter(Layout layout, qsizetype reserve)
    : m_indented(layout != Layout::Compact)
    , m_inText(layout == Layout::IndentedInText)
{
    m_out.reserve(reserve);
}

void JsonTextWriter::grow(qsizetype needed)
{
    // The array is kept at its full capacity and m_size marks the end of the text, so that
    // writing a piece costs no call into QByteArray.
    m_out.resize(needed <= m_out.capacity() ? m_out.capacity()
                                            : std::max(needed, m_out.capacity() * 2));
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

inline char* JsonTextWriter::beforeKey(char* cursor)
{
    Q_ASSERT(!m_levels.isEmpty() && m_levels.last().isObject && !m_afterKey);
    return separator(cursor);
}

inline char* JsonTextWriter::afterKey(char* cursor)
{
    *cursor++ = ':';
    if (m_indented) {
        *cursor++ = ' ';
    }
    m_afterKey = true;
    return cursor;
}

inline void JsonTextWriter::checkKeyOrder(QStringView key)
{
#ifndef QT_NO_DEBUG
    Level& level = m_levels.last();
    Q_ASSERT(level.lastKey.isNull() || level.lastKey < key);
    level.lastKey = key.toString();
#else
    Q_UNUSED(key);
#endif
}

inline void JsonTextWriter::writeWord(std::string_view word)
{
    char* const cursor = beforeValue(reserve(static_cast<qsizetype>(word.size())));
    commit(std::copy(word.begin(), word.end(), cursor));
}

void JsonTextWriter::key(QLatin1StringView key)
{
#ifndef QT_NO_DEBUG
    checkKeyOrder(QString(key)); // a QString per key costs more than writing it
#endif
    char* cursor = beforeKey(reserve(stringBound(key.size()) + 2));
    cursor = m_inText ? writeJsonLatin1String<true>(cursor, key)
                      : writeJsonLatin1String<false>(cursor, key);
    commit(afterKey(cursor));
}

void JsonTextWriter::key(const JsonKey& key)
{
#ifndef QT_NO_DEBUG
    checkKeyOrder(QString(key.name()));
#endif
    // Room for the whole array, copied at once whatever the key's length.
    char* cursor = beforeKey(reserve(JsonKey::kMaxSize + 6));
    cursor = m_inText ? writeQuote<true>(cursor) : writeQuote<false>(cursor);
    std::memcpy(cursor, key.m_name, JsonKey::kMaxSize);
    cursor += key.m_size;
    cursor = m_inText ? writeQuote<true>(cursor) : writeQuote<false>(cursor);
    commit(afterKey(cursor));
}

void JsonTextWriter::key(QStringView key)
{
    checkKeyOrder(key);
    char* cursor = beforeKey(reserve(stringBound(key.size()) + 2));
    cursor = m_inText ? writeJsonString<true>(cursor, key) : writeJsonString<false>(cursor, key);
    commit(afterKey(cursor));
}

inline void JsonTextWriter::open(char bracket, bool isObject)
{
    char* cursor = beforeValue(reserve(1));
    *cursor++ = bracket;
    commit(cursor);
    m_levels.append(Level{isObject, true, {}});
}

inline void JsonTextWriter::close(char bracket, bool isObject)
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
    char* const cursor = beforeValue(reserve(stringBound(text.size())));
    commit(m_inText ? writeJsonString<true>(cursor, text) : writeJsonString<false>(cursor, text));
}

void JsonTextWriter::string(QLatin1StringView text)
{
    char* const cursor = beforeValue(reserve(stringBound(text.size())));
    commit(m_inText ? writeJsonLatin1String<true>(cursor, text)
                    : writeJsonLatin1String<false>(cursor, text));
}

void JsonTextWriter::utf8String(QByteArrayView utf8)
{
    if (m_inText) {
        char* const cursor = beforeValue(reserve(stringBound(utf8.size())));
        commit(writeJsonUtf8String<true>(cursor, utf8));
        return;
    }
    commit(writeJsonUtf8String(beforeValue(reserve(utf8StringBound(utf8))), utf8));
}

void JsonTextWriter::escapedString(QByteArrayView escaped)
{
    Q_ASSERT(!m_inText);
    char* cursor = beforeValue(reserve(escaped.size() + 2));
    *cursor++ = '"';
    std::memcpy(cursor, escaped.data(), static_cast<size_t>(escaped.size()));
    cursor += escaped.size();
    *cursor++ = '"';
    commit(cursor);
}

namespace {

// Two base64 digits for each 12 bits.
struct Base64Pairs {
    std::array<std::array<char, 2>, 4096> pairs{};

    constexpr Base64Pairs()
    {
        constexpr char kDigits[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t bits = 0; bits < pairs.size(); ++bits) {
            pairs[bits] = {kDigits[bits >> 6], kDigits[bits & 0x3F]};
        }
    }
};
constexpr Base64Pairs kBase64Pairs;

char* writeBase64(char* cursor, const unsigned char* bytes, std::size_t size)
{
    const auto& pairs = kBase64Pairs.pairs;
    for (; size >= 3; size -= 3, bytes += 3) {
        const std::uint32_t bits = (std::uint32_t(bytes[0]) << 16) |
                                   (std::uint32_t(bytes[1]) << 8) | std::uint32_t(bytes[2]);
        std::memcpy(cursor, pairs[bits >> 12].data(), 2);
        std::memcpy(cursor + 2, pairs[bits & 0xFFF].data(), 2);
        cursor += 4;
    }
    if (size > 0) {
        const std::uint32_t bits =
            (std::uint32_t(bytes[0]) << 16) | (size > 1 ? std::uint32_t(bytes[1]) << 8 : 0);
        std::memcpy(cursor, pairs[bits >> 12].data(), 2);
        cursor[2] = size > 1 ? pairs[bits & 0xFFF][0] : '=';
        cursor[3] = '=';
        cursor += 4;
    }
    return cursor;
}

} // namespace

void JsonTextWriter::base64String(QByteArrayView bytes)
{
    const auto size = static_cast<std::size_t>(bytes.size());
    char* cursor = beforeValue(reserve(static_cast<qsizetype>((size + 2) / 3 * 4 + 4)));
    // The digits need no escape, inside a text or not.
    cursor = m_inText ? writeQuote<true>(cursor) : writeQuote<false>(cursor);
    cursor = writeBase64(cursor, reinterpret_cast<const unsigned char*>(bytes.data()), size);
    commit(m_inText ? writeQuote<true>(cursor) : writeQuote<false>(cursor));
}

void JsonTextWriter::number(double value)
{
    if (!std::isfinite(value)) {
        null();
        return;
    }
    // Whole numbers keep their integer form, also those a double holds beyond 2^53. The cast
    // truncates, so a whole number comes back unchanged.
    if (value >= -kInteger64Limit && value < kInteger64Limit) {
        const auto whole = static_cast<qint64>(value);
        if (static_cast<double>(whole) == value) {
            char* const cursor = beforeValue(reserve(kMaxIntegerChars));
            static_assert(sizeof m_lastWholeText == kMaxIntegerChars);
            if (whole == m_lastWhole && m_lastWholeSize > 0) {
                std::memcpy(cursor, m_lastWholeText.data(), kMaxIntegerChars);
                commit(cursor + m_lastWholeSize);
                return;
            }
            char* const end = writeInteger(cursor, whole);
            // One digit is written as fast as it is copied: 0 and 1 leave the last one kept.
            if (end - cursor > 1) {
                m_lastWhole = whole;
                m_lastWholeSize = end - cursor;
                std::memcpy(m_lastWholeText.data(), cursor, static_cast<std::size_t>(end - cursor));
            }
            commit(end);
            return;
        }
    }
    constexpr qsizetype kMaxChars = 32;
    static_assert(sizeof m_lastFractionText == kMaxChars);
    char* const cursor = beforeValue(reserve(kMaxChars));
    const auto bits = std::bit_cast<quint64>(value);
    if (m_lastFractionSize > 0 && bits == m_lastFractionBits) {
        std::memcpy(cursor, m_lastFractionText.data(), kMaxChars);
        commit(cursor + m_lastFractionSize);
        return;
    }
    // std::to_chars takes longest over the short decimals that times to the millisecond are.
    char* end = writeShortDecimal(cursor, value);
    end = end != nullptr ? end : std::to_chars(cursor, cursor + kMaxChars, value).ptr;
    m_lastFractionBits = bits;
    m_lastFractionSize = end - cursor;
    std::memcpy(m_lastFractionText.data(), cursor, static_cast<std::size_t>(end - cursor));
    commit(end);
}

void JsonTextWriter::integer(qint64 value)
{
    commit(writeInteger(beforeValue(reserve(kMaxIntegerChars)), value));
}

void JsonTextWriter::integers(std::initializer_list<qint64> values)
{
    // Room for each value and the separator before it, as reserve() makes for one.
    char* cursor = reserve(static_cast<qsizetype>(values.size()) *
                           (kMaxIntegerChars + 3 + m_levels.size() * 4));
    for (const qint64 value : values) {
        cursor = writeInteger(beforeValue(cursor), value);
    }
    commit(cursor);
}

void JsonTextWriter::tenths(qint64 tenths)
{
    Q_ASSERT(tenths > -1'000'000'000'000'000 && tenths < 1'000'000'000'000'000);
    char* cursor = beforeValue(reserve(kMaxIntegerChars + 2));
    if (tenths < 0) {
        *cursor++ = '-';
        tenths = -tenths;
    }
    cursor = writeInteger(cursor, tenths / 10);
    if (const qint64 tenth = tenths % 10; tenth != 0) {
        *cursor++ = '.';
        *cursor++ = static_cast<char>('0' + tenth);
    }
    commit(cursor);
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
    Q_ASSERT(!m_inText); // its quotes and backslashes would need escaping
    writeWord(json);
}

} // namespace quillmere::base::json
