/*
 * Fetches Z.ai quotas and plan names and shapes them into a snapshot or a connection state that
 * explains the failure. A single account goes straight through fetchQuota() and fetchPlan().
 * Several accounts each run readAccount(), which adds the shared ZaiAccountMemory: it holds back
 * refused keys, reuses plan names and supplies the last meters when a request fails. fetch() then
 * merges the results under per-account ids and labels. The network helpers are static coroutines
 * that take the key and hosts by value, so they don't depend on the service object while
 * suspended.
 */
#include "providers/zai/ZaiService.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "providers/common/ProviderRequest.h"
#include "providers/common/ReplyNumbers.h"
#include "providers/common/SortMetersByUse.h"
#include "providers/keys/BearerHeaders.h"
#include "providers/zai/ZaiAccountMemory.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::zai {

Q_LOGGING_CATEGORY(lcZai, "quillmere.zai")

namespace {

using core::ProviderMeter;
using State = core::ProviderConnectionState;

// Six hours, used both for how long a refused key is left alone and for how long a fetched plan is
// reused.
constexpr double kHoldSeconds = 21'600.0;
constexpr QLatin1StringView kWarningColor{"FF9F0A"};

QString invalidKeySentence(const ZaiHosts& hosts)
{
    return QStringLiteral("Z.ai API key invalid. Check your key at ") + hosts.apiKeysPage +
           QLatin1Char('.');
}

const QString kUnreachableSentence = QStringLiteral("Couldn't reach Z.ai. Check your connection.");

State unreachable()
{
    return State::transient(kUnreachableSentence);
}

State noLimits()
{
    return State::transient(QStringLiteral("Z.ai returned no usage limits. Try again later."));
}

// Meant for session and weekly limits only, since every window other than session is labelled
// "Weekly". meters() handles web searches before calling it.
ProviderMeter limitMeter(const ZaiQuotas::Limit& limit)
{
    ProviderMeter meter;
    meter.id = ZaiQuotas::toRaw(limit.window);
    meter.label = limit.window == ZaiQuotas::Window::session ? QStringLiteral("Session")
                                                             : QStringLiteral("Weekly");
    meter.kind = ProviderMeter::Kind::Percent;
    meter.used = limit.usedPercent;
    meter.limit = 100.0;
    meter.resetAt = limit.resetAt;
    meter.windowSeconds = limit.windowSeconds;
    return meter;
}

// The parameters are taken by value because the coroutine frame must own them across the await;
// references to a caller's temporaries could dangle.
QCoro::Task<ProviderReply> zaiGet(QString path, QString key, ZaiHosts hosts)
{
    const std::optional<QUrl> url = providerUrl(hosts.api, path);
    // When no URL can be built, nothing is sent and the caller gets a default reply.
    if (!url) {
        co_return ProviderReply{};
    }
    ProviderRequest request;
    request.url = *url;
    request.headers = keys::bearerHeaders(key);
    co_return co_await sendProviderRequest(std::move(request));
}

enum class AccountOutcome { usage, rejected, noPlan, unreachable };

// A default result means unreachable with nothing to show. `stale` marks meters that came from
// memory instead of this request.
struct AccountResult {
    AccountOutcome outcome = AccountOutcome::unreachable;
    QList<ProviderMeter> meters;
    std::optional<QString> plan;
    bool stale = false;
};

// Reads one account when several are tracked. Local checks come first, then the quota request, and
// the plan is asked for only after a good quota reply. The clock is held by reference and is read
// before the first await.
QCoro::Task<AccountResult> readAccount(QString key, ZaiHosts hosts, base::Clock& clock,
                                       std::function<void(const QString&)> recordRequest)
{
    const base::Instant now = clock.now();
    const ZaiAccountMemory::Entry entry = ZaiAccountMemory::shared().entry(key);
    // A key refused at 10:00 is reported as rejected until 16:00 without a request; from 16:00 on
    // it is tried again.
    if (entry.rejectedAt && now - *entry.rejectedAt < kHoldSeconds) {
        co_return AccountResult{AccountOutcome::rejected, {}, {}, false};
    }
    // This refusal is local and leaves no mark in the memory, so it is decided afresh on each
    // read.
    if (!isSendableToken(key)) {
        co_return AccountResult{AccountOutcome::rejected, {}, {}, false};
    }
    // An empty std::function throws when called, hence the test. One record covers the account,
    // even when a plan request follows.
    if (recordRequest) {
        recordRequest(QStringLiteral("provider-zai-account"));
    }
    const ZaiService::QuotaResult quota = co_await ZaiService::fetchQuota(key, hosts, now);
    if (!quota.meters) {
        switch (quota.failure.kind()) {
        case State::Kind::InvalidKey:
            // This also empties the remembered meters, so a later connection failure can't bring
            // back readings from before the refusal.
            ZaiAccountMemory::shared().markRejected(key, now);
            co_return AccountResult{AccountOutcome::rejected, {}, {}, false};
        case State::Kind::NoPlan:
            co_return AccountResult{AccountOutcome::noPlan, {}, {}, false};
        default: {
            // Read again because other tasks may have changed the memory while this one was
            // suspended; the copy taken at the top may be out of date.
            const ZaiAccountMemory::Entry remembered = ZaiAccountMemory::shared().entry(key);
            if (remembered.meters.isEmpty()) {
                co_return AccountResult{};
            }
            co_return AccountResult{AccountOutcome::usage, remembered.meters, remembered.plan,
                                    true};
        }
        }
    }
    // Starts from the current entry so that a plan fetched earlier survives the store below.
    ZaiAccountMemory::Entry updated = ZaiAccountMemory::shared().entry(key);
    if (!updated.planFetchedAt || now - *updated.planFetchedAt >= kHoldSeconds) {
        updated.plan = co_await ZaiService::fetchPlan(key, hosts);
        // The time is noted even when no plan name came back, so an account without one is not
        // asked again on every refresh.
        updated.planFetchedAt = now;
    }
    updated.meters = *quota.meters;
    // A good reply ends any earlier hold on the key.
    updated.rejectedAt.reset();
    ZaiAccountMemory::shared().store(updated, key);
    co_return AccountResult{AccountOutcome::usage, *quota.meters, updated.plan, false};
}

// Builds a text line standing for an account's condition. Being of kind Text, it is passed over by
// mergedMenuBarMeter(), so an account with nothing but a status can't become the menu bar reading.
ProviderMeter statusMeter(const keys::ProviderKeyAccount& account, const QString& label,
                          const QString& text, bool warning)
{
    ProviderMeter meter;
    meter.id = account.id + QStringLiteral(".status");
    meter.label = label + QStringLiteral(" · Status");
    meter.kind = ProviderMeter::Kind::Text;
    meter.text = text;
    if (warning) {
        meter.textColorHex = kWarningColor;
    }
    return meter;
}

// Picks from the session meters of all accounts, or from all percent meters when there are no
// sessions. The result is the first one after sortMetersByUse(). nullopt means that no account
// supplied a percentage, which fetch() turns into a failure.
std::optional<QString> mergedMenuBarMeter(const QList<ProviderMeter>& meters)
{
    QList<ProviderMeter> sessions;
    QList<ProviderMeter> percents;
    for (const ProviderMeter& meter : meters) {
        if (meter.kind != ProviderMeter::Kind::Percent) {
            continue;
        }
        percents.append(meter);
        // The leading dot matches the ids fetch() builds from account id and meter id, such as
        // "a1.session". This works only on merged meters, not on the bare "session".
        if (meter.id.endsWith(QLatin1String(".session"))) {
            sessions.append(meter);
        }
    }
    QList<ProviderMeter>& candidates = sessions.isEmpty() ? percents : sessions;
    if (candidates.isEmpty()) {
        return std::nullopt;
    }
    providers::sortMetersByUse(candidates);
    return candidates.front().id;
}

} // namespace

