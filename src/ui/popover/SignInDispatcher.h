#pragma once

#include "core/ToolID.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quillmere::core {
class ProviderUsageViewModel;
}

namespace quillmere::ui {

class ProviderUsageView;

// Runs the flow a generic card's sign-in button asks for (Muse Code's keyring access, Command
// Code's and Cursor's browser sign-ins, the web sign-in of Mistral and TypeSafe), then
// refreshes the tool.
// Returns the sentence the card shows, or nullopt when there is none (the flow worked, the user
// cancelled, or the tool has no flow here). Main thread.
QCoro::Task<std::optional<QString>> runSignIn(core::ToolID tool);

// The one connection of a card's signInRequested: runs the flow, shows its sentence on the
// card and refreshes `model`. Both must live on the main thread; the model outlives the view.
void connectSignIn(ProviderUsageView& view, core::ProviderUsageViewModel& model);

} // namespace quillmere::ui
