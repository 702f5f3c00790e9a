#include "providers/fireworks/FireworksPayloads.h"

#include "base/Json.h"
#include "providers/common/ProviderRequest.h"
#include "providers/common/ReplyNumbers.h"

#include <QJsonArray>
#include <QJsonValue>

namespace quillmere::providers::fireworks::FireworksPayloads {

namespace {

bool isSlugCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'.' || u == u'_' || u == u'-';
}

QList<QJsonObject> objectsIn(const QJsonValue& value)
{
    QList<QJsonObject> objects;
    for (const QJsonValue& item : value.toArray()) {
        if (item.isObject()) {
            objects.append(item.toObject());
        }
    }
    return objects;
}

std::optional<QString> trimmedText(const QJsonValue& value)
{
    const QString text = value.isString() ? value.toString().trimmed() : QString();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QString isoSeconds(base::Instant instant)
{
    return instant.toIso8601();
}

} // namespace

bool isAllowedSlug(QStringView slug)
{
    return !slug.isEmpty() && std::all_of(slug.begin(), slug.end(), isSlugCharacter);
}

QUrl accountsURL(const QString& apiBase, const std::optional<QString>& pageToken)
{
    QueryItems query;
    if (pageToken && !pageToken->isEmpty()) {
        query.append({QStringLiteral("pageToken"), *pageToken});
    }
    return providerUrl(apiBase, QStringLiteral("/v1/accounts"), query).value_or(QUrl());
}

std::optional<QUrl> billingSummaryURL(const QString& apiBase, const QString& slug,
                                      base::Instant start, base::Instant end)
{
    if (!isAllowedSlug(slug)) {
        return std::nullopt;
    }
    return providerUrl(apiBase,
                       QStringLiteral("/v1/accounts/") + slug + QStringLiteral("/billing/summary"),
                       {{QStringLiteral("startTime"), isoSeconds(start)},
                        {QStringLiteral("endTime"), isoSeconds(end)}});
}

std::optional<AccountsPage> accountsPage(const QByteArray& body)
{
    const std::optional<QJsonObject> json = base::json::parseObject(body);
    if (!json) {
        return std::nullopt;
    }
    AccountsPage page;
    for (const QJsonObject& account : objectsIn(json->value(QLatin1StringView("accounts")))) {
        std::optional<QString> candidate;
        for (const char* key : {"accountId", "id", "name"}) {
            candidate = trimmedText(account.value(QLatin1StringView(key)));
            if (candidate) {
                break; // the first non-empty candidate decides, usable or not
            }
        }
        if (!candidate) {
            continue;
        }
        const QStringList pieces = candidate->split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QString slug = pieces.isEmpty() ? QString() : pieces.back();
        if (isAllowedSlug(slug) && !page.slugs.contains(slug)) {
            page.slugs.append(slug);
        }
    }
    page.nextPageToken = trimmedText(json->value(QLatin1StringView("nextPageToken")));
    return page;
}

std::optional<double> money(const QJsonObject& totalCost)
{
    const std::optional<double> units = replyNumber(totalCost.value(QLatin1StringView("units")));
    const std::optional<double> nanos =
        base::json::looseDouble(totalCost.value(QLatin1StringView("nanos")));
    if (nanos) {
        return units.value_or(0.0) + *nanos / 1e9;
    }
    return units;
}

std::optional<Spend> lineItemsSpend(const QList<QJsonObject>& items)
{
    std::optional<Spend> spend;
    QStringList others;
    for (const QJsonObject& item : items) {
        const QJsonValue totalValue = item.value(QLatin1StringView("totalCost"));
        if (!totalValue.isObject()) {
            continue;
        }
        const QJsonObject total = totalValue.toObject();
        const std::optional<QString> code =
            trimmedText(total.value(QLatin1StringView("currencyCode")));
        const std::optional<double> amount = money(total);
        if (!code || !amount) {
            continue;
        }
        if (!spend) {
            spend = Spend{*amount, *code, {}};
        } else if (*spend->currencyCode == *code) {
            *spend->amount += *amount;
        } else if (!others.contains(*code)) {
            others.append(*code);
        }
    }
    if (spend) {
        spend->otherCurrencies = others;
    }
    return spend;
}

std::optional<Spend> billingSpend(const QByteArray& body)
{
    const std::optional<QJsonObject> json = base::json::parseObject(body);
    if (!json) {
        return std::nullopt;
    }
    if (std::optional<Spend> top =
            lineItemsSpend(objectsIn(json->value(QLatin1StringView("lineItems"))))) {
        return top;
    }
    QList<QJsonObject> items;
    for (const QJsonObject& bucket : objectsIn(json->value(QLatin1StringView("usageBuckets")))) {
        items.append(objectsIn(bucket.value(QLatin1StringView("lineItems"))));
    }
    return lineItemsSpend(items).value_or(Spend{});
}

std::optional<QString> currencySymbol(const std::optional<QString>& code)
{
    if (!code) {
        return std::nullopt;
    }
    const QString upper = code->toUpper();
    if (upper == QLatin1String("USD")) {
        return QStringLiteral("$");
    }
    if (upper == QLatin1String("EUR")) {
        return QStringLiteral("€");
    }
    if (upper == QLatin1String("GBP")) {
        return QStringLiteral("£");
    }
    if (upper == QLatin1String("JPY") || upper == QLatin1String("CNY")) {
        return QStringLiteral("¥");
    }
    if (upper == QLatin1String("INR")) {
        return QStringLiteral("₹");
    }
    return upper + QLatin1Char(' ');
}

} // namespace quillmere::providers::fireworks::FireworksPayloads
