/*
 * Assembles the entries of a provider's context menu and opens the settings window at a provider.
 * Which entries appear depends on the account form, on whether the model has a provider for the
 * tool, and on the mute row's offer at the given time. The handlers run later, when an entry is
 * chosen, so they carry copies of plain values and a guarded pointer to the model, and do nothing
 * once it is gone.
 */
#include "ui/popover/ProviderContextMenu.h"

#include "base/Broadcasts.h"
#include "base/Preferences.h"
#include "core/ToolProvider.h"
#include "model/AppViewModel.h"
#include "ui/menubar/MenuBarMute.h"
#include "ui/onboarding/PopoverOpener.h"
#include "ui/settings/SettingsWindowController.h"

#include <QPointer>

namespace quillmere::ui::popover {

void openProviderSettings(core::ToolID tool)
{
    // The requested tool is stored before the broadcast goes out, so a listener that reads it on
    // hearing the broadcast finds the new one.
    onboarding::PopoverOpener::shared().close();
    settings::SettingsWindowController& controller = settings::SettingsWindowController::shared();
    controller.setRequestedProvider(tool);
    base::Broadcasts::instance().post(QStringLiteral("QM.settings.providerRequested"));
    controller.show(true);
}

QList<PopoverMenuItem> providerContextMenu(core::ToolID tool, const ProviderMenuAccount& account,
                                           const ProviderMenuPlace& place,
                                           base::Preferences& preferences, base::Instant now)
{
    QList<PopoverMenuItem> items;
    // An empty list means no menu at all, since makeMenu returns null for a list without an
    // action.
    if (!place.model) {
        return items;
    }
    app::AppViewModel& model = *place.model;
    const QPointer<app::AppViewModel> weakModel(&model);
    const QString name = core::displayName(tool);
    core::ToolProvider* provider = model.provider(tool);

    if (account.form == ProviderMenuAccount::Form::Given) {
        const std::optional<QString> id = account.accountID;
        if (place.inPinnedWindow) {
            // This handler keeps a reference to the preferences, which must therefore outlive the
            // menu and its retained controller. The account is set before the tool, so whoever
            // reacts to the stored tool already finds the right account selected.
            items.append(PopoverMenuItem::action(
                QStringLiteral("Show details"), [weakModel, tool, id, &preferences] {
                    if (weakModel) {
                        weakModel->setSelectedAccountID(tool, id);
                        preferences.setString(QStringLiteral("QM.pinnedWindow.toolRaw"),
                                              core::toRaw(tool));
                    }
                }));
        } else {
            items.append(
                PopoverMenuItem::action(QStringLiteral("Show details"), [weakModel, tool, id] {
                    if (weakModel) {
                        weakModel->select(tool, id);
                    }
                }));
        }
    }
    if (provider) {
        items.append(PopoverMenuItem::action(
            QStringLiteral("Open ") + name + QStringLiteral(" website"), [weakModel, tool] {
                if (weakModel) {
                    // Looked up again when chosen: the provider found while building the menu may
                    // have been replaced or removed by then.
                    if (core::ToolProvider* p = weakModel->provider(tool)) {
                        p->openDashboard();
                    }
                }
            }));
    }
    items.append(PopoverMenuItem::action(name + QStringLiteral(" settings\u2026"),
                                         [tool] { openProviderSettings(tool); }));

    // Hiding from the menu bar acts on the tool as a whole, so the entry is left out where one
    // account is meant. A card stack (Current) gets it while no account is selected for the tool
    // and loses it once one is; an account card (Given) never gets it, not even for the default
    // account.
    const bool wholeTool = account.form == ProviderMenuAccount::Form::NoAccount ||
                           (account.form == ProviderMenuAccount::Form::Current &&
                            !model.selectedAccountID().contains(tool));
    if (!wholeTool) {
        return items;
    }
    // A tool without a provider is passed on as such, with no blocked time, and the row decides
    // whether there is anything to offer.
    const std::optional<menubar::MenuBarMuteRow> offer =
        menubar::MenuBarMuteRow::row(model.menuBarEnabledToolIDs().contains(tool),
                                     provider != nullptr, model.mutedToolIDs().contains(tool),
                                     provider ? provider->blockedUntil() : std::nullopt, now);
    if (!offer) {
        return items;
    }
    switch (offer->kind) {
    case menubar::MenuBarMuteRow::Kind::Hide: {
        // The end of the hiding is fixed when the menu is built, however long the menu then stays
        // open.
        const base::Instant until = offer->until;
        items.append(
            PopoverMenuItem::action(menubar::MenuBarMuteRow::hideText(), [weakModel, tool, until] {
                if (weakModel) {
                    weakModel->mute(tool, until);
                }
            }));
        break;
    }
    case menubar::MenuBarMuteRow::Kind::ShowAgain:
        items.append(
            PopoverMenuItem::action(menubar::MenuBarMuteRow::showAgainText(), [weakModel, tool] {
                if (weakModel) {
                    weakModel->unmute(tool);
                }
            }));
        break;
    case menubar::MenuBarMuteRow::Kind::None:
        break;
    }
    return items;
}

} // namespace quillmere::ui::popover
