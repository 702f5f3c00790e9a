#include "app/ClaudeToolContent.h"

#include "app/AppViewModel.h"
#include "base/Clock.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "ui/popover/AggregateClaudeView.h"
#include "ui/popover/ClaudeUsageView.h"
#include "ui/popover/PopoverToolContent.h"

namespace quillmere::app {

QWidget* makeClaudeToolContent(const ui::popover::ToolContentContext& context, QWidget* parent)
{
    using ui::popover::PopoverToolContent;
    AppViewModel* model = context.model;
    if (!model || !context.preferences) {
        return PopoverToolContent::makeGeneric(context, parent);
    }
    base::Clock& clock = context.clock ? *context.clock : base::Clock::system();
    // The combined tab weighs every Claude account as one pool.
    if (model->showsAggregateClaude()) {
        return new ui::popover::AggregateClaudeView(*model, clock, *context.preferences,
                                                    context.place, parent);
    }
    providers::claude::ClaudeUsageDisplayable* account = model->selectedSecondaryClaudeVM();
    if (!account) {
        account = dynamic_cast<providers::claude::ClaudeUsageViewModel*>(
            model->provider(core::ToolID::Claude));
    }
    if (!account) {
        return PopoverToolContent::makeGeneric(context, parent);
    }
    auto* view = new ui::ClaudeUsageView(*account, clock, *context.preferences,
                                         model->accountPreferences(), parent);
    view->setCardStackPlace(context.place);
    return view;
}

void installClaudeToolContent()
{
    ui::popover::PopoverToolContent::setBuilder(core::ToolID::Claude, &makeClaudeToolContent);
}

} // namespace quillmere::app
