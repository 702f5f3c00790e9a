/*
 * Converts a spend record given in minor currency units into a ClaudeSpendLimit, and renders that
 * value as text. fromSpend does the checking once: it yields either a value with a positive limit,
 * a non-negative used amount and a percent from 0 to 100, or nothing. The text and month-share
 * methods then read those fields without touching the record again. Period arithmetic runs on one
 * shared UTC calendar, while the date in the reset text is shown in local time and amounts are
 * written in the en_US form.
 */
#include "providers/claude/limits/ClaudeSpendLimit.h"

#include "base/Calendar.h"
#include "base/NumberTexts.h"
#include "providers/claude/limits/ClaudeSpend.h"
#include "providers/claude/limits/Iso8601Date.h"
#include "providers/claude/limits/UsageWindow.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::claude {

namespace {

// In seconds. The test against it is >=, so a reset exactly six days ahead already takes the long
// form.
constexpr double kLongFormThreshold = 518400.0; // six days

// NaN fails both comparisons and comes out as 0; 125 gives 100 and -5 gives 0.
double spendLimitClampPercent(double value)
{
    return value > 100.0 ? 100.0 : (value > 0.0 ? value : 0.0);
}

// A money record may be present without an amount. majorAmount dereferences the amount unchecked,
// so a record has to pass this test first.
bool hasAmount(const std::optional<ClaudeMoney>& money)
{
    return money && money->amount_minor;
}

// Minor-unit digits: 2 when unstated, bounded to 0...6.
int exponentOf(const ClaudeMoney& money)
{
    if (!money.exponent) {
        return 2;
    }
    // The clamp runs on 64 bits before the narrowing cast, so a huge exponent becomes 6 instead of
    // wrapping, and -1 becomes 0.
    return static_cast<int>(std::clamp<qint64>(*money.exponent, 0, 6));
}

// Needs hasAmount(money). With two digits 12345 gives 123.45; with exponent 0, 500 stays 500.
double majorAmount(const ClaudeMoney& money)
{
    return *money.amount_minor / std::pow(10.0, exponentOf(money));
}

// The UTC calendar all spend-period arithmetic uses, never the user's.
const base::Calendar& utcCalendar()
{
    static const base::Calendar calendar = base::Calendar::utc();
    return calendar;
}

} // namespace

std::optional<ClaudeSpendLimit> ClaudeSpendLimit::fromSpend(const ClaudeSpend& spend,
                                                            base::Instant now)
{
    // The cap is consulted only when the limit carries no amount.
    const std::optional<ClaudeMoney> limitMoney =
        hasAmount(spend.limit) ? spend.limit : (hasAmount(spend.cap) ? spend.cap : std::nullopt);
    if (!limitMoney) {
        return std::nullopt;
    }
    const double limit = majorAmount(*limitMoney);
    // Written as a negation so that NaN is refused along with zero and negatives; the percent
    // below divides by this value.
    if (!(limit > 0.0)) {
        return std::nullopt;
    }
    double used = hasAmount(spend.used) ? majorAmount(*spend.used) : 0.0;
    if (!(used >= 0.0)) {
        used = 0.0;
    }
    QString currency = QStringLiteral("USD");
    // The first record that names a currency decides, in the order used, limit, cap, even if that
    // record has no amount.
    for (const std::optional<ClaudeMoney>& money : {spend.used, spend.limit, spend.cap}) {
        if (money && money->currency) {
            currency = *money->currency;
            break;
        }
    }
    // A percent stated by the record wins over the computed one. Without it, 25 used of 200 gives
    // 12.5, and 250 of 200 gives 125, cut to 100 while `used` stays 250.
    const double percent = spendLimitClampPercent(spend.percent.value_or(used / limit * 100.0));
    std::optional<base::Instant> resetsAt = parseISO8601Date(spend.resets_at);
    // An absent and an unreadable reset text are treated alike: the period is taken to end with
    // the current UTC month.
    if (!resetsAt) {
        resetsAt = startOfNextMonth(now);
    }
    return ClaudeSpendLimit{used, limit, currency, percent, resetsAt};
}

std::optional<base::Instant> startOfNextMonth(base::Instant now)
{
    const QDate date = utcCalendar().date(now);
    if (!date.isValid()) {
        return std::nullopt;
    }
    // Stepping back to day 1 before adding the month avoids days the next month lacks: January 31
    // goes to January 1, then to February 1.
    const base::Instant first = utcCalendar().startOfDay(QDate(date.year(), date.month(), 1));
    return utcCalendar().addMonths(first, 1);
}

