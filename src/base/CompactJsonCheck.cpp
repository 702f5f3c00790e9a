#include "base/CompactJsonCheck.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmere::base::json {

// Named apart from the other JSON helpers of this namespace, which share a unity batch with these.
namespace compact_check {
namespace {

constexpr int kMaxDepth = 64;
// Past these, a number may be one that parsers keep or refuse differently (an integer past 64
// bits, a double past its range or below its smallest step): a full parser decides. The writers
// give no more than 17 significant digits, a few zeros before them and two exponent digits.
constexpr std::ptrdiff_t kMaxIntegerDigits = 18;
constexpr std::ptrdiff_t kMaxFractionDigits = 40;
constexpr std::ptrdiff_t kMaxExponentDigits = 2;

bool isDigit(char c)
{
    return static_cast<unsigned>(static_cast<unsigned char>(c)) - unsigned('0') <= 9;
}

// What may follow a value inside an object or array: ']' and '}' differ in one bit.
bool isDelimiter(char c)
{
    return c == ',' || (c | 0x20) == '}';
}

// A value's first byte, every number's as '0'.
char kindOf(char c)
{
    return c == '-' || isDigit(c) ? '0' : c;
}

int hexValue(char c)
{
    if (isDigit(c)) {
        return c - '0';
    }
    const char lower = static_cast<char>(c | 0x20);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The code unit of the four hex digits at `at`, or -1.
int hex4(const char* at)
{
    int unit = 0;
    for (int digit = 0; digit < 4; ++digit) {
        const int value = hexValue(at[digit]);
        if (value < 0) {
            return -1;
        }
        unit = unit * 16 + value;
    }
    return unit;
}

// Past the escape whose backslash is at `at`, or nullptr: a lone surrogate is left to a full
// parser, which may refuse it or make a character of it.
const char* passEscape(const char* at, const char* end)
{
    if (end - at < 2) {
        return nullptr;
    }
    switch (at[1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
        return at + 2;
    case 'u':
        break;
    default:
        return nullptr;
    }
    if (end - at < 6) {
        return nullptr;
    }
    const int unit = hex4(at + 2);
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) {
        return nullptr;
    }
    if (unit < 0xD800 || unit > 0xDBFF) {
        return at + 6;
    }
    if (end - at < 12 || at[6] != '\\' || at[7] != 'u') {
        return nullptr;
    }
    const int low = hex4(at + 8);
    return low >= 0xDC00 && low <= 0xDFFF ? at + 12 : nullptr;
}

// The first byte from `at` on that is a quote, a backslash or a control character; `end` or
// past it when none comes first.
[[gnu::always_inline]] inline const char* nextStop(const char* at, const char* end)
{
#if defined(__SSE2__)
    while (true) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); // NOLINT
        const __m128i stops =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                         _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
        if (mask != 0) {
            return at + std::countr_zero(mask);
        }
        at += 16;
        if (at >= end) {
            return at;
        }
    }
#else
    while (at < end && *at != '"' && *at != '\\' && static_cast<unsigned char>(*at) >= 0x20) {
        ++at;
    }
    return at;
#endif
}

// Past the string whose opening quote is at `at`; with `isKey`, one holding an escape is
// refused.
template <bool kIsKey>
[[gnu::always_inline]] inline const char* passString(const char* at, const char* end)
{
    ++at;
    while (true) {
        at = nextStop(at, end);
        if (at >= end) {
            return nullptr;
        }
        if (*at == '"') {
            return at + 1;
        }
        if (kIsKey || *at != '\\') {
            return nullptr; // an escape in a key, or a control character
        }
        at = passEscape(at, end);
        if (at == nullptr) {
            return nullptr;
        }
    }
}

// Past a run of digits: the text's closing bracket stops it.
[[gnu::always_inline]] inline const char* passDigits(const char* at)
{
    while (isDigit(*at)) {
        ++at;
    }
    return at;
}

// Past the number at `at`. The text's closing bracket ends every run of digits before `end`.
[[gnu::always_inline]] inline const char* passNumber(const char* at)
{
    at += *at == '-' ? 1 : 0;
    const char* const first = at;
    at = *at == '0' ? at + 1 : passDigits(at);
    // No digit, or more than the integer part may have.
    if (static_cast<std::size_t>(at - first - 1) >= static_cast<std::size_t>(kMaxIntegerDigits)) {
        return nullptr;
    }
    // Most numbers are integers.
    if (isDelimiter(*at)) {
        return at;
    }
    if (*at == '.') {
        const char* const fraction = ++at;
        at = passDigits(at);
        if (static_cast<std::size_t>(at - fraction - 1) >=
            static_cast<std::size_t>(kMaxFractionDigits)) {
            return nullptr;
        }
    }
    if ((*at | 0x20) == 'e') {
        ++at;
        at += *at == '+' || *at == '-' ? 1 : 0;
        const char* const exponent = at;
        at = passDigits(at);
        if (static_cast<std::size_t>(at - exponent - 1) >=
            static_cast<std::size_t>(kMaxExponentDigits)) {
            return nullptr;
        }
    }
    return isDelimiter(*at) ? at : nullptr;
}

template <std::size_t Size>
const char* passLiteral(const char* at, const char* end, const char (&word)[Size])
{
    constexpr std::ptrdiff_t kLength = Size - 1;
    if (end - at <= kLength || std::memcmp(at, word, kLength) != 0 || !isDelimiter(at[kLength])) {
        return nullptr;
    }
    return at + kLength;
}

// Whether the `size` bytes at `a` and `b` are the same, both readable at least 16 bytes on;
// `mask` has a bit for each of them when there are at most 16.
bool sameBytes(const char* a, const char* b, std::size_t size, unsigned mask)
{
#if defined(__SSE2__)
    const auto equalBits = [](const char* x, const char* y) {
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),    // NOLINT
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(y))))); // NOLINT
    };
    if (size <= 16) {
        return (equalBits(a, b) & mask) == mask;
    }
    for (; size > 16; a += 16, b += 16, size -= 16) {
        if (equalBits(a, b) != 0xFFFF) {
            return false;
        }
    }
    const unsigned last = (1u << size) - 1;
    return (equalBits(a, b) & last) == last;
