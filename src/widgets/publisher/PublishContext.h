#pragma once

#include "base/Instant.h"

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Preferences;
}

namespace quillmere::widgets::publisher {

// What every record builder of one publish pass reads: the application model (its view models,
// accounts and preferences) and the moment of the pass. Main thread; the model outlives it.
struct PublishContext {
    const app::AppViewModel& app;
    base::Instant now;

    base::Preferences& preferences() const;
    // "QM.showRemainingPercentage", off when unset.
    bool showRemaining() const;
};

} // namespace quillmere::widgets::publisher
