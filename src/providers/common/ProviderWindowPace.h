#pragma once

#include "base/Calendar.h"
#include "base/Instant.h"
#include "core/PacingWorkHours.h"
#include "core/UsagePace.h"

#include <optional>

namespace quillmere::base {
class Preferences;
}
namespace quillmere::providers::copilot {
struct CopilotUsageSummary;
}
namespace quillmere::providers::cursor {
struct CursorUsageSummary;
}
namespace quillmere::providers::opencode {
struct OpenCodeGoWindow;
}

namespace quillmere::providers {

struct GeminiModelQuota;

// When and how work-hours pacing applies: with `workHours.enabled`, the elapsed share of long
// windows counts only the scheduled seconds.
struct PaceContext {
    base::Instant now;
    core::PacingWorkHours workHours;
    base::Calendar calendar;
};

// `now` with the work-hours schedule stored in `preferences`, in the local calendar.
PaceContext paceContext(const base::Preferences& preferences, base::Instant now);

// The pace of the limit windows that are not Claude's or Codex's. None carries an outlook.
// Pure functions of their arguments.

// nullopt without a future reset time. Always wall-clock time.
std::optional<core::UsagePace> pace(const providers::GeminiModelQuota& quota, base::Instant now);
// After the cycle end (or with an end before its start) the elapsed share is 0.
core::UsagePace pace(const providers::cursor::CursorUsageSummary& summary,
                     const PaceContext& context);
core::UsagePace pace(const providers::copilot::CopilotUsageSummary& summary,
                     const PaceContext& context);
// nullopt without a future reset time, or when it lies beyond the window's length.
std::optional<core::UsagePace> pace(const providers::opencode::OpenCodeGoWindow& window,
                                    const PaceContext& context);

} // namespace quillmere::providers
