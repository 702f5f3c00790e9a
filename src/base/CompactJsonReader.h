#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace quillmere::base::json {

// Whether the `size` bytes at `a` and at `b` are the same: a word at a time, the last word
// reaching back over bytes compared already, where the library's call would cost more than the
// comparison of the few bytes of a token or a name.
inline bool sameBytes(const char* a, const char* b, std::size_t size)
{
    if (size < sizeof(std::uint64_t)) {
        return std::memcmp(a, b, size) == 0;
    }
    const auto wordAt = [](const char* at) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        return word;
    };
    for (std::size_t at = 0; at + sizeof(std::uint64_t) < size; at += sizeof(std::uint64_t)) {
        if (wordAt(a + at) != wordAt(b + at)) {
            return false;
        }
    }
    return wordAt(a + size - sizeof(std::uint64_t)) == wordAt(b + size - sizeof(std::uint64_t));
}

// Reads JSON text as our own compact writer makes it, about three times faster than a general
// parser: no white space, no escapes in keys, integers of up to 18 digits. Anything
// else is refused, and so is text that is not JSON, so that the caller reads that text again
// with a full parser, which then decides; what this accepts, it reads as that parser would.
// Strings are handed on as they stand, unchecked: the caller checks the text's UTF-8 first.
// Each read takes the value at the cursor when it is of its type and returns true; else a read
// of a scalar returns false and leaves the cursor where it was, while a failed read of an object
// or array leaves it anywhere (the text is then the full parser's). A plain cursor over text it
// does not own; not thread-safe.
class CompactJsonReader {
public:
    // Reads an object or an array: text that does not end like one is refused whole. Its closing
    // bracket ends every number inside before the text's end.
    explicit CompactJsonReader(std::string_view text)
        : m_at(text.data())
        , m_end(!text.empty() && (text.back() == '}' || text.back() == ']')
                    ? text.data() + text.size()
                    : text.data())
    {
    }

    // Reads the value at the start of `text`, which may go on after it: the text is followed by
    // a readable NUL, which ends every number inside as a closing bracket does. What the text
    // cuts short is refused.
    struct NulEnded {};
    CompactJsonReader(std::string_view text, NulEnded)
        : m_at(text.data())
        , m_end(text.data() + text.size())
    {
    }

    bool atEnd() const { return m_at == m_end; }
    // Where the cursor stands, to tell whether a read took the value there.
    const char* position() const { return m_at; }

    bool null() { return literal("null"); }
    bool boolean(bool& out)
    {
        if (literal("true")) {
            out = true;
            return true;
        }
        if (literal("false")) {
            out = false;
            return true;
        }
        return false;
    }

    // An integer written without fraction or exponent, read without the general scan: nearly
    // every number our writer writes is one, and most are short.
    bool integer(std::int64_t& out)
    {
        const char* at = nullptr;
        bool negative = false;
        std::uint64_t digits = 0;
        if (!startNumber(at, negative, digits)) {
            return false;
        }
        const char* const first = at - 1;
        // Digit by digit: most are a few digits long, which a word's test would cost more than.
        if (digits != 0) {
            for (unsigned digit = digitAt(at); digit <= 9; digit = digitAt(at)) {
                digits = digits * 10 + digit;
                ++at;
            }
        }
        // Nineteen digits fit the unsigned word; the sign decides what fits 64 bits signed.
        if (at - first > kMaxInteger64Digits || !isDelimiter(*at) ||
            digits > (negative ? kNegativeInteger64Limit : kNegativeInteger64Limit - 1)) {
            return false;
        }
        out = static_cast<std::int64_t>(negative ? 0 - digits : digits);
        m_at = at;
        return true;
    }

