// The added Cursor accounts: one view model per account the main session does not show, the
// browser sign-in that adds one, and their menu-bar segments.
#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountPreferences.h"
#include "accounts/AccountViewModelReconcile.h"
#include "accounts/AppAccount.h"
#include "core/ToolProvider.h"
#include "model/AppViewModel.h"
#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorSignInService.h"
#include "providers/cursor/CursorUsageViewModel.h"

#include <QPointer>
#include <QSet>

#include <functional>

namespace quillmere::app {

using accounts::AppAccount;
using core::ToolID;
using providers::cursor::CursorUsageViewModel;

// Ties the added Cursor accounts to their three inputs: the discovery asks the store for them, a
// change in the store starts a sync, and so does a change of the user behind the main session.
void AppViewModel::installCursorAccounts()
{
    // The discovery keeps the function and may call it later, so it holds guarded pointers instead
    // of this model. Once the store is gone it answers with an empty list.
    const QPointer<providers::cursor::CursorAccountStore> store(&m_cursorAccounts);
    const QPointer<accounts::AccountPreferences> names(&m_accountPreferences);
    m_discovery.setCursorAccountSource([store, names]() -> QList<AppAccount> {
        return store ? store->appAccounts(names.data()) : QList<AppAccount>();
    });
    // The rescan refreshes the discovery's own records. The sync reads the store directly, so it
    // does not depend on that result but does need its own call.
    connect(&m_cursorAccounts, &providers::cursor::CursorAccountStore::accountsChanged, this,
            [this] {
                m_discovery.rescan();
                syncCursorAccounts();
            });
    // The hook is a plain callback, not a Qt connection, so it is not cut when this model is
    // destroyed; the guarded pointer does that job.
    if (CursorUsageViewModel* main = cursorVM()) {
        // The added accounts follow the user the main session belongs to.
        main->onSessionUserChanged = [self = QPointer<AppViewModel>(this)] {
            if (self) {
                self->syncCursorAccounts();
            }
        };
    }
}

// A selection that matches no extra account falls back to the main view model, which can itself be
// null.
CursorUsageViewModel* AppViewModel::selectedCursorVM() const
{
    const auto selected = m_selectedAccountID.constFind(ToolID::Cursor);
    if (selected != m_selectedAccountID.constEnd()) {
        for (CursorUsageViewModel* extra : m_secondaryCursorVMs) {
            if (extra->id() == *selected) {
                return extra;
            }
        }
    }
    return cursorVM();
}

// Decides which added accounts get a view model of their own, then drops, adds and updates to
// match. With users U1 and U2 added and the main session on U1, only U2 gets one; when the main
// session moves to U2, the two swap.
void AppViewModel::syncCursorAccounts()
{
    CursorUsageViewModel* main = cursorVM();
    QSet<QString> wantedIDs;
    // Until the main view model has looked up its session, it is unknown which added account it
    // already shows. The wanted set stays empty till then, so one user does not appear twice.
    if (m_enabledToolIDs.contains(ToolID::Cursor) && main && main->hasLookedUpSession()) {
        const std::optional<QString>& mainUser = main->sessionUserID();
        for (const providers::cursor::CursorAddedAccount& added : m_cursorAccounts.accounts()) {
            // A main session without a user hides nothing, so all the added accounts are wanted.
            if (!mainUser || added.userID != *mainUser) {
                wantedIDs.insert(added.id);
            }
        }
    }
    // The loop above only picks ids; the full records, built with the account preferences, come
    // from this second read of the store.
    QList<AppAccount> wanted;
    for (const AppAccount& account : m_cursorAccounts.appAccounts(&m_accountPreferences)) {
        if (wantedIDs.contains(account.id)) {
            wanted.append(account);
        }
    }
    const QList<CursorUsageViewModel*> before = m_secondaryCursorVMs;
    m_secondaryCursorVMs.removeIf([&wantedIDs](CursorUsageViewModel* viewModel) {
        if (wantedIDs.contains(viewModel->id())) {
            return false;
        }
        // Stopped before it is dropped, so no refresh outlives its place in the list.
        viewModel->stop();
        viewModel->deleteLater();
        return true;
    });
    // Collected after the removal, so it holds the survivors only.
    QSet<QString> existing;
    for (const CursorUsageViewModel* viewModel : m_secondaryCursorVMs) {
        existing.insert(viewModel->id());
    }
    // The call through main below relies on the loop being empty when main is null: an id gets
    // into the wanted set only after main was checked. Keep that link when changing how the set is
    // filled.
    for (const AppAccount& account : wanted) {
        if (existing.contains(account.id)) {
            continue;
        }
        // Without a factory of its own, an added account reads like the main one.
        CursorUsageViewModel* viewModel = m_makeExtraCursor
                                              ? m_makeExtraCursor(account, this)
                                              : main->makeAccountViewModel(account, this);
        // A Cursor view model reports through a separate changes object, so the connection goes
        // there. It is made before start so that an early change is not lost.
        connect(&viewModel->changes(), &core::ToolProviderChanges::changed, this,
                &AppViewModel::noteReadingChanged);
        viewModel->start();
        m_secondaryCursorVMs.append(viewModel);
    }
    accounts::reconcileViewModels(
        m_secondaryCursorVMs, wanted,
        [](CursorUsageViewModel* viewModel) { return viewModel->id(); },
        [](CursorUsageViewModel* viewModel, const AppAccount& account) {
            viewModel->setAccount(account);
        });
    const auto selection = m_selectedAccountID.constFind(ToolID::Cursor);
    // Clearing the selection sends selectedCursorVM back to the main account when the selected one
    // was dropped or has become the main session's own user.
    if (selection != m_selectedAccountID.constEnd() && !wantedIDs.contains(*selection)) {
        setSelectedAccountID(ToolID::Cursor, std::nullopt);
    }
    // Compares pointers, so the signal stands for accounts that came, went or moved. A new record
    // on a kept view model does not raise it here.
    if (m_secondaryCursorVMs != before) {
        Q_EMIT secondaryAccountsChanged();
    }
}

// Returns the failure text, or nothing both when an account was added and when the user cancelled.
// The caller cannot tell these two apart from the result.
QCoro::Task<std::optional<QString>> AppViewModel::addCursorAccount(bool copyLink)
{
    // The sign-in suspends this coroutine, and the model may be destroyed meanwhile. After the
    // wait, no member may be touched until this pointer has been checked.
    QPointer<AppViewModel> self(this);
    // Asked once the sign-in is over: the main session may have moved to another user meanwhile.
    std::function<std::optional<QString>()> mainUser = [self]() -> std::optional<QString> {
        const CursorUsageViewModel* main = self ? self->cursorVM() : nullptr;
        return main ? main->sessionUserID() : std::nullopt;
    };
    // The sign-in reports no failure when it is cancelled, so the store's size before and after is
    // what shows whether an account came in: going from 2 to 3 means added, staying at 2 means
    // cancelled.
    const qsizetype before = m_cursorAccounts.accounts().size();
    const std::optional<QString> failure = co_await providers::cursor::addCursorAccount(
        m_cursorSignIn, m_cursorAccounts, copyLink, std::move(mainUser));
    if (!self || failure) {
        co_return failure;
    }
    // Nothing added: the user cancelled the sign-in.
    if (m_cursorAccounts.accounts().size() <= before) {
        co_return std::nullopt;
    }
    // Cursor must be enabled before the rebuild, because the sync drops every added account of a
    // disabled tool. The widgets are published here since rebuildAccounts does so only when Claude
    // or Codex accounts were added.
    setToolEnabled(ToolID::Cursor, true);
    rebuildAccounts();
    publishWidgets();
    co_return std::nullopt;
}

// Gives each visible extra account one segment, or two when the main account's right column adds
// something. Mode and columns come from the main account, so the extras are laid out like it.
QList<core::MenuBarSegment> AppViewModel::extraCursorSegments(bool countdownSwitch) const
{
    const CursorUsageViewModel* main = cursorVM();
    const providers::cursor::CursorDisplayMode mode =
        main ? main->displayMode() : providers::cursor::CursorDisplayMode::spending;
    // The main account's right column, unless it repeats the left one.
    std::optional<QString> right = main ? main->rightColumn() : std::nullopt;
    if (right && main && *right == main->leftColumn()) {
        right.reset();
    }
    QList<core::MenuBarSegment> segments;
    for (const CursorUsageViewModel* extra : m_secondaryCursorVMs) {
        if (m_accountPreferences.hidden().contains(extra->id())) {
            continue;
        }
        core::MenuBarSegment segment = extra->menuBarSegment(mode);
        const std::optional<QString> countdown = extra->blockedCountdownText();
        const bool counting = countdownSwitch && countdown;
        // The countdown takes the place of the usual readout and, through the same flag, also
        // suppresses the second segment below.
        if (counting) {
            segment = segment.resetCountdownSegment(*countdown, extra->blockedWindowLetter());
        }
        segments.append(segment);
        // Accounts can differ in the columns they offer, so the main account's right column is
        // used only where this account has it too.
        if (!right || counting || !extra->availableColumns().contains(*right)) {
            continue;
        }
        // The second readout takes the label, tint and selection id of the first, so both are
        // marked as one account and select the same one.
        if (std::optional<core::MenuBarSegment> second = extra->columnReadout(*right)) {
            second->accountLabel = segment.accountLabel;
            second->accountTint = segment.accountTint;
            second->accountSelectionID = segment.accountSelectionID;
            segments.append(*second);
        }
    }
    return segments;
}

} // namespace quillmere::app
