#pragma once

#include <QtGlobal>

#include <limits>

namespace quillmere::base {

// a + b, held at the largest or smallest 64-bit value instead of wrapping: token counts from
// other programs' files may be absurd, and a wrapped sum turns a total negative.
inline qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return sum;
}

} // namespace quillmere::base
