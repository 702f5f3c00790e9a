/*
 * Prices token usage by model and adds it up. key() resolves a model name to a table entry,
 * current() and pricing() fetch the prices for it, and cost() applies them to the counts and adds
 * the premium already stored in the usage. premiumCost() computes that premium for one usage, so
 * its result has to be put into the usage's premiumCost for later sums to include it. totalCost()
 * works at the table's current prices, and earlierPriceAdjustment() gives the correction for days
 * before the one dated price change.
 */
#include "providers/codex/CodexPricing.h"

#include "base/Calendar.h"
#include "base/Json.h"
#include "base/Saturating.h"
#include "providers/codex/NumberFormats.h"

#include <QStringList>

#include <array>
#include <cmath>

namespace quillmere::providers::codex {

namespace {

constexpr QLatin1StringView kInput{"input"};
constexpr QLatin1StringView kCachedInput{"cachedInput"};
constexpr QLatin1StringView kOutput{"output"};
constexpr QLatin1StringView kReasoningOutput{"reasoningOutput"};
constexpr QLatin1StringView kCacheWrite{"cacheWrite"};
constexpr QLatin1StringView kFastTokens{"fastTokens"};
constexpr QLatin1StringView kUltrafastTokens{"ultrafastTokens"};
constexpr QLatin1StringView kPremiumCost{"premiumCost"};

// Compared with a strict greater-than, so a context of exactly 272000 tokens is still priced
// without the long context rates.
constexpr qint64 kCodexLongContext = 272000;
// Must be a key of the table below. current() looks it up for unknown models, and a missing key
// would make value() return a default-made ModelPricing instead of real prices.
const QString kCodexDefaultModel = QStringLiteral("gpt-6.1-sol");

// Keys must be in lower case, because key() lowers the model name before it looks here. A nullopt
// entry means there is no separate cache write price, and cost() then charges those tokens at the
// input price.
const QHash<QString, ModelPricing>& codexPriceTable()
{
    static const QHash<QString, ModelPricing> table{
        {QStringLiteral("gpt-6.2-astra"), ModelPricing{8.00, 0.40, 40.00, 10.00, true, 2, 3}},
        {QStringLiteral("gpt-6.2-sol"), ModelPricing{2.00, 0.10, 10.00, 2.50, true, 2, 3}},
        {QStringLiteral("gpt-6.1-sol"), ModelPricing{2.00, 0.10, 10.00, 2.50, true, 2, 6}},
        {QStringLiteral("gpt-6.1-terra"), ModelPricing{1.00, 0.05, 5.00, 1.25, true, 2, 6}},
        {QStringLiteral("gpt-6-astra"), ModelPricing{10.00, 1.00, 50.00, 12.50, true, 2, 6}},
        {QStringLiteral("gpt-6-sol"), ModelPricing{2.00, 0.20, 10.00, 2.50, true, 2, 6}},
        {QStringLiteral("gpt-6-luna"), ModelPricing{0.10, 0.01, 0.50, 0.125, true, 2, 6}},
        {QStringLiteral("gpt-5.6-sol"), ModelPricing{5.00, 0.50, 30.00, 6.25, true, 2, 6}},
        {QStringLiteral("gpt-5.6-terra"), ModelPricing{2.00, 0.20, 12.00, 2.50, true, 2, 6}},
        {QStringLiteral("gpt-5.6-luna"), ModelPricing{0.20, 0.02, 1.20, 0.25, true, 2, 6}},
        {QStringLiteral("gpt-5.5"), ModelPricing{5.00, 0.50, 30.00, std::nullopt, true, 2.5, 6}},
        {QStringLiteral("gpt-5.4"), ModelPricing{2.50, 0.25, 15.00, std::nullopt, true, 2, 6}},
        {QStringLiteral("gpt-5.4-mini"),
         ModelPricing{0.75, 0.075, 4.50, std::nullopt, false, 2, 6}},
        {QStringLiteral("gpt-5.3-codex"),
         ModelPricing{1.75, 0.175, 14.00, std::nullopt, false, 2, 6}},
        {QStringLiteral("gpt-5.2-codex"),
         ModelPricing{1.75, 0.175, 14.00, std::nullopt, false, 2, 6}},
        {QStringLiteral("gpt-5.2"), ModelPricing{1.75, 0.175, 14.00, std::nullopt, false, 2, 6}},
        {QStringLiteral("gpt-5.1-codex-mini"),
         ModelPricing{0.25, 0.025, 2.00, std::nullopt, false, 2, 6}},
        {QStringLiteral("gpt-5.1-codex-max"),
         ModelPricing{1.25, 0.125, 10.00, std::nullopt, false, 2, 6}},
        {QStringLiteral("gpt-5.1-codex"),
         ModelPricing{1.25, 0.125, 10.00, std::nullopt, false, 2, 6}},
        {QStringLiteral("gpt-5.1"), ModelPricing{1.25, 0.125, 10.00, std::nullopt, false, 2, 6}},
        {QStringLiteral("gpt-5-mini"),
         ModelPricing{0.25, 0.025, 2.00, std::nullopt, false, 1.8, 6}},
        {QStringLiteral("gpt-5-nano"), ModelPricing{0.05, 0.005, 0.40, std::nullopt, false, 2, 6}},
        {QStringLiteral("gpt-5-codex"),
         ModelPricing{1.25, 0.125, 10.00, std::nullopt, false, 2, 6}},
        {QStringLiteral("gpt-5"), ModelPricing{1.25, 0.125, 10.00, std::nullopt, false, 2, 6}},
        {QStringLiteral("codex-mini-latest"),
         ModelPricing{1.50, 0.375, 6.00, std::nullopt, false, 2, 6}},
        {QStringLiteral("o4-mini"), ModelPricing{1.10, 0.275, 4.40, std::nullopt, false, 2, 6}},
        {QStringLiteral("o3"), ModelPricing{10.00, 2.50, 40.00, std::nullopt, false, 2, 6}},
        {QStringLiteral("o3-mini"), ModelPricing{1.10, 0.55, 4.40, std::nullopt, false, 2, 6}},
        {QStringLiteral("gpt-4.1"), ModelPricing{2.00, 0.50, 8.00, std::nullopt, false, 2, 6}},
        {QStringLiteral("gpt-4.1-mini"), ModelPricing{0.40, 0.10, 1.60, std::nullopt, false, 2, 6}},
        {QStringLiteral("gpt-4.1-nano"),
         ModelPricing{0.10, 0.025, 0.40, std::nullopt, false, 2, 6}},
        {QStringLiteral("gpt-4o"), ModelPricing{2.50, 1.25, 10.00, std::nullopt, false, 2, 6}},
        {QStringLiteral("gpt-4o-mini"), ModelPricing{0.15, 0.075, 0.60, std::nullopt, false, 2, 6}},
    };
    return table;
}

// The one dated earlier price: usage before `until` (local midnight) cost this.
struct CodexEarlierPrice {
    // Compared with the resolved table key and not with the raw model name, so a suffixed name
    // that resolves to this key gets the earlier price too.
    QString key;
    QDate until;
    ModelPricing pricing;
};

const CodexEarlierPrice& codexEarlierPrice()
{
    static const CodexEarlierPrice earlier{QStringLiteral("gpt-5.6-sol"), QDate(2026, 12, 1),
                                           ModelPricing{4.00, 0.40, 20.00, 5.00, true, 2, 6}};
    return earlier;
}

// Prices are per million tokens: 250000 tokens at 2.00 cost 0.50.
double codexPerMillion(qint64 tokens, double price)
{
    return static_cast<double>(tokens) * price / 1'000'000.0;
}

} // namespace

CodexTokenUsage& CodexTokenUsage::operator+=(const CodexTokenUsage& other)
{
    // Counts from other programs' logs may be absurd: a sum holds at the limit, never wraps.
    input = base::saturatingAdd(input, other.input);
    cachedInput = base::saturatingAdd(cachedInput, other.cachedInput);
    output = base::saturatingAdd(output, other.output);
    reasoningOutput = base::saturatingAdd(reasoningOutput, other.reasoningOutput);
    cacheWrite = base::saturatingAdd(cacheWrite, other.cacheWrite);
    fastTokens = base::saturatingAdd(fastTokens, other.fastTokens);
    ultrafastTokens = base::saturatingAdd(ultrafastTokens, other.ultrafastTokens);
    // A plain sum is enough here, as a double does not wrap around.
    premiumCost += other.premiumCost;
    return *this;
}

QJsonObject CodexTokenUsage::toJson() const
{
    return QJsonObject{{kInput, input},
                       {kCachedInput, cachedInput},
                       {kOutput, output},
                       {kReasoningOutput, reasoningOutput},
                       {kCacheWrite, cacheWrite},
                       {kFastTokens, fastTokens},
                       {kUltrafastTokens, ultrafastTokens},
                       {kPremiumCost, premiumCost}};
}

std::optional<CodexTokenUsage> CodexTokenUsage::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    CodexTokenUsage usage;
    usage.input = reader.requiredInteger(kInput);
    usage.cachedInput = reader.requiredInteger(kCachedInput);
    usage.output = reader.requiredInteger(kOutput);
    usage.reasoningOutput = reader.requiredInteger(kReasoningOutput);
    // The four counts above are required. From here on a missing key reads as 0, so records
    // written without these fields still load.
    usage.cacheWrite = reader.optionalInteger(kCacheWrite).value_or(0);
    usage.fastTokens = reader.optionalInteger(kFastTokens).value_or(0);
    usage.ultrafastTokens = reader.optionalInteger(kUltrafastTokens).value_or(0);
    usage.premiumCost = reader.optionalDouble(kPremiumCost).value_or(0.0);
    if (!reader.ok()) {
        return std::nullopt;
    }
    return usage;
}

