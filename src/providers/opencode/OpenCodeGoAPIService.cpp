#include "providers/opencode/OpenCodeGoAPIService.h"

#include "base/Json.h"
#include "providers/common/ProviderRequest.h"

#include <QCoroFuture>
#include <QJsonDocument>
#include <QPointer>
#include <QPromise>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quillmere::providers::opencode {

namespace {

using Kind = OpenCodeGoWindow::Kind;
using AccountResult = OpenCodeGoAPIService::AccountResult;

const struct {
    const char* key;
    Kind kind;
} kOpenCodeReplyWindows[] = {
    {"rolling", Kind::FiveHour},
    {"weekly", Kind::Weekly},
    {"monthly", Kind::Monthly},
};

AccountResult unavailableResult()
{
    return AccountResult{AccountResult::Kind::unavailable, {}};
}

} // namespace

QString OpenCodeGoAPIService::Credential::debugDescription() const
{
    return QStringLiteral("Credential(orgID: ") + orgID.value_or(QStringLiteral("nil")) +
           QStringLiteral(", expiresAt: ") +
           (expiresAt ? expiresAt->toIso8601() : QStringLiteral("nil")) + QLatin1Char(')');
}

OpenCodeGoAPIService::OpenCodeGoAPIService(OpenCodeHosts hosts, RequestRecorder recordRequest,
                                           QObject* parent)
    : QObject(parent)
    , m_hosts(std::move(hosts))
    , m_recordRequest(std::move(recordRequest))
{
}

OpenCodeGoAPIService::~OpenCodeGoAPIService() = default;

QCoro::Task<AccountResult> OpenCodeGoAPIService::usage(Credential credential, base::Instant now)
{
    const QString id = credential.id;
    const auto state = m_states.constFind(id);
    // A clock that went back counts as recent too.
    if (state != m_states.constEnd() && state->lastAttemptAt && state->lastResult &&
        now - *state->lastAttemptAt < kReuseSeconds) {
        co_return *state->lastResult;
    }
    if (const auto running = m_inFlight.constFind(id); running != m_inFlight.constEnd()) {
        QFuture<AccountResult> joined = *running;
        co_return co_await joined;
    }
    m_states[id].lastAttemptAt = now;
    auto promise = std::make_shared<QPromise<AccountResult>>();
    promise->start();
    m_inFlight.insert(id, promise->future());
    QPointer<OpenCodeGoAPIService> self(this);
    const AccountResult answer = co_await fetch(credential);
    promise->addResult(answer);
    promise->finish();
    if (!self) {
        co_return answer;
    }
    m_inFlight.remove(id);
    // A state forgotten meanwhile stays forgotten.
    if (const auto kept = m_states.find(id); kept != m_states.end()) {
        kept->lastResult = answer;
        if (answer.kind == AccountResult::Kind::windows) {
            kept->lastWindows = answer.windows;
        }
    }
    co_return answer;
}

QCoro::Task<std::optional<QList<OpenCodeGoWindow>>>
OpenCodeGoAPIService::cachedWindows(Credential credential, base::Instant now)
{
    const QString id = credential.id;
    if (credential.expiresAt && *credential.expiresAt <= now) {
        // An expired token is never sent; only windows that have not reset yet still hold.
        const auto state = m_states.constFind(id);
        if (state == m_states.constEnd() || !state->lastWindows) {
            co_return std::nullopt;
        }
        QList<OpenCodeGoWindow> current;
        for (const OpenCodeGoWindow& window : *state->lastWindows) {
            if (!window.resetAt || *window.resetAt > now) {
                current.append(window);
            }
        }
        co_return current.isEmpty() ? std::nullopt : std::optional(current);
    }
    QPointer<OpenCodeGoAPIService> self(this);
    co_await usage(credential, now);
    if (!self) {
        co_return std::nullopt;
    }
    const auto state = m_states.constFind(id);
    if (state == m_states.constEnd() ||
        (state->lastResult && state->lastResult->kind == AccountResult::Kind::rejected)) {
        // A refused credential's old windows are no reading of now: they would show as current.
        co_return std::nullopt;
    }
    co_return state->lastWindows;
}

void OpenCodeGoAPIService::forgetStates(const QSet<QString>& keep)
{
    m_states.removeIf([&keep](const auto& entry) { return !keep.contains(entry.key()); });
}

QCoro::Task<AccountResult> OpenCodeGoAPIService::fetch(Credential credential)
{
    const std::optional<QUrl> url =
        providerUrl(m_hosts.service, QStringLiteral("/zen/go/v1/usage"));
    if (!url) {
        co_return unavailableResult();
    }
    ProviderRequest request;
    request.url = *url;
    request.headers = {
        {QByteArrayLiteral("Authorization"), "Bearer " + credential.token.toUtf8()},
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
    };
    if (credential.orgID) {
        request.headers.append(
            {QByteArrayLiteral("x-opencode-org-id"), credential.orgID->toUtf8()});
    }
    request.namesQuillmere = false; // OpenCode gets only the headers above
    if (m_recordRequest) {
        m_recordRequest(QStringLiteral("opencode-go-api"));
    }
    const ProviderReply reply = co_await sendProviderRequest(request);
    if (reply.failure != ProviderReply::Failure::none) {
        co_return unavailableResult();
    }
    co_return result(reply.status, reply.body);
}

AccountResult OpenCodeGoAPIService::result(int status, const QByteArray& body)
{
    if (status >= 200 && status <= 299) {
        QList<OpenCodeGoWindow> windows = parseWindows(body);
        return windows.isEmpty() ? unavailableResult()
                                 : AccountResult{AccountResult::Kind::windows, std::move(windows)};
    }
    if (status == 401 || status == 403) {
        return AccountResult{AccountResult::Kind::rejected, {}};
    }
    return unavailableResult();
}

QList<OpenCodeGoWindow> OpenCodeGoAPIService::parseWindows(const QByteArray& body)
{
    const std::optional<QJsonObject> reply = base::json::parseObject(body);
    if (!reply) {
        return {};
    }
    const QJsonValue usage = reply->value(QLatin1StringView("usage"));
    if (!usage.isObject()) {
        return {};
    }
    QList<OpenCodeGoWindow> windows;
    for (const auto& row : kOpenCodeReplyWindows) {
        const QJsonValue entryValue = usage.toObject().value(QLatin1StringView(row.key));
        if (!entryValue.isObject()) {
            continue;
        }
        const QJsonObject entry = entryValue.toObject();
        const QJsonValue status = entry.value(QLatin1StringView("status"));
        if (status.isString() && status.toString().toLower() != QLatin1StringView("ok")) {
            continue;
        }
        const QJsonValue percent = entry.value(QLatin1StringView("percent"));
        if (!percent.isDouble()) {
            continue;
        }
        OpenCodeGoWindow window;
        window.kind = row.kind;
        const double used = percent.toDouble();
        window.spend = used >= 0.0 && std::isfinite(used)
                           ? OpenCodeGoWindow::dollarLimit(row.kind) * std::min(used, 100.0) / 100.0
                           : 0.0;
        const QJsonValue resetsAt = entry.value(QLatin1StringView("resetsAt"));
        if (resetsAt.isString()) {
            window.resetAt = base::Instant::fromIso8601(resetsAt.toString());
        }
        windows.append(window);
    }
    return windows;
}

} // namespace quillmere::providers::opencode
