#include "providers/deepseek/DeepSeekPayloads.h"

#include "base/Json.h"
#include "base/Saturating.h"
#include "providers/common/ReplyNumbers.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QMap>

#include <algorithm>
#include <array>
#include <cmath>

namespace quillmere::providers::deepseek {

namespace {

using Balance = DeepSeekPayloads::Balance;

constexpr std::array<QLatin1StringView, 4> kUsageTypes{
    QLatin1StringView("PROMPT_CACHE_HIT_TOKEN"), QLatin1StringView("PROMPT_CACHE_MISS_TOKEN"),
    QLatin1StringView("RESPONSE_TOKEN"), QLatin1StringView("REQUEST")};
constexpr int kRequestType = 3;

// The usage type's position in kUsageTypes, or -1.
int usageType(const QJsonValue& type)
{
    if (!type.isString()) {
        return -1;
    }
    const QString upper = type.toString().toUpper();
    const auto found = std::find(kUsageTypes.begin(), kUsageTypes.end(), upper);
    return found == kUsageTypes.end() ? -1 : static_cast<int>(found - kUsageTypes.begin());
}

bool isTokenType(int type)
{
    return type >= 0 && type < kRequestType;
}

// The objects of an array of objects; anything else, a list holding one non-object among
// them included, reads as empty.
QList<QJsonObject> objects(const QJsonValue& value)
{
    QList<QJsonObject> result;
    for (const QJsonValue& entry : base::json::objectArray(value).value_or(QJsonArray())) {
        result.append(entry.toObject());
    }
    return result;
}

std::optional<QString> currencyOf(const QJsonObject& entry)
{
    const QJsonValue currency = entry.value(QLatin1StringView("currency"));
    if (!currency.isString() || currency.toString().toUpper().isEmpty()) {
        return std::nullopt;
    }
    return currency.toString().toUpper();
}

QJsonValue bizData(const QJsonObject& reply)
{
    return reply.value(QLatin1StringView("data")).toObject().value(QLatin1StringView("biz_data"));
}

std::optional<Balance> preferredBalance(const QList<Balance>& balances)
{
    const auto first = [&balances](auto matches) -> std::optional<Balance> {
        const auto found = std::find_if(balances.cbegin(), balances.cend(), matches);
        return found == balances.cend() ? std::nullopt : std::optional<Balance>(*found);
    };
    const QString usd = QStringLiteral("USD");
    if (auto chosen =
            first([&usd](const Balance& b) { return b.currency == usd && b.total > 0; })) {
        return chosen;
    }
    if (auto chosen = first([](const Balance& b) { return b.total > 0; })) {
        return chosen;
    }
    if (auto chosen = first([&usd](const Balance& b) { return b.currency == usd; })) {
        return chosen;
    }
    return balances.isEmpty() ? std::nullopt : std::optional<Balance>(balances.front());
}

QMap<QString, double> wallets(const QJsonValue& value)
{
    QMap<QString, double> sums;
    for (const QJsonObject& entry : objects(value)) {
        if (const std::optional<QString> currency = currencyOf(entry)) {
            sums[*currency] += replyNumber(entry.value(QLatin1StringView("balance"))).value_or(0.0);
        }
    }
    return sums;
}

std::optional<QString> topModelOf(const QMap<QString, qint64>& perModel)
{
    std::optional<QString> top;
    qint64 best = 0;
    // QMap iterates names in ascending order, so on equal sums the first name stays.
    for (auto row = perModel.cbegin(); row != perModel.cend(); ++row) {
        if (row.value() > best) {
            best = row.value();
            top = row.key();
        }
    }
    return top;
}

} // namespace

std::optional<DeepSeekPayloads::BalancePair> DeepSeekPayloads::balance(const QJsonObject& reply)
{
    const QJsonValue available = reply.value(QLatin1StringView("is_available"));
    QList<Balance> balances;
    for (const QJsonObject& entry : objects(reply.value(QLatin1StringView("balance_infos")))) {
        const std::optional<QString> currency = currencyOf(entry);
        if (!currency) {
            continue;
        }
        Balance balance{
            *currency, 0.0,
            replyNumber(entry.value(QLatin1StringView("granted_balance"))).value_or(0.0),
            replyNumber(entry.value(QLatin1StringView("topped_up_balance"))).value_or(0.0)};
        balance.total = replyNumber(entry.value(QLatin1StringView("total_balance")))
                            .value_or(balance.granted + balance.toppedUp);
        if (std::isfinite(balance.total)) {
            balances.append(balance);
        }
    }
    const std::optional<Balance> chosen = preferredBalance(balances);
    if (!chosen) {
        return std::nullopt;
    }
    return BalancePair{available.isBool() ? available.toBool() : true, *chosen};
}

std::optional<DeepSeekPayloads::BalancePair>
DeepSeekPayloads::summaryBalance(const QJsonObject& reply)
{
    const QJsonValue payload = bizData(reply);
    if (!payload.isObject()) {
        return std::nullopt;
    }
    const QMap<QString, double> normal =
        wallets(payload.toObject().value(QLatin1StringView("normal_wallets")));
    const QMap<QString, double> bonus =
        wallets(payload.toObject().value(QLatin1StringView("bonus_wallets")));
    QMap<QString, bool> currencies; // sorted union
    for (const QString& currency : normal.keys() + bonus.keys()) {
        currencies.insert(currency, true);
    }
    QList<Balance> balances;
    for (const QString& currency : currencies.keys()) {
        const double toppedUp = normal.value(currency, 0.0);
        const double granted = bonus.value(currency, 0.0);
        // Sums of huge wallets can overflow: such a currency is left out.
        if (std::isfinite(toppedUp + granted)) {
            balances.append(Balance{currency, toppedUp + granted, granted, toppedUp});
        }
    }
    const std::optional<Balance> chosen = preferredBalance(balances);
    if (!chosen) {
        return std::nullopt;
    }
    return BalancePair{chosen->total > 0.0, *chosen};
}

std::optional<DeepSeekPayloads::DetailFailure> DeepSeekPayloads::failure(const QJsonObject& reply)
{
    const qint64 code = replyCount(reply.value(QLatin1StringView("code")));
    const qint64 bizCode = replyCount(
        reply.value(QLatin1StringView("data")).toObject().value(QLatin1StringView("biz_code")));
    const qint64 first = code != 0 ? code : bizCode;
    if (first == 0) {
        return std::nullopt;
    }
    return first == 40002 || first == 40003 ? DetailFailure::sessionExpired
                                            : DetailFailure::unusable;
}

std::variant<DeepSeekPayloads::Detail, DeepSeekPayloads::DetailFailure>
DeepSeekPayloads::detail(const QJsonObject& amount, const std::optional<QJsonObject>& cost,
                         const QString& today)
{
    if (const std::optional<DetailFailure> failed = failure(amount)) {
        return *failed;
    }
    if (cost) {
        if (const std::optional<DetailFailure> failed = failure(*cost)) {
            return *failed;
        }
    }
    const QJsonValue payload = bizData(amount);
    if (!payload.isObject()) {
        return DetailFailure::unusable;
    }
    Detail detail;
    std::array<qint64, 4> totals{};
    QMap<QString, qint64> perModel;
    for (const QJsonObject& entry : objects(payload.toObject().value(QLatin1StringView("total")))) {
        const QJsonValue model = entry.value(QLatin1StringView("model"));
        for (const QJsonObject& item : objects(entry.value(QLatin1StringView("usage")))) {
            const int type = usageType(item.value(QLatin1StringView("type")));
            if (type < 0) {
                continue;
            }
            const qint64 count = replyCount(item.value(QLatin1StringView("amount")));
            totals[type] = base::saturatingAdd(totals[type], count);
            if (isTokenType(type) && model.isString()) {
                perModel[model.toString()] =
                    base::saturatingAdd(perModel.value(model.toString(), 0), count);
            }
        }
    }
    detail.cacheHitTokens = totals[0];
    detail.cacheMissTokens = totals[1];
    detail.responseTokens = totals[2];
    detail.monthRequests = totals[kRequestType];
    detail.monthTokens = base::saturatingAdd(base::saturatingAdd(totals[0], totals[1]), totals[2]);
    detail.topModel = topModelOf(perModel);
    for (const QJsonObject& day : objects(payload.toObject().value(QLatin1StringView("days")))) {
        const QJsonValue date = day.value(QLatin1StringView("date"));
        if (!date.isString() || date.toString() != today) {
            continue;
        }
        for (const QJsonObject& data : objects(day.value(QLatin1StringView("data")))) {
            for (const QJsonObject& item : objects(data.value(QLatin1StringView("usage")))) {
                if (isTokenType(usageType(item.value(QLatin1StringView("type"))))) {
                    detail.todayTokens = base::saturatingAdd(
                        detail.todayTokens, replyCount(item.value(QLatin1StringView("amount"))));
                }
            }
        }
    }
    if (cost) {
        const QList<QJsonObject> costEntries = objects(bizData(*cost));
        if (bizData(*cost).isArray() && !costEntries.isEmpty()) {
            const QJsonObject& first = costEntries.front();
            if (const std::optional<QString> currency = currencyOf(first)) {
                detail.currency = *currency;
            }
            std::optional<double> sum;
            for (const QJsonObject& entry : objects(first.value(QLatin1StringView("total")))) {
                for (const QJsonObject& item : objects(entry.value(QLatin1StringView("usage")))) {
                    if (isTokenType(usageType(item.value(QLatin1StringView("type"))))) {
                        sum = sum.value_or(0.0) +
                              replyNumber(item.value(QLatin1StringView("amount"))).value_or(0.0);
                    }
                }
            }
            detail.monthCost = sum && std::isfinite(*sum) ? sum : std::nullopt;
        }
    }
    if (base::saturatingAdd(detail.monthTokens, detail.monthRequests) <= 0) {
        return DetailFailure::unusable;
    }
    return detail;
}

QString DeepSeekPayloads::currencySymbol(const QString& currency)
{
    const QString upper = currency.toUpper();
    if (upper == QLatin1String("USD")) {
        return QStringLiteral("$");
    }
    if (upper == QLatin1String("CNY") || upper == QLatin1String("RMB")) {
        return QStringLiteral("¥");
    }
    return QString();
}

} // namespace quillmere::providers::deepseek
