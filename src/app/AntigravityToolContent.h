#pragma once

class QWidget;

namespace quillmere::ui::popover {
struct ToolContentContext;
}

namespace quillmere::app {

// Antigravity's tab content, in the popover and the pinned window: its own card over the
// Antigravity view model, else the generic card. Main thread.
QWidget* makeAntigravityToolContent(const ui::popover::ToolContentContext& context,
                                    QWidget* parent);

// Registers makeAntigravityToolContent as Antigravity's builder.
void installAntigravityToolContent();

} // namespace quillmere::app
