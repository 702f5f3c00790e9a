/*
 * Adds up, reprices and stores the results of a session scan. Each window (today, month, 7 and 30
 * days) holds a token total, a cost and a per-model map, and repriced() rebuilds the first two
 * from the map once hidden models are taken out, with prices from GeminiModelPricing. toJson() and
 * fromJson() run one helper over the four windows and give nullopt on failure, so callers get a
 * whole record or none.
 */
#include "providers/gemini/GeminiSessionData.h"

#include "base/Json.h"
#include "base/JsonFields.h"
#include "base/Saturating.h"
#include "providers/gemini/GeminiModelPricing.h"

#include <tuple>

namespace quillmere::providers::gemini {

namespace {

using base::json::JsonField;
using base::json::JsonReader;
using base::json::JsonWriter;

std::optional<QJsonObject> modelUsageJson(const GeminiModelUsage& byModel)
{
    QJsonObject json;
    for (auto it = byModel.cbegin(); it != byModel.cend(); ++it) {
        const std::optional<QJsonObject> usage = it->toJson();
        // One record that cannot be written fails the whole map; leaving it out would make the map
        // disagree with the window's total.
        if (!usage) {
            return std::nullopt;
        }
        json.insert(it.key(), *usage);
    }
    return json;
}

std::optional<GeminiModelUsage> modelUsageFromJson(const std::optional<QJsonObject>& json)
{
    GeminiModelUsage byModel;
    // A missing map is accepted as empty, whereas a map with a bad entry gives nullopt below.
    // fromJson() relies on that difference to tell absent data from damaged data.
    if (!json) {
        return byModel;
    }
    for (auto it = json->constBegin(); it != json->constEnd(); ++it) {
        const std::optional<GeminiTokenUsage> usage =
            it->isObject() ? GeminiTokenUsage::fromJson(it->toObject()) : std::nullopt;
        if (!usage) {
            return std::nullopt;
        }
        byModel.insert(it.key(), *usage);
    }
    return byModel;
}

// One window's record, cost and map, with `hidden` models left out.
void reprice(GeminiTokenUsage& tokens, double& cost, GeminiModelUsage& byModel,
             const QSet<QString>& hidden)
{
    // Names are compared exactly, case included, unlike the price lookup, which ignores case and
    // accepts suffixes.
    for (const QString& name : hidden) {
        byModel.remove(name);
    }
    // Must follow the removal, since both the total and the cost are taken from what is left in
    // the map. The cost keeps the premiums of the remaining models, because they travel inside the
    // records.
    tokens = sumOf(byModel);
    cost = GeminiModelPricing::cost(byModel);
}

// Writing and reading share this list, so a key cannot differ between the two. Renaming one makes
// stored data with the old name unreadable, except for premiumCost, whose `true` lets it be
// missing.
constexpr std::tuple kUsageFields{
    JsonField{QLatin1StringView("input"), &GeminiTokenUsage::input},
    JsonField{QLatin1StringView("output"), &GeminiTokenUsage::output},
    JsonField{QLatin1StringView("cached"), &GeminiTokenUsage::cached},
    JsonField{QLatin1StringView("thoughts"), &GeminiTokenUsage::thoughts},
    JsonField{QLatin1StringView("tool"), &GeminiTokenUsage::tool},
    JsonField{QLatin1StringView("total"), &GeminiTokenUsage::total},
    JsonField{QLatin1StringView("premiumCost"), &GeminiTokenUsage::premiumCost, true},
};

} // namespace

GeminiTokenUsage& GeminiTokenUsage::operator+=(const GeminiTokenUsage& other)
{
    // Counts stop at the limit of qint64 instead of overflowing, which would be undefined
    // behaviour for signed integers.
    input = base::saturatingAdd(input, other.input);
    output = base::saturatingAdd(output, other.output);
    cached = base::saturatingAdd(cached, other.cached);
    thoughts = base::saturatingAdd(thoughts, other.thoughts);
    tool = base::saturatingAdd(tool, other.tool);
    total = base::saturatingAdd(total, other.total);
    premiumCost += other.premiumCost;
    return *this;
}

std::optional<QJsonObject> GeminiTokenUsage::toJson() const
{
    return base::json::fieldsToJson(*this, kUsageFields);
}

std::optional<GeminiTokenUsage> GeminiTokenUsage::fromJson(const QJsonObject& json)
{
    return base::json::fieldsFromJson(json, kUsageFields);
}

GeminiTokenUsage sumOf(const GeminiModelUsage& byModel)
{
    GeminiTokenUsage sum;
    for (const GeminiTokenUsage& usage : byModel) {
        sum += usage;
    }
    return sum;
}

std::optional<QString> primaryModelOf(const QMap<QString, qint64>& counts)
{
    std::optional<QString> primary;
    qint64 most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // The first entry is taken even with a count of 0, so a map that is not empty always
        // yields a model. Later ones need strictly more: with a = 3, b = 5 and c = 5 the answer is
        // b, as QMap runs in key order.
        if (!primary || it.value() > most) {
            primary = it.key();
            most = it.value();
        }
    }
    return primary;
}