#else
    static_cast<void>(mask);
    return std::memcmp(a, b, size) == 0;
#endif
}

using Shape = CheckedShape;

class Checker {
public:
    explicit Checker(const char* end)
        : m_end(end)
    {
    }

    const char* value(const char* at, int depth)
    {
        if (at >= m_end) {
            return nullptr;
        }
        switch (*at) {
        case '{':
            return object(at, depth + 1, nullptr, nullptr, nullptr);
        case '[':
            return array(at, depth + 1, nullptr);
        case '"':
            return passString<false>(at, m_end);
        case 't':
            return passLiteral(at, m_end, "true");
        case 'f':
            return passLiteral(at, m_end, "false");
        case 'n':
            return passLiteral(at, m_end, "null");
        default:
            return passNumber(at);
        }
    }

    // The object at `at`: its keys learnt into `learn`, its members listed into `members` and
    // the objects of its lists into `lists`.
    const char* object(const char* at, int depth, Shape* learn, CheckedMembers* members,
                       CheckedLists* lists)
    {
        if (depth > kMaxDepth || at >= m_end || *at != '{') {
            return nullptr;
        }
        if (learn != nullptr) {
            learn->keyCount = 0;
            learn->size = 0;
            learn->usable = true;
        }
        const char* piece = at; // the byte before the next key
        ++at;
        if (at < m_end && *at == '}') {
            if (learn != nullptr) {
                learn->usable = false;
            }
            return at + 1;
        }
        while (true) {
            if (at >= m_end || *at != '"') {
                return nullptr;
            }
            const char* const key = at;
            at = passString<true>(at, m_end);
            if (at == nullptr || at >= m_end || *at != ':') {
                return nullptr;
            }
            ++at;
            if (learn != nullptr && learn->usable) {
                learnKey(*learn, piece, at);
            }
            const char* const valueStart = at;
            at = memberValue(at, depth, lists);
            if (at == nullptr || at >= m_end) {
                return nullptr;
            }
            if (members != nullptr) {
                members->append(CheckedMember{
                    std::string_view(key + 1, static_cast<std::size_t>(valueStart - key - 3)),
                    std::string_view(valueStart, static_cast<std::size_t>(at - valueStart))});
            }
            if (*at == '}') {
                return at + 1;
            }
            if (*at != ',') {
                return nullptr;
            }
            piece = at;
            ++at;
        }
    }

    // The object at `at` as one of a run that share `shape`, which learns it when it does not
    // share it.
    const char* oneOf(const char* at, int depth, Shape& shape, CheckedMembers* members,
                      CheckedLists* lists)
    {
        if (shape.usable) {
            const std::size_t listed = lists != nullptr ? lists->lists.size() : 0;
            if (const char* const end = shaped(at, depth, shape, members, lists); end != nullptr) {
                return end;
            }
            if (members != nullptr) {
                members->clear();
            }
            if (lists != nullptr) {
                lists->lists.resize(listed); // what it listed goes: it is listed again
            }
        }
        return object(at, depth, &shape, members, lists);
    }

private:
    // A member's value; with `lists`, a list is listed there.
    const char* memberValue(const char* at, int depth, CheckedLists* lists)
    {
        return lists != nullptr && *at == '[' ? array(at, depth + 1, lists) : value(at, depth);
    }

