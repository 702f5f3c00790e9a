// The GitHub API half of CopilotAPIService: the quota endpoint and the billing report.
#include "providers/copilot/CopilotAPIService.h"

#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "providers/common/ProviderRequest.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace quillmere::providers::copilot {
namespace {

constexpr QLatin1StringView kCopilotQuotaPath{"/copilot_internal/user"};

// The value under the first of `keys` present in `line`; undefined when none is.
QJsonValue firstPresent(const QJsonObject& line, std::initializer_list<QLatin1StringView> keys)
{
    for (const QLatin1StringView key : keys) {
        if (line.contains(key)) {
            return line.value(key);
        }
    }
    return QJsonValue(QJsonValue::Undefined);
}

QString textOr(const QJsonValue& value, const QString& fallback)
{
    return value.isString() ? value.toString() : fallback;
}

std::optional<base::Instant> copilotResetInstant(const QJsonObject& reply)
{
    QJsonValue text = reply.value(QLatin1StringView("quota_reset_date_utc"));
    if (!text.isString()) {
        text = reply.value(QLatin1StringView("quota_reset_date"));
    }
    if (!text.isString()) {
        return std::nullopt;
    }
    const QString value = text.toString();
    // Internet date-times only: a bare date is no reset instant.
    if (!value.contains(u'T')) {
        return std::nullopt;
    }
    return base::Instant::fromIso8601(value);
}

HeaderList copilotHeaders(const QString& token, const std::optional<QString>& apiVersion)
{
    HeaderList headers{
        {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()},
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/vnd.github+json")},
    };
    if (apiVersion) {
        headers.append({QByteArrayLiteral("X-GitHub-Api-Version"), apiVersion->toUtf8()});
    }
    return headers;
}

CopilotFetchResult copilotFailure(CopilotError error)
{
    return CopilotFetchResult{std::nullopt, std::move(error)};
}

// A reply without an HTTP status, as the view model shows it.
CopilotError copilotTransportError(const ProviderReply& reply)
{
    if (reply.failure == ProviderReply::Failure::tooLarge) {
        return CopilotError::of(CopilotError::Kind::invalidResponse);
    }
    if (reply.failure == ProviderReply::Failure::unsafeHeader) {
        // A token that cannot go into a header is no token the API would take.
        return CopilotError::of(CopilotError::Kind::unauthorized);
    }
    return CopilotError::transportFailure(QStringLiteral("The GitHub API could not be reached."),
                                          reply.unreachable);
}

} // namespace

qint64 CopilotAPIService::copilotJSONInt(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = std::trunc(value.toDouble());
        // Beyond 64 bits a count means nothing: read it as none.
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) {
            return 0;
        }
        return static_cast<qint64>(number);
    }
    if (value.isString()) {
        static const QRegularExpression kWhole(QStringLiteral("^[+-]?[0-9]+$"));
        const QString text = value.toString();
        if (!kWhole.match(text).hasMatch()) {
            return 0;
        }
        bool ok = false;
        const qint64 number = text.toLongLong(&ok, 10);
        return ok ? number : 0;
    }
    return 0;
}

double CopilotAPIService::copilotJSONDouble(const QJsonValue& value)
{
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().toDouble(&ok);
        return ok && std::isfinite(number) ? number : 0.0;
    }
    return 0.0;
}