GeminiSessionData GeminiSessionData::repriced(const QSet<QString>& hidden) const
{
    // With nothing hidden, the stored totals and costs are returned untouched. Any name in the
    // set, even one that occurs nowhere, has all four windows summed and priced again at current
    // rates.
    if (hidden.isEmpty()) {
        return *this;
    }
    GeminiSessionData data = *this;
    reprice(data.todayTokens, data.todayCost, data.todayByModel, hidden);
    reprice(data.monthTokens, data.monthCost, data.monthByModel, hidden);
    reprice(data.last7Tokens, data.last7Cost, data.last7ByModel, hidden);
    reprice(data.last30Tokens, data.last30Cost, data.last30ByModel, hidden);
    for (const QString& name : hidden) {
        data.modelBreakdown.remove(name);
    }
    // Worked out after the removal, so a hidden model cannot stay primary; if no model is left, it
    // becomes nullopt. The session counts are not split by model and therefore keep their values.
    data.primaryModel = primaryModelOf(data.modelBreakdown);
    return data;
}

namespace {

// The JSON names of one window's three parts. `required` matters only when reading: it decides
// whether a missing total or cost is an error, while the per-model map may be missing in either
// case.
struct GeminiWindowKeys {
    QLatin1StringView tokens;
    QLatin1StringView cost;
    QLatin1StringView byModel;
    bool required;
};

} // namespace

std::optional<QJsonObject> GeminiSessionData::toJson() const
{
    JsonWriter writer;
    const auto window = [&writer](const GeminiWindowKeys& keys, const GeminiTokenUsage& tokens,
                                  double cost, const GeminiModelUsage& byModel) {
        const std::optional<QJsonObject> record = tokens.toJson();
        const std::optional<QJsonObject> map = modelUsageJson(byModel);
        // Checked before anything is set, so a failing window leaves none of its three parts in
        // the writer.
        if (!record || !map) {
            return false;
        }
        writer.set(keys.tokens, *record);
        writer.set(keys.cost, cost);
        writer.set(keys.byModel, *map);
        return true;
    };
    // The && chain stops at the first window that fails. The 7- and 30-day windows are written
    // like the others, although fromJson() can do without them.
    const bool written = window({QLatin1StringView("todayTokens"), QLatin1StringView("todayCost"),
                                 QLatin1StringView("todayByModel"), true},
                                todayTokens, todayCost, todayByModel) &&
                         window({QLatin1StringView("monthTokens"), QLatin1StringView("monthCost"),
                                 QLatin1StringView("monthByModel"), true},
                                monthTokens, monthCost, monthByModel) &&
                         window({QLatin1StringView("last7Tokens"), QLatin1StringView("last7Cost"),
                                 QLatin1StringView("last7ByModel"), false},
                                last7Tokens, last7Cost, last7ByModel) &&
                         window({QLatin1StringView("last30Tokens"), QLatin1StringView("last30Cost"),
                                 QLatin1StringView("last30ByModel"), false},
                                last30Tokens, last30Cost, last30ByModel);
    if (!written) {
        return std::nullopt;
    }
    writer.setOptional(QLatin1StringView("primaryModel"), primaryModel);
    QJsonObject breakdown;
    for (auto it = modelBreakdown.cbegin(); it != modelBreakdown.cend(); ++it) {
        breakdown.insert(it.key(), it.value());
    }
    writer.set(QLatin1StringView("modelBreakdown"), breakdown);
    writer.set(QLatin1StringView("todaySessions"), todaySessions);
    writer.set(QLatin1StringView("monthSessions"), monthSessions);
    return writer.ok() ? std::optional<QJsonObject>(writer.object()) : std::nullopt;
}

