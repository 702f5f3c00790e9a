#pragma once

#include <QStringView>

#include <array>
#include <cstddef>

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

} // namespace quillmere::base
