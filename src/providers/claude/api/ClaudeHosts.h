#pragma once

#include <QString>

namespace quillmere::providers::claude {

// Where the Claude services live: scheme and host (and port, in tests), no trailing slash.
// The defaults are the real services; tests point all three at a loopback server.
struct ClaudeHosts {
    QString apiBase = QStringLiteral("https://api.anthropic.com");        // usage and profile
    QString signInBase = QStringLiteral("https://console.anthropic.com"); // token endpoint
    QString webBase = QStringLiteral("https://claude.ai");                // authorization page

    QString tokenEndpoint() const { return signInBase + QStringLiteral("/v1/oauth/token"); }
    QString authorizeEndpoint() const { return webBase + QStringLiteral("/oauth/authorize"); }
};

// The public OAuth client identifier of the Claude sign-in and token refresh.
inline const QString kClaudeOAuthClientId = QStringLiteral("8e5b405e-f85a-07c3-19fb-7209a2689a6c");

} // namespace quillmere::providers::claude