QString ClaudeSpendLimit::resetText(base::Instant now) const
{
    // Both forms count from the instant as it reads back from whole-second UTC text.
    const std::optional<QString> resetText =
        resetsAt ? std::optional(resetsAt->toIso8601()) : std::nullopt;
    if (resetsAt && *resetsAt - now >= kLongFormThreshold) {
        const std::optional<base::Instant> whole = parseISO8601Date(resetText);
        // A text that does not read back counts as 0 seconds, which shows the dash instead of a
        // duration.
        const double seconds = whole ? *whole - now : 0.0;
        const QString duration =
            seconds > 0.0 ? widgets::formatCompactDuration(seconds) : QStringLiteral("\u2014");
        return duration + QStringLiteral(" on ") +
               QLocale().toString(resetsAt->toDateTime().toLocalTime(), QStringLiteral("MMM d"));
    }
    // A missing reset also arrives here, as an absent text, as does one already past.
    return UsageWindow(usedPercent, std::nullopt, resetText).resetCountdownText(now);
}

std::optional<double> ClaudeSpendLimit::monthElapsedPercent(base::Instant now) const
{
    if (!resetsAt) {
        return std::nullopt;
    }
    // The length follows the calendar: a reset on March 1, 2026 starts the period on February 1,
    // so at the start of February 15, 14 of 28 days give 50.
    const base::Instant start = utcCalendar().addMonths(*resetsAt, -1);
    // Keeps the division below away from a zero, negative or non-finite period length.
    if (!start.isFinite() || !(*resetsAt > start)) {
        return std::nullopt;
    }
    return spendLimitClampPercent((now - start) / (*resetsAt - start) * 100.0);
}

QString ClaudeSpendLimit::displayPercent(bool showRemaining) const
{
    double value = usedPercent;
    if (showRemaining) {
        // usedPercent is a plain public field, so a value above 100 is possible; the floor keeps
        // the remainder from going negative.
        value = std::max(100.0 - value, 0.0);
    }
    return QStringLiteral("$: ") + QString::number(widgets::truncatedWhole(value)) + u'%';
}

QString formatCurrency(double amount, const QString& currency)
{
    // Infinity and NaN skip the symbol table and are written as printf spells them, followed by
    // the code.
    if (!std::isfinite(amount)) {
        return QString::asprintf("%.2f ", amount) + currency;
    }
    // The symbols the en_US currency form uses; other codes are written out.
    static const QHash<QString, QString> symbols{
        {QStringLiteral("USD"), QStringLiteral("$")},
        {QStringLiteral("EUR"), QStringLiteral("\u20AC")},
        {QStringLiteral("GBP"), QStringLiteral("\u00A3")},
        {QStringLiteral("JPY"), QStringLiteral("\u00A5")},
        {QStringLiteral("CAD"), QStringLiteral("CA$")},
        {QStringLiteral("AUD"), QStringLiteral("A$")},
        {QStringLiteral("NZD"), QStringLiteral("NZ$")},
        {QStringLiteral("HKD"), QStringLiteral("HK$")},
        {QStringLiteral("MXN"), QStringLiteral("MX$")},
        {QStringLiteral("BRL"), QStringLiteral("R$")},
        {QStringLiteral("INR"), QStringLiteral("\u20B9")},
        {QStringLiteral("CNY"), QStringLiteral("CN\u00A5")},
        {QStringLiteral("KRW"), QStringLiteral("\u20A9")},
        {QStringLiteral("ILS"), QStringLiteral("\u20AA")},
    };
    // The lookup is case-sensitive. A code outside the table becomes its own prefix with a
    // no-break space, as in CHF 12.00.
    const auto symbol = symbols.constFind(currency);
    const QString prefix =
        symbol != symbols.constEnd() ? *symbol : currency + QStringLiteral("\u00A0");
    // The number is formatted without its sign so that the minus can go before the symbol: -1234.5
    // USD gives -$1,234.50.
    const QString number =
        QLocale(QLocale::English, QLocale::UnitedStates).toString(std::fabs(amount), 'f', 2);
    return (amount < 0.0 ? QStringLiteral("-") : QString()) + prefix + number;
}

} // namespace quillmere::providers::claude
