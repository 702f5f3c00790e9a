#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::providers {

// One model's quota, as the Code Assist service (or Antigravity's command line) reports it.
// Percents run 0…100.
struct GeminiModelQuota {
    QString modelId;
    std::optional<QString> displayLabel;
    double usedPercent = 0.0;
    double remainingPercent = 100.0;
    std::optional<base::Instant> resetTime;
    std::optional<double> windowSeconds; // absent: a day

    bool operator==(const GeminiModelQuota&) const = default;

    // The label when there is one, else the id without "gemini-" and "-preview".
    QString displayName() const;
    // Share of the window gone by at `now`, 0…100; 0 without a future reset time.
    double elapsedPercent(base::Instant now) const;
    bool isWithinPace(base::Instant now) const { return usedPercent <= elapsedPercent(now); }
    double paceDelta(base::Instant now) const { return usedPercent - elapsedPercent(now); }
    // "59m", "49h 0m"; "Unknown" without a future reset.
    QString resetText(base::Instant now) const;
    // "2d 3h on Tue 4:05 PM" a day or more ahead (in the user's locale), else resetText().
    QString resetTextWithDay(base::Instant now) const;
    // "Safe at current pace", "~3h 20m until limit", or nothing.
    std::optional<QString> paceText(base::Instant now) const;

    // Instants as seconds since 2001-01-01; nullopt when a number cannot be written.
    std::optional<QJsonObject> toJson() const;
    static std::optional<GeminiModelQuota> fromJson(const QJsonObject& json);
};

// Operations on a list of quota rows.
// The row with the highest used percent, the earlier on a tie; nullopt for an empty list.
std::optional<GeminiModelQuota> mostConstrainedQuota(const QList<GeminiModelQuota>& quotas);
double highestUsedPercent(const QList<GeminiModelQuota>& quotas);

// The row's label, else the name without "gemini-" and "-preview".
QString shortModelName(const QString& model);
QString shortModelName(const GeminiModelQuota& row);
bool anyFutureReset(const QList<GeminiModelQuota>& quotas, base::Instant now);
// Every row at exactly 100 % with no reset (or the 2001 placeholder): a cache not to trust.
bool allExhaustedWithoutReset(const QList<GeminiModelQuota>& quotas);

// The cached quota reading. The view model writes schema 1 and ignores older caches.
struct GeminiQuotaState {
    qint64 schemaVersion = 1;
    QList<GeminiModelQuota> modelQuotas;
    std::optional<QString> email;
    std::optional<QString> tier;

    bool operator==(const GeminiQuotaState&) const = default;

    std::optional<QJsonObject> toJson() const;
    // No partial result: one malformed row fails the whole state.
    static std::optional<GeminiQuotaState> fromJson(const QJsonObject& json);
};

// What the Gemini menu-bar readout shows, in the order every list shows them.
enum class GeminiDisplayMode {
    percentage,
    percentageWithRate,
    percentageWithReset,
    tokenCount,
    cost,
    sessions,
};

QString toRaw(GeminiDisplayMode mode);
std::optional<GeminiDisplayMode> geminiDisplayModeFromRaw(QStringView raw);
const QList<GeminiDisplayMode>& allGeminiDisplayModes();

} // namespace quillmere::providers
