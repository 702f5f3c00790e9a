#pragma once

class QWidget;

namespace quillmere::ui::popover {
struct ToolContentContext;
}

namespace quillmere::app {

// OpenCode's own tab content over the OpenCode view model; the generic card while there is none.
QWidget* makeOpenCodeToolContent(const ui::popover::ToolContentContext& context, QWidget* parent);

// Registers makeOpenCodeToolContent as OpenCode's builder.
void installOpenCodeToolContent();

} // namespace quillmere::app
