#pragma once

class QWidget;

namespace quillmere::ui::popover {
struct ToolContentContext;
}

namespace quillmere::app {

// Copilot's tab content, in the popover and the pinned window: its own card over the Copilot
// view model, else the generic card. Main thread.
QWidget* makeCopilotToolContent(const ui::popover::ToolContentContext& context, QWidget* parent);

// Registers makeCopilotToolContent as Copilot's builder.
void installCopilotToolContent();

} // namespace quillmere::app
