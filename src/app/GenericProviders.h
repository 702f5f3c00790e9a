#pragma once

#include "core/ToolID.h"

#include <QList>

#include <memory>
#include <vector>

namespace quillmere::core {
class ToolProvider;
}

namespace quillmere::app {

// The tools served by the generic snapshot view model (devin … openaiapi), in tool order.
const QList<core::ToolID>& genericTools();
// A tool's default notification levels; empty for tools that never notify by default.
QList<int> defaultNotifyLevels(core::ToolID tool);

// Every tool view model of the application, stopped. Call on the main thread.
std::vector<std::unique_ptr<core::ToolProvider>> makeToolProviders();

} // namespace quillmere::app
