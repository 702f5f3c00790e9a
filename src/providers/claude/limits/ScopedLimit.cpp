/*
 * Maps the entries of the limits list and the weekly shares to and from JSON, with two degrees of
 * strictness. ScopedLimit reads its fields through a JsonReader and refuses the whole entry on a
 * failure, apart from the precise percent. ClaudeScopedShares uses the lossy readers throughout
 * and so always yields a result.
 */
#include "providers/claude/limits/ScopedLimit.h"

#include "base/Json.h"
#include "providers/claude/limits/LossyJson.h"

namespace quillmere::providers::claude {

namespace {

// Reading and writing use the same constants, which keeps both directions on the same spelling.
constexpr QLatin1StringView kGroup{"group"};
constexpr QLatin1StringView kKind{"kind"};
constexpr QLatin1StringView kPercent{"percent"};
constexpr QLatin1StringView kScopedLimitResetsAt{"resets_at"};
constexpr QLatin1StringView kScope{"scope"};
constexpr QLatin1StringView kModel{"model"};
constexpr QLatin1StringView kDisplayName{"display_name"};
constexpr QLatin1StringView kPercentPrecise{"percent_precise"};
constexpr QLatin1StringView kLimitIndex{"limit_index"};
constexpr QLatin1StringView kUsedPercentOfWeekly{"used_percent_of_weekly"};
constexpr QLatin1StringView kAllowancePercentOfWeekly{"allowance_percent_of_weekly"};

// `ok` is only ever lowered here, never set to true, so the caller has to start it at true. A
// scope without a model is a success and returns an empty LimitScope.
std::optional<LimitScope> scopeFromJson(const QJsonObject& json, bool* ok)
{
    base::json::JsonReader reader(json);
    const std::optional<QJsonObject> model = reader.optionalObject(kModel);
    if (!reader.ok()) {
        *ok = false;
        return std::nullopt;
    }
    LimitScope scope;
    if (model) {
        base::json::JsonReader modelReader(*model);
        scope.model = LimitModel{modelReader.optionalString(kDisplayName)};
        if (!modelReader.ok()) {
            *ok = false;
            return std::nullopt;
        }
    }
    return scope;
}

} // namespace

QJsonObject ScopedLimit::toJson() const
{
    QJsonObject json;
    lossy::insert(json, kGroup, group);
    lossy::insert(json, kKind, kind);
    lossy::insert(json, kPercent, percent);
    lossy::insert(json, kScopedLimitResetsAt, resets_at);
    if (scope) {
        QJsonObject scopeJson;
        // A scope without a model is written as an empty object, so the difference between no
        // scope and an unspecific one survives.
        if (scope->model) {
            QJsonObject model;
            lossy::insert(model, kDisplayName, scope->model->display_name);
            scopeJson.insert(kModel, model);
        }
        json.insert(kScope, scopeJson);
    }
    lossy::insert(json, kPercentPrecise, percent_precise);
    return json;
}

std::optional<ScopedLimit> ScopedLimit::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    ScopedLimit limit;
    limit.group = reader.optionalString(kGroup);
    limit.kind = reader.optionalString(kKind);
    limit.percent = reader.optionalDouble(kPercent);
    limit.resets_at = reader.optionalString(kScopedLimitResetsAt);
    const std::optional<QJsonObject> scope = reader.optionalObject(kScope);
    // One test covers the five reads above, and it comes before the scope is looked into.
    if (!reader.ok()) {
        return std::nullopt;
    }
    if (scope) {
        bool ok = true;
        limit.scope = scopeFromJson(*scope, &ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    // Read from the object directly and not through the reader, so a wrong type here cannot fail
    // the entry.
    limit.percent_precise = lossy::number(json.value(kPercentPrecise));
    return limit;
}

QJsonArray ClaudeScopedShares::toJson() const
{
    QJsonArray array;
    // A share with nothing set still writes an empty object, which keeps the number and order of
    // the entries.
    for (const Share& share : shares) {
        QJsonObject json;
        lossy::insert(json, kLimitIndex, share.limit_index);
        lossy::insert(json, kUsedPercentOfWeekly, share.used_percent_of_weekly);
        lossy::insert(json, kAllowancePercentOfWeekly, share.allowance_percent_of_weekly);
        array.append(json);
    }
    return array;
}

ClaudeScopedShares ClaudeScopedShares::fromJson(const QJsonValue& json)
{
    ClaudeScopedShares result;
    // A value that is not an array gives an empty one, and so no shares.
    const QJsonArray array = json.toArray();
    for (const QJsonValue& element : array) {
        const QJsonObject object = element.toObject();
        // The initialisers follow the declaration order of Share. An index such as 1.5 reads as
        // absent, and an element that is not an object adds an empty share.
        result.shares.append(Share{lossy::integer(object.value(kLimitIndex)),
                                   lossy::number(object.value(kUsedPercentOfWeekly)),
                                   lossy::number(object.value(kAllowancePercentOfWeekly))});
    }
    return result;
}

} // namespace quillmere::providers::claude
