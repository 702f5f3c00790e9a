#include "providers/kimi/KimiService.h"

#include "base/Clock.h"
#include "base/Files.h"
#include "base/Json.h"
#include "base/Paths.h"
#include "base/Preferences.h"
#include "base/SerialExecutor.h"
#include "core/ProviderJson.h"
#include "providers/common/ProviderRequest.h"
#include "providers/keys/APIKeyStore.h"
#include "providers/keys/BearerHeaders.h"
#include "providers/kimi/KimiCodeLogs.h"
#include "providers/kimi/KimiCodingHold.h"

#include <QCoroFuture>
#include <QFile>
#include <QHostAddress>
#include <QProcessEnvironment>

namespace quillmere::providers::kimi {

const QString KimiService::kCodingKeyPrefix = QStringLiteral("sk-kimi-");
const QString KimiService::kMoonshotKeyPrefix = QStringLiteral("sk-");

namespace {

using State = core::ProviderConnectionState;
using Outcome = core::ProviderFetchOutcome;

const QString kLastSuccessKey = QStringLiteral("QM.kimi.codingQuotaLastSuccess");
constexpr double kCodingBudget = 20.0;
constexpr double kAttemptWaits[] = {0.0, 1.5, 4.0};
constexpr double kSignInGrace = 1'800.0;
constexpr double kKeepCoding = 86'400.0;
constexpr double kExpiryMargin = 60.0;
constexpr double kCredentialMillisecondsAbove = 1e10;
constexpr qint64 kMaxCredentialBytes = 1024 * 1024;

QString rateLimitSentence()
{
    return QStringLiteral("Kimi Code is rate limiting requests. Showing last known usage.");
}

Outcome stateOnly(State state)
{
    Outcome outcome;
    outcome.state = std::move(state);
    return outcome;
}

bool isCodingKey(const QString& key)
{
    return key.startsWith(KimiService::kCodingKeyPrefix);
}

// KIMI_CODE_BASE_URL as first seen in the process, verbatim.
std::optional<QString> environmentCodingBase()
{
    static const std::optional<QString> base = []() -> std::optional<QString> {
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!environment.contains(QStringLiteral("KIMI_CODE_BASE_URL"))) {
            return std::nullopt;
        }
        return environment.value(QStringLiteral("KIMI_CODE_BASE_URL"));
    }();
    return base;
}

QString codingBase(const KimiHosts& hosts)
{
    if (!hosts.coding.isEmpty()) {
        return hosts.coding;
    }
    return environmentCodingBase().value_or(QStringLiteral("https://api.kimi.com/coding/v1"));
}

// https anywhere; plain http only to this computer, so a token never crosses a network in clear.
bool isSafeBase(const QUrl& url)
{
    if (url.scheme() == QLatin1StringView("https")) {
        return true;
    }
    if (url.scheme() != QLatin1StringView("http")) {
        return false;
    }
    const QString host = url.host();
    return host == QLatin1StringView("localhost") || QHostAddress(host).isLoopback();
}

bool hadCodingSuccessWithin(const base::Preferences& preferences, double seconds, base::Instant now)
{
    const double last = preferences.doubleValue(kLastSuccessKey).value_or(0.0);
    return last > 0.0 && now.secondsSince1970 - last < seconds;
}

std::optional<QString> tokenIn(const QJsonObject& object, base::Instant now)
{
    for (const char* key : {"expiresAt", "expires_at", "expiry", "expire_at"}) {
        if (std::optional<double> expiry = core::jsonDouble(object.value(QLatin1StringView(key)))) {
            if (*expiry > kCredentialMillisecondsAbove) {
                *expiry /= 1000.0;
            }
            if (*expiry < now.secondsSince1970 + kExpiryMargin) {
                return std::nullopt;
            }
            break;
        }
    }
    for (const char* key : {"access_token", "accessToken", "token", "apiKey", "api_key", "key"}) {
        const QJsonValue value = object.value(QLatin1StringView(key));
        const QString text = value.isString() ? value.toString().trimmed() : QString();
        if (!text.isEmpty()) {
            return text;
        }
    }
    return std::nullopt;
}

QCoro::Task<ProviderReply> kimiGet(QUrl url, QString token)
{
    ProviderRequest request;
    request.url = std::move(url);
    request.headers = keys::bearerHeaders(token);
    co_return co_await sendProviderRequest(std::move(request));
}

QCoro::Task<Outcome> codingAttempt(QString token, KimiHosts hosts, base::Instant now)
{
    const QString base = codingBase(hosts);
    for (const char* path : {"/usages", "/usage"}) {
        const QUrl url(base + QLatin1StringView(path));
        if (!url.isValid() || url.host().isEmpty()) {
            continue;
        }
        if (!isSafeBase(url)) {
            co_return stateOnly(State::transient(QStringLiteral(
                "KIMI_CODE_BASE_URL must be an https address, or http on this computer.")));
        }
        const ProviderReply reply = co_await kimiGet(url, token);
        if (reply.failure == ProviderReply::Failure::transport) {
            co_return stateOnly(
                State::noReply(QStringLiteral("Couldn't reach Kimi Code. Check your connection."),
                               reply.unreachable));
        }
        if (reply.status == 401 || reply.status == 403) {
            co_return stateOnly(State::invalidKey(
                QStringLiteral("Kimi Code rejected this token. Sign in again with the Kimi Code "
                               "CLI, or paste a coding key (") +
                KimiService::kCodingKeyPrefix + QStringLiteral("…) from ") + hosts.codingConsole +
                QLatin1Char('.')));
        }
        if (reply.status == 404 && reply.failure == ProviderReply::Failure::none) {
            continue;
        }
        if (reply.status == 429) {
            co_return stateOnly(State::transient(rateLimitSentence()));
        }
        const std::optional<QJsonObject> json =
            reply.isSuccess() ? base::json::parseObject(reply.body) : std::nullopt;
        if (!json) {
            co_return stateOnly(State::transient(QStringLiteral("Kimi Code request failed (HTTP ") +
                                                 QString::number(reply.status) +
                                                 QStringLiteral("). Try again later.")));
        }
        Outcome outcome;
        outcome.snapshot = KimiService::codingSnapshot(*json, now);
        if (!outcome.snapshot) {
            outcome.state =
                State::transient(QStringLiteral("Kimi Code returned no quota. Try again later."));
        }
        co_return outcome;
    }
    co_return stateOnly(State::transient(
        QStringLiteral("Kimi Code usage endpoint not found. Try updating the Kimi Code CLI.")));
}

QCoro::Task<Outcome> moonshotAt(QString base, QString key, KimiHosts hosts, base::Instant now)
{
    const QUrl url(base + QStringLiteral("/v1/users/me/balance"));
    if (!url.isValid() || url.host().isEmpty()) {
        co_return stateOnly(State::transient(QStringLiteral("Invalid Moonshot URL.")));
    }
    const ProviderReply reply = co_await kimiGet(url, key);
    if (reply.failure == ProviderReply::Failure::transport) {
        co_return stateOnly(State::noReply(
            QStringLiteral("Couldn't reach Moonshot. Check your connection."), reply.unreachable));
    }
    if (reply.status == 401 || reply.status == 403) {
        co_return stateOnly(State::invalidKey(
            QStringLiteral("Moonshot rejected this key (HTTP ") + QString::number(reply.status) +
            QStringLiteral("). Use a developer API key from ") + hosts.moonshotConsole +
            QStringLiteral(" (it starts with \"") + KimiService::kMoonshotKeyPrefix +
            QStringLiteral("\"), not a Kimi app login, and make sure it matches your account's "
                           "platform/region.")));
    }
    const std::optional<QJsonObject> json =
        reply.isSuccess() ? base::json::parseObject(reply.body) : std::nullopt;
    const QJsonValue data = json ? json->value(QLatin1StringView("data")) : QJsonValue();
    if (!data.isObject()) {
        co_return stateOnly(State::transient(QStringLiteral("Moonshot request failed (HTTP ") +
                                             QString::number(reply.status) +
                                             QStringLiteral("). Try again later.")));
    }
    const QJsonObject balances = data.toObject();
    const auto amount = [&balances](const char* name) {
        return core::jsonDouble(balances.value(QLatin1StringView(name)));
    };
    QList<core::ProviderMeter> meters;
    const auto add = [&meters](const char* id, const char* label, double value) {
        core::ProviderMeter meter;
        meter.id = QLatin1StringView(id);
        meter.label = QLatin1StringView(label);
        meter.kind = core::ProviderMeter::Kind::DollarValue;
        meter.used = value;
        meters.append(meter);
    };
    if (const std::optional<double> available = amount("available_balance")) {
        add("balance", "Balance", *available);
    }
    if (const std::optional<double> cash = amount("cash_balance"); cash && *cash != 0.0) {
        add("cash", "Cash", *cash);
    }
    if (const std::optional<double> voucher = amount("voucher_balance");
        voucher && *voucher > 0.0) {
        add("voucher", "Voucher", *voucher);
    }
    if (meters.isEmpty()) {
        co_return stateOnly(
            State::transient(QStringLiteral("Moonshot returned no balance. Try again later.")));
    }
    Outcome outcome;
    core::ProviderUsageSnapshot snapshot;
    snapshot.plan = QStringLiteral("Moonshot API");
    snapshot.menuBarMeterID = meters.front().id;
    snapshot.meters = std::move(meters);
    snapshot.refreshedAt = now;
    outcome.snapshot = std::move(snapshot);
    co_return outcome;
}

bool isRejected(const Outcome& outcome)
{
    return outcome.state.kind() == State::Kind::InvalidKey;
}

} // namespace

