/*
 * Builds the outcome states of a provider fetch through named factories, since the constructor is
 * private. Each factory fixes the kind and moves in the caller's sentence. An unreachable network
 * has no kind of its own: it is Transient plus a flag, so code that looks at kind() alone handles
 * it like other passing failures.
 */
#include "core/ProviderConnectionState.h"

#include <utility>

namespace quillmere::core {

ProviderConnectionState::ProviderConnectionState(Kind kind, QString message, bool unreachable)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_unreachable(unreachable)
{
}

ProviderConnectionState ProviderConnectionState::needsSetup(QString message)
{
    return {Kind::NeedsSetup, std::move(message)};
}

ProviderConnectionState ProviderConnectionState::needsKey(QString message)
{
    return {Kind::NeedsKey, std::move(message)};
}

ProviderConnectionState ProviderConnectionState::invalidKey(QString message)
{
    return {Kind::InvalidKey, std::move(message)};
}

ProviderConnectionState ProviderConnectionState::noPlan(QString message)
{
    return {Kind::NoPlan, std::move(message)};
}

ProviderConnectionState ProviderConnectionState::transient(QString message)
{
    return {Kind::Transient, std::move(message)};
}

ProviderConnectionState ProviderConnectionState::unreachable(QString message)
{
    return {Kind::Transient, std::move(message), true};
}

// With `offline` true the result equals unreachable(message), with false transient(message).
ProviderConnectionState ProviderConnectionState::noReply(QString message, bool offline)
{
    return {Kind::Transient, std::move(message), offline};
}

ProviderConnectionState ProviderConnectionState::ok()
{
    return {Kind::Ok, QString()};
}

std::optional<QString> ProviderConnectionState::message() const
{
    // The kind decides, not the text: a failure made with an empty sentence gives an empty string,
    // not nullopt.
    if (m_kind == Kind::Ok) {
        return std::nullopt;
    }
    return m_message;
}

bool ProviderConnectionState::needsUser() const
{
    return m_kind == Kind::NeedsSetup || m_kind == Kind::NeedsKey || m_kind == Kind::InvalidKey;
}

} // namespace quillmere::core