void CodexTokenUsage::addModels(const QHash<QString, CodexTokenUsage>& source,
                                QHash<QString, CodexTokenUsage>& target)
{
    for (auto it = source.cbegin(); it != source.cend(); ++it) {
        target[it.key()] += it.value();
    }
}

std::optional<QString> CodexTokenUsage::tierShareText() const
{
    const qint64 total = input + output;
    // Past this test at least one tier has a token, so the list built below holds one item or more
    // and the text never ends after its opening words.
    if (total <= 0 || (fastTokens <= 0 && ultrafastTokens <= 0)) {
        return std::nullopt;
    }
    QStringList items;
    const auto add = [&items, total](const QString& label, qint64 count) {
        if (count < 1) {
            return;
        }
        const double share = static_cast<double>(count) / static_cast<double>(total) * 100.0;
        // 3 of 1000 tokens are 0.3 % and show as "<1%" instead of a rounded "0%"; 26 of 1000 are
        // 2.6 % and show as "3%".
        const QString percent =
            share < 1.0 ? QStringLiteral("<1%") : QString::number(std::llround(share)) + u'%';
        items.append(label + u' ' + formatTokenCount(count) + QStringLiteral(" (") + percent +
                     u')');
    };
    add(QStringLiteral("Fast"), fastTokens);
    add(QStringLiteral("Ultrafast"), ultrafastTokens);
    return QStringLiteral("This month: ") + items.join(QStringLiteral(" \u00b7 "));
}

