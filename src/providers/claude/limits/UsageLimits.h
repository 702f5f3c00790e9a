#pragma once

#include "base/Instant.h"
#include "providers/claude/limits/ClaudeLimitResetStatus.h"
#include "providers/claude/limits/ClaudeSpend.h"
#include "providers/claude/limits/ClaudeWeeklyBreakdown.h"
#include "providers/claude/limits/ScopedLimit.h"
#include "providers/claude/limits/UsageWindow.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::core {
struct UsageHistory;
}

namespace quillmere::providers::claude {

struct ClaudeSpendLimit;

// Whether extra usage is switched on for the subscription.
struct ClaudeExtraUsage {
    std::optional<bool> is_enabled;

    bool operator==(const ClaudeExtraUsage&) const = default;
};

// The countdown of a window at its limit: text, "W" for the weekly window, the reset instant.
struct ExhaustedWindowCountdown {
    QString text;
    std::optional<QString> marker;
    std::optional<base::Instant> resetsAt;

    bool operator==(const ExhaustedWindowCountdown&) const = default;
};

// One decoded Claude usage reply, also the content of the "cache-claude-limits.json" cache. A
// plain value, immutable once built; equal replies compare equal field by field, dates by their
// text as received. Every derived value takes the current instant as `now`.
struct UsageLimits {
    std::optional<UsageWindow> five_hour;
    std::optional<UsageWindow> seven_day;
    std::optional<UsageWindow> seven_day_opus;
    std::optional<UsageWindow> seven_day_sonnet;
    std::optional<UsageWindow> seven_day_fable;
    std::optional<UsageWindow> seven_day_oauth_apps;
    std::optional<UsageWindow> seven_day_omelette;
    std::optional<QList<ScopedLimit>> limits;
    std::optional<ClaudeExtraUsage> extra_usage;
    std::optional<QString> subscriptionType;
    std::optional<ClaudeLimitResetStatus> cedar_ember;
    std::optional<ClaudeSpend> spend;
    std::optional<ClaudeWeeklyBreakdown> seven_day_breakdown;
    std::optional<ClaudeScopedShares> weekly_scoped_shares;

    bool operator==(const UsageLimits&) const = default;

    // nullopt when the reply is not usable; `error` then names the part at fault. Never throws;
    // callable from any thread.
    static std::optional<UsageLimits> decode(QByteArrayView json, QString* error = nullptr);
    static std::optional<UsageLimits> fromJson(const QJsonObject& json, QString* error = nullptr);
    QByteArray encode() const;
    QJsonObject toJson() const;

    // The first unscoped limit of `kind` ("session", "weekly_all") as a window.
    std::optional<UsageWindow> scopedWindow(const QString& kind) const;
    // The first "weekly_scoped" limit whose model is named `model` (exact text) as a window.
    std::optional<UsageWindow> weeklyScopedWindow(const QString& model) const;

    // The three main windows, taken the same way everywhere.
    std::optional<UsageWindow> sessionWindow() const;
    std::optional<UsageWindow> weeklyWindow() const;
    std::optional<UsageWindow> fableWindow() const;

    // The longest a window's reset may lie ahead: a week, plus a day for clocks that differ.
    static constexpr double kLongestBelievableReset = 8 * 86400.0;
    // Whether every window's percents are finite, not negative and within the meters' bound for
    // a readable figure (above 100 is fine), and no reset lies further ahead than
    // kLongestBelievableReset: a reading from another computer is shown only then.
    bool isBelievable(base::Instant now) const;

    // A reply without a session window is read and shown through its weekly window.
    bool sessionMatchesWeekly() const;
    bool isWithinPace(base::Instant now) const;
    std::optional<double> secondsToLimit(base::Instant now) const;
    bool isWeeklyExhausted(base::Instant now) const;
    // Reset instants of the session, weekly, Sonnet, Opus and Fable windows, in that order.
    QList<base::Instant> allResetDates() const;

    // The spend limit of a reply whose session and weekly windows carry no data.
    std::optional<ClaudeSpendLimit> activeSpendLimit(base::Instant now) const;
    // The breakdown rows worth showing: none after the week has ended or when every row is
    // below half a percent.
    std::optional<QList<ClaudeWeeklyBreakdown::Row>> weeklyBreakdownRows(base::Instant now) const;
    // "Used 12% of your weekly limit, up to 40%" for the Fable scoped limit.
    std::optional<QString> weeklyShareText(base::Instant now) const;
    // The countdown of a window at its limit, the weekly one first.
    std::optional<ExhaustedWindowCountdown> exhaustedWindowCountdown(base::Instant now) const;

    // Records the reply's rate at `at`: the weekly rate when the reply is read through its
    // weekly window, else the session rate. Never writes both histories.
    void recordRatePoint(core::UsageHistory& session, core::UsageHistory& weekly,
                         base::Instant at) const;
};

} // namespace quillmere::providers::claude
