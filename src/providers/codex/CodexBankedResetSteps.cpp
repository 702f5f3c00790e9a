#include "providers/codex/CodexBankedResetSteps.h"

#include "base/Preferences.h"
#include "providers/codex/CodexWebUsageService.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::codex::CodexBankedResetSteps {

QString consumeMessage(const CodexBankedResetConsume& consumed)
{
    switch (consumed.outcome) {
    case CodexBankedResetConsumeOutcome::Reset:
        return consumed.windowsReset == 1 ? QStringLiteral("Reset applied to 1 usage window.")
                                          : QStringLiteral("Reset applied to %1 usage windows.")
                                                .arg(consumed.windowsReset);
    case CodexBankedResetConsumeOutcome::AlreadyRedeemed:
        return QStringLiteral("This reset was already applied.");
    case CodexBankedResetConsumeOutcome::NothingToReset:
        return QStringLiteral("Nothing needed resetting, so your banked reset was not used.");
    case CodexBankedResetConsumeOutcome::NoReset:
        break;
    }
    return QStringLiteral("This reset is no longer available.");
}

QString unconfirmedSpendMessage()
{
    return QStringLiteral("Could not confirm whether the reset was applied. Trying again will "
                          "safely reuse the same request.");
}

std::optional<QString> loadFailureMessage(const CodexWebServiceError& error, bool hydrated,
                                          const CodexBankedResetInventory& inventory)
{
    if (hydrated || CodexBankedReset::anyAvailable(inventory.resets)) {
        return std::nullopt;
    }
    if (error.kind == CodexWebServiceError::Kind::RateLimited) {
        // Whole minutes, one at the least.
        const qint64 minutes = qint64(std::floor(std::max(error.retryAfter / 60.0, 1.0)));
        return QStringLiteral("OpenAI asked us to wait %1 min before checking reset details again.")
            .arg(minutes);
    }
    return QStringLiteral("Could not load banked reset details.");
}

QString announcementsOfflineMessage()
{
    return QStringLiteral("Global reset announcements are unavailable while offline.");
}

QString announcementsFailedMessage()
{
    return QStringLiteral("Could not load global reset announcements.");
}

bool isStillAvailable(const CodexBankedResetInventory& inventory, const QString& creditId)
{
    return std::any_of(inventory.resets.cbegin(), inventory.resets.cend(),
                       [&creditId](const CodexBankedReset& reset) {
                           return reset.id == creditId &&
                                  reset.status == QLatin1StringView("available");
                       });
}

QString spendRequestID(base::Preferences& preferences, const QString& creditKey,
                       const QString& requestKey, const QString& creditId)
{
    const std::optional<QString> storedRequest = preferences.string(requestKey);
    if (preferences.string(creditKey) == creditId && storedRequest && !storedRequest->isEmpty()) {
        return *storedRequest;
    }
    const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    preferences.setString(creditKey, creditId);
    preferences.setString(requestKey, requestId);
    return requestId;
}

std::optional<ClearedLimits> clearedAfterSpend(const CodexRateLimits& limits, base::Instant now,
                                               double lifetime)
{
    const std::optional<CodexBankedResetOverride> override =
        CodexBankedResetOverride::afterConsume(limits, now, lifetime);
    if (!override) {
        return std::nullopt;
    }
    CodexRateLimits cleared = limits;
    cleared.primary = cleared.primary.clearedByReset(now);
    cleared.secondary = cleared.secondary.clearedByReset(now);
    return ClearedLimits{cleared, *override};
}

} // namespace quillmere::providers::codex::CodexBankedResetSteps
