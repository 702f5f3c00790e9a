#pragma once

#include "base/Instant.h"
#include "providers/gemini/GeminiSessionData.h"

#include <QDate>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace quillmere::providers::gemini {

// One row of Gemini's price table, US dollars per million tokens.
struct GeminiModelPricing {
    double inputPerMillion = 0.0;
    double outputPerMillion = 0.0;
    double cachedInputPerMillion = 0.0;
    bool hasLongContextTier = false; // prompts over 200,000 tokens cost more

    bool operator==(const GeminiModelPricing&) const = default;

    struct EarlierPrice;

    // The table key a model name matches: itself lower-cased, else the longest key it begins
    // with followed by "-"; nullopt for no match.
    static std::optional<QString> matchedKey(QStringView model);
    // The matched row, else the default ("gemini-2.5-flash") row.
    static GeminiModelPricing pricing(QStringView model);
    // The earlier price when the matched key has one and `at()` lies before its end; `at` is
    // called only then.
    static GeminiModelPricing pricing(QStringView model, const std::function<base::Instant()>& at);
    // Whether premiumAdjustment() can be other than 0 for the model: it has a long-context tier
    // or an earlier price.
    static bool mayAdjust(QStringView model);
    // What one message costs beyond its base cost at the current table price.
    static double premiumAdjustment(const GeminiTokenUsage& usage, QStringView model,
                                    base::Instant at);
    // Base cost at the current prices plus the summed premiums; "<unattributed>" at the default.
    static double cost(const GeminiModelUsage& byModel);

    double baseCost(const GeminiTokenUsage& usage) const;
    // One message's extra cost on a long-context row: twice the input prices, one and a half
    // times the output price. 0 for other rows and prompts up to 200,000 tokens.
    double longContextSurcharge(const GeminiTokenUsage& usage) const;
};

// The price of messages sent before local midnight at the start of `until`.
struct GeminiModelPricing::EarlierPrice {
    QDate until;
    GeminiModelPricing pricing;
};

} // namespace quillmere::providers::gemini