QString toRaw(CodexServiceTier tier)
{
    switch (tier) {
    case CodexServiceTier::Fast:
        return QStringLiteral("fast");
    case CodexServiceTier::Ultrafast:
        return QStringLiteral("ultrafast");
    // Standard leaves the switch to share the final return, which also answers for a value outside
    // the enumeration.
    case CodexServiceTier::Standard:
        break;
    }
    return QStringLiteral("standard");
}

// Compares with toRaw(), so the two directions cannot drift apart. The match is exact, case
// included, and a new tier has to be added to this list to be recognised.
std::optional<CodexServiceTier> codexServiceTierFromRaw(QStringView raw)
{
    for (const CodexServiceTier tier :
         {CodexServiceTier::Standard, CodexServiceTier::Fast, CodexServiceTier::Ultrafast}) {
        if (raw == toRaw(tier)) {
            return tier;
        }
    }
    return std::nullopt;
}

// Reads more loosely than codexServiceTierFromRaw(): case is ignored, several spellings are taken,
// and "priority" means Fast. A missing or unknown value counts as Standard, so it brings no tier
// surcharge.
CodexServiceTier codexServiceTierFromLogValue(const std::optional<QString>& value)
{
    if (!value) {
        return CodexServiceTier::Standard;
    }
    const QString lower = value->toLower();
    if (lower == QLatin1StringView("priority") || lower == QLatin1StringView("fast")) {
        return CodexServiceTier::Fast;
    }
    if (lower == QLatin1StringView("ultrafast") || lower == QLatin1StringView("ultra_fast") ||
        lower == QLatin1StringView("ultra-fast")) {
        return CodexServiceTier::Ultrafast;
    }
    return CodexServiceTier::Standard;
}

// Tries the whole name first, then the longest table key that the name continues with a dash.
// "o3-mini-x" begins with both "o3-" and "o3-mini-" and resolves to "o3-mini", while "o3x" matches
// neither. An unknown name gives nullopt.
std::optional<QString> ModelPricing::key(const QString& model)
{
    const QString lower = model.toLower();
    const QHash<QString, ModelPricing>& table = codexPriceTable();
    if (table.contains(lower)) {
        return lower;
    }
    std::optional<QString> longest;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        // Taking the longest match makes the result independent of the hash's order: two different
        // keys of equal length cannot both begin the same name.
        if (lower.startsWith(it.key() + u'-') && (!longest || it.key().size() > longest->size())) {
            longest = it.key();
        }
    }
    return longest;
}

// An unknown model is priced as the default model, so its usage is still counted instead of
// costing nothing. Callers that must tell the two cases apart have to ask key().
ModelPricing ModelPricing::current(const QString& model)
{
    return codexPriceTable().value(key(model).value_or(kCodexDefaultModel));
}

