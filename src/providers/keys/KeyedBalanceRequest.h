#pragma once

#include "base/Instant.h"
#include "core/ProviderConnectionState.h"
#include "core/ProviderFetchOutcome.h"
#include "core/ProviderMeter.h"
#include "providers/common/ProviderRequest.h"
#include "providers/keys/APIKeyStore.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace quillmere::providers::keys {

// The words of a tool whose balance is read with an API key, for the ways a request ends
// before the tool's own answer is read.
struct KeyedBalanceTexts {
    // The sentence when no key is set; called only then, so it may look at files.
    std::function<QString()> needsKey;
    QString keyName;  // the subject of a refusal: "Your Hyper API key"
    QString toolName; // "Hyper", in "Couldn't reach Hyper. Check your connection."
};

// The reply to a keyed request, or the state that ends the fetch before it.
struct KeyedReply {
    std::optional<core::ProviderConnectionState> ending;
    ProviderReply reply;
};

// Resolves `store`'s key and sends a GET to `url` with the key as its bearer token. `ending` is
// set when no key is set, the key cannot be sent, or no HTTP reply came. Call on the main thread.
QCoro::Task<KeyedReply> sendKeyedBalanceRequest(APIKeyStore store, std::optional<QUrl> url,
                                                KeyedBalanceTexts texts);

// The outcome of a balance reply: the meters `meters` reads from its JSON object, taken at `at`
// with the menu bar on "balance"; "<what> request failed (HTTP n). Try again later." when the
// reply failed or `meters` reads nothing.
core::ProviderFetchOutcome keyedBalanceOutcome(
    const ProviderReply& reply,
    const std::function<std::optional<QList<core::ProviderMeter>>(const QJsonObject&)>& meters,
    const QString& what, base::Instant at);

} // namespace quillmere::providers::keys
