#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace quillmere::providers::gemini {

// Token counts of one Gemini message, or a sum of messages. `premiumCost` (US dollars) is what
// the message cost beyond the current table price: the long-context surcharge and the
// difference an earlier price makes.
struct GeminiTokenUsage {
    qint64 input = 0; // prompt tokens, cached ones included
    qint64 output = 0;
    qint64 cached = 0;
    qint64 thoughts = 0;
    qint64 tool = 0;
    qint64 total = 0; // Gemini CLI's own total; never charged
    double premiumCost = 0.0;

    bool operator==(const GeminiTokenUsage&) const = default;
    GeminiTokenUsage& operator+=(const GeminiTokenUsage& other);

    std::optional<QJsonObject> toJson() const;
    // `premiumCost` may be missing (0); every count is required.
    static std::optional<GeminiTokenUsage> fromJson(const QJsonObject& json);
};

using GeminiModelUsage = QMap<QString, GeminiTokenUsage>; // by model name, sorted

// What one scan of Gemini CLI's session files found: tokens and costs of today, this month and
// the last 7 and 30 days, per model, with message counts per model of the month.
struct GeminiSessionData {
    static constexpr QLatin1StringView kUnattributed{"<unattributed>"};

    GeminiTokenUsage todayTokens;
    double todayCost = 0.0;
    GeminiTokenUsage monthTokens;
    double monthCost = 0.0;
    GeminiTokenUsage last7Tokens;
    double last7Cost = 0.0;
    GeminiTokenUsage last30Tokens;
    double last30Cost = 0.0;
    GeminiModelUsage todayByModel;
    GeminiModelUsage monthByModel;
    GeminiModelUsage last7ByModel;
    GeminiModelUsage last30ByModel;
    std::optional<QString> primaryModel;
    QMap<QString, qint64> modelBreakdown; // Gemini messages per model this month
    qint64 todaySessions = 0;
    qint64 monthSessions = 0;

    bool operator==(const GeminiSessionData&) const = default;

    // The data without `hidden` models, totals and costs worked out again.
    GeminiSessionData repriced(const QSet<QString>& hidden) const;

    std::optional<QJsonObject> toJson() const;
    // The 7- and 30-day fields and the per-model maps may be missing; the rest is required.
    static std::optional<GeminiSessionData> fromJson(const QJsonObject& json);
};

// The sum of a per-model map's records.
GeminiTokenUsage sumOf(const GeminiModelUsage& byModel);
// The model with the most messages; on a tie the first in name order; nullopt when empty.
std::optional<QString> primaryModelOf(const QMap<QString, qint64>& counts);

} // namespace quillmere::providers::gemini
