/*
 * Fetches a balance in two halves: a coroutine that resolves the key and sends the request, then a
 * plain function that turns the reply into an outcome. A caller looks at `ending` first; when it
 * is empty, `reply` is what the second half judges by status and body.
 */
#include "providers/keys/KeyedBalanceRequest.h"

#include "base/Json.h"
#include "core/ProviderUsageSnapshot.h"
#include "providers/keys/BearerHeaders.h"

#include <utility>

namespace quillmere::providers::keys {

using State = core::ProviderConnectionState;

QCoro::Task<KeyedReply> sendKeyedBalanceRequest(APIKeyStore store, std::optional<QUrl> url,
                                                KeyedBalanceTexts texts)
{
    const std::optional<APIKeyStore::Resolved> resolved = co_await store.resolved();
    if (!resolved) {
        co_return KeyedReply{State::needsKey(texts.needsKey()), {}};
    }
    if (const std::optional<QString> refusal = resolved->refusal(texts.keyName)) {
        co_return KeyedReply{State::invalidKey(*refusal), {}};
    }
    ProviderRequest request;
    request.url = url.value_or(QUrl());
    request.headers = bearerHeaders(resolved->key);
    ProviderReply reply = co_await sendProviderRequest(std::move(request));
    // Other failures go on to the caller inside the reply, so an HTTP error can still be judged by
    // its status.
    if (reply.failure == ProviderReply::Failure::transport) {
        co_return KeyedReply{State::noReply(QStringLiteral("Couldn't reach ") + texts.toolName +
                                                QStringLiteral(". Check your connection."),
                                            reply.unreachable),
                             {}};
    }
    co_return KeyedReply{std::nullopt, std::move(reply)};
}

core::ProviderFetchOutcome keyedBalanceOutcome(
    const ProviderReply& reply,
    const std::function<std::optional<QList<core::ProviderMeter>>(const QJsonObject&)>& meters,
    const QString& what, base::Instant at)
{
    core::ProviderFetchOutcome outcome;
    const std::optional<QJsonObject> json =
        reply.isSuccess() ? base::json::parseObject(reply.body) : std::nullopt;
    // A failed reply, a body that is no JSON object and a reader that finds nothing meet here as
    // nullopt. A 200 with an unreadable body therefore says "request failed (HTTP 200)".
    std::optional<QList<core::ProviderMeter>> read = json ? meters(*json) : std::nullopt;
    if (!read) {
        outcome.state =
            State::transient(what + QStringLiteral(" request failed (HTTP ") +
                             QString::number(reply.status) + QStringLiteral("). Try again later."));
        return outcome;
    }
    core::ProviderUsageSnapshot snapshot;
    snapshot.meters = std::move(*read);
    snapshot.refreshedAt = at;
    // The id is fixed, so `meters` has to return a meter with this id for the menu bar to match.
    snapshot.menuBarMeterID = QStringLiteral("balance");
    outcome.snapshot = std::move(snapshot);
    return outcome;
}

} // namespace quillmere::providers::keys
