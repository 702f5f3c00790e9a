#include "providers/cursor/CursorAPIService.h"

#include "base/Json.h"
#include "providers/common/ProviderRequest.h"
#include "providers/common/ReplyNumbers.h"

#include <QJsonObject>

#include <cmath>

namespace quillmere::providers::cursor {

namespace {

using CursorErrorKind = CursorAPIError::Kind;

ProviderRequest cursorRequest(const QUrl& url, const QString& cookie)
{
    ProviderRequest request;
    request.url = url;
    request.credentialSession = true;
    request.headers = {
        {"Cookie", QByteArrayLiteral("WorkosCursorSessionToken=") + cookie.toUtf8()}};
    // The dashboard gets the cookie and its own few headers; the network layer adds the rest.
    request.namesQuillmere = false;
    return request;
}

// Cents from a reply number; amounts of a trillion cents or more are not believed.
qint64 cents(const QJsonValue& value)
{
    const std::optional<double> number = replyNumber(value);
    if (!number || !(std::fabs(*number) < 1e12)) {
        return 0;
    }
    return std::llround(*number);
}

std::optional<base::Instant> cycleInstant(const QJsonValue& value)
{
    if (const std::optional<double> number = replyNumber(value)) {
        return *number > 0 ? std::optional(base::Instant::fromMilliseconds(*number)) : std::nullopt;
    }
    return value.isString() ? base::Instant::fromIso8601(value.toString()) : std::nullopt;
}

CursorPlanUsage planUsage(const QJsonObject& plan)
{
    CursorPlanUsage usage;
    bool anyPercent = false;
    const auto percent = [&plan, &anyPercent](const char* key) {
        const std::optional<double> number = replyNumber(plan.value(QLatin1StringView(key)));
        anyPercent = anyPercent || number.has_value();
        return number.value_or(0.0);
    };
    usage.totalPercentUsed = percent("totalPercentUsed");
    usage.autoPercentUsed = percent("autoPercentUsed");
    usage.apiPercentUsed = percent("apiPercentUsed");
    usage.limit = cents(plan.value(QLatin1StringView("limit")));
    usage.totalSpend = cents(plan.value(QLatin1StringView("totalSpend")));
    usage.includedSpend = cents(plan.value(QLatin1StringView("includedSpend")));
    usage.remaining = cents(plan.value(QLatin1StringView("remaining")));
    usage.isPercentOnly = usage.limit <= 0 && anyPercent;
    return usage;
}

QString textOr(const QJsonObject& json, const char* key, const char* fallbackKey,
               const QString& fallback)
{
    const QJsonValue first = json.value(QLatin1StringView(key));
    if (first.isString()) {
        return first.toString();
    }
    const QJsonValue second = json.value(QLatin1StringView(fallbackKey));
    return second.isString() ? second.toString() : fallback;
}

bool boolOr(const QJsonObject& json, const char* key, const char* fallbackKey)
{
    const QJsonValue first = json.value(QLatin1StringView(key));
    if (first.isBool()) {
        return first.toBool();
    }
    const QJsonValue second = json.value(QLatin1StringView(fallbackKey));
    return second.isBool() && second.toBool();
}

} // namespace

QString CursorAPIError::text() const
{
    switch (kind) {
    case CursorErrorKind::httpError:
        return QStringLiteral("Cursor API error (HTTP %1)").arg(status);
    case CursorErrorKind::invalidResponse:
        return QStringLiteral("Invalid response from Cursor API");
    case CursorErrorKind::unauthorized:
        return QStringLiteral("Cursor session expired. Open Cursor to refresh.");
    case CursorErrorKind::invalidRequest:
        return QStringLiteral("Invalid request to Cursor API");
    case CursorErrorKind::noToken:
        return QStringLiteral("No Cursor auth token found. Open Cursor and sign in.");
    case CursorErrorKind::notInstalled:
        return QStringLiteral("Cursor IDE is not installed");
    case CursorErrorKind::transport:
        break;
    }
    return QStringLiteral("Cursor can't be reached. Check your connection.");
}

CursorAPIService::CursorAPIService(CursorHosts hosts)
    : m_hosts(std::move(hosts))
{
}

QCoro::Task<CursorAPIService::UsageResult> CursorAPIService::fetchUsage(QString cookie) const
{
    // Both requests go out at once; the profile only completes the summary, so a failed usage
    // request gives the profile up rather than wait for it.
    const base::CancellationToken profileCancel;
    QCoro::Task<UsageResult> usageTask = fetchUsageSummary(cookie);
    QCoro::Task<std::optional<CursorStripeProfile>> profileTask =
        fetchStripeProfile(cookie, profileCancel);
    UsageResult usage = co_await usageTask;
    if (!usage.summary) {
        profileCancel.cancel();
    }
    const std::optional<CursorStripeProfile> profile = co_await profileTask;
    if (usage.summary && profile) {
        usage.summary->planType = profile->membershipType;
        usage.summary->isStudent = profile->isOnStudentPlan;
        usage.summary->email = profile->email;
    }
    co_return usage;
}

QCoro::Task<CursorAPIService::UsageResult> CursorAPIService::fetchUsageSummary(QString cookie) const
{
    const std::optional<QUrl> url =
        providerUrl(m_hosts.web, QStringLiteral("/api/dashboard/get-current-period-usage"));
    if (!url) {
        co_return UsageResult{std::nullopt, CursorAPIError{CursorErrorKind::invalidResponse}};
    }
    ProviderRequest request = cursorRequest(*url, cookie);
    request.verb = QByteArrayLiteral("POST");
    request.body = QByteArrayLiteral("{}");
    request.headers += HeaderList{{"Content-Type", "application/json"},
                                  {"Origin", m_hosts.origin.toUtf8()},
                                  {"Referer", m_hosts.origin.toUtf8() + "/dashboard"}};
    const ProviderReply reply = co_await sendProviderRequest(std::move(request));
    UsageResult result;
    switch (reply.failure) {
    case ProviderReply::Failure::transport:
        result.error = CursorAPIError{CursorErrorKind::transport, 0, reply.unreachable};
        co_return result;
    case ProviderReply::Failure::unsafeHeader:
        result.error = CursorAPIError{CursorErrorKind::invalidRequest};
        co_return result;
    case ProviderReply::Failure::tooLarge:
        result.error = CursorAPIError{CursorErrorKind::invalidResponse};
        co_return result;
    case ProviderReply::Failure::none:
        break;
    }
    if (reply.status == 200) {
        result.summary = decodeUsageSummary(reply.body);
        result.error = CursorAPIError{CursorErrorKind::invalidResponse};
    } else if (reply.status == 400) {
        result.error = CursorAPIError{CursorErrorKind::invalidRequest};
    } else if (reply.status == 401 || reply.status == 403) {
        result.error = CursorAPIError{CursorErrorKind::unauthorized};
    } else {
        result.error = CursorAPIError{CursorErrorKind::httpError, reply.status};
    }
    co_return result;
}

QCoro::Task<std::optional<CursorStripeProfile>>
CursorAPIService::fetchStripeProfile(QString cookie, base::CancellationToken cancel) const
{
    const std::optional<QUrl> url = providerUrl(m_hosts.web, QStringLiteral("/api/auth/stripe"));
    if (!url) {
        co_return std::nullopt;
    }
    ProviderRequest request = cursorRequest(*url, cookie);
    request.cancel = cancel;
    const ProviderReply reply = co_await sendProviderRequest(std::move(request));
    if (reply.failure != ProviderReply::Failure::none || reply.status != 200) {
        co_return std::nullopt;
    }
    co_return decodeStripeProfile(reply.body);
}

QCoro::Task<std::optional<QString>> CursorAPIService::fetchEmail(QString cookie) const
{
    const std::optional<QUrl> url = providerUrl(m_hosts.web, QStringLiteral("/api/auth/me"));
    if (!url) {
        co_return std::nullopt;
    }
    const ProviderReply reply = co_await sendProviderRequest(cursorRequest(*url, cookie));
    if (reply.failure != ProviderReply::Failure::none || reply.status != 200) {
        co_return std::nullopt;
    }
    const std::optional<QJsonObject> json = base::json::parseObject(reply.body);
    const QJsonValue email = json ? json->value(QLatin1StringView("email")) : QJsonValue();
    if (!email.isString() || email.toString().isEmpty()) {
        co_return std::nullopt;
    }
    co_return email.toString();
}

std::optional<CursorUsageSummary> CursorAPIService::decodeUsageSummary(const QByteArray& body)
{
    const std::optional<QJsonObject> json = base::json::parseObject(body);
    if (!json) {
        return std::nullopt;
    }
    CursorUsageSummary summary;
    summary.billingCycleStart =
        cycleInstant(json->value(QLatin1StringView("billingCycleStart"))).value_or(base::Instant());
    summary.billingCycleEnd =
        cycleInstant(json->value(QLatin1StringView("billingCycleEnd"))).value_or(base::Instant());
    const QJsonValue plan = json->value(QLatin1StringView("planUsage"));
    if (plan.isObject()) {
        summary.planUsage = planUsage(plan.toObject());
    }
    summary.displayMessage =
        textOr(*json, "displayMessage", "autoModelSelectedDisplayMessage", QString());
    const QJsonValue spendLimit = json->value(QLatin1StringView("spendLimitUsage"));
    summary.noUsageBasedAllowed =
        spendLimit.isObject() && spendLimit.toObject().value(QLatin1StringView("limitType")) ==
                                     QJsonValue(QStringLiteral("none"));
    return summary;
}

std::optional<CursorStripeProfile> CursorAPIService::decodeStripeProfile(const QByteArray& body)
{
    const std::optional<QJsonObject> json = base::json::parseObject(body);
    if (!json) {
        return std::nullopt;
    }
    CursorStripeProfile profile;
    profile.membershipType =
        textOr(*json, "membershipType", "individualMembershipType", QStringLiteral("free"));
    profile.isOnStudentPlan = boolOr(*json, "isOnStudentPlan", "verifiedStudent");
    profile.subscriptionStatus = textOr(*json, "subscriptionStatus", "subscriptionStatus", {});
    const QJsonValue email = json->value(QLatin1StringView("email"));
    if (email.isString()) {
        profile.email = email.toString();
    }
    const QJsonValue team = json->value(QLatin1StringView("isTeamMember"));
    profile.isTeamMember = team.isBool() && team.toBool();
    return profile;
}

} // namespace quillmere::providers::cursor
