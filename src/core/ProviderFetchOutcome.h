#pragma once

#include "core/ProviderConnectionState.h"
#include "core/ProviderUsageSnapshot.h"

#include <optional>

namespace quillmere::core {

// The result of one provider fetch. Without a reading, `snapshot` is empty and `state` says
// why; `reused` marks an earlier reading handed back again (nothing is cached or recorded).
struct ProviderFetchOutcome {
    std::optional<ProviderUsageSnapshot> snapshot;
    ProviderConnectionState state = ProviderConnectionState::ok();
    bool reused = false;

    bool operator==(const ProviderFetchOutcome&) const = default;
};

} // namespace quillmere::core
