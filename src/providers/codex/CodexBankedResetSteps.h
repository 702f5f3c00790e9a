#pragma once

#include "base/Instant.h"
#include "providers/codex/CodexBankedResets.h"
#include "providers/codex/CodexRateLimits.h"

#include <QString>

#include <optional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::providers::codex {

struct CodexBankedResetConsume;

struct CodexWebServiceError;

// The decisions and sentences about banked resets that every Codex account shares, the primary
// one and each extra one; each account keeps its own state and calls these. Pure functions but
// for spendRequestID, which keeps the request of a spend in the preferences.
namespace CodexBankedResetSteps {

// What a spend's outcome tells the user.
QString consumeMessage(const CodexBankedResetConsume& consumed);
// The line after a spend that got no answer.
QString unconfirmedSpendMessage();
// The line after a failed load; none while cached or available resets are on screen.
std::optional<QString> loadFailureMessage(const CodexWebServiceError& error, bool hydrated,
                                          const CodexBankedResetInventory& inventory);
// The lines of the global announcements: while offline, and after a failed fetch.
QString announcementsOfflineMessage();
QString announcementsFailedMessage();
// Whether `creditId` is still an available reset of `inventory`.
bool isStillAvailable(const CodexBankedResetInventory& inventory, const QString& creditId);
// The request that spends `creditId`: the stored one when an unconfirmed try spent the same
// credit, else a new one, stored under both keys before the request goes out so that a retry
// after a lost answer is applied once.
QString spendRequestID(base::Preferences& preferences, const QString& creditKey,
                       const QString& requestKey, const QString& creditId);
// Right after a spend: the limits with the spent windows cleared, and the override that keeps
// them so until the sources catch up; none when no window had use to clear.
struct ClearedLimits {
    CodexRateLimits limits;
    CodexBankedResetOverride override;
};
std::optional<ClearedLimits> clearedAfterSpend(const CodexRateLimits& limits, base::Instant now,
                                               double lifetime);

} // namespace CodexBankedResetSteps

} // namespace quillmere::providers::codex
