#pragma once

#include <QString>

namespace quillmere::platform {

// A new PKCE code verifier: 32 bytes from the system's secure random source in unpadded
// base64url (43 characters).
QString pkceCodeVerifier();

// The S256 challenge of `verifier`: its SHA-256 in unpadded base64url (43 characters).
QString pkceCodeChallenge(const QString& verifier);

} // namespace quillmere::platform
