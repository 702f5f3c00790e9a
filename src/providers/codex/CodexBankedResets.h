#pragma once

#include "base/Instant.h"
#include "providers/codex/CodexLimitRecords.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace quillmere::providers::codex {

struct CodexRateLimits;

// The records around an account's banked resets and announced global resets. Plain values
// with JSON forms whose keys are the field names (instants as seconds since 2001); fromJson
// gives nullopt for a missing or mistyped key. Any thread.

struct CodexBankedResetInventory {
    qint64 availableCount = 0;
    QList<CodexBankedReset> resets; // in the service's order

    bool operator==(const CodexBankedResetInventory&) const = default;

    static const CodexBankedResetInventory& empty();

    QJsonObject toJson() const;
    static std::optional<CodexBankedResetInventory> fromJson(const QJsonObject& json);
};

enum class CodexBankedResetHistoryKind { Granted, Used };

QString toRaw(CodexBankedResetHistoryKind kind);
// "granted" or "used" exactly; nullopt otherwise.
std::optional<CodexBankedResetHistoryKind> codexBankedResetHistoryKindFromRaw(QStringView raw);

struct CodexBankedResetHistoryEvent {
    QString id;
    CodexBankedResetHistoryKind kind = CodexBankedResetHistoryKind::Granted;
    base::Instant occurredAt;

    bool operator==(const CodexBankedResetHistoryEvent&) const = default;

    QJsonObject toJson() const;
    // nullopt also for a "kind" that is neither "granted" nor "used".
    static std::optional<CodexBankedResetHistoryEvent> fromJson(const QJsonObject& json);
};

// What the service answered to using a banked reset.
enum class CodexBankedResetConsumeOutcome { Reset, NothingToReset, NoReset, AlreadyRedeemed };

QString toRaw(CodexBankedResetConsumeOutcome outcome);
// Exact match of "reset", "nothing_to_reset", "no_credit" or "already_redeemed".
std::optional<CodexBankedResetConsumeOutcome>
codexBankedResetConsumeOutcomeFromRaw(QStringView raw);

// Shows the windows cleared for a while after a banked reset was used, until the service's own
// figures catch up. Kept in memory by the view model that used the reset.
struct CodexBankedResetOverride {
    std::optional<base::Instant> supersededPrimaryReset;
    std::optional<base::Instant> supersededSecondaryReset;
    base::Instant expiresAt;

    bool operator==(const CodexBankedResetOverride&) const = default;

    // nullopt when neither window was in use at `now`.
    static std::optional<CodexBankedResetOverride> afterConsume(const CodexRateLimits& limits,
                                                                base::Instant now, double lifetime);
    // The limits to show, and whether a window still showed its superseded reset.
    std::pair<CodexRateLimits, bool> applying(const CodexRateLimits& limits,
                                              base::Instant now) const;
};

struct CodexGlobalResetAnnouncement {
    QString id;
    base::Instant occurredAt;
    QString title;
    std::optional<QUrl> sourceURL;
    QString timeBasis;

    bool operator==(const CodexGlobalResetAnnouncement&) const = default;

    QJsonObject toJson() const;
    static std::optional<CodexGlobalResetAnnouncement> fromJson(const QJsonObject& json);
};

} // namespace quillmere::providers::codex
