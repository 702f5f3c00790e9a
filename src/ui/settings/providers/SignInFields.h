#pragma once

#include "providers/keys/APIKeyStore.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quillmere::core {
class ProviderUsageViewModel;
}

namespace quillmere::ui::settings {

class SettingsLabel;

// A sign-in flow as the fields run it: the sentence to show, or nullopt when it worked or the
// user cancelled.
using SignInFlow = std::function<QCoro::Task<std::optional<QString>>()>;

// Mistral's console session: the in-app sign-in window, or a pasted Cookie header reduced to
// the session cookies, kept in the keyring ("mistral-session"). Without the web sign-in module
// the field says which package the window needs, in the sign-in button's place, and opens the
// paste. Saves and removals run one at a time; a failed keyring step is shown and changes nothing
// else. Main thread; the view model outlives the field.
class MistralSessionField : public QWidget {
    Q_OBJECT

public:
    // `signIn` empty: the application's Mistral sign-in window, when it is installed.
    explicit MistralSessionField(core::ProviderUsageViewModel& viewModel, SignInFlow signIn = {},
                                 QWidget* parent = nullptr);

    providers::keys::APIKeyStore::Status status() const { return m_status; }
    bool isSigningIn() const { return m_signingIn; }
    std::optional<QString> errorText() const { return m_errorText; }
    // The status row's text; empty while the sign-in button shows.
    QString statusText() const;
    bool offersRemove() const;
    bool showsPaste() const { return m_showPaste; }
    // false when the sign-in window cannot be had: the paste is the only way in.
    bool offersSignIn() const { return !m_webSignInMissing; }
    void setShowsPaste(bool shown);
    QLineEdit* pasteEntry() const { return m_paste; }
    QPushButton* saveButton() const { return m_save; }

    QCoro::Task<> signIn();
    QCoro::Task<> savePasted();
    QCoro::Task<> remove();

    static QString consoleAddress();
    static QString noSessionText();
    static QString webSignInMissingText();
    static inline const QString kSaveFailed =
        QStringLiteral("The Mistral session could not be saved to the keyring.");
    static inline const QString kRemoveFailed =
        QStringLiteral("The Mistral session could not be removed from the keyring.");

private:
    void rebuild();

    core::ProviderUsageViewModel& m_viewModel;
    const bool m_webSignInMissing; // set before m_signInFlow takes the flow given
    const SignInFlow m_signInFlow;
    const providers::keys::APIKeyStore m_store;
    providers::keys::APIKeyStore::Status m_status = providers::keys::APIKeyStore::Status::notSet;
    bool m_signingIn = false;
    bool m_storing = false; // a keyring save or removal runs
    bool m_showPaste = false;
    std::optional<QString> m_errorText;

    QVBoxLayout* m_layout = nullptr;
    QWidget* m_top = nullptr; // rebuilt with the status
    QWidget* m_progress = nullptr;
    QToolButton* m_disclosure = nullptr;
    QWidget* m_pasteBlock = nullptr;
    QLineEdit* m_paste = nullptr;
    QPushButton* m_save = nullptr;
    SettingsLabel* m_error = nullptr;
};

// Muse Code's one prompting keyring read, offered while the tool needs setting up: it lets the
// desktop ask to unlock the keyring, keeps a token it gives for the tool's later reads, and
// refreshes the tool whatever the outcome. Nothing else ever prompts. Main thread; the view
// model outlives the button.
class MuseCodeKeychainAccessButton : public QWidget {
    Q_OBJECT

public:
    // `access` empty: the application's Muse Code keyring request.
    explicit MuseCodeKeychainAccessButton(core::ProviderUsageViewModel& viewModel,
                                          SignInFlow access = {}, QWidget* parent = nullptr);

    bool isAsking() const { return m_asking; }
    std::optional<QString> resultText() const { return m_resultText; }
    QString explanation() const;
    QPushButton* button() const { return m_button; }

    QCoro::Task<> requestAccess();

private:
    void rebuild();

    core::ProviderUsageViewModel& m_viewModel;
    const SignInFlow m_access;
    bool m_asking = false;
    std::optional<QString> m_resultText;
    QPushButton* m_button = nullptr;
    QWidget* m_progress = nullptr;
    SettingsLabel* m_explanation = nullptr;
    SettingsLabel* m_result = nullptr;
};

// Command Code's browser sign-in, above its key field; hidden while the tool reads well with a
// usable key. The key it receives goes to the keyring through the login service. Main thread;
// the view model outlives the button.
class CommandCodeSignInButton : public QWidget {
    Q_OBJECT

public:
    // `signIn` and `cancelFlow` empty: the application's Command Code login service.
    CommandCodeSignInButton(core::ProviderUsageViewModel& viewModel,
                            std::function<void()> onSignedIn, SignInFlow signIn = {},
                            std::function<void()> cancelFlow = {}, QWidget* parent = nullptr);

    bool isSigningIn() const { return m_signingIn; }
    std::optional<QString> errorText() const { return m_errorText; }
    bool isShown() const;
    QPushButton* cancelButton() const { return m_cancel; }

    QCoro::Task<> signIn();
    void cancel();

private:
    void rebuild();

    core::ProviderUsageViewModel& m_viewModel;
    const std::function<void()> m_onSignedIn;
    const SignInFlow m_signInFlow;
    const std::function<void()> m_cancelFlow;
    bool m_signingIn = false;
    std::optional<QString> m_errorText;
    QPushButton* m_button = nullptr;
    QPushButton* m_cancel = nullptr;
    QWidget* m_progress = nullptr;
    SettingsLabel* m_error = nullptr;
};

} // namespace quillmere::ui::settings
