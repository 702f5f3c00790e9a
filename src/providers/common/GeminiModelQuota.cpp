#include "providers/common/GeminiModelQuota.h"

#include "base/Json.h"
#include "base/NumberTexts.h"

#include <QJsonArray>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace quillmere::providers {

namespace {

using base::json::JsonReader;
using base::json::JsonWriter;

constexpr double kDaySeconds = 86400.0;
constexpr QLatin1StringView kModelId{"modelId"};
constexpr QLatin1StringView kDisplayLabel{"displayLabel"};
constexpr QLatin1StringView kUsedPercent{"usedPercent"};
constexpr QLatin1StringView kRemainingPercent{"remainingPercent"};
constexpr QLatin1StringView kResetTime{"resetTime"};
constexpr QLatin1StringView kWindowSeconds{"windowSeconds"};
constexpr QLatin1StringView kSchemaVersion{"schemaVersion"};
constexpr QLatin1StringView kModelQuotas{"modelQuotas"};
constexpr QLatin1StringView kEmail{"email"};
constexpr QLatin1StringView kTier{"tier"};

qint64 wholeSeconds(double seconds)
{
    return static_cast<qint64>(std::trunc(std::min(seconds, 1e15)));
}

} // namespace

QString GeminiModelQuota::displayName() const
{
    if (displayLabel && !displayLabel->isEmpty()) {
        return *displayLabel;
    }
    QString name = modelId;
    return name.remove(QStringLiteral("gemini-")).remove(QStringLiteral("-preview"));
}

double GeminiModelQuota::elapsedPercent(base::Instant now) const
{
    if (!resetTime || !(*resetTime - now > 0)) {
        return 0.0;
    }
    const double window = windowSeconds && *windowSeconds > 0 ? *windowSeconds : kDaySeconds;
    return std::clamp((window - (*resetTime - now)) / window * 100.0, 0.0, 100.0);
}

QString GeminiModelQuota::resetText(base::Instant now) const
{
    if (!resetTime || !(*resetTime - now > 0)) {
        return QStringLiteral("Unknown");
    }
    const qint64 seconds = wholeSeconds(*resetTime - now);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 - hours * 60;
    if (seconds < 3600) {
        return QString::number(minutes) + u'm';
    }
    return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
}

QString GeminiModelQuota::resetTextWithDay(base::Instant now) const
{
    if (!resetTime || *resetTime - now < kDaySeconds) {
        return resetText(now);
    }
    const qint64 seconds = wholeSeconds(*resetTime - now);
    const QLocale locale;
    const QString when =
        locale.toString(resetTime->toDateTime().toLocalTime(),
                        QStringLiteral("ddd ") + locale.timeFormat(QLocale::ShortFormat));
    return QStringLiteral("%1d %2h on %3")
        .arg(seconds / 86400)
        .arg(seconds % 86400 / 3600)
        .arg(when);
}

std::optional<QString> GeminiModelQuota::paceText(base::Instant now) const
{
    if (!resetTime || !(*resetTime - now > 0) || !(usedPercent > 0)) {
        return std::nullopt;
    }
    if (isWithinPace(now)) {
        return QStringLiteral("Safe at current pace");
    }
    const double left = *resetTime - now;
    const double window = windowSeconds && *windowSeconds > 0 ? *windowSeconds : kDaySeconds;
    const double elapsed = window - left;
    if (!(elapsed > 300)) {
        return std::nullopt;
    }
    const double rate = usedPercent / elapsed;
    if (!(rate > 0)) {
        return std::nullopt;
    }
    const double toLimit = (100.0 - usedPercent) / rate;
    if (toLimit > left) {
        return QStringLiteral("Safe at current pace");
    }
    return u'~' + widgets::formatCompactDuration(toLimit) + QStringLiteral(" until limit");
}

std::optional<QJsonObject> GeminiModelQuota::toJson() const
{
    JsonWriter writer;
    writer.set(kModelId, modelId);
    writer.setOptional(kDisplayLabel, displayLabel);
    writer.set(kUsedPercent, usedPercent);
    writer.set(kRemainingPercent, remainingPercent);
    if (resetTime) {
        writer.setInstant2001(kResetTime, *resetTime);
    }
    writer.setOptional(kWindowSeconds, windowSeconds);
    return writer.ok() ? std::optional<QJsonObject>(writer.object()) : std::nullopt;
}

std::optional<GeminiModelQuota> GeminiModelQuota::fromJson(const QJsonObject& json)
{
    JsonReader reader(json);
    GeminiModelQuota quota;
    quota.modelId = reader.requiredString(kModelId);
    quota.displayLabel = reader.optionalString(kDisplayLabel);
    quota.usedPercent = reader.requiredDouble(kUsedPercent);
    quota.remainingPercent = reader.requiredDouble(kRemainingPercent);
    quota.resetTime = reader.optionalInstant2001(kResetTime);
    quota.windowSeconds = reader.optionalDouble(kWindowSeconds);
    return reader.ok() ? std::optional<GeminiModelQuota>(quota) : std::nullopt;
}