    // Any number, rounded to the nearest double as every correct parser rounds it. A number
    // written plainly with few digits, as our writer writes nearly all, is read in one pass;
    // others go the long way.
    bool number(double& out)
    {
        const char* at = nullptr;
        bool negative = false;
        std::uint64_t digits = 0;
        if (!startNumber(at, negative, digits)) {
            return false;
        }
        const char* const first = at - 1;
        if (digits != 0) {
            readDigits(at, digits);
        }
        const std::ptrdiff_t integerDigits = at - first;
        std::ptrdiff_t fractionDigits = 0;
        if (*at == '.') {
            const char* const fraction = ++at;
            readDigits(at, digits);
            fractionDigits = at - fraction;
            if (fractionDigits == 0) {
                return false;
            }
        }
        // Both the digits and the power of ten are exact doubles, so one division rounds
        // correctly.
        if (integerDigits + fractionDigits > kMaxIntegerDigits || digits > kExactDigits ||
            !isDelimiter(*at)) {
            return longNumber(out);
        }
        const double magnitude = static_cast<double>(digits) / kPowersOfTen[fractionDigits];
        out = negative ? -magnitude : magnitude;
        m_at = at;
        return true;
    }

    // Whether the next byte is `expected`, moving past it when it is: our own writer's
    // punctuation, read where the caller knows what comes.
    bool next(char expected) { return take(expected); }

    // Whether the member key at the cursor is `name` (given as it is written, with no escape),
    // moving past the key and its colon when it is: a reader that knows the order its writer
    // puts members in expects each one instead of reading the key and looking it up.
    template <std::size_t Size>
    bool key(const char (&name)[Size])
    {
        constexpr std::size_t length = Size - 1;
        if (static_cast<std::size_t>(m_end - m_at) < length + 3 || m_at[0] != '"' ||
            std::memcmp(m_at + 1, name, length) != 0 || m_at[length + 1] != '"' ||
            m_at[length + 2] != ':') {
            return false;
        }
        m_at += length + 3;
        return true;
    }

    // The text of a string at the cursor that is `size` bytes long, handed on without looking
    // at it: for text of a known length whose every byte the caller checks, refusing a quote, a
    // backslash and a control character among the rest.
    bool stringOfSize(std::size_t size, std::string_view& out)
    {
        if (static_cast<std::size_t>(m_end - m_at) < size + 2 || m_at[0] != '"' ||
            m_at[size + 1] != '"') {
            return false;
        }
        out = std::string_view(m_at + 1, size);
        m_at += size + 2;
        return true;
    }

    // Whether the scalar at the cursor is written as `token`, moving past it when it is: a
    // reader that read the same text a moment ago takes the value it read then.
    bool sameScalar(std::string_view token)
    {
        if (token.empty() || static_cast<std::size_t>(m_end - m_at) <= token.size() ||
            !sameBytes(m_at, token.data(), token.size()) || !isDelimiter(m_at[token.size()])) {
            return false;
        }
        m_at += token.size();
        return true;
    }

    // Puts the cursor back at `at`, where it stood before: a read that expected a form and
    // met another reads the same text again the general way.
    // REQUIRES: `at` is a position() of this reader.
    void rewind(const char* at) { m_at = at; }

    // A string's text, unescaped: where it stands when it holds no escape, else in a buffer of
    // this reader's that the next string read replaces.
    bool string(std::string_view& out) { return readString(out, true); }
    // A string's text where it stands, which lasts as long as the text read; false, the cursor
    // left where it was, when the string holds an escape.
    bool plainString(std::string_view& out) { return readString(out, false); }

    // Calls `member(key)` at each member's value of the object at the cursor; a value it leaves
    // is passed over. False when there is no such object or `member` returns false.
    template <typename Member>
    bool forEachMember(Member member)
    {
        if (!take('{')) {
            return false;
        }
        if (take('}')) {
            return true;
        }
        do {
            std::string_view key;
            if (!readString(key, false) || !take(':')) {
                return false;
            }
            const char* const start = m_at;
            if (!member(key) || (m_at == start && !skip())) {
                return false;
            }
        } while (take(','));
        return take('}');
    }