QList<CopilotUsageItem> CopilotAPIService::parseUsageItems(const QJsonObject& object)
{
    std::optional<QJsonArray> lines =
        base::json::objectArray(object.value(QLatin1StringView("usageItems")));
    if (!lines) {
        lines = base::json::objectArray(object.value(QLatin1StringView("usage_items")));
    }
    QList<CopilotUsageItem> items;
    if (!lines) {
        return items;
    }
    for (const QJsonValue& entry : *lines) {
        const QJsonObject line = entry.toObject();
        CopilotUsageItem item;
        item.product = textOr(line.value(QLatin1StringView("product")), QStringLiteral("Copilot"));
        item.sku = textOr(line.value(QLatin1StringView("sku")), QString());
        item.model = textOr(line.value(QLatin1StringView("model")), QStringLiteral("Unknown"));
        item.unitType = textOr(
            firstPresent(line, {QLatin1StringView("unitType"), QLatin1StringView("unit_type")}),
            QStringLiteral("requests"));
        item.pricePerUnit = copilotJSONDouble(firstPresent(
            line, {QLatin1StringView("pricePerUnit"), QLatin1StringView("price_per_unit")}));
        item.grossQuantity = copilotJSONInt(firstPresent(
            line, {QLatin1StringView("grossQuantity"), QLatin1StringView("gross_quantity")}));
        item.grossAmount = copilotJSONDouble(firstPresent(
            line, {QLatin1StringView("grossAmount"), QLatin1StringView("gross_amount")}));
        item.netQuantity = copilotJSONInt(firstPresent(
            line, {QLatin1StringView("netQuantity"), QLatin1StringView("net_quantity")}));
        item.netAmount = copilotJSONDouble(
            firstPresent(line, {QLatin1StringView("netAmount"), QLatin1StringView("net_amount")}));
        if (item.grossQuantity > 0) {
            items.append(item);
        }
    }
    return items;
}

CopilotFetchResult CopilotAPIService::parseQuotaReply(const QByteArray& body) const
{
    const CopilotError invalid = CopilotError::of(CopilotError::Kind::invalidResponse);
    const std::optional<QJsonObject> reply = base::json::parseObject(body);
    if (!reply || reply->isEmpty()) {
        return copilotFailure(invalid);
    }
    const QJsonValue snapshots = reply->value(QLatin1StringView("quota_snapshots"));
    if (!snapshots.isObject() || snapshots.toObject().isEmpty()) {
        return copilotFailure(invalid);
    }
    const QJsonValue premium =
        snapshots.toObject().value(QLatin1StringView("premium_interactions"));
    if (!premium.isObject()) {
        return copilotFailure(invalid);
    }
    const QJsonObject allowance = premium.toObject();
    const qint64 entitlement = copilotJSONInt(allowance.value(QLatin1StringView("entitlement")));
    const qint64 remaining = copilotJSONInt(allowance.value(QLatin1StringView("remaining")));
    const base::Instant now = m_clock.now();
    const auto [start, end] = CopilotUsageSummary::currentMonthWindow(now);
    CopilotUsageSummary summary;
    summary.premiumRequestsUsed = entitlement - remaining;
    const QJsonValue unlimited = allowance.value(QLatin1StringView("unlimited"));
    summary.premiumRequestsLimit = unlimited.isBool() && unlimited.toBool() ? 0 : entitlement;
    summary.planType =
        resolveCopilotPlan(textOr(reply->value(QLatin1StringView("copilot_plan")), QString()),
                           textOr(reply->value(QLatin1StringView("access_type_sku")), QString()));
    summary.billingCycleStart = start;
    summary.billingCycleEnd = copilotResetInstant(*reply).value_or(end);
    return CopilotFetchResult{summary, {}};
}

CopilotFetchResult CopilotAPIService::parseBillingReply(const QByteArray& body,
                                                        base::Instant cycleStart,
                                                        base::Instant cycleEnd)
{
    const std::optional<QJsonObject> reply = base::json::parseObject(body);
    if (!reply) {
        // A 200 whose body is not a report (an HTML page) is no reading of zero requests.
        return copilotFailure(CopilotError::of(CopilotError::Kind::invalidResponse));
    }
    CopilotUsageSummary summary;
    summary.usageItems = parseUsageItems(*reply);
    for (const CopilotUsageItem& item : summary.usageItems) {
        summary.premiumRequestsUsed += item.grossQuantity;
        summary.totalCost += item.netAmount;
    }
    summary.premiumRequestsLimit = 300;
    summary.billingCycleStart = cycleStart;
    summary.billingCycleEnd = cycleEnd;
    return CopilotFetchResult{summary, {}};
}