std::optional<GeminiModelQuota> mostConstrainedQuota(const QList<GeminiModelQuota>& quotas)
{
    std::optional<GeminiModelQuota> most;
    for (const GeminiModelQuota& quota : quotas) {
        if (!most || quota.usedPercent > most->usedPercent) {
            most = quota;
        }
    }
    return most;
}

double highestUsedPercent(const QList<GeminiModelQuota>& quotas)
{
    const std::optional<GeminiModelQuota> most = mostConstrainedQuota(quotas);
    return most ? most->usedPercent : 0.0;
}

bool anyFutureReset(const QList<GeminiModelQuota>& quotas, base::Instant now)
{
    return std::any_of(quotas.cbegin(), quotas.cend(), [now](const GeminiModelQuota& quota) {
        return quota.resetTime && *quota.resetTime > now;
    });
}

bool allExhaustedWithoutReset(const QList<GeminiModelQuota>& quotas)
{
    const base::Instant placeholder = base::Instant::fromSecondsSince2001(0);
    return !quotas.isEmpty() &&
           std::all_of(quotas.cbegin(), quotas.cend(), [placeholder](const GeminiModelQuota& q) {
               return q.usedPercent == 100.0 && (!q.resetTime || *q.resetTime == placeholder);
           });
}

std::optional<QJsonObject> GeminiQuotaState::toJson() const
{
    QJsonArray rows;
    for (const GeminiModelQuota& quota : modelQuotas) {
        const std::optional<QJsonObject> row = quota.toJson();
        if (!row) {
            return std::nullopt;
        }
        rows.append(*row);
    }
    JsonWriter writer;
    writer.set(kSchemaVersion, schemaVersion);
    writer.set(kModelQuotas, rows);
    writer.setOptional(kEmail, email);
    writer.setOptional(kTier, tier);
    return writer.ok() ? std::optional<QJsonObject>(writer.object()) : std::nullopt;
}

std::optional<GeminiQuotaState> GeminiQuotaState::fromJson(const QJsonObject& json)
{
    JsonReader reader(json);
    GeminiQuotaState state;
    state.schemaVersion = reader.requiredInteger(kSchemaVersion);
    const QJsonArray rows = reader.requiredArray(kModelQuotas);
    state.email = reader.optionalString(kEmail);
    state.tier = reader.optionalString(kTier);
    if (!reader.ok()) {
        return std::nullopt;
    }
    for (const QJsonValue& row : rows) {
        const std::optional<GeminiModelQuota> quota =
            row.isObject() ? GeminiModelQuota::fromJson(row.toObject()) : std::nullopt;
        if (!quota) {
            return std::nullopt;
        }
        state.modelQuotas.append(*quota);
    }
    return state;
}

namespace {

const std::pair<GeminiDisplayMode, QLatin1StringView> kGeminiModeNames[] = {
    {GeminiDisplayMode::percentage, QLatin1StringView("percentage")},
    {GeminiDisplayMode::percentageWithRate, QLatin1StringView("percentageWithRate")},
    {GeminiDisplayMode::percentageWithReset, QLatin1StringView("percentageWithReset")},
    {GeminiDisplayMode::tokenCount, QLatin1StringView("tokenCount")},
    {GeminiDisplayMode::cost, QLatin1StringView("cost")},
    {GeminiDisplayMode::sessions, QLatin1StringView("sessions")},
};

} // namespace

QString toRaw(GeminiDisplayMode mode)
{
    for (const auto& [value, name] : kGeminiModeNames) {
        if (value == mode) {
            return QString(name);
        }
    }
    return {};
}

std::optional<GeminiDisplayMode> geminiDisplayModeFromRaw(QStringView raw)
{
    for (const auto& [value, name] : kGeminiModeNames) {
        if (raw == name) {
            return value;
        }
    }
    return std::nullopt;
}

const QList<GeminiDisplayMode>& allGeminiDisplayModes()
{
    static const QList<GeminiDisplayMode> modes = [] {
        QList<GeminiDisplayMode> list;
        for (const auto& entry : kGeminiModeNames) {
            list.append(entry.first);
        }
        return list;
    }();
    return modes;
}

QString shortModelName(const QString& model)
{
    QString name = model;
    return name.remove(QStringLiteral("gemini-")).remove(QStringLiteral("-preview"));
}

QString shortModelName(const GeminiModelQuota& row)
{
    if (row.displayLabel && !row.displayLabel->isEmpty()) {
        return *row.displayLabel;
    }
    return shortModelName(row.modelId);
}

} // namespace quillmere::providers
