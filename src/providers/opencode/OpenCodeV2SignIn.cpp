#include "providers/opencode/OpenCodeV2SignIn.h"

#include "base/Json.h"
#include "platform/ReadOnlyDatabase.h"
#include "providers/opencode/OpenCodeHosts.h"

#include <QJsonObject>
#include <QSet>
#include <QUrl>
#include <QVariant>

namespace quillmere::providers::opencode {

namespace {

constexpr const char* kCredentialTableQuery =
    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'credential';";
// Every "opencode" row before every "opencode-go" row, then the active, newest, highest id.
constexpr const char* kCredentialQuery =
    "SELECT id, integration_id, value FROM credential WHERE integration_id IN ('opencode', "
    "'opencode-go') ORDER BY integration_id = 'opencode' DESC, active DESC, time_created DESC, "
    "id DESC;";

QString openCodeHostOf(const QString& base)
{
    return QUrl(base).host().toLower();
}

std::optional<QString> openCodeText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

QString OpenCodeV2Login::debugDescription() const
{
    return QStringLiteral("OpenCodeV2Login(rowID: ") + rowID + QStringLiteral(", orgID: ") +
           orgID.value_or(QStringLiteral("nil")) + QLatin1Char(')');
}

bool OpenCodeV2Login::isOpenCodeServer(const QString& url, const OpenCodeHosts& hosts)
{
    const QUrl parsed(url, QUrl::StrictMode);
    // Only a scheme other than https rules a row out; an address without one is judged by its
    // host alone.
    if (!parsed.isValid() ||
        (!parsed.scheme().isEmpty() && parsed.scheme().toLower() != QLatin1StringView("https"))) {
        return false;
    }
    const QString host = parsed.host().toLower();
    return host == openCodeHostOf(hosts.service) || host == openCodeHostOf(hosts.console);
}

std::optional<OpenCodeV2Login> OpenCodeV2Login::parse(const QString& rowID, const QString& value,
                                                      const OpenCodeHosts& hosts)
{
    const std::optional<QJsonObject> object = base::json::parseObject(value.toUtf8());
    if (!object) {
        return std::nullopt;
    }
    const QJsonValue metadataValue = object->value(QLatin1StringView("metadata"));
    const std::optional<QJsonObject> metadata =
        metadataValue.isObject() ? std::optional(metadataValue.toObject()) : std::nullopt;
    if (metadata) {
        // A row of another OpenCode server is not ours to send to OpenCode.
        const std::optional<QString> server = openCodeText(*metadata, "server");
        if (server && !isOpenCodeServer(*server, hosts)) {
            return std::nullopt;
        }
    }
    const std::optional<QString> type = openCodeText(*object, "type");
    if (!type) {
        return std::nullopt;
    }
    OpenCodeV2Login login;
    login.rowID = rowID;
    if (*type == QLatin1StringView("oauth")) {
        login.isOAuth = true;
        login.token = openCodeText(*object, "access").value_or(QString());
        const QJsonValue expires = object->value(QLatin1StringView("expires"));
        if (expires.isDouble() && expires.toDouble() > 0.0) {
            // OpenCode stores milliseconds.
            login.expiresAt = base::Instant::fromMilliseconds(expires.toDouble());
        }
    } else if (*type == QLatin1StringView("key")) {
        login.token = openCodeText(*object, "key").value_or(QString());
    } else {
        return std::nullopt;
    }
    if (login.token.isEmpty()) {
        return std::nullopt;
    }
    if (metadata) {
        const std::optional<QString> org = openCodeText(*metadata, "orgID");
        if (org && !org->isEmpty()) {
            login.orgID = *org;
        }
    }
    return login;
}

std::optional<OpenCodeV2SignIn> OpenCodeV2SignIn::read(const platform::ReadOnlyDatabase& database,
                                                       const OpenCodeHosts& hosts)
{
    const std::optional<QList<QVariantList>> table = database.rows(kCredentialTableQuery, {});
    if (!table) {
        return std::nullopt;
    }
    if (table->isEmpty()) {
        return of(Kind::v1);
    }
    const std::optional<QList<QVariantList>> rows = database.rows(kCredentialQuery, {});
    if (!rows) {
        return std::nullopt;
    }
    QSet<QString> seen;
    std::optional<OpenCodeV2Login> goCandidate;
    std::optional<OpenCodeV2Login> keyCandidate;
    for (const QVariantList& row : *rows) {
        if (row.size() < 3 || row[0].isNull() || row[1].isNull()) {
            continue;
        }
        const QString integration = row[1].toString();
        // Only the first row of each integration counts, usable or not.
        if (seen.contains(integration)) {
            continue;
        }
        seen.insert(integration);
        const std::optional<OpenCodeV2Login> login =
            OpenCodeV2Login::parse(row[0].toString(), row[2].toString(), hosts);
        if (!login) {
            continue;
        }
        if (integration == QLatin1StringView("opencode")) {
            if (!login->isOAuth) {
                keyCandidate = login;
            } else if (login->orgID) {
                return of(*login);
            }
        } else {
            goCandidate = login;
        }
    }
    if (goCandidate) {
        return of(*goCandidate);
    }
    return keyCandidate ? of(*keyCandidate) : of(Kind::signedOut);
}

} // namespace quillmere::providers::opencode