ZaiService::ZaiService(base::Clock& clock, ZaiHosts hosts,
                       std::function<void(const QString&)> recordRequest,
                       std::optional<QList<keys::ProviderKeyAccount>> accountsOverride)
    : m_clock(clock)
    , m_hosts(std::move(hosts))
    , m_recordRequest(std::move(recordRequest))
    , m_accountsOverride(std::move(accountsOverride))
{
}

bool ZaiService::isConfigured() const
{
    // Any status other than notSet counts as configured, so a key store that holds a problem still
    // reaches fetch(), which can explain it.
    return m_keyStore.status() != keys::APIKeyStore::Status::notSet;
}

// Percent meters go before counts whatever the order of the limits, so the front meter is a
// percentage whenever there is one. fetch() uses that front meter as its fallback for the menu
// bar.
QList<ProviderMeter> ZaiService::meters(const QList<ZaiQuotas::Limit>& limits)
{
    QList<ProviderMeter> percents;
    QList<ProviderMeter> counts;
    for (const ZaiQuotas::Limit& limit : limits) {
        if (limit.window == ZaiQuotas::Window::webSearches) {
            ProviderMeter meter;
            meter.id = QStringLiteral("webSearches");
            meter.label = QStringLiteral("Web Searches");
            meter.kind = ProviderMeter::Kind::Count;
            meter.used = limit.used.value_or(0.0);
            meter.limit = limit.limit;
            meter.resetAt = limit.resetAt;
            meter.unit = QStringLiteral("searches");
            counts.append(meter);
            continue;
        }
        percents.append(limitMeter(limit));
        // A credit limit with known amounts yields two meters: 350 of 1000 credits gives a 35
        // percent meter and a count of 350 out of 1000. Token limits show the percentage alone.
        if (limit.isCredits && limit.used && limit.limit && *limit.limit > 0.0) {
            const bool session = limit.window == ZaiQuotas::Window::session;
            ProviderMeter meter;
            meter.id =
                session ? QStringLiteral("session.credits") : QStringLiteral("weekly.credits");
            meter.label =
                session ? QStringLiteral("Session credits") : QStringLiteral("Weekly credits");
            meter.kind = ProviderMeter::Kind::Count;
            meter.used = *limit.used;
            meter.limit = limit.limit;
            counts.append(meter);
        }
    }
    return percents + counts;
}

