#include "providers/qwen/QwenConsole.h"

#include "base/Json.h"
#include "providers/common/CookieHeader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

namespace quillmere::providers::qwen::QwenConsole {

namespace {

struct RegionConstants {
    const char* regionID;
    const char* action;
    const char* commodityCode;
    const char* consoleSite;
};

RegionConstants constantsOf(Region region)
{
    if (region == Region::chinaMainland) {
        return {"cn-beijing", "BroadScopeAspnGateway", "sfm_codingplan_public_cn",
                "BAILIAN_ALIYUN"};
    }
    return {"ap-southeast-1", "IntlBroadScopeAspnGateway", "sfm_codingplan_public_intl",
            "MODELSTUDIO_ALIBABACLOUD"};
}

QString regionID(Region region)
{
    return QString::fromLatin1(constantsOf(region).regionID);
}

QString gatewayAddress(Region region, const QwenHosts& hosts)
{
    return region == Region::chinaMainland ? hosts.chinaGateway : hosts.internationalGateway;
}

const QString kQwenApi =
    QStringLiteral("zeldaEasy.broadscope-bailian.codingPlan.queryCodingPlanInstanceInfoV2");

const QStringList& curlCookiePatterns()
{
    static const QStringList patterns = [] {
        const QStringList single = {
            QStringLiteral(R"re((?i)-H\s*'Cookie:\s*([^']+)')re"),
            QStringLiteral(R"re((?i)(?:^|\s)(?:--cookie|-b)\s*'([^']+)')re"),
            QStringLiteral(R"re((?i)\bcookie:\s*'([^']+)')re"),
        };
        QStringList ordered;
        for (const QString& pattern : single) {
            ordered.append(pattern);
            ordered.append(QString(pattern).replace(QLatin1Char('\''), QLatin1Char('"')));
        }
        return ordered;
    }();
    return patterns;
}

const QStringList kSignedOutMarkers = {
    QStringLiteral("notlogined"),    QStringLiteral("needlogin"),
    QStringLiteral("not_login"),     QStringLiteral("notlogin"),
    QStringLiteral("not login"),     QStringLiteral("please login"),
    QStringLiteral("please log in"), QStringLiteral("login required"),
    QStringLiteral("log in to"),     QStringLiteral("session expired"),
    QStringLiteral("unauthorized"),  QStringLiteral("forbidden"),
};
const QStringList kTokenProblemMarkers = {
    QStringLiteral("sec_token"),     QStringLiteral("sectoken"), QStringLiteral("illegal request"),
    QStringLiteral("invalid token"), QStringLiteral("csrf"),
};

bool containsAny(const QString& text, const QStringList& markers)
{
    for (const QString& marker : markers) {
        if (text.contains(marker)) {
            return true;
        }
    }
    return false;
}

QString joinedLower(const QString& code, const QString& message)
{
    return (code + QLatin1Char(' ') + message).toLower();
}

QByteArray percentEncoded(const QString& value)
{
    return QUrl::toPercentEncoding(value);
}

} // namespace

const QByteArray kBrowserUserAgent =
    QByteArrayLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 "
                      "(KHTML, like Gecko) Chrome/143.0.0.0 Safari/537.36");

QString toRaw(Region region)
{
    return region == Region::chinaMainland ? QStringLiteral("cn") : QStringLiteral("intl");
}

const QList<Region>& allRegions()
{
    static const QList<Region> regions{Region::international, Region::chinaMainland};
    return regions;
}

QString consoleAddress(Region region, const QwenHosts& hosts)
{
    return region == Region::chinaMainland ? hosts.chinaConsole : hosts.internationalConsole;
}

QString consoleHostName(Region region, const QwenHosts& hosts)
{
    return QUrl(consoleAddress(region, hosts)).host();
}

QString codingPlanPageURL(Region region, const QwenHosts& hosts)
{
    return consoleAddress(region, hosts) + QLatin1Char('/') + regionID(region) +
           QStringLiteral("/?tab=coding-plan#/efm/coding_plan");
}

