/*
 * Reads the daily usage of the stored TypeSafe accounts and folds it into one outcome. fetch walks
 * the account list, takes each session from the keyring, sends one request at a time and sorts the
 * reply into decoded buckets, a lost session or a remembered failure. After the loop the results
 * are weighed in a fixed order: decoded usage wins, then a lost session on all accounts, then the
 * last failure. Nothing is kept from one fetch to the next.
 */
#include "providers/typesafe/TypeSafeService.h"

#include "base/Clock.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/common/ProviderRequest.h"
#include "providers/keys/APIKeyStore.h"
#include "providers/typesafe/TypeSafeSessionAccount.h"
#include "providers/typesafe/TypeSafeUsagePayloads.h"

#include <QLoggingCategory>

namespace quillmere::providers::typesafe {

Q_LOGGING_CATEGORY(lcTypeSafe, "quillmere.TypeSafe")

namespace {

using State = core::ProviderConnectionState;

const QString kTypeSafeUnavailable = QStringLiteral("TypeSafe usage is temporarily unavailable.");

} // namespace

TypeSafeService::TypeSafeService(base::Clock& clock, base::Preferences& preferences,
                                 TypeSafeHosts hosts)
    : m_clock(clock)
    , m_preferences(preferences)
    , m_hosts(std::move(hosts))
{
}

// Looks only at the stored list, not at the keyring, so an account whose session has expired still
// counts and fetch reports the expiry.
bool TypeSafeService::isConfigured() const
{
    return !TypeSafeSessionAccount::all(m_preferences).isEmpty();
}

QCoro::Task<core::ProviderFetchOutcome> TypeSafeService::fetch()
{
    // Copied before the first await: `this` is not touched after it.
    base::Clock& clock = m_clock;
    const TypeSafeHosts hosts = m_hosts;
    const QList<TypeSafeSessionAccount> accounts = TypeSafeSessionAccount::all(m_preferences);
    core::ProviderFetchOutcome outcome;
    // Without this exit the zero count of lost sessions would equal the zero accounts below, and
    // an empty list would be reported as an expired session.
    if (accounts.isEmpty()) {
        outcome.state = State::needsSetup(QStringLiteral(
            "Sign in to TypeSafe to read Jev usage. TypeSafe API keys cannot access account "
            "usage."));
        co_return outcome;
    }
    const std::optional<QUrl> url =
        providerUrl(hosts.console, QStringLiteral("/api/usage"),
                    {{QStringLiteral("granularity"), QStringLiteral("day")}});
    QList<TypeSafeUsagePayloads::AccountUsage> usages;
    int withoutSession = 0;
    // Overwritten by each later failure, so with several failing accounts the state shows the last
    // one in list order.
    std::optional<State> lastFailure;
    for (const TypeSafeSessionAccount& account : accounts) {
        const QString item = TypeSafeSessionAccount::keyringAccount(account.id);
        const std::optional<QString> session = co_await keys::APIKeyStore::savedKey(item);
        // A session that cannot go into a header is treated like an absent one, and no request is
        // sent for it.
        if (!session || !isSendableHeaderValue(*session)) {
            ++withoutSession;
            continue;
        }
        ProviderRequest request;
        request.url = url.value_or(QUrl());
        request.credentialSession = true;
        request.headers = TypeSafeUsagePayloads::browserHeaders(hosts.console);
        request.headers.append({QByteArrayLiteral("Cookie"), session->toUtf8()});
        request.headers.append(
            {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
        const ProviderReply reply = co_await sendProviderRequest(std::move(request));
        if (reply.failure == ProviderReply::Failure::transport) {
            lastFailure = State::noReply(kTypeSafeUnavailable, reply.unreachable);
            continue;
        }
        const int status = reply.status;
        if (status < 200 || status > 299) {
            qCInfo(
                lcTypeSafe, "TypeSafe usage HTTP %d: %s", status,
                qUtf8Printable(
                    TypeSafeUsagePayloads::errorSummary(reply.body).value_or(QStringLiteral("-"))));
        }
        // Must come before the 401 and 403 branch: this refusal is also a 403 and would otherwise
        // count as a lost session, sending the user to sign in again for nothing.
        if (TypeSafeUsagePayloads::isCrossOriginRefusal(status, reply.body)) {
            lastFailure = State::transient(QStringLiteral(
                "TypeSafe refused Quillmere's usage request. Your sign-in is fine; signing in "
                "again will not help. Check for a Quillmere update."));
        } else if (status == 401 || status == 403) {
            ++withoutSession;
        } else if (status == 429) {
            lastFailure = State::transient(
                QStringLiteral("TypeSafe rate limit reached. Usage refreshes on the next cycle."));
        } else if (status >= 200 && status <= 299) {
            // The body is decoded only when the reply carries no failure, even if its status is
            // 2xx.
            std::optional<QList<TypeSafeUsagePayloads::Bucket>> buckets =
                reply.failure == ProviderReply::Failure::none
                    ? TypeSafeUsagePayloads::decodeBuckets(reply.body)
                    : std::nullopt;
            if (buckets) {
                usages.append({account, std::move(*buckets)});
            } else {
                lastFailure = State::transient(kTypeSafeUnavailable);
            }
        } else {
            lastFailure = State::transient(QStringLiteral("TypeSafe usage request failed (HTTP ") +
                                           QString::number(status) + QStringLiteral(")."));
        }
    }
    // One readable account is enough: with two accounts, one decoded and one at 429, the snapshot
    // holds the first and the rate limit is not shown.
    if (!usages.isEmpty()) {
        core::ProviderUsageSnapshot snapshot =
            TypeSafeUsagePayloads::makeSnapshot(usages, clock.now());
        if (snapshot.meters.isEmpty()) {
            outcome.state = State::noPlan(QStringLiteral(
                "TypeSafe returned no usage yet. Make a Jev request, then refresh."));
        } else {
            outcome.snapshot = std::move(snapshot);
        }
        co_return outcome;
    }
    // Holds only when every account lost its session. With two accounts, one at 401 and one at
    // 429, the count is 1 of 2 and the rate limit text is returned instead.
    if (withoutSession == accounts.size()) {
        outcome.state = State::invalidKey(QStringLiteral("Your TypeSafe session expired. Sign in "
                                                         "again."));
        co_return outcome;
    }
    outcome.state = lastFailure.value_or(State::transient(kTypeSafeUnavailable));
    co_return outcome;
}

} // namespace quillmere::providers::typesafe
