/*
 * Keeps the extra Claude and Codex view models and the selected account in step with the accounts
 * found on this computer, and answers which accounts exist. A full pass rescans first, then brings
 * the view model lists in line, and only then repairs the selection, since the repair picks from
 * the new lists. News from other computers takes a shorter path that checks the selections alone.
 * The queries draw on two sources that can differ: the discovery's records, and the view model
 * lists, which a pass empties when their tool is disabled.
 */
#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountPreferences.h"
#include "accounts/AccountViewModelReconcile.h"
#include "accounts/AppAccount.h"
#include "core/ToolProvider.h"
#include "model/AppViewModel.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "sync/OtherMacAccountsService.h"

#include <QSet>

#include <type_traits>

namespace quillmere::app {

using accounts::AppAccount;
using core::ToolID;

namespace {

// The selection of the combined view over every Claude account.
const QString kAllClaude = QStringLiteral("__qm_all_claude__");

} // namespace

void AppViewModel::rebuildAccounts()
{
    // Taken before the rescan so the end of the pass can tell whether the lists grew. Cursor
    // accounts are left out of the count; addCursorAccount publishes the widgets itself after it
    // calls this method.
    const qsizetype extrasBefore = m_secondaryClaudeVMs.size() + m_secondaryCodexVMs.size();
    // Has to come first: the lists of wanted accounts handed to rebuildExtraAccounts below are
    // read from the discovery's result.
    m_discovery.rescan();
    reconcilePrimaryAccountTools();
    updateAgentActivityMonitors();
    rebuildExtraAccounts(ToolID::Claude, m_discovery.secondaryClaudeAccounts(),
                         m_secondaryClaudeVMs);
    rebuildExtraAccounts(ToolID::Codex, m_discovery.secondaryCodexAccounts(), m_secondaryCodexVMs);
    syncCursorAccounts();
    // The combined view spans the accounts seen on other computers too.
    if (m_selectedAccountID.value(ToolID::Claude) == kAllClaude &&
        (!m_accountPreferences.showAggregateClaude() || claudeAccountCount() < 2)) {
        // With the preference off, or with one account left, there is nothing to combine, so the
        // selection is dropped before the repair below looks at it.
        setSelectedAccountID(ToolID::Claude, std::nullopt);
    }
    // Cursor needs no call here, because syncCursorAccounts clears a Cursor selection whose
    // account is gone.
    repairMissingPrimarySelection(ToolID::Claude);
    repairMissingPrimarySelection(ToolID::Codex);
    // The widgets show each account as a record: an added one shows at once.
    if (m_secondaryClaudeVMs.size() + m_secondaryCodexVMs.size() > extrasBefore) {
        publishWidgets();
    }
}

QStringList AppViewModel::codexConfigDirs() const
{
    QStringList folders;
    for (const AppAccount& account : m_discovery.codexAccounts()) {
        folders.append(account.configDir);
    }
    return folders;
}

// Brings one tool's list in line with the wanted accounts in three steps: drop, add, update. With
// A and B running and B and C wanted, A is stopped and removed, B stays the same object and keeps
// its readings, and C is built and started.
template <typename ViewModel>
void AppViewModel::rebuildExtraAccounts(ToolID tool, const QList<AppAccount>& wanted,
                                        QList<ViewModel*>& viewModels)
{
    // The old list is kept for the comparison at the end. It may still hold pointers to view
    // models dropped below, so its entries may be compared but not dereferenced.
    const QList<ViewModel*> before = viewModels;
    QSet<QString> wantedIDs;
    for (const AppAccount& account : wanted) {
        wantedIDs.insert(account.id);
    }
    // An empty set makes the removal below drop every view model of a disabled tool, and the
    // second check of the enabled tools then skips the adding.
    if (!m_enabledToolIDs.contains(tool)) {
        wantedIDs.clear();
    }
    // Gathered before the removal, so it also holds the ids about to be dropped. That does no harm
    // to the adding, because a dropped id is not among the wanted accounts while the tool is
    // enabled.
    QSet<QString> existing;
    for (ViewModel* viewModel : viewModels) {
        existing.insert(viewModel->id());
    }
    viewModels.removeIf([&wantedIDs](ViewModel* viewModel) {
        if (wantedIDs.contains(viewModel->id())) {
            return false;
        }
        // Stopped before it is dropped, so no refresh outlives its place in the list.
        viewModel->stop();
        // Deletion waits for the event loop, so a view model whose own signal led to this pass is
        // not destroyed while its code is still running.
        viewModel->deleteLater();
        return true;
    });
    if (m_enabledToolIDs.contains(tool)) {
        for (const AppAccount& account : wanted) {
            if (existing.contains(account.id)) {
                continue;
            }
            ViewModel* viewModel = nullptr;
            // The two factories build different types, so each branch must compile for its own
            // view model only; a plain if would need both to fit both types.
            if constexpr (std::is_same_v<ViewModel,
                                         providers::secondary::SecondaryClaudeAccountVM>) {
                if (m_makeExtraClaude) {
                    viewModel = m_makeExtraClaude(account, this);
                } else {
                    // Its keyring fallback must know every folder this model tracks.
                    typename ViewModel::Environment environment;
                    environment.claudeAccounts = [this] {
                        return accountDiscovery().claudeAccounts();
                    };
                    viewModel = new ViewModel(account, std::move(environment), this);
                }
            } else {
                viewModel = m_makeExtraCodex ? m_makeExtraCodex(account, this)
                                             : new ViewModel(account, this);
            }
            // The mock flag and the connection are set before start, so the first refresh already
            // uses the right data and its change signal has a listener.
            viewModel->setUseMockData(m_useMockSecondaryData);
            connect(viewModel, &ViewModel::usageChanged, this, &AppViewModel::noteReadingChanged);
            viewModel->start();
            viewModels.append(viewModel);
            // Keeps a second wanted entry with the same id from getting a view model of its own.
            existing.insert(account.id);
        }
        // A view model kept from an earlier pass still holds the record it had then. Passing the
        // fresh record through setAccount lets it follow a change without being stopped and built
        // anew.
        accounts::reconcileViewModels(
            viewModels, wanted, [](ViewModel* viewModel) { return viewModel->id(); },
            [](ViewModel* viewModel, const AppAccount& account) {
                viewModel->setAccount(account);
            });
    }
    // std::equal, not QList's ==: Qt 6.4 hands memcmp a null pointer for two empty lists.
    if (!std::equal(viewModels.begin(), viewModels.end(), before.begin(), before.end())) {
        Q_EMIT secondaryAccountsChanged();
    }
}

// Nothing on this computer has changed, so there is no rescan and no view model is touched. A
// selected remote account may have vanished, though, or a tool without a primary account may need
// another choice.
void AppViewModel::otherMacAccountsDidChange()
{
    repairMissingPrimarySelection(ToolID::Claude);
    repairMissingPrimarySelection(ToolID::Codex);
    reconcileAccountSelections();
}

// Picks an account for a tool that has no primary one to fall back on. With extras A and B, a
// selection of B stays, while a missing or unknown selection becomes A; without extras the
// selection is cleared.
void AppViewModel::repairMissingPrimarySelection(ToolID tool)
{
    if (hasPrimaryAccount(tool)) {
        return;
    }
    QStringList extraIDs;
    if (tool == ToolID::Claude) {
        for (const auto* viewModel : m_secondaryClaudeVMs) {
            extraIDs.append(viewModel->id());
        }
    } else {
        for (const auto* viewModel : m_secondaryCodexVMs) {
            extraIDs.append(viewModel->id());
        }
    }
    // The iterator may be the end of the map, so the end check has to stay first in the condition
    // that dereferences it.
    const auto selection = m_selectedAccountID.constFind(tool);
    // An account of another computer holds the selection only while that computer reports it.
    if (selection != m_selectedAccountID.constEnd() &&
        (extraIDs.contains(*selection) || *selection == kAllClaude ||
         (selection->startsWith(QStringLiteral("remote:")) && m_otherMacs.account(*selection)))) {
        return;
    }
    setSelectedAccountID(tool, extraIDs.isEmpty() ? std::nullopt
                                                  : std::optional<QString>(extraIDs.first()));
}

QList<AppAccount> AppViewModel::localAccounts(ToolID tool) const
{
    switch (tool) {
    case ToolID::Claude:
        return m_discovery.secondaryClaudeAccounts();
    case ToolID::Codex:
        return m_discovery.secondaryCodexAccounts();
    default:
        return {};
    }
}

// Returns null for a tool that has no account kind and for a kind without a primary account. The
// pointer leads into the account list and owns nothing, so use it at once and do not hold it
// across a rescan.
const AppAccount* AppViewModel::primaryAccount(ToolID tool) const
{
    const std::optional<accounts::AccountKind> kind =
        accounts::accountKindFromRaw(core::toRaw(tool));
    if (!kind) {
        return nullptr;
    }
    const QList<AppAccount>& list = m_discovery.accounts(*kind);
    for (const AppAccount& account : list) {
        if (account.isPrimary) {
            return &account;
        }
    }
    return nullptr;
}

// True once a single extra account is not hidden. The lambda is generic because the three lists
// hold different view model types.
bool AppViewModel::hasVisibleExtraAccount(ToolID tool) const
{
    const QSet<QString>& hidden = m_accountPreferences.hidden();
    const auto visible = [&hidden](const auto& list) {
        return std::any_of(list.begin(), list.end(),
                           [&hidden](const auto* vm) { return !hidden.contains(vm->id()); });
    };
    switch (tool) {
    case ToolID::Claude:
        return visible(m_secondaryClaudeVMs);
    case ToolID::Codex:
        return visible(m_secondaryCodexVMs);
    case ToolID::Cursor:
        return visible(m_secondaryCursorVMs);
    default:
        return false;
    }
}

bool AppViewModel::hasExtraAccounts(ToolID tool) const
{
    switch (tool) {
    case ToolID::Claude:
        return !m_secondaryClaudeVMs.isEmpty();
    case ToolID::Codex:
        return !m_secondaryCodexVMs.isEmpty();
    case ToolID::Cursor:
        return !m_secondaryCursorVMs.isEmpty();
    default:
        return false;
    }
}

// Accounts of other computers count for Claude and Codex only. The hideInactive flag and the time
// matter just for those; a local extra account settles the answer before they are looked at.
bool AppViewModel::hasExtraAccounts(ToolID tool, bool hideInactive, base::Instant now) const
{
    if (hasExtraAccounts(tool)) {
        return true;
    }
    return (tool == ToolID::Claude || tool == ToolID::Codex) &&
           hasVisibleOtherMacAccounts(tool, hideInactive, now);
}

// Claude and Codex go by the discovered records, while Cursor goes by its provider: no provider,
// or one without a usable reading, counts as missing. Other tools are never reported as missing.
bool AppViewModel::isPrimaryMissing(ToolID tool) const
{
    if (tool == ToolID::Claude || tool == ToolID::Codex) {
        return primaryAccount(tool) == nullptr;
    }
    if (tool == ToolID::Cursor) {
        const core::ToolProvider* cursor = provider(ToolID::Cursor);
        return cursor == nullptr || !cursor->hasUsableReading();
    }
    return false;
}

} // namespace quillmere::app
