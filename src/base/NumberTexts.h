#pragma once

#include <QString>

#include <optional>

namespace quillmere::widgets {

// The duration, percent and trend texts every tool and both programs show. Pure functions,
// callable from any thread. Values beyond the range of a 64-bit integer are clamped before they
// are converted, so no input can make them fail.

// `value` rounded to the nearest whole number, halves away from zero (0.5 → 1, -0.5 → -1),
// clamped to the 64-bit range; not a number gives 0.
qint64 roundedWhole(double value);
// `value` with its fraction dropped (toward zero), clamped the same way; not a number gives 0.
qint64 truncatedWhole(double value);

// Whole percent: 100 - value when `remaining`; then "0%" for 0 or less (or not a number), "<1%"
// below 1, else the whole part and "%" (42.9 → "42%").
QString formatPercentText(bool remaining, double value);

// Signed change label: "▲3%", "▼12%", or with one decimal "▲1.5%".
QString formatTrendPercent(bool decimals, double value);

enum class TrendDirection { Up, Down, Flat };

struct TrendPercent {
    TrendDirection direction = TrendDirection::Flat;
    QString magnitude; // as written between the arrow and the "%"

    bool operator==(const TrendPercent&) const = default;
};

// Reads a label written by formatTrendPercent back; nullopt for anything else.
std::optional<TrendPercent> parseTrendPercent(QStringView text);

// "59m", "2h 5m", "3d 4h"; "0m" when `seconds` is not a finite number above 0.
QString formatCompactDuration(double seconds);

// "1.2k", "3.4M", "5.6B", "7.8T" from a thousand upwards, "." as the decimal separator in
// every locale, a half going to the even digit as printf has it (1250 → "1.2k"); the plain
// integer below (negative counts too).
QString formatTokenCount(qint64 tokens);
// "<$0.01" for a positive amount under a cent, "$1.2k" and "$3.4M" for large ones, otherwise
// two decimals ("$0.00" for zero, "$-2.50" for a negative amount, "$0.00" for not a number),
// halves to the even digit as printf has them ($0.125 → "$0.12").
QString formatCompactDollars(double dollars);

} // namespace quillmere::widgets
