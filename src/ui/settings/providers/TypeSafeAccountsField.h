#pragma once

#include "providers/typesafe/TypeSafeLoginService.h"
#include "providers/typesafe/TypeSafeSessionAccount.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace quillmere::base {
class Preferences;
}
namespace quillmere::core {
class ProviderUsageViewModel;
}

namespace quillmere::ui::settings {

class SettingsLabel;

// The signed-in TypeSafe console accounts, at most five: one row each with Reconnect and
// Remove, and a button that signs in through TypeSafe's own window. A sign-in is followed by a
// refresh of the tool; removing the last account clears its reading. Without the web sign-in
// module the field says which package the window needs and offers no sign-in. One sign-in at a
// time; a failed removal keeps the account listed and its session in place. Main thread; the
// view model and the preferences outlive the field.
class TypeSafeAccountsField : public QWidget {
    Q_OBJECT

public:
    using SignIn = std::function<QCoro::Task<providers::typesafe::TypeSafeLoginService::Outcome>()>;
    using Remove = std::function<QCoro::Task<bool>(QUuid)>;

    // `signIn` empty: the application's TypeSafe sign-in window, when it is installed; `remove`
    // empty: the account store's removal.
    TypeSafeAccountsField(core::ProviderUsageViewModel& viewModel, base::Preferences& preferences,
                          SignIn signIn = {}, Remove remove = {}, QWidget* parent = nullptr);

    const QList<providers::typesafe::TypeSafeSessionAccount>& accounts() const
    {
        return m_accounts;
    }
    bool isSigningIn() const { return m_signingIn; }
    bool isLoadingUsage() const { return m_loadingUsage; }
    std::optional<QString> errorText() const { return m_errorText; }
    QPushButton* addButton() const { return m_add; }
    // The status line, empty while none is shown.
    QString statusText() const;

    QCoro::Task<> signIn();
    QCoro::Task<> removeAccount(QUuid id);

    static QString webSignInMissingText();
    static inline const QString kRemoveFailed =
        QStringLiteral("The TypeSafe session could not be removed from the keyring.");

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void reload();
    void rebuild();

    core::ProviderUsageViewModel& m_viewModel;
    base::Preferences& m_preferences;
    const bool m_webSignInMissing; // set before m_signIn takes the flow given
    const SignIn m_signIn;
    const Remove m_remove;
    QList<providers::typesafe::TypeSafeSessionAccount> m_accounts;
    bool m_signingIn = false;
    bool m_loadingUsage = false;
    bool m_shownBefore = false;
    std::optional<QString> m_errorText;

    QVBoxLayout* m_layout = nullptr;
    QWidget* m_rows = nullptr; // rebuilt with the list
    QPushButton* m_add = nullptr;
    QWidget* m_status = nullptr; // rebuilt with the state
    SettingsLabel* m_error = nullptr;
};

} // namespace quillmere::ui::settings