    // Calls `item()` at each item of the array at the cursor, as forEachMember().
    template <typename Item>
    bool forEachItem(Item item)
    {
        if (!take('[')) {
            return false;
        }
        if (take(']')) {
            return true;
        }
        do {
            const char* const start = m_at;
            if (!item() || (m_at == start && !skip())) {
                return false;
            }
        } while (take(','));
        return take(']');
    }

    // Passes over the value at the cursor, whatever its type.
    bool skip(int depth = 0)
    {
        if (m_at == m_end || depth > kMaxDepth) {
            return false;
        }
        std::string_view text;
        double number = 0.0;
        bool flag = false;
        switch (*m_at) {
        case '"':
            return string(text);
        case '{':
            return forEachMember([this, depth](std::string_view) { return skip(depth + 1); });
        case '[':
            return forEachItem([this, depth] { return skip(depth + 1); });
        case 'n':
            return null();
        case 't':
        case 'f':
            return boolean(flag);
        default:
            return this->number(number);
        }
    }

private:
    static constexpr int kMaxDepth = 64;

    // The start of a number at the cursor: its sign taken, `at` past its first digit and
    // `digits` that digit's value; false when no number starts there.
    bool startNumber(const char*& at, bool& negative, std::uint64_t& digits) const
    {
        if (m_at == m_end) {
            return false;
        }
        at = m_at;
        negative = *at == '-';
        at += negative ? 1 : 0;
        digits = digitAt(at);
        ++at;
        return digits <= 9;
    }

    // Any number as number() reads it, through the general scan.
    bool longNumber(double& out)
    {
        Number number;
        if (!scanNumber(number)) {
            return false;
        }
        if (!number.exponent && number.digits <= kExactDigits &&
            number.fractionDigits < static_cast<int>(std::size(kPowersOfTen))) {
            const double magnitude =
                static_cast<double>(number.digits) / kPowersOfTen[number.fractionDigits];
            out = number.negative ? -magnitude : magnitude;
        } else {
            const auto [last, error] = std::from_chars(m_at, number.end, out);
            if (error != std::errc() || last != number.end) {
                return false;
            }
        }
        m_at = number.end;
        return true;
    }

    // Keys stay where they stand, so that a member's key outlives the strings of its value.
    bool readString(std::string_view& out, bool unescape)
    {
        if (m_at == m_end || *m_at != '"') {
            return false;
        }
        const char* at = skipPlain(m_at + 1);
        while (at != m_end) {
            const auto byte = static_cast<unsigned char>(*at);
            if (byte == '"') {
                out = std::string_view(m_at + 1, static_cast<std::size_t>(at - m_at - 1));
                m_at = at + 1;
                return true;
            }
            if (byte == '\\') {
                return unescape && readEscaped(at, out);
            }
            if (byte < 0x20) {
                return false;
            }
            ++at;
        }
        return false;
    }

