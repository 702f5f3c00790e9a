/*
 * Builds the Copilot card when a Copilot view model and preferences are at hand, and the generic
 * card otherwise.
 */
#include "app/CopilotToolContent.h"

#include "base/Preferences.h"
#include "model/AppViewModel.h"
#include "providers/copilot/CopilotUsageViewModel.h"
#include "ui/popover/CopilotUsageView.h"
#include "ui/popover/PopoverToolContent.h"

namespace quillmere::app {

QWidget* makeCopilotToolContent(const ui::popover::ToolContentContext& context, QWidget* parent)
{
    using ui::popover::PopoverToolContent;
    // A missing app model and a missing Copilot model both end as null, so one test covers both.
    auto* model = context.model ? context.model->copilotVM() : nullptr;
    if (!model || !context.preferences) {
        return PopoverToolContent::makeGeneric(context, parent);
    }
    // An unset key counts as on. The view receives the value read at this moment.
    const bool showForecast =
        context.preferences->boolValue(QStringLiteral("QM.showForecast")).value_or(true);
    return new ui::CopilotUsageView(*model, *context.preferences, context.place, showForecast,
                                    parent);
}

void installCopilotToolContent()
{
    ui::popover::PopoverToolContent::setBuilder(core::ToolID::Copilot, &makeCopilotToolContent);
}

} // namespace quillmere::app
