#include "ui/popover/SignInDispatcher.h"

#include "base/Detached.h"
#include "core/ProviderUsageViewModel.h"
#include "providers/commandcode/CommandCodeLoginService.h"
#include "providers/cursor/CursorSignInService.h"
#include "providers/mistral/MistralLoginService.h"
#include "providers/musecode/MuseCodeCredentials.h"
#include "providers/typesafe/TypeSafeLoginService.h"
#include "ui/popover/ProviderUsageView.h"

#include <QPointer>

#include <variant>

namespace quillmere::ui {

namespace {

std::optional<QString>
keychainSentence(const providers::musecode::MuseCodeCredentials::KeychainRead& read)
{
    using ReadKind = providers::musecode::MuseCodeCredentials::KeychainRead::Kind;
    switch (read.kind) {
    case ReadKind::token:
        return std::nullopt;
    case ReadKind::notFound:
        return QStringLiteral("No Muse Code sign-in in your keyring. Run `muse login` in a "
                              "terminal first.");
    case ReadKind::accessNeeded:
        return QStringLiteral("The keyring did not allow access. Try again and choose Always "
                              "Allow.");
    case ReadKind::unreadable:
        return QStringLiteral("The keyring item could not be read. Run `muse login` again, then "
                              "retry.");
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<SignInOutcome> runSignInFlow(core::ToolID tool)
{
    // Whatever the keyring answers, the tool reads again.
    if (tool == core::ToolID::MuseCode) {
        const providers::musecode::MuseCodeCredentials::KeychainRead read =
            co_await providers::musecode::MuseCodeCredentials::requestKeychainAccess();
        co_return SignInOutcome{true, keychainSentence(read)};
    }
    if (tool == core::ToolID::CommandCode) {
        using providers::commandcode::CommandCodeLoginError;
        const std::optional<CommandCodeLoginError> error =
            co_await providers::commandcode::CommandCodeLoginService::shared().signIn();
        if (!error) {
            co_return SignInOutcome{true, std::nullopt};
        }
        // A cancel is the user's own choice: nothing to say.
        if (*error == CommandCodeLoginError::cancelled) {
            co_return SignInOutcome{};
        }
        co_return SignInOutcome{false, providers::commandcode::commandCodeLoginErrorText(*error)};
    }
    if (tool == core::ToolID::Mistral) {
        const std::optional<providers::mistral::MistralLoginError> error =
            co_await providers::mistral::MistralLoginService::shared().signIn();
        if (!error) {
            co_return SignInOutcome{true, std::nullopt};
        }
        // Closing the window is the user's own choice: nothing to tell them.
        if (*error == providers::mistral::MistralLoginError::cancelled) {
            co_return SignInOutcome{};
        }
        co_return SignInOutcome{false, providers::mistral::description(*error)};
    }
    if (tool == core::ToolID::Cursor || tool == core::ToolID::GrokBot) {
        using providers::cursor::CursorSignInError;
        const std::optional<CursorSignInError> error =
            co_await providers::cursor::CursorSignInService::shared().signInOwnSession();
        if (!error) {
            co_return SignInOutcome{true, std::nullopt};
        }
        if (*error == CursorSignInError::cancelled) {
            co_return SignInOutcome{};
        }
        co_return SignInOutcome{false, providers::cursor::cursorSignInErrorText(*error)};
    }
    if (tool == core::ToolID::TypeSafe) {
        using providers::typesafe::TypeSafeLoginError;
        const providers::typesafe::TypeSafeLoginService::Outcome outcome =
            co_await providers::typesafe::TypeSafeLoginService::shared().signIn();
        const auto* error = std::get_if<TypeSafeLoginError>(&outcome);
        if (!error) {
            co_return SignInOutcome{true, std::nullopt};
        }
        if (error->kind == TypeSafeLoginError::Kind::cancelled) {
            co_return SignInOutcome{};
        }
        co_return SignInOutcome{false, error->description()};
    }
    co_return SignInOutcome{};
}

QCoro::Task<std::optional<QString>> runSignIn(core::ToolID tool)
{
    const SignInOutcome outcome = co_await runSignInFlow(tool);
    co_return outcome.error;
}

void connectSignIn(ProviderUsageView& view, core::ProviderUsageViewModel& model)
{
    const QPointer<ProviderUsageView> card(&view);
    const QPointer<core::ProviderUsageViewModel> tool(&model);
    QObject::connect(
        &view, &ProviderUsageView::signInRequested, &view, [card, tool](core::ToolID id) {
            if (id == core::ToolID::Cursor || id == core::ToolID::GrokBot) {
                // Cursor's sign-in finishes in the browser, unseen from here.
                card->setSignInHint(
                    QStringLiteral("Finish signing in in your browser. This updates by itself."));
            }
            base::startDetached([card, tool, id]() -> QCoro::Task<> {
                const SignInOutcome outcome = co_await runSignInFlow(id);
                if (card) {
                    card->setSignInError(outcome.error);
                }
                if (outcome.refreshes && tool) {
                    co_await tool->refresh(); // queued when one is running
                }
                if (card) {
                    card->finishSignIn();
                }
            });
        });
}

} // namespace quillmere::ui
