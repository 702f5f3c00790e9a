// The grok command line's sign-in file: its entries, their expiry, renewal and write-back.
#include "base/Files.h"
#include "base/Json.h"
#include "providers/common/JwtPayload.h"
#include "providers/common/ProviderRequest.h"
#include "providers/grok/GrokService.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QUrl>

#include <cmath>

namespace quillmere::providers::grok {

namespace {

constexpr qint64 kGrokAuthFileLimit = 4 << 20;
constexpr double kAssumedLifetime = 3600.0;

QString grokTrimmed(const QJsonValue& value)
{
    return value.isString() ? value.toString().trimmed() : QString();
}

// The file's bytes, unless it is missing, a symbolic link or too large.
std::optional<QByteArray> grokAuthBytes(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile()) {
        return std::nullopt;
    }
    return base::readFile(path, kGrokAuthFileLimit);
}

} // namespace

std::optional<QJsonObject> GrokService::readAuthFile(const QString& path)
{
    const std::optional<QByteArray> bytes = base::readFile(path, kGrokAuthFileLimit);
    return bytes ? base::json::parseObject(*bytes) : std::nullopt;
}

QList<GrokService::Entry> GrokService::usableEntries(const QJsonObject& file)
{
    QList<Entry> entries;
    for (auto it = file.begin(); it != file.end(); ++it) {
        if (!it.value().isObject()) {
            continue;
        }
        const QJsonObject dict = it.value().toObject();
        if (!grokTrimmed(dict.value(QLatin1StringView("key"))).isEmpty()) {
            entries.append(Entry{it.key(), dict});
        }
    }
    return entries;
}

bool GrokService::isCursorManaged(const Entry& entry, const QString& cursorDomain)
{
    if (entry.entryKey.toLower().startsWith(QLatin1StringView("cursor::"))) {
        return true;
    }
    const QJsonValue issuer = entry.dict.value(QLatin1StringView("oidc_iss"));
    if (!issuer.isString()) {
        return false;
    }
    const QUrl url(issuer.toString().trimmed(), QUrl::StrictMode);
    const QString host = url.isValid() ? url.host().toLower() : QString();
    if (host.isEmpty()) {
        return false;
    }
    const QString domain = cursorDomain.toLower();
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

std::optional<base::Instant> GrokService::jwtExpiry(const QString& token)
{
    const QStringList pieces = token.split(QLatin1Char('.'));
    if (pieces.size() < 2) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> claims = jwtPayload(pieces[1]);
    const QJsonValue exp = claims ? claims->value(QLatin1StringView("exp")) : QJsonValue();
    if (!exp.isDouble()) {
        return std::nullopt;
    }
    return base::Instant::fromSecondsSince1970(exp.toDouble());
}

std::optional<base::Instant> GrokService::expiry(const Entry& entry)
{
    if (std::optional<base::Instant> fromToken =
            jwtExpiry(grokTrimmed(entry.dict.value(QLatin1StringView("key"))))) {
        return fromToken;
    }
    for (const char* member : {"expires_at", "expires"}) {
        const QJsonValue value = entry.dict.value(QLatin1StringView(member));
        if (value.isString()) {
            if (std::optional<base::Instant> parsed =
                    base::Instant::fromIso8601(value.toString())) {
                return parsed;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> GrokService::refreshToken(const QJsonObject& entry)
{
    for (const char* member : {"refresh_token", "refresh"}) {
        const QString token = grokTrimmed(entry.value(QLatin1StringView(member)));
        if (!token.isEmpty()) {
            return token;
        }
    }
    return std::nullopt;
}

QString GrokService::clientID(const QString& entryKey, const QJsonObject& entry,
                              const QString& fallback)
{
    const QString configured = grokTrimmed(entry.value(QLatin1StringView("oidc_client_id")));
    if (!configured.isEmpty()) {
        return configured;
    }
    const QStringList pieces = entryKey.split(QStringLiteral("::"), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? fallback : pieces.back();
}

QCoro::Task<std::optional<QString>>
GrokService::refreshAccessToken(QString path, Entry entry, GrokHosts hosts, base::Instant now)
{
    const std::optional<QString> refresh = refreshToken(entry.dict);
    const std::optional<QUrl> url = providerUrl(hosts.auth, QStringLiteral("/oauth2/token"));
    if (!refresh || !url) {
        co_return std::nullopt;
    }
    // Every value fully percent-encoded, so a "+" or "&" in a token stays inside its field.
    const auto field = [](const char* name, const QString& value) {
        return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
    };
    ProviderRequest request;
    request.url = *url;
    request.verb = QByteArrayLiteral("POST");
    request.body = field("grant_type", QStringLiteral("refresh_token")) + '&' +
                   field("client_id", clientID(entry.entryKey, entry.dict, hosts.clientID)) + '&' +
                   field("refresh_token", *refresh);
    request.headers = {{QByteArrayLiteral("Content-Type"),
                        QByteArrayLiteral("application/x-www-form-urlencoded")}};
    const ProviderReply reply = co_await sendProviderRequest(std::move(request));
    const std::optional<QJsonObject> json =
        reply.isSuccess() ? base::json::parseObject(reply.body) : std::nullopt;
    const QString access =
        json ? grokTrimmed(json->value(QLatin1StringView("access_token"))) : QString();
    if (access.isEmpty()) {
        co_return std::nullopt;
    }
    const auto optionalText = [&json](const char* member) {
        const QString text = grokTrimmed(json->value(QLatin1StringView(member)));
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    const QJsonValue expiresIn = json->value(QLatin1StringView("expires_in"));
    writeBackTokens(
        path, entry, access, optionalText("refresh_token"), optionalText("id_token"),
        expiresIn.isDouble() ? std::optional<double>(expiresIn.toDouble()) : std::nullopt, now);
    co_return access;
}

bool GrokService::writeBackTokens(const QString& path, const Entry& entry,
                                  const QString& accessToken,
                                  const std::optional<QString>& refreshToken,
                                  const std::optional<QString>& idToken,
                                  std::optional<double> expiresIn, base::Instant now)
{
    // A file that is gone stays gone: grok logged out, and a renewed token must not bring the
    // sign-in back.
    const std::optional<QByteArray> before = grokAuthBytes(path);
    if (!before) {
        return false;
    }
    std::optional<QJsonObject> file = base::json::parseObject(*before);
    if (!file) {
        return false;
    }
    const QJsonValue stored = file->value(entry.entryKey);
    QJsonObject dict = stored.isObject() ? stored.toObject() : entry.dict;
    dict.insert(QStringLiteral("key"), accessToken);
    if (refreshToken) {
        dict.insert(QStringLiteral("refresh_token"), *refreshToken);
    }
    if (idToken) {
        dict.insert(QStringLiteral("id_token"), *idToken);
    }
    base::Instant expires = now + kAssumedLifetime;
    if (expiresIn && std::isfinite(*expiresIn) && *expiresIn > 0.0) {
        expires = now + *expiresIn;
    } else if (const std::optional<base::Instant> fromToken = jwtExpiry(accessToken)) {
        expires = *fromToken;
    }
    dict.insert(QStringLiteral("expires_at"), expires.toIso8601WithFraction());
    file->insert(entry.entryKey, dict);
    const QByteArray bytes = QJsonDocument(*file).toJson(QJsonDocument::Indented);
    // grok may have rewritten the file meanwhile; its own write wins.
    if (grokAuthBytes(path) != before) {
        return false;
    }
    return base::writeFileAtomically(path, bytes).isOk();
}

} // namespace quillmere::providers::grok
