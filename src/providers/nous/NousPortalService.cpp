#include "providers/nous/NousPortalService.h"

#include "base/Clock.h"
#include "base/DollarText.h"
#include "base/Files.h"
#include "base/Json.h"
#include "core/ProviderFetchOutcome.h"
#include "core/ProviderJson.h"
#include "providers/common/ProviderRequest.h"
#include "providers/keys/BearerHeaders.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace quillmere::providers::nous {

namespace {

using core::ProviderMeter;
using State = core::ProviderConnectionState;
using NousPortalPayloads::Account;

constexpr qint64 kNousFileLimit = 1 << 20;

// The hash of the last token Nous Portal refused; never the token itself.
struct RejectedToken {
    std::mutex mutex;
    std::optional<size_t> hash; // guarded by mutex
};

RejectedToken& rejectedToken()
{
    static RejectedToken record;
    return record;
}

size_t tokenHash(const QString& token)
{
    return qHash(token, 0x51ed270b);
}

std::optional<QJsonObject> nousFile(const QString& path)
{
    const std::optional<QByteArray> bytes = base::readFile(path, kNousFileLimit);
    return bytes ? base::json::parseObject(*bytes) : std::nullopt;
}

State refusedSignIn()
{
    return State::invalidKey(QStringLiteral(
        "Nous Portal no longer accepts Hermes' sign-in. Run `hermes portal` in a terminal to sign "
        "in again."));
}

ProviderMeter nousMeter(const char* id, const char* label, ProviderMeter::Kind kind, double used)
{
    ProviderMeter meter;
    meter.id = QLatin1StringView(id);
    meter.label = QLatin1StringView(label);
    meter.kind = kind;
    meter.used = used;
    return meter;
}

} // namespace

NousPortalService::NousPortalService(base::Clock& clock, QString hermesHome,
                                     HermesTokens hermesTokens, NousPortalHosts hosts)
    : m_clock(clock)
    , m_hermesHome(std::move(hermesHome))
    , m_hermesTokens(std::move(hermesTokens))
    , m_hosts(std::move(hosts))
{
}

bool NousPortalService::isConfigured() const
{
    return QFileInfo::exists(m_hermesHome + QStringLiteral("/shared/nous_auth.json"));
}

void NousPortalService::forgetRejectedToken()
{
    RejectedToken& record = rejectedToken();
    const std::lock_guard lock(record.mutex);
    record.hash.reset();
}

QCoro::Task<core::ProviderFetchOutcome> NousPortalService::fetch()
{
    // Copied before the first await: `this` is not touched after it.
    base::Clock& clock = m_clock;
    const HermesTokens hermesTokens = m_hermesTokens;
    const NousPortalHosts hosts = m_hosts;
    core::ProviderFetchOutcome outcome;
    const std::optional<NousPortalPayloads::Login> login = NousPortalPayloads::login(
        nousFile(m_hermesHome + QStringLiteral("/auth.json")),
        nousFile(m_hermesHome + QStringLiteral("/shared/nous_auth.json")));
    if (!login) {
        outcome.state = State::needsSetup(
            QStringLiteral("Hermes Agent isn't signed in to Nous Portal on this computer. Run "
                           "`hermes portal` in a terminal, then refresh."));
        co_return outcome;
    }
    if (login->expiresAt && *login->expiresAt - clock.now() <= 60.0) {
        outcome.state = State::transient(QStringLiteral(
            "Hermes' Nous Portal sign-in has expired. Hermes renews it whenever it "
            "runs (or run `hermes auth refresh nous`), and this card updates then."));
        co_return outcome;
    }
    const size_t hash = tokenHash(login->accessToken);
    {
        RejectedToken& record = rejectedToken();
        const std::lock_guard lock(record.mutex);
        if (record.hash == hash) {
            outcome.state = refusedSignIn();
            co_return outcome;
        }
    }
    const QString base = hosts.api.isEmpty() ? login->portal.toString(QUrl::RemovePath) : hosts.api;
    const std::optional<QUrl> url = providerUrl(base, QStringLiteral("/api/oauth/account"));
    ProviderReply reply;
    if (url) {
        ProviderRequest request;
        request.url = *url;
        request.headers = keys::bearerHeaders(login->accessToken);
        reply = co_await sendProviderRequest(std::move(request));
    } else {
        reply.failure = ProviderReply::Failure::transport;
    }
    if (reply.failure == ProviderReply::Failure::transport ||
        reply.failure == ProviderReply::Failure::unsafeHeader ||
        (reply.status >= 300 && reply.status < 400)) {
        // A refused redirect is a request that did not complete.
        outcome.state =
            State::noReply(QStringLiteral("Couldn't reach Nous Portal. Check your connection."),
                           reply.unreachable);
        co_return outcome;
    }
    if (reply.status == 401) {
        RejectedToken& record = rejectedToken();
        const std::lock_guard lock(record.mutex);
        record.hash = hash;
        outcome.state = refusedSignIn();
        co_return outcome;
    }
    if (reply.status == 429) {
        outcome.state = State::transient(QStringLiteral(
            "Nous Portal is rate limiting usage checks. Usage refreshes on the next cycle."));
        co_return outcome;
    }
    const std::optional<QJsonObject> json =
        reply.isSuccess() ? base::json::parseObject(reply.body) : std::nullopt;
    const std::optional<Account> account = json ? NousPortalPayloads::account(*json) : std::nullopt;
    if (!account) {
        outcome.state =
            State::transient(QStringLiteral("Nous Portal account request failed (HTTP ") +
                             QString::number(reply.status) + QStringLiteral("). Try again later."));
        co_return outcome;
    }
    if (!account->hasSubscription && account->totalUsable.value_or(0.0) <= 0.0 &&
        account->purchasedRemaining.value_or(0.0) <= 0.0) {
        outcome.state = State::noPlan(
            QStringLiteral("This Nous Portal account has no subscription or credits. Subscribe "
                           "at ") +
            hosts.subscriptionPage + QLatin1Char('.'));
        co_return outcome;
    }
    qint64 tokens = 0;
    if (hermesTokens) {
        QCoro::Task<qint64> counting = hermesTokens();
        tokens = co_await counting;
    }
    const base::Instant now = clock.now();
    core::ProviderUsageSnapshot snapshot;
    snapshot.plan = account->plan;
    snapshot.meters = meters(*account, tokens, now);
    snapshot.refreshedAt = now;
    const bool hasMonthly =
        std::any_of(snapshot.meters.begin(), snapshot.meters.end(),
                    [](const ProviderMeter& m) { return m.id == QLatin1StringView("monthly"); });
    snapshot.menuBarMeterID = hasMonthly ? QStringLiteral("monthly") : QStringLiteral("credits");
    outcome.snapshot = std::move(snapshot);
    co_return outcome;
}

