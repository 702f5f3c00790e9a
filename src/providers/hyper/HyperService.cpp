#include "providers/hyper/HyperService.h"

#include "base/Clock.h"
#include "base/Files.h"
#include "base/Json.h"
#include "base/Paths.h"
#include "base/Utf8.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/common/ProviderRequest.h"
#include "providers/keys/KeyedBalanceRequest.h"

#include <QFile>
#include <QProcessEnvironment>

#include <cmath>

namespace quillmere::providers::hyper {

namespace {

using State = core::ProviderConnectionState;
using core::ProviderMeter;

constexpr double kCreditWorth = 0.05;
constexpr double kExpiryMargin = 60.0;
// Data files of these tools are small; a larger one is not read.
constexpr qint64 kMaxAuthFileBytes = 1024 * 1024;

std::optional<QString> readUtf8File(const QString& path)
{
    QFile file;
    if (!base::openRegularFile(file, path, base::Links::follow)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.read(kMaxAuthFileBytes + 1);
    if (bytes.size() > kMaxAuthFileBytes) {
        return std::nullopt;
    }
    return base::strictUtf8(bytes);
}

bool isCrushFile(const QString& path)
{
    return path.endsWith(QLatin1StringView("crush.json"));
}

QJsonObject objectAt(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1StringView(key)).toObject();
}

} // namespace

HyperService::HyperService(base::Clock& clock, HyperHosts hosts)
    : m_clock(clock)
    , m_hosts(std::move(hosts))
    , m_keyStore(makeKeyStore(clock))
{
}

keys::APIKeyStore HyperService::makeKeyStore(base::Clock& clock)
{
    keys::APIKeyStore store;
    store.account = QStringLiteral("hyper");
    store.environmentNames = {QStringLiteral("HYPER_API_KEY")};
    store.configPaths = keyFileCandidates();
    store.configKeyParser = [&clock](const QString& text) -> std::optional<QString> {
        const AuthResult result = parseAuthFile(text, clock.now());
        if (const Key* key = std::get_if<Key>(&result)) {
            return key->key;
        }
        return std::nullopt;
    };
    return store;
}

QStringList HyperService::keyFileCandidates()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString crushData = environment.value(QStringLiteral("CRUSH_GLOBAL_DATA"));
    const QString dataHome = environment.value(QStringLiteral("XDG_DATA_HOME"));
    const QString home = base::paths::home();
    QStringList candidates;
    const auto add = [&candidates](const QString& path) {
        if (!candidates.contains(path)) {
            candidates.append(path);
        }
    };
    if (!crushData.isEmpty()) {
        add(crushData + QStringLiteral("/crush.json"));
    }
    if (!dataHome.isEmpty()) {
        add(dataHome + QStringLiteral("/crush/crush.json"));
    }
    add(home + QStringLiteral("/.local/share/crush/crush.json"));
    if (!dataHome.isEmpty()) {
        add(dataHome + QStringLiteral("/opencode/auth.json"));
    }
    add(home + QStringLiteral("/.local/share/opencode/auth.json"));
    return candidates;
}

std::optional<QString> HyperService::keyValue(const QJsonValue& value)
{
    const QString text = value.isString() ? value.toString().trimmed() : QString();
    if (text.isEmpty() || text.startsWith(QLatin1Char('$'))) {
        return std::nullopt;
    }
    return text;
}

std::optional<double> HyperService::number(const QJsonValue& value)
{
    if (value.isString()) {
        return base::json::looseDouble(QJsonValue(value.toString().trimmed()));
    }
    return value.isDouble() ? base::json::looseDouble(value) : std::nullopt;
}

HyperService::AuthResult HyperService::crushProviderKey(const QJsonObject& hyper, base::Instant now)
{
    const std::optional<QString> apiKey = keyValue(hyper.value(QLatin1StringView("api_key")));
    const QJsonValue oauthValue = hyper.value(QLatin1StringView("oauth"));
    const std::optional<QJsonObject> oauth =
        oauthValue.isObject() ? std::optional<QJsonObject>(oauthValue.toObject()) : std::nullopt;
    const std::optional<QString> token =
        oauth ? keyValue(oauth->value(QLatin1StringView("access_token"))) : std::nullopt;
    if (apiKey && (!token || *token != *apiKey)) {
        return Key{*apiKey};
    }
    if (!oauth || !token) {
        return NoKey{};
    }
    const double expiry = number(oauth->value(QLatin1StringView("expires_at"))).value_or(0.0);
    if (expiry > now.secondsSince1970 + kExpiryMargin) {
        return Key{*token};
    }
    return ExpiredSignIn{};
}

HyperService::AuthResult HyperService::parseAuthFile(const QString& text, base::Instant now)
{
    if (!text.contains(QLatin1StringView("hyper"))) {
        return NoKey{};
    }
    const std::optional<QJsonObject> json = base::json::parseObject(text.toUtf8());
    if (!json) {
        return NoKey{};
    }
    const QJsonValue providers = json->value(QLatin1StringView("providers"));
    if (providers.isObject() && providers.toObject().value(QLatin1StringView("hyper")).isObject()) {
        return crushProviderKey(objectAt(providers.toObject(), "hyper"), now);
    }
    const QJsonValue hyper = json->value(QLatin1StringView("hyper"));
    if (!hyper.isObject()) {
        return NoKey{};
    }
    const QJsonObject entry = hyper.toObject();
    const QJsonValue type = entry.value(QLatin1StringView("type"));
    if (!type.isString() || type.toString() != QLatin1StringView("api")) {
        return NoKey{};
    }
    if (const std::optional<QString> key = keyValue(entry.value(QLatin1StringView("key")))) {
        return Key{*key};
    }
    return NoKey{};
}

