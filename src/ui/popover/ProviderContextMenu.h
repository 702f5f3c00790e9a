#pragma once

#include "base/Instant.h"
#include "core/ToolID.h"
#include "ui/popover/PopoverMenu.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Preferences;
}

namespace quillmere::ui::popover {

// Which account a provider menu is about.
struct ProviderMenuAccount {
    enum class Form {
        Given,     // an account card: `accountID`, none for the tool's default account
        NoAccount, // a tab: the tool as a whole
        Current,   // a card stack: whatever account the tool shows now
    };

    Form form = Form::NoAccount;
    std::optional<QString> accountID;

    static ProviderMenuAccount given(std::optional<QString> accountID)
    {
        return {Form::Given, std::move(accountID)};
    }
    static ProviderMenuAccount none() { return {Form::NoAccount, std::nullopt}; }
    static ProviderMenuAccount current() { return {Form::Current, std::nullopt}; }
};

// Where a provider menu is shown: the popover, or the pinned window (whose tool choice lives in
// "QM.pinnedWindow.toolRaw").
struct ProviderMenuPlace {
    app::AppViewModel* model = nullptr; // outlives every menu built from it
    bool inPinnedWindow = false;

    bool operator==(const ProviderMenuPlace&) const = default;
};

// The provider context menu of `tool`: "Show details" (given account only), the website, the
// settings pane, and the menu-bar hide or show-again entry. Built afresh each time a menu opens;
// the hide time is taken at `now`. Handlers hold the model weakly. Main thread.
QList<PopoverMenuItem> providerContextMenu(core::ToolID tool, const ProviderMenuAccount& account,
                                           const ProviderMenuPlace& place,
                                           base::Preferences& preferences, base::Instant now);

// Opens the settings window at the tool's pane (closing the popover first).
void openProviderSettings(core::ToolID tool);

} // namespace quillmere::ui::popover