// Looks for an error stated inside the JSON, which can arrive even with a successful HTTP status.
// nullopt means the envelope reports no failure. The message text is matched in lower case but
// shown as received, apart from trimming.
std::optional<State> ZaiService::envelopeFailure(const QJsonObject& reply, const ZaiHosts& hosts)
{
    const QJsonValue successValue = reply.value(QLatin1StringView("success"));
    // A missing or non-boolean "success" counts as true, so a reply with neither field passes.
    const bool success = successValue.isBool() ? successValue.toBool() : true;
    const std::optional<double> codeNumber = replyNumber(reply.value(QLatin1StringView("code")));
    const std::optional<qint64> code =
        codeNumber ? std::optional<qint64>(replyCount(reply.value(QLatin1StringView("code"))))
                   : std::nullopt;
    const QJsonValue msgValue = reply.value(QLatin1StringView("msg"));
    const QString msg = msgValue.isString() ? msgValue.toString().trimmed() : QString();
    // Both signs must agree: success with code 500 fails, and so does code 200 with success set to
    // false.
    if (success && (!code || *code == 200)) {
        return std::nullopt;
    }
    qCInfo(lcZai, "quota envelope rejected: code=%lld success=%s",
           static_cast<long long>(code.value_or(-1)), success ? "true" : "false");
    const QString lower = msg.toLower();
    // Tested before the key words, because a message about the plan may also mention a token.
    // "Coding plan token expired" is reported as a missing plan, not as a bad key.
    if (lower.contains(QLatin1String("coding plan"))) {
        return State::noPlan(QStringLiteral("No active GLM Coding Plan. Subscribe at ") +
                             hosts.subscribePage + QStringLiteral(" to see usage."));
    }
    const bool keyWords = lower.contains(QLatin1String("token")) ||
                          lower.contains(QLatin1String("api key")) ||
                          lower.contains(QLatin1String("unauthorized")) ||
                          lower.contains(QLatin1String("authentication"));
    // An empty optional never equals a number, so without a code only the words in the message
    // decide.
    if (code == 401 || code == 403 || keyWords) {
        const QString detail =
            msg.isEmpty() ? QString() : QStringLiteral(" (") + msg + QLatin1Char(')');
        return State::invalidKey(QStringLiteral("Z.ai rejected this API key") + detail +
                                 QStringLiteral(". Check it at ") + hosts.apiKeysPage +
                                 QStringLiteral(", and make sure it is from the same region as "
                                                "your account."));
    }
    if (!msg.isEmpty()) {
        return State::transient(QStringLiteral("Z.ai: ") + msg);
    }
    return State::transient(QStringLiteral("Z.ai request failed. Try again later."));
}

