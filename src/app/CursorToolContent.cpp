/*
 * Builds the Cursor pane for whichever account the app model has selected, and the generic card
 * when there is none or the preferences are missing.
 */
#include "app/CursorToolContent.h"

#include "base/Preferences.h"
#include "model/AppViewModel.h"
#include "providers/cursor/CursorSignInService.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "ui/popover/CursorUsageView.h"
#include "ui/popover/PopoverToolContent.h"

namespace quillmere::app {

QWidget* makeCursorToolContent(const ui::popover::ToolContentContext& context, QWidget* parent)
{
    using ui::popover::PopoverToolContent;
    providers::cursor::CursorUsageViewModel* model =
        context.model ? context.model->selectedCursorVM() : nullptr;
    if (!model || !context.preferences) {
        return PopoverToolContent::makeGeneric(context, parent);
    }
    // Read once while building, with an unset key counting as on; the view is handed a plain bool.
    const bool showForecast =
        context.preferences->boolValue(QStringLiteral("QM.showForecast")).value_or(true);
    // The sign-in service is the shared instance, so each Cursor pane built here works with the
    // same one.
    return new ui::CursorUsageView(*model, *context.preferences,
                                   providers::cursor::CursorSignInService::shared(), context.place,
                                   showForecast, parent);
}

void installCursorToolContent()
{
    ui::popover::PopoverToolContent::setBuilder(core::ToolID::Cursor, &makeCursorToolContent);
}

} // namespace quillmere::app
