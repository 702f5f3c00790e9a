#pragma once

namespace quillmere::ui::popover {

// How a run of the connection doctor (or its deep repair) ended; the cards show the text.
enum class ConnectionDoctorOutcome {
    healthy,
    repaired,
    needsLogin,
    rateLimited,
    coolingDown,
    offline
};

} // namespace quillmere::ui::popover
