#include "sync/SyncFolderReading.h"

#include "core/UsageSnapshotStore.h"
#include "history/DailyUsageHistorySyncService.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "sync/CloudSyncService.h"
#include "sync/MirrorEnvelope.h"

namespace quillmere::sync {

namespace {

// Kinds no limit is set for (one tool's limits, a check-in, a push token, a request flag) are
// held to what a synced setting may be.
constexpr qint64 kSmallValueBytes = CloudSyncService::kLargestSettingBytes;

} // namespace

QList<system::CloudReadingRule> syncFolderReadingRules()
{
    QList<system::CloudReadingRule> rules = {
        {MirrorEnvelope::kKeyPrefix, true, MirrorEnvelope::kMaximumBudget, true},
        {MirrorEnvelope::kReaderPrefix, true, kSmallValueBytes, true},
        {UsageSnapshotStore::kKeyPrefix, true, kSmallValueBytes, true},
        {providers::claude::ClaudeTokenSyncService::kRecordPrefix, true,
         providers::claude::ClaudeTokenSync::kMaximumEnvelopeBytes, true},
        {history::DailyUsageHistorySyncService::kRecordPrefix, true,
         history::DailyUsageHistorySyncService::kMaximumEnvelopeBytes, true},
        {QStringLiteral("QM.coord.cooldownUntil."), true, kSmallValueBytes, true},
        {QStringLiteral("QM.coord."), true, kSmallValueBytes, false},
    };
    for (const QString& key : CloudSyncService::syncedKeys()) {
        rules.append({key, false, CloudSyncService::kLargestSettingBytes, false});
    }
    return rules;
}

} // namespace quillmere::sync
