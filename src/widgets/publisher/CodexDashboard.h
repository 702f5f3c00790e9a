#pragma once

#include "base/Instant.h"
#include "widgets/contract/WidgetDashboard.h"

namespace quillmere::base {
class Calendar;
}
namespace quillmere::providers::codex {
class CodexUsageViewModel;
}
namespace quillmere::providers::secondary {
class SecondaryCodexAccountVM;
}

namespace quillmere::widgets::publisher {

// The Full Dashboard of a Codex account at `now`, the primary one or an extra one: the session,
// weekly (or monthly) and credit-limit cards, a month of daily peaks and the reading's times;
// reset texts read in `calendar`'s zone. Main thread.
WidgetDashboard codexDashboard(const providers::codex::CodexUsageViewModel& vm, base::Instant now,
                               const base::Calendar& calendar);
WidgetDashboard codexDashboard(const providers::secondary::SecondaryCodexAccountVM& vm,
                               base::Instant now, const base::Calendar& calendar);

} // namespace quillmere::widgets::publisher