QString codingPlanTabURL(Region region, const QwenHosts& hosts)
{
    return consoleAddress(region, hosts) + QLatin1Char('/') + regionID(region) +
           QStringLiteral("/?tab=coding-plan");
}

QString userInfoURL(Region region, const QwenHosts& hosts)
{
    return consoleAddress(region, hosts) + QStringLiteral("/tool/user/info.json");
}

std::optional<QUrl> gatewayURL(Region region, const QwenHosts& hosts)
{
    return providerUrl(gatewayAddress(region, hosts), QStringLiteral("/data/api.json"),
                       {{QStringLiteral("action"), QString::fromLatin1(constantsOf(region).action)},
                        {QStringLiteral("product"), QStringLiteral("sfm_bailian")},
                        {QStringLiteral("api"), kQwenApi},
                        {QStringLiteral("_v"), QStringLiteral("undefined")}});
}

std::optional<QString> normalizedCookie(const std::optional<QString>& pasted)
{
    if (!pasted) {
        return std::nullopt;
    }
    QString cookie = pasted->trimmed();
    if (cookie.isEmpty()) {
        return std::nullopt;
    }
    for (const QString& pattern : curlCookiePatterns()) {
        const QRegularExpressionMatch match = QRegularExpression(pattern).match(cookie);
        if (match.hasMatch() && !match.captured(1).trimmed().isEmpty()) {
            cookie = match.captured(1).trimmed();
            break;
        }
    }
    static const QRegularExpression headerName(QStringLiteral(R"re((?i)^\s*cookie:\s*)re"));
    cookie.remove(headerName);
    const bool quoted =
        cookie.size() > 1 &&
        ((cookie.startsWith(QLatin1Char('"')) && cookie.endsWith(QLatin1Char('"'))) ||
         (cookie.startsWith(QLatin1Char('\'')) && cookie.endsWith(QLatin1Char('\''))));
    if (quoted) {
        cookie = cookie.mid(1, cookie.size() - 2);
    }
    cookie = cookie.trimmed();
    if (cookie.isEmpty() || parseCookieHeader(cookie).isEmpty()) {
        return std::nullopt;
    }
    return cookie;
}

bool looksLikeConsoleCookie(const QString& cookie)
{
    bool ticket = false;
    bool identity = false;
    for (const auto& [name, value] : parseCookieHeader(cookie)) {
        const QString lowered = name.toLower();
        ticket = ticket || lowered == QLatin1StringView("login_aliyunid_ticket");
        identity = identity || lowered == QLatin1StringView("login_aliyunid_pk") ||
                   lowered == QLatin1StringView("login_current_pk") ||
                   lowered == QLatin1StringView("login_aliyunid");
    }
    return ticket && identity;
}

bool looksLikeAPIKey(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.toLower().startsWith(QLatin1StringView("sk-")) &&
           !trimmed.contains(QLatin1Char(';')) && !looksLikeConsoleCookie(trimmed);
}

std::optional<QString> cookieValue(const QString& name, const QString& cookie)
{
    const QString wanted = name.toLower();
    for (const auto& [pairName, value] : parseCookieHeader(cookie)) {
        if (pairName.toLower() == wanted) {
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        }
    }
    return std::nullopt;
}

bool looksSignedOut(const QString& code, const QString& message)
{
    return containsAny(joinedLower(code, message), kSignedOutMarkers);
}

bool looksLikeTokenProblem(const QString& code, const QString& message)
{
    return containsAny(joinedLower(code, message), kTokenProblemMarkers) &&
           !looksSignedOut(code, message);
}

