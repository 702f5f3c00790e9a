/*
 * Builds the OpenCode view with a callback for the current time, or the generic card when the view
 * model or the preferences are missing.
 */
#include "app/OpenCodeToolContent.h"

#include "base/Clock.h"
#include "model/AppViewModel.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"
#include "ui/popover/OpenCodeUsageView.h"
#include "ui/popover/PopoverToolContent.h"

namespace quillmere::app {

QWidget* makeOpenCodeToolContent(const ui::popover::ToolContentContext& context, QWidget* parent)
{
    using ui::popover::PopoverToolContent;
    auto* model = context.model ? context.model->openCodeVM() : nullptr;
    if (!model || !context.preferences) {
        return PopoverToolContent::makeGeneric(context, parent);
    }
    // The time callback keeps this pointer, so a clock from the context must live as long as the
    // view can ask it.
    base::Clock* clock = context.clock ? context.clock : &base::Clock::system();
    return new ui::OpenCodeUsageView(
        *model, *context.preferences, [clock] { return clock->now(); }, context.place, parent);
}

void installOpenCodeToolContent()
{
    ui::popover::PopoverToolContent::setBuilder(core::ToolID::OpenCode, &makeOpenCodeToolContent);
}

} // namespace quillmere::app
