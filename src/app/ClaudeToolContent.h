#pragma once

class QWidget;

namespace quillmere::ui::popover {
struct ToolContentContext;
}

namespace quillmere::app {

// Claude's own tab content, in the popover and the pinned window: the combined view when it is
// chosen, else the Claude view over the selected extra account or the primary one. Falls back
// to the generic card while the primary account has no Claude view model. Main thread.
QWidget* makeClaudeToolContent(const ui::popover::ToolContentContext& context, QWidget* parent);

// Registers makeClaudeToolContent as Claude's builder.
void installClaudeToolContent();

} // namespace quillmere::app