// Returns either meters or a failure state, never an empty meter list. The checks run from the
// outside in: transport, HTTP status, JSON, envelope, then content. The kind of failure matters to
// readAccount(), which holds back a key on InvalidKey and falls back to remembered meters on
// transient ones.
QCoro::Task<ZaiService::QuotaResult> ZaiService::fetchQuota(QString key, ZaiHosts hosts,
                                                            base::Instant now)
{
    const QString path = QStringLiteral("/api/monitor/usage/quota/limit");
    const ProviderReply reply = co_await zaiGet(path, key, hosts);
    // Checked first because without a reply there is no HTTP status to judge.
    if (reply.failure == ProviderReply::Failure::transport) {
        co_return QuotaResult{std::nullopt,
                              State::noReply(kUnreachableSentence, reply.unreachable)};
    }
    if (reply.status == 401 || reply.status == 403) {
        co_return QuotaResult{std::nullopt, State::invalidKey(invalidKeySentence(hosts))};
    }
    // Serves both an unsuccessful status and a body that isn't a JSON object, so a 200 reply with
    // a broken body reads "(HTTP 200)".
    const State failed =
        State::transient(QStringLiteral("Z.ai request failed (HTTP ") +
                         QString::number(reply.status) + QStringLiteral("). Try again later."));
    const std::optional<QJsonObject> json =
        reply.isSuccess() ? base::json::parseObject(reply.body) : std::nullopt;
    if (!json) {
        co_return QuotaResult{std::nullopt, failed};
    }
    if (std::optional<State> envelope = envelopeFailure(*json, hosts)) {
        co_return QuotaResult{std::nullopt, std::move(*envelope)};
    }
    QList<ProviderMeter> list = meters(ZaiQuotas::limits(*json, now));
    if (list.isEmpty()) {
        co_return QuotaResult{std::nullopt, noLimits()};
    }
    co_return QuotaResult{std::move(list), State::ok()};
}

