/*
 * Turns Gemini token counts into US dollars. A model name is matched to a price row, and a
 * record's counts are charged at that row's rates per million. What hangs on a single message, its
 * time or its prompt size, is worked out by premiumAdjustment() and kept in the record's
 * premiumCost. That lets cost() price summed records at today's rates and simply add the stored
 * differences.
 */
#include "providers/gemini/GeminiModelPricing.h"

#include "base/Saturating.h"

#include <QDateTime>
#include <QHash>
#include <QTimeZone>

#include <algorithm>

namespace quillmere::providers::gemini {

namespace {

constexpr double kMillion = 1'000'000.0;
constexpr qint64 kLongContextPrompt = 200'000;

// Keys must be lower case, because matchedKey() lower-cases the name before it looks here.
const QHash<QString, GeminiModelPricing>& table()
{
    static const QHash<QString, GeminiModelPricing> rows{
        {QStringLiteral("gemini-4-neon"), {3.0, 15.0, 0.15, false}},
        {QStringLiteral("gemini-4-carbon"), {4.0, 20.0, 0.2, false}},
        {QStringLiteral("gemini-4-argon"), {4.0, 20.0, 0.2, false}},
        {QStringLiteral("gemini-4-hydrogen"), {1.5, 7.5, 0.075, false}},
        {QStringLiteral("gemini-3.8-flash"), {0.75, 3.75, 0.075, false}},
        {QStringLiteral("gemini-3.6-flash"), {0.75, 3.75, 0.075, false}},
        {QStringLiteral("gemini-3.5-flash-lite"), {0.3, 2.5, 0.03, false}},
        {QStringLiteral("gemini-3.1-pro"), {2.0, 12.0, 0.2, true}},
        {QStringLiteral("gemini-3.1-flash-lite"), {0.25, 1.5, 0.025, false}},
        {QStringLiteral("gemini-3-flash"), {0.5, 3.0, 0.05, false}},
        {QStringLiteral("gemini-2.5-pro"), {1.25, 10.0, 0.125, true}},
        {QStringLiteral("gemini-2.5-flash"), {0.3, 2.5, 0.03, false}},
        {QStringLiteral("gemini-2.5-flash-lite"), {0.1, 0.4, 0.01, false}},
        {QStringLiteral("gemini-2.0-flash"), {0.1, 0.4, 0.025, false}},
        {QStringLiteral("gemini-1.5-pro"), {1.25, 5.0, 0.3125, false}},
        {QStringLiteral("gemini-1.5-flash"), {0.075, 0.3, 0.01875, false}},
    };
    return rows;
}

// Repeats the gemini-2.5-flash row by value, so a price change in that row has to be made here
// too.
const GeminiModelPricing kDefaultPricing{0.3, 2.5, 0.03, false};

const QHash<QString, GeminiModelPricing::EarlierPrice>& earlierPrices()
{
    static const QHash<QString, GeminiModelPricing::EarlierPrice> rows{
        {QStringLiteral("gemini-4-carbon"), {QDate(2026, 12, 1), {2.0, 10.0, 0.1, false}}},
        {QStringLiteral("gemini-4-argon"), {QDate(2026, 12, 1), {2.0, 10.0, 0.1, false}}},
    };
    return rows;
}

// Cached tokens are part of `input` and have their own rate, so they come off first. Input 1,000
// with 800 cached and 50 tool tokens gives 200 + 50 = 250; cached above input gives 0 uncached,
// not a negative count.
qint64 chargedInput(const GeminiTokenUsage& usage)
{
    // Counts come from other programs' files: negative ones are not believed.
    const qint64 uncached =
        std::max<qint64>(std::max<qint64>(usage.input, 0) - std::max<qint64>(usage.cached, 0), 0);
    return base::saturatingAdd(uncached, std::max<qint64>(usage.tool, 0));
}

qint64 chargedOutput(const GeminiTokenUsage& usage)
{
    return base::saturatingAdd(usage.output, usage.thoughts);
}

} // namespace

std::optional<QString> GeminiModelPricing::matchedKey(QStringView model)
{
    const QString name = model.toString().toLower();
    if (table().contains(name)) {
        return name;
    }
    std::optional<QString> best;
    for (auto it = table().cbegin(); it != table().cend(); ++it) {
        const QString& key = it.key();
        const bool prefixed =
            name.size() > key.size() && name.startsWith(key) && name.at(key.size()) == u'-';
        // The longest key wins: "gemini-2.5-flash-lite-001" fits both the flash and the flash-lite
        // row and must get the latter. Hash order does not matter, since two different keys of
        // equal length cannot both begin the same name.
        if (prefixed && (!best || key.size() > best->size())) {
            best = key;
        }
    }
    return best;
}

GeminiModelPricing GeminiModelPricing::pricing(QStringView model)
{
    const std::optional<QString> key = matchedKey(model);
    return key ? table().value(*key) : kDefaultPricing;
}

GeminiModelPricing GeminiModelPricing::pricing(QStringView model,
                                               const std::function<base::Instant()>& at)
{
    const std::optional<QString> key = matchedKey(model);
    if (key) {
        const auto earlier = earlierPrices().constFind(*key);
        if (earlier != earlierPrices().cend()) {
            // Local midnight at the start of the day the earlier price ends.
            const base::Instant until = base::Instant::fromDateTime(
                QDateTime(earlier->until, QTime(0, 0), QTimeZone::systemTimeZone()));
            // The comparison is strict, so a message at exactly local midnight already pays the
            // table price.
            if (at() < until) {
                return earlier->pricing;
            }
        }
    }
    return pricing(model);
}

bool GeminiModelPricing::mayAdjust(QStringView model)
{
    const std::optional<QString> key = matchedKey(model);
    // No date is looked at, so a model with an earlier price stays true after that price has
    // ended.
    return key && (table().value(*key).hasLongContextTier || earlierPrices().contains(*key));
}

double GeminiModelPricing::baseCost(const GeminiTokenUsage& usage) const
{
    return inputPerMillion * static_cast<double>(chargedInput(usage)) / kMillion +
           cachedInputPerMillion * static_cast<double>(usage.cached) / kMillion +
           outputPerMillion * static_cast<double>(chargedOutput(usage)) / kMillion;
}

double GeminiModelPricing::longContextSurcharge(const GeminiTokenUsage& usage) const
{
    // Cached tokens count towards the limit, and past it the whole prompt is surcharged, not just
    // the excess. On gemini-3.1-pro, 300,000 uncached input and 10,000 output tokens cost 0.60 +
    // 0.12 as base and 0.60 + 0.06 on top. Pass one message, not a sum: many short prompts
    // together would cross the limit.
    if (!hasLongContextTier || base::saturatingAdd(usage.input, usage.tool) <= kLongContextPrompt) {
        return 0.0;
    }
    return inputPerMillion * static_cast<double>(chargedInput(usage)) / kMillion +
           cachedInputPerMillion * static_cast<double>(usage.cached) / kMillion +
           0.5 * outputPerMillion * static_cast<double>(chargedOutput(usage)) / kMillion;
}

double GeminiModelPricing::premiumAdjustment(const GeminiTokenUsage& usage, QStringView model,
                                             base::Instant at)
{
    const GeminiModelPricing dated = pricing(model, [at] { return at; });
    const GeminiModelPricing current = pricing(model);
    // Negative when the earlier price was lower: a million uncached input tokens on
    // gemini-4-carbon before its change give 2 - 4 = -2, which cost() adds to the current 4 to
    // reach the 2 really due.
    return dated.longContextSurcharge(usage) + dated.baseCost(usage) - current.baseCost(usage);
}

double GeminiModelPricing::cost(const GeminiModelUsage& byModel)
{
    double total = 0.0;
    for (auto it = byModel.cbegin(); it != byModel.cend(); ++it) {
        // An empty name matches no key, so pricing() falls back to the default row.
        const QString name = it.key() == GeminiSessionData::kUnattributed ? QString() : it.key();
        total += it->premiumCost + pricing(name).baseCost(*it);
    }
    return total;
}

} // namespace quillmere::providers::gemini
