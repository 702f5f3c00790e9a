/*
 * Picks one Codex account, wraps it in a CodexViewAccount and builds the Codex view over that
 * wrapper, so the same view class serves the primary and the extra accounts. In the popover the
 * view also gets two card switches, which act on the primary model whichever account is displayed.
 * The generic card is used when the app model, the preferences or any account to show is lacking.
 */
#include "app/CodexToolContent.h"

#include "accounts/AccountDiscoveryService.h"
#include "accounts/AppAccount.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "model/AppViewModel.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "ui/popover/CodexUsageView.h"
#include "ui/popover/CodexViewAccounts.h"
#include "ui/popover/PopoverToolContent.h"

#include <QPointer>

namespace quillmere::app {

namespace {

// The extra Codex account the popover has selected; nullptr for the primary one.
providers::secondary::SecondaryCodexAccountVM* selectedExtraCodex(const AppViewModel& model,
                                                                  const QString& id)
{
    // An id that matches no extra account gives null, which the caller reads as "no extra account
    // selected" and not as an error.
    for (providers::secondary::SecondaryCodexAccountVM* extra : model.secondaryCodexVMs()) {
        if (extra->id() == id) {
            return extra;
        }
    }
    return nullptr;
}

} // namespace

QWidget* makeCodexToolContent(const ui::popover::ToolContentContext& context, QWidget* parent)
{
    using ui::popover::PopoverToolContent;
    AppViewModel* model = context.model;
    if (!model || !context.preferences) {
        return PopoverToolContent::makeGeneric(context, parent);
    }
    auto* codex = model->codexVM();
    providers::secondary::SecondaryCodexAccountVM* extra = nullptr;
    const auto selected = model->selectedAccountID().constFind(core::ToolID::Codex);
    // A tool without an entry and an entry whose id is unknown both leave `extra` null, so they
    // share the fallbacks below.
    if (selected != model->selectedAccountID().constEnd()) {
        extra = selectedExtraCodex(*model, *selected);
    }
    // Without an account of its own here the popover shows the first extra one.
    if (!extra && !context.inPinnedWindow &&
        !model->accountDiscovery().hasPrimaryAccount(accounts::AccountKind::Codex) &&
        !model->secondaryCodexVMs().isEmpty()) {
        // With extras A and B, no match for the selection and no primary account, the popover
        // shows A, while the pinned window leaves `extra` null and uses the Codex model if there
        // is one.
        extra = model->secondaryCodexVMs().first();
    }
    // A selection that names nothing here (another computer's account, one since removed) falls
    // back to the primary account.
    std::unique_ptr<ui::popover::CodexViewAccount> account =
        extra   ? ui::popover::makeCodexViewAccount(*extra)
        : codex ? ui::popover::makeCodexViewAccount(*codex)
                : nullptr;
    if (!account) {
        return PopoverToolContent::makeGeneric(context, parent);
    }
    base::Clock& clock = context.clock ? *context.clock : base::Clock::system();
    // Ownership of the account moves into the view here, so `account` is empty from this line on.
    auto* view = new ui::popover::CodexUsageView(std::move(account), clock, *context.preferences,
                                                 model->accountPreferences(), parent);
    view->setCardStackPlace(context.place);
    // The pinned window offers neither in-card switch.
    if (context.inPinnedWindow) {
        return view;
    }
    // Every Codex account follows the primary account's two card switches.
    const QPointer<providers::codex::CodexUsageViewModel> primary(codex);
    // The switch callbacks keep this plain pointer, so the preferences must live as long as the
    // view can call them.
    base::Preferences* preferences = context.preferences;
    view->setBankedResetsSwitch(core::CardSwitch{
        [primary, preferences] {
            // Without a primary model the stored value answers instead, and a key that was never
            // set counts as on.
            return primary ? primary->showBankedResets()
                           : preferences->boolValue(QStringLiteral("QM.codex.showBankedResets"))
                                 .value_or(true);
        },
        [primary, preferences](bool on) {
            if (primary) {
                primary->setShowBankedResets(on);
            } else {
                // Writes the key that the getter reads, so the change shows at the next read even
                // without a primary model.
                preferences->setBool(QStringLiteral("QM.codex.showBankedResets"), on);
            }
        }});
    // This switch has no stored fallback: without a primary model it reads as off and ignores
    // changes.
    view->setTokenDetailsSwitch(
        core::CardSwitch{[primary] { return primary && primary->showTokenDetails(); },
                         [primary](bool on) {
                             if (primary) {
                                 primary->setShowTokenDetails(on);
                             }
                         }});
    return view;
}

void installCodexToolContent()
{
    ui::popover::PopoverToolContent::setBuilder(core::ToolID::Codex, &makeCodexToolContent);
}

} // namespace quillmere::app