KimiService::KimiService(base::Clock& clock, base::Preferences& preferences, KimiHosts hosts)
    : m_clock(clock)
    , m_preferences(preferences)
    , m_hosts(std::move(hosts))
    , m_logWorker(std::make_shared<base::SerialExecutor>(QStringLiteral("KimiCodeLogs")))
    , m_logCache(std::make_shared<KimiCodeLogs::LogCache>())
{
}

KimiService::~KimiService() = default;

bool KimiService::isConfigured() const
{
    if (m_keyStore.status() != keys::APIKeyStore::Status::notSet) {
        return true;
    }
    if (KimiCodeLogs::hasSessionRoot()) {
        return true;
    }
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    return !environment.value(QStringLiteral("KIMI_CODING_API_KEY")).isEmpty() ||
           !environment.value(QStringLiteral("KIMI_CODE_API_KEY")).isEmpty();
}

std::optional<QString> KimiService::cliCredentialToken(base::Instant now)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QStringList homes;
    for (const char* name : {"KIMI_CODE_HOME", "KIMI_SHARE_DIR"}) {
        const QString value = environment.value(QLatin1StringView(name));
        if (!value.isEmpty()) {
            homes.append(value);
        }
    }
    homes.append(base::paths::home() + QStringLiteral("/.kimi-code"));
    homes.append(base::paths::home() + QStringLiteral("/.kimi"));
    for (const QString& home : homes) {
        for (const char* name :
             {"/credentials/kimi-code.json", "/credentials.json", "/auth.json"}) {
            QFile file;
            if (!base::openRegularFile(file, home + QLatin1StringView(name), base::Links::follow)) {
                continue;
            }
            const QByteArray bytes = file.read(kMaxCredentialBytes + 1);
            const std::optional<QJsonObject> root =
                bytes.size() > kMaxCredentialBytes ? std::nullopt : base::json::parseObject(bytes);
            if (!root) {
                continue;
            }
            QList<QJsonObject> candidates{*root};
            for (const QJsonValue member : *root) {
                if (member.isObject()) {
                    candidates.append(member.toObject());
                }
            }
            for (const QJsonObject& candidate : candidates) {
                if (std::optional<QString> token = tokenIn(candidate, now)) {
                    return token;
                }
            }
        }
    }
    return std::nullopt;
}

