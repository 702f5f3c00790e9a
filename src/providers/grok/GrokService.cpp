#include "providers/grok/GrokService.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Paths.h"
#include "core/ProviderFetchOutcome.h"
#include "core/ProviderJson.h"
#include "providers/common/ProviderRequest.h"

#include <QFileInfo>

#include <algorithm>

namespace quillmere::providers::grok {

namespace {

using core::ProviderMeter;
using State = core::ProviderConnectionState;

constexpr double kRenewalMargin = 300.0;
constexpr int kGrokTimeoutMs = 10000;
constexpr QLatin1StringView kGreen{"22c55e"};
constexpr QLatin1StringView kGrey{"a3a3a3"};

State notLoggedIn()
{
    return State::needsSetup(QStringLiteral("Grok not logged in. Run `grok login`, then refresh."));
}

State authExpired()
{
    return State::needsSetup(QStringLiteral("Grok auth expired. Run `grok login` again."));
}

State teamPlan()
{
    return State::noPlan(QStringLiteral(
        "xAI only reports usage for personal Grok plans. Your Grok login is a team plan, so there "
        "is no usage to show yet."));
}

QString billingUnreachable()
{
    return QStringLiteral("Grok billing request failed. Check your connection.");
}

QString billingChanged()
{
    return QStringLiteral("Grok billing response changed.");
}

HeaderList apiHeaders(const QString& token)
{
    return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()},
            {QByteArrayLiteral("X-XAI-Token-Auth"), QByteArrayLiteral("xai-grok-cli")},
            {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
}

QCoro::Task<ProviderReply> grokGet(std::optional<QUrl> url, QString token)
{
    ProviderRequest request;
    request.url = *url;
    request.headers = apiHeaders(token);
    request.timeoutMs = kGrokTimeoutMs;
    co_return co_await sendProviderRequest(std::move(request));
}

// The command line's answer: a whole outcome, or the state that explains why there is none.
struct CLIOutcome {
    std::optional<core::ProviderFetchOutcome> ok;
    State problem = State::ok();
};

QCoro::Task<CLIOutcome> cliOutcome(std::shared_ptr<GrokCLIUsage::Reader> reader)
{
    const std::optional<GrokCLIUsage::State> state = co_await reader->currentState();
    if (!state) {
        co_return CLIOutcome{std::nullopt,
                             State::needsSetup(QStringLiteral(
                                 "Quillmere could not find the grok CLI, which reads usage for "
                                 "this Grok login."))};
    }
    using Kind = GrokCLIUsage::Answer::Kind;
    switch (state->answer.kind) {
    case Kind::reading: {
        core::ProviderFetchOutcome outcome;
        core::ProviderUsageSnapshot snapshot;
        snapshot.plan = state->answer.reading.plan;
        snapshot.meters = GrokService::meters(state->answer.reading);
        snapshot.refreshedAt = state->attemptAt;
        snapshot.menuBarMeterID = snapshot.meters.front().id;
        outcome.snapshot = std::move(snapshot);
        outcome.reused = !state->fresh;
        co_return CLIOutcome{outcome, State::ok()};
    }
    case Kind::signedOut:
        co_return CLIOutcome{std::nullopt, authExpired()};
    case Kind::teamManaged:
        co_return CLIOutcome{std::nullopt, teamPlan()};
    case Kind::unsupported:
        co_return CLIOutcome{std::nullopt,
                             State::needsSetup(QStringLiteral(
                                 "Update grok to see usage for this login: run `grok update`."))};
    case Kind::failed:
        break;
    }
    co_return CLIOutcome{std::nullopt,
                         State::transient(QStringLiteral(
                             "`grok usage` gave no usage. Run it in a terminal to see why."))};
}

ProviderMeter grokMeter(const char* id, const char* label, ProviderMeter::Kind kind)
{
    ProviderMeter meter;
    meter.id = QLatin1StringView(id);
    meter.label = QLatin1StringView(label);
    meter.kind = kind;
    return meter;
}

} // namespace

GrokService::GrokService(base::Clock& clock, std::shared_ptr<GrokCLIUsage::Reader> cli,
                         GrokHosts hosts, QString home)
    : m_clock(clock)
    , m_cli(std::move(cli))
    , m_hosts(std::move(hosts))
    , m_home(home.isEmpty() ? base::paths::home() : std::move(home))
{
}

QString GrokService::authFilePath() const
{
    return m_home + QStringLiteral("/.grok/auth.json");
}

bool GrokService::isConfigured() const
{
    return QFileInfo::exists(authFilePath());
}

QCoro::Task<core::ProviderFetchOutcome> GrokService::fetch()
{
    // Copied before the first await: `this` is not touched after it.
    base::Clock& clock = m_clock;
    const std::shared_ptr<GrokCLIUsage::Reader> cli = m_cli;
    const GrokHosts hosts = m_hosts;
    const QString path = authFilePath();
    core::ProviderFetchOutcome outcome;
    const std::optional<QJsonObject> file = readAuthFile(path);
    if (!file || file->isEmpty()) {
        outcome.state = notLoggedIn();
        co_return outcome;
    }
    const QList<Entry> usable = usableEntries(*file);
    if (usable.isEmpty()) {
        outcome.state =
            State::needsSetup(QStringLiteral("Grok auth invalid. Run `grok login` again."));
        co_return outcome;
    }
    QList<Entry> personal;
    for (const Entry& entry : usable) {
        if (!isCursorManaged(entry, hosts.cursorDomain)) {
            personal.append(entry);
        }
    }
    std::optional<State> cliProblem;
    if (personal.size() < usable.size() && cli) {
        const CLIOutcome asked = co_await cliOutcome(cli);
        if (asked.ok) {
            co_return *asked.ok;
        }
        cliProblem = asked.problem;
    }
    if (personal.isEmpty()) {
        outcome.state = cliProblem.value_or(State::transient(billingUnreachable()));
        co_return outcome;
    }
    bool lostSignIn = false;
    bool sawTeamPlan = false;
    std::optional<State> lastFailure;
    for (qsizetype i = 0; i < personal.size(); ++i) {
        const Entry& entry = personal[i];
        const bool last = i + 1 == personal.size();
        QString token = entry.dict.value(QLatin1StringView("key")).toString().trimmed();
        const std::optional<base::Instant> expires = expiry(entry);
        bool lost = false;
        if (expires && *expires - clock.now() <= kRenewalMargin) {
            const std::optional<QString> renewed =
                co_await refreshAccessToken(path, entry, hosts, clock.now());
            if (renewed) {
                token = *renewed;
            } else if (clock.now() >= *expires) {
                lost = true;
            }
        }
        if (!lost) {
            BillingResult billing = co_await fetchBilling(token, hosts);
            if (billing.kind == BillingResult::Kind::unauthorized) {
                const std::optional<QString> renewed =
                    co_await refreshAccessToken(path, entry, hosts, clock.now());
                if (renewed) {
                    token = *renewed;
                    billing = co_await fetchBilling(token, hosts);
                }
                lost = !renewed || billing.kind != BillingResult::Kind::meters;
            }
            if (!lost) {
                switch (billing.kind) {
                case BillingResult::Kind::meters: {
                    core::ProviderUsageSnapshot snapshot;
                    snapshot.plan = co_await fetchPlanName(token, hosts);
                    snapshot.meters = billing.meters;
                    snapshot.refreshedAt = clock.now();
                    snapshot.menuBarMeterID = menuBarMeterID(billing.meters);
                    outcome.snapshot = std::move(snapshot);
                    co_return outcome;
                }
                case BillingResult::Kind::failed:
                    lastFailure = State::noReply(billing.failure, billing.offline);
                    break;
                case BillingResult::Kind::teamPlan:
                    sawTeamPlan = true;
                    break;
                case BillingResult::Kind::unauthorized:
                    break;
                }
                continue;
            }
        }
        if (last) {
            // A lost last entry ends the fetch at once, before team-plan and failure marks.
            outcome.state = cliProblem.value_or(authExpired());
            co_return outcome;
        }
        lostSignIn = true;
    }
    if (cliProblem) {
        outcome.state = *cliProblem;
    } else if (lostSignIn) {
        outcome.state = authExpired();
    } else if (sawTeamPlan) {
        outcome.state = teamPlan();
    } else {
        outcome.state = lastFailure.value_or(State::transient(billingUnreachable()));
    }
    co_return outcome;
}

QCoro::Task<GrokService::BillingResult> GrokService::fetchBilling(QString token, GrokHosts hosts)
{
    const std::optional<QUrl> url =
        providerUrl(hosts.cliProxy, QStringLiteral("/v1/billing"),
                    {{QStringLiteral("format"), QStringLiteral("credits")}});
    if (!url) {
        co_return BillingResult{BillingResult::Kind::failed, {}, billingChanged()};
    }
    const ProviderReply reply = co_await grokGet(url, token);
    if (reply.failure == ProviderReply::Failure::unsafeHeader) {
        // A token that cannot be sent is as good as refused.
        co_return BillingResult{BillingResult::Kind::unauthorized, {}, {}};
    }
    if (reply.failure == ProviderReply::Failure::transport) {
        co_return BillingResult{
            BillingResult::Kind::failed, {}, billingUnreachable(), reply.unreachable};
    }
    if (reply.status == 401 || reply.status == 403) {
        co_return BillingResult{BillingResult::Kind::unauthorized, {}, {}};
    }
    if (isTeamPlanRejection(reply.status, reply.body)) {
        co_return BillingResult{BillingResult::Kind::teamPlan, {}, {}};
    }
    if (reply.status < 200 || reply.status > 299) {
        co_return BillingResult{BillingResult::Kind::failed,
                                {},
                                QStringLiteral("Grok billing request failed (HTTP ") +
                                    QString::number(reply.status) +
                                    QStringLiteral("). Try again later.")};
    }
    if (reply.failure != ProviderReply::Failure::none) {
        co_return BillingResult{BillingResult::Kind::failed, {}, billingChanged()};
    }
    co_return billingMeters(reply.body);
}

GrokService::BillingResult GrokService::billingMeters(const QByteArray& body)
{
    const BillingResult changed{BillingResult::Kind::failed, {}, billingChanged()};
    const std::optional<QJsonObject> json = base::json::parseObject(body);
    const QJsonValue config = json ? json->value(QLatin1StringView("config")) : QJsonValue();
    const QJsonValue period = config.toObject().value(QLatin1StringView("currentPeriod"));
    if (!config.isObject() || !period.isObject()) {
        return changed;
    }
    const QJsonObject current = period.toObject();
    const QJsonValue type = current.value(QLatin1StringView("type"));
    const QJsonValue startText = current.value(QLatin1StringView("start"));
    const QJsonValue endText = current.value(QLatin1StringView("end"));
    if (!type.isString() || type.toString().isEmpty() || !startText.isString() ||
        !endText.isString()) {
        return changed;
    }
    const std::optional<base::Instant> start = base::Instant::fromIso8601(startText.toString());
    const std::optional<base::Instant> end = base::Instant::fromIso8601(endText.toString());
    if (!start || !end || *end <= *start) {
        return changed;
    }
    BillingResult result{BillingResult::Kind::meters, {}, {}};
    const QJsonObject settings = config.toObject();
    if (type.toString() == QLatin1StringView("USAGE_PERIOD_TYPE_WEEKLY")) {
        ProviderMeter weekly = grokMeter("weekly", "Weekly limit", ProviderMeter::Kind::Percent);
        weekly.used = std::clamp(
            core::jsonDouble(settings.value(QLatin1StringView("creditUsagePercent"))).value_or(0.0),
            0.0, 100.0);
        weekly.limit = 100.0;
        weekly.resetAt = end;
        weekly.windowSeconds = *end - *start;
        result.meters.append(weekly);
    }
    const QJsonValue cap = settings.value(QLatin1StringView("onDemandCap"));
    const double capValue =
        cap.isObject()
            ? core::jsonDouble(cap.toObject().value(QLatin1StringView("val"))).value_or(0.0)
            : 0.0;
    ProviderMeter payg = grokMeter("payg", "Pay as you go", ProviderMeter::Kind::Text);
    if (capValue > 0.0) {
        payg.text = ProviderMeter::formatCount(capValue) + QStringLiteral(" cap");
        payg.textColorHex = kGreen;
    } else {
        payg.text = QStringLiteral("Disabled");
        payg.textColorHex = kGrey;
    }
    result.meters.append(payg);
    return result;
}

bool GrokService::isTeamPlanRejection(int status, const QByteArray& body)
{
    return status == 412 && QString::fromUtf8(body.left(2048))
                                .toLower()
                                .contains(QLatin1StringView("personal team"));
}

QCoro::Task<std::optional<QString>> GrokService::fetchPlanName(QString token, GrokHosts hosts)
{
    const std::optional<QUrl> url = providerUrl(hosts.cliProxy, QStringLiteral("/v1/settings"));
    if (!url) {
        co_return std::nullopt;
    }
    const ProviderReply reply = co_await grokGet(url, token);
    const std::optional<QJsonObject> json =
        reply.isSuccess() ? base::json::parseObject(reply.body) : std::nullopt;
    const QJsonValue tier =
        json ? json->value(QLatin1StringView("subscription_tier_display")) : QJsonValue();
    const QString name = tier.isString() ? tier.toString().trimmed() : QString();
    co_return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

std::optional<QString> GrokService::menuBarMeterID(const QList<ProviderMeter>& meters)
{
    if (meters.isEmpty()) {
        return std::nullopt;
    }
    const bool weekly = std::any_of(meters.begin(), meters.end(), [](const ProviderMeter& m) {
        return m.id == QLatin1StringView("weekly");
    });
    return weekly ? QStringLiteral("weekly") : meters.front().id;
}

QList<ProviderMeter> GrokService::meters(const GrokCLIUsage::Reading& reading)
{
    ProviderMeter period = grokMeter("usage", "Usage limit", ProviderMeter::Kind::Percent);
    if (reading.period == QLatin1StringView("weekly")) {
        period = grokMeter("weekly", "Weekly limit", ProviderMeter::Kind::Percent);
        period.windowSeconds = 604800.0;
    } else if (reading.period == QLatin1StringView("monthly")) {
        period = grokMeter("monthly", "Monthly limit", ProviderMeter::Kind::Percent);
    } else if (reading.period == QLatin1StringView("daily")) {
        period = grokMeter("daily", "Daily limit", ProviderMeter::Kind::Percent);
        period.windowSeconds = 86400.0;
    }
    period.used = reading.usedPercent;
    period.limit = 100.0;
    period.resetAt = reading.resetsAt;
    QList<ProviderMeter> list{period};
    if (reading.payAsYouGo) {
        ProviderMeter payg = grokMeter("payg", "Pay as you go", ProviderMeter::Kind::Text);
        const QString mode = *reading.payAsYouGo;
        const QString lower = mode.toLower();
        if (lower == QLatin1StringView("disabled") || lower == QLatin1StringView("off") ||
            lower == QLatin1StringView("none")) {
            payg.text = QStringLiteral("Disabled");
            payg.textColorHex = kGrey;
        } else {
            payg.text = mode.isEmpty() ? mode : mode.left(1).toUpper() + mode.mid(1);
            payg.textColorHex = kGreen;
        }
        list.append(payg);
    }
    return list;
}

} // namespace quillmere::providers::grok
