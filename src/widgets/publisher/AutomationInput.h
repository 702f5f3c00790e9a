#pragma once

#include "base/Instant.h"
#include "insights/AutomationSummary.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::providers::claude {
struct ParseResult;
class UsageWindow;
} // namespace quillmere::providers::claude
namespace quillmere::widgets {
struct WidgetAutomation;
struct WidgetAutomationRow;
} // namespace quillmere::widgets

namespace quillmere::automation {

namespace ClaudeAutomation = insights::ClaudeAutomation;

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

    // The summary of the weekly window's week ("This week") or, without a known week, of today
    // and the six days before ("Last 7 days"). std::nullopt without token data or without
    // automated cost in the period.
    static std::optional<AutomationInput>
    make(const std::optional<providers::claude::ParseResult>& tokenData,
         const std::optional<providers::claude::UsageWindow>& weekly, base::Instant now);
    // The widget payload's copy: every figure, each row's cost per column day.
    widgets::WidgetAutomation widgetPayload() const;
    // Another computer's copy back as an input; never fails. Rows keep their cost on the
    // payload's days only, and a period under one day counts as one.
    static AutomationInput fromRemote(const widgets::WidgetAutomation& payload);
};

// A payload row with its cost list read against the payload's day dates: positions beyond the
// dates and amounts of 0 or less are dropped.
ClaudeAutomation::TopAutomation topAutomationFromWidgetRow(const widgets::WidgetAutomationRow& row,
                                                           const QList<base::Instant>& dates);

} // namespace quillmere::automation
