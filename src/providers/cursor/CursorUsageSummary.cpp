#include "providers/cursor/CursorUsageSummary.h"

#include "base/DollarText.h"
#include "base/Json.h"
#include "base/JsonFields.h"
#include "base/NumberTexts.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace quillmere::providers::cursor {

namespace {

using base::json::JsonField;
using base::json::JsonReader;
using base::json::JsonWriter;

constexpr QLatin1StringView kPlanUsage{"planUsage"};
constexpr QLatin1StringView kBillingCycleStart{"billingCycleStart"};
constexpr QLatin1StringView kBillingCycleEnd{"billingCycleEnd"};
constexpr QLatin1StringView kDisplayMessage{"displayMessage"};
constexpr QLatin1StringView kPlanType{"planType"};
constexpr QLatin1StringView kIsStudent{"isStudent"};
constexpr QLatin1StringView kEmail{"email"};
constexpr QLatin1StringView kNoUsageBasedAllowed{"noUsageBasedAllowed"};

constexpr QLatin1StringView kSafe{"Safe at current pace"};

// First letter of every blank-, tab- or line-separated word upper case, the rest lower case.
QString capitalisedWords(const QString& text)
{
    QString result = text.toLower();
    bool wordStart = true;
    for (QChar& character : result) {
        const bool separator =
            character == u' ' || character == u'\t' || character == u'\n' || character == u'\r';
        if (!separator && wordStart) {
            character = character.toUpper();
        }
        wordStart = separator;
    }
    return result;
}

// "$%.0f": $12.50 reads "$12", as printf rounds a half to the even dollar.
QString wholeDollars(qint64 cents)
{
    return base::dollarText(static_cast<double>(cents) / 100.0, 0);
}

constexpr std::tuple kPlanFields{
    JsonField{QLatin1StringView("totalSpend"), &CursorPlanUsage::totalSpend},
    JsonField{QLatin1StringView("includedSpend"), &CursorPlanUsage::includedSpend},
    JsonField{QLatin1StringView("remaining"), &CursorPlanUsage::remaining},
    JsonField{QLatin1StringView("limit"), &CursorPlanUsage::limit},
    JsonField{QLatin1StringView("autoPercentUsed"), &CursorPlanUsage::autoPercentUsed},
    JsonField{QLatin1StringView("apiPercentUsed"), &CursorPlanUsage::apiPercentUsed},
    JsonField{QLatin1StringView("totalPercentUsed"), &CursorPlanUsage::totalPercentUsed},
    JsonField{QLatin1StringView("isPercentOnly"), &CursorPlanUsage::isPercentOnly},
};

} // namespace

QString CursorPlanUsage::spendText() const
{
    return wholeDollars(totalSpend) + u'/' + wholeDollars(limit);
}

std::optional<QJsonObject> CursorPlanUsage::toJson() const
{
    return base::json::fieldsToJson(*this, kPlanFields);
}

std::optional<CursorPlanUsage> CursorPlanUsage::fromJson(const QJsonObject& json)
{
    return base::json::fieldsFromJson(json, kPlanFields);
}

double CursorUsageSummary::usedPercent() const
{
    if (planUsage.totalPercentUsed > 0) {
        return planUsage.totalPercentUsed;
    }
    if (planUsage.limit >= 1) {
        return static_cast<double>(planUsage.totalSpend) / static_cast<double>(planUsage.limit) *
               100.0;
    }
    return 0.0;
}

double CursorUsageSummary::elapsedPercent(base::Instant now) const
{
    const double length = billingCycleEnd - billingCycleStart;
    if (!(length > 0)) {
        return 0.0;
    }
    return std::clamp((now - billingCycleStart) / length * 100.0, 0.0, 100.0);
}

bool CursorUsageSummary::isWithinPace(base::Instant now) const
{
    return usedPercent() <= elapsedPercent(now);
}

double CursorUsageSummary::paceDelta(base::Instant now) const
{
    return usedPercent() - elapsedPercent(now);
}

QString CursorUsageSummary::resetCountdownText(base::Instant now) const
{
    const double left = billingCycleEnd - now;
    if (!(left > 0)) {
        return QStringLiteral("Reset");
    }
    // Whole seconds; the cycle end is never further than a few months away.
    const qint64 seconds = static_cast<qint64>(std::trunc(std::min(left, 1e15)));
    if (seconds < 3600) {
        return QString::number(seconds / 60) + u'm';
    }
    if (seconds < 86400) {
        return QStringLiteral("%1h %2m").arg(seconds / 3600).arg(seconds % 3600 / 60);
    }
    return QStringLiteral("%1d %2h").arg(seconds / 86400).arg(seconds % 86400 / 3600);
}

