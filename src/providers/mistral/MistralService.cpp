#include "providers/mistral/MistralService.h"

#include "base/Clock.h"
#include "base/Files.h"
#include "base/Json.h"
#include "base/Paths.h"
#include "core/ProviderFetchOutcome.h"
#include "core/ProviderJson.h"
#include "providers/common/ReplyNumbers.h"
#include "providers/keys/APIKeyStore.h"

#include <QFile>
#include <QJsonObject>

namespace quillmere::providers::mistral {

namespace {

using State = core::ProviderConnectionState;
using Usage = MistralPayloads::VibeUsage;

constexpr qint64 kMaxIdentityCacheBytes = 65'536;
const QString kSavedSessionUnusable =
    QStringLiteral("The saved Mistral session is incomplete. Sign in again in Settings.");

QString rootOf(const QString& host)
{
    return host.endsWith(QLatin1Char('/')) ? host : host + QLatin1Char('/');
}

std::optional<QString> planFor(const QString& type, const QString& name)
{
    if (type == QLatin1StringView("chat")) {
        if (name == QLatin1StringView("FREE")) {
            return QStringLiteral("Free");
        }
        if (name == QLatin1StringView("INDIVIDUAL") || name == QLatin1StringView("EDU") ||
            name == QLatin1StringView("TEAM")) {
            return QStringLiteral("Pro");
        }
        return std::nullopt;
    }
    if (type == QLatin1StringView("api")) {
        return name.contains(QLatin1StringView("FREE")) ? QStringLiteral("API Free")
                                                        : QStringLiteral("API Scale");
    }
    return std::nullopt;
}

} // namespace

MistralService::MistralService(base::Clock& clock, MistralHosts hosts)
    : m_clock(clock)
    , m_hosts(std::move(hosts))
{
}

bool MistralService::isConfigured() const
{
    return keys::APIKeyStore::mistralSession().status() != keys::APIKeyStore::Status::notSet;
}

QCoro::Task<MistralService::UsageOutcome>
MistralService::request(QUrl url, QString cookieHeader, QString referer, HeaderList extraHeaders)
{
    ProviderRequest request;
    request.url = std::move(url);
    request.credentialSession = true;
    request.headers = std::move(extraHeaders);
    request.headers.append({QByteArrayLiteral("Cookie"), cookieHeader.toUtf8()});
    request.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("*/*")});
    request.headers.append({QByteArrayLiteral("Referer"), referer.toUtf8()});
    if (const std::optional<QString> csrf = MistralPayloads::csrfToken(cookieHeader)) {
        request.headers.append({QByteArrayLiteral("X-CSRFToken"), csrf->toUtf8()});
    }
    const ProviderReply reply = co_await sendProviderRequest(std::move(request));
    if (reply.failure == ProviderReply::Failure::unsafeHeader) {
        // Nothing went out: a session that cannot be sent is as good as refused, so the sign-in
        // keeps waiting for a usable one.
        co_return Rejected{};
    }
    if (reply.failure == ProviderReply::Failure::transport) {
        co_return Failed{QStringLiteral("Couldn't reach Mistral. Check your connection."),
                         reply.unreachable};
    }
    switch (MistralPayloads::trpcErrorStatus(reply.body).value_or(0)) {
    case 403:
    case 404:
        co_return NoPlan{};
    case 429:
        co_return RateLimited{};
    case 401:
        co_return Rejected{};
    default:
        break;
    }
    if (reply.isSuccess()) {
        if (const std::optional<Usage> usage = MistralPayloads::parseVibeUsage(reply.body)) {
            co_return *usage;
        }
        if (MistralPayloads::looksLikeHTML(reply.body)) {
            co_return Rejected{};
        }
        co_return Failed{QStringLiteral("Mistral returned an unexpected Vibe usage response.")};
    }
    if ((reply.status >= 300 && reply.status <= 399) || reply.status == 401 ||
        reply.status == 403) {
        co_return Rejected{};
    }
    if (reply.status == 429) {
        co_return RateLimited{};
    }
    co_return Failed{QStringLiteral("Mistral usage request failed (HTTP ") +
                     QString::number(reply.status) + QStringLiteral(").")};
}

QCoro::Task<MistralService::UsageOutcome> MistralService::usageOutcome(QString cookieHeader,
                                                                       MistralHosts hosts)
{
    const QUrl consoleURL = MistralPayloads::consoleUsageURL(hosts);
    const QString consoleRoot = rootOf(hosts.console);
    const UsageOutcome console =
        co_await request(consoleURL, cookieHeader, consoleRoot, HeaderList());
    if (std::holds_alternative<Usage>(console) || std::holds_alternative<NoPlan>(console) ||
        std::holds_alternative<RateLimited>(console)) {
        co_return console;
    }
    HeaderList adminHeaders;
    adminHeaders.append({QByteArrayLiteral("x-trpc-source"), QByteArrayLiteral("nextjs-react")});
    const QUrl adminURL = MistralPayloads::adminUsageURL(hosts);
    const QString adminRoot = rootOf(hosts.admin);
    const UsageOutcome admin =
        co_await request(adminURL, cookieHeader, adminRoot, std::move(adminHeaders));
    if (std::holds_alternative<Usage>(admin)) {
        co_return admin;
    }
    if (std::holds_alternative<Rejected>(console)) {
        co_return Rejected{};
    }
    co_return admin;
}

