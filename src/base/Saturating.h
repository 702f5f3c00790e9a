#pragma once

#include <QtGlobal>

#include <cmath>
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

// a + b for amounts such as costs, held at the largest finite value instead of becoming
// infinite: two absurd amounts from another program's files must not make a total inf.
inline double saturatingAddAmount(double a, double b)
{
    const double sum = a + b;
    if (std::isfinite(sum)) {
        return sum;
    }
    return sum > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
}

} // namespace quillmere::base
