// The organisation cost endpoints of APICreditsService: requests, paging and reply readers.
#include "base/Calendar.h"
#include "base/Json.h"
#include "providers/apicredits/APICreditsService.h"
#include "providers/common/ReplyNumbers.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::apicredits {

namespace {

using Vendor = APICreditsService::Vendor;
using State = core::ProviderConnectionState;

constexpr int kMaxFollowUpPages = 2; // three pages in all

QString costPath(Vendor vendor)
{
    return vendor == Vendor::anthropic ? QStringLiteral("/v1/organizations/analytics/cost")
                                       : QStringLiteral("/v1/organization/costs");
}

QString apiBase(const APICreditsHosts& hosts, Vendor vendor)
{
    return vendor == Vendor::anthropic ? hosts.anthropicAPI : hosts.openAIAPI;
}

QString adminKeysAddress(const APICreditsHosts& hosts, Vendor vendor)
{
    return vendor == Vendor::anthropic
               ? hosts.anthropicConsole + QStringLiteral("/settings/admin-keys")
               : hosts.openAIConsole + QStringLiteral("/settings/organization/admin-keys");
}

QString seconds1970Text(base::Instant instant)
{
    return QString::number(static_cast<qint64>(instant.secondsSince1970));
}

std::optional<QJsonArray> dataArray(const QJsonObject& reply)
{
    const QJsonValue data = reply.value(QLatin1StringView("data"));
    return data.isArray() ? std::optional<QJsonArray>(data.toArray()) : std::nullopt;
}

std::optional<double> anthropicCents(const QJsonValue& bucket)
{
    return replyNumber(bucket.toObject()
                           .value(QLatin1StringView("cost"))
                           .toObject()
                           .value(QLatin1StringView("amount")));
}

// The sum of a bucket's results' "amount"."value".
double openAIBucketSum(const QJsonObject& bucket)
{
    double sum = 0.0;
    for (const QJsonValue& result : bucket.value(QLatin1StringView("results")).toArray()) {
        const std::optional<double> value = replyNumber(result.toObject()
                                                            .value(QLatin1StringView("amount"))
                                                            .toObject()
                                                            .value(QLatin1StringView("value")));
        sum += value.value_or(0.0);
    }
    return sum;
}

qint64 utcDayStart(base::Instant instant)
{
    return static_cast<qint64>(base::Calendar::utc().startOfDay(instant).secondsSince1970);
}

// A page whose day sums overflowed is not trusted at all.
std::optional<APICreditsService::DaysPage> finiteDays(const APICreditsService::DaysPage& page)
{
    const bool finite = std::all_of(page.days.cbegin(), page.days.cend(),
                                    [](double value) { return std::isfinite(value); });
    return finite ? std::optional<APICreditsService::DaysPage>(page) : std::nullopt;
}

} // namespace

HeaderList APICreditsService::requestHeaders(const QString& key, Vendor vendor)
{
    if (vendor == Vendor::anthropic) {
        return {{"x-api-key", key.toUtf8()},
                {"anthropic-version", "2023-06-01"},
                {"anthropic-beta", "analytics-usage-cost-2026-08-24"},
                {"Accept", "application/json"}};
    }
    return {{"Authorization", "Bearer " + key.toUtf8()}, {"Accept", "application/json"}};
}

std::optional<QUrl> APICreditsService::monthURL(const APICreditsHosts& hosts, Vendor vendor,
                                                base::Instant since,
                                                const std::optional<QString>& page)
{
    // Anthropic's total names only its start. OpenAI's asks for day buckets, 31 a page: a
    // credit period never passes 31 days, so one page holds it.
    QueryItems query;
    if (vendor == Vendor::anthropic) {
        query = {{QStringLiteral("starting_at"), since.toIso8601()}};
    } else {
        query = {{QStringLiteral("start_time"), seconds1970Text(since)},
                 {QStringLiteral("bucket_width"), QStringLiteral("1d")},
                 {QStringLiteral("limit"), QStringLiteral("31")}};
    }
    if (page) {
        query.append({QStringLiteral("page"), *page});
    }
    return providerUrl(apiBase(hosts, vendor), costPath(vendor), query);
}

