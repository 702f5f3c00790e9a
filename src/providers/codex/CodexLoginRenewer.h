#pragma once

#include "providers/codex/CodexBrowserLoginService.h"
#include "providers/codex/CodexWebUsageService.h"

namespace quillmere::providers::codex {

// A token refresh of the browser sign-in, as the web usage service reads it: a network failure
// keeps the network's sentence, a passing one its own message, anything else is a refusal.
CodexTokenRenewal renewalFromLogin(const CodexBrowserLoginService::Result& result);

// Renews tokens through `login`, which must outlive the renewer.
CodexTokenRenewer browserLoginRenewer(CodexBrowserLoginService& login);

// The program's web usage service, renewing through the shared browser sign-in.
CodexWebUsageService& sharedCodexWebUsageService();

} // namespace quillmere::providers::codex
