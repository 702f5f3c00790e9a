#pragma once

#include <QString>

#include <optional>

namespace quillmere::core {

// How a provider fetch went. Every case but Ok carries a user-facing sentence with a next step.
class ProviderConnectionState {
public:
    enum class Kind {
        NeedsSetup, // the tool itself must be set up or signed in first
        NeedsKey,   // no key, cookie or sign-in is available
        InvalidKey, // the service refused the credential
        NoPlan,     // the account has no plan or billing with a quota to show
        Transient,  // network, time-out, server error or an unreadable answer
        Ok,
    };

    static ProviderConnectionState needsSetup(QString message);
    static ProviderConnectionState needsKey(QString message);
    static ProviderConnectionState invalidKey(QString message);
    static ProviderConnectionState noPlan(QString message);
    static ProviderConnectionState transient(QString message);
    // A transient failure in which the service could not be reached at all: the network is
    // down. `message` is the tool's own sentence for a request without a reply.
    static ProviderConnectionState unreachable(QString message);
    // A request without a reply: unreachable when `offline`, else transient.
    static ProviderConnectionState noReply(QString message, bool offline);
    static ProviderConnectionState ok();

    Kind kind() const { return m_kind; }
    // The sentence; nullopt for Ok.
    std::optional<QString> message() const;
    // NeedsSetup, NeedsKey or InvalidKey: the tool cannot read until the user acts.
    bool needsUser() const;
    // Made by unreachable() or an offline noReply(): the failure was the network's.
    bool isUnreachable() const { return m_unreachable; }

    // Same case, the same message (empty for Ok) and the same reachability.
    bool operator==(const ProviderConnectionState&) const = default;

private:
    ProviderConnectionState(Kind kind, QString message, bool unreachable = false);

    Kind m_kind;
    QString m_message; // always empty for Ok
    bool m_unreachable = false;
};

} // namespace quillmere::core
