#pragma once

#include "accounts/AppAccount.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillmere::accounts {

class AccountPreferences;

// A folder that looks like a tool's account folder but is not counted as an account.
struct UntrackedFolder {
    enum class Reason {
        Dismissed,      // the user excluded it
        NoAccountFiles, // named like an account folder, but empty of the tool's files
        NameNotScanned, // holds the tool's files, but its name is not one the scan takes up
    };

    QString path;
    Reason reason = Reason::Dismissed;

    bool operator==(const UntrackedFolder&) const = default;
};

// Finds the Claude Code and Codex configuration folders: the default ".claude" / ".codex" in
// the home folder, further folders beside it named ".claude-<name>" / ".codex-<name>" that
// hold the tool's files, and folders the user added by hand. Only the existence of marker
// names is tested; no file is read. Publishes the accounts and the folders it passed over.
// Main thread only; scans synchronously (one shallow listing of the home folder).
class AccountDiscoveryService : public QObject {
    Q_OBJECT

public:
    struct ScanResult {
        QList<AppAccount> accounts;
        QList<UntrackedFolder> untracked;
        QStringList missing;
    };

    // `preferences` must outlive this object. Runs a first scan at once.
    AccountDiscoveryService(AccountPreferences& preferences, QString home,
                            QObject* parent = nullptr);

    // The process-wide instance over the shared preferences and the user's home, made (and
    // scanned) on first use.
    static AccountDiscoveryService& shared();

    const QList<AppAccount>& claudeAccounts() const { return m_claudeAccounts; }
    const QList<AppAccount>& codexAccounts() const { return m_codexAccounts; }
    const QList<AppAccount>& accounts(AccountKind kind) const;
    QList<AppAccount> secondaryClaudeAccounts() const;
    QList<AppAccount> secondaryCodexAccounts() const;
    // Cursor always has one; Claude and Codex when a primary account was found.
    bool hasPrimaryAccount(AccountKind kind) const;
    const QList<UntrackedFolder>& untrackedFolders(AccountKind kind) const;
    const QStringList& missingFolders(AccountKind kind) const;
    // One diagnostics line, or nullopt when nothing is untracked or missing.
    std::optional<QString> untrackedSummary(AccountKind kind) const;

    // Where the Cursor accounts come from: the main one and the added ones, in the user's
    // order. The application sets it once; until then Cursor lists no account. Read again at
    // each rescan.
    void setCursorAccountSource(std::function<QList<AppAccount>()> source);

    void rescan();
    bool hasAccountFiles(const QString& folder, AccountKind kind) const;

Q_SIGNALS:
    void accountsChanged();
    void foldersChanged();

private:
    // Reads the disk and the preferences; records the accepted folders as tracked.
    // `takenNames` maps the folder name (outer dots trimmed) of every account folder so far, of
    // either tool, to that folder; a folder whose name is taken is passed over, and the names
    // of the folders accepted here are added.
    ScanResult scan(AccountKind kind, QHash<QString, QString>& takenNames);
    // Passes over, in order, every further folder whose name is already taken.
    QStringList withoutNameClashes(const QStringList& folders, QHash<QString, QString>& takenNames);

    AccountPreferences& m_preferences;
    const QString m_home;
    QList<AppAccount> m_claudeAccounts;
    QList<AppAccount> m_codexAccounts;
    QList<AppAccount> m_cursorAccounts;
    std::function<QList<AppAccount>()> m_cursorSource;
    QList<UntrackedFolder> m_untrackedClaudeFolders;
    QList<UntrackedFolder> m_untrackedCodexFolders;
    QStringList m_missingClaudeFolders;
    QStringList m_missingCodexFolders;
    QSet<QString> m_clashesSaid; // folders whose name clash the log has told of this run
};

} // namespace quillmere::accounts
