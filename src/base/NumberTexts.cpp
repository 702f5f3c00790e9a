/*
 * Turns numbers into short labels for durations, percentages, trends, token counts and dollars,
 * and reads trend labels back. Whole-number conversions of doubles go through clampedToInteger.
 * The larger units are tested first, so the first matching threshold picks the suffix or layout.
 */
#include "base/NumberTexts.h"

#include "base/DollarText.h"
#include "base/FixedDecimals.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere::widgets {

namespace {

// Shared by the trend formatter and its parser, so the parser recognises the arrows the formatter
// writes.
const QString kUp = QStringLiteral("\u25B2");
const QString kDown = QStringLiteral("\u25BC");

// 2^63 is the first double outside the signed 64-bit range; everything from there on clamps.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Casting a double that is not a number or lies outside the target range is undefined behaviour,
// so the cast comes after all three tests.
qint64 clampedToInteger(double whole)
{
    if (std::isnan(whole)) {
        return 0;
    }
    if (whole >= kTwoTo63) {
        return std::numeric_limits<qint64>::max();
    }
    // Strictly less, unlike the upper test: -2^63 itself is a valid qint64, while 2^63 is one past
    // the maximum.
    if (whole < -kTwoTo63) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(whole);
}

// Magnitude of a whole number without overflowing on the most negative value.
QString magnitudeText(qint64 whole)
{
    // Negating the minimum would overflow, so its magnitude is shown one too small, as
    // 9223372036854775807.
    if (whole == std::numeric_limits<qint64>::min()) {
        return QString::number(std::numeric_limits<qint64>::max());
    }
    return QString::number(whole < 0 ? -whole : whole);
}

} // namespace

qint64 roundedWhole(double value)
{
    // std::round rounds halves away from zero.
    return clampedToInteger(std::round(value));
}

qint64 truncatedWhole(double value)
{
    return clampedToInteger(std::trunc(value));
}

QString formatPercentText(bool remaining, double value)
{
    const double x = remaining ? 100.0 - value : value;
    // Written as a negation so that not a number, which fails every comparison, also ends here.
    if (!(x > 0.0)) {
        return QStringLiteral("0%");
    }
    if (x < 1.0) {
        return QStringLiteral("<1%");
    }
    // Truncated, not rounded, so 99.9 shows "99%" and 100% appears only once it is reached.
    return QString::number(truncatedWhole(x)) + u'%';
}

QString formatTrendPercent(bool decimals, double value)
{
    const double finite = std::isnan(value) ? 0.0 : value;
    if (!decimals) {
        // The arrow follows the rounded value: -0.4 rounds to 0 and shows "▲0%", not a fall of
        // zero.
        const qint64 r = roundedWhole(finite);
        return (r < 0 ? kDown : kUp) + magnitudeText(r) + u'%';
    }
    // Clamp before scaling so an infinite or huge change still gives a number.
    const double bounded = std::clamp(finite, -kTwoTo63, kTwoTo63);
    // Rounds to tenths before the sign is read: -0.04 becomes -0.0, which counts as >= 0.0, and
    // fabs drops its minus, giving "▲0.0%".
    const double r = std::round(bounded * 10.0) / 10.0;
    return (r >= 0.0 ? kUp : kDown) + QString::number(std::fabs(r), 'f', 1) + u'%';
}

std::optional<TrendPercent> parseTrendPercent(QStringView text)
{
    // Two characters at least, so the slice below never gets a negative length; "▲%" passes here
    // and fails the pattern for want of digits.
    if (text.size() < 2 || !text.endsWith(u'%')) {
        return std::nullopt;
    }
    const QStringView arrow = text.first(1);
    if (arrow != kUp && arrow != kDown) {
        return std::nullopt;
    }
    const QStringView magnitude = text.sliced(1, text.size() - 2);
    static const QRegularExpression decimal(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    if (!decimal.match(magnitude).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double number = magnitude.toDouble(&ok);
    // A number that matches the pattern can still overflow a double, such as "1e999".
    if (!ok) {
        return std::nullopt;
    }
    TrendDirection direction = arrow == kUp ? TrendDirection::Up : TrendDirection::Down;
    // The formatter gives zero an up arrow, so the value overrides it: "▲0.0%" reads back as Flat
    // with magnitude "0.0".
    if (number == 0.0) {
        direction = TrendDirection::Flat;
    }
    return TrendPercent{direction, magnitude.toString()};
}

QString formatCompactDuration(double seconds)
{
    if (!std::isfinite(seconds) || !(seconds > 0.0)) {
        return QStringLiteral("0m");
    }
    // Whole seconds first, then integer division, so each part rounds down: 7500 gives 7500 / 3600
    // = 2 and 125 % 60 = 5, "2h 5m".
    const qint64 t = truncatedWhole(seconds);
    if (t < 3600) {
        return QString::number(t / 60) + u'm';
    }
    if (t < 86400) {
        return QStringLiteral("%1h %2m").arg(t / 3600).arg((t / 60) % 60);
    }
    return QStringLiteral("%1d %2h").arg(t / 86400).arg((t / 3600) % 24);
}

QString formatTokenCount(qint64 tokens)
{
    const auto scaled = [tokens](double unit, char suffix) {
        return base::fixedDecimals(static_cast<double>(tokens) / unit, 1) + QLatin1Char(suffix);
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
    if (dollars > 0.0 && dollars < 0.01) {
        return QStringLiteral("<$0.01");
    }
    // Negative amounts match neither threshold and keep two decimals whatever their size.
    if (dollars >= 1e6) {
        return base::dollarText(dollars / 1e6, 1) + QLatin1Char('M');
    }
    if (dollars >= 1000.0) {
        return base::dollarText(dollars / 1e3, 1) + QLatin1Char('k');
    }
    // A sum that went wrong upstream shows as nothing spent, never as "$nan".
    return base::dollarText(std::isfinite(dollars) ? dollars : 0.0, 2);
}

} // namespace quillmere::widgets