ModelPricing ModelPricing::pricing(const QString& model, base::Instant at,
                                   const base::Calendar& calendar)
{
    const std::optional<QString> table = key(model);
    const CodexEarlierPrice& earlier = codexEarlierPrice();
    if (table && *table == earlier.key) {
        const base::Instant until = calendar.startOfDay(earlier.until);
        // When the calendar cannot place the start of that day, the earlier price is passed over
        // and the current one applies. The bound is exclusive: usage at the very start of the day
        // costs the current price.
        if (until.isFinite() && at < until) {
            return earlier.pricing;
        }
    }
    return current(model);
}

double ModelPricing::cost(const CodexTokenUsage& usage) const
{
    // Cached and cache-written tokens are contained in input but have their own prices, so they
    // are taken out first. An input of 1000000 with 600000 cached and 100000 written leaves
    // 300000. At 2.00 for input, 0.10 for cached and 2.50 for written tokens that is 0.60 + 0.06 +
    // 0.25 = 0.91 before output.
    qint64 uncached = usage.input - usage.cachedInput - usage.cacheWrite;
    // Parts that add up to more than the input would otherwise give a negative count and lower the
    // cost.
    if (uncached < 1) {
        uncached = 0;
    }
    // reasoningOutput and the two tier counts do not enter the price. What a tier adds comes in
    // through premiumCost, the one term that is already money.
    return codexPerMillion(usage.cachedInput, cachedInputPerMillion) +
           codexPerMillion(uncached, inputPerMillion) +
           codexPerMillion(usage.cacheWrite, cacheWritePerMillion.value_or(inputPerMillion)) +
           codexPerMillion(usage.output, outputPerMillion) + usage.premiumCost;
}

// Returns the surcharge over the plain cost, not the full price. A Standard usage without a long
// context gives 0, and so does a tier whose multiplier is 1.
double ModelPricing::premiumCost(const CodexTokenUsage& usage, CodexServiceTier tier,
                                 std::optional<qint64> contextTokens) const
{
    CodexTokenUsage plain = usage;
    // A premium already stored in the usage would otherwise become part of the base and be
    // multiplied again.
    plain.premiumCost = 0.0;
    const double base = cost(plain);
    double adjusted = base;
    if (contextTokens && *contextTokens > kCodexLongContext && hasLongContextTier) {
        const double outputCost = codexPerMillion(usage.output, outputPerMillion);
        // Output costs 1.5 times as much and all the rest twice. With a base of 3.00, of which
        // 1.00 is output, this gives 1.50 + 4.00 = 5.50. A Fast multiplier of 2 then makes it
        // 11.00, and the surcharge returned is 8.00.
        adjusted = outputCost * 1.5 + (base - outputCost) * 2.0;
    }
    // The tier multiplies the price already adjusted for the context, so the two surcharges
    // compound.
    if (tier == CodexServiceTier::Fast) {
        adjusted *= fastMultiplier;
    } else if (tier == CodexServiceTier::Ultrafast) {
        adjusted *= ultrafastMultiplier;
    }
    return adjusted - base;
}

double ModelPricing::totalCost(const QHash<QString, CodexTokenUsage>& byModel)
{
    // Summed in name order: a hash's order changes with each run's seed, and so would the last
    // digits of the sum.
    QStringList models = byModel.keys();
    models.sort();
    double total = 0.0;
    for (const QString& model : std::as_const(models)) {
        // Uses current prices whatever the day of the usage, since the hash carries no dates.
        // Models missing from the table are added at the default model's price.
        total += current(model).cost(byModel.value(model));
    }
    return total;
}

// The amount to add to a sum made at current prices so that days before the price change cost what
// they did then. It is negative when the earlier price was lower: a million uncached input tokens
// at 4.00 then and 5.00 now give -1.00.
double ModelPricing::earlierPriceAdjustment(const QString& model,
                                            const QHash<QDate, CodexTokenUsage>& byDay,
                                            const base::Calendar& calendar)
{
    const std::optional<QString> table = key(model);
    // The other models have no earlier price, so they skip the walk over the days.
    if (!table || *table != codexEarlierPrice().key) {
        return 0.0;
    }
    const ModelPricing now = current(model);
    double adjustment = 0.0;
    for (auto it = byDay.cbegin(); it != byDay.cend(); ++it) {
        // A day is priced as of its start, and the price change falls on a day's start in the same
        // calendar, so a day's usage is never split between two prices.
        const ModelPricing then = pricing(model, calendar.startOfDay(it.key()), calendar);
        // The stored premiumCost is part of both costs and cancels out, so the adjustment covers
        // the token prices alone and leaves the premium as it was recorded.
        adjustment += then.cost(it.value()) - now.cost(it.value());
    }
    return adjustment;
}

} // namespace quillmere::providers::codex
