// The Claude account pool: which accounts the combined Claude view weighs, and their tokens.
#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "app/AppViewModel.h"
#include "app/RemotePoolAccount.h"
#include "base/Calendar.h"
#include "forecast/SessionCurveHistory.h"
#include "forecast/WeeklyCurveHistory.h"
#include "forecast/WeeklyEndsHistory.h"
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

// Sits in m_selectedAccountID where an account id would otherwise be. It is compared as an exact
// string, so a selection holding a different spelling would not count as the combined view.
const QString kPoolAllClaude = QStringLiteral("__qm_all_claude__");

// The week, past weeks and session of the primary account against its usual ones.
std::optional<forecast::UsageVsUsual>
primaryUsual(const providers::claude::ClaudeUsageViewModel& claude, base::Instant now)
{
    // One calendar and one now serve both comparisons, so the weekly and the session part rest on
    // the same day boundaries.
    const base::Calendar calendar;
    const std::optional<providers::claude::UsageWindow> weekly = claude.weeklyWindow();
    const std::optional<providers::claude::UsageWindow> session = claude.sessionWindow();
    std::optional<forecast::PastWeeksSummary> pastWeeks;
    // The two windows are independent: a missing one leaves only its own part empty. With a
    // session window but no weekly one, make still receives the session comparison and the week
    // comparison, and an empty pastWeeks.
    if (weekly) {
        pastWeeks = claude.weeklyEndsHistory().pastWeeks(
            weekly->parsedResetsAtDate(), claude.dailyUsageHistory().entries, now, calendar);
    }
    std::optional<forecast::SessionUsualComparison> sessionUsual;
    if (session) {
        sessionUsual = claude.sessionCurveHistory().usualComparison(
            session->parsedResetsAtDate(), session->usedPercent(now), now, calendar);
    }
    return forecast::UsageVsUsual::make(claude.weekVsUsual(), pastWeeks, sessionUsual);
}

// Gathers what the primary account's view model holds at this moment; it starts no reading itself.
// The extra accounts go through secondaryReadings, which fills only limits, plan and tier and
// leaves the rates, the usual comparison and the daily entries at their defaults.
LocalPoolReadings primaryReadings(const providers::claude::ClaudeUsageViewModel& claude,
                                  base::Instant now)
{
    LocalPoolReadings readings;
    readings.limits = claude.usageLimits();
    readings.plan = claude.subscriptionType();
    readings.tier = claude.rateLimitTier();
    readings.sessionRate = claude.sessionHistory().snapshots;
    readings.weeklyRate = claude.weeklyRateHistory().snapshots;
    // The comparison with usual weeks and sessions is made only when there are limits to compare;
    // otherwise usual stays empty.
    if (readings.limits) {
        readings.usual = primaryUsual(claude, now);
    }
    readings.dailyEntries = claude.dailyUsageHistory().entries;
    return readings;
}

// An extra account offers what its view model has read so far.
LocalPoolReadings secondaryReadings(const providers::secondary::SecondaryClaudeAccountVM& extra)
{
    LocalPoolReadings readings;
    readings.limits = extra.usageLimits();
    readings.plan = extra.subscriptionType();
    readings.tier = extra.rateLimitTier();
    return readings;
}

} // namespace

// Collects the pool in a fixed order: the primary account, the extra accounts, then those of other
// computers. A local account for which makePoolAccount returns nothing is left out, while each
// remote account adds an entry even when no daily figures are known for it.
QList<ClaudePoolAccount> AppViewModel::claudePoolAccounts(base::Instant now,
                                                          const RemoteDays& remoteDays) const
{
    QList<ClaudePoolAccount> pool;
    const QList<sync::OtherMacAccounts::Account> remotes = otherMacAccounts(ToolID::Claude);
    // Other computers stand in for a Claude that is absent here.
    const accounts::AppAccount* primary =
        hasOtherMacAccounts(ToolID::Claude) ? nullptr : primaryAccount(ToolID::Claude);
    // The cast gives null for a missing provider as well as for one of another type, so the test
    // below covers both before the pointer is used.
    const auto* claude =
        dynamic_cast<const providers::claude::ClaudeUsageViewModel*>(provider(ToolID::Claude));
    if (primary && claude) {
        if (std::optional<ClaudePoolAccount> account = providers::claude::makePoolAccount(
                primaryReadings(*claude, now), m_accountPreferences.shortLabel(*primary), now)) {
            pool.append(*account);
        }
    }
    for (const providers::secondary::SecondaryClaudeAccountVM* extra : m_secondaryClaudeVMs) {
        if (std::optional<ClaudePoolAccount> account = providers::claude::makePoolAccount(
                secondaryReadings(*extra), m_accountPreferences.shortLabel(extra->account()),
                now)) {
            pool.append(*account);
        }
    }
    for (const sync::OtherMacAccounts::Account& remote : remotes) {
        // No mirror dashboard is read here: limits come from the account's own rows, and its
        // tokens reach the pool through the token sync.
        const auto days = remoteDays.constFind(remote.id);
        pool.append(makeRemotePoolAccount(
            remote, otherMacAccountLabel(remote), std::nullopt, std::nullopt,
            days == remoteDays.constEnd() ? std::nullopt : std::optional(*days), now));
    }
    return pool;
}

// Lists the token data of this computer's accounts, primary first. Accounts whose data has not
// been read are skipped, so the list can be shorter than the number of accounts, and an index in
// it does not identify an account.
QList<ParseResult> AppViewModel::localClaudeTokenData() const
{
    QList<ParseResult> results;
    const auto* claude =
        dynamic_cast<const providers::claude::ClaudeUsageViewModel*>(provider(ToolID::Claude));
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

// Merges local token data with that of other computers. With data for the primary account, none
// for an extra one, and data for one of two remote accounts, two results are merged. With no data
// anywhere the answer is nullopt, which lets a caller tell nothing read from a total of zero.
std::optional<ParseResult> AppViewModel::combinedClaudeTokenData(base::Instant now) const
{
    QList<ParseResult> results = localClaudeTokenData();
    // The list has an entry for each remote account, with empty tokens where none were found;
    // those are dropped here.
    for (const auto& [label, tokens] : otherMacClaudeTokenData(now)) {
        if (tokens) {
            results.append(*tokens);
        }
    }
    if (results.isEmpty()) {
        return std::nullopt;
    }
    return ParseResult::merging(results);
}

// The selection alone is not enough: the preference must be on and there must be at least two
// accounts. The selection is not changed here, so when the count falls from 2 to 1 the answer
// turns false, and it turns true again once a second account is back.
bool AppViewModel::showsAggregateClaude() const
{
    return m_selectedAccountID.value(ToolID::Claude) == kPoolAllClaude &&
           m_accountPreferences.showAggregateClaude() && claudeAccountCount() > 1;
}

} // namespace quillmere::app
