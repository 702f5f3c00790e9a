/*
 * Builds the map in three passes: the Claude folders, then the key each provider gives itself,
 * then the further Codex accounts. Claude keys come only from what the token sync already knows,
 * and unknown folders gather in one queue. A later insert replaces an earlier one under the same
 * record key, so the order of the passes matters.
 */
#include "widgets/publisher/AccountKeys.h"

#include "accounts/AccountFolderName.h"
#include "core/ToolID.h"
#include "core/ToolProvider.h"
#include "model/AppViewModel.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "widgets/publisher/PublishContext.h"

#include <optional>

namespace quillmere::widgets::publisher {

namespace {

using providers::claude::ClaudeTokenSyncService;

// Returns nothing in two different cases: an unknown folder joins `queue`, while one known only by
// a "dir:" key does not, so it is not requested again from here.
std::optional<QString> lookUp(const ClaudeTokenSyncService& tokenSync, const QString& folder,
                              bool isPrimary, QList<ClaudeTokenSyncService::FolderRequest>& queue)
{
    const QString key = ClaudeTokenSyncService::folderKey(folder);
    const QMap<QString, QString>& known = tokenSync.accountKeyByFolder();
    const auto found = known.constFind(key);
    if (found == known.cend()) {
        queue.append({folder, isPrimary});
        return std::nullopt;
    }
    if (found.value().startsWith(QLatin1String("dir:"))) {
        return std::nullopt;
    }
    return found.value();
}

} // namespace

QMap<QString, QString> accountKeys(const PublishContext& context, ClaudeTokenSyncService& tokenSync)
{
    QMap<QString, QString> keys;
    QList<ClaudeTokenSyncService::FolderRequest> queue;
    if (const providers::claude::ClaudeUsageViewModel* claude = context.app.claudeVM()) {
        if (const std::optional<QString> key =
                lookUp(tokenSync, claude->configDir(), true, queue)) {
            keys.insert(QStringLiteral("claude"), *key);
        }
    }
    for (const providers::secondary::SecondaryClaudeAccountVM* vm :
         context.app.secondaryClaudeVMs()) {
        const QString folder = vm->account().configDir;
        if (const std::optional<QString> key = lookUp(tokenSync, folder, false, queue)) {
            keys.insert(QStringLiteral("claude:") + accounts::accountFolderName(folder), *key);
        }
    }
    // One request covers the primary and the secondary folders. Its outcome is not read in this
    // call.
    if (!queue.isEmpty()) {
        tokenSync.resolveAccountKeys(queue);
    }
    // Tools that know their account's key on their own (Codex) give it for their main record.
    for (const core::ToolProvider* provider : context.app.allProviders()) {
        if (const std::optional<QString> key = provider->accountKey()) {
            keys.insert(core::toRaw(provider->toolID()), *key);
        }
    }
    const QString codexPrefix = QStringLiteral("codex:");
    for (const providers::secondary::SecondaryCodexAccountVM* vm :
         context.app.secondaryCodexVMs()) {
        // An account without a scope gets no entry. A folder name of "work" with the scope "ab12"
        // maps "codex:work" to "codex:ab12".
        if (const std::optional<QString>& scope = vm->bankedResetCacheScope()) {
            keys.insert(codexPrefix + accounts::accountFolderName(vm->account().configDir),
                        codexPrefix + *scope);
        }
    }
    return keys;
}

} // namespace quillmere::widgets::publisher