std::optional<QUrl> APICreditsService::dailyURL(const APICreditsHosts& hosts, Vendor vendor,
                                                base::Instant start, base::Instant end,
                                                const std::optional<QString>& page)
{
    QueryItems query;
    if (vendor == Vendor::anthropic) {
        query = {{QStringLiteral("starting_at"), start.toIso8601()},
                 {QStringLiteral("ending_at"), end.toIso8601()},
                 {QStringLiteral("time_bucket_width"), QStringLiteral("1d")},
                 {QStringLiteral("order_by"), QStringLiteral("time")},
                 {QStringLiteral("order"), QStringLiteral("asc")},
                 {QStringLiteral("limit"), QStringLiteral("31")}};
    } else {
        query = {{QStringLiteral("start_time"), seconds1970Text(start)},
                 {QStringLiteral("end_time"), seconds1970Text(end)},
                 {QStringLiteral("bucket_width"), QStringLiteral("1d")},
                 {QStringLiteral("limit"), QStringLiteral("31")}};
    }
    if (page) {
        query.append({QStringLiteral("page"), *page});
    }
    return providerUrl(apiBase(hosts, vendor), costPath(vendor), query);
}

std::optional<State> APICreditsService::stateForStatus(int status, Vendor vendor,
                                                       const APICreditsHosts& hosts)
{
    if (status >= 200 && status <= 299) {
        return std::nullopt;
    }
    const QString name = vendorName(vendor);
    const QString address = adminKeysAddress(hosts, vendor);
    switch (status) {
    case 401: {
        const QString prefix = vendor == Vendor::anthropic ? QStringLiteral("sk-ant-admin")
                                                           : QStringLiteral("sk-admin");
        return State::invalidKey(name +
                                 QStringLiteral(" did not accept this key. Spend is only shared "
                                                "with an Admin key (") +
                                 prefix + QStringLiteral("…) from ") + address + QLatin1Char('.'));
    }
    case 403:
        if (vendor == Vendor::anthropic) {
            return State::invalidKey(
                QStringLiteral("Anthropic did not let this key read spend. It needs an "
                               "organization Admin key from ") +
                address +
                QStringLiteral(" (an individual Console account first sets up an organization)."));
        }
        return State::invalidKey(QStringLiteral("OpenAI did not let this key read spend. It "
                                                "needs an organization Admin key from ") +
                                 address + QLatin1Char('.'));
    case 429:
        return State::transient(
            name + QStringLiteral(" is rate limiting spend requests. Trying again later."));
    default:
        return State::transient(name + QStringLiteral(" spend request failed (HTTP ") +
                                QString::number(status) + QStringLiteral("). Try again later."));
    }
}

std::optional<QString> APICreditsService::nextPageToken(const QJsonObject& reply)
{
    const QJsonValue more = reply.value(QLatin1StringView("has_more"));
    const QJsonValue next = reply.value(QLatin1StringView("next_page"));
    if (more.isBool() && more.toBool() && next.isString() && !next.toString().isEmpty()) {
        return next.toString();
    }
    return std::nullopt;
}

std::optional<APICreditsService::TotalPage>
APICreditsService::parseAnthropicTotal(const QJsonObject& reply)
{
    const std::optional<QJsonArray> data = dataArray(reply);
    if (!data) {
        return std::nullopt;
    }
    double cents = 0.0;
    for (const QJsonValue& bucket : *data) {
        cents += anthropicCents(bucket).value_or(0.0);
    }
    // Amounts near the double's limit can add up to infinity: that is no spend figure.
    if (!std::isfinite(cents)) {
        return std::nullopt;
    }
    return TotalPage{std::max(0.0, cents / 100.0), nextPageToken(reply)};
}

std::optional<APICreditsService::TotalPage>
APICreditsService::parseOpenAITotal(const QJsonObject& reply)
{
    const std::optional<QJsonArray> data = dataArray(reply);
    if (!data) {
        return std::nullopt;
    }
    double dollars = 0.0;
    for (const QJsonValue& bucket : *data) {
        dollars += openAIBucketSum(bucket.toObject());
    }
    if (!std::isfinite(dollars)) {
        return std::nullopt;
    }
    return TotalPage{std::max(0.0, dollars), nextPageToken(reply)};
}

std::optional<APICreditsService::DaysPage>
APICreditsService::parseAnthropicDays(const QJsonObject& reply)
{
    const std::optional<QJsonArray> data = dataArray(reply);
    if (!data) {
        return std::nullopt;
    }
    DaysPage page{{}, nextPageToken(reply)};
    for (const QJsonValue& bucket : *data) {
        const std::optional<double> cents = anthropicCents(bucket);
        if (!bucket.isObject() || !cents) {
            continue;
        }
        const std::optional<base::Instant> start = base::Instant::fromIso8601(
            bucket.toObject().value(QLatin1StringView("starting_at")).toString());
        if (!start) {
            return std::nullopt;
        }
        page.days[utcDayStart(*start)] += *cents / 100.0;
    }
    return finiteDays(page);
}

