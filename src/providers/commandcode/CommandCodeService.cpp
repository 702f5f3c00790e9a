/*
 * Fetches a Command Code account's usage and shapes it into meters for display. fetch resolves the
 * stored key, asks for the account first because its organisation ID goes into the later queries,
 * then requests credits and subscription side by side, and asks for a cost summary only when the
 * plan table can't supply the month's total. Failures of the account or credits request end the
 * fetch with a connection state, while subscription and summary failures only leave details out.
 * buildMeters, planText and menuBarMeterID then turn the parsed replies into the snapshot; the
 * meter IDs set in buildMeters are what menuBarMeterID looks for, so the two must change together.
 */
#include "providers/commandcode/CommandCodeService.h"

#include "base/Clock.h"
#include "base/DollarText.h"
#include "providers/common/ProviderRequest.h"
#include "providers/keys/APIKeyStore.h"
#include "providers/keys/BearerHeaders.h"

#include <algorithm>
#include <cmath>

namespace quillmere::providers::commandcode {

namespace {

using core::ProviderMeter;
using State = core::ProviderConnectionState;
using Payloads = CommandCodePayloads;

// Sorts replies by what the user can do about them: rejected means sign in again, rateLimited
// means wait, and failed carries its own sentence.
enum class Answer { ok, failed, rejected, rateLimited };

struct Outcome {
    Answer answer = Answer::failed;
    QByteArray body;
    QString sentence;     // for failed
    bool offline = false; // failed: the network could not be reached
};

State unexpected()
{
    return State::transient(
        QStringLiteral("Command Code returned an unexpected response. Try again later."));
}

// The arguments are taken by value so that the coroutine frame owns them across the await. A URL
// that could not be built is reported as HTTP 0, without a request being sent.
QCoro::Task<Outcome> commandCodeGet(std::optional<QUrl> url, HeaderList headers)
{
    if (!url) {
        co_return Outcome{
            Answer::failed, {}, QStringLiteral("Command Code usage API returned HTTP 0.")};
    }
    ProviderRequest request;
    request.url = *url;
    request.headers = std::move(headers);
    const ProviderReply reply = co_await sendProviderRequest(std::move(request));
    // Checked before the status, since a transport failure has no HTTP answer to judge. The
    // unreachable flag travels on as offline, so noReply can tell a missing network from other
    // failures.
    if (reply.failure == ProviderReply::Failure::transport) {
        co_return Outcome{Answer::failed,
                          {},
                          QStringLiteral("Couldn't reach Command Code. Check your connection."),
                          reply.unreachable};
    }
    if (reply.isSuccess()) {
        co_return Outcome{Answer::ok, reply.body, {}};
    }
    if (reply.status == 401 || reply.status == 403) {
        co_return Outcome{Answer::rejected, {}, {}};
    }
    if (reply.status == 429) {
        co_return Outcome{Answer::rateLimited, {}, {}};
    }
    co_return Outcome{Answer::failed,
                      {},
                      QStringLiteral("Command Code usage API returned HTTP %1.").arg(reply.status)};
}

// The state of an answer that is not ok.
State failureState(const Outcome& outcome)
{
    switch (outcome.answer) {
    case Answer::rejected:
        return State::invalidKey(QStringLiteral("Command Code no longer accepts this key. Sign in "
                                                "with Command Code again in Settings."));
    case Answer::rateLimited:
        return State::transient(
            QStringLiteral("Command Code rate limit reached. Usage refreshes on the next cycle."));
    // Covers Answer::failed, the one case that fills in a sentence. Callers must sort out ok
    // first, as it would land here with an empty text.
    default:
        return State::noReply(outcome.sentence, outcome.offline);
    }
}

QString dollarText(double used, double total)
{
    return base::dollarText(std::max(0.0, used), 2) + QStringLiteral(" of ") +
           base::dollarText(std::max(0.0, total), 2);
}

// Clamped to 0 to 100: 45 used of a cap of 30 gives 100, not 150. A cap of zero or less gives 0,
// which also avoids dividing by zero.
double percentOf(double used, double cap)
{
    return cap > 0.0 ? std::clamp(used / cap * 100.0, 0.0, 100.0) : 0.0;
}

ProviderMeter percentMeter(const QString& id, const QString& label, double used)
{
    ProviderMeter meter;
    meter.id = id;
    meter.label = label;
    meter.kind = ProviderMeter::Kind::Percent;
    meter.used = used;
    meter.limit = 100.0;
    return meter;
}

ProviderMeter windowMeter(const char* id, const char* label, const Payloads::Window& window,
                          double seconds)
{
    ProviderMeter meter = percentMeter(QLatin1StringView(id), QLatin1StringView(label),
                                       percentOf(window.used, window.cap));
    meter.resetAt = window.resetAt;
    meter.text = dollarText(window.used, window.cap);
    // The window's length is given only together with a reset time, because without an end the
    // length can't be placed in time.
    if (window.resetAt) {
        meter.windowSeconds = seconds;
    }
    return meter;
}

// A missing subscription or status counts as not active. A true result therefore also guarantees
// that the subscription holds a value, which fetch relies on.
bool isActive(const std::optional<Payloads::Subscription>& subscription)
{
    return subscription && subscription->status &&
           subscription->status->compare(QLatin1String("active"), Qt::CaseInsensitive) == 0;
}

} // namespace

CommandCodeService::CommandCodeService(base::Clock& clock, CommandCodeHosts hosts)
    : m_clock(clock)
    , m_hosts(std::move(hosts))
{
}

// Any status other than notSet counts as configured, so a key that turns out to be unusable is
// reported by fetch rather than hidden here.
bool CommandCodeService::isConfigured() const
{
    return m_keyStore.status() != keys::APIKeyStore::Status::notSet;
}

QCoro::Task<core::ProviderFetchOutcome> CommandCodeService::fetch()
{
    // Copied before the first await: `this` is not touched after it.
    base::Clock& clock = m_clock;
    // Copied rather than referenced, so the hosts live in the coroutine frame even if the service
    // is destroyed while a request is pending. The clock is held by reference and must outlive the
    // fetch.
    const CommandCodeHosts hosts = m_hosts;
    core::ProviderFetchOutcome outcome;
    const keys::APIKeyStore store = m_keyStore;
    const std::optional<keys::APIKeyStore::Resolved> key = co_await store.resolved();
    if (!key) {
        outcome.state = State::needsKey(
            QStringLiteral("Sign in with Command Code in Settings → Providers → Command Code. If "
                           "you use the CLI, `cmd login` works too."));
        co_return outcome;
    }
    // A key that can't be used is turned down here, before it is put into a header or any request
    // is sent.
    if (const std::optional<QString> refusal =
            key->refusal(QStringLiteral("Your Command Code API key"))) {
        outcome.state = State::invalidKey(*refusal);
        co_return outcome;
    }
    const HeaderList headers = keys::bearerHeaders(key->key);
    const std::optional<QUrl> whoamiUrl =
        providerUrl(hosts.api, QStringLiteral("/alpha/whoami"),
                    {{QStringLiteral("limits"), QStringLiteral("1")}});
    const Outcome account = co_await commandCodeGet(whoamiUrl, headers);
    // The account reply is required: without it the organisation ID for the queries below is
    // unknown.
    if (account.answer != Answer::ok) {
        outcome.state = failureState(account);
        co_return outcome;
    }
    const std::optional<Payloads::Whoami> whoami = Payloads::Whoami::parse(account.body);
    if (!whoami) {
        outcome.state = unexpected();
        co_return outcome;
    }
    const QList<QPair<QString, std::optional<QString>>> orgQuery{
        {QStringLiteral("orgId"), whoami->orgID}};
    const std::optional<QUrl> creditsUrl =
        Payloads::apiURL(hosts, QStringLiteral("/alpha/billing/credits"), orgQuery);
    const std::optional<QUrl> subscriptionsUrl =
        Payloads::apiURL(hosts, QStringLiteral("/alpha/billing/subscriptions"), orgQuery);
    // Both start at once (tasks run eagerly); credits are awaited first.
    QCoro::Task<Outcome> creditsTask = commandCodeGet(creditsUrl, headers);
    QCoro::Task<Outcome> subscriptionsTask = commandCodeGet(subscriptionsUrl, headers);
    // Both answers are awaited before either is judged, so a failed credits request does not end
    // the fetch while the other is still running.
    const Outcome creditsAnswer = co_await creditsTask;
    const Outcome subscriptionsAnswer = co_await subscriptionsTask;
    if (creditsAnswer.answer != Answer::ok) {
        outcome.state = failureState(creditsAnswer);
        co_return outcome;
    }
    const std::optional<Payloads::Credits> credits = Payloads::Credits::parse(creditsAnswer.body);
    if (!credits) {
        outcome.state = unexpected();
        co_return outcome;
    }
    // A failed or unreadable subscription is not fatal. It becomes nullopt, which makes isActive
    // false and sends the fetch to the cost summary below.
    const std::optional<Payloads::Subscription> subscription =
        subscriptionsAnswer.answer == Answer::ok
            ? Payloads::Subscription::parse(subscriptionsAnswer.body)
            : std::nullopt;
    std::optional<double> totalCost;
    // An active subscription to a known plan already gives monthlyUsage its total, so the extra
    // request is saved. The order of the test matters: planID is read only once isActive has shown
    // that the subscription exists.
    if (!isActive(subscription) || !Payloads::planInfo(subscription->planID)) {
        const std::optional<QUrl> summaryUrl =
            Payloads::apiURL(hosts, QStringLiteral("/alpha/usage/summary"),
                             {{QStringLiteral("orgId"), whoami->orgID},
                              {QStringLiteral("since"), subscription ? subscription->periodStartRaw
                                                                     : std::optional<QString>()}});
        const Outcome summary = co_await commandCodeGet(summaryUrl, headers);
        // A failed summary leaves totalCost absent, and monthlyUsage then counts the spending as
        // 0.
        if (summary.answer == Answer::ok) {
            totalCost = Payloads::parseTotalCost(summary.body);
        }
    }
    const QList<ProviderMeter> meters = buildMeters(*credits, subscription, totalCost, *whoami);
    // Reached when the replies were readable but held nothing to show, so the user gets a hint
    // about the plan instead of an empty card.
    if (meters.isEmpty()) {
        outcome.state = State::noPlan(QStringLiteral("No Command Code credits or usage limits on "
                                                     "this account yet. Check your plan at ") +
                                      hosts.webDomain + QLatin1Char('.'));
        co_return outcome;
    }
    core::ProviderUsageSnapshot snapshot;
    snapshot.plan = planText(*credits, subscription, *whoami);
    snapshot.meters = meters;
    // Taken after the last reply, so it marks when the data was complete and not when the fetch
    // began.
    snapshot.refreshedAt = clock.now();
    snapshot.menuBarMeterID = menuBarMeterID(meters);
    outcome.snapshot = std::move(snapshot);
    co_return outcome;
}

QList<ProviderMeter>
CommandCodeService::buildMeters(const Payloads::Credits& credits,
                                const std::optional<Payloads::Subscription>& subscription,
                                std::optional<double> totalCost, const Payloads::Whoami& whoami)
{
    QList<ProviderMeter> meters;
    // Windows come first, then the month, extra credits and organisation limits. The window
    // lengths are 5 * 3600 = 18000 and 7 * 86400 = 604800 seconds.
    if (credits.windowsEnforced) {
        if (credits.fiveHour) {
            meters.append(windowMeter("fivehour", "5-Hour Limit", *credits.fiveHour, 18000.0));
        }
        if (credits.weekly) {
            meters.append(windowMeter("weekly", "Weekly Limit", *credits.weekly, 604800.0));
        }
    }
    if (const std::optional<Payloads::MonthlyUsage> month =
            Payloads::monthlyUsage(credits, subscription, totalCost)) {
        ProviderMeter meter =
            percentMeter(QStringLiteral("monthly"), QStringLiteral("Credits"), month->percent);
        meter.resetAt = subscription ? subscription->periodEnd : std::nullopt;
        meter.text = dollarText(month->used, month->total);
        meter.windowSeconds = periodSeconds(subscription);
        meters.append(meter);
    }
    // Purchased and free credits also count towards the monthly total above; this meter shows them
    // separately. Its "used" holds the balance left, and it has no limit or percentage.
    const double extra = credits.purchasedRemaining + credits.freeRemaining;
    if (extra > 0.0 && std::isfinite(extra)) {
        ProviderMeter meter;
        meter.id = QStringLiteral("extra");
        meter.label = QStringLiteral("Extra Credits");
        meter.kind = ProviderMeter::Kind::DollarValue;
        meter.used = extra;
        meters.append(meter);
    }
    for (qsizetype i = 0; i < whoami.orgLimits.size(); ++i) {
        const Payloads::OrgLimit& limit = whoami.orgLimits[i];
        // The ID comes from the position in the list, so it can shift when the account's limits
        // change. A limit of zero or less is shown as 100 percent, where percentOf alone would
        // give 0.
        ProviderMeter meter = percentMeter(
            QStringLiteral("orglimit.%1").arg(i), QStringLiteral("Spend Limit · ") + limit.label,
            limit.limit <= 0.0 ? 100.0 : percentOf(limit.spent, limit.limit));
        meter.resetAt = limit.resetAt;
        meter.text = dollarText(limit.spent, limit.limit) +
                     (limit.exceeded ? QStringLiteral(" · limit reached") : QString());
        meters.append(meter);
    }
    return meters;
}

std::optional<QString>
CommandCodeService::planText(const Payloads::Credits& credits,
                             const std::optional<Payloads::Subscription>& subscription,
                             const Payloads::Whoami& whoami)
{
    // The subscription's plan wins over the one named in the credits reply. If the chosen ID is
    // not in the plan table, the organisation's login stands in for the plan, and that may be
    // absent too.
    const std::optional<QString> planID =
        subscription && subscription->planID ? subscription->planID : credits.planID;
    const std::optional<Payloads::PlanInfo> plan = Payloads::planInfo(planID);
    if (!plan) {
        return whoami.orgLogin;
    }
    QString text = plan->label;
    // A status other than active is spelled out after the label: Pro with "PAST_DUE" and the login
    // "acme" reads "Pro (past due) · acme". An active or missing status adds nothing.
    if (subscription && subscription->status && !isActive(subscription)) {
        text += QStringLiteral(" (") +
                subscription->status->toLower().replace(QLatin1Char('_'), QLatin1Char(' ')) +
                QLatin1Char(')');
    }
    if (whoami.orgLogin) {
        text += QStringLiteral(" · ") + *whoami.orgLogin;
    }
    return text;
}

// Picks the fuller of the two time windows, then the monthly meter, then the first percentage
// meter, which can be an organisation limit. With only extra credits there is no percentage to
// show, and the result is nullopt.
std::optional<QString> CommandCodeService::menuBarMeterID(const QList<ProviderMeter>& meters)
{
    const ProviderMeter* best = nullptr;
    for (const ProviderMeter& meter : meters) {
        if (meter.id != QLatin1String("fivehour") && meter.id != QLatin1String("weekly")) {
            continue;
        }
        // With 40 percent for the five hours and 65 for the week, the weekly meter wins. On a tie
        // the smaller ID does, so "fivehour" beats "weekly" whatever the order of the list.
        if (best == nullptr || meter.used > best->used ||
            (meter.used == best->used && meter.id < best->id)) {
            best = &meter;
        }
    }
    if (best != nullptr) {
        return best->id;
    }
    const auto monthly = std::find_if(meters.cbegin(), meters.cend(), [](const ProviderMeter& m) {
        return m.id == QLatin1String("monthly");
    });
    if (monthly != meters.cend()) {
        return monthly->id;
    }
    const auto percent = std::find_if(meters.cbegin(), meters.cend(), [](const ProviderMeter& m) {
        return m.kind == ProviderMeter::Kind::Percent;
    });
    return percent != meters.cend() ? std::optional<QString>(percent->id) : std::nullopt;
}

// The billing period's length comes from its own dates, so it follows the real month: 1 June to 1
// July is 30 days, or 2592000 seconds.
std::optional<double>
CommandCodeService::periodSeconds(const std::optional<Payloads::Subscription>& subscription)
{
    if (!subscription || !subscription->periodEnd || !subscription->periodStartRaw) {
        return std::nullopt;
    }
    const std::optional<base::Instant> start =
        Payloads::date(QJsonValue(*subscription->periodStartRaw));
    // An unreadable start, or an end that is not after it, gives no length, so a zero or negative
    // window never reaches the meter.
    if (!start || !(*subscription->periodEnd > *start)) {
        return std::nullopt;
    }
    return *subscription->periodEnd - *start;
}

} // namespace quillmere::providers::commandcode
