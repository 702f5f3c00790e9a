#include "providers/openrouter/OpenRouterService.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "core/ProviderFetchOutcome.h"
#include "core/ProviderJson.h"
#include "providers/common/ProviderRequest.h"
#include "providers/keys/BearerHeaders.h"

#include <algorithm>
#include <vector>

namespace quillmere::providers::openrouter {

namespace {

using core::ProviderMeter;
using State = core::ProviderConnectionState;
using keys::ProviderKeyAccount;

const QString& openRouterUnavailable()
{
    static const QString sentence =
        QStringLiteral("OpenRouter usage data unavailable. Try again later.");
    return sentence;
}

// The result of one request: the reply's `data` object, a sentence, or a refusal.
struct EndpointResult {
    enum class Kind { success, failed, authFailure };
    Kind kind = Kind::failed;
    QJsonObject data;
    QString failure;
    bool offline = false; // the failure is the network's: no host could be reached
};

QCoro::Task<EndpointResult> openRouterGet(QString key, OpenRouterHosts hosts, QString path)
{
    const std::optional<QUrl> url = providerUrl(hosts.api, path);
    if (!url) {
        co_return EndpointResult{EndpointResult::Kind::failed, {}, openRouterUnavailable()};
    }
    ProviderRequest request;
    request.url = *url;
    request.headers = keys::bearerHeaders(key);
    const ProviderReply reply = co_await sendProviderRequest(std::move(request));
    if (reply.failure == ProviderReply::Failure::unsafeHeader) {
        // A key holding a blank or a control character never leaves; it can't be right.
        co_return EndpointResult{EndpointResult::Kind::authFailure, {}, {}};
    }
    if (reply.failure == ProviderReply::Failure::transport) {
        co_return EndpointResult{
            EndpointResult::Kind::failed,
            {},
            QStringLiteral("Couldn't reach OpenRouter. Check your connection."),
            reply.unreachable};
    }
    if (reply.status == 401 || reply.status == 403) {
        co_return EndpointResult{EndpointResult::Kind::authFailure, {}, {}};
    }
    if (reply.status < 200 || reply.status > 299) {
        co_return EndpointResult{EndpointResult::Kind::failed,
                                 {},
                                 QStringLiteral("OpenRouter request failed (HTTP ") +
                                     QString::number(reply.status) + QStringLiteral(").")};
    }
    const std::optional<QJsonObject> json =
        reply.isSuccess() ? base::json::parseObject(reply.body) : std::nullopt;
    if (!json || !json->value(QLatin1StringView("data")).isObject()) {
        co_return EndpointResult{EndpointResult::Kind::failed, {}, openRouterUnavailable()};
    }
    co_return EndpointResult{
        EndpointResult::Kind::success, json->value(QLatin1StringView("data")).toObject(), {}};
}

QCoro::Task<OpenRouterService::AccountResult> fetchAccount(ProviderKeyAccount account,
                                                           OpenRouterHosts hosts)
{
    // Both requests start at once (tasks run eagerly).
    QCoro::Task<EndpointResult> creditsTask =
        openRouterGet(account.key, hosts, QStringLiteral("/api/v1/credits"));
    QCoro::Task<EndpointResult> keyTask =
        openRouterGet(account.key, hosts, QStringLiteral("/api/v1/key"));
    const EndpointResult credits = co_await creditsTask;
    const EndpointResult key = co_await keyTask;
    using Kind = EndpointResult::Kind;
    OpenRouterService::AccountResult result;
    result.account = account;
    if (credits.kind == Kind::success) {
        result.meters.append(OpenRouterService::creditsMeters(credits.data));
    }
    if (key.kind == Kind::success) {
        result.meters.append(OpenRouterService::keyMeters(key.data));
        result.plan = OpenRouterService::keyPlan(key.data);
    }
    result.authRejected = credits.kind == Kind::authFailure && key.kind == Kind::authFailure;
    if (credits.kind == Kind::failed) {
        result.failure = credits.failure;
        result.offline = credits.offline;
    } else if (key.kind == Kind::failed) {
        result.failure = key.failure;
        result.offline = key.offline;
    }
    co_return result;
}

ProviderMeter openRouterMeter(const char* id, const char* label, ProviderMeter::Kind kind,
                              double used)
{
    ProviderMeter made;
    made.id = QLatin1StringView(id);
    made.label = QLatin1StringView(label);
    made.kind = kind;
    made.used = used;
    return made;
}

double notBelowZero(std::optional<double> value)
{
    return std::max(value.value_or(0.0), 0.0);
}

} // namespace

OpenRouterService::OpenRouterService(base::Clock& clock, keys::ProviderKeyAccounts accounts,
                                     OpenRouterHosts hosts)
    : m_clock(clock)
    , m_accounts(std::move(accounts))
    , m_hosts(std::move(hosts))
{
}

bool OpenRouterService::isConfigured() const
{
    return m_accounts.store.status() != keys::APIKeyStore::Status::notSet;
}

QCoro::Task<core::ProviderFetchOutcome> OpenRouterService::fetch()
{
    // Copied before the first await: `this` is not touched after it.
    base::Clock& clock = m_clock;
    const keys::ProviderKeyAccounts source = m_accounts;
    const OpenRouterHosts hosts = m_hosts;
    const std::optional<QString> raw = co_await source.store.resolvedKey();
    const QList<ProviderKeyAccount> accounts =
        raw ? source.decode(*raw) : QList<ProviderKeyAccount>();
    if (accounts.isEmpty()) {
        core::ProviderFetchOutcome outcome;
        outcome.state = State::needsKey(
            QStringLiteral("Add your OpenRouter API key in Settings → Providers → OpenRouter (or "
                           "set OPENROUTER_API_KEY)."));
        co_return outcome;
    }
    // Every key's requests start at once; results are read back in key order.
    std::vector<QCoro::Task<AccountResult>> tasks;
    for (const ProviderKeyAccount& account : accounts) {
        tasks.push_back(fetchAccount(account, hosts));
    }
    QList<AccountResult> results;
    for (QCoro::Task<AccountResult>& task : tasks) {
        results.append(co_await task);
    }
    co_return outcome(results, clock.now(), hosts.keysPage);
}

QList<ProviderMeter> OpenRouterService::creditsMeters(const QJsonObject& data)
{
    const std::optional<double> usage =
        core::jsonDouble(data.value(QLatin1StringView("total_usage")));
    if (!usage) {
        return {};
    }
    const double used = std::max(*usage, 0.0);
    const double credits =
        notBelowZero(core::jsonDouble(data.value(QLatin1StringView("total_credits"))));
    QList<ProviderMeter> meters;
    if (credits > 0.0) {
        ProviderMeter bought =
            openRouterMeter("credits", "Credits", ProviderMeter::Kind::Dollars, used);
        bought.limit = credits;
        meters.append(bought);
    }
    meters.append(openRouterMeter("balance", "Balance", ProviderMeter::Kind::DollarValue,
                                  std::max(credits - used, 0.0)));
    return meters;
}

QList<ProviderMeter> OpenRouterService::keyMeters(const QJsonObject& data)
{
    QList<ProviderMeter> meters;
    const struct {
        const char* member;
        const char* id;
        const char* label;
    } spans[] = {{"usage_daily", "today", "Today"},
                 {"usage_weekly", "week", "This Week"},
                 {"usage_monthly", "month", "This Month"}};
    for (const auto& span : spans) {
        if (const std::optional<double> value =
                core::jsonDouble(data.value(QLatin1StringView(span.member)))) {
            meters.append(openRouterMeter(span.id, span.label, ProviderMeter::Kind::DollarValue,
                                          std::max(*value, 0.0)));
        }
    }
    const std::optional<double> limit = core::jsonDouble(data.value(QLatin1StringView("limit")));
    if (limit && *limit > 0.0) {
        ProviderMeter keyLimit =
            openRouterMeter("keyLimit", "Key Limit", ProviderMeter::Kind::Dollars,
                            notBelowZero(core::jsonDouble(data.value(QLatin1StringView("usage")))));
        keyLimit.limit = *limit;
        meters.append(keyLimit);
    }
    return meters;
}

std::optional<QString> OpenRouterService::keyPlan(const QJsonObject& data)
{
    const QJsonValue free = data.value(QLatin1StringView("is_free_tier"));
    if (!free.isBool()) {
        return std::nullopt;
    }
    return free.toBool() ? QStringLiteral("Free tier") : QStringLiteral("Pay as you go");
}

QList<ProviderMeter> OpenRouterService::combined(const QList<AccountResult>& results)
{
    QList<ProviderMeter> meters;
    for (const char* id : {"balance", "today", "week", "month"}) {
        const QString wanted = QLatin1StringView(id);
        QList<const ProviderMeter*> found;
        for (const AccountResult& result : results) {
            const auto it =
                std::find_if(result.meters.begin(), result.meters.end(),
                             [&wanted](const ProviderMeter& m) { return m.id == wanted; });
            if (it != result.meters.end()) {
                found.append(&*it);
            }
        }
        if (found.size() < 2) {
            continue;
        }
        ProviderMeter total;
        total.id = QStringLiteral("total.") + wanted;
        total.label = found.front()->label + QStringLiteral(" (all keys)");
        total.kind = ProviderMeter::Kind::DollarValue;
        for (const ProviderMeter* meter : found) {
            total.used += meter->used;
        }
        meters.append(total);
    }
    for (qsizetype i = 0; i < results.size(); ++i) {
        const AccountResult& result = results[i];
        const QString label = result.account.label.trimmed();
        const QString name =
            label.isEmpty() ? QStringLiteral("Key ") + QString::number(i + 1) : label;
        for (ProviderMeter meter : result.meters) {
            meter.id = result.account.id + QLatin1Char('.') + meter.id;
            meter.label = name + QStringLiteral(" · ") + meter.label;
            meters.append(meter);
        }
    }
    return meters;
}

core::ProviderFetchOutcome OpenRouterService::outcome(const QList<AccountResult>& results,
                                                      base::Instant now, const QString& keysPage)
{
    core::ProviderFetchOutcome outcome;
    QList<AccountResult> withMeters;
    for (const AccountResult& result : results) {
        if (!result.meters.isEmpty()) {
            withMeters.append(result);
        }
    }
    if (withMeters.isEmpty()) {
        const bool allRejected = !results.isEmpty() &&
                                 std::all_of(results.begin(), results.end(),
                                             [](const AccountResult& r) { return r.authRejected; });
        if (allRejected) {
            outcome.state = State::invalidKey(
                results.size() == 1
                    ? QStringLiteral("OpenRouter API key invalid. Check your key at ") + keysPage +
                          QLatin1Char('.')
                    : QStringLiteral("Every OpenRouter key was rejected. Check them at ") +
                          keysPage + QLatin1Char('.'));
            return outcome;
        }
        for (const AccountResult& result : results) {
            if (result.failure) {
                outcome.state = State::noReply(*result.failure, result.offline);
                return outcome;
            }
        }
        outcome.state = State::transient(openRouterUnavailable());
        return outcome;
    }
    core::ProviderUsageSnapshot snapshot;
    snapshot.meters = withMeters.size() == 1 ? withMeters.front().meters : combined(withMeters);
    for (const AccountResult& result : withMeters) {
        if (result.plan && !result.plan->isEmpty()) {
            snapshot.plan = result.plan;
            break;
        }
    }
    snapshot.refreshedAt = now;
    const auto balance =
        std::find_if(snapshot.meters.begin(), snapshot.meters.end(), [](const ProviderMeter& m) {
            return m.id.endsWith(QLatin1StringView("balance"));
        });
    if (balance != snapshot.meters.end()) {
        snapshot.menuBarMeterID = balance->id;
    } else if (!snapshot.meters.isEmpty()) {
        snapshot.menuBarMeterID = snapshot.meters.front().id;
    }
    outcome.snapshot = std::move(snapshot);
    return outcome;
}

} // namespace quillmere::providers::openrouter
