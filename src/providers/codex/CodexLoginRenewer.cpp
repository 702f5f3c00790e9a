/*
 * Adapts the browser sign-in's token refresh to the renewer function that the web usage service
 * takes. The renewer awaits the refresh, and renewalFromLogin() sorts the answer into new
 * credentials or one of three failures.
 */
#include "providers/codex/CodexLoginRenewer.h"

namespace quillmere::providers::codex {

CodexTokenRenewal renewalFromLogin(const CodexBrowserLoginService::Result& result)
{
    CodexTokenRenewal renewal;
    if (result.value) {
        renewal.credentials = *result.value;
        return renewal;
    }
    // A result with neither value nor error is treated as an invalid response, which falls into
    // the default case below and so counts as Refused.
    const platform::OAuthError error = result.error.value_or(
        platform::OAuthError::of(platform::OAuthError::Kind::invalidOpenAIResponse));
    switch (error.kind) {
    case platform::OAuthError::Kind::network:
        renewal.failure = CodexTokenRenewal::Failure::Network;
        renewal.message = error.description();
        break;
    case platform::OAuthError::Kind::refreshTransient:
        renewal.failure = CodexTokenRenewal::Failure::Transient;
        renewal.message = error.detail;
        break;
    default:
        renewal.failure = CodexTokenRenewal::Failure::Refused;
        renewal.message = error.description();
        break;
    }
    return renewal;
}

CodexTokenRenewer browserLoginRenewer(CodexBrowserLoginService& login)
{
    // A coroutine lambda keeps its captures in the closure, not in the coroutine's frame. Code
    // added after the co_await that uses `login` would need the closure to be still alive.
    return [&login](QString refreshToken) -> QCoro::Task<CodexTokenRenewal> {
        const CodexBrowserLoginService::Result result =
            co_await login.refreshTokens(std::move(refreshToken));
        co_return renewalFromLogin(result);
    };
}

CodexWebUsageService& sharedCodexWebUsageService()
{
    return CodexWebUsageService::shared(browserLoginRenewer(CodexBrowserLoginService::shared()));
}

} // namespace quillmere::providers::codex