QList<ProviderMeter> NousPortalService::meters(const Account& account, qint64 hermesTokens,
                                               base::Instant now)
{
    using Kind = ProviderMeter::Kind;
    QList<ProviderMeter> list;
    const double monthly = account.monthlyCredits.value_or(0.0);
    if (monthly > 0.0 && account.subscriptionRemaining &&
        *account.subscriptionRemaining <= monthly) {
        const double remaining = *account.subscriptionRemaining;
        ProviderMeter meter =
            nousMeter("monthly", "Monthly credits", Kind::Percent,
                      std::clamp((monthly - remaining) / monthly * 100.0, 0.0, 100.0));
        // 0.0 first: std::max keeps its first argument on a tie, so -0.0 reads "$0.00".
        meter.text = base::dollarText(std::max(0.0, remaining), 2) + QStringLiteral(" of ") +
                     base::dollarText(monthly, 2) + QStringLiteral(" left");
        if (account.periodEnd && *account.periodEnd > now) {
            meter.resetAt = account.periodEnd;
            meter.windowSeconds = core::monthSpanSeconds(*account.periodEnd);
        }
        if (account.purchasedRemaining.value_or(0.0) > 0.0) {
            meter.continuesPastLimit = true;
        }
        list.append(meter);
    }
    if (account.totalUsable) {
        const bool sameAsMonthly =
            !list.isEmpty() &&
            std::abs(*account.totalUsable - account.subscriptionRemaining.value_or(0.0)) < 0.005;
        if (!sameAsMonthly) {
            list.append(
                nousMeter("credits", "Credits left", Kind::DollarValue, *account.totalUsable));
        }
    }
    if (account.purchasedRemaining.value_or(0.0) > 0.0) {
        list.append(
            nousMeter("topup", "Top-up credits", Kind::DollarValue, *account.purchasedRemaining));
    }
    if (account.rolloverCredits.value_or(0.0) > 0.0) {
        list.append(
            nousMeter("rollover", "Rollover credits", Kind::DollarValue, *account.rolloverCredits));
    }
    if (account.paidAccess == std::optional<bool>(false)) {
        ProviderMeter status = nousMeter("status", "Requests", Kind::Text, 0.0);
        status.text = statusText(account);
        status.textColorHex = QStringLiteral("FF9F0A");
        list.append(status);
    }
    if (hermesTokens >= 1) {
        list.append(nousMeter("tokens", "Hermes tokens this month", Kind::Count,
                              static_cast<double>(hermesTokens)));
    }
    return list;
}

QString NousPortalService::statusText(const Account& account)
{
    if (account.spendCapExceeded) {
        return QStringLiteral("Spend cap reached");
    }
    const double usable = account.totalUsable.value_or(account.subscriptionRemaining.value_or(0.0) +
                                                       account.purchasedRemaining.value_or(0.0));
    return usable > 0.005 ? QStringLiteral("Paused") : QStringLiteral("Out of credits");
}

} // namespace quillmere::providers::nous