std::optional<APICreditsService::DaysPage>
APICreditsService::parseOpenAIDays(const QJsonObject& reply)
{
    const std::optional<QJsonArray> data = dataArray(reply);
    if (!data) {
        return std::nullopt;
    }
    DaysPage page{{}, nextPageToken(reply)};
    for (const QJsonValue& value : *data) {
        if (!value.isObject()) {
            continue;
        }
        const QJsonObject bucket = value.toObject();
        const double sum = openAIBucketSum(bucket);
        if (sum == 0.0) {
            continue;
        }
        const std::optional<double> start =
            replyNumber(bucket.value(QLatin1StringView("start_time")));
        if (!start) {
            return std::nullopt;
        }
        page.days[utcDayStart(base::Instant::fromSecondsSince1970(*start))] += sum;
    }
    return finiteDays(page);
}

QCoro::Task<APICreditsService::MonthSpend> APICreditsService::fetchMonthSpend(QString key,
                                                                              Vendor vendor,
                                                                              base::Instant since,
                                                                              APICreditsHosts hosts)
{
    const QString name = vendorName(vendor);
    double total = 0.0;
    std::optional<QString> token;
    for (int followUps = 0;; ++followUps) {
        const std::optional<QUrl> url = monthURL(hosts, vendor, since, token);
        if (!url) {
            co_return MonthSpend{std::nullopt,
                                 State::transient(name + QStringLiteral(" spend request failed. "
                                                                        "Try again later."))};
        }
        ProviderRequest request;
        request.url = *url;
        request.headers = requestHeaders(key, vendor);
        const ProviderReply reply = co_await sendProviderRequest(std::move(request));
        if (reply.failure == ProviderReply::Failure::transport) {
            co_return MonthSpend{std::nullopt,
                                 State::noReply(QStringLiteral("Couldn't reach ") + name +
                                                    QStringLiteral(". Check your connection."),
                                                reply.unreachable)};
        }
        if (std::optional<State> failed = stateForStatus(reply.status, vendor, hosts)) {
            co_return MonthSpend{std::nullopt, std::move(*failed)};
        }
        const std::optional<QJsonObject> json = base::json::parseObject(reply.body);
        const std::optional<TotalPage> page =
            !json ? std::nullopt
                  : (vendor == Vendor::anthropic ? parseAnthropicTotal(*json)
                                                 : parseOpenAITotal(*json));
        if (!page) {
            co_return MonthSpend{
                std::nullopt, State::transient(name + QStringLiteral(" returned no spend figure. "
                                                                     "Try again later."))};
        }
        total += page->dollars;
        if (!page->nextPage) {
            co_return MonthSpend{total, State::ok()};
        }
        if (followUps >= kMaxFollowUpPages) {
            co_return MonthSpend{std::nullopt,
                                 State::transient(name + QStringLiteral(" sent more spend pages "
                                                                        "than expected. Try again "
                                                                        "later."))};
        }
        token = page->nextPage;
    }
}

QCoro::Task<std::optional<APICreditsService::DaySpend>>
APICreditsService::fetchDailySpend(QString key, Vendor vendor, base::Instant start,
                                   base::Instant end, APICreditsHosts hosts)
{
    DaySpend days;
    std::optional<QString> token;
    for (int followUps = 0;; ++followUps) {
        const std::optional<QUrl> url = dailyURL(hosts, vendor, start, end, token);
        if (!url) {
            co_return std::nullopt;
        }
        ProviderRequest request;
        request.url = *url;
        request.headers = requestHeaders(key, vendor);
        const ProviderReply reply = co_await sendProviderRequest(std::move(request));
        if (!reply.isSuccess()) {
            co_return std::nullopt;
        }
        const std::optional<QJsonObject> json = base::json::parseObject(reply.body);
        const std::optional<DaysPage> page =
            !json ? std::nullopt
                  : (vendor == Vendor::anthropic ? parseAnthropicDays(*json)
                                                 : parseOpenAIDays(*json));
        if (!page) {
            co_return std::nullopt;
        }
        for (auto day = page->days.cbegin(); day != page->days.cend(); ++day) {
            days[day.key()] += day.value();
        }
        if (!page->nextPage) {
            co_return days;
        }
        if (followUps >= kMaxFollowUpPages) {
            co_return std::nullopt;
        }
        token = page->nextPage;
    }
}

} // namespace quillmere::providers::apicredits
