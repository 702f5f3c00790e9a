/*
 * Fetches the quotas of the stored Synthetic keys and merges them into one snapshot of meters.
 * fetch() resolves and decodes the keys, starts one fetchAccount() task for each, and turns every
 * result into meters through meters() and laneMeter(). A refused key and a failed request are kept
 * apart, since they lead to different states. The id suffixes written in meters() are what
 * menuBarMeterID() later matches to choose the menu bar's meter, so the two must change together.
 */
#include "providers/synthetic/SyntheticService.h"

#include "base/Clock.h"
#include "base/DollarText.h"
#include "base/FixedDecimals.h"
#include "base/Json.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/common/ProviderRequest.h"
#include "providers/common/SortMetersByUse.h"
#include "providers/keys/BearerHeaders.h"

#include <QSet>

#include <cmath>
#include <vector>

namespace quillmere::providers::synthetic {

namespace {

using core::ProviderMeter;
using State = core::ProviderConnectionState;

constexpr QLatin1StringView kWarningColor{"FF9F0A"};

// `rejected` means the key itself is at fault; `unavailable` covers everything else that yields no
// lanes, from a failed request to a body that is not a JSON object.
enum class AccountOutcome { quotas, rejected, unavailable };

// A default-constructed result reads as unavailable, which the early returns below rely on.
// `quotas` is filled only when the outcome is `quotas`.
struct AccountResult {
    AccountOutcome outcome = AccountOutcome::unavailable;
    SyntheticQuotas::Result quotas;
};

// Takes its arguments by value so that they live in the coroutine's frame; references could dangle
// once the task is suspended.
QCoro::Task<AccountResult> fetchAccount(QString key, SyntheticHosts hosts)
{
    // A key that cannot be sent counts as rejected without any request being made.
    if (!isSendableToken(key)) {
        co_return AccountResult{AccountOutcome::rejected, {}};
    }
    const std::optional<QUrl> url = providerUrl(hosts.api, QStringLiteral("/v2/quotas"));
    if (!url) {
        co_return AccountResult{};
    }
    ProviderRequest request;
    request.url = *url;
    request.headers = keys::bearerHeaders(key);
    const ProviderReply reply = co_await sendProviderRequest(std::move(request));
    // The status is considered only when the request itself did not fail. 401 and 403 speak about
    // the key; other error statuses fall through to unavailable.
    if (reply.failure == ProviderReply::Failure::none &&
        (reply.status == 401 || reply.status == 403)) {
        co_return AccountResult{AccountOutcome::rejected, {}};
    }
    const std::optional<QJsonObject> json =
        reply.isSuccess() ? base::json::parseObject(reply.body) : std::nullopt;
    if (!json) {
        co_return AccountResult{};
    }
    SyntheticQuotas::Result quotas = SyntheticQuotas::parse(*json);
    // A reply with a plan but no lanes ends here too, so its plan is not shown.
    if (quotas.isEmpty()) {
        co_return AccountResult{};
    }
    co_return AccountResult{AccountOutcome::quotas, std::move(quotas)};
}

// With several keys and an account labelled "Work" this gives "Work · Weekly Credits". An account
// without a label keeps the plain text.
QString meterLabel(const keys::ProviderKeyAccount& account, bool several, const QString& base)
{
    if (several && !account.label.isEmpty()) {
        return account.label + QStringLiteral(" · ") + base;
    }
    return base;
}

// `unit` is passed on to regenNote() and decides how the regenerated amount is written: a count of
// that unit, or dollars when it is absent.
ProviderMeter laneMeter(const SyntheticQuotas::Lane& lane, const QString& id, const QString& label,
                        const std::optional<QString>& unit)
{
    ProviderMeter meter;
    meter.id = id;
    meter.label = label;
    meter.kind = ProviderMeter::Kind::Percent;
    meter.used = lane.usedPercent;
    meter.limit = 100.0;
    meter.resetAt = lane.resetAt;
    meter.text = SyntheticService::regenNote(lane, unit);
    meter.regenerates = lane.resetIsRegen;
    return meter;
}

} // namespace

SyntheticService::SyntheticService(base::Clock& clock, SyntheticHosts hosts)
    : m_clock(clock)
    , m_hosts(std::move(hosts))
{
}

// Any status other than notSet counts, so a true result does not say that the key can be used.
bool SyntheticService::isConfigured() const
{
    return keys::APIKeyStore::forTool(core::ToolID::Synthetic).status() !=
           keys::APIKeyStore::Status::notSet;
}

std::optional<QString> SyntheticService::regenNote(const SyntheticQuotas::Lane& lane,
                                                   const std::optional<QString>& unit)
{
    // A regeneration note takes precedence over "Limit reached", so a limited lane that
    // regenerates shows only the former.
    if (lane.regenPercent && *lane.regenPercent > 0.0) {
        const double percent = *lane.regenPercent;
        // Below 1 percent one decimal is kept, so 0.5 reads "+0.5%" and not a whole number.
        QString note = QLatin1Char('+') + base::fixedDecimals(percent, percent < 1.0 ? 1 : 0) +
                       QLatin1Char('%');
        if (lane.regenAmount && *lane.regenAmount > 0.0) {
            const double amount = *lane.regenAmount;
            // Formatted as a double, so an amount beyond 64 bits still prints whole.
            note += unit ? QStringLiteral(" (") +
                               QString::number(std::max(1.0, std::round(amount)), 'f', 0) +
                               QLatin1Char(' ') + *unit + QLatin1Char(')')
                         : QStringLiteral(" (") + base::dollarText(amount, 2) + QLatin1Char(')');
        }
        return note;
    }
    if (lane.isLimited) {
        return QStringLiteral("Limit reached");
    }
    return std::nullopt;
}

// The order of the appends is the order of the meters within one key's group. Ids start with the
// account's id, which keeps the same lane of two keys apart.
QList<ProviderMeter> SyntheticService::meters(const SyntheticQuotas::Result& result,
                                              const keys::ProviderKeyAccount& account, bool several)
{
    const QString requests = QStringLiteral("requests");
    QList<ProviderMeter> list;
    if (result.fiveHour) {
        list.append(laneMeter(*result.fiveHour, account.id + QStringLiteral(".fivehour"),
                              meterLabel(account, several, QStringLiteral("5-Hour Requests")),
                              requests));
    }
    if (result.weekly) {
        list.append(laneMeter(*result.weekly, account.id + QStringLiteral(".weekly"),
                              meterLabel(account, several, QStringLiteral("Weekly Credits")),
                              std::nullopt));
        const SyntheticQuotas::Lane& weekly = *result.weekly;
        // A weekly lane can yield a second meter in dollars. It needs both figures, which are
        // absent when the reply gave only a percentage.
        if (weekly.usedCredits && weekly.creditLimit && *weekly.creditLimit > 0.0) {
            ProviderMeter credits;
            credits.id = account.id + QStringLiteral(".credits");
            credits.label = meterLabel(account, several, QStringLiteral("Credits used"));
            credits.kind = ProviderMeter::Kind::Dollars;
            credits.used = *weekly.usedCredits;
            credits.limit = weekly.creditLimit;
            list.append(credits);
        }
    }
    // Shown as a count and not as a percentage, so menuBarMeterID() never picks it.
    if (result.search && result.search->used) {
        ProviderMeter search;
        search.id = account.id + QStringLiteral(".search");
        search.label = meterLabel(account, several, QStringLiteral("Searches this hour"));
        search.kind = ProviderMeter::Kind::Count;
        search.used = *result.search->used;
        search.limit = result.search->limit;
        search.resetAt = result.search->resetAt;
        search.unit = QStringLiteral("searches");
        list.append(search);
    }
    if (result.subscription) {
        list.append(laneMeter(*result.subscription, account.id + QStringLiteral(".subscription"),
                              meterLabel(account, several, QStringLiteral("Subscription")),
                              requests));
    }
    return list;
}

std::optional<QString> SyntheticService::menuBarMeterID(const QList<ProviderMeter>& meters)
{
    const QLatin1StringView fiveHour(".fivehour");
    const QLatin1StringView weekly(".weekly");
    // The five-hour ids are collected in a first pass, so the result does not depend on whether a
    // key's weekly meter comes before or after its five-hour one.
    QList<ProviderMeter> percents;
    QSet<QString> fiveHourIds;
    for (const ProviderMeter& meter : meters) {
        if (meter.kind == ProviderMeter::Kind::Percent) {
            percents.append(meter);
            if (meter.id.endsWith(fiveHour)) {
                fiveHourIds.insert(meter.id);
            }
        }
    }
    QList<ProviderMeter> candidates;
    for (const ProviderMeter& meter : percents) {
        if (meter.id.endsWith(fiveHour)) {
            candidates.append(meter);
        } else if (meter.id.endsWith(weekly)) {
            // Swaps the suffix to look for the same key's five-hour meter: "a.weekly" is dropped
            // if "a.fivehour" exists. With "a.fivehour", "a.weekly" and "b.weekly", the candidates
            // are "a.fivehour" and "b.weekly".
            const QString prefix = meter.id.chopped(weekly.size());
            if (!fiveHourIds.contains(prefix + fiveHour)) {
                candidates.append(meter);
            }
        }
    }
    // Reached for example when a subscription meter is the only percentage there is.
    if (candidates.isEmpty()) {
        candidates = percents;
    }
    if (candidates.isEmpty()) {
        return std::nullopt;
    }
    sortMetersByUse(candidates);
    return candidates.front().id;
}

QCoro::Task<core::ProviderFetchOutcome> SyntheticService::fetch()
{
    // Copied before the first await: `this` is not touched after it.
    base::Clock& clock = m_clock;
    const SyntheticHosts hosts = m_hosts;
    core::ProviderFetchOutcome outcome;
    const keys::ProviderKeyAccounts source = keys::ProviderKeyAccounts::synthetic();
    const std::optional<keys::APIKeyStore::Resolved> resolved = co_await source.store.resolved();
    const QList<keys::ProviderKeyAccount> accounts =
        resolved ? source.decode(resolved->key) : QList<keys::ProviderKeyAccount>();
    if (accounts.isEmpty()) {
        outcome.state =
            State::needsKey(QStringLiteral("Add your ") + hosts.webDomain +
                            QStringLiteral(" API key in Settings → Providers → Synthetic (or set "
                                           "SYNTHETIC_API_KEY)."));
        co_return outcome;
    }
    const bool several = accounts.size() > 1;
    // A single unsendable key gets its specific refusal as the state. With several keys,
    // fetchAccount() rejects the bad one and the others are still asked.
    if (!several && !isSendableToken(accounts.front().key)) {
        // The copy carries the decoded key, so refusal() is asked about that key and not about the
        // stored text it was decoded from.
        keys::APIKeyStore::Resolved single = *resolved;
        single.key = accounts.front().key;
        outcome.state = State::invalidKey(
            single.refusal(QStringLiteral("Your Synthetic API key")).value_or(QString()));
        co_return outcome;
    }
    // Every key's request starts at once (tasks run eagerly); results are read in stored order.
    std::vector<QCoro::Task<AccountResult>> tasks;
    for (const keys::ProviderKeyAccount& account : accounts) {
        tasks.push_back(fetchAccount(account.key, hosts));
    }
    QList<ProviderMeter> collected;
    QStringList plans;
    qsizetype rejected = 0;
    // Awaiting in index order keeps tasks[i] paired with accounts[i] and the meters in a stable
    // order, whichever reply arrives first.
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const AccountResult result = co_await tasks[static_cast<std::size_t>(i)];
        const keys::ProviderKeyAccount& account = accounts[i];
        switch (result.outcome) {
        case AccountOutcome::quotas:
            collected.append(meters(result.quotas, account, several));
            if (result.quotas.plan) {
                plans.append(several && !account.label.isEmpty()
                                 ? account.label + QStringLiteral(": ") + *result.quotas.plan
                                 : *result.quotas.plan);
            }
            break;
        case AccountOutcome::rejected:
            ++rejected;
            // Among several keys a refused one gets its own text meter, so the user can tell which
            // it is. A lone refused key is reported through the state below.
            if (several) {
                ProviderMeter key;
                key.id = account.id + QStringLiteral(".key");
                key.label = meterLabel(account, several, QStringLiteral("Key"));
                key.kind = ProviderMeter::Kind::Text;
                key.text = QStringLiteral("Not accepted");
                key.textColorHex = kWarningColor;
                collected.append(key);
            }
            break;
        // Adds nothing, so one key's failed request does not hide the meters of the others.
        case AccountOutcome::unavailable:
            break;
        }
    }
    // Cannot hold for zero keys, as an empty list has already returned. With three keys, two
    // refused and one unavailable, the snapshot is still built from the two "Not accepted" meters.
    if (rejected == accounts.size()) {
        outcome.state = State::invalidKey(
            hosts.webDomain + QStringLiteral(" API key not accepted. Check it at ") +
            hosts.webDomain + QStringLiteral(", then paste it again."));
        co_return outcome;
    }
    if (collected.isEmpty()) {
        outcome.state =
            State::transient(QStringLiteral("Synthetic returned no quota data. Try again later."));
        co_return outcome;
    }
    core::ProviderUsageSnapshot snapshot;
    // Two labelled accounts read "Work: Pro · Home: Max"; equal plans are not merged.
    if (!plans.isEmpty()) {
        snapshot.plan = plans.join(QStringLiteral(" · "));
    }
    // Must run before the next line moves `collected` away. It is absent when there is no percent
    // meter, as when only "Not accepted" meters were collected.
    snapshot.menuBarMeterID = menuBarMeterID(collected);
    snapshot.meters = std::move(collected);
    snapshot.refreshedAt = clock.now();
    outcome.snapshot = std::move(snapshot);
    co_return outcome;
}

} // namespace quillmere::providers::synthetic
