#pragma once

#include "base/Instant.h"
#include "providers/codex/CodexBankedResets.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::providers::codex {

// The last banked-reset reading of one account, kept in "cache-codex-banked-reset-data.json"
// (which the expiry notifier reads too). A plain value; times in seconds since 2001.
struct CodexBankedResetCacheSnapshot {
    QString scope; // CodexWebUsageService::bankedResetCacheScope
    CodexBankedResetInventory inventory;
    std::optional<QList<CodexBankedResetHistoryEvent>> history;
    base::Instant fetchedAt;

    bool operator==(const CodexBankedResetCacheSnapshot&) const = default;

    QJsonObject toJson() const;
    static std::optional<CodexBankedResetCacheSnapshot> fromJson(const QJsonObject& json);
};

// The cache file: at most one snapshot per scope, at most 8, newest first. Best effort: an
// unreadable file reads as empty and is replaced by the next store; write failures are silent.
// Call on the main thread.
namespace CodexBankedResetCache {

inline constexpr qsizetype kMaxSnapshots = 8;

// Every stored snapshot, in stored order; nullopt when the file is missing or not the store's
// form (one unreadable snapshot makes the whole file unreadable).
std::optional<QList<CodexBankedResetCacheSnapshot>> snapshots();
std::optional<CodexBankedResetCacheSnapshot> cachedSnapshot(const QString& scope);
void storeSnapshot(const CodexBankedResetCacheSnapshot& snapshot);

} // namespace CodexBankedResetCache

} // namespace quillmere::providers::codex
