#pragma once

#include "base/Instant.h"
#include "core/ToolID.h"
#include "widgets/contract/WidgetToolSnapshot.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::core {
struct ProviderUsageSnapshot;
class ToolProvider;
} // namespace quillmere::core

namespace quillmere::widgets::publisher {

struct PublishContext;

// The limit windows of a tool account as the widget records carry them. Every builder gives
// std::nullopt, never an empty list, when it could build no window. Main thread.
using UsageWindowList = std::optional<QList<WidgetUsageWindow>>;

// Up to three percent meters, the menu-bar meter first; none unless that meter is a percent
// one. With `sameAccountOnly`, only meters of the head's account ("a." in "a.weekly").
UsageWindowList snapshotWindows(const core::ProviderUsageSnapshot& snapshot, bool sameAccountOnly);
// The first window takes the headline percent when it is within 2.5 points of it.
UsageWindowList alignFirstWindow(UsageWindowList windows, double headlinePercent);
// The primary account's windows of one tool: its widget facts' windows, else its percent meters;
// none for the tools without a window source.
UsageWindowList usageWindows(const core::ToolProvider& provider, const PublishContext& context);
// The aligned windows of a tool's primary account, or, with `accountID`, of that extra Claude
// or Codex account (whatever `tool` says); none for an unknown account or tool.
UsageWindowList usageWindows(core::ToolID tool, const std::optional<QString>& accountID,
                             const PublishContext& context);

// The percent a record of `provider` leads with: its widget facts' headline, else its usage
// percent.
double headlinePercent(const core::ToolProvider& provider);

} // namespace quillmere::widgets::publisher
