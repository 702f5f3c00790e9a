#pragma once

#include "base/Instant.h"
#include "widgets/contract/WidgetDashboard.h"

namespace quillmere::providers::opencode {
class OpenCodeUsageViewModel;
}

namespace quillmere::widgets::publisher {

// The Full Dashboard of OpenCode at `now`: on a Go plan one card per Go window of this
// computer's summary, and the reading's times. No daily entries. Main thread.
WidgetDashboard openCodeDashboard(const providers::opencode::OpenCodeUsageViewModel& vm,
                                  base::Instant now);

} // namespace quillmere::widgets::publisher
