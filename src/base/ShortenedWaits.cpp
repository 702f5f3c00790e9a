/*
 * Fetches the override text once, then leaves parsing and range checks to the two-argument
 * overload.
 */
#include "base/ShortenedWaits.h"

#include <QtGlobal>

namespace quillmere::base {

double shortenedForTests(double seconds)
{
    static const QString value = qEnvironmentVariable(kShortenedWaitsVariable.data());
    return shortenedForTests(seconds, value);
}

double shortenedForTests(double seconds, const QString& value)
{
    bool isNumber = false;
    const double shorter = value.toDouble(&isNumber);
    // With seconds at 30, "2" gives 2; "0.05", "60" and "nan" keep 30.
    return isNumber && shorter >= kShortestWaitForTests && shorter < seconds ? shorter : seconds;
}

} // namespace quillmere::base
