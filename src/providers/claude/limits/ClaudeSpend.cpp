#include "providers/claude/limits/ClaudeSpend.h"

#include "providers/claude/limits/LossyJson.h"

namespace quillmere::providers::claude {

namespace {

constexpr QLatin1StringView kAmountMinor{"amount_minor"};
constexpr QLatin1StringView kCurrency{"currency"};
constexpr QLatin1StringView kExponent{"exponent"};
constexpr QLatin1StringView kUsed{"used"};
constexpr QLatin1StringView kLimit{"limit"};
constexpr QLatin1StringView kCap{"cap"};
constexpr QLatin1StringView kSpendPercent{"percent"};
constexpr QLatin1StringView kSeverity{"severity"};
constexpr QLatin1StringView kEnabled{"enabled"};
constexpr QLatin1StringView kSpendResetsAt{"resets_at"};

std::optional<ClaudeMoney> money(const QJsonObject& json, QLatin1StringView key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    return ClaudeMoney::fromJson(value);
}

void insertMoney(QJsonObject& json, QLatin1StringView key, const std::optional<ClaudeMoney>& value)
{
    if (value) {
        json.insert(key, value->toJson());
    }
}

} // namespace

QJsonObject ClaudeMoney::toJson() const
{
    QJsonObject json;
    lossy::insert(json, kAmountMinor, amount_minor);
    lossy::insert(json, kCurrency, currency);
    lossy::insert(json, kExponent, exponent);
    return json;
}

ClaudeMoney ClaudeMoney::fromJson(const QJsonValue& json)
{
    const QJsonObject object = json.toObject();
    return ClaudeMoney{lossy::number(object.value(kAmountMinor)),
                       lossy::string(object.value(kCurrency)),
                       lossy::integer(object.value(kExponent))};
}

QJsonObject ClaudeSpend::toJson() const
{
    QJsonObject json;
    insertMoney(json, kUsed, used);
    insertMoney(json, kLimit, limit);
    insertMoney(json, kCap, cap);
    lossy::insert(json, kSpendPercent, percent);
    lossy::insert(json, kSeverity, severity);
    lossy::insert(json, kEnabled, enabled);
    lossy::insert(json, kSpendResetsAt, resets_at);
    return json;
}

ClaudeSpend ClaudeSpend::fromJson(const QJsonValue& json)
{
    const QJsonObject object = json.toObject();
    return ClaudeSpend{money(object, kUsed),
                       money(object, kLimit),
                       money(object, kCap),
                       lossy::number(object.value(kSpendPercent)),
                       lossy::string(object.value(kSeverity)),
                       lossy::boolean(object.value(kEnabled)),
                       lossy::string(object.value(kSpendResetsAt))};
}

} // namespace quillmere::providers::claude