std::optional<QString> CursorUsageSummary::paceText(base::Instant now) const
{
    if (planUsage.totalSpend <= 0) {
        return std::nullopt;
    }
    if (isWithinPace(now)) {
        return QString(kSafe);
    }
    const double elapsed = now - billingCycleStart;
    if (!(elapsed > 3600)) {
        return std::nullopt;
    }
    const double rate = static_cast<double>(planUsage.totalSpend) / elapsed;
    if (!(rate > 0)) {
        return std::nullopt;
    }
    const base::Instant projected = now + static_cast<double>(planUsage.remaining) / rate;
    if (projected < billingCycleEnd) {
        return u'~' + widgets::formatCompactDuration(projected - now) +
               QStringLiteral(" until limit");
    }
    return QString(kSafe);
}

QString CursorUsageSummary::planDisplayName() const
{
    if (isStudent) {
        return QStringLiteral("Pro (Student)");
    }
    const QString type = planType.toLower();
    static const QList<std::pair<QLatin1StringView, QLatin1StringView>> kLabels{
        {QLatin1StringView("pro"), QLatin1StringView("Pro")},
        {QLatin1StringView("pro+"), QLatin1StringView("Pro+")},
        {QLatin1StringView("pro_plus"), QLatin1StringView("Pro+")},
        {QLatin1StringView("free"), QLatin1StringView("Free")},
        {QLatin1StringView("hobby"), QLatin1StringView("Free")},
        {QLatin1StringView("business"), QLatin1StringView("Business")},
        {QLatin1StringView("enterprise"), QLatin1StringView("Enterprise")},
        {QLatin1StringView("ultra"), QLatin1StringView("Ultra")},
        {QLatin1StringView("plus"), QLatin1StringView("Plus")},
        {QLatin1StringView("premium"), QLatin1StringView("Premium")},
        {QLatin1StringView("super"), QLatin1StringView("Super")},
    };
    for (const auto& [key, label] : kLabels) {
        if (type == key) {
            return QString(label);
        }
    }
    const QLatin1StringView unified("unified_");
    if (type.startsWith(unified)) {
        return capitalisedWords(type.mid(unified.size()).replace(u'_', u' '));
    }
    return capitalisedWords(planType);
}

std::optional<QJsonObject> CursorUsageSummary::toJson() const
{
    const std::optional<QJsonObject> plan = planUsage.toJson();
    if (!plan) {
        return std::nullopt;
    }
    JsonWriter writer;
    writer.set(kPlanUsage, *plan);
    writer.setInstant2001(kBillingCycleStart, billingCycleStart);
    writer.setInstant2001(kBillingCycleEnd, billingCycleEnd);
    writer.set(kDisplayMessage, displayMessage);
    writer.set(kPlanType, planType);
    writer.set(kIsStudent, isStudent);
    writer.setOptional(kEmail, email);
    writer.set(kNoUsageBasedAllowed, noUsageBasedAllowed);
    return writer.ok() ? std::optional<QJsonObject>(writer.object()) : std::nullopt;
}

std::optional<CursorUsageSummary> CursorUsageSummary::fromJson(const QJsonObject& json)
{
    JsonReader reader(json);
    CursorUsageSummary summary;
    const std::optional<CursorPlanUsage> plan =
        CursorPlanUsage::fromJson(reader.requiredObject(kPlanUsage));
    summary.billingCycleStart = reader.requiredInstant2001(kBillingCycleStart);
    summary.billingCycleEnd = reader.requiredInstant2001(kBillingCycleEnd);
    summary.displayMessage = reader.requiredString(kDisplayMessage);
    summary.planType = reader.requiredString(kPlanType);
    summary.isStudent = reader.requiredBool(kIsStudent);
    summary.email = reader.optionalString(kEmail);
    summary.noUsageBasedAllowed = reader.requiredBool(kNoUsageBasedAllowed);
    if (!reader.ok() || !plan) {
        return std::nullopt;
    }
    summary.planUsage = *plan;
    return summary;
}

namespace {

const std::pair<CursorDisplayMode, QLatin1StringView> kModeNames[] = {
    {CursorDisplayMode::spending, QLatin1StringView("spending")},
    {CursorDisplayMode::percentage, QLatin1StringView("percentage")},
    {CursorDisplayMode::remaining, QLatin1StringView("remaining")},
    {CursorDisplayMode::percentageWithRate, QLatin1StringView("percentageWithRate")},
    {CursorDisplayMode::percentageWithReset, QLatin1StringView("percentageWithReset")},
    {CursorDisplayMode::apiPercent, QLatin1StringView("apiPercent")},
    {CursorDisplayMode::autoPercent, QLatin1StringView("autoPercent")},
};

} // namespace

QString toRaw(CursorDisplayMode mode)
{
    for (const auto& [value, name] : kModeNames) {
        if (value == mode) {
            return QString(name);
        }
    }
    return {};
}

std::optional<CursorDisplayMode> cursorDisplayModeFromRaw(QStringView raw)
{
    for (const auto& [value, name] : kModeNames) {
        if (raw == name) {
            return value;
        }
    }
    return std::nullopt;
}

const QList<CursorDisplayMode>& allCursorDisplayModes()
{
    static const QList<CursorDisplayMode> modes = [] {
        QList<CursorDisplayMode> list;
        for (const auto& entry : kModeNames) {
            list.append(entry.first);
        }
        return list;
    }();
    return modes;
}

} // namespace quillmere::providers::cursor
