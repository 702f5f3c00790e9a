#include "app/CodexToolContent.h"

#include "accounts/AppAccount.h"
#include "app/AppViewModel.h"
#include "base/Clock.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "ui/popover/CodexPrimaryViewAccount.h"
#include "ui/popover/CodexUsageView.h"
#include "ui/popover/PopoverToolContent.h"

#include <QPointer>

namespace quillmere::app {

QWidget* makeCodexToolContent(const ui::popover::ToolContentContext& context, QWidget* parent)
{
    using ui::popover::PopoverToolContent;
    AppViewModel* model = context.model;
    if (!model || !context.preferences) {
        return PopoverToolContent::makeGeneric(context, parent);
    }
    // Extra Codex accounts do not offer the readings of this view.
    const auto selected = model->selectedAccountID().constFind(core::ToolID::Codex);
    if (selected != model->selectedAccountID().constEnd() &&
        *selected != accounts::primaryID(accounts::AccountKind::Codex)) {
        return PopoverToolContent::makeGeneric(context, parent);
    }
    auto* codex =
        dynamic_cast<providers::codex::CodexUsageViewModel*>(model->provider(core::ToolID::Codex));
    if (!codex) {
        return PopoverToolContent::makeGeneric(context, parent);
    }
    base::Clock& clock = context.clock ? *context.clock : base::Clock::system();
    auto account = std::make_unique<ui::popover::CodexPrimaryViewAccount>(*codex);
    auto* view = new ui::popover::CodexUsageView(std::move(account), clock, *context.preferences,
                                                 model->accountPreferences(), parent);
    const QPointer<providers::codex::CodexUsageViewModel> primary(codex);
    view->setBankedResetsSwitch(
        ui::popover::CardSwitch{[primary] { return primary && primary->showBankedResets(); },
                                [primary](bool on) {
                                    if (primary) {
                                        primary->setShowBankedResets(on);
                                    }
                                }});
    view->setTokenDetailsSwitch(
        ui::popover::CardSwitch{[primary] { return primary && primary->showTokenDetails(); },
                                [primary](bool on) {
                                    if (primary) {
                                        primary->setShowTokenDetails(on);
                                    }
                                }});
    view->setCardStackPlace(context.place);
    return view;
}

void installCodexToolContent()
{
    ui::popover::PopoverToolContent::setBuilder(core::ToolID::Codex, &makeCodexToolContent);
}

} // namespace quillmere::app