std::optional<HyperService::Balance> HyperService::balance(const QJsonObject& reply)
{
    if (const std::optional<double> credits = number(reply.value(QLatin1StringView("balance")))) {
        return Balance{*credits, false};
    }
    if (const std::optional<double> usd = number(reply.value(QLatin1StringView("balance_usd")))) {
        return Balance{*usd, true};
    }
    return std::nullopt;
}

QList<ProviderMeter> HyperService::meters(double balance, bool isUSD)
{
    QList<ProviderMeter> list;
    if (isUSD) {
        ProviderMeter dollars;
        dollars.id = QStringLiteral("balance");
        dollars.label = QStringLiteral("Balance");
        dollars.kind = ProviderMeter::Kind::DollarValue;
        dollars.used = balance;
        list.append(dollars);
    } else {
        ProviderMeter credits;
        credits.id = QStringLiteral("balance");
        credits.label = QStringLiteral("Hypercredits");
        credits.kind = ProviderMeter::Kind::Count;
        credits.used = balance;
        list.append(credits);
        ProviderMeter worth;
        worth.id = QStringLiteral("worth");
        worth.label = QStringLiteral("Worth");
        worth.kind = ProviderMeter::Kind::DollarValue;
        worth.used = balance * kCreditWorth;
        list.append(worth);
    }
    if (balance <= 0.0) {
        ProviderMeter status;
        status.id = QStringLiteral("status");
        status.label = QStringLiteral("Requests");
        status.kind = ProviderMeter::Kind::Text;
        status.text = QStringLiteral("Out of credits");
        status.textColorHex = QStringLiteral("FF9F0A");
        list.append(status);
    }
    return list;
}

bool HyperService::hasExpiredCrushSignIn(base::Instant now)
{
    for (const QString& path : keyFileCandidates()) {
        if (!isCrushFile(path)) {
            continue;
        }
        const std::optional<QString> text = readUtf8File(path);
        if (text && std::holds_alternative<ExpiredSignIn>(parseAuthFile(*text, now))) {
            return true;
        }
    }
    return false;
}

std::optional<HyperService::KeySource> HyperService::detectedKeySource(base::Instant now)
{
    for (const QString& path : keyFileCandidates()) {
        const std::optional<QString> text = readUtf8File(path);
        if (text && std::holds_alternative<Key>(parseAuthFile(*text, now))) {
            return isCrushFile(path) ? KeySource::crush : KeySource::openCode;
        }
    }
    return std::nullopt;
}

bool HyperService::isConfigured() const
{
    return m_keyStore.status() != keys::APIKeyStore::Status::notSet;
}

QCoro::Task<core::ProviderFetchOutcome> HyperService::fetch()
{
    // Copied before the first await: `this` is not touched after it.
    base::Clock& clock = m_clock;
    const HyperHosts hosts = m_hosts;
    const keys::APIKeyStore store = m_keyStore;
    keys::KeyedBalanceTexts texts{
        [&clock, hosts] {
            return hasExpiredCrushSignIn(clock.now())
                       ? QStringLiteral(
                             "Your Hyper sign-in in Crush has expired. Run Crush once to "
                             "renew it, or paste an API key from ") +
                             hosts.console +
                             QStringLiteral(" in Settings → Providers → Charm Hyper.")
                       : QStringLiteral("Add a Hyper API key in Settings → Providers → Charm Hyper "
                                        "(or set HYPER_API_KEY). Create one at ") +
                             hosts.console + QLatin1Char('.');
        },
        QStringLiteral("Your Hyper API key"), QStringLiteral("Hyper")};
    const std::optional<QUrl> url = providerUrl(hosts.api, QStringLiteral("/v1/credits"));
    const keys::KeyedReply keyed = co_await keys::sendKeyedBalanceRequest(store, url, texts);
    core::ProviderFetchOutcome outcome;
    if (keyed.ending) {
        outcome.state = *keyed.ending;
        co_return outcome;
    }
    if (keyed.reply.status == 401 || keyed.reply.status == 403) {
        outcome.state = State::invalidKey(QStringLiteral("Hyper did not accept this key. Create a "
                                                         "new one at ") +
                                          hosts.console +
                                          QStringLiteral(", or sign in to Hyper again in Crush."));
        co_return outcome;
    }
    co_return keys::keyedBalanceOutcome(
        keyed.reply,
        [](const QJsonObject& json) -> std::optional<QList<ProviderMeter>> {
            const std::optional<Balance> reading = balance(json);
            return reading ? std::optional(meters(reading->value, reading->isUSD)) : std::nullopt;
        },
        QStringLiteral("Hyper credits"), clock.now());
}

} // namespace quillmere::providers::hyper
