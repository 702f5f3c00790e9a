/*
 * Draws the Cursor accounts and keeps them current by comparing descriptions: shape() condenses
 * what would be shown into a list of strings, and refresh() replaces the whole content widget only
 * when that list differs from the stored one. The account store, the app model, the account
 * preferences, the main session and the added accounts' view models all signal into refresh().
 * Signing in and removing an account run as coroutines, which hold their targets through QPointer
 * because a target may be destroyed before it is used.
 */
#include "ui/settings/accounts/CursorAccountsGroup.h"

#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "model/AppViewModel.h"
#include "providers/cursor/CursorAPIService.h"
#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "ui/popover/CursorSignInButton.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/accounts/AccountRowParts.h"
#include "ui/settings/accounts/MultiAccountRow.h"
#include "widgets/publisher/WidgetSnapshotPublisher.h"

#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace quillmere::ui::settings {

namespace {

using accounts::AppAccount;
using providers::cursor::CursorUsageViewModel;

// The view model of an added account; a view model without an account stands for the main one.
CursorUsageViewModel* cursorGroupViewModel(const app::AppViewModel& model, const QString& id)
{
    for (CursorUsageViewModel* viewModel : model.secondaryCursorVMs()) {
        const QString shown = viewModel->account() ? viewModel->account()->id
                                                   : QString(CursorUsageViewModel::kMainAccountID);
        if (shown == id) {
            return viewModel;
        }
    }
    // Null sends both callers, shape() and statusLine(), on to cursorGroupIsMainNow().
    return nullptr;
}

// Whether Cursor itself is signed in as the stored account `id`.
bool cursorGroupIsMainNow(const app::AppViewModel& model, const QString& id)
{
    const CursorUsageViewModel* main = model.cursorVM();
    // Without a main view model or a session user this stays empty, and the answer is false for
    // each stored account.
    const std::optional<QString> user = main ? main->sessionUserID() : std::nullopt;
    for (const providers::cursor::CursorAddedAccount& added : model.cursorAccounts().accounts()) {
        if (added.id == id) {
            // The list is searched by the entry's own id, but the session is compared by user ID;
            // the two are separate fields.
            return user && added.userID == *user;
        }
    }
    return false;
}

SettingsLabel* cursorGroupCaption(const QString& text, QWidget* parent)
{
    auto* label = new SettingsLabel(text, 10, QFont::Normal, 0.6, parent);
    label->setObjectName(QStringLiteral("cursorStatus"));
    label->setContentsMargins(8, 0, 8, 0);
    return label;
}

// The sign-in action of `target` as a button runs it: nothing once `target` is gone.
template <typename Target>
popover::CursorSignInButton::SignIn
cursorGroupSignIn(Target* target, QCoro::Task<std::optional<QString>> (Target::*action)(bool))
{
    // QPointer clears itself when its object is deleted, so the check at click time notices a
    // target that went away after the button was built.
    QPointer<Target> guarded(target);
    return [guarded, action](bool copyLink) -> QCoro::Task<std::optional<QString>> {
        if (!guarded) {
            co_return std::nullopt;
        }
        // A QCoro::Task starts running at once, so the captures are read before the first
        // suspension and the coroutine doesn't touch the lambda again afterwards.
        co_return co_await (guarded.data()->*action)(copyLink);
    };
}

// Forgets the account and its session, then shows and publishes the shorter list.
QCoro::Task<> removeCursorAccount(app::AppViewModel& model, QString id)
{
    // Taken before the first suspension, because the reference `model` may dangle once the
    // co_await returns. `id` is a by-value parameter, so the coroutine frame keeps its own copy.
    QPointer<app::AppViewModel> guarded(&model);
    co_await model.cursorAccounts().remove(id);
    if (!guarded) {
        co_return;
    }
    guarded->rebuildAccounts();
    widgets::publisher::WidgetSnapshotPublisher::shared().publish(true);
}

} // namespace

CursorAccountsGroup::CursorAccountsGroup(app::AppViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("cursorGroup"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_model.cursorAccounts(), &providers::cursor::CursorAccountStore::accountsChanged,
            this, &CursorAccountsGroup::refresh);
    connect(&m_model, &app::AppViewModel::secondaryAccountsChanged, this,
            &CursorAccountsGroup::refresh);
    connect(&m_model.accountPreferences(), &accounts::AccountPreferences::changed, this,
            &CursorAccountsGroup::refresh);
    // The main view model is optional. A new session user can change the answer of
    // cursorGroupIsMainNow(), and with it the lines under the added accounts.
    if (CursorUsageViewModel* main = m_model.cursorVM()) {
        connect(main, &CursorUsageViewModel::sessionChanged, this, &CursorAccountsGroup::refresh);
    }
    refresh();
}

