#include "providers/deepseek/DeepSeekService.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "providers/common/ProviderRequest.h"
#include "providers/deepseek/DeepSeekDetail.h"
#include "providers/keys/APIKeyStore.h"
#include "providers/keys/BearerHeaders.h"

namespace quillmere::providers::deepseek {

namespace {

using core::ProviderMeter;
using State = core::ProviderConnectionState;
using BalancePair = DeepSeekPayloads::BalancePair;

constexpr QLatin1StringView kWarningColor{"FF9F0A"};

enum class DashboardRead { body, rejected, unavailable };

// A balance pair, or the state that stopped the request.
struct BalanceResult {
    std::optional<BalancePair> balance;
    State failure = State::ok();
};

State unreachable(const ProviderReply& reply)
{
    return State::noReply(QStringLiteral("Couldn't reach DeepSeek. Check your connection."),
                          reply.unreachable);
}

QCoro::Task<ProviderReply> deepSeekGet(std::optional<QUrl> url, QString credential)
{
    if (!url) {
        co_return ProviderReply{};
    }
    ProviderRequest request;
    request.url = *url;
    request.headers = keys::bearerHeaders(credential);
    co_return co_await sendProviderRequest(std::move(request));
}

QCoro::Task<BalanceResult> fetchBalance(QString apiKey, DeepSeekHosts hosts)
{
    const std::optional<QUrl> url = providerUrl(hosts.api, QStringLiteral("/user/balance"));
    const ProviderReply reply = co_await deepSeekGet(url, apiKey);
    if (reply.failure == ProviderReply::Failure::transport) {
        co_return BalanceResult{std::nullopt, unreachable(reply)};
    }
    if (reply.status == 401 || reply.status == 403) {
        co_return BalanceResult{
            std::nullopt,
            State::invalidKey(QStringLiteral("DeepSeek API key not accepted. Use a key from ") +
                              hosts.apiKeysPage +
                              QStringLiteral(", not your account password or a Platform session "
                                             "token."))};
    }
    if (reply.isSuccess()) {
        const std::optional<QJsonObject> json = base::json::parseObject(reply.body);
        if (std::optional<BalancePair> pair =
                json ? DeepSeekPayloads::balance(*json) : std::nullopt) {
            co_return BalanceResult{std::move(pair), State::ok()};
        }
    }
    co_return BalanceResult{
        std::nullopt,
        State::transient(QStringLiteral("DeepSeek balance request failed (HTTP ") +
                         QString::number(reply.status) + QStringLiteral("). Try again later."))};
}

QCoro::Task<BalanceResult> fetchSummary(QString token, DeepSeekHosts hosts)
{
    const std::optional<QUrl> url =
        providerUrl(hosts.platform, QStringLiteral("/api/v0/users/get_user_summary"));
    const ProviderReply reply = co_await deepSeekGet(url, token);
    if (reply.failure == ProviderReply::Failure::transport) {
        co_return BalanceResult{std::nullopt, unreachable(reply)};
    }
    const State requestFailed =
        State::transient(QStringLiteral("DeepSeek request failed (HTTP ") +
                         QString::number(reply.status) + QStringLiteral("). Try again later."));
    const std::optional<QJsonObject> json = base::json::parseObject(reply.body);
    if (!json) {
        co_return BalanceResult{std::nullopt, requestFailed};
    }
    if (reply.status == 401 || reply.status == 403 ||
        DeepSeekPayloads::failure(*json) == DeepSeekPayloads::DetailFailure::sessionExpired) {
        co_return BalanceResult{
            std::nullopt,
            State::invalidKey(QStringLiteral("DeepSeek Platform session expired. Copy a fresh "
                                             "userToken from ") +
                              hosts.console + QStringLiteral(" and paste it again."))};
    }
    if (!reply.isSuccess()) {
        co_return BalanceResult{std::nullopt, requestFailed};
    }
    if (std::optional<BalancePair> pair = DeepSeekPayloads::summaryBalance(*json)) {
        co_return BalanceResult{std::move(pair), State::ok()};
    }
    co_return BalanceResult{std::nullopt, requestFailed};
}

struct DashboardReply {
    DashboardRead read = DashboardRead::unavailable;
    QJsonObject body;
};

QCoro::Task<DashboardReply> dashboardGet(std::optional<QUrl> url, QString token)
{
    if (!url) {
        co_return DashboardReply{};
    }
    const ProviderReply reply = co_await deepSeekGet(url, token);
    if (reply.status == 401 || reply.status == 403) {
        co_return DashboardReply{DashboardRead::rejected, {}};
    }
    const std::optional<QJsonObject> json =
        reply.isSuccess() ? base::json::parseObject(reply.body) : std::nullopt;
    if (!json) {
        co_return DashboardReply{};
    }
    co_return DashboardReply{DashboardRead::body, *json};
}

ProviderMeter meter(const char* id, const char* label, ProviderMeter::Kind kind, double used)
{
    ProviderMeter made;
    made.id = QLatin1StringView(id);
    made.label = QLatin1StringView(label);
    made.kind = kind;
    made.used = used;
    return made;
}

ProviderMeter tokenMeter(const char* id, const char* label, qint64 count, const char* unit)
{
    ProviderMeter made = meter(id, label, ProviderMeter::Kind::Count, static_cast<double>(count));
    made.unit = QLatin1StringView(unit);
    return made;
}

} // namespace

DeepSeekService::DeepSeekService(base::Clock& clock, DeepSeekHosts hosts, base::Calendar calendar)
    : m_clock(clock)
    , m_hosts(std::move(hosts))
    , m_calendar(std::move(calendar))
{
}

bool DeepSeekService::isConfigured() const
{
    using Status = keys::APIKeyStore::Status;
    return m_keyStore.status() != Status::notSet || m_platformStore.status() != Status::notSet;
}

QCoro::Task<core::ProviderFetchOutcome> DeepSeekService::fetch()
{
    // Copied before the first await: `this` is not touched after it.
    base::Clock& clock = m_clock;
    const DeepSeekHosts hosts = m_hosts;
    const base::Calendar calendar = m_calendar;
    core::ProviderFetchOutcome outcome;
    const keys::APIKeyStore keyStore = m_keyStore;
    const keys::APIKeyStore platformStore = m_platformStore;
    const std::optional<keys::APIKeyStore::Resolved> apiKey = co_await keyStore.resolved();
    const std::optional<keys::APIKeyStore::Resolved> token = co_await platformStore.resolved();
    if (!apiKey && !token) {
        outcome.state = State::needsKey(
            QStringLiteral("Add your DeepSeek API key in Settings → Providers → DeepSeek (or set "
                           "DEEPSEEK_API_KEY). Get one at ") +
            hosts.apiKeysPage + QLatin1Char('.'));
        co_return outcome;
    }
    for (const auto& [credential, what] :
         {std::pair{apiKey, QStringLiteral("Your DeepSeek API key")},
          std::pair{token, QStringLiteral("Your DeepSeek Platform token")}}) {
        if (const std::optional<QString> refusal =
                credential ? credential->refusal(what) : std::nullopt) {
            outcome.state = State::invalidKey(*refusal);
            co_return outcome;
        }
    }
    BalanceResult balance;
    if (apiKey) {
        balance = co_await fetchBalance(apiKey->key, hosts);
    } else {
        balance = co_await fetchSummary(token->key, hosts);
    }
    if (!balance.balance) {
        outcome.state = balance.failure;
        co_return outcome;
    }
    std::optional<DeepSeekPayloads::Detail> detail;
    bool sessionExpired = false;
    if (token) {
        const DashboardResult read =
            co_await DeepSeekDetail::shared().read(token->key, hosts, clock, calendar);
        if (const auto* good = std::get_if<DeepSeekPayloads::Detail>(&read)) {
            detail = *good;
        } else {
            sessionExpired = std::get<DeepSeekPayloads::DetailFailure>(read) ==
                             DeepSeekPayloads::DetailFailure::sessionExpired;
        }
    }
    core::ProviderUsageSnapshot snapshot;
    snapshot.plan = detail && detail->topModel ? QStringLiteral("DeepSeek · ") + *detail->topModel
                                               : QStringLiteral("DeepSeek API");
    snapshot.meters = meters(*balance.balance, detail, sessionExpired);
    snapshot.refreshedAt = clock.now();
    snapshot.menuBarMeterID = QStringLiteral("balance");
    outcome.snapshot = std::move(snapshot);
    co_return outcome;
}

QCoro::Task<DeepSeekService::DashboardResult>
DeepSeekService::readDashboard(QString token, DeepSeekHosts hosts, base::Instant now,
                               base::Calendar calendar)
{
    const QDate date = calendar.date(now);
    if (!date.isValid()) {
        co_return DeepSeekPayloads::DetailFailure::unusable;
    }
    const QString today =
        QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
    const QueryItems query{{QStringLiteral("month"), QString::number(date.month())},
                           {QStringLiteral("year"), QString::number(date.year())}};
    // Both start at once (tasks run eagerly) and are awaited one after the other.
    const std::optional<QUrl> amountUrl =
        providerUrl(hosts.platform, QStringLiteral("/api/v0/usage/amount"), query);
    const std::optional<QUrl> costUrl =
        providerUrl(hosts.platform, QStringLiteral("/api/v0/usage/cost"), query);
    QCoro::Task<DashboardReply> amountTask = dashboardGet(amountUrl, token);
    QCoro::Task<DashboardReply> costTask = dashboardGet(costUrl, token);
    const DashboardReply amount = co_await amountTask;
    const DashboardReply cost = co_await costTask;
    if (amount.read == DashboardRead::rejected) {
        co_return DeepSeekPayloads::DetailFailure::sessionExpired;
    }
    if (amount.read == DashboardRead::unavailable) {
        co_return DeepSeekPayloads::DetailFailure::unusable;
    }
    const std::optional<QJsonObject> costBody =
        cost.read == DashboardRead::body ? std::optional<QJsonObject>(cost.body) : std::nullopt;
    co_return DeepSeekPayloads::detail(amount.body, costBody, today);
}

QList<ProviderMeter> DeepSeekService::meters(const BalancePair& pair,
                                             const std::optional<DeepSeekPayloads::Detail>& detail,
                                             bool sessionExpired)
{
    using Kind = ProviderMeter::Kind;
    const DeepSeekPayloads::Balance& balance = pair.balance;
    const QString symbol = DeepSeekPayloads::currencySymbol(balance.currency);
    QList<ProviderMeter> list;
    const auto money = [&list, &symbol](const char* id, const char* label, double used) {
        ProviderMeter made = meter(id, label, Kind::DollarValue, used);
        made.currencySymbol = symbol;
        list.append(made);
    };
    money("balance", "Balance", balance.total);
    if (balance.toppedUp > 0.0) {
        money("paid", "Paid credit", balance.toppedUp);
    }
    if (balance.granted > 0.0) {
        money("granted", "Granted credit", balance.granted);
    }
    if (!pair.isAvailable) {
        ProviderMeter availability = meter("availability", "API calls", Kind::Text, 0.0);
        availability.text =
            balance.total > 0.0 ? QStringLiteral("Unavailable") : QStringLiteral("Out of credit");
        availability.textColorHex = kWarningColor;
        list.append(availability);
    }
    if (detail) {
        const double hit = static_cast<double>(detail->cacheHitTokens);
        const double miss = static_cast<double>(detail->cacheMissTokens);
        if (hit + miss > 0.0) {
            ProviderMeter rate = meter("cacheHitRate", "Cache hit rate", Kind::Text, 0.0);
            rate.text = QString::asprintf("%.0f%%", hit / (hit + miss) * 100.0);
            list.append(rate);
        }
        if (hit > 0.0 || miss > 0.0) {
            list.append(tokenMeter("cacheHit", "Cache hits", detail->cacheHitTokens, "tokens"));
            list.append(tokenMeter("cacheMiss", "Cache misses", detail->cacheMissTokens, "tokens"));
        }
        if (detail->todayTokens > 0) {
            list.append(tokenMeter("todayTokens", "Tokens today", detail->todayTokens, "tokens"));
        }
        if (detail->monthTokens > 0) {
            list.append(
                tokenMeter("monthTokens", "Tokens this month", detail->monthTokens, "tokens"));
        }
        if (detail->monthCost && *detail->monthCost > 0.0) {
            ProviderMeter cost =
                meter("monthCost", "Spend this month", Kind::DollarValue, *detail->monthCost);
            cost.currencySymbol = DeepSeekPayloads::currencySymbol(detail->currency);
            list.append(cost);
        }
        if (detail->monthRequests > 0) {
            list.append(
                tokenMeter("requests", "Requests this month", detail->monthRequests, "requests"));
        }
    } else if (sessionExpired) {
        ProviderMeter session = meter("session", "Platform session", Kind::Text, 0.0);
        session.text = QStringLiteral("Expired");
        session.textColorHex = kWarningColor;
        list.append(session);
    }
    return list;
}

} // namespace quillmere::providers::deepseek
