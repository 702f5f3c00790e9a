/*
 * Turns the account pane's buttons into changes of the stored account preferences, and its folder
 * lists into display rows. Actions that alter folders write first and rebuild last, because the
 * rebuild works from what is stored; a refused folder returns a sentence before either happens.
 * Each row carries the raw folder path as its id, which is what the track and remove actions
 * expect back as `id`; the shortened path is for display.
 */
#include "ui/settings/accounts/AccountFolderActions.h"

#include "accounts/AccountPreferences.h"
#include "base/Paths.h"
#include "model/AppViewModel.h"

#include <QDir>

namespace quillmere::ui::settings::AccountFolderActions {

namespace {

using accounts::AccountFolderCheck;
using accounts::AccountKind;
using accounts::UntrackedFolder;

// The combined Claude tab's selection.
const QString kAllClaudeSelection = QStringLiteral("__qm_all_claude__");

// Ok gives an empty string, so the caller has to test the kind first, as addAccountFolder does.
QString folderCheckSentence(const AccountFolderCheck& check)
{
    switch (check.kind) {
    case AccountFolderCheck::Kind::Ok:
        break;
    case AccountFolderCheck::Kind::NotAFolder:
        return QStringLiteral("That isn't a folder.");
    case AccountFolderCheck::Kind::AlreadyAnAccount:
        return QStringLiteral("That folder is already set up as an account.");
    case AccountFolderCheck::Kind::NameClash:
        return QStringLiteral("The folder name clashes with ") + check.clashingDetail +
               QStringLiteral(". Rename one of them so each account has a distinct folder name.");
    }
    return {};
}

// The tool matters only for NoAccountFiles; the other reasons read the same for both.
QString untrackedDetail(UntrackedFolder::Reason reason, AccountKind kind)
{
    switch (reason) {
    case UntrackedFolder::Reason::Dismissed:
        return QStringLiteral("Removed from Quillmere");
    case UntrackedFolder::Reason::NoAccountFiles:
        return kind == AccountKind::Codex ? QStringLiteral("No Codex files found in it yet")
                                          : QStringLiteral("No Claude Code files found in it yet");
    case UntrackedFolder::Reason::NameNotScanned:
        return QStringLiteral("Not added automatically because of its name");
    }
    return {};
}

} // namespace

QString homeRelativePath(const QString& folder)
{
    const QString path = QDir::cleanPath(folder);
    const QString home = QDir::cleanPath(base::paths::home());
    // The slash keeps a sibling out: with home "/home/me", "/home/merry" stays whole.
    // "/home/me/.claude-work" loses its first 8 characters and becomes "~/.claude-work", and home
    // itself leaves nothing after the "~". Both paths are cleaned first, so a trailing slash
    // doesn't spoil the match.
    if (path == home || path.startsWith(home + QLatin1Char('/'))) {
        return QLatin1Char('~') + path.mid(home.size());
    }
    return path;
}

std::optional<QString> addAccountFolder(app::AppViewModel& model, const QString& folder,
                                        AccountKind kind)
{
    accounts::AccountPreferences& preferences = model.accountPreferences();
    QList<accounts::AppAccount> known = model.accountDiscovery().claudeAccounts();
    known.append(model.accountDiscovery().codexAccounts());
    const AccountFolderCheck check = preferences.validateAccountFolder(folder, kind, known);
    if (check.kind != AccountFolderCheck::Kind::Ok) {
        return folderCheckSentence(check);
    }
    preferences.addManualDirectory(folder, kind);
    model.rebuildAccounts();
    return std::nullopt;
}

void removeAccount(app::AppViewModel& model, const accounts::AppAccount& account)
{
    accounts::AccountPreferences& preferences = model.accountPreferences();
    // Asked first, so a hand-chosen folder is forgotten even when its account is the primary one.
    // A scanned folder would be found again by the next rebuild, so it is marked excluded instead;
    // for a scanned primary nothing is written.
    if (preferences.isManualDirectory(account.configDir, account.kind)) {
        preferences.removeManualDirectory(account.configDir, account.kind);
    } else if (!account.isPrimary) {
        preferences.setExcluded(account.id, true);
    }
    model.rebuildAccounts();
}

// An empty result covers both success and a folder that has left the list; only a refusal from
// addAccountFolder carries text.
std::optional<QString> trackUntrackedFolder(app::AppViewModel& model, const QString& id,
                                            AccountKind kind,
                                            const QList<UntrackedFolder>& untracked)
{
    const auto found =
        std::find_if(untracked.begin(), untracked.end(),
                     [&id](const UntrackedFolder& folder) { return folder.path == id; });
    if (found == untracked.end()) {
        return std::nullopt; // the list changed since it was drawn
    }
    if (found->reason == UntrackedFolder::Reason::Dismissed) {
        // This lifts the exclusion removeAccount stored under the account's id, so the folder's
        // path and that id have to name the same entry.
        model.accountPreferences().setExcluded(found->path, false);
        model.rebuildAccounts();
        return std::nullopt;
    }
    return addAccountFolder(model, found->path, kind);
}

void removeMissingFolder(app::AppViewModel& model, const QString& id, AccountKind kind)
{
    model.accountPreferences().removeManualDirectory(id, kind);
    model.rebuildAccounts();
}

void scanForAccounts(app::AppViewModel& model)
{
    model.rebuildAccounts();
}

void setShowsAllClaudeTab(app::AppViewModel& model, bool on)
{
    model.accountPreferences().setShowAggregateClaude(on);
    // Only the combined selection is cleared; a single account that is selected stays so, and
    // switching the tab on selects nothing.
    if (!on && model.selectedAccountID().value(core::ToolID::Claude) == kAllClaudeSelection) {
        model.setSelectedAccountID(core::ToolID::Claude, std::nullopt);
    }
}

QList<kit::AccountFolderStatusRows::Untracked>
untrackedEntries(const QList<UntrackedFolder>& untracked, AccountKind kind)
{
    QList<kit::AccountFolderStatusRows::Untracked> entries;
    for (const UntrackedFolder& folder : untracked) {
        entries.append(
            {folder.path, homeRelativePath(folder.path), untrackedDetail(folder.reason, kind)});
    }
    return entries;
}

// Missing folders reuse the untracked row type, each with the same fixed explanation in place of a
// reason.
QList<kit::AccountFolderStatusRows::Untracked> missingEntries(const QStringList& missing)
{
    QList<kit::AccountFolderStatusRows::Untracked> entries;
    for (const QString& folder : missing) {
        entries.append({folder, homeRelativePath(folder),
                        QStringLiteral("This folder was an account and has been renamed or "
                                       "deleted since. Remove it here, or add its new location "
                                       "with Choose folder.")});
    }
    return entries;
}

} // namespace quillmere::ui::settings::AccountFolderActions
