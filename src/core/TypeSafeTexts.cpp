/*
 * Shortens dollar amounts and counts to compact text with K and M suffixes. Non-finite input
 * becomes a dash and negative input counts as zero before a unit is chosen.
 */
#include "core/TypeSafeTexts.h"

#include "base/DollarText.h"
#include "base/FixedDecimals.h"

#include <algorithm>
#include <cmath>

namespace quillmere::providers::typesafe {
namespace {

// One decimal below 10 of the unit, none from 10 on.
QString scaled(double value, double unit, QChar suffix)
{
    const double units = value / unit;
    // The choice looks at the figure before rounding, so 9.99 units still get one decimal.
    return base::fixedDecimals(units, units < 10 ? 1 : 0) + suffix;
}

} // namespace

QString compactSpendText(double dollars)
{
    if (!std::isfinite(dollars)) {
        return QStringLiteral("—");
    }
    // 0.0 first: std::max keeps its first argument on a tie, so -0.0 reads "$0.00".
    const double amount = std::max(0.0, dollars);
    // Zero itself skips this branch; 0.004 is shown as under a cent rather than as nothing spent.
    if (amount > 0 && amount < 0.01) {
        return QStringLiteral("<$0.01");
    }
    if (amount >= 1000) {
        return QLatin1Char('$') + scaled(amount, 1000, QLatin1Char('K'));
    }
    return base::dollarText(amount, 2);
}

QString compactCountText(double count)
{
    if (!std::isfinite(count)) {
        return QStringLiteral("—");
    }
    const double value = std::max(count, 0.0);
    if (value >= 1'000'000) {
        return scaled(value, 1'000'000, QLatin1Char('M'));
    }
    if (value >= 1000) {
        return scaled(value, 1000, QLatin1Char('K'));
    }
    // std::round takes halves away from zero, so 2.5 reads 3.
    return QString::number(std::round(value), 'f', 0);
}

} // namespace quillmere::providers::typesafe
