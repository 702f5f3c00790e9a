#include "providers/codex/CodexBankedResets.h"

#include "base/Json.h"
#include "providers/codex/CodexRateLimits.h"

#include <QJsonArray>

#include <array>
#include <cmath>

namespace quillmere::providers::codex {

namespace {

constexpr QLatin1StringView kAvailableCount{"availableCount"};
constexpr QLatin1StringView kResets{"resets"};
constexpr QLatin1StringView kId{"id"};
constexpr QLatin1StringView kKind{"kind"};
constexpr QLatin1StringView kOccurredAt{"occurredAt"};
constexpr QLatin1StringView kTitle{"title"};
constexpr QLatin1StringView kSourceURL{"sourceURL"};
constexpr QLatin1StringView kTimeBasis{"timeBasis"};

constexpr double kSupersededMatch = 120.0;

struct CodexOutcomeEntry {
    CodexBankedResetConsumeOutcome outcome;
    QLatin1StringView raw;
};

constexpr std::array<CodexOutcomeEntry, 4> kCodexOutcomes{{
    {CodexBankedResetConsumeOutcome::Reset, QLatin1StringView("reset")},
    {CodexBankedResetConsumeOutcome::NothingToReset, QLatin1StringView("nothing_to_reset")},
    {CodexBankedResetConsumeOutcome::NoReset, QLatin1StringView("no_credit")},
    {CodexBankedResetConsumeOutcome::AlreadyRedeemed, QLatin1StringView("already_redeemed")},
}};

std::optional<base::Instant> codexSupersededReset(const CodexRateLimitWindow& window,
                                                  base::Instant now)
{
    if (window.rawUsedPercent > 0.0 && window.resetsAt && *window.resetsAt > now) {
        return window.resetsAt;
    }
    return std::nullopt;
}

// Whether a fresh window still shows the reset that a used banked reset superseded.
bool codexStillSuperseded(const std::optional<base::Instant>& superseded,
                          const CodexRateLimitWindow& window)
{
    if (!superseded) {
        return false;
    }
    return !window.resetsAt || std::abs(*window.resetsAt - *superseded) <= kSupersededMatch;
}

} // namespace

const CodexBankedResetInventory& CodexBankedResetInventory::empty()
{
    static const CodexBankedResetInventory inventory;
    return inventory;
}

QJsonObject CodexBankedResetInventory::toJson() const
{
    QJsonArray resetsJson;
    for (const CodexBankedReset& reset : resets) {
        resetsJson.append(reset.toJson());
    }
    return QJsonObject{{kAvailableCount, availableCount}, {kResets, resetsJson}};
}

std::optional<CodexBankedResetInventory>
CodexBankedResetInventory::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    CodexBankedResetInventory inventory;
    inventory.availableCount = reader.requiredInteger(kAvailableCount);
    const QJsonArray resets = reader.requiredArray(kResets);
    if (!reader.ok()) {
        return std::nullopt;
    }
    for (const QJsonValue& value : resets) {
        std::optional<CodexBankedReset> reset =
            value.isObject() ? CodexBankedReset::fromJson(value.toObject()) : std::nullopt;
        if (!reset) {
            return std::nullopt;
        }
        inventory.resets.append(std::move(*reset));
    }
    return inventory;
}

QString toRaw(CodexBankedResetHistoryKind kind)
{
    return kind == CodexBankedResetHistoryKind::Granted ? QStringLiteral("granted")
                                                        : QStringLiteral("used");
}

std::optional<CodexBankedResetHistoryKind> codexBankedResetHistoryKindFromRaw(QStringView raw)
{
    if (raw == QLatin1StringView("granted")) {
        return CodexBankedResetHistoryKind::Granted;
    }
    if (raw == QLatin1StringView("used")) {
        return CodexBankedResetHistoryKind::Used;
    }
    return std::nullopt;
}

QJsonObject CodexBankedResetHistoryEvent::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(kId, id);
    writer.set(kKind, toRaw(kind));
    writer.setInstant2001(kOccurredAt, occurredAt);
    return writer.object();
}

std::optional<CodexBankedResetHistoryEvent>
CodexBankedResetHistoryEvent::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    CodexBankedResetHistoryEvent event;
    event.id = reader.requiredString(kId);
    const QString kind = reader.requiredString(kKind);
    event.occurredAt = reader.requiredInstant2001(kOccurredAt);
    const std::optional<CodexBankedResetHistoryKind> parsed =
        codexBankedResetHistoryKindFromRaw(kind);
    if (!reader.ok() || !parsed) {
        return std::nullopt;
    }
    event.kind = *parsed;
    return event;
}

QString toRaw(CodexBankedResetConsumeOutcome outcome)
{
    for (const CodexOutcomeEntry& entry : kCodexOutcomes) {
        if (entry.outcome == outcome) {
            return entry.raw;
        }
    }
    return {};
}

std::optional<CodexBankedResetConsumeOutcome> codexBankedResetConsumeOutcomeFromRaw(QStringView raw)
{
    for (const CodexOutcomeEntry& entry : kCodexOutcomes) {
        if (raw == entry.raw) {
            return entry.outcome;
        }
    }
    return std::nullopt;
}

std::optional<CodexBankedResetOverride>
CodexBankedResetOverride::afterConsume(const CodexRateLimits& limits, base::Instant now,
                                       double lifetime)
{
    CodexBankedResetOverride held;
    held.supersededPrimaryReset = codexSupersededReset(limits.primary, now);
    held.supersededSecondaryReset = codexSupersededReset(limits.secondary, now);
    if (!held.supersededPrimaryReset && !held.supersededSecondaryReset) {
        return std::nullopt;
    }
    held.expiresAt = now + lifetime;
    return held;
}

std::pair<CodexRateLimits, bool> CodexBankedResetOverride::applying(const CodexRateLimits& limits,
                                                                    base::Instant now) const
{
    if (!(now < expiresAt)) {
        return {limits, false};
    }
    CodexRateLimits shown = limits;
    bool matched = false;
    if (codexStillSuperseded(supersededPrimaryReset, limits.primary)) {
        shown.primary = limits.primary.clearedByReset(now);
        matched = true;
    }
    if (codexStillSuperseded(supersededSecondaryReset, limits.secondary)) {
        shown.secondary = limits.secondary.clearedByReset(now);
        matched = true;
    }
    return {shown, matched};
}

QJsonObject CodexGlobalResetAnnouncement::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(kId, id);
    writer.setInstant2001(kOccurredAt, occurredAt);
    writer.set(kTitle, title);
    if (sourceURL) {
        writer.set(kSourceURL, sourceURL->toString());
    }
    writer.set(kTimeBasis, timeBasis);
    return writer.object();
}

std::optional<CodexGlobalResetAnnouncement>
CodexGlobalResetAnnouncement::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    CodexGlobalResetAnnouncement announcement;
    announcement.id = reader.requiredString(kId);
    announcement.occurredAt = reader.requiredInstant2001(kOccurredAt);
    announcement.title = reader.requiredString(kTitle);
    const std::optional<QString> source = reader.optionalString(kSourceURL);
    announcement.timeBasis = reader.requiredString(kTimeBasis);
    if (!reader.ok()) {
        return std::nullopt;
    }
    if (source) {
        const QUrl url(*source, QUrl::StrictMode);
        if (!url.isValid()) {
            return std::nullopt;
        }
        announcement.sourceURL = url;
    }
    return announcement;
}

} // namespace quillmere::providers::codex
