#pragma once

#include "base/Instant.h"
#include "core/UsageHistory.h"
#include "forecast/UsageVsUsual.h"
#include "history/DailyUsageEntry.h"
#include "providers/claude/limits/ClaudeLimitResetStatus.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/claude/pool/ClaudePool.h"
#include "widgets/contract/WidgetTokenTable.h"
#include "widgets/contract/WidgetTopSessions.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quillmere::providers::claude {

// Everything the pooled Claude cards need about one account of the pool. A plain value.
struct ClaudePoolAccount {
    ClaudePool::Member member;
    UsageLimits limits;
    QList<ClaudeLimitResetGroup> resetGroups;
    QList<ClaudePool::ShareRow> breakdown; // this week's use by product
    QList<ClaudePool::SeriesPoint> rate;   // the pace chart's curve
    bool rateIsWeekly = false;             // `rate` follows the weekly window
    std::optional<forecast::UsageVsUsual> usual;
    QMap<QString, double> days; // percent of quota per day key
    // Shared by another computer; absent for this computer's accounts.
    std::optional<widgets::WidgetTokenTable> tokens;
    std::optional<widgets::WidgetTopSessions> sessions;

    bool operator==(const ClaudePoolAccount&) const = default;
};

// What one of this computer's Claude accounts offers the pool, read from its view model.
struct LocalPoolReadings {
    std::optional<UsageLimits> limits;
    std::optional<QString> plan;
    std::optional<QString> tier;
    QList<core::UsageSnapshot> sessionRate;
    QList<core::UsageSnapshot> weeklyRate;
    std::optional<forecast::UsageVsUsual> usual;
    QList<history::DailyUsageEntry> dailyEntries;
};

// The pool's view of one account's limits: used percents and resets of its five windows. A
// session, week or opus window without data still gives its reset; Fable and Sonnet do not.
ClaudePool::Member poolMember(const QString& name, const std::optional<QString>& plan,
                              const std::optional<QString>& tier, const UsageLimits& limits,
                              bool isStale, base::Instant now);

// The largest day total per day key over the quota entries that were measured, not rebuilt.
QMap<QString, double> poolDays(const QList<history::DailyUsageEntry>& entries);

// The saved resets an account can spend now, as display groups; empty when none are left.
QList<ClaudeLimitResetGroup> poolResetGroups(const UsageLimits& limits, base::Instant now);

// One of this computer's accounts; nullopt while it has no limits. Never stale.
std::optional<ClaudePoolAccount> makePoolAccount(const LocalPoolReadings& readings,
                                                 const QString& name, base::Instant now);

} // namespace quillmere::providers::claude
