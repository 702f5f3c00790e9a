#pragma once

#include <QString>
#include <QStringList>

namespace quillmere::providers::claude {

// Where Claude Code keeps its configuration, and the keyring service names it derives from a
// configuration folder's path. Plain functions; callable from any thread.
namespace ClaudeCodePaths {

inline constexpr QLatin1StringView kSubscriptionServiceName{"Claude Code-credentials"};
inline constexpr QLatin1StringView kServiceNamePrefix{"Claude Code-credentials-"};

// <home>/.claude, the default configuration folder.
QString defaultFolder(const QString& home);
// The user's login name from the password database (USER when it has none).
QString loginName();
// The path with "." and ".." removed and no trailing slash.
QString standardised(const QString& path);

// The first 8 hex digits of SHA-256 over the NFC form of `text`.
QString shortHash(const QString& text);
// The service name Claude Code uses for `folder`: the unsuffixed name for <home>/.claude.
QString primaryServiceName(const QString& folder, const QString& home);
// The hashed names to try for `folder`: its path, with a trailing slash, and the same two in
// the "~/" form when it lies below `home`; each once, in that order.
QStringList candidateServiceNames(const QString& folder, const QString& home);

} // namespace ClaudeCodePaths

} // namespace quillmere::providers::claude