// Gives id and email per account, for an added one also its status, and at the end the number of
// stored accounts. An added account that must sign in contributes its id, its email and "sign in".
// Anything newly displayed by refresh() or statusLine() has to be included here too, or a change
// to it won't cause a rebuild.
QStringList CursorAccountsGroup::shape() const
{
    QStringList shape;
    for (const AppAccount& account :
         m_model.cursorAccounts().appAccounts(&m_model.accountPreferences())) {
        shape << account.id << account.email.value_or(QString());
        if (account.isPrimary) {
            continue;
        }
        // Follows the order of cases in statusLine(): sign-in before the error, and the comparison
        // with the main session only without a view model.
        if (const CursorUsageViewModel* viewModel = cursorGroupViewModel(m_model, account.id)) {
            shape << (viewModel->needsSignIn() ? QStringLiteral("sign in")
                                               : viewModel->errorMessage().value_or(QString()));
        } else {
            shape << (cursorGroupIsMainNow(m_model, account.id) ? QStringLiteral("main")
                                                                : QString());
        }
    }
    // The stored count, not the number of rows, decides whether refresh() adds the add control and
    // which title addControl() gives it.
    shape << QString::number(m_model.cursorAccounts().accounts().size());
    return shape;
}

void CursorAccountsGroup::refresh()
{
    // Every added account's view model may change what its line says.
    for (CursorUsageViewModel* viewModel : m_model.secondaryCursorVMs()) {
        // The same view models come by on each refresh. Qt::UniqueConnection refuses the
        // duplicates, which works because the slot is a member function and not a lambda.
        connect(viewModel, &CursorUsageViewModel::changed, this, &CursorAccountsGroup::refresh,
                Qt::UniqueConnection);
    }
    QStringList now = shape();
    if (m_content && now == m_shape) {
        return;
    }
    m_shape = std::move(now);
    // Deletion is deferred because a refresh can be set off from a widget inside the old content;
    // hiding it keeps it from showing beside the new one until then.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    // Must be set before the rows are made, since statusLine() and signInControl() use m_content
    // as the parent of their widgets.
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(AccountRowParts::groupHeader(QStringLiteral("Cursor"), m_content));
    for (const AppAccount& account :
         m_model.cursorAccounts().appAccounts(&m_model.accountPreferences())) {
        // The removal callback runs long after the loop, so it captures the model pointer and a
        // copy of the id. The task it gets back is dropped; the coroutine carries on without it.
        app::AppViewModel* model = &m_model;
        const QString id = account.id;
        // The row offers removal only for an added account.
        column->addWidget(new MultiAccountRow(
            m_model, account, true, [model, id] { removeCursorAccount(*model, id); }, m_content));
        if (!account.isPrimary) {
            if (QWidget* status = statusLine(account)) {
                column->addWidget(status);
            }
        }
    }
    if (m_model.cursorAccounts().accounts().size() <
        providers::cursor::CursorAccountStore::kLimit) {
        column->addWidget(addControl());
    }
    layout()->addWidget(m_content);
}

// Reduces the main view model's origin, or the default one without a main view model, to the bare
// host name for the explanations.
QString CursorAccountsGroup::host() const
{
    const CursorUsageViewModel* main = m_model.cursorVM();
    return QUrl(main ? main->hosts().origin : providers::cursor::CursorHosts().origin).host();
}

// Returns null when there is nothing to say, and refresh() then adds no line. An account that
// needs a sign-in shows the button even if it also has an error.
QWidget* CursorAccountsGroup::statusLine(const AppAccount& account)
{
    CursorUsageViewModel* viewModel = cursorGroupViewModel(m_model, account.id);
    if (!viewModel) {
        return cursorGroupIsMainNow(m_model, account.id)
                   ? cursorGroupCaption(QString(kPrimaryNowSentence), m_content)
                   : nullptr;
    }
    if (viewModel->needsSignIn()) {
        return signInControl(
            QStringLiteral("signInAgain"), 0, QStringLiteral("Sign in again"),
            QStringLiteral("Opens ") + host() +
                QStringLiteral(". If your browser is signed in to another account, use Copy "
                               "link and open it in a private window."),
            cursorGroupSignIn(viewModel, &CursorUsageViewModel::signIn));
    }
    if (const std::optional<QString>& error = viewModel->errorMessage()) {
        return cursorGroupCaption(*error, m_content);
    }
    return nullptr;
}

// Signs in through the app model, as the account to be added has no view model yet.
QWidget* CursorAccountsGroup::addControl()
{
    const bool first = m_model.cursorAccounts().accounts().isEmpty();
    return signInControl(
        QStringLiteral("addCursorAccount"), 4,
        first ? QStringLiteral("Add a Cursor account")
              : QStringLiteral("Add another Cursor account"),
        QStringLiteral("You sign in on ") + host() +
            QStringLiteral(". If your browser is signed in to the account above, use Copy link "
                           "and open it in a private window."),
        cursorGroupSignIn(&m_model, &app::AppViewModel::addCursorAccount));
}

// The button is a child of m_content and so disappears with the next rebuild.
QWidget* CursorAccountsGroup::signInControl(const QString& name, int verticalPadding,
                                            const QString& title, const QString& explanation,
                                            popover::CursorSignInButton::SignIn signIn)
{
    auto* button = new popover::CursorSignInButton(title, explanation, true, std::move(signIn),
                                                   m_model.cursorSignIn(), m_content);
    button->setObjectName(name);
    button->setContentsMargins(8, verticalPadding, 8, verticalPadding);
    return button;
}

} // namespace quillmere::ui::settings
