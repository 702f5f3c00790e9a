/*
 * Chooses which Claude account the tab shows and builds its widget: the aggregate view first, then
 * the selected extra account, the first extra one, the primary one, and the generic card when none
 * is left. The single-account view is then given a token-details switch and an action that copies
 * an agent prompt to the clipboard. Both kinds of callback can run long after the builder has
 * returned, so they hold guarded pointers and test them at each use.
 */
#include "app/ClaudeToolContent.h"

#include "accounts/AccountDiscoveryService.h"
#include "agents/AgentReportPrompt.h"
#include "base/Clock.h"
#include "base/Detached.h"
#include "model/AppViewModel.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "ui/popover/AggregateClaudeView.h"
#include "ui/popover/ClaudeUsageView.h"
#include "ui/popover/PopoverToolContent.h"
#include "ui/settings/system/DiagnosticsReport.h"
#include "ui/settings/system/DiagnosticsSources.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace quillmere::app {

QWidget* makeClaudeToolContent(const ui::popover::ToolContentContext& context, QWidget* parent)
{
    using ui::popover::PopoverToolContent;
    AppViewModel* model = context.model;
    // Both are dereferenced further down, so lacking either leads to the generic card. Only the
    // clock has a default.
    if (!model || !context.preferences) {
        return PopoverToolContent::makeGeneric(context, parent);
    }
    base::Clock& clock = context.clock ? *context.clock : base::Clock::system();
    // The combined tab weighs every Claude account as one pool.
    if (model->showsAggregateClaude()) {
        return new ui::popover::AggregateClaudeView(*model, clock, *context.preferences,
                                                    context.place, parent);
    }
    auto* primary = model->claudeVM();
    providers::claude::ClaudeUsageDisplayable* account = model->selectedSecondaryClaudeVM();
    // Without an account of its own here the popover shows the first extra one.
    if (!account && !context.inPinnedWindow &&
        !model->accountDiscovery().hasPrimaryAccount(accounts::AccountKind::Claude) &&
        !model->secondaryClaudeVMs().isEmpty()) {
        // The pinned window never takes this step: with no extra account selected it goes on to
        // the primary model, even where discovery found no primary account.
        account = model->secondaryClaudeVMs().first();
    }
    if (!account) {
        account = primary;
    }
    if (!account) {
        return PopoverToolContent::makeGeneric(context, parent);
    }
    auto* view = new ui::ClaudeUsageView(*account, clock, *context.preferences,
                                         model->accountPreferences(), parent);
    // In the popover every account follows the primary account's token-details switch.
    if (!context.inPinnedWindow && primary) {
        // Once the primary model is destroyed this pointer turns null: the switch then reads as
        // off and a change is dropped.
        const QPointer<providers::claude::ClaudeUsageViewModel> main(primary);
        view->setTokenDetailsSwitch(
            core::CardSwitch{[main] { return main && main->showTokenDetails(); },
                             [main](bool on) {
                                 if (main) {
                                     main->setShowTokenDetails(on);
                                 }
                             }});
    }
    view->setCardStackPlace(context.place);
    // The sign-in card's link: the diagnostics inside a prompt for a coding agent.
    const QPointer<AppViewModel> guardedModel(model);
    view->setAgentReportAction([guardedModel] {
        base::startDetached([guardedModel]() -> QCoro::Task<> {
            if (guardedModel.isNull()) {
                co_return;
            }
            const ui::settings::DiagnosticsSources sources =
                ui::settings::DiagnosticsSources::forProgram(*guardedModel);
            // The model is tested before this wait, and the step after it needs only the report
            // text, so no second test follows.
            const QString report = co_await ui::settings::Diagnostics::diagnosticsReport(sources);
            QGuiApplication::clipboard()->setText(agents::agentReportPrompt(report));
        });
    });
    return view;
}

void installClaudeToolContent()
{
    ui::popover::PopoverToolContent::setBuilder(core::ToolID::Claude, &makeClaudeToolContent);
}

} // namespace quillmere::app
