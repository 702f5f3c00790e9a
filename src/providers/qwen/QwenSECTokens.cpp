#include "providers/qwen/QwenSECTokens.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Utf8.h"

#include <QHashFunctions>
#include <QJsonDocument>
#include <QUrl>

namespace quillmere::providers::qwen {

namespace {

QString qwenCacheKey(const QString& cookie, QwenConsole::Region region)
{
    // Keys never leave the process, so the seeded in-process hash is enough.
    return QwenConsole::toRaw(region) + QLatin1Char('#') + QString::number(qHash(cookie));
}

} // namespace

QwenSECTokens::QwenSECTokens(base::Clock& clock, QwenHosts hosts)
    : m_clock(clock)
    , m_hosts(std::move(hosts))
{
}

QwenSECTokens& QwenSECTokens::shared()
{
    static QwenSECTokens* const instance = new QwenSECTokens(base::Clock::system());
    return *instance;
}

QCoro::Task<std::optional<QString>> QwenSECTokens::token(QString cookie, QwenConsole::Region region,
                                                         bool forceRefresh)
{
    const QString key = qwenCacheKey(cookie, region);
    const base::Instant now = m_clock.now();
    const auto cached = m_cache.constFind(key);
    if (!forceRefresh && cached != m_cache.constEnd()) {
        const double age = now.secondsSince1970 - cached->resolvedAt.secondsSince1970;
        if (cached->token && age < kTokenSeconds) {
            co_return cached->token;
        }
        if (!cached->token && age < kFailureSeconds) {
            co_return std::nullopt;
        }
    }
    const QwenHosts hosts = m_hosts;
    std::optional<QString> token = co_await resolve(cookie, region, hosts);
    // The cache lives as long as the process (or the test that made it).
    if (!token && !forceRefresh) {
        token = QwenConsole::cookieValue(QStringLiteral("sec_token"), cookie);
        if (!token) {
            token = QwenConsole::cookieValue(QStringLiteral("secToken"), cookie);
        }
        if (!token && m_cache.contains(key)) {
            token = m_cache.value(key).token;
        }
    }
    m_cache.insert(key, Entry{token, now});
    co_return token;
}

QCoro::Task<std::optional<QString>>
QwenSECTokens::resolve(QString cookie, QwenConsole::Region region, QwenHosts hosts)
{
    const QByteArray cookieBytes = cookie.toUtf8();
    ProviderRequest page;
    page.url = QUrl(QwenConsole::codingPlanPageURL(region, hosts));
    page.credentialSession = true;
    page.headers = {
        {QByteArrayLiteral("Cookie"), cookieBytes},
        {QByteArrayLiteral("User-Agent"), QwenConsole::kBrowserUserAgent},
        {QByteArrayLiteral("Accept"),
         QByteArrayLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8")},
    };
    if (page.url.isValid() && !page.url.host().isEmpty()) {
        const ProviderReply reply = co_await sendProviderRequest(std::move(page));
        if (reply.failure == ProviderReply::Failure::none && reply.status == 200) {
            const std::optional<QString> text = base::strictUtf8(reply.body);
            if (const std::optional<QString> found =
                    text ? QwenConsole::secToken(*text) : std::nullopt) {
                co_return found;
            }
        }
    }
    ProviderRequest info;
    info.url = QUrl(QwenConsole::userInfoURL(region, hosts));
    info.credentialSession = true;
    info.headers = {
        {QByteArrayLiteral("Cookie"), cookieBytes},
        {QByteArrayLiteral("User-Agent"), QwenConsole::kBrowserUserAgent},
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json, text/plain, */*")},
        {QByteArrayLiteral("Referer"),
         (QwenConsole::consoleAddress(region, hosts) + QLatin1Char('/')).toUtf8()},
    };
    if (!info.url.isValid() || info.url.host().isEmpty()) {
        co_return std::nullopt;
    }
    const ProviderReply reply = co_await sendProviderRequest(std::move(info));
    if (reply.failure != ProviderReply::Failure::none || reply.status != 200) {
        co_return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
    if (error.error != QJsonParseError::NoError) {
        co_return std::nullopt;
    }
    const QJsonValue root =
        document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    const QJsonValue expanded = QwenConsole::expandingJSONStrings(root);
    co_return QwenConsole::text(
        QwenConsole::value({QStringLiteral("secToken"), QStringLiteral("sec_token")}, expanded));
}

} // namespace quillmere::providers::qwen
