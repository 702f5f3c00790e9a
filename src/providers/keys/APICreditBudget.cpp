#include "providers/keys/APICreditBudget.h"

#include "base/Preferences.h"
#include "core/ToolID.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::keys {

namespace {

constexpr double kMaxAmount = 1'000'000.0;
constexpr double kFallbackPeriodSeconds = 2'592'000.0;

QString amountKey(core::ToolID tool)
{
    return QStringLiteral("QM.") + core::toRaw(tool) + QStringLiteral(".creditAmount");
}

QString renewalDayKey(core::ToolID tool)
{
    return QStringLiteral("QM.") + core::toRaw(tool) + QStringLiteral(".creditRenewalDay");
}

int clampedDay(qint64 day)
{
    return static_cast<int>(std::clamp<qint64>(day, 1, 28));
}

} // namespace

APICreditBudget APICreditBudget::load(core::ToolID tool, const base::Preferences& preferences)
{
    APICreditBudget budget;
    const double amount = preferences.doubleValue(amountKey(tool)).value_or(0.0);
    if (amount > 0.0 && std::isfinite(amount)) {
        budget.amount = amount;
    }
    budget.renewalDay = clampedDay(preferences.integer(renewalDayKey(tool)).value_or(0));
    return budget;
}

void APICreditBudget::save(core::ToolID tool, base::Preferences& preferences,
                           const APICreditBudget& budget)
{
    if (budget.amount && *budget.amount > 0.0 && std::isfinite(*budget.amount)) {
        preferences.setDouble(amountKey(tool), *budget.amount);
    } else {
        preferences.remove(amountKey(tool));
    }
    preferences.setInteger(renewalDayKey(tool), clampedDay(budget.renewalDay));
}

std::optional<double> APICreditBudget::parseAmount(const QString& text)
{
    QString cleaned;
    for (const QChar c : text) {
        if (!c.isSpace() && c != QLatin1Char('$')) {
            cleaned.append(c);
        }
    }
    const qsizetype point = cleaned.indexOf(QLatin1Char('.'));
    if (point < 0) {
        const qsizetype comma = cleaned.indexOf(QLatin1Char(','));
        const qsizetype fromEnd = cleaned.size() - comma;
        if (cleaned.count(QLatin1Char(',')) == 1 && (fromEnd == 2 || fromEnd == 3)) {
            cleaned[comma] = QLatin1Char('.'); // a decimal comma: 12,5 and 12,50
        }
    } else if (cleaned.indexOf(QLatin1Char(','), point) >= 0) {
        // "1.234,50" is a European amount: dropping its comma would read a thousandth of it.
        return std::nullopt;
    }
    cleaned.remove(QLatin1Char(','));
    if (cleaned.isEmpty()) {
        return std::nullopt;
    }
    for (const QChar c : cleaned) {
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('.')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const double value = cleaned.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0.0 || value >= kMaxAmount) {
        return std::nullopt;
    }
    return value;
}

std::pair<base::Instant, base::Instant> APICreditBudget::currentPeriod(int renewalDay,
                                                                       base::Instant now)
{
    const int day = clampedDay(renewalDay);
    const QDateTime current = now.toDateTime().toTimeZone(QTimeZone::utc());
    QDateTime start(QDate(current.date().year(), current.date().month(), day), QTime(0, 0),
                    QTimeZone::utc());
    if (!start.isValid()) {
        start = current;
    }
    if (start > current) {
        const QDateTime earlier = start.addMonths(-1);
        if (earlier.isValid()) {
            start = earlier;
        }
    }
    const base::Instant startInstant = base::Instant::fromDateTime(start);
    const QDateTime end = start.addMonths(1);
    return {startInstant, end.isValid() ? base::Instant::fromDateTime(end)
                                        : startInstant + kFallbackPeriodSeconds};
}

} // namespace quillmere::providers::keys
