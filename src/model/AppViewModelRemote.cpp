/*
 * Answers questions about accounts read on other computers: which ones a tool has, how they are
 * labelled and counted, and which one is selected or shown. Many of these queries go through
 * otherMacAccounts, which yields nothing for Cursor or for a disabled tool, and combine its list
 * with local discovery and the account preferences. Two methods change state:
 * publishConnectedTools stores the tools that have given a usable reading here, and
 * reconcileAccountSelections replaces selections that no longer resolve.
 */
#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "base/Calendar.h"
#include "base/Preferences.h"
#include "core/ToolProvider.h"
#include "model/AppViewModel.h"
#include "model/OtherMacReadings.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "providers/codex/CodexDisplayMode.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "sync/OtherMacAccountsService.h"

#include <QJsonArray>

#include <algorithm>

namespace quillmere::app {

using core::ToolID;
using providers::claude::ClaudeMenuBarSlot;
using sync::OtherMacAccounts;

namespace {

const QString kShowRemaining = QStringLiteral("QM.showRemainingPercentage");

// The other computers' token records of a Claude account's key, while both syncs are on.
QList<providers::claude::ClaudeTokenSync::RemoteDevice>
syncedTokenDevices(const sync::OtherMacAccountsService& otherMacs,
                   const providers::claude::ClaudeTokenSyncService& tokenSync,
                   const OtherMacAccounts::Account& account)
{
    // The key is optional, so its presence is tested here before the dereference below. An empty
    // result covers every reason for having no records, from a switched-off sync to a tool other
    // than Claude.
    if (!otherMacs.isActive() || account.tool.toolID != QLatin1StringView("claude") ||
        !account.accountKey || !tokenSync.isActive()) {
        return {};
    }
    return tokenSync.remotesForAccountKey(*account.accountKey);
}

} // namespace

// A service held in m_tokenSync takes precedence; when that pointer is null, the shared instance
// is used.
providers::claude::ClaudeTokenSyncService& AppViewModel::claudeTokenSync() const
{
    return m_tokenSync ? *m_tokenSync : providers::claude::ClaudeTokenSyncService::shared();
}

ClaudeMenuBarSlot AppViewModel::menuBarSlotForPill(int kindPosition) const
{
    // Position 1 is Codex. Any other position, including 2 for Cursor, takes Claude's left slot
    // below.
    if (kindPosition == 1) {
        // The callback itself may be unset, and it may also return nothing; both cases end as
        // Percentage.
        const std::optional<providers::codex::CodexDisplayMode> mode =
            m_codexDisplayMode ? m_codexDisplayMode() : std::nullopt;
        return slotForCodexDisplayMode(
            mode.value_or(providers::codex::CodexDisplayMode::Percentage));
    }
    const providers::claude::ClaudeUsageViewModel* claude = claudeVM();
    const std::optional<ClaudeMenuBarSlot> left =
        claude ? providers::claude::claudeMenuBarSlotFromRaw(claude->menuBarLeftRaw())
               : std::nullopt;
    // This default covers both a missing Claude view model and a stored raw value that matches no
    // slot.
    return left.value_or(ClaudeMenuBarSlot::SessionPercentWithRate);
}

OtherMacAccounts::Pill AppViewModel::otherMacPill(const OtherMacAccounts::Account& account,
                                                  base::Instant now) const
{
    const QString& tool = account.tool.toolID;
    // These numbers are the positions menuBarSlotForPill expects. An unknown tool becomes 0 and is
    // treated like Claude.
    const int kind = tool == QLatin1StringView("codex")    ? 1
                     : tool == QLatin1StringView("cursor") ? 2
                                                           : 0;
    // The app:: qualifier is required: inside this method the member of the same name hides the
    // free function.
    return app::otherMacPill(account, menuBarSlotForPill(kind),
                             m_preferences.boolValue(kShowRemaining).value_or(false), now);
}

// Cursor is refused here even when enabled, so callers get an empty list for it and need no check
// of their own. A Cursor account from another computer is reached through otherMacAccount instead.
QList<OtherMacAccounts::Account> AppViewModel::otherMacAccounts(ToolID tool) const
{
    if (tool == ToolID::Cursor || !m_enabledToolIDs.contains(tool)) {
        return {};
    }
    return m_otherMacs.accountsForTool(tool);
}

QList<accounts::AppAccount> AppViewModel::allLocalAccounts() const
{
    QList<accounts::AppAccount> list = m_discovery.claudeAccounts();
    list.append(m_discovery.codexAccounts());
    list.append(m_discovery.accounts(accounts::AccountKind::Cursor));
    return list;
}

QHash<QString, QString> AppViewModel::otherMacAccountLabels(const QString& toolRaw) const
{
    return m_otherMacs.accountLabels(toolRaw, m_accountPreferences, allLocalAccounts());
}

// Tries the labels worked out for the whole tool first, then the user's custom label, then a fixed
// two-letter code, and last the compact label that came with the reading. The whole-tool map comes
// first because it is computed with the local accounts in view.
QString AppViewModel::otherMacAccountLabel(const OtherMacAccounts::Account& account) const
{
    const QString& tool = account.tool.toolID;
    const QHash<QString, QString> labels = otherMacAccountLabels(tool);
    if (const auto it = labels.constFind(account.id); it != labels.constEnd()) {
        return *it;
    }
    if (const std::optional<QString> custom = m_accountPreferences.customLabel(account.id)) {
        return *custom;
    }
    if (tool == QLatin1StringView("claude")) {
        return QStringLiteral("CL");
    }
    if (tool == QLatin1StringView("codex")) {
        return QStringLiteral("CX");
    }
    if (tool == QLatin1StringView("cursor")) {
        return QStringLiteral("CU");
    }
    return account.tool.compactLabel;
}

bool AppViewModel::hasSyncedClaudeTokens(const OtherMacAccounts::Account& account) const
{
    return !syncedTokenDevices(m_otherMacs, claudeTokenSync(), account).isEmpty();
}

// Gives one pair per remote Claude account, in the order of otherMacAccounts. An account without
// synced records keeps its place with an empty optional, so a caller can tell "no token data" from
// a total of zero.
QList<QPair<QString, std::optional<providers::claude::ParseResult>>>
AppViewModel::otherMacClaudeTokenData(base::Instant now) const
{
    QList<QPair<QString, std::optional<providers::claude::ParseResult>>> list;
    for (const OtherMacAccounts::Account& account : otherMacAccounts(ToolID::Claude)) {
        std::optional<providers::claude::ParseResult> tokens;
        const auto devices = syncedTokenDevices(m_otherMacs, claudeTokenSync(), account);
        if (!devices.isEmpty()) {
            // The first argument is a merge of nothing, so no local token data enters the total;
            // the figures come from the remote devices.
            tokens = providers::claude::ClaudeTokenSync::combinedTokenData(
                providers::claude::ParseResult::merging({}), devices, {}, now, base::Calendar());
        }
        list.append({otherMacAccountLabel(account), tokens});
    }
    return list;
}

} // namespace quillmere::app

