#pragma once

#include "core/WidgetFacts.h"
#include "widgets/contract/WidgetToolSnapshot.h"

#include <QList>

#include <optional>

namespace quillmere::core {
struct UsageHistory;
}

namespace quillmere::providers::claude {

class ClaudeUsageViewModel;
struct UsageLimits;
class UsageWindow;

// The session ("5h", `sessionPercent` as given) and weekly ("Week", 0 once reset) windows of a
// Claude account; nullopt when the limits show neither.
std::optional<QList<widgets::WidgetUsageWindow>>
claudeWindows(const std::optional<UsageLimits>& limits, double sessionPercent, base::Instant now);
// The headline window: the weekly one where the session mirrors it, else the session one.
std::optional<UsageWindow> claudeHeadlineWindow(const std::optional<UsageLimits>& limits);

// The history a Claude account's trend line is drawn from: the weekly one where the session
// mirrors the week, else the session's.
const core::UsageHistory& claudeTrendHistory(const std::optional<UsageLimits>& limits,
                                             const core::UsageHistory& session,
                                             const core::UsageHistory& weekly);

// The main Claude account's widget record: it leads with its headline window, resets with it,
// forecasts its week and shows the menu-bar slot chosen for the left of the tray. Lives inside
// the view model it reads.
class ClaudeWidgetFacts final : public core::WidgetFacts {
public:
    explicit ClaudeWidgetFacts(const ClaudeUsageViewModel& claude)
        : m_claude(claude)
    {
    }

    double headlinePercent() const override;
    std::optional<base::Instant> headlineResetAt(base::Instant now) const override;
    std::optional<QString> forecastLabel(base::Instant now, bool showRemaining) const override;
    std::optional<QList<widgets::WidgetUsageWindow>> usageWindows(base::Instant now) const override;
    // Signed in, Claude has a usable reading before any limit is read; after a failed or
    // refused fetch that left none, the record has nothing to show.
    bool hasReading() const override;
    std::optional<core::MenuBarSegment>
    menuBarSegment(const base::Preferences& preferences) const override;

private:
    const ClaudeUsageViewModel& m_claude; // the owner
};

} // namespace quillmere::providers::claude
