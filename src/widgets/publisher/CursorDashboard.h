#pragma once

#include "base/Instant.h"
#include "widgets/contract/WidgetDashboard.h"

namespace quillmere::providers::cursor {
class CursorUsageViewModel;
}

namespace quillmere::widgets::publisher {

// The Full Dashboard of one Cursor account, main or added, at `now`: one card for the cycle's
// budget or included usage, a month of daily peaks and the reading's times. Main thread.
WidgetDashboard cursorDashboard(const providers::cursor::CursorUsageViewModel& vm,
                                base::Instant now);

} // namespace quillmere::widgets::publisher
