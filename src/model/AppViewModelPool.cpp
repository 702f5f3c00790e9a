// The Claude account pool: which accounts the combined Claude view weighs, and their tokens.
#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "model/AppViewModel.h"
#include "model/RemotePoolAccount.h"
#include "providers/claude/ClaudeUsageDisplayable.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/pool/ClaudePoolAccount.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "sync/OtherMacAccountsService.h"

namespace quillmere::app {

using core::ToolID;
using providers::claude::ClaudePoolAccount;
using providers::claude::LocalPoolReadings;
using providers::claude::ParseResult;

namespace {

// Stored in place of an account id when the combined view is selected. showsAggregateClaude
// compares against it, so the code that writes the selection must use the same text.
const QString kPoolAllClaude = QStringLiteral("__qm_all_claude__");

// What one of this computer's accounts has read so far, primary and extra alike.
LocalPoolReadings displayReadings(const providers::claude::ClaudeUsageDisplayable& account,
                                  const std::optional<QString>& tier, base::Instant now)
{
    // Collects the inputs for makePoolAccount through the interface shared by primary and extra
    // accounts. The tier comes in separately, read by the caller from its own view model.
    LocalPoolReadings readings;
    readings.limits = account.usageLimits();
    readings.plan = account.subscriptionType();
    readings.tier = tier;
    readings.sessionRate = account.sessionHistory().snapshots;
    readings.weeklyRate = account.weeklyRateHistory().snapshots;
    // The comparison with usual usage is made only when limits are known and otherwise stays
    // unset.
    if (readings.limits) {
        readings.usual = account.usageVsUsual(now);
    }
    readings.dailyEntries = account.dailyUsageHistory().entries;
    return readings;
}

} // namespace

// Lists the pool's members in a fixed order: primary, extra accounts, then other computers. A
// local account joins only if makePoolAccount accepts its readings, while each remote account is
// always added.
QList<ClaudePoolAccount> AppViewModel::claudePoolAccounts(base::Instant now,
                                                          const RemoteDays& remoteDays) const
{
    QList<ClaudePoolAccount> pool;
    const QList<sync::OtherMacAccounts::Account> remotes = otherMacAccounts(ToolID::Claude);
    // Other computers stand in for a Claude that is absent here.
    const accounts::AppAccount* primary =
        hasOtherMacAccounts(ToolID::Claude) ? nullptr : primaryAccount(ToolID::Claude);
    const auto* claude = claudeVM();
    if (primary && claude) {
        if (std::optional<ClaudePoolAccount> account = providers::claude::makePoolAccount(
                displayReadings(*claude, claude->rateLimitTier(), now),
                m_accountPreferences.shortLabel(*primary), now)) {
            pool.append(*account);
        }
    }
    for (const providers::secondary::SecondaryClaudeAccountVM* extra : m_secondaryClaudeVMs) {
        if (std::optional<ClaudePoolAccount> account = providers::claude::makePoolAccount(
                displayReadings(*extra, extra->rateLimitTier(), now),
                m_accountPreferences.shortLabel(extra->account()), now)) {
            pool.append(*account);
        }
    }
    for (const sync::OtherMacAccounts::Account& remote : remotes) {
        const sync::OtherMacAccountsService::MirrorReading mirror =
            m_otherMacs.mirrorReading(remote);
        const auto days = remoteDays.constFind(remote.id);
        // An account with no entry in remoteDays gets an empty optional, which keeps unknown
        // history apart from history that is known but empty.
        ClaudePoolAccount account = makeRemotePoolAccount(
            remote, otherMacAccountLabel(remote), mirror.dashboard, mirror.sparkline,
            days == remoteDays.constEnd() ? std::nullopt : std::optional(*days), now);
        // A ledger shared through the token sync counts once, in the synced token data.
        if (!hasSyncedClaudeTokens(remote) && mirror.dashboard && mirror.dashboard->extras) {
            account.tokens = mirror.dashboard->extras->tokens;
            account.sessions = mirror.dashboard->extras->topSessions;
        }
        pool.append(account);
    }
    return pool;
}

// One result for each local account that has token data, primary first. Accounts without data are
// skipped, so the list can be shorter than the number of accounts, or empty.
QList<ParseResult> AppViewModel::localClaudeTokenData() const
{
    QList<ParseResult> results;
    const auto* claude = claudeVM();
    if (primaryAccount(ToolID::Claude) && claude && claude->tokenData()) {
        results.append(*claude->tokenData());
    }
    for (const providers::secondary::SecondaryClaudeAccountVM* extra : m_secondaryClaudeVMs) {
        if (extra->tokenData()) {
            results.append(*extra->tokenData());
        }
    }
    return results;
}

// Merges the token data of this computer with that of the others. The label that comes with each
// remote entry is not needed for a total, and entries without tokens are passed over.
std::optional<ParseResult> AppViewModel::combinedClaudeTokenData(base::Instant now) const
{
    QList<ParseResult> results = localClaudeTokenData();
    for (const auto& [label, tokens] : otherMacClaudeTokenData(now)) {
        if (tokens) {
            results.append(*tokens);
        }
    }
    // Returning nothing lets callers tell missing data from a real total of zero, and merging is
    // never given an empty list.
    if (results.isEmpty()) {
        return std::nullopt;
    }
    return ParseResult::merging(results);
}

// The stored selection alone is not enough: the preference must be on and more than one account
// must exist. If the count falls from two to one, the combined view ends although the selection
// still names it, and it returns once a second account appears.
bool AppViewModel::showsAggregateClaude() const
{
    return m_selectedAccountID.value(ToolID::Claude) == kPoolAllClaude &&
           m_accountPreferences.showAggregateClaude() && claudeAccountCount() > 1;
}

} // namespace quillmere::app
