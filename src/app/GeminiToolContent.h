#pragma once

class QWidget;

namespace quillmere::ui::popover {
struct ToolContentContext;
}

namespace quillmere::app {

// Gemini's tab content, in the popover and the pinned window: its own cards over the
// Gemini view model, else the generic card. Main thread.
QWidget* makeGeminiToolContent(const ui::popover::ToolContentContext& context, QWidget* parent);

// Registers makeGeminiToolContent as Gemini's builder.
void installGeminiToolContent();

} // namespace quillmere::app
