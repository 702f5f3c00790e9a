#include "providers/copilot/CopilotError.h"

namespace quillmere::providers::copilot {

QString CopilotError::errorDescription() const
{
    switch (kind) {
    case Kind::httpError:
        return QStringLiteral("GitHub API error (HTTP %1)").arg(status);
    case Kind::invalidResponse:
        return QStringLiteral("Invalid response from GitHub API");
    case Kind::unauthorized:
        return QStringLiteral("GitHub token expired or unauthorized");
    case Kind::noToken:
        return QStringLiteral("No GitHub token found. Install GitHub CLI and run 'gh auth login'.");
    case Kind::notFound:
        return QStringLiteral("Copilot usage data not available for this account");
    case Kind::billingNotAvailable:
        return QStringLiteral("Enhanced billing not enabled for this account");
    case Kind::ghCLINotInstalled:
        return QStringLiteral("GitHub CLI (gh) is not installed");
    case Kind::transport:
        return description;
    }
    return {};
}

} // namespace quillmere::providers::copilot