std::optional<QString> secToken(const QString& page)
{
    static const QList<QRegularExpression> patterns = {
        QRegularExpression(QStringLiteral(R"re([?&]sec_token=([A-Za-z0-9_-]+))re")),
        QRegularExpression(QStringLiteral(R"re("sec_token"\s*:\s*"([^"]+)")re")),
        QRegularExpression(QStringLiteral(R"re(sec_token['"]?\s*[:=]\s*['"]([^'"]+)['"])re")),
        QRegularExpression(QStringLiteral(R"re(secToken['"]?\s*[:=]\s*['"]([^'"]+)['"])re")),
    };
    for (const QRegularExpression& pattern : patterns) {
        const QRegularExpressionMatch match = pattern.match(page);
        if (match.hasMatch() && !match.captured(1).trimmed().isEmpty()) {
            return match.captured(1).trimmed();
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> formBody(Region region, const QString& secToken,
                                   const std::optional<QString>& anonymousID,
                                   const QString& traceID, const QwenHosts& hosts)
{
    const RegionConstants constants = constantsOf(region);
    QJsonObject cornerstone{
        {QStringLiteral("feTraceId"), traceID},
        {QStringLiteral("feURL"), codingPlanPageURL(region, hosts)},
        {QStringLiteral("protocol"), QStringLiteral("V2")},
        {QStringLiteral("console"), QStringLiteral("ONE_CONSOLE")},
        {QStringLiteral("productCode"), QStringLiteral("p_efm")},
        {QStringLiteral("domain"), consoleHostName(region, hosts)},
        {QStringLiteral("consoleSite"), QString::fromLatin1(constants.consoleSite)},
        {QStringLiteral("userNickName"), QString()},
        {QStringLiteral("userPrincipalName"), QString()},
        {QStringLiteral("xsp_lang"), QStringLiteral("en-US")},
    };
    if (anonymousID && !anonymousID->isEmpty()) {
        cornerstone.insert(QStringLiteral("X-Anonymous-Id"), *anonymousID);
    }
    const QJsonObject question{
        {QStringLiteral("commodityCode"), QString::fromLatin1(constants.commodityCode)},
        {QStringLiteral("onlyLatestOne"), true},
    };
    const QJsonObject parameters{
        {QStringLiteral("Api"), kQwenApi},
        {QStringLiteral("V"), QStringLiteral("1.0")},
        {QStringLiteral("Data"),
         QJsonObject{{QStringLiteral("queryCodingPlanInstanceInfoRequest"), question},
                     {QStringLiteral("cornerstoneParam"), cornerstone}}},
    };
    // Every "/" goes out escaped as "\/": it only ever stands inside a JSON string, where the
    // escape means the same character.
    const QString json = QString::fromUtf8(base::json::compact(parameters))
                             .replace(QLatin1Char('/'), QStringLiteral("\\/"));
    return QByteArrayLiteral("params=") + percentEncoded(json) + QByteArrayLiteral("&region=") +
           percentEncoded(regionID(region)) + QByteArrayLiteral("&sec_token=") +
           percentEncoded(secToken);
}

std::optional<ProviderRequest> gatewayRequest(const QString& cookie, Region region,
                                              const QString& secToken, const QwenHosts& hosts)
{
    const std::optional<QUrl> url = gatewayURL(region, hosts);
    if (!url) {
        return std::nullopt;
    }
    const QString traceID = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    ProviderRequest request;
    request.url = *url;
    request.verb = QByteArrayLiteral("POST");
    request.credentialSession = true;
    request.body =
        formBody(region, secToken, cookieValue(QStringLiteral("cna"), cookie), traceID, hosts)
            .value_or(QByteArray());
    request.headers = {
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")},
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("*/*")},
        {QByteArrayLiteral("Cookie"), cookie.toUtf8()},
        {QByteArrayLiteral("X-Requested-With"), QByteArrayLiteral("XMLHttpRequest")},
        {QByteArrayLiteral("User-Agent"), kBrowserUserAgent},
        {QByteArrayLiteral("Origin"), consoleAddress(region, hosts).toUtf8()},
        {QByteArrayLiteral("Referer"), codingPlanTabURL(region, hosts).toUtf8()},
    };
    for (const char* name : {"login_aliyunid_csrf", "XSRF-TOKEN", "csrf"}) {
        if (const std::optional<QString> csrf = cookieValue(QString::fromLatin1(name), cookie)) {
            request.headers.append({QByteArrayLiteral("x-xsrf-token"), csrf->toUtf8()});
            request.headers.append({QByteArrayLiteral("x-csrf-token"), csrf->toUtf8()});
            break;
        }
    }
    return request;
}

} // namespace quillmere::providers::qwen::QwenConsole
