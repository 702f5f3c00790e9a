#pragma once

#include "base/Instant.h"

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace quillmere::base {
class Calendar;
}

namespace quillmere::providers::codex {

// Token counters of Codex usage: one turn, session, day or model. Plain values; any thread.
struct CodexTokenUsage {
    qint64 input = 0;       // the cached ones included
    qint64 cachedInput = 0; // part of `input` read from the prompt cache
    qint64 output = 0;      // the reasoning ones included
    qint64 reasoningOutput = 0;
    qint64 cacheWrite = 0;
    qint64 fastTokens = 0;      // input plus output of turns on the fast tier
    qint64 ultrafastTokens = 0; // input plus output of turns on the ultrafast tier
    double premiumCost = 0.0;   // dollars on top of the per-token cost

    bool operator==(const CodexTokenUsage&) const = default;
    CodexTokenUsage& operator+=(const CodexTokenUsage& other);

    // All eight keys.
    QJsonObject toJson() const;
    // The first four keys are required integers; the rest default to 0.
    static std::optional<CodexTokenUsage> fromJson(const QJsonObject& json);

    // Adds each model's usage of `source` into `target`.
    static void addModels(const QHash<QString, CodexTokenUsage>& source,
                          QHash<QString, CodexTokenUsage>& target);
    // "This month: Fast 1.2M (12%) · Ultrafast 300.0k (3%)"; nullopt without tier tokens.
    std::optional<QString> tierShareText() const;
};

enum class CodexServiceTier { Standard, Fast, Ultrafast };

QString toRaw(CodexServiceTier tier);
std::optional<CodexServiceTier> codexServiceTierFromRaw(QStringView raw);
// The tier a rollout log records for a turn; anything unknown is standard.
CodexServiceTier codexServiceTierFromLogValue(const std::optional<QString>& value);

// The price of one model in dollars per million tokens, with the surcharges of its tiers.
struct ModelPricing {
    double inputPerMillion = 0.0;
    double cachedInputPerMillion = 0.0;
    double outputPerMillion = 0.0;
    std::optional<double> cacheWritePerMillion; // absent: the input price
    bool hasLongContextTier = false;
    double fastMultiplier = 1.0;
    double ultrafastMultiplier = 1.0;

    bool operator==(const ModelPricing&) const = default;

    // The table key of `model`: its lower-cased name, else the longest key it continues with
    // a hyphen; nullopt when none.
    static std::optional<QString> key(const QString& model);
    // The price now (the default row for a model without a key).
    static ModelPricing current(const QString& model);
    // The price that applied at `at` in `calendar`'s time zone.
    static ModelPricing pricing(const QString& model, base::Instant at,
                                const base::Calendar& calendar);

    double cost(const CodexTokenUsage& usage) const;
    // The long-context and tier surcharge of one turn; `contextTokens` is the input of the
    // request that ended it.
    double premiumCost(const CodexTokenUsage& usage, CodexServiceTier tier,
                       std::optional<qint64> contextTokens) const;

    // Dollars at current prices; "<unattributed>" is priced at the default row.
    static double totalCost(const QHash<QString, CodexTokenUsage>& byModel);
    // What the days' usage cost more (or less) at the prices of those days than now.
    static double earlierPriceAdjustment(const QString& model,
                                         const QHash<QDate, CodexTokenUsage>& byDay,
                                         const base::Calendar& calendar);
};

} // namespace quillmere::providers::codex