QStringList KimiService::codingTokens(base::Instant now, const std::optional<QString>& storeKey)
{
    QStringList tokens;
    const auto add = [&tokens](const QString& value) {
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty() && !tokens.contains(trimmed)) {
            tokens.append(trimmed);
        }
    };
    if (const std::optional<QString> cli = cliCredentialToken(now)) {
        add(*cli);
    }
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    add(environment.value(QStringLiteral("KIMI_CODING_API_KEY")));
    add(environment.value(QStringLiteral("KIMI_CODE_API_KEY")));
    if (storeKey && isCodingKey(*storeKey)) {
        add(*storeKey);
    }
    return tokens;
}

QCoro::Task<Outcome> KimiService::codingUsage(QString token, KimiHosts hosts, base::Clock& clock)
{
    Outcome outcome;
    for (const double wait : kAttemptWaits) {
        if (wait > 0.0) {
            co_await clock.sleep(wait);
        }
        outcome = co_await codingAttempt(token, hosts, clock.now());
        const bool final = outcome.state.kind() == State::Kind::Ok || isRejected(outcome) ||
                           outcome.state.message() == rateLimitSentence();
        if (final) {
            break;
        }
    }
    co_return outcome;
}

QCoro::Task<Outcome> KimiService::moonshotBalance(QString key, KimiHosts hosts, base::Instant now)
{
    std::optional<Outcome> international;
    std::optional<Outcome> lastRejected;
    Outcome last;
    for (qsizetype i = 0; i < hosts.moonshot.size(); ++i) {
        last = co_await moonshotAt(hosts.moonshot[i], key, hosts, now);
        if (last.state.kind() == State::Kind::Ok) {
            co_return last;
        }
        if (i == 0) {
            international = last;
        }
        if (isRejected(last)) {
            lastRejected = last;
        }
    }
    if (international && !isRejected(*international)) {
        co_return *international;
    }
    if (lastRejected) {
        co_return *lastRejected;
    }
    co_return last;
}

