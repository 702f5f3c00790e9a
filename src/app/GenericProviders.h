#pragma once

#include "core/ProviderUsageViewModel.h"
#include "core/ToolID.h"

#include <QList>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace quillmere::core {
class ToolProvider;
}
namespace quillmere::insights {
class ProviderResetNotifier;
}
namespace quillmere::platform {
class PowerBudget;
class SystemEventCoordinator;
} // namespace quillmere::platform
namespace quillmere::services {
class NotificationDiagnosticsService;
}

namespace quillmere::app {

// The tools served by the generic snapshot view model (cursor, gemini, devin … openaiapi), in tool
// order.
const QList<core::ToolID>& genericTools();
// A tool's default notification levels; empty for tools that never notify by default.
QList<int> defaultNotifyLevels(core::ToolID tool);
// The web console page a generic tool's card opens; none for a tool that is not generic.
std::optional<QUrl> consolePage(core::ToolID tool);

// What the generic view models read of the program: the offline period of `events`, the
// request budget and notice delivery through `notices`, which asks for permission first and
// logs what the desktop refused. Every reference must outlive the view models made with it.
core::ProviderUsageEnvironment
genericProviderEnvironment(platform::SystemEventCoordinator& events, platform::PowerBudget& budget,
                           services::NotificationDiagnosticsService& notices);

// Every tool view model of the application, Claude and Codex first, stopped. Claude and Codex
// hand each reading they apply to `resetNotifier` (none: no reset notices), which must outlive the
// view models. Call on the main thread.
std::vector<std::unique_ptr<core::ToolProvider>>
makeToolProviders(const core::ProviderUsageEnvironment& environment,
                  insights::ProviderResetNotifier* resetNotifier = nullptr);

} // namespace quillmere::app
