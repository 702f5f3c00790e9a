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

// How a flow ended: whether the tool reads again now, and what the card says went wrong.
struct SignInOutcome {
    // A sign-in that worked, or the keyring's answer whatever it was; never after a cancel or a
    // failed sign-in.
    bool refreshes = false;
    std::optional<QString> error; // nullopt: nothing to say (done, or cancelled by the user)

    bool operator==(const SignInOutcome&) const = default;
};

// Runs the flow a generic card's sign-in button asks for (Muse Code's keyring access, Command
// Code's and Cursor's browser sign-ins, the web sign-in of Mistral and TypeSafe). A tool with no
// flow here ends at once with nothing to say. Main thread.
QCoro::Task<SignInOutcome> runSignInFlow(core::ToolID tool);
// The flow's sentence alone, for callers that refresh on their own.
QCoro::Task<std::optional<QString>> runSignIn(core::ToolID tool);

// The one connection of a card's signInRequested: runs the flow, shows its sentence on the card,
// refreshes `model` when the flow says so, then ends the card's task. Both must live on the main
// thread; the model outlives the view.
void connectSignIn(ProviderUsageView& view, core::ProviderUsageViewModel& model);

} // namespace quillmere::ui