core::ProviderUsageSnapshot
MistralService::snapshot(const Usage& usage, const std::optional<QString>& plan, base::Instant now)
{
    core::ProviderMeter meter;
    meter.id = QStringLiteral("vibe.monthly");
    meter.label = QStringLiteral("Vibe Monthly");
    meter.kind = core::ProviderMeter::Kind::Percent;
    meter.used = usage.usagePercent;
    meter.limit = 100.0;
    meter.resetAt = usage.resetAt;
    if (usage.resetAt) {
        meter.windowSeconds = core::monthSpanSeconds(*usage.resetAt);
    }
    meter.continuesPastLimit = usage.paygEnabled;
    if (usage.usagePercent >= 100.0) {
        meter.text = usage.paygEnabled ? QStringLiteral("Allowance used · pay-as-you-go on")
                                       : QStringLiteral("Allowance used");
    } else if (usage.paygEnabled) {
        meter.text = QStringLiteral("Pay-as-you-go on");
    }
    core::ProviderUsageSnapshot snapshot;
    snapshot.plan = plan ? QStringLiteral("Vibe ") + *plan : QStringLiteral("Vibe");
    snapshot.meters = {meter};
    snapshot.refreshedAt = now;
    snapshot.menuBarMeterID = QStringLiteral("vibe.monthly");
    return snapshot;
}

std::optional<QString> MistralService::vibePlanName()
{
    QFile file;
    if (!base::openRegularFile(file,
                               base::paths::home() + QStringLiteral("/.vibe/whoami_cache.json"),
                               base::Links::follow)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.read(kMaxIdentityCacheBytes);
    if (bytes.size() >= kMaxIdentityCacheBytes) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> json = base::json::parseObject(bytes);
    if (!json) {
        return std::nullopt;
    }
    std::optional<QJsonObject> newest;
    double newestStamp = 0.0;
    for (const QJsonValue value : *json) {
        if (!value.isObject()) {
            continue;
        }
        const QJsonObject identity = value.toObject();
        const QJsonValue stampValue = identity.value(QLatin1StringView("stored_at_timestamp"));
        const double stamp = stampValue.isBool() ? 0.0 : replyNumber(stampValue).value_or(0.0);
        if (!newest || stamp > newestStamp) {
            newest = identity;
            newestStamp = stamp;
        }
    }
    if (!newest) {
        return std::nullopt;
    }
    const QJsonObject payload = newest->value(QLatin1StringView("payload")).toObject();
    const QJsonValue type = payload.value(QLatin1StringView("plan_type"));
    const QJsonValue name = payload.value(QLatin1StringView("plan_name"));
    if (!type.isString() || !name.isString()) {
        return std::nullopt;
    }
    return planFor(type.toString().toLower(), trimmedBlanks(name.toString()).toUpper());
}

QCoro::Task<core::ProviderFetchOutcome> MistralService::fetch()
{
    // Copied before the first await: `this` is not touched after it.
    base::Clock& clock = m_clock;
    const MistralHosts hosts = m_hosts;
    core::ProviderFetchOutcome outcome;
    const keys::APIKeyStore store = keys::APIKeyStore::mistralSession();
    const std::optional<keys::APIKeyStore::Resolved> raw = co_await store.resolved();
    if (!raw) {
        outcome.state = State::needsSetup(QStringLiteral(
            "Sign in to Mistral to read your Vibe usage. Mistral API keys cannot read plan "
            "usage."));
        co_return outcome;
    }
    const std::optional<QString> header = MistralPayloads::normalizedSessionHeader(raw->key);
    if (!header) {
        outcome.state = State::invalidKey(kSavedSessionUnusable);
        co_return outcome;
    }
    // A cookie with a control character or a byte beyond ASCII never goes into a header. Pasted
    // text can be entered again; a stored sign-in only a new sign-in replaces.
    keys::APIKeyStore::Resolved session = *raw;
    session.key = *header;
    if (const std::optional<QString> refusal =
            session.refusal(QStringLiteral("Your Mistral session"), false)) {
        const bool stored = raw->source == keys::APIKeyStore::Resolved::Source::saved;
        outcome.state = State::invalidKey(stored ? kSavedSessionUnusable : *refusal);
        co_return outcome;
    }
    const UsageOutcome usage = co_await usageOutcome(*header, hosts);
    if (const Usage* reading = std::get_if<Usage>(&usage)) {
        outcome.snapshot = snapshot(*reading, vibePlanName(), clock.now());
    } else if (const Failed* failed = std::get_if<Failed>(&usage)) {
        outcome.state = State::noReply(failed->message, failed->offline);
    } else if (std::holds_alternative<Rejected>(usage)) {
        outcome.state =
            State::invalidKey(QStringLiteral("Your Mistral session expired. Sign in again."));
    } else if (std::holds_alternative<NoPlan>(usage)) {
        outcome.state = State::noPlan(QStringLiteral(
            "Signed in, but Mistral has no Vibe usage for this account. Vibe usage comes with Le "
            "Chat Pro, Team or a Vibe plan."));
    } else {
        outcome.state = State::transient(
            QStringLiteral("Mistral rate limit reached. Usage refreshes on the next cycle."));
    }
    co_return outcome;
}

} // namespace quillmere::providers::mistral
