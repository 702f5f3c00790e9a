#pragma once

class QWidget;

namespace quillmere::ui::popover {
struct ToolContentContext;
}

namespace quillmere::app {

// Codex's own tab content, in the popover and the pinned window: the Codex view over the
// primary account. An extra account chosen in the switcher, or a missing Codex view model,
// gets the generic card. Main thread.
QWidget* makeCodexToolContent(const ui::popover::ToolContentContext& context, QWidget* parent);

// Registers makeCodexToolContent as Codex's builder.
void installCodexToolContent();

} // namespace quillmere::app
