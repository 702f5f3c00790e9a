#include "providers/fireworks/FireworksService.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/common/ProviderRequest.h"
#include "providers/keys/APIKeyStore.h"
#include "providers/keys/BearerHeaders.h"

#include <QProcessEnvironment>

#include <algorithm>

namespace quillmere::providers::fireworks {

namespace {

using State = core::ProviderConnectionState;
using Outcome = core::ProviderFetchOutcome;

const QString kSlugKey = QStringLiteral("QM.fireworks.accountSlug");
constexpr double kThirtyDays = 2'592'000.0;
constexpr int kMaxPages = 10;

QString unreachableSentence()
{
    return QStringLiteral("Couldn't reach Fireworks. Check your connection.");
}

QString unavailableSentence()
{
    return QStringLiteral("Fireworks usage data unavailable. Try again later.");
}

QString rateLimitSentence()
{
    return QStringLiteral("Fireworks rate limit reached. Usage refreshes on the next cycle.");
}

QString rejectedSentence(const FireworksHosts& hosts)
{
    return QStringLiteral("Fireworks rejected the API key. Create a new one at ") + hosts.console +
           QStringLiteral(" and update Settings.");
}

QString accountSentence(const QString& slug, const FireworksHosts& hosts)
{
    return QStringLiteral("This Fireworks key can't see the account \"") + slug +
           QStringLiteral("\". Clear the account field in Settings to auto-detect it, or copy "
                          "the right one from ") +
           hosts.console + QLatin1Char('.');
}

Outcome stateOnly(State state)
{
    Outcome outcome;
    outcome.state = std::move(state);
    return outcome;
}

QCoro::Task<ProviderReply> fireworksGet(QUrl url, QString key)
{
    ProviderRequest request;
    request.url = std::move(url);
    request.headers = keys::bearerHeaders(key);
    co_return co_await sendProviderRequest(std::move(request));
}

void rememberSlugIn(base::Preferences& preferences, const QString& slug)
{
    if (preferences.string(kSlugKey) == slug) {
        return;
    }
    preferences.setString(kSlugKey, slug);
}

core::ProviderUsageSnapshot fireworksSnapshot(const FireworksPayloads::Spend& spend,
                                              const QString& slug, base::Instant now)
{
    core::ProviderMeter spent;
    spent.id = QStringLiteral("spend30");
    spent.label = QStringLiteral("Last 30 days");
    spent.kind = core::ProviderMeter::Kind::DollarValue;
    spent.used = spend.amount.value_or(0.0);
    spent.currencySymbol = FireworksPayloads::currencySymbol(spend.currencyCode);
    // Items in a second currency cannot be added up; the meter says they are missing.
    if (!spend.otherCurrencies.isEmpty()) {
        spent.text = QStringLiteral("Leaves out items in ") +
                     spend.otherCurrencies.join(QStringLiteral(", "));
    }
    core::ProviderMeter account;
    account.id = QStringLiteral("account");
    account.label = QStringLiteral("Account");
    account.kind = core::ProviderMeter::Kind::Text;
    account.text = slug;
    core::ProviderUsageSnapshot snapshot;
    snapshot.meters = {spent, account};
    snapshot.refreshedAt = now;
    snapshot.menuBarMeterID = QStringLiteral("spend30");
    return snapshot;
}

} // namespace

FireworksService::FireworksService(base::Clock& clock, base::Preferences& preferences,
                                   FireworksHosts hosts)
    : m_clock(clock)
    , m_preferences(preferences)
    , m_hosts(std::move(hosts))
{
}

bool FireworksService::isConfigured() const
{
    return m_keyStore.status() != keys::APIKeyStore::Status::notSet;
}

std::optional<QString> FireworksService::configuredSlug() const
{
    const QString saved = m_preferences.string(kSlugKey).value_or(QString()).trimmed();
    if (!saved.isEmpty()) {
        return saved;
    }
    const QString variable = QProcessEnvironment::systemEnvironment()
                                 .value(QStringLiteral("FIREWORKS_ACCOUNT_SLUG"))
                                 .trimmed();
    return variable.isEmpty() ? std::nullopt : std::optional<QString>(variable);
}

void FireworksService::rememberSlug(const QString& slug)
{
    rememberSlugIn(m_preferences, slug);
}

core::ProviderUsageSnapshot FireworksService::snapshot(const FireworksPayloads::Spend& spend,
                                                       const QString& slug) const
{
    return fireworksSnapshot(spend, slug, m_clock.now());
}

QCoro::Task<FireworksService::Listing> FireworksService::listAccounts(QString key,
                                                                      FireworksHosts hosts)
{
    QStringList slugs;
    std::optional<QString> token;
    for (int page = 0; page < kMaxPages; ++page) {
        const ProviderReply reply =
            co_await fireworksGet(FireworksPayloads::accountsURL(hosts.api, token), key);
        if (reply.failure == ProviderReply::Failure::transport) {
            co_return Failure{unreachableSentence(), reply.unreachable};
        }
        if (reply.status == 401 || reply.status == 403) {
            co_return AuthFailure{};
        }
        if (reply.status == 429) {
            co_return RateLimited{};
        }
        if (!reply.isSuccess()) {
            co_return Failure{QStringLiteral("Fireworks accounts API returned HTTP ") +
                              QString::number(reply.status) + QLatin1Char('.')};
        }
        const std::optional<FireworksPayloads::AccountsPage> decoded =
            FireworksPayloads::accountsPage(reply.body);
        if (!decoded) {
            co_return Failure{unavailableSentence()};
        }
        for (const QString& slug : decoded->slugs) {
            if (!slugs.contains(slug)) {
                slugs.append(slug);
            }
        }
        if (!decoded->nextPageToken) {
            break;
        }
        token = decoded->nextPageToken;
    }
    std::sort(slugs.begin(), slugs.end()); // by UTF-16 code, which is ASCII order here
    co_return slugs;
}

QCoro::Task<FireworksService::SlugResult> FireworksService::detectSlug(QString key,
                                                                       FireworksHosts hosts)
{
    const Listing listing = co_await listAccounts(key, hosts);
    if (const QStringList* slugs = std::get_if<QStringList>(&listing)) {
        if (slugs->size() == 1) {
            co_return slugs->front();
        }
        if (slugs->isEmpty()) {
            co_return stateOnly(State::needsSetup(
                QStringLiteral("No Fireworks accounts are visible to this API key. Check the key "
                               "at ") +
                hosts.console + QLatin1Char('.')));
        }
        co_return stateOnly(State::needsSetup(
            QStringLiteral("This Fireworks key can reach several accounts (") +
            slugs->join(QStringLiteral(", ")) +
            QStringLiteral("). Enter the one you want in Settings → Providers → Fireworks, or set "
                           "FIREWORKS_ACCOUNT_SLUG.")));
    }
    if (const Failure* failure = std::get_if<Failure>(&listing)) {
        co_return stateOnly(State::noReply(failure->message, failure->offline));
    }
    if (std::holds_alternative<AuthFailure>(listing)) {
        co_return stateOnly(State::invalidKey(rejectedSentence(hosts)));
    }
    co_return stateOnly(State::transient(rateLimitSentence()));
}

QCoro::Task<FireworksService::SummaryResult>
FireworksService::fetchSummary(QString key, QString slug, FireworksHosts hosts, base::Instant now)
{
    const std::optional<QUrl> url =
        FireworksPayloads::billingSummaryURL(hosts.api, slug, now - kThirtyDays, now);
    if (!url) {
        co_return Failure{accountSentence(slug, hosts)};
    }
    const ProviderReply reply = co_await fireworksGet(*url, key);
    if (reply.failure == ProviderReply::Failure::transport) {
        co_return Failure{unreachableSentence(), reply.unreachable};
    }
    if (reply.isSuccess()) {
        // A page that is not JSON is no reading, not a spend of zero.
        const std::optional<FireworksPayloads::Spend> spend =
            FireworksPayloads::billingSpend(reply.body);
        if (!spend) {
            co_return Failure{unavailableSentence()};
        }
        co_return *spend;
    }
    switch (reply.status) {
    case 401:
    case 403:
        co_return AuthFailure{};
    case 404:
        co_return NotFound{};
    case 429:
        co_return RateLimited{};
    default:
        co_return Failure{QStringLiteral("Fireworks billing API returned HTTP ") +
                          QString::number(reply.status) + QLatin1Char('.')};
    }
}

QCoro::Task<core::ProviderFetchOutcome> FireworksService::fetch()
{
    // Copied before the first await: `this` is not touched after it.
    const FireworksHosts hosts = m_hosts;
    base::Clock& clock = m_clock;
    base::Preferences& preferences = m_preferences;
    const std::optional<QString> configured = configuredSlug();
    const keys::APIKeyStore store = m_keyStore;
    const std::optional<keys::APIKeyStore::Resolved> resolved = co_await store.resolved();
    if (!resolved) {
        co_return stateOnly(State::needsKey(
            QStringLiteral("Add your Fireworks API key in Settings → Providers → Fireworks (or set "
                           "FIREWORKS_API_KEY).")));
    }
    if (const std::optional<QString> refusal =
            resolved->refusal(QStringLiteral("Your Fireworks API key"))) {
        co_return stateOnly(State::invalidKey(*refusal));
    }
    const QString key = resolved->key;
    std::optional<QString> slug = configured;
    if (!slug) {
        SlugResult detected = co_await detectSlug(key, hosts);
        if (Outcome* problem = std::get_if<Outcome>(&detected)) {
            co_return std::move(*problem);
        }
        slug = std::get<QString>(detected);
        rememberSlugIn(preferences, *slug);
    }
    const SummaryResult summary = co_await fetchSummary(key, *slug, hosts, clock.now());
    if (const FireworksPayloads::Spend* spend = std::get_if<FireworksPayloads::Spend>(&summary)) {
        Outcome outcome;
        if (spend->amount) {
            outcome.snapshot = fireworksSnapshot(*spend, *slug, clock.now());
            co_return outcome;
        }
        // No amount: zero spend on a reachable account, or an account this key cannot see.
        const Listing listing = co_await listAccounts(key, hosts);
        if (const QStringList* slugs = std::get_if<QStringList>(&listing)) {
            if (!slugs->contains(*slug)) {
                co_return stateOnly(State::needsSetup(accountSentence(*slug, hosts)));
            }
        } else if (std::holds_alternative<AuthFailure>(listing)) {
            co_return stateOnly(State::invalidKey(rejectedSentence(hosts)));
        }
        outcome.snapshot = fireworksSnapshot(*spend, *slug, clock.now());
        co_return outcome;
    }
    if (const Failure* failure = std::get_if<Failure>(&summary)) {
        co_return stateOnly(State::noReply(failure->message, failure->offline));
    }
    if (std::holds_alternative<AuthFailure>(summary)) {
        co_return stateOnly(State::invalidKey(rejectedSentence(hosts)));
    }
    if (std::holds_alternative<RateLimited>(summary)) {
        co_return stateOnly(State::transient(rateLimitSentence()));
    }
    // Not found: the slug may be stale; look again and try once more.
    SlugResult detected = co_await detectSlug(key, hosts);
    if (Outcome* problem = std::get_if<Outcome>(&detected)) {
        co_return std::move(*problem);
    }
    const QString found = std::get<QString>(detected);
    rememberSlugIn(preferences, found);
    const SummaryResult second = co_await fetchSummary(key, found, hosts, clock.now());
    if (const FireworksPayloads::Spend* spend = std::get_if<FireworksPayloads::Spend>(&second)) {
        Outcome outcome;
        outcome.snapshot = fireworksSnapshot(*spend, found, clock.now());
        co_return outcome;
    }
    co_return stateOnly(State::transient(unavailableSentence()));
}

} // namespace quillmere::providers::fireworks