    // The first byte from `at` on that may end a plain run of a string's text: a quote, a
    // backslash or a control character (or one shortly before it).
    const char* skipPlain(const char* at) const
    {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i control = _mm_set1_epi8(0x1F);
        while (m_end - at >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i stops = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                _mm_cmpeq_epi8(_mm_min_epu8(bytes, control), bytes));
            const int mask = _mm_movemask_epi8(stops);
            if (mask != 0) {
                return at + std::countr_zero(static_cast<unsigned>(mask));
            }
            at += 16;
        }
#endif
        return at;
    }

    // The rest of the string at the cursor, from the escape at `at` on.
    bool readEscaped(const char* at, std::string_view& out)
    {
        m_unescaped.assign(m_at + 1, at);
        while (at != m_end) {
            const char c = *at;
            if (c == '"') {
                out = m_unescaped;
                m_at = at + 1;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                // The plain run up to the next byte that may end it, whole.
                const char* const run = at;
                at = skipPlain(at + 1);
                m_unescaped.append(run, at);
                continue;
            }
            if (m_end - at < 2) {
                return false;
            }
            const char kind = at[1];
            at += 2;
            switch (kind) {
            case '"':
            case '\\':
            case '/':
                m_unescaped.push_back(kind);
                break;
            case 'b':
                m_unescaped.push_back('\b');
                break;
            case 'f':
                m_unescaped.push_back('\f');
                break;
            case 'n':
                m_unescaped.push_back('\n');
                break;
            case 'r':
                m_unescaped.push_back('\r');
                break;
            case 't':
                m_unescaped.push_back('\t');
                break;
            case 'u':
                if (!readCodePoint(at)) {
                    return false;
                }
                break;
            default:
                return false;
            }
        }
        return false;
    }

    // The four hex digits at `at`, moved past.
    bool readHex4(const char*& at, std::uint32_t& out)
    {
        if (m_end - at < 4) {
            return false;
        }
        out = 0;
        for (int digit = 0; digit < 4; ++digit) {
            const char c = *at++;
            std::uint32_t value = 0;
            if (c >= '0' && c <= '9') {
                value = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
            out = out * 16 + value;
        }
        return true;
    }

    // A code point escape after its "u", a surrogate pair whole, appended as UTF-8. A lone
    // surrogate is refused: the full parser decides what it makes of one.
    bool readCodePoint(const char*& at)
    {
        std::uint32_t code = 0;
        if (!readHex4(at, code) || (code >= 0xDC00 && code <= 0xDFFF)) {
            return false;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (m_end - at < 6 || at[0] != '\\' || at[1] != 'u') {
                return false;
            }
            at += 2;
            if (!readHex4(at, low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        const auto push = [this](std::uint32_t byte) {
            m_unescaped.push_back(static_cast<char>(byte));
        };
        if (code < 0x80) {
            push(code);
        } else if (code < 0x800) {
            push(0xC0 | (code >> 6));
            push(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            push(0xE0 | (code >> 12));
            push(0x80 | ((code >> 6) & 0x3F));
            push(0x80 | (code & 0x3F));
        } else {
            push(0xF0 | (code >> 18));
            push(0x80 | ((code >> 12) & 0x3F));
            push(0x80 | ((code >> 6) & 0x3F));
            push(0x80 | (code & 0x3F));
        }
        return true;
    }
    // Integers longer than this may pass 64 bits: a full parser reads them.
    static constexpr std::ptrdiff_t kMaxIntegerDigits = 18;
    // The digits of the integers integer() reads, and the magnitude of the least of them: the
    // digests and inode numbers a cache holds are 64-bit patterns, most of them 19 digits long.
    static constexpr std::ptrdiff_t kMaxInteger64Digits = 19;
    static constexpr std::uint64_t kNegativeInteger64Limit = std::uint64_t(1) << 63;
    // Every integer up to 2^53 is a double.
    static constexpr std::uint64_t kExactDigits = std::uint64_t(1) << 53;
    static constexpr std::uint64_t kPowersOfTenIntegers[] = {
        1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

    bool take(char expected)
    {
        if (m_at == m_end || *m_at != expected) {
            return false;
        }
        ++m_at;
        return true;
    }

    template <std::size_t Size>
    bool literal(const char (&word)[Size])
    {
        constexpr std::size_t length = Size - 1;
        if (static_cast<std::size_t>(m_end - m_at) < length ||
            std::string_view(m_at, length) != std::string_view(word, length)) {
            return false;
        }
        const char* const after = m_at + length;
        if (after != m_end && !isDelimiter(*after)) {
            return false;
        }
        m_at = after;
        return true;
    }

    // What may follow a value.
    static bool isDelimiter(char c)
    {
        return c == ',' || c == ']' || c == '}';
    }

    // Adds the digits from `at` on to `digits`, moving `at` past them; up to eight at a time
    // while the text holds a word. The sum wraps when there are too many: the caller checks
    // their count.
    [[gnu::always_inline]] void readDigits(const char*& at, std::uint64_t& digits) const
    {
        while (m_end - at >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, at, sizeof word);
            // A byte that is 0x33 where each byte's high half is 3 and its low one at most 9, as
            // in '0' to '9'. A carry out of a byte that is no digit reaches only later bytes, so
            // the first one that is no digit is found.
            const std::uint64_t stops =
                ((word & 0xF0F0F0F0F0F0F0F0) |
                 (((word + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ^
                0x3333333333333333;
            const int count = stops == 0 ? 8 : std::countr_zero(stops) / 8;
            if (count == 0) {
                return;
            }
            // The digits moved to the word's top, zeros before them.
            word = (word - 0x3030303030303030) << (8 * (8 - count));
            digits = digits * kPowersOfTenIntegers[count] + eightDigitsValue(word);
            at += count;
            if (count < 8) {
                return;
            }
        }
        for (unsigned digit = digitAt(at); digit <= 9; digit = digitAt(at)) {
            digits = digits * 10 + digit;
            ++at;
        }
    }

    // The value of eight digits' values, one a byte, the first byte the highest digit: pairs,
    // then fours, then all eight.
    static std::uint32_t eightDigitsValue(std::uint64_t word)
    {
        word = (word * 10) + (word >> 8);
        constexpr std::uint64_t kMask = 0x000000FF000000FF;
        constexpr std::uint64_t kHigh = 100 + (std::uint64_t(1000000) << 32);
        constexpr std::uint64_t kLow = 1 + (std::uint64_t(10000) << 32);
        return static_cast<std::uint32_t>(
            (((word & kMask) * kHigh) + (((word >> 16) & kMask) * kLow)) >> 32);
    }

    // The value of the digit at `at`, or more than 9 for any other byte.
    static unsigned digitAt(const char* at)
    {
        return static_cast<unsigned>(static_cast<unsigned char>(*at)) - unsigned('0');
    }

    // A JSON number at the cursor, followed by a delimiter. The text's closing bracket, or the
    // NUL after it, stops every look ahead at the end at the latest, so none checks it.
    struct Number {
        const char* end = nullptr;
        std::uint64_t digits = 0; // all of them, the fraction's included, as one integer
        int fractionDigits = 0;
        bool negative = false;
        bool integral = true; // no fraction, no exponent
        bool exponent = false;
    };
    bool scanNumber(Number& number) const
    {
        if (m_at == m_end) {
            return false;
        }
        const char* at = m_at;
        if (*at == '-') {
            number.negative = true;
            ++at;
        }
        const char* const first = at;
        std::uint64_t digits = 0;
        if (digitAt(at) > 9) {
            return false;
        }
        if (*at == '0') {
            ++at;
        } else {
            readDigits(at, digits);
        }
        const std::ptrdiff_t integerDigits = at - first;
        if (integerDigits > kMaxIntegerDigits) {
            return false;
        }
        if (*at == '.') {
            number.integral = false;
            ++at;
            const char* const fraction = at;
            // Past 18 digits in all the sum may wrap: only from_chars reads those numbers.
            readDigits(at, digits);
            number.fractionDigits = static_cast<int>(at - fraction);
            if (number.fractionDigits == 0) {
                return false;
            }
            if (integerDigits + number.fractionDigits > kMaxIntegerDigits) {
                digits = kExactDigits + 1;
            }
        }
        if (*at == 'e' || *at == 'E') {
            number.integral = false;
            number.exponent = true;
            ++at;
            if (*at == '+' || *at == '-') {
                ++at;
            }
            if (digitAt(at) > 9) {
                return false;
            }
            while (digitAt(at) <= 9) {
                ++at;
            }
        }
        if (!isDelimiter(*at)) {
            return false;
        }
        number.digits = digits;
        number.end = at;
        return true;
    }

    const char* m_at;
    const char* m_end;
    std::string m_unescaped;
};

} // namespace quillmere::base::json
