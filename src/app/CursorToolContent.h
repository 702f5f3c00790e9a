#pragma once

class QWidget;

namespace quillmere::ui::popover {
struct ToolContentContext;
}

namespace quillmere::app {

// Cursor's tab content, in the popover and the pinned window: the pane of the selected Cursor
// account (the main one unless an added one is chosen), else the generic card. Main thread.
QWidget* makeCursorToolContent(const ui::popover::ToolContentContext& context, QWidget* parent);

// Registers makeCursorToolContent as Cursor's builder.
void installCursorToolContent();

} // namespace quillmere::app