QCoro::Task<CopilotFetchResult> CopilotAPIService::fetchUsage(QString token, QString username)
{
    const std::optional<QUrl> url = providerUrl(m_config.baseURL, QString(kCopilotQuotaPath));
    if (!url) {
        co_return copilotFailure(CopilotError::of(CopilotError::Kind::invalidResponse));
    }
    ProviderRequest request;
    request.url = *url;
    request.headers = copilotHeaders(token, std::nullopt);
    request.namesQuillmere = false; // GitHub gets only the headers above
    QPointer<CopilotAPIService> self(this);
    const ProviderReply reply = co_await sendProviderRequest(std::move(request));
    if (!self) {
        co_return copilotFailure(CopilotError::of(CopilotError::Kind::invalidResponse));
    }
    if (reply.failure != ProviderReply::Failure::none || reply.status == 0) {
        co_return copilotFailure(copilotTransportError(reply));
    }
    switch (reply.status) {
    case 200:
        co_return parseQuotaReply(reply.body);
    case 401:
    case 403:
        co_return copilotFailure(CopilotError::of(CopilotError::Kind::unauthorized));
    case 404:
        co_return co_await fetchBillingUsage(std::move(token), std::move(username));
    default:
        co_return copilotFailure(CopilotError::http(reply.status));
    }
}

namespace {

// The billing report of the cycle's UTC month: the month the reading's cycle names.
std::optional<QUrl> copilotBillingUrl(const QString& baseURL, const QString& username,
                                      base::Instant cycleStart)
{
    const QDate month = base::Calendar::utc().date(cycleStart);
    if (!month.isValid() || username.isEmpty()) {
        return std::nullopt;
    }
    const QString path = QStringLiteral("/users/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(username)) +
                         QStringLiteral("/settings/billing/premium_request/usage");
    return providerUrl(baseURL, path,
                       {{QStringLiteral("year"), QString::number(month.year())},
                        {QStringLiteral("month"), QString::number(month.month())}});
}

} // namespace

QCoro::Task<CopilotFetchResult> CopilotAPIService::fetchBillingUsage(QString token,
                                                                     QString username)
{
    const auto [start, end] = CopilotUsageSummary::currentMonthWindow(m_clock.now());
    const std::optional<QUrl> url = copilotBillingUrl(m_config.baseURL, username, start);
    if (!url) {
        co_return copilotFailure(CopilotError::of(CopilotError::Kind::invalidResponse));
    }
    ProviderRequest request;
    request.url = *url;
    request.headers = copilotHeaders(token, m_config.billingAPIVersion);
    request.namesQuillmere = false; // GitHub gets only the headers above
    const ProviderReply reply = co_await sendProviderRequest(std::move(request));
    if (reply.failure != ProviderReply::Failure::none || reply.status == 0) {
        co_return copilotFailure(copilotTransportError(reply));
    }
    switch (reply.status) {
    case 200:
        co_return parseBillingReply(reply.body, start, end);
    case 401:
    case 403:
        co_return copilotFailure(CopilotError::of(CopilotError::Kind::unauthorized));
    case 404:
        co_return copilotFailure(CopilotError::of(CopilotError::Kind::notFound));
    default:
        co_return copilotFailure(CopilotError::http(reply.status));
    }
}

QCoro::Task<QList<CopilotUsageItem>> CopilotAPIService::fetchBillingItems(QString token,
                                                                          QString username)
{
    const auto window = CopilotUsageSummary::currentMonthWindow(m_clock.now());
    const std::optional<QUrl> url = copilotBillingUrl(m_config.baseURL, username, window.first);
    if (!url) {
        co_return QList<CopilotUsageItem>();
    }
    ProviderRequest request;
    request.url = *url;
    request.headers = copilotHeaders(token, m_config.billingAPIVersion);
    request.namesQuillmere = false; // GitHub gets only the headers above
    const ProviderReply reply = co_await sendProviderRequest(std::move(request));
    if (reply.failure != ProviderReply::Failure::none || reply.status != 200) {
        co_return QList<CopilotUsageItem>();
    }
    const std::optional<QJsonObject> object = base::json::parseObject(reply.body);
    co_return object ? parseUsageItems(*object) : QList<CopilotUsageItem>();
}

} // namespace quillmere::providers::copilot
