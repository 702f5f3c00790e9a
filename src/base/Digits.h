#pragma once

#include <QStringView>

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
// written in lower case only, so a capital must not read as the same value.
inline int lowerHexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    return -1;
}

} // namespace quillmere::base
