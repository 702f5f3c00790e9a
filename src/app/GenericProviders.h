#pragma once

#include "core/ProviderUsageViewModel.h"
#include "core/ToolID.h"

#include <memory>
#include <vector>

namespace quillmere::core {
class ToolProvider;
}
namespace quillmere::platform {
class PowerBudget;
class SystemEventCoordinator;
} // namespace quillmere::platform
namespace quillmere::providers {
class ProviderResetNotifier;
}
namespace quillmere::system {
class NotificationDiagnosticsService;
}

namespace quillmere::app {

// What the generic view models read of the program: the offline period of `events`, the
// request budget and notice delivery through `notices`, which asks for permission first and
// logs what the desktop refused. Every reference must outlive the view models made with it.
core::ProviderUsageEnvironment
genericProviderEnvironment(platform::SystemEventCoordinator& events, platform::PowerBudget& budget,
                           system::NotificationDiagnosticsService& notices);

// Every tool view model of the application, in tool order, stopped: each tool's own, or the
// generic view model over its service. Claude and Codex hand each reading they apply to
// `resetNotifier` (none: no reset notices), which must outlive the view models. Call on the main
// thread.
std::vector<std::unique_ptr<core::ToolProvider>>
makeToolProviders(const core::ProviderUsageEnvironment& environment,
                  providers::ProviderResetNotifier* resetNotifier = nullptr);

} // namespace quillmere::app
