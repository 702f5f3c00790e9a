#pragma once

#include <QStringView>
#include <QtEndian>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstddef>
#include <cstring>

namespace quillmere::base {

// The value of `count` ASCII digits at `position`, or -1 when any is missing or not a digit.
// Date and time texts are read with it, where a sign or space must never pass as a number.
inline int digitsAt(QStringView text, qsizetype position, int count)
{
    if (position < 0 || position + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[position + i].unicode();
        if (c < u'0' || c > u'9') {
            return -1;
        }
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The value of one lower-case hex digit, or -1 for any other character: keys and digests are
// written in lower case only, so a capital must not read as the same value. One look in a table:
// a parse cache holds a few hundred thousand keys of hex digits.
inline int lowerHexDigitValue(char16_t c)
{
    static constexpr auto kValues = [] {
        std::array<signed char, 256> values{};
        for (std::size_t at = 0; at < values.size(); ++at) {
            values[at] = at >= '0' && at <= '9'   ? static_cast<signed char>(at - '0')
                         : at >= 'a' && at <= 'f' ? static_cast<signed char>(at - 'a' + 10)
                                                  : -1;
        }
        return values;
    }();
    return c < kValues.size() ? kValues[c] : -1;
}

// The eight bytes that the 16 lower-case hex digits at `text` spell, the first two digits the
// lowest byte; false when any of the 16 is another character. All sixteen at once, or eight at a
// time without SSE2: a parse cache holds a key of 16 digits or 32 for nearly every reply and
// prompt.
inline bool lowerHexBytes(const char* text, quint64& bytes)
{
#if defined(__SSE2__)
    // All sixteen at once: each byte's range tested with signed compares (a byte from 0x80 on is
    // below every digit), its value taken, then the pairs joined, the first its byte's high half.
    const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(word, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(word, _mm_set1_epi8('9' + 1)));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(word, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(word, _mm_set1_epi8('f' + 1)));
    if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xFFFF) {
        return false;
    }
    const __m128i values = _mm_sub_epi8(_mm_sub_epi8(word, _mm_set1_epi8('0')),
                                        _mm_and_si128(letter, _mm_set1_epi8('a' - '0' - 10)));
    const __m128i pairs =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00FF)), 4),
                     _mm_srli_epi16(values, 8));
    bytes = static_cast<quint64>(_mm_cvtsi128_si64(_mm_packus_epi16(pairs, pairs)));
    return true;
#else
    constexpr quint64 kOnes = 0x0101010101010101;
    constexpr quint64 kHigh = 0x80 * kOnes;
    quint64 result = 0;
    for (int half = 0; half < 2; ++half) {
        quint64 word = 0;
        std::memcpy(&word, text + 8 * half, sizeof word);
        word = qFromLittleEndian(word);
        // In a byte below 0x80, adding 0x80 - low sets the high bit from `low` up and adding
        // 0x7F - high from above `high`, and no sum carries into the next byte.
        const quint64 digits = (word + (0x80 - '0') * kOnes) & ~(word + (0x7F - '9') * kOnes);
        const quint64 letters = (word + (0x80 - 'a') * kOnes) & ~(word + (0x7F - 'f') * kOnes);
        if ((word & kHigh) != 0 || ((digits | letters) & kHigh) != kHigh) {
            return false;
        }
        // Each digit's value is its low half, plus 9 for a letter ('a' is 0x61); then two
        // digits to a byte, then the four bytes side by side.
        quint64 values = (word & (0x0F * kOnes)) + ((letters & kHigh) >> 7) * 9;
        values = ((values << 4) | (values >> 8)) & 0x00FF00FF00FF00FF;
        values = (values | (values >> 8)) & 0x0000FFFF0000FFFF;
        values = (values | (values >> 16)) & 0xFFFFFFFF;
        result |= values << (32 * half);
    }
    bytes = result;
    return true;
#endif
}

} // namespace quillmere::base
