/*
 * Answers nullopt by default, defined where OverviewLimits is complete; the header only declares
 * it.
 */
#include "core/ToolProvider.h"

#include "core/OverviewLimits.h"

namespace quillmere::core {

std::optional<OverviewLimits> ToolProvider::overviewLimits(base::Instant) const
{
    return std::nullopt;
}

} // namespace quillmere::core
