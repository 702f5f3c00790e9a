#pragma once

#include "accounts/AccountDiscoveryService.h"
#include "accounts/AppAccount.h"
#include "ui/kit/AccountFolderStatusRows.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::app {
class AppViewModel;
}

namespace quillmere::ui::settings {

// What the Multi-Account pane does to the account folders: each action writes the model's
// account preferences and then has the model rebuild its accounts, so the lists on screen change
// only through that rebuild. Plain functions over the model; main thread.
namespace AccountFolderActions {

// `folder` with the user's home folder written as "~" ("~/.claude-work", "~"); a folder outside
// the home folder keeps its full cleaned path.
QString homeRelativePath(const QString& folder);

// Checks `folder` against every known Claude and Codex account and, when it passes, adds it as a
// hand-chosen folder of `kind`. Returns the sentence for the pane's alert when it does not;
// nothing is stored then.
std::optional<QString> addAccountFolder(app::AppViewModel& model, const QString& folder,
                                        accounts::AccountKind kind);
// A hand-chosen folder is forgotten, a scanned one excluded; the primary one keeps its place.
void removeAccount(app::AppViewModel& model, const accounts::AppAccount& account);
// "Track" of an untracked folder, found by its path in `untracked`: a dismissed one is taken
// back without a check, any other goes through addAccountFolder. Returns its refusal, if any.
std::optional<QString> trackUntrackedFolder(app::AppViewModel& model, const QString& id,
                                            accounts::AccountKind kind,
                                            const QList<accounts::UntrackedFolder>& untracked);
// "Remove" of a folder that was an account and is gone: it is dropped from the hand-chosen and
// the remembered folders alike, so a folder the scan once found leaves the list too.
void removeMissingFolder(app::AppViewModel& model, const QString& id, accounts::AccountKind kind);
// Scans both tools' folders again and rebuilds the accounts.
void scanForAccounts(app::AppViewModel& model);
// The "ALL" tab switch; switching it off leaves the combined Claude tab if it is selected.
void setShowsAllClaudeTab(app::AppViewModel& model, bool on);

// The rows the folder status list shows for a tool's untracked and missing folders.
QList<kit::AccountFolderStatusRows::Untracked>
untrackedEntries(const QList<accounts::UntrackedFolder>& untracked, accounts::AccountKind kind);
QList<kit::AccountFolderStatusRows::Untracked> missingEntries(const QStringList& missing);

} // namespace AccountFolderActions

} // namespace quillmere::ui::settings
