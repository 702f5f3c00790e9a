#pragma once

#include "base/Instant.h"
#include "widgets/contract/WidgetDashboard.h"

namespace quillmere::providers::copilot {
class CopilotUsageViewModel;
}

namespace quillmere::widgets::publisher {

// The Full Dashboard of GitHub Copilot at `now`: the month's premium requests against their
// pace, a month of daily peaks and the reading's times. Main thread.
WidgetDashboard copilotDashboard(const providers::copilot::CopilotUsageViewModel& vm,
                                 base::Instant now);

} // namespace quillmere::widgets::publisher
