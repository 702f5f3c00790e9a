/*
 * Builds the Antigravity tab from the view model and preferences in the context, and hands that
 * function to PopoverToolContent as the builder for the tool.
 */
#include "app/AntigravityToolContent.h"

#include "model/AppViewModel.h"
#include "providers/antigravity/AntigravityUsageViewModel.h"
#include "ui/popover/AntigravityUsageView.h"
#include "ui/popover/PopoverToolContent.h"

namespace quillmere::app {

QWidget* makeAntigravityToolContent(const ui::popover::ToolContentContext& context, QWidget* parent)
{
    using ui::popover::PopoverToolContent;
    auto* model = context.model ? context.model->antigravityVM() : nullptr;
    // The view takes both by reference, so a context lacking either one gets the generic card.
    if (!model || !context.preferences) {
        return PopoverToolContent::makeGeneric(context, parent);
    }
    return new ui::AntigravityUsageView(*model, *context.preferences, context.place, parent);
}

void installAntigravityToolContent()
{
    ui::popover::PopoverToolContent::setBuilder(core::ToolID::Antigravity,
                                                &makeAntigravityToolContent);
}

} // namespace quillmere::app
