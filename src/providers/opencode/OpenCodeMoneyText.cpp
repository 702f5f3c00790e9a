/*
 * Chooses the text by size: 0.004 becomes "<$0.01", while 0.01 itself already goes to
 * base::dollarText with two decimals.
 */
#include "providers/opencode/OpenCodeMoneyText.h"

#include "base/DollarText.h"

namespace quillmere::providers::opencode {

QString openCodeMoneyText(double dollars)
{
    if (!(dollars > 0.0)) {
        return QStringLiteral("$0.00");
    }
    return dollars < 0.01 ? QStringLiteral("<$0.01") : base::dollarText(dollars, 2);
}

} // namespace quillmere::providers::opencode
