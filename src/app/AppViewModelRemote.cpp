/*
 * Prepares accounts reported by other computers for display beside the local ones: which are
 * listed, what they are called, how their menu-bar pill looks and which Claude tokens they bring.
 * The account list is the starting point, and it is empty for a tool that is not enabled. Labels
 * are worked out against the local accounts, and pills follow the display choices made for the
 * local tools. Token data is looked up by account key in the token sync and handed back paired
 * with the label.
 */
#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "app/AppViewModel.h"
#include "app/OtherMacReadings.h"
#include "base/Calendar.h"
#include "base/Preferences.h"
#include "core/ToolProvider.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "providers/codex/CodexDisplayMode.h"
#include "sync/OtherMacAccountsService.h"

namespace quillmere::app {

using core::ToolID;
using providers::claude::ClaudeMenuBarSlot;
using sync::OtherMacAccounts;

namespace {

const QString kShowRemaining = QStringLiteral("QM.showRemainingPercentage");

} // namespace

// Null when there is no Claude provider or it is of another type, so callers have to check before
// use.
providers::claude::ClaudeUsageViewModel* AppViewModel::claudeViewModel() const
{
    return dynamic_cast<providers::claude::ClaudeUsageViewModel*>(provider(ToolID::Claude));
}

// Position 1 follows the Codex display mode; any other position, including 2 for Cursor, follows
// the left Claude slot. Both branches have a default, so a missing mode source, an unset mode or
// an unknown raw value still gives a usable slot.
ClaudeMenuBarSlot AppViewModel::menuBarSlotForPill(int kindPosition) const
{
    if (kindPosition == 1) {
        const std::optional<providers::codex::CodexDisplayMode> mode =
            m_codexDisplayMode ? m_codexDisplayMode() : std::nullopt;
        return slotForCodexDisplayMode(
            mode.value_or(providers::codex::CodexDisplayMode::Percentage));
    }
    const providers::claude::ClaudeUsageViewModel* claude = claudeViewModel();
    const std::optional<ClaudeMenuBarSlot> left =
        claude ? providers::claude::claudeMenuBarSlotFromRaw(claude->menuBarLeftRaw())
               : std::nullopt;
    return left.value_or(ClaudeMenuBarSlot::SessionPercentWithRate);
}

OtherMacAccounts::Pill AppViewModel::otherMacPill(const OtherMacAccounts::Account& account,
                                                  base::Instant now) const
{
    const QString& tool = account.tool.toolID;
    // These numbers must agree with menuBarSlotForPill, which tests for 1. A tool id not listed
    // here counts as 0.
    const int kind = tool == QLatin1StringView("codex")    ? 1
                     : tool == QLatin1StringView("cursor") ? 2
                                                           : 0;
    return app::otherMacPill(account, menuBarSlotForPill(kind),
                             m_preferences.boolValue(kShowRemaining).value_or(false), now);
}

// Cursor gives an empty list even when it is enabled.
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

// Tries the shared label table first, then a custom label for this id, then a fixed short form for
// the tool. A Codex account found in neither place becomes CX, and a tool outside the three known
// ones uses the compact label it came with.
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

// Returns one pair per listed account, in list order, even when no tokens were found, so callers
// must check the second value.
QList<QPair<QString, std::optional<providers::claude::ParseResult>>>
AppViewModel::otherMacClaudeTokenData(base::Instant now) const
{
    // A token sync set on this object takes precedence over the shared one.
    providers::claude::ClaudeTokenSyncService& tokenSync =
        m_tokenSync ? *m_tokenSync : providers::claude::ClaudeTokenSyncService::shared();
    QList<QPair<QString, std::optional<providers::claude::ParseResult>>> list;
    for (const OtherMacAccounts::Account& account : otherMacAccounts(ToolID::Claude)) {
        std::optional<providers::claude::ParseResult> tokens;
        // Both services must be active and the account must have a key. The key is tested before
        // it is dereferenced in the lookup below.
        if (m_otherMacs.isActive() && account.tool.toolID == QLatin1StringView("claude") &&
            account.accountKey && tokenSync.isActive()) {
            const auto devices = tokenSync.remotesForAccountKey(*account.accountKey);
            if (!devices.isEmpty()) {
                // The merge starts from an empty result instead of this computer's tokens.
                // combinedClaudeTokenData adds the local results itself, so including them here
                // would count them twice.
                tokens = providers::claude::ClaudeTokenSync::combinedTokenData(
                    providers::claude::ParseResult::merging({}), devices, {}, now,
                    base::Calendar());
            }
        }
        list.append({otherMacAccountLabel(account), tokens});
    }
    return list;
}

} // namespace quillmere::app
