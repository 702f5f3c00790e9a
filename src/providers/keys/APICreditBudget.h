#pragma once

#include "base/Instant.h"

#include <QString>

#include <optional>
#include <utility>

namespace quillmere::base {
class Preferences;
}
namespace quillmere::core {
enum class ToolID;
}

namespace quillmere::providers::keys {

// The user's monthly credit of an organisation API account (Anthropic API, OpenAI API) and
// the day of the month it renews, kept in "QM.<tool>.creditAmount" and
// "QM.<tool>.creditRenewalDay". A plain value.
struct APICreditBudget {
    std::optional<double> amount; // dollars, above 0; absent: no budget
    int renewalDay = 1;           // 1...28

    bool operator==(const APICreditBudget&) const = default;

    // Never fails: a missing or non-positive amount is no budget, the day is clamped to 1...28.
    static APICreditBudget load(core::ToolID tool, const base::Preferences& preferences);
    // Writes the day (clamped); writes the amount only when it is above 0, else removes it.
    static void save(core::ToolID tool, base::Preferences& preferences,
                     const APICreditBudget& budget);
    // What the user typed ("$1,250", "12,5", " 99.99 "), or nullopt when it is no usable
    // amount (strictly between 0 and 1,000,000).
    static std::optional<double> parseAmount(const QString& text);
    // The renewal period (start, end) holding `now`, in UTC.
    static std::pair<base::Instant, base::Instant> currentPeriod(int renewalDay, base::Instant now);
};

} // namespace quillmere::providers::keys
