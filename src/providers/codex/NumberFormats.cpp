/*
 * Turns token counts and dollar amounts into short texts, testing the largest unit first so that
 * the first match wins: 1,540,000 tokens become 1.5M and 999 stays as it is.
 */
#include "providers/codex/NumberFormats.h"

namespace quillmere::providers::codex {

QString formatTokenCount(qint64 tokens)
{
    const auto scaled = [tokens](double unit, char suffix) {
        return QString::number(static_cast<double>(tokens) / unit, 'f', 1) + QLatin1Char(suffix);
    };
    if (tokens >= 1'000'000'000'000) {
        return scaled(1e12, 'T');
    }
    if (tokens >= 1'000'000'000) {
        return scaled(1e9, 'B');
    }
    if (tokens >= 1'000'000) {
        return scaled(1e6, 'M');
    }
    if (tokens >= 1000) {
        return scaled(1e3, 'k');
    }
    return QString::number(tokens);
}

QString formatCompactDollars(double dollars)
{
    // Two decimals would show 0.004 as $0.00, as if nothing had been spent; an exact 0 still gives
    // $0.00.
    if (dollars > 0.0 && dollars < 0.01) {
        return QStringLiteral("<$0.01");
    }
    if (dollars >= 1e6) {
        return QStringLiteral("$") + QString::number(dollars / 1e6, 'f', 1) + QLatin1Char('M');
    }
    if (dollars >= 1000.0) {
        return QStringLiteral("$") + QString::number(dollars / 1e3, 'f', 1) + QLatin1Char('k');
    }
    return QStringLiteral("$") + QString::number(dollars, 'f', 2);
}

} // namespace quillmere::providers::codex
