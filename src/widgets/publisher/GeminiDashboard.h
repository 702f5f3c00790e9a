#pragma once

#include "base/Instant.h"
#include "widgets/contract/WidgetDashboard.h"

namespace quillmere::providers::gemini {
class GeminiUsageViewModel;
}

namespace quillmere::widgets::publisher {

// The Full Dashboard of Gemini CLI at `now`: a card for each of the four most used models, a
// month of daily peaks, the token totals while token details are shown, and the reading's
// times. Main thread.
WidgetDashboard geminiDashboard(const providers::gemini::GeminiUsageViewModel& vm,
                                base::Instant now);

} // namespace quillmere::widgets::publisher
