#include "providers/copilot/CopilotUsageSummary.h"

#include "base/Calendar.h"
#include "base/Json.h"
#include "base/JsonFields.h"
#include "base/NumberTexts.h"

#include <QDate>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace quillmere::providers::copilot {
namespace {

using base::json::JsonField;
using base::json::JsonReader;
using base::json::JsonWriter;

constexpr QLatin1StringView kPremiumRequestsUsed{"premiumRequestsUsed"};
constexpr QLatin1StringView kPremiumRequestsLimit{"premiumRequestsLimit"};
constexpr QLatin1StringView kTotalCost{"totalCost"};
constexpr QLatin1StringView kUsageItems{"usageItems"};
constexpr QLatin1StringView kBillingCycleStart{"billingCycleStart"};
constexpr QLatin1StringView kBillingCycleEnd{"billingCycleEnd"};
constexpr QLatin1StringView kPlanType{"planType"};

constexpr QLatin1StringView kCopilotSafe{"Safe at current pace"};

constexpr std::tuple kItemFields{
    JsonField{QLatin1StringView("product"), &CopilotUsageItem::product},
    JsonField{QLatin1StringView("sku"), &CopilotUsageItem::sku},
    JsonField{QLatin1StringView("model"), &CopilotUsageItem::model},
    JsonField{QLatin1StringView("unitType"), &CopilotUsageItem::unitType},
    JsonField{QLatin1StringView("pricePerUnit"), &CopilotUsageItem::pricePerUnit},
    JsonField{QLatin1StringView("grossQuantity"), &CopilotUsageItem::grossQuantity},
    JsonField{QLatin1StringView("grossAmount"), &CopilotUsageItem::grossAmount},
    JsonField{QLatin1StringView("netQuantity"), &CopilotUsageItem::netQuantity},
    JsonField{QLatin1StringView("netAmount"), &CopilotUsageItem::netAmount},
};

} // namespace

std::optional<QJsonObject> CopilotUsageItem::toJson() const
{
    return base::json::fieldsToJson(*this, kItemFields);
}

std::optional<CopilotUsageItem> CopilotUsageItem::fromJson(const QJsonObject& json)
{
    return base::json::fieldsFromJson(json, kItemFields);
}

std::pair<base::Instant, base::Instant> CopilotUsageSummary::currentMonthWindow(base::Instant now)
{
    const base::Calendar utc = base::Calendar::utc();
    const QDate today = utc.date(now);
    if (!today.isValid()) {
        return {now, now};
    }
    const base::Instant start = utc.startOfDay(QDate(today.year(), today.month(), 1));
    return {start, utc.addMonths(start, 1)};
}

CopilotUsageSummary CopilotUsageSummary::empty(base::Instant now)
{
    const auto [start, end] = currentMonthWindow(now);
    CopilotUsageSummary summary;
    summary.premiumRequestsLimit = 300;
    summary.billingCycleStart = start;
    summary.billingCycleEnd = end;
    return summary;
}

double CopilotUsageSummary::usedPercent() const
{
    if (premiumRequestsLimit < 1) {
        return 0.0;
    }
    return std::min(static_cast<double>(premiumRequestsUsed) /
                        static_cast<double>(premiumRequestsLimit) * 100.0,
                    100.0);
}

double CopilotUsageSummary::elapsedPercent(base::Instant now) const
{
    const double total = billingCycleEnd - billingCycleStart;
    if (!(total > 0)) {
        return 0.0;
    }
    const double percent = (now - billingCycleStart) / total * 100.0;
    if (!(percent >= 0)) {
        return 0.0;
    }
    return std::min(percent, 100.0);
}

QString CopilotUsageSummary::resetCountdownText(base::Instant now) const
{
    const double left = billingCycleEnd - now;
    if (!(left > 0)) {
        return QStringLiteral("Reset");
    }
    return widgets::formatCompactDuration(left);
}

bool CopilotUsageSummary::isWithinPace(base::Instant now) const
{
    return usedPercent() <= elapsedPercent(now);
}