// Each failure gives nullopt without a reason: the plan name is an extra, and callers still show
// the usage without it.
QCoro::Task<std::optional<QString>> ZaiService::fetchPlan(QString key, ZaiHosts hosts)
{
    const QString path = QStringLiteral("/api/biz/subscription/list");
    const ProviderReply reply = co_await zaiGet(path, key, hosts);
    const std::optional<QJsonObject> json =
        reply.isSuccess() ? base::json::parseObject(reply.body) : std::nullopt;
    if (!json) {
        co_return std::nullopt;
    }
    const std::optional<QJsonArray> data =
        base::json::objectArray(json->value(QLatin1StringView("data")));
    if (!data || data->isEmpty()) {
        co_return std::nullopt;
    }
    // Only the first subscription is read, and a blank name counts as none.
    const QJsonValue name = data->first().toObject().value(QLatin1StringView("productName"));
    const QString trimmed = name.isString() ? name.toString().trimmed() : QString();
    co_return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// Takes one of two paths. One account reports its own failure state in detail and doesn't use the
// account memory; several accounts turn single failures into status lines, and the whole fetch
// fails only when no percentage is left to show.
QCoro::Task<core::ProviderFetchOutcome> ZaiService::fetch()
{
    // Copied before the first await: `this` is not touched after it.
    base::Clock& clock = m_clock;
    const ZaiHosts hosts = m_hosts;
    const std::function<void(const QString&)> recordRequest = m_recordRequest;
    core::ProviderFetchOutcome outcome;
    QList<keys::ProviderKeyAccount> accounts;
    if (m_accountsOverride) {
        accounts = *m_accountsOverride;
    } else {
        const keys::ProviderKeyAccounts source = keys::ProviderKeyAccounts::zai();
        accounts = co_await source.load();
    }
    if (accounts.isEmpty()) {
        outcome.state = State::needsKey(QStringLiteral(
            "Add your Z.ai API key in Settings → Providers → Z.ai (or set ZAI_API_KEY)."));
        co_return outcome;
    }
    if (accounts.size() == 1) {
        const QString key = accounts.front().key.trimmed();
        // fetchQuota() doesn't check the key itself, so an unsendable one must be stopped here,
        // with a sentence that says what is wrong.
        if (!isSendableToken(key)) {
            outcome.state = State::invalidKey(
                QStringLiteral("Your Z.ai API key holds a line break, a blank or another character "
                               "that can't be sent. Enter it alone, with nothing around it."));
            co_return outcome;
        }
        const QuotaResult quota = co_await fetchQuota(key, hosts, clock.now());
        if (!quota.meters) {
            outcome.state = quota.failure;
            co_return outcome;
        }
        core::ProviderUsageSnapshot snapshot;
        snapshot.plan = co_await fetchPlan(key, hosts);
        snapshot.meters = *quota.meters;
        snapshot.refreshedAt = clock.now();
        const bool hasSession =
            std::any_of(snapshot.meters.cbegin(), snapshot.meters.cend(),
                        [](const ProviderMeter& m) { return m.id == QLatin1String("session"); });
        // front() needs a non-empty list, which holds because fetchQuota() reports an empty one as
        // a failure.
        snapshot.menuBarMeterID =
            hasSession ? QStringLiteral("session") : snapshot.meters.front().id;
        outcome.snapshot = std::move(snapshot);
        co_return outcome;
    }
    QSet<QString> keys;
    for (const keys::ProviderKeyAccount& account : accounts) {
        keys.insert(account.key.trimmed());
    }
    // Drops what is remembered of keys no longer tracked. It has to run before the tasks start,
    // since they read and write the same memory.
    ZaiAccountMemory::shared().forgetAll(keys);
    // Every account's requests start at once (tasks run eagerly); results are read in order.
    std::vector<QCoro::Task<AccountResult>> tasks;
    for (const keys::ProviderKeyAccount& account : accounts) {
        const QString key = account.key.trimmed();
        tasks.push_back(readAccount(key, hosts, clock, recordRequest));
    }
    QList<ProviderMeter> merged;
    QStringList plans;
    int refused = 0;
    int withoutPlan = 0;
    bool anyUnreachable = false;
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        // Awaiting by index keeps the meters in account order, whichever reply arrives first.
        const AccountResult result = co_await tasks[static_cast<std::size_t>(i)];
        const keys::ProviderKeyAccount& account = accounts[i];
        // Unnamed accounts are numbered by position from 1, so the second one becomes "Z.ai 2".
        const QString label = account.label.isEmpty()
                                  ? QStringLiteral("Z.ai ") + QString::number(i + 1)
                                  : account.label;
        switch (result.outcome) {
        case AccountOutcome::rejected:
            merged.append(statusMeter(account, label, QStringLiteral("Not accepted"), true));
            ++refused;
            break;
        case AccountOutcome::noPlan:
            merged.append(statusMeter(account, label, QStringLiteral("No GLM Coding Plan"), true));
            ++withoutPlan;
            break;
        case AccountOutcome::unreachable:
            merged.append(statusMeter(account, label, QStringLiteral("Couldn't update"), false));
            anyUnreachable = true;
            break;
        case AccountOutcome::usage:
            // Works on a copy, so the prefixes stay out of the result. The account id keeps meter
            // ids apart: "session" becomes "a1.session" for account "a1".
            for (ProviderMeter meter : result.meters) {
                meter.id = account.id + QLatin1Char('.') + meter.id;
                meter.label = label + QStringLiteral(" · ") + meter.label;
                merged.append(meter);
            }
            if (result.stale) {
                merged.append(statusMeter(
                    account, label, QStringLiteral("Couldn't update, showing the last reading"),
                    false));
            }
            if (result.plan) {
                plans.append(label + QStringLiteral(": ") + *result.plan);
            }
            break;
        }
    }
    const qsizetype n = accounts.size();
    // Only a unanimous refusal becomes the overall state. With two refused keys and one account
    // without a plan, neither count reaches three, and the menu bar check below decides.
    if (refused == n) {
        outcome.state = State::invalidKey(
            QStringLiteral("Z.ai rejected every API key. Check them at ") + hosts.apiKeysPage +
            QStringLiteral(", and make sure each is from the same "
                           "region as its account."));
        co_return outcome;
    }
    if (withoutPlan == n) {
        outcome.state = State::noPlan(
            QStringLiteral(
                "No active GLM Coding Plan on any of your Z.ai accounts. Subscribe at ") +
            hosts.subscribePage + QStringLiteral(" to see usage."));
        co_return outcome;
    }
    const std::optional<QString> menuBar = mergedMenuBarMeter(merged);
    if (!menuBar) {
        // One unreachable account is enough to blame the connection; otherwise the message is that
        // no limits came back.
        outcome.state = anyUnreachable ? unreachable() : noLimits();
        co_return outcome;
    }
    core::ProviderUsageSnapshot snapshot;
    if (!plans.isEmpty()) {
        snapshot.plan = plans.join(QStringLiteral(" · "));
    }
    snapshot.meters = merged;
    snapshot.refreshedAt = clock.now();
    snapshot.menuBarMeterID = menuBar;
    outcome.snapshot = std::move(snapshot);
    co_return outcome;
}

} // namespace quillmere::providers::zai
