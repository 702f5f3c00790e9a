// What the usage pool, the best-tool-now ranking and the daily-history sync learn of this
// computer's accounts.
#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "base/Paths.h"
#include "core/ToolProvider.h"
#include "model/AccountWindowReadings.h"
#include "model/AppViewModel.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/ClaudeDailyHistoryBackfillService.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"

#include <QDir>
#include <QSet>

namespace quillmere::app {

using core::ToolID;
using history::DailyUsageHistory;
using providers::claude::ClaudeTokenSyncService;
using providers::claude::UsagePoolAccountInput;
using providers::secondary::SecondaryClaudeAccountVM;
using providers::secondary::SecondaryCodexAccountVM;

namespace {

// The primary account's reading. The rich view model knows its stored setup state and when a
// mirrored reading was measured; any other provider answers through the common interface.
struct PrimaryReading {
    // The defaults describe a missing provider: not connected, never updated and without limits.
    bool isConnected = false;
    std::optional<base::Instant> lastUpdated;
    std::optional<providers::claude::UsageLimits> limits;
};

// Accepts a null provider, for which the cast yields null as well and the defaults stand. A
// provider that is not the rich view model gives its state and time but leaves the limits empty,
// so callers must expect a connected account without limits.
PrimaryReading primaryClaudeReading(const core::ToolProvider* provider)
{
    PrimaryReading reading;
    if (const auto* claude =
            dynamic_cast<const providers::claude::ClaudeUsageViewModel*>(provider)) {
        reading.isConnected = !claude->isSetupNeeded();
        reading.lastUpdated = claude->effectiveLastUpdated();
        reading.limits = claude->usageLimits();
    } else if (provider) {
        reading.isConnected = !provider->needsSetup();
        reading.lastUpdated = provider->lastUpdated();
    }
    return reading;
}

} // namespace

// --- Usage pool and best-tool-now inputs ---------------------------------------------------

QList<UsagePoolAccountInput> AppViewModel::usagePoolMemberInputs(base::Instant now) const
{
    // Starts from all the accounts and filters only once the user has chosen members. Until then
    // everyone takes part, whereas a choice that names nobody leaves the list empty.
    QList<UsagePoolAccountInput> inputs = usagePoolInputs(now);
    if (m_accountPreferences.usagePoolMembershipChosen()) {
        const QSet<QString>& members = m_accountPreferences.usagePoolMemberIDs();
        inputs.removeIf(
            [&members](const UsagePoolAccountInput& input) { return !members.contains(input.id); });
    }
    return inputs;
}

QList<UsagePoolAccountInput> AppViewModel::usagePoolInputs(base::Instant now) const
{
    // The order is fixed: the primary Claude account, its extras, the primary Codex account, its
    // extras. One time is passed to every window calculation, so all accounts are measured against
    // the same moment.
    QList<UsagePoolAccountInput> inputs;
    if (const accounts::AppAccount* primary = primaryAccount(ToolID::Claude)) {
        // The names of the primary account are looked up under the id made from its kind, while
        // the input itself carries the id of the discovered record.
        const QString primaryID = accounts::primaryID(accounts::AccountKind::Claude);
        const PrimaryReading reading = primaryClaudeReading(provider(ToolID::Claude));
        UsagePoolAccountInput input;
        input.id = primary->id;
        // The display name wins, then the custom label, then the plain tool name.
        input.title = m_accountPreferences.displayName(primaryID).value_or(
            m_accountPreferences.customLabel(primaryID).value_or(QStringLiteral("Claude")));
        input.providerName = QStringLiteral("Claude");
        input.isConnected = reading.isConnected;
        input.lastUpdated = reading.lastUpdated;
        input.windows = claudePoolWindows(reading.limits, now);
        inputs.append(input);
    }
    for (const SecondaryClaudeAccountVM* extra : m_secondaryClaudeVMs) {
        const accounts::AppAccount& account = extra->account();
        UsagePoolAccountInput input;
        input.id = extra->id();
        // The last resort is built from the account's index, so an account with index 2 and no
        // name of its own is titled CL2.
        input.title =
            m_accountPreferences.displayName(account.id)
                .value_or(m_accountPreferences.customLabel(account.id)
                              .value_or(QStringLiteral("CL") + QString::number(account.index)));
        input.providerName = QStringLiteral("Claude");
        // For an extra Claude account, having usage data is what counts as connected.
        input.isConnected = extra->hasUsage();
        input.lastUpdated = extra->lastUpdated();
        input.windows = claudePoolWindows(extra->usageLimits(), now);
        inputs.append(input);
    }
    const auto* codex = codexVM();
    // Takes both a discovered account and a Codex view model: the first supplies the id, the
    // second the readings. If either is missing, the primary is left out, but the extras below are
    // still added.
    if (const accounts::AppAccount* primary = primaryAccount(ToolID::Codex); primary && codex) {
        const QString primaryID = accounts::primaryID(accounts::AccountKind::Codex);
        UsagePoolAccountInput input;
        input.id = primary->id;
        input.title = m_accountPreferences.displayName(primaryID).value_or(
            m_accountPreferences.customLabel(primaryID).value_or(QStringLiteral("Codex")));
        input.providerName = QStringLiteral("Codex");
        input.isConnected = codex->isConnected();
        input.lastUpdated = codex->lastUpdated();
        input.windows = codexPoolWindows(codex->rateLimits(), now);
        inputs.append(input);
    }
    for (const SecondaryCodexAccountVM* extra : m_secondaryCodexVMs) {
        const accounts::AppAccount& account = extra->account();
        UsagePoolAccountInput input;
        input.id = extra->id();
        input.title = m_accountPreferences.displayName(account.id)
                          .value_or(m_accountPreferences.shortLabel(account));
        input.providerName = QStringLiteral("Codex");
        input.isConnected = extra->isConnected();
        input.lastUpdated = extra->lastUpdated();
        input.windows = codexPoolWindows(extra->rateLimits(), now);
        inputs.append(input);
    }
    return inputs;
}

// Only enabled tools take part, Claude ahead of Codex. The check is needed here because the
// discovery can still know a primary account of a disabled tool.
QList<insights::BestToolNowAccount> AppViewModel::bestToolNowAccounts(base::Instant now) const
{
    QList<insights::BestToolNowAccount> accounts;
    if (m_enabledToolIDs.contains(ToolID::Claude)) {
        accounts.append(claudeBestToolNowAccounts(now));
    }
    if (m_enabledToolIDs.contains(ToolID::Codex)) {
        accounts.append(codexBestToolNowAccounts(now));
    }
    return accounts;
}

QList<insights::BestToolNowAccount> AppViewModel::codexBestToolNowAccounts(base::Instant now) const
{
    QList<insights::BestToolNowAccount> accounts;
    const auto* codex = codexVM();
    // Asking for the primary account only when the view model exists lets the block below use
    // codex without a check of its own.
    const accounts::AppAccount* primary = codex ? primaryAccount(ToolID::Codex) : nullptr;
    // Counts the accounts that will be listed, so the titles can depend on whether there are
    // several. A primary with no extras gives 1 and false; a primary with one extra, or two extras
    // alone, gives 2 and true.
    const bool multiple = (primary ? 1 : 0) + m_secondaryCodexVMs.size() > 1;
    const QString toolKey = core::toRaw(ToolID::Codex);
    if (primary) {
        insights::BestToolNowAccount account;
        account.toolKey = toolKey;
        account.name =
            bestToolAccountTitle(ToolID::Codex, *primary, multiple, m_accountPreferences);
        account.isConnected = codex->isConnected();
        account.lastUpdated = codex->lastUpdated();
        account.windows = codexBestToolWindows(codex->rateLimits(), now);
        accounts.append(account);
    }
    for (const SecondaryCodexAccountVM* extra : m_secondaryCodexVMs) {
        insights::BestToolNowAccount account;
        account.toolKey = toolKey;
        // Only extra accounts get an account id; the primary entry leaves the field unset, and
        // that is how the two can be told apart.
        account.accountID = extra->id();
        account.name =
            bestToolAccountTitle(ToolID::Codex, extra->account(), multiple, m_accountPreferences);
        account.isConnected = extra->isConnected();
        account.lastUpdated = extra->lastUpdated();
        account.windows = codexBestToolWindows(extra->rateLimits(), now);
        accounts.append(account);
    }
    return accounts;
}

// Mirrors the Codex version, except that the primary reading goes through primaryClaudeReading.
// The primary account is therefore listed even when its provider is not the rich view model,
// though without limits.
QList<insights::BestToolNowAccount> AppViewModel::claudeBestToolNowAccounts(base::Instant now) const
{
    QList<insights::BestToolNowAccount> accounts;
    const accounts::AppAccount* primary = primaryAccount(ToolID::Claude);
    const bool multiple = (primary ? 1 : 0) + m_secondaryClaudeVMs.size() > 1;
    const QString toolKey = core::toRaw(ToolID::Claude);
    if (primary) {
        const PrimaryReading reading = primaryClaudeReading(provider(ToolID::Claude));
        insights::BestToolNowAccount account;
        account.toolKey = toolKey;
        account.name =
            bestToolAccountTitle(ToolID::Claude, *primary, multiple, m_accountPreferences);
        account.isConnected = reading.isConnected;
        account.lastUpdated = reading.lastUpdated;
        account.windows = claudeBestToolWindows(reading.limits, now);
        accounts.append(account);
    }
    for (const SecondaryClaudeAccountVM* extra : m_secondaryClaudeVMs) {
        insights::BestToolNowAccount account;
        account.toolKey = toolKey;
        account.accountID = extra->id();
        account.name =
            bestToolAccountTitle(ToolID::Claude, extra->account(), multiple, m_accountPreferences);
        account.isConnected = extra->hasUsage();
        account.lastUpdated = extra->lastUpdated();
        account.windows = claudeBestToolWindows(extra->usageLimits(), now);
        accounts.append(account);
    }
    return accounts;
}

// --- Daily-history account tags ------------------------------------------------------------

QMap<QString, DailyUsageHistory::AccountTag> AppViewModel::dailyHistoryAccountTags() const
{
    // Pairs a Claude folder with the key its daily history is stored under. The tags are returned
    // by history key, but the account behind a folder is looked up by path, so both are needed.
    struct Folder {
        QString path;
        bool isPrimary = false;
        QString historyKey;
    };
    QList<Folder> folders;
    // The primary folder is listed without asking the discovery, so its history gets its tag even
    // when no primary account was found. For a home of /home/me it is /home/me/.claude.
    const QString primaryFolder = QDir(base::paths::home()).filePath(QStringLiteral(".claude"));
    folders.append(
        {primaryFolder, true,
         providers::claude::ClaudeDailyHistoryBackfillService::persistenceKey(primaryFolder)});
    for (const SecondaryClaudeAccountVM* extra : m_secondaryClaudeVMs) {
        folders.append({extra->account().configDir, false, extra->dailyHistoryKey()});
    }

    ClaudeTokenSyncService& tokenSync = claudeTokenSync();
    // This reference is used only by the loop below, before the resolving starts, so a change to
    // the map made by that call cannot disturb the lookups.
    const QMap<QString, QString>& keys = tokenSync.accountKeyByFolder();
    QMap<QString, DailyUsageHistory::AccountTag> tags;
    QList<ClaudeTokenSyncService::FolderRequest> unresolved;
    for (const Folder& folder : folders) {
        // Each folder ends in one of three ways: no key yet gives a pending tag and a request, a
        // key starting with dir: gives no tag at all, and any other key gives a known tag.
        const auto key = keys.constFind(ClaudeTokenSyncService::folderKey(folder.path));
        if (key == keys.cend()) {
            // The pending tag tells a history whose account is still being looked up from one that
            // stays untagged for good reason.
            tags.insert(folder.historyKey, DailyUsageHistory::AccountTag::pending());
            unresolved.append({folder.path, folder.isPrimary});
        } else if (!key->startsWith(QStringLiteral("dir:"))) {
            // A key made from the folder's name alone could join two different accounts, so
            // such a history goes untagged.
            tags.insert(folder.historyKey, DailyUsageHistory::AccountTag::known(*key));
        }
    }
    // Started after the loop so that the open folders go out in one request. What it finds is not
    // added to the tags returned now; a later call picks it up from the key map.
    if (!unresolved.isEmpty()) {
        tokenSync.resolveAccountKeys(unresolved);
    }
    // The prefix keeps Codex keys apart from Claude's in the same map: scope abc becomes
    // codex:abc. A history without a scope cannot be tied to an account and gets no tag, not even
    // a pending one.
    const auto tagCodex = [&tags](const history::DailyUsageHistory& history,
                                  const std::optional<QString>& scope) {
        if (scope) {
            tags.insert(history.persistenceKey,
                        DailyUsageHistory::AccountTag::known(QStringLiteral("codex:") + *scope));
        }
    };
    if (const auto* codex = codexVM()) {
        tagCodex(codex->dailyUsageHistory(), codex->bankedResetCacheScope());
    }
    for (const SecondaryCodexAccountVM* extra : m_secondaryCodexVMs) {
        tagCodex(extra->dailyUsageHistory(), extra->bankedResetCacheScope());
    }
    return tags;
}

// Collects the history keys of all the accounts with a view model, whether or not their account is
// known. A history that dailyHistoryAccountTags leaves untagged is therefore still listed here,
// and accounts that share a key take up one entry.
QSet<QString> AppViewModel::dailyHistoryAccountSlots() const
{
    QSet<QString> slots;
    if (const providers::claude::ClaudeUsageViewModel* claude = claudeVM()) {
        slots.insert(claude->dailyUsageHistory().persistenceKey);
    }
    if (const auto* codex = codexVM()) {
        slots.insert(codex->dailyUsageHistory().persistenceKey);
    }
    for (const SecondaryClaudeAccountVM* extra : m_secondaryClaudeVMs) {
        slots.insert(extra->dailyHistoryKey());
    }
    for (const SecondaryCodexAccountVM* extra : m_secondaryCodexVMs) {
        slots.insert(extra->dailyUsageHistory().persistenceKey);
    }
    return slots;
}

} // namespace quillmere::app