namespace quillmere::app {

namespace {

// Holds a JSON array of raw tool names, read and extended by publishConnectedTools.
const QString kConnectedHere = QStringLiteral("QM.otherMacAccounts.connectedHere");
// A marker stored in place of an account id when all Claude accounts are shown together; it must
// not be looked up as an account.
const QString kAllClaudeSelection = QStringLiteral("__qm_all_claude__");
// Selections that begin with this are looked up in m_otherMacs rather than among the local
// accounts.
const QString kRemoteRemotePrefix = QStringLiteral("remote:");

// Keeps the list's order, since reconcileAccountSelections takes the first id as the replacement
// selection.
template <typename ViewModel>
QStringList extraIDs(const QList<ViewModel*>& viewModels)
{
    QStringList ids;
    for (const ViewModel* viewModel : viewModels) {
        ids.append(viewModel->id());
    }
    return ids;
}

} // namespace

// True only when the tool is absent locally and at least one remote account is listed.
// shownOtherMacAccount relies on the second half to call first() on the list.
bool AppViewModel::hasOtherMacAccounts(ToolID tool) const
{
    return tool != ToolID::Cursor && m_otherMacs.absentLocal().contains(core::toRaw(tool)) &&
           !otherMacAccounts(tool).isEmpty();
}

// Unlike otherMacAccounts, this lets Cursor through, so enabling is the only condition checked
// here.
std::optional<OtherMacAccounts::Account> AppViewModel::otherMacAccount(ToolID tool) const
{
    return m_enabledToolIDs.contains(tool) ? m_otherMacs.standInAccount(tool) : std::nullopt;
}

bool AppViewModel::hasVisibleOtherMacAccounts(ToolID tool, bool freshOnly, base::Instant now) const
{
    const QSet<QString>& hidden = m_accountPreferences.hidden();
    for (const OtherMacAccounts::Account& account : otherMacAccounts(tool)) {
        if (!hidden.contains(account.id) && (!freshOnly || account.isFresh(now))) {
            return true;
        }
    }
    return false;
}

// Counts the local primary, the extra local accounts that have a view model, and every remote
// account. With a primary, two such extras and one remote account the result is 1 + 2 + 1 = 4. If
// Claude is absent locally, the remote account covers the primary and the result is 0 + 2 + 1 = 3.
int AppViewModel::claudeAccountCount() const
{
    const QList<OtherMacAccounts::Account> remote = otherMacAccounts(ToolID::Claude);
    const bool coveredByRemote =
        m_otherMacs.absentLocal().contains(QStringLiteral("claude")) && !remote.isEmpty();
    const auto hasViewModel = [this](const QString& id) {
        return std::any_of(m_secondaryClaudeVMs.begin(), m_secondaryClaudeVMs.end(),
                           [&id](const auto* viewModel) { return viewModel->id() == id; });
    };
    int count = 0;
    for (const accounts::AppAccount& account : m_discovery.claudeAccounts()) {
        if (account.isPrimary && !coveredByRemote) {
            ++count;
        } else if (hasViewModel(account.id)) {
            // A discovered account without a view model is not counted, as is a covered primary
            // that has none.
            ++count;
        }
    }
    return count + static_cast<int>(remote.size());
}

std::optional<OtherMacAccounts::Account> AppViewModel::selectedOtherMacAccount(ToolID tool) const
{
    if (tool != ToolID::Claude && tool != ToolID::Codex) {
        return std::nullopt;
    }
    const QString selected = m_selectedAccountID.value(tool);
    if (!selected.startsWith(kRemoteRemotePrefix)) {
        return std::nullopt;
    }
    const std::optional<OtherMacAccounts::Account> account = m_otherMacs.account(selected);
    // The tool is compared as well, so an id stored under Claude that belongs to a Codex account
    // does not count as a selection.
    if (!account || account->tool.toolID != core::toRaw(tool)) {
        return std::nullopt;
    }
    return account;
}

std::optional<QPair<OtherMacAccounts::Account, bool>>
AppViewModel::shownOtherMacAccount(ToolID tool) const
{
    if (tool != ToolID::Claude && tool != ToolID::Codex) {
        const std::optional<OtherMacAccounts::Account> standIn = otherMacAccount(tool);
        return standIn ? std::optional(qMakePair(*standIn, true)) : std::nullopt;
    }
    const bool covered = hasOtherMacAccounts(tool);
    const QList<OtherMacAccounts::Account> remote = otherMacAccounts(tool);
    if (const std::optional<OtherMacAccounts::Account> selected = selectedOtherMacAccount(tool)) {
        // Only the first remote account can take the primary's place, and only while the tool is
        // absent locally; a second one that is selected is shown with false.
        const bool primary = covered && !remote.isEmpty() && remote.first().id == selected->id;
        return qMakePair(*selected, primary);
    }
    // Any stored selection, even a local one, blocks this default. The list cannot be empty here
    // because covered already requires an account.
    if (covered && !m_selectedAccountID.contains(tool)) {
        return qMakePair(remote.first(), true);
    }
    return std::nullopt;
}

// Returns the raw names of tools with no sign of use on this computer. The stored set only grows
// here: with "claude" stored and Codex now giving a reading, both are stored, and a tool without a
// reading, a reconnect need, a stored entry or extra accounts is returned.
QSet<QString> AppViewModel::publishConnectedTools()
{
    QStringList read;
    for (const QJsonValue& value : m_preferences.array(kConnectedHere).value_or(QJsonArray())) {
        if (value.isString()) {
            read.append(value.toString());
        }
    }
    const QSet<QString> before(read.begin(), read.end());
    QSet<QString> connected = before;
    QSet<QString> absent;
    for (const auto& p : m_providers) {
        const QString raw = core::toRaw(p->toolID());
        if (p->hasUsableReading()) {
            connected.insert(raw);
        }
        // A tool that has ever been stored is not absent, even if it has no reading now. Needing a
        // reconnect also rules out absence, but it is not stored as connected.
        if (p->hasUsableReading() || p->needsReconnect() || connected.contains(raw)) {
            continue;
        }
        const bool hasExtra = (p->toolID() == ToolID::Claude && !m_secondaryClaudeVMs.isEmpty()) ||
                              (p->toolID() == ToolID::Codex && !m_secondaryCodexVMs.isEmpty()) ||
                              (p->toolID() == ToolID::Cursor && !m_secondaryCursorVMs.isEmpty());
        if (!hasExtra) {
            absent.insert(raw);
        }
    }
    // The preference is written only on a change. Sorting gives a stable array, because a QSet has
    // no defined order.
    if (connected != before) {
        QStringList sorted(connected.begin(), connected.end());
        sorted.sort();
        m_preferences.setArray(kConnectedHere, QJsonArray::fromStringList(sorted));
    }
    return absent;
}

// The combined Claude selection is settled first, so the loop below works on its outcome.
void AppViewModel::reconcileAccountSelections()
{
    // The combined view needs its setting on and more than one account. Otherwise the selection is
    // cleared for a local primary, or moved to the first extra account if there is no primary.
    if (m_selectedAccountID.value(ToolID::Claude) == kAllClaudeSelection &&
        (!m_accountPreferences.showAggregateClaude() || claudeAccountCount() <= 1)) {
        if (m_discovery.hasPrimaryAccount(accounts::AccountKind::Claude)) {
            setSelectedAccountID(ToolID::Claude, std::nullopt);
        } else {
            setSelectedAccountID(ToolID::Claude,
                                 m_secondaryClaudeVMs.isEmpty()
                                     ? std::nullopt
                                     : std::optional(m_secondaryClaudeVMs.first()->id()));
        }
    }
    for (const ToolID tool : {ToolID::Claude, ToolID::Codex}) {
        const QList<OtherMacAccounts::Account> remote = otherMacAccounts(tool);
        const std::optional<QString> firstRemote =
            remote.isEmpty() ? std::nullopt : std::optional(remote.first().id);
        const bool absent = m_otherMacs.absentLocal().contains(core::toRaw(tool));
        const auto entry = m_selectedAccountID.constFind(tool);
        if (entry != m_selectedAccountID.constEnd()) {
            // Only a remote selection that no longer resolves is replaced; a local or still valid
            // one is kept. The entry iterator points into m_selectedAccountID, so it must not be
            // read after setSelectedAccountID has run.
            if (entry->startsWith(kRemoteRemotePrefix) && !m_otherMacs.account(*entry)) {
                std::optional<QString> replacement;
                // Preference goes to another remote account while the tool is absent locally, then
                // to the first extra account if there is no primary. With neither, the selection
                // is cleared.
                if (absent && firstRemote) {
                    replacement = firstRemote;
                } else if (!hasPrimaryAccount(tool)) {
                    const QStringList extras = tool == ToolID::Claude
                                                   ? extraIDs(m_secondaryClaudeVMs)
                                                   : extraIDs(m_secondaryCodexVMs);
                    if (!extras.isEmpty()) {
                        replacement = extras.first();
                    }
                }
                setSelectedAccountID(tool, replacement);
            }
            continue;
        }
        if (absent && firstRemote) {
            setSelectedAccountID(tool, firstRemote);
        }
    }
}

} // namespace quillmere::app