double CopilotUsageSummary::paceDelta(base::Instant now) const
{
    return usedPercent() - elapsedPercent(now);
}

std::optional<base::Instant> CopilotUsageSummary::projectedLimitDate(base::Instant now) const
{
    const double elapsed = now - billingCycleStart;
    if (!(elapsed > 3600) || premiumRequestsUsed <= 0) {
        return std::nullopt;
    }
    const double rate = static_cast<double>(premiumRequestsUsed) / elapsed;
    if (!(rate > 0)) {
        return std::nullopt;
    }
    const qint64 left = std::max<qint64>(premiumRequestsLimit - premiumRequestsUsed, 0);
    const base::Instant when = now + static_cast<double>(left) / rate;
    if (when < billingCycleEnd) {
        return when;
    }
    return std::nullopt;
}

std::optional<QString> CopilotUsageSummary::paceText(base::Instant now) const
{
    if (premiumRequestsUsed < 1) {
        return std::nullopt;
    }
    if (isWithinPace(now)) {
        return QString(kCopilotSafe);
    }
    if (const std::optional<base::Instant> when = projectedLimitDate(now)) {
        return u'~' + widgets::formatCompactDuration(*when - now) + QStringLiteral(" until limit");
    }
    return QString(kCopilotSafe);
}

QList<CopilotModelUsage> CopilotUsageSummary::modelBreakdown() const
{
    QList<CopilotModelUsage> entries;
    for (const CopilotUsageItem& item : usageItems) {
        if (item.grossQuantity > 0) {
            entries.append(CopilotModelUsage{item.model, item.grossQuantity, item.netAmount});
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CopilotModelUsage& a, const CopilotModelUsage& b) {
                         return a.requests > b.requests;
                     });
    return entries;
}

std::optional<QJsonObject> CopilotUsageSummary::toJson() const
{
    QJsonArray items;
    for (const CopilotUsageItem& item : usageItems) {
        const std::optional<QJsonObject> json = item.toJson();
        if (!json) {
            return std::nullopt;
        }
        items.append(*json);
    }
    JsonWriter writer;
    writer.set(kPremiumRequestsUsed, premiumRequestsUsed);
    writer.set(kPremiumRequestsLimit, premiumRequestsLimit);
    writer.set(kTotalCost, totalCost);
    writer.set(kUsageItems, items);
    writer.setInstant2001(kBillingCycleStart, billingCycleStart);
    writer.setInstant2001(kBillingCycleEnd, billingCycleEnd);
    writer.set(kPlanType, toRaw(planType));
    return writer.ok() ? std::optional<QJsonObject>(writer.object()) : std::nullopt;
}

std::optional<CopilotUsageSummary> CopilotUsageSummary::fromJson(const QJsonObject& json)
{
    JsonReader reader(json);
    CopilotUsageSummary summary;
    summary.premiumRequestsUsed = reader.requiredInteger(kPremiumRequestsUsed);
    summary.premiumRequestsLimit = reader.requiredInteger(kPremiumRequestsLimit);
    summary.totalCost = reader.requiredDouble(kTotalCost);
    const QJsonArray items = reader.requiredArray(kUsageItems);
    summary.billingCycleStart = reader.requiredInstant2001(kBillingCycleStart);
    summary.billingCycleEnd = reader.requiredInstant2001(kBillingCycleEnd);
    const QString plan = reader.requiredString(kPlanType);
    if (!reader.ok()) {
        return std::nullopt;
    }
    const std::optional<CopilotPlanType> planType = copilotPlanTypeFromRaw(plan);
    if (!planType) {
        return std::nullopt;
    }
    summary.planType = *planType;
    for (const QJsonValue& value : items) {
        const std::optional<CopilotUsageItem> item =
            value.isObject() ? CopilotUsageItem::fromJson(value.toObject()) : std::nullopt;
        if (!item) {
            return std::nullopt;
        }
        summary.usageItems.append(*item);
    }
    return summary;
}

} // namespace quillmere::providers::copilot
