#pragma once

#include "base/Instant.h"

#include <QString>

#include <optional>

namespace quillmere::providers::claude {
struct ParseResult;
class UsageWindow;
} // namespace quillmere::providers::claude
namespace quillmere::widgets {
struct WidgetAutomation;
}

namespace quillmere::automation {

namespace ClaudeAutomation {
// Automated against user-started Claude Code work over one period, in US dollars at API prices.
struct Summary {
    double automatedCost = 0.0;
    double humanCost = 0.0;
    double elapsedDays = 1.0; // days of the period so far, at least 1

    bool operator==(const Summary&) const = default;
};
} // namespace ClaudeAutomation

// The automation figures of one account's period, read by the automation views. A value.
struct AutomationInput {
    struct Pinned {
        bool expanded = false;

        bool operator==(const Pinned&) const = default;
    };

    ClaudeAutomation::Summary summary;
    std::optional<double> weeklyUsedPercent;
    QString periodLabel; // "This week" or "Last 7 days"
    std::optional<Pinned> pinned;

    bool operator==(const AutomationInput&) const = default;

    // The figures of the weekly window's week ("This week") or, without a running weekly window,
    // of the last seven days. std::nullopt without token data or without any cost in the period.
    static std::optional<AutomationInput>
    make(const std::optional<providers::claude::ParseResult>& tokenData,
         const std::optional<providers::claude::UsageWindow>& weekly, base::Instant now);
    // The phone's copy of these figures: the costs, elapsed days, weekly used percent and
    // period label; the day columns and top automations stay empty, as the input keeps none.
    widgets::WidgetAutomation widgetPayload() const;
};

} // namespace quillmere::automation
