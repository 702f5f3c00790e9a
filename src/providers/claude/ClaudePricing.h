#pragma once

#include "providers/claude/ParseRecords.h"

#include <QHash>
#include <QString>

#include <optional>
#include <string_view>

namespace quillmere::providers::claude {

// One row of the price table, dollars per million tokens. A plain value.
struct ClaudePricing {
    double inputPerMillion = 0.0;
    double cachedReadPerMillion = 0.0;
    double cacheWrite5mPerMillion = 0.0;
    double cacheWrite1hPerMillion = 0.0;
    double outputPerMillion = 0.0;

    bool operator==(const ClaudePricing&) const = default;

    // The price of `usage` at this row without its premium. Cache writes the breakdown does
    // not assign to a lifetime are priced at the five-minute rate.
    double standardCost(const ClaudeTokenUsage& usage) const;
    // standardCost plus the usage's own premium.
    double cost(const ClaudeTokenUsage& usage) const;
};

// A row of the table: a lower-case fragment of model names and its prices.
struct PricingRow {
    std::string_view key;
    ClaudePricing pricing;
};

// The row that prices `model`: the first key found in the lowered name (dots read as
// hyphens) not followed by a digit, moved to a longer key of the same family when the name
// carries a minor version the table lacks; the "sonnet-5" row when nothing matches.
// The table is constant; safe on any thread.
const PricingRow& pricing(std::string_view model);
const PricingRow& pricing(QStringView model);

// The sum of every entry's cost at the row of its own model name, premium included.
double totalCost(const TokensByModel& byModel);

// The premium of `usage` (its own premiumCost ignored): "fast" speed doubles the standard
// price, the "us" region adds 10 %, more than 100000 input-side tokens on the "haiku-5-5" row
// multiply by 5.
double premiumCost(const ClaudeTokenUsage& usage, std::optional<std::string_view> model,
                   std::optional<std::string_view> speed,
                   std::optional<std::string_view> inferenceRegion);
// premiumCost() with the row of the usage's model already looked up (pricing(), with
// "<unattributed>" for a usage without a model): a transcript names the same model on most lines.
double premiumCost(const ClaudeTokenUsage& usage, const PricingRow& row,
                   std::optional<std::string_view> speed,
                   std::optional<std::string_view> inferenceRegion);

// Row lookups of one transcript read: a handful of model names meet many lines.
// Not thread-safe; lives for one read.
class PriceMemo {
public:
    // The cost of `usage` (premium included) at the row of `model`, or of "<unattributed>".
    double cost(const ClaudeTokenUsage& usage, const std::optional<QString>& model);

private:
    QHash<QString, ClaudePricing> m_rows;
    std::optional<ClaudePricing> m_last; // the row of m_lastModel
    std::optional<QString> m_lastModel;
};

} // namespace quillmere::providers::claude
