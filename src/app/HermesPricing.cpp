/*
 * Gives the Hermes usage code two price lookups, the first into Claude's table and the second into
 * Codex's, each filling ModelRates in the order input, cached read, cache write, output.
 */
#include "app/HermesPricing.h"

#include "providers/claude/ClaudePricing.h"
#include "providers/codex/CodexPricing.h"

namespace quillmere::app {

providers::hermes::HermesUsage::Pricing hermesPricing()
{
    using providers::hermes::HermesUsage::ModelRates;
    return {
        [](const QString& model) {
            const providers::claude::ClaudePricing& price =
                providers::claude::pricing(QStringView(model)).pricing;
            return ModelRates{price.inputPerMillion, price.cachedReadPerMillion,
                              price.cacheWrite5mPerMillion, price.outputPerMillion};
        },
        [](const QString& model) {
            // The table is asked at each lookup, not when hermesPricing() runs. With an input rate
            // of 2 and no cache-write rate, a cache write costs 2 as well; a rate of 2.5 in the
            // table would be used instead.
            const providers::codex::ModelPricing price =
                providers::codex::ModelPricing::current(model);
            // Codex prices a cache write as input where its table has no rate of its own.
            return ModelRates{price.inputPerMillion, price.cachedInputPerMillion,
                              price.cacheWritePerMillion.value_or(price.inputPerMillion),
                              price.outputPerMillion};
        },
    };
}

} // namespace quillmere::app