    static void learnKey(Shape& shape, const char* piece, const char* valueStart)
    {
        const auto length = static_cast<int>(valueStart - piece);
        if (shape.keyCount == Shape::kMaxKeys || shape.size + length > Shape::kMaxText) {
            shape.usable = false;
            return;
        }
        std::memcpy(shape.text + shape.size, piece, static_cast<std::size_t>(length));
        shape.keys[shape.keyCount++] = {
            static_cast<std::uint16_t>(shape.size), static_cast<std::uint16_t>(length),
            static_cast<std::uint16_t>(length <= 16 ? (1u << length) - 1 : 0), kindOf(*valueStart)};
        shape.size += length;
    }

    // An object with the keys of `shape` in its order, its values of the same kinds, listed as
    // object() lists them; nullptr when it is not one (it is then checked the general way).
    const char* shaped(const char* at, int depth, const Shape& shape, CheckedMembers* members,
                       CheckedLists* lists)
    {
        for (int index = 0; index < shape.keyCount; ++index) {
            const Shape::Key& key = shape.keys[index];
            if (m_end - at <= key.size || !sameBytes(at, shape.text + key.at, key.size, key.mask)) {
                return nullptr;
            }
            // The key between the byte before it and its quote, and its quote and colon.
            const std::string_view name(at + 2, key.size - 4u);
            at += key.size;
            const char* const valueStart = at;
            switch (key.kind) {
            case '"':
                at = *at == '"' ? passString<false>(at, m_end) : nullptr;
                break;
            case '0':
                at = kindOf(*at) == '0' ? passNumber(at) : nullptr;
                break;
            default:
                at = memberValue(at, depth, lists);
                break;
            }
            if (at == nullptr) {
                return nullptr;
            }
            if (members != nullptr) {
                members->append(CheckedMember{
                    name, std::string_view(valueStart, static_cast<std::size_t>(at - valueStart))});
            }
        }
        return at < m_end && *at == '}' ? at + 1 : nullptr;
    }

    // The array at `at`; with `lists`, its objects are listed there when every item is one.
    const char* array(const char* at, int depth, CheckedLists* lists)
    {
        if (depth > kMaxDepth) {
            return nullptr;
        }
        const char* const start = at;
        ++at;
        if (at < m_end && *at == ']') {
            if (lists != nullptr) {
                lists->lists.push_back(
                    {start, static_cast<std::uint32_t>(lists->objects.size()), 0});
            }
            return at + 1;
        }
        const std::size_t firstObject = lists != nullptr ? lists->objects.size() : 0;
        bool allObjects = lists != nullptr;
        Shape shape;
        CheckedMembers members;
        while (true) {
            if (at >= m_end) {
                return nullptr;
            }
            if (*at != '{') {
                allObjects = false;
                at = value(at, depth);
            } else if (allObjects) {
                members.clear();
                at = oneOf(at, depth + 1, shape, &members, nullptr);
                lists->objects.push_back({static_cast<std::uint32_t>(lists->members.size()),
                                          static_cast<std::uint32_t>(members.size())});
                lists->members.insert(lists->members.end(), members.begin(), members.end());
            } else {
                at = oneOf(at, depth + 1, shape, nullptr, nullptr);
            }
            if (at == nullptr || at >= m_end) {
                return nullptr;
            }
            if (*at == ']') {
                break;
            }
            if (*at != ',') {
                return nullptr;
            }
            ++at;
        }
        if (lists != nullptr) {
            if (allObjects) {
                lists->lists.push_back(
                    {start, static_cast<std::uint32_t>(firstObject),
                     static_cast<std::uint32_t>(lists->objects.size() - firstObject)});
            } else {
                lists->objects.resize(firstObject); // members past them are unused
            }
        }
        return at + 1;
    }

    const char* const m_end;
};

} // namespace
} // namespace compact_check

using compact_check::Checker;

const char* checkedValueEnd(const char* at, const char* end)
{
    return Checker(end).value(at, 0);
}

const char* checkedObjectEnd(const char* at, const char* end, CheckedMembers& members,
                             CheckedShape* shape, CheckedLists* lists)
{
    members.clear();
    Checker checker(end);
    return shape != nullptr ? checker.oneOf(at, 1, *shape, &members, lists)
                            : checker.object(at, 1, nullptr, &members, lists);
}

const char* endOfChecked(const char* at)
{
    using compact_check::isDelimiter;
    switch (*at) {
    case '"':
        // No quote inside is unescaped, and an escape is two bytes or a \u and four.
        for (++at; *at != '"'; ++at) {
            at += *at == '\\' ? 1 : 0;
        }
        return at + 1;
    case '{':
    case '[': {
        int depth = 0;
        while (true) {
            const char c = *at;
            if (c == '"') {
                at = endOfChecked(at);
                continue;
            }
            ++at;
            if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return at;
            }
        }
    }
    default:
        while (!isDelimiter(*at)) {
            ++at;
        }
        return at;
    }
}

} // namespace quillmere::base::json
