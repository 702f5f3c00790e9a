/*
 * Puts the dollar sign before any minus: -5 without decimals gives "$-5".
 */
#include "base/DollarText.h"

#include "base/FixedDecimals.h"

namespace quillmere::base {

QString dollarText(double amount, int digits)
{
    return u'$' + fixedDecimals(amount, digits);
}

} // namespace quillmere::base
