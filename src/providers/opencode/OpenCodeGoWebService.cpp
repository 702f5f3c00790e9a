#include "providers/opencode/OpenCodeGoWebService.h"

#include "base/Preferences.h"
#include "base/Utf8.h"
#include "providers/common/ProviderRequest.h"
#include "providers/keys/APIKeyStore.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <utility>

namespace quillmere::providers::opencode {

namespace {

using Kind = OpenCodeGoWindow::Kind;
using Windows = QList<OpenCodeGoWindow>;

const struct {
    const char* key;
    Kind kind;
} kOpenCodePageWindows[] = {
    {"rollingUsage", Kind::FiveHour},
    {"weeklyUsage", Kind::Weekly},
    {"monthlyUsage", Kind::Monthly},
};

constexpr const char* kOpenCodePageAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/143.0.0.0 Safari/537.36";
constexpr const char* kOpenCodePageAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

// What may stand in the page's address: letters, digits, "-" and "_" keep to one path segment;
// a "/", "?", "#" or "%" could leave the workspace path.
bool isSafeWorkspaceID(const QString& id)
{
    static const QRegularExpression safe(QStringLiteral("^wrk_[A-Za-z0-9_-]+$"));
    return safe.match(id).hasMatch();
}

} // namespace

OpenCodeGoWebService::OpenCodeGoWebService(OpenCodeHosts hosts, base::Preferences& preferences,
                                           QObject* parent)
    : QObject(parent)
    , m_hosts(std::move(hosts))
    , m_preferences(preferences)
{
}

OpenCodeGoWebService::~OpenCodeGoWebService() = default;

std::optional<QString> OpenCodeGoWebService::normalizeCookie(const std::optional<QString>& text)
{
    const QString trimmed = text ? text->trimmed() : QString();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    QStringList kept;
    for (const QString& raw : trimmed.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString piece = raw.trimmed();
        const QString name = piece.section(QLatin1Char('='), 0, 0).trimmed().toLower();
        if (name == QLatin1StringView("auth") || name == QLatin1StringView("__host-auth")) {
            kept.append(piece);
        }
    }
    if (!kept.isEmpty()) {
        return kept.join(QStringLiteral("; "));
    }
    if (!trimmed.contains(QLatin1Char('='))) {
        return QStringLiteral("auth=") + trimmed;
    }
    return std::nullopt;
}

std::optional<QString> OpenCodeGoWebService::workspaceID(const std::optional<QString>& text)
{
    const QString trimmed = text ? text->trimmed() : QString();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    if (trimmed.startsWith(QLatin1StringView("wrk_")) && trimmed.size() > 4) {
        return trimmed;
    }
    return firstCapture(QStringLiteral("(wrk_[A-Za-z0-9]+)"), trimmed);
}

std::optional<QString>
OpenCodeGoWebService::configuredWorkspaceID(const base::Preferences& preferences)
{
    // A stored text, even an empty one, wins over the environment.
    std::optional<QString> text = preferences.string(QStringLiteral("QM.opencode.go.workspaceID"));
    if (!text && qEnvironmentVariableIsSet("OPENCODE_GO_WORKSPACE_ID")) {
        text = qEnvironmentVariable("OPENCODE_GO_WORKSPACE_ID");
    }
    return workspaceID(text);
}

QCoro::Task<std::optional<QString>> OpenCodeGoWebService::configuredCookie() const
{
    const keys::APIKeyStore store = keys::APIKeyStore::openCodeGoCookie();
    const std::optional<QString> raw = co_await store.resolvedKey();
    co_return normalizeCookie(raw);
}

QCoro::Task<bool> OpenCodeGoWebService::isConfigured() const
{
    const bool hasWorkspace = configuredWorkspaceID(m_preferences).has_value();
    const std::optional<QString> cookie = co_await configuredCookie();
    co_return hasWorkspace&& cookie.has_value();
}

std::optional<Windows> OpenCodeGoWebService::cachedFor(const QString& key) const
{
    return m_cache && m_cache->key == key ? std::optional(m_cache->windows) : std::nullopt;
}

QCoro::Task<std::optional<Windows>> OpenCodeGoWebService::windows(base::Instant now)
{
    QPointer<OpenCodeGoWebService> self(this);
    const std::optional<QString> cookie = co_await configuredCookie();
    if (!self) {
        co_return std::nullopt;
    }
    const std::optional<QString> workspace = configuredWorkspaceID(m_preferences);
    if (!cookie || !workspace) {
        co_return std::nullopt;
    }
    const QString key =
        *workspace + QLatin1Char('#') +
        QString::fromLatin1(
            QCryptographicHash::hash(cookie->toUtf8(), QCryptographicHash::Sha256).toHex());
    if (m_cache && m_cache->key == key && now - m_cache->at < kReuseSeconds) {
        co_return std::as_const(m_cache->windows); // a copy: QCoro moves from lvalues
    }
    // The pause follows every attempt, good or bad, whatever it was made with.
    if (m_lastAttemptAt && now - *m_lastAttemptAt < kReuseSeconds) {
        co_return cachedFor(key);
    }
    if (m_inFlight) {
        QFuture<std::optional<Windows>> joined = *m_inFlight;
        co_return co_await joined;
    }
    m_lastAttemptAt = now;
    auto promise = std::make_shared<QPromise<std::optional<Windows>>>();
    promise->start();
    m_inFlight = promise->future();
    std::optional<Windows> fresh;
    if (isSafeWorkspaceID(*workspace)) {
        const std::optional<QString> page = co_await fetchPage(*workspace, *cookie);
        if (page) {
            Windows parsed = parsePage(*page, now);
            if (!parsed.isEmpty()) {
                fresh = std::move(parsed);
            }
        }
    }
    promise->addResult(fresh);
    promise->finish();
    if (!self) {
        co_return fresh;
    }
    m_inFlight.reset();
    if (fresh) {
        m_cache = Cached{key, *fresh, now};
        co_return fresh;
    }
    co_return cachedFor(key);
}

QCoro::Task<std::optional<QString>> OpenCodeGoWebService::fetchPage(QString workspaceID,
                                                                    QString cookie) const
{
    const std::optional<QUrl> url = providerUrl(
        m_hosts.service, QStringLiteral("/workspace/") + workspaceID + QStringLiteral("/go"));
    if (!url) {
        co_return std::nullopt;
    }
    ProviderRequest request;
    request.url = *url;
    request.credentialSession = true;
    request.headers = {
        {QByteArrayLiteral("Cookie"), cookie.toUtf8()},
        {QByteArrayLiteral("User-Agent"), QByteArray(kOpenCodePageAgent)},
        {QByteArrayLiteral("Accept"), QByteArray(kOpenCodePageAccept)},
    };
    const ProviderReply reply = co_await sendProviderRequest(request);
    if (reply.failure != ProviderReply::Failure::none || reply.status != 200) {
        co_return std::nullopt;
    }
    co_return base::strictUtf8(reply.body);
}

QList<OpenCodeGoWindow> OpenCodeGoWebService::parsePage(const QString& page, base::Instant now)
{
    const QString lower = page.toLower();
    if (lower.contains(QLatin1StringView("auth/authorize")) ||
        lower.contains(QLatin1StringView("not associated with an account"))) {
        return {};
    }
    QList<OpenCodeGoWindow> windows;
    for (const auto& row : kOpenCodePageWindows) {
        const QString key = QLatin1StringView(row.key);
        // The lazy run stops at the object's closing brace, so a figure of the next object
        // is never taken for this one.
        const std::optional<QString> percentText = firstCapture(
            key + QStringLiteral("[^}]*?usagePercent\\s*:\\s*([0-9]+(?:\\.[0-9]+)?)"), page);
        bool ok = false;
        const double percent = percentText ? percentText->toDouble(&ok) : 0.0;
        if (!ok) {
            continue;
        }
        OpenCodeGoWindow window;
        window.kind = row.kind;
        window.spend = OpenCodeGoWindow::dollarLimit(row.kind) * std::min(percent, 100.0) / 100.0;
        if (const std::optional<qint64> seconds =
                firstInteger(key + QStringLiteral("[^}]*?resetInSec\\s*:\\s*([0-9]+)"), page)) {
            window.resetAt = now + static_cast<double>(*seconds);
        }
        windows.append(window);
    }
    return windows;
}

std::optional<QString> OpenCodeGoWebService::firstCapture(const QString& pattern,
                                                          const QString& text)
{
    const QRegularExpression expression(pattern);
    if (!expression.isValid() || expression.captureCount() < 1) {
        return std::nullopt;
    }
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch() || match.capturedStart(1) < 0) {
        return std::nullopt;
    }
    return match.captured(1);
}

std::optional<qint64> OpenCodeGoWebService::firstInteger(const QString& pattern,
                                                         const QString& text)
{
    const std::optional<QString> captured = firstCapture(pattern, text);
    bool ok = false;
    const qint64 value = captured ? captured->toLongLong(&ok) : 0;
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace quillmere::providers::opencode
