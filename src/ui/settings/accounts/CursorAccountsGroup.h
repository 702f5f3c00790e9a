#pragma once

#include "ui/popover/CursorSignInButton.h"

#include <QString>
#include <QStringList>
#include <QWidget>

namespace quillmere::accounts {
struct AppAccount;
}
namespace quillmere::app {
class AppViewModel;
}

namespace quillmere::ui::settings {

// The Cursor block of the Multi-Account pane: the main account and the added ones, each as an
// account row; under an added account whether it must sign in again, its last failure, or that
// Cursor itself now uses it; and, below five added accounts, the control that adds one. Rebuilds
// only when what it shows changes, so a sign-in waiting for the browser keeps its control.
// Main thread; the model outlives the group.
class CursorAccountsGroup : public QWidget {
    Q_OBJECT

public:
    explicit CursorAccountsGroup(app::AppViewModel& model, QWidget* parent = nullptr);

    static constexpr QLatin1StringView kPrimaryNowSentence{
        "Cursor itself is signed in to this account now, so it shows as the primary one."};

    // Follows the store, the accounts' view models and the main session's user.
    void refresh();

private:
    QStringList shape() const;
    QWidget* statusLine(const accounts::AppAccount& account);
    QWidget* addControl();
    // A sign-in button named `name`, padded 8 points at the sides.
    QWidget* signInControl(const QString& name, int verticalPadding, const QString& title,
                           const QString& explanation, popover::CursorSignInButton::SignIn signIn);
    QString host() const;

    app::AppViewModel& m_model;
    QWidget* m_content = nullptr; // child, rebuilt whole
    QStringList m_shape;
};

} // namespace quillmere::ui::settings