QCoro::Task<core::ProviderFetchOutcome> KimiService::fetch()
{
    // Copied before the first await: `this` is not touched after it.
    base::Clock& clock = m_clock;
    base::Preferences& preferences = m_preferences;
    const KimiHosts hosts = m_hosts;
    const std::shared_ptr<base::SerialExecutor> logWorker = m_logWorker;
    const std::shared_ptr<KimiCodeLogs::LogCache> logCache = m_logCache;

    const keys::APIKeyStore store = m_keyStore;
    const std::optional<keys::APIKeyStore::Resolved> resolved = co_await store.resolved();
    const std::optional<QString> storeKey =
        resolved ? std::optional<QString>(resolved->key) : std::nullopt;
    const base::Instant start = clock.now();
    const QStringList tokens = codingTokens(start, storeKey);
    std::optional<Outcome> firstInvalid;
    std::optional<Outcome> firstOther;
    QList<QPair<QString, Outcome>> failures;
    for (const QString& token : tokens) {
        std::optional<Outcome> outcome = KimiCodingHold::shared().held(token, clock.now());
        const bool fresh = !outcome;
        if (fresh) {
            if (clock.now() - start > kCodingBudget) {
                if (!firstOther) {
                    firstOther = stateOnly(State::transient(
                        QStringLiteral("Kimi Code is slow to respond. Showing last known usage.")));
                }
                break;
            }
            if (!isSendableToken(token)) {
                // A token with a control character or blank never goes into a header.
                outcome = stateOnly(State::invalidKey(
                    QStringLiteral("A Kimi Code token holds a line break, a blank or another "
                                   "character that can't be sent. Sign in again with the Kimi "
                                   "Code CLI, or paste the key alone.")));
            } else {
                outcome = co_await codingUsage(token, hosts, clock);
            }
            if (outcome->state.kind() == State::Kind::Ok) {
                preferences.setDouble(kLastSuccessKey, clock.now().secondsSince1970);
                KimiCodingHold::shared().release(token);
                co_return *outcome;
            }
            if (outcome->state.message() == rateLimitSentence()) {
                co_return *outcome;
            }
        }
        std::optional<Outcome>& slot = isRejected(*outcome) ? firstInvalid : firstOther;
        if (!slot) {
            slot = *outcome;
        }
        if (fresh) {
            failures.append({token, *outcome});
        }
    }
    const base::Instant now = clock.now();
    if (tokens.isEmpty() && hadCodingSuccessWithin(preferences, kSignInGrace, now)) {
        firstOther = stateOnly(State::transient(QStringLiteral(
            "Couldn't read the Kimi Code sign-in just now. Showing last known usage.")));
    }
    if (hadCodingSuccessWithin(preferences, kKeepCoding, now)) {
        if (firstOther) {
            co_return *firstOther;
        }
        if (firstInvalid) {
            preferences.remove(kLastSuccessKey);
        }
    }
    KimiCodingHold::shared().record(failures, now);
    const std::optional<Outcome> coding = firstInvalid ? firstInvalid : firstOther;
    if (storeKey && !isCodingKey(*storeKey)) {
        if (const std::optional<QString> refusal =
                resolved->refusal(QStringLiteral("Your Moonshot API key"))) {
            co_return stateOnly(State::invalidKey(*refusal));
        }
        co_return co_await moonshotBalance(*storeKey, hosts, now);
    }
    // Named, not a temporary inside the co_await (g++ 12 destroys such closures twice).
    const auto readLogs = [now, logCache] { return logCache->localSnapshot(now); };
    const std::optional<core::ProviderUsageSnapshot> local = co_await logWorker->run(readLogs);
    if (local) {
        Outcome outcome;
        outcome.snapshot = *local;
        co_return outcome;
    }
    if (coding) {
        co_return *coding;
    }
    co_return stateOnly(
        State::needsKey(QStringLiteral("Sign in with the Kimi Code CLI, or paste a Kimi Code (") +
                        kCodingKeyPrefix + QStringLiteral("…) or Moonshot (") + kMoonshotKeyPrefix +
                        QStringLiteral("…) API key in Settings → Providers → Kimi.")));
}

} // namespace quillmere::providers::kimi