std::optional<GeminiSessionData> GeminiSessionData::fromJson(const QJsonObject& json)
{
    JsonReader reader(json);
    GeminiSessionData data;
    // Failures are gathered in two places: the reader notes trouble with the fields it reads, and
    // `ok` covers nested records, maps and counts. Reading goes on after a failure with stand-by
    // values, and the test at the end throws the result away.
    bool ok = true;
    const auto window = [&reader, &ok](const GeminiWindowKeys& keys, GeminiTokenUsage& tokens,
                                       double& cost, GeminiModelUsage& byModel) {
        // For a required window the optional is always filled, so a missing total still goes
        // through the record check. For the 7- and 30-day windows an absent total is skipped and
        // stays zero, but one that is present and malformed fails the whole read.
        const std::optional<QJsonObject> record =
            keys.required ? std::optional(reader.requiredObject(keys.tokens))
                          : reader.optionalObject(keys.tokens);
        if (record) {
            const std::optional<GeminiTokenUsage> usage = GeminiTokenUsage::fromJson(*record);
            ok = ok && usage.has_value();
            tokens = usage.value_or(GeminiTokenUsage{});
        }
        cost = keys.required ? reader.requiredDouble(keys.cost)
                             : reader.optionalDouble(keys.cost).value_or(0.0);
        // Optional even for today and the month: data without maps loads with its totals intact
        // and empty maps.
        const std::optional<GeminiModelUsage> map =
            modelUsageFromJson(reader.optionalObject(keys.byModel));
        ok = ok && map.has_value();
        byModel = map.value_or(GeminiModelUsage{});
    };
    window({QLatin1StringView("todayTokens"), QLatin1StringView("todayCost"),
            QLatin1StringView("todayByModel"), true},
           data.todayTokens, data.todayCost, data.todayByModel);
    window({QLatin1StringView("monthTokens"), QLatin1StringView("monthCost"),
            QLatin1StringView("monthByModel"), true},
           data.monthTokens, data.monthCost, data.monthByModel);
    window({QLatin1StringView("last7Tokens"), QLatin1StringView("last7Cost"),
            QLatin1StringView("last7ByModel"), false},
           data.last7Tokens, data.last7Cost, data.last7ByModel);
    window({QLatin1StringView("last30Tokens"), QLatin1StringView("last30Cost"),
            QLatin1StringView("last30ByModel"), false},
           data.last30Tokens, data.last30Cost, data.last30ByModel);
    data.primaryModel = reader.optionalString(QLatin1StringView("primaryModel"));
    const QJsonObject breakdown = reader.requiredObject(QLatin1StringView("modelBreakdown"));
    data.todaySessions = reader.requiredInteger(QLatin1StringView("todaySessions"));
    data.monthSessions = reader.requiredInteger(QLatin1StringView("monthSessions"));
    for (auto it = breakdown.constBegin(); it != breakdown.constEnd(); ++it) {
        const std::optional<qint64> count = base::json::looseInteger(*it);
        // isDouble() insists on a JSON number, so a quoted "12" is refused whatever looseInteger()
        // makes of it. The 0 inserted for an unreadable count never reaches a caller, because `ok`
        // is false by then.
        ok = ok && count.has_value() && it->isDouble();
        data.modelBreakdown.insert(it.key(), count.value_or(0));
    }
    if (!reader.ok() || !ok) {
        return std::nullopt;
    }
    return data;
}

} // namespace quillmere::providers::gemini
