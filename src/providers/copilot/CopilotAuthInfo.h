#pragma once

#include <QString>

namespace quillmere::providers::copilot {

// The GitHub command line's token and login. Held in memory only: the token is never written,
// shown, logged or put on a command line.
struct CopilotAuthInfo {
    QString token;
    QString username;

    bool operator==(const CopilotAuthInfo&) const = default;

    bool isUsable() const { return !token.isEmpty() && !username.isEmpty(); }
};

} // namespace quillmere::providers::copilot
