#pragma once

#include "base/Instant.h"
#include "providers/common/ProviderRequest.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace quillmere::providers::qwen {

// Alibaba Model Studio's console of each region; the gateway answers on the console's host.
// Tests point them at loopback servers.
struct QwenHosts {
    QString internationalConsole = QStringLiteral("https://modelstudio.console.alibabacloud.com");
    QString internationalGateway = QStringLiteral("https://modelstudio.console.alibabacloud.com");
    QString chinaConsole = QStringLiteral("https://bailian.console.aliyun.com");
    QString chinaGateway = QStringLiteral("https://bailian.console.aliyun.com");
};

// What the Qwen provider knows of the console session: the regions, a pasted cookie, the
// gateway request and the tolerant readers of the console's loosely shaped replies. Pure; any
// thread. Cookies are secrets: nothing here logs them.
namespace QwenConsole {

enum class Region { international, chinaMainland };

QString toRaw(Region region); // "intl", "cn"
const QList<Region>& allRegions();

QString consoleAddress(Region region, const QwenHosts& hosts);
// The console's host name, as the gateway's parameters name it.
QString consoleHostName(Region region, const QwenHosts& hosts);
QString codingPlanPageURL(Region region, const QwenHosts& hosts);
QString codingPlanTabURL(Region region, const QwenHosts& hosts);
QString userInfoURL(Region region, const QwenHosts& hosts);
std::optional<QUrl> gatewayURL(Region region, const QwenHosts& hosts);

// The Cookie header value of a paste (a header, "Cookie: …", or a whole Copy-as-cURL
// command), or nullopt when it holds no name=value pair.
std::optional<QString> normalizedCookie(const std::optional<QString>& text);
bool looksLikeConsoleCookie(const QString& cookie);
bool looksLikeAPIKey(const QString& text);
// The first pair of that name (any case) decides: its value when not empty.
std::optional<QString> cookieValue(const QString& name, const QString& cookie);
bool looksSignedOut(const QString& code, const QString& message);
bool looksLikeTokenProblem(const QString& code, const QString& message);
std::optional<QString> secToken(const QString& page);

extern const QByteArray kBrowserUserAgent;

std::optional<QByteArray> formBody(Region region, const QString& secToken,
                                   const std::optional<QString>& anonymousID,
                                   const QString& traceID, const QwenHosts& hosts);
// The gateway's Coding Plan question; nullopt when the address cannot be formed.
std::optional<ProviderRequest> gatewayRequest(const QString& cookie, Region region,
                                              const QString& secToken, const QwenHosts& hosts);

// --- replies ---

// Readers stop descending below this depth (the value handed in is depth 0).
constexpr int kMaxDepth = 11;

struct Success {
    QJsonObject payload;
    bool operator==(const Success&) const = default;
};
struct Failure {
    QString code;
    QString message;
    bool operator==(const Failure&) const = default;
};
using GatewayReply = std::variant<Success, Failure>;

struct Window {
    QString id;
    QString label;
    QStringList used;
    QStringList total;
    QStringList reset;
};
const QList<Window>& windows();

// Texts holding JSON objects or arrays, replaced by what they hold, down to kMaxDepth.
QJsonValue expandingJSONStrings(const QJsonValue& value, int depth = 0);
std::optional<QJsonValue> value(const QStringList& keys, const QJsonValue& in);
std::optional<QJsonObject> dictionaryUnder(const QStringList& keys, const QJsonValue& in);
std::optional<QJsonObject> dictionaryContaining(const QStringList& keys, const QJsonValue& in);
std::optional<QList<QJsonObject>> dictionariesUnder(const QStringList& keys, const QJsonValue& in);
std::optional<QString> text(const std::optional<QJsonValue>& value);
std::optional<double> number(const std::optional<QJsonValue>& value);
// Milliseconds or seconds since 1970, ISO 8601, or Shanghai wall-clock text.
std::optional<base::Instant> date(const std::optional<QJsonValue>& value);
GatewayReply parseReply(const QJsonValue& reply);
std::optional<QJsonObject> bestInstance(const QList<QJsonObject>& instances, base::Instant now);
std::optional<QJsonObject> quotaInfo(const QJsonValue& payload, base::Instant now);
std::optional<QString> planName(const QJsonValue& payload, base::Instant now);

} // namespace QwenConsole

} // namespace quillmere::providers::qwen
