/*
 * Turns token counts into dollars: a model name selects a row of a constant table, and the row's
 * five rates price the usage. pricing() matches the name, standardCost() does the arithmetic and
 * premiumCost() works out the surcharge. cost() adds the premium already held in the usage and
 * does not compute it, so that field has to be filled before cost(), totalCost() or PriceMemo is
 * called. PriceMemo keeps the rows it has found, so repeated names skip the table scan.
 */
#include "providers/claude/ClaudePricing.h"

#include <QStringList>

#include <array>
#include <string>

namespace quillmere::providers::claude {
namespace {

// Order matters, because pricing() takes the first key that fits: a key with a minor version has
// to stand before its shorter form, as "opus-4-8" does before "opus-4". Within a family the first
// longer key also prices minor versions the table lacks. The numbers follow the field order of
// ClaudePricing: input, cached read, five-minute write, one-hour write, output.
constexpr std::array<PricingRow, 24> kPricingTable{{
    {"fable-5-2", {8, 0.2, 10, 16, 40}},         {"fable-5-1", {10, 0.25, 12.5, 20, 50}},
    {"fable-5", {10, 1, 12.5, 20, 50}},          {"opus-5-5", {4, 0.2, 5, 8, 20}},
    {"opus-5", {5, 0.5, 6.25, 10, 25}},          {"opus-4-8", {5, 0.5, 6.25, 10, 25}},
    {"opus-4-7", {5, 0.5, 6.25, 10, 25}},        {"opus-4-6", {5, 0.5, 6.25, 10, 25}},
    {"opus-4-5", {5, 0.5, 6.25, 10, 25}},        {"opus-4-1", {15, 1.5, 18.75, 30, 75}},
    {"opus-4", {15, 1.5, 18.75, 30, 75}},        {"3-opus", {15, 1.5, 18.75, 30, 75}},
    {"sonnet-5-5", {2, 0.1, 2.5, 4, 10}},        {"sonnet-5", {2, 0.2, 2.5, 4, 10}},
    {"3-7-sonnet", {3, 0.3, 3.75, 6, 15}},       {"3-5-sonnet", {3, 0.3, 3.75, 6, 15}},
    {"3-sonnet", {3, 0.3, 3.75, 6, 15}},         {"sonnet-4-6", {3, 0.3, 3.75, 6, 15}},
    {"sonnet-4-5", {3, 0.3, 3.75, 6, 15}},       {"sonnet-4", {3, 0.3, 3.75, 6, 15}},
    {"haiku-5-5", {0.1, 0.01, 0.125, 0.2, 0.5}}, {"haiku-4-5", {1, 0.1, 1.25, 2, 5}},
    {"3-5-haiku", {0.8, 0.08, 1, 1.6, 4}},       {"3-haiku", {0.25, 0.03, 0.3, 0.5, 1.25}},
}};

// A zero-based position, so a row added or removed above "sonnet-5" shifts it and this number has
// to follow.
constexpr std::size_t kFallbackRow = 13; // "sonnet-5"
// Compared with the row's key as a whole, so it has to be spelled exactly as in the table or the
// long-context surcharge stops applying.
constexpr std::string_view kLongContextKey = "haiku-5-5";
constexpr qint64 kLongContextTokens = 100000;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char lowered(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `text` is lowered, and only its ASCII letters; `lowerCase` has to be lower-case already or
// nothing with those letters matches.
bool equalsLowered(std::string_view text, std::string_view lowerCase)
{
    if (text.size() != lowerCase.size()) {
        return false;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (lowered(text[at]) != lowerCase[at]) {
            return false;
        }
    }
    return true;
}

// A minor version: "-" followed by one or two digits other than "0" and "00".
bool hasMinorVersion(std::string_view rest)
{
    if (rest.empty() || rest.front() != '-') {
        return false;
    }
    std::size_t digits = 0;
    while (1 + digits < rest.size() && isDigit(rest[1 + digits])) {
        ++digits;
    }
    // The length of the run tells a version from a date: "-9" and "-10" count, while "-20250514"
    // has eight digits and does not.
    const std::string_view run = rest.substr(1, digits);
    return (digits == 1 || digits == 2) && run != "0" && run != "00";
}

} // namespace

double ClaudePricing::standardCost(const ClaudeTokenUsage& usage) const
{
    constexpr double kMillion = 1'000'000.0;
    const double input = static_cast<double>(usage.inputTokens) * inputPerMillion / kMillion;
    const double read =
        static_cast<double>(usage.cacheReadTokens) * cachedReadPerMillion / kMillion;
    const qint64 breakdown = usage.cacheCreation5mTokens + usage.cacheCreation1hTokens;
    double write = 0.0;
    // The split is used only when it fits into the total. With 1000 written tokens, 300 marked
    // five-minute and 600 one-hour, 600 are priced at the one-hour rate and the other 400 at the
    // five-minute rate. A split larger than the total is ignored and the whole total takes the
    // five-minute rate.
    if (breakdown > 0 && usage.cacheCreationTokens >= breakdown) {
        write = (static_cast<double>(usage.cacheCreation1hTokens) * cacheWrite1hPerMillion +
                 static_cast<double>(usage.cacheCreationTokens - usage.cacheCreation1hTokens) *
                     cacheWrite5mPerMillion) /
                kMillion;
    } else {
        write = static_cast<double>(usage.cacheCreationTokens) * cacheWrite5mPerMillion / kMillion;
    }
    const double output = static_cast<double>(usage.outputTokens) * outputPerMillion / kMillion;
    // Floating-point addition depends on grouping, so another order of these terms can change the
    // last digits of the result.
    return output + ((read + input) + write);
}

double ClaudePricing::cost(const ClaudeTokenUsage& usage) const
{
    return standardCost(usage) + usage.premiumCost;
}

const PricingRow& pricing(std::string_view model)
{
    std::string name(model);
    for (char& c : name) {
        // Makes "claude-3.5-sonnet" contain the key "3-5-sonnet".
        c = c == '.' ? '-' : lowered(c);
    }
    for (const PricingRow& row : kPricingTable) {
        const std::size_t found = name.find(row.key);
        if (found == std::string::npos) {
            continue;
        }
        const std::string_view rest = std::string_view(name).substr(found + row.key.size());
        // A digit right after the key means the key ended inside a longer number. In
        // "fable-5-20250101" the key "fable-5-2" is found but followed by "0", so it is skipped
        // and "fable-5" matches later.
        if (!rest.empty() && isDigit(rest.front())) {
            continue;
        }
        // "opus-4-9" reaches the "opus-4" row with "-9" left over, and the first key starting with
        // "opus-4-" is "opus-4-8", which prices it. Without a longer key the matched row itself is
        // used.
        if (hasMinorVersion(rest)) {
            const std::string family = std::string(row.key) + '-';
            for (const PricingRow& longer : kPricingTable) {
                if (longer.key.starts_with(family)) {
                    return longer;
                }
            }
        }
        return row;
    }
    return kPricingTable[kFallbackRow];
}

const PricingRow& pricing(QStringView model)
{
    const QByteArray utf8 = model.toUtf8();
    return pricing(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

double totalCost(const TokensByModel& byModel)
{
    // Summed in name order: a hash's order changes with each run's seed, and so would the last
    // digits of the sum.
    QStringList models = byModel.keys();
    models.sort();
    double total = 0.0;
    for (const QString& model : models) {
        total += pricing(model).pricing.cost(byModel.value(model));
    }
    return total;
}

double premiumCost(const ClaudeTokenUsage& usage, std::optional<std::string_view> model,
                   std::optional<std::string_view> speed,
                   std::optional<std::string_view> inferenceRegion)
{
    // The placeholder contains no key of the table, so a usage without a model gets the fallback
    // row.
    return premiumCost(usage, pricing(model.value_or(std::string_view("<unattributed>"))), speed,
                       inferenceRegion);
}

double premiumCost(const ClaudeTokenUsage& usage, const PricingRow& row,
                   std::optional<std::string_view> speed,
                   std::optional<std::string_view> inferenceRegion)
{
    double multiplier = 1.0;
    if (speed && equalsLowered(*speed, "fast")) {
        multiplier = 2.0;
    }
    // Surcharges compound: "fast" in "us" gives 2 × 1.1 = 2.2.
    if (inferenceRegion && equalsLowered(*inferenceRegion, "us")) {
        multiplier *= 1.1;
    }
    // Output tokens do not count towards the limit, and exactly 100000 tokens stay below the
    // surcharge.
    if (row.key == kLongContextKey &&
        usage.inputTokens + usage.cacheReadTokens + usage.cacheCreationTokens >
            kLongContextTokens) {
        multiplier *= 5.0;
    }
    if (multiplier > 1.0) {
        // Only the part above the standard price is returned, since cost() adds the standard price
        // itself. 200000 input tokens on "haiku-5-5" cost 0.02 as standard; the multiplier 5 makes
        // the premium 0.08 and the full cost 0.10.
        return (multiplier - 1.0) * row.pricing.standardCost(usage);
    }
    return 0.0;
}

double PriceMemo::cost(const ClaudeTokenUsage& usage, const std::optional<QString>& model)
{
    // Replies come in runs of one model: the last row answers most calls without a lookup.
    if (!m_last || m_lastModel != model) {
        const QString key = model.value_or(QString(kUnattributed));
        auto found = m_rows.constFind(key);
        if (found == m_rows.cend()) {
            found = m_rows.insert(key, pricing(QStringView(key)).pricing);
        }
        m_last = found.value();
        m_lastModel = model;
    }
    return m_last->cost(usage);
}

} // namespace quillmere::providers::claude
