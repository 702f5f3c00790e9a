#pragma once

#include "base/Instant.h"
#include "core/ProviderUsageViewModel.h"

#include <QString>
#include <QTimeZone>

#include <optional>

namespace quillmere::providers::claude {

struct UsageLimits;

// The texts and decisions of Claude's own usage notices, apart from posting them. Pure;
// callable from any thread. `zone` is where reset times are written (the user's own).

inline constexpr QLatin1StringView kClaudeUsageNoticePrefix{"qm.claude.usage."};
inline constexpr QLatin1StringView kClaudeBurnRateNoticeID{"qm.claude.burnrate"};
inline constexpr QLatin1StringView kClaudeAllowanceNoticeID{"qm.claude.allowance"};

// "Claude", or "Claude · Work" when the primary account has a display name or else a label.
QString claudeNoticeTitlePrefix(const std::optional<QString>& displayName,
                                const std::optional<QString>& customLabel);

// The notice for a crossed usage `level`: the spend sentence for plans billed by spend alone,
// else the busier of the session and weekly windows (ties go to the week). `limits` may be null.
core::ProviderNotice claudeUsageNotice(int level, const UsageLimits* limits,
                                       const QString& titlePrefix, base::Instant now,
                                       const QTimeZone& zone);

// One burn-rate check: the notice to post, if any, and whether a warning now stands for the
// current run-out.
struct BurnRateCheck {
    std::optional<core::ProviderNotice> notice;
    bool notified = false;

    bool operator==(const BurnRateCheck&) const = default;
};

// Warns once when, at the current pace, the binding window runs out before it resets and less
// than 31 minutes from now. The warning re-arms only once a check finds no run-out before the
// reset; a run-out further away leaves `alreadyNotified` as it is.
BurnRateCheck checkBurnRate(const UsageLimits* limits, bool alreadyNotified,
                            const QString& titlePrefix, base::Instant now, const QTimeZone& zone);

// What the allowance tracker is fed after new token totals.
struct AllowanceReading {
    std::optional<base::Instant> resetsAt;
    double weeklyPercent = 0.0;

    bool operator==(const AllowanceReading&) const = default;
};

// The weekly reading, when the limits were fetched at most ten minutes ago, have a weekly
// window and token totals are known; nullopt otherwise.
std::optional<AllowanceReading>
claudeAllowanceReading(const UsageLimits* limits, const std::optional<base::Instant>& lastUpdated,
                       bool hasTokenData, base::Instant now);

} // namespace quillmere::providers::claude
