/*
 * Builds the Gemini cards when both a Gemini view model and preferences exist, and the generic
 * card otherwise.
 */
#include "app/GeminiToolContent.h"

#include "model/AppViewModel.h"
#include "providers/gemini/GeminiUsageViewModel.h"
#include "ui/popover/GeminiUsageView.h"
#include "ui/popover/PopoverToolContent.h"

namespace quillmere::app {

QWidget* makeGeminiToolContent(const ui::popover::ToolContentContext& context, QWidget* parent)
{
    using ui::popover::PopoverToolContent;
    // Null stands for a missing app model as well as a missing Gemini model, so the test below
    // needs no separate case.
    auto* model = context.model ? context.model->geminiVM() : nullptr;
    if (!model || !context.preferences) {
        return PopoverToolContent::makeGeneric(context, parent);
    }
    return new ui::GeminiUsageView(*model, *context.preferences, context.place, parent);
}

void installGeminiToolContent()
{
    ui::popover::PopoverToolContent::setBuilder(core::ToolID::Gemini, &makeGeminiToolContent);
}

} // namespace quillmere::app
