/*
 * Builds the account lists of Claude, Codex and Cursor from the entries of the home folder and the
 * stored preferences, and keeps them until the next rescan. rescan() seeds one table of names with
 * both default folders, scans Claude and then Codex against it, lets the preferences reorder each
 * result and asks the callback for the Cursor accounts. scan() sorts home entries into accepted
 * and untracked ones, then drops aliases, adds the manual folders and drops name clashes; that
 * order matters, as each step relies on the sets filled before it. The accessors only hand out
 * what the last rescan stored.
 */
#include "accounts/AccountDiscoveryService.h"

#include "accounts/AccountFolderName.h"
#include "accounts/AccountPreferences.h"
#include "base/Characters.h"
#include "base/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>

Q_LOGGING_CATEGORY(lcAccounts, "quillmere.accounts")

namespace quillmere::accounts {

namespace {

// One of these names is enough for hasAccountFiles(). Cursor has none, as its accounts come from a
// callback and not from a folder scan.
QStringList markerNames(AccountKind kind)
{
    switch (kind) {
    case AccountKind::Claude:
        return {QStringLiteral("projects"), QStringLiteral(".claude.json"),
                QStringLiteral("settings.json"), QStringLiteral(".credentials.json")};
    case AccountKind::Codex:
        return {QStringLiteral("sessions"), QStringLiteral("auth.json"),
                QStringLiteral("config.toml")};
    case AccountKind::Cursor:
        break;
    }
    return {};
}

QString summaryText(UntrackedFolder::Reason reason)
{
    // There is no default case, so a compiler can warn when a new reason lacks its text.
    switch (reason) {
    case UntrackedFolder::Reason::Dismissed:
        return QStringLiteral("removed by the user");
    case UntrackedFolder::Reason::NoAccountFiles:
        return QStringLiteral("no account files");
    case UntrackedFolder::Reason::NameNotScanned:
        return QStringLiteral("name not scanned");
    }
    return {};
}

// Something exists at `path`; a dangling symbolic link counts, as it names an entry.
bool exists(const QString& path)
{
    const QFileInfo info(path);
    // QFileInfo::exists() follows a link and is false when the target is gone; isSymLink() looks
    // at the entry itself.
    return info.exists() || info.isSymLink();
}

// What makes two paths one folder: the target with every symbolic link resolved, or the
// cleaned path when nothing exists there yet. An account id is a path, so two accounts with
// one key would share an id or read one folder twice.
QString folderKey(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist. Without the fallback all absent
    // folders would share the empty key and pass for aliases of one another.
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// Folders whose names the order does not separate keep their relative order.
void sortByFolderName(QStringList& folders)
{
    std::stable_sort(folders.begin(), folders.end(), AppAccount::folderNameOrder);
}

} // namespace

AccountDiscoveryService::AccountDiscoveryService(AccountPreferences& preferences, QString home,
                                                 QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_home(std::move(home))
{
    // No Cursor source is set yet, so that list starts empty. Nobody can be connected to the
    // signals yet either, so an owner reads the lists once after construction.
    rescan();
}

AccountDiscoveryService& AccountDiscoveryService::shared()
{
    // The instance is never deleted, so references to it stay valid while other static objects are
    // destroyed at exit.
    static AccountDiscoveryService* const instance =
        new AccountDiscoveryService(AccountPreferences::shared(), base::paths::home());
    return *instance;
}

// The reference is to a member that the next rescan may replace; copy the list to keep it across
// one.
const QList<AppAccount>& AccountDiscoveryService::accounts(AccountKind kind) const
{
    // Static, so the reference returned for a value outside the enumeration does not dangle.
    static const QList<AppAccount> none;
    switch (kind) {
    case AccountKind::Claude:
        return m_claudeAccounts;
    case AccountKind::Codex:
        return m_codexAccounts;
    case AccountKind::Cursor:
        return m_cursorAccounts;
    }
    return none;
}

QList<AppAccount> AccountDiscoveryService::secondaryClaudeAccounts() const
{
    QList<AppAccount> result;
    std::copy_if(m_claudeAccounts.begin(), m_claudeAccounts.end(), std::back_inserter(result),
                 [](const AppAccount& account) { return !account.isPrimary; });
    return result;
}

QList<AppAccount> AccountDiscoveryService::secondaryCodexAccounts() const
{
    QList<AppAccount> result;
    std::copy_if(m_codexAccounts.begin(), m_codexAccounts.end(), std::back_inserter(result),
                 [](const AppAccount& account) { return !account.isPrimary; });
    return result;
}

bool AccountDiscoveryService::hasPrimaryAccount(AccountKind kind) const
{
    if (kind == AccountKind::Cursor) {
        return true;
    }
    const QList<AppAccount>& list = accounts(kind);
    return std::any_of(list.begin(), list.end(),
                       [](const AppAccount& account) { return account.isPrimary; });
}

// Only Claude and Codex folders are scanned, so there are two lists; ask for one of those kinds.
const QList<UntrackedFolder>& AccountDiscoveryService::untrackedFolders(AccountKind kind) const
{
    return kind == AccountKind::Claude ? m_untrackedClaudeFolders : m_untrackedCodexFolders;
}

const QStringList& AccountDiscoveryService::missingFolders(AccountKind kind) const
{
    return kind == AccountKind::Claude ? m_missingClaudeFolders : m_missingCodexFolders;
}

// With one folder lacking account files and one gone, the line reads "Claude folders not tracked:
// .claude-old (no account files); missing: .claude-work". A part with nothing to tell is left out
// along with its separator.
std::optional<QString> AccountDiscoveryService::untrackedSummary(AccountKind kind) const
{
    const QList<UntrackedFolder>& untracked = untrackedFolders(kind);
    const QStringList& missing = missingFolders(kind);
    if (untracked.isEmpty() && missing.isEmpty()) {
        return std::nullopt;
    }
    QStringList parts;
    if (!untracked.isEmpty()) {
        QStringList entries;
        for (const UntrackedFolder& folder : untracked) {
            entries.append(QFileInfo(folder.path).fileName() + QStringLiteral(" (") +
                           summaryText(folder.reason) + QLatin1Char(')'));
        }
        parts.append(QStringLiteral("not tracked: ") + entries.join(QStringLiteral(", ")));
    }
    if (!missing.isEmpty()) {
        QStringList names;
        for (const QString& folder : missing) {
            names.append(QFileInfo(folder).fileName());
        }
        parts.append(QStringLiteral("missing: ") + names.join(QStringLiteral(", ")));
    }
    const QString tool =
        kind == AccountKind::Claude ? QStringLiteral("Claude") : QStringLiteral("Codex");
    return tool + QStringLiteral(" folders ") + parts.join(QStringLiteral("; "));
}

void AccountDiscoveryService::setCursorAccountSource(std::function<QList<AppAccount>()> source)
{
    m_cursorSource = std::move(source);
    // Brings the Cursor accounts in at once; Claude and Codex are scanned again along the way.
    rescan();
}

void AccountDiscoveryService::rescan()
{
    // The default folders come first: their names are the primary accounts' whether or not
    // they are listed. Codex is scanned after Claude, so names clash across the two tools.
    QHash<QString, QString> takenNames;
    for (const AccountKind kind : {AccountKind::Claude, AccountKind::Codex}) {
        const QString folder = defaultConfigFolder(kind, m_home);
        // The name has its outer dots trimmed, so ".claude" takes "claude", and a folder added by
        // hand as "/data/claude" is later passed over.
        takenNames.insert(accountFolderName(folder), folder);
    }
    const ScanResult claude = scan(AccountKind::Claude, takenNames);
    const ScanResult codex = scan(AccountKind::Codex, takenNames);
    // Reordering comes before the comparison below, so a new order alone counts as a change and is
    // announced.
    const QList<AppAccount> claudeAccounts =
        m_preferences.ordered(claude.accounts, AccountKind::Claude);
    const QList<AppAccount> codexAccounts =
        m_preferences.ordered(codex.accounts, AccountKind::Codex);
    // Calling an empty std::function throws, hence the test.
    const QList<AppAccount> cursorAccounts =
        m_cursorSource ? m_cursorSource() : QList<AppAccount>();
    // Equal lists are stored silently, so an unchanged rescan redraws nothing.
    if (claudeAccounts != m_claudeAccounts || codexAccounts != m_codexAccounts ||
        cursorAccounts != m_cursorAccounts) {
        // All three lists are in place before the signal, so a slot sees one consistent set of
        // accounts. The untracked and missing folders are still those of the previous scan at that
        // point; foldersChanged() tells of them.
        m_claudeAccounts = claudeAccounts;
        m_codexAccounts = codexAccounts;
        m_cursorAccounts = cursorAccounts;
        Q_EMIT accountsChanged();
    }
    if (claude.untracked != m_untrackedClaudeFolders ||
        codex.untracked != m_untrackedCodexFolders || claude.missing != m_missingClaudeFolders ||
        codex.missing != m_missingCodexFolders) {
        m_untrackedClaudeFolders = claude.untracked;
        m_untrackedCodexFolders = codex.untracked;
        m_missingClaudeFolders = claude.missing;
        m_missingCodexFolders = codex.missing;
        Q_EMIT foldersChanged();
    }
}

// The first folder to claim a name keeps it, so the caller's order decides the winner. The table
// is shared between calls, which is how a Codex folder can lose to a Claude one.
QStringList AccountDiscoveryService::withoutNameClashes(const QStringList& folders,
                                                        QHash<QString, QString>& takenNames)
{
    QStringList kept;
    for (const QString& folder : folders) {
        const QString name = accountFolderName(folder);
        const auto holder = takenNames.constFind(name);
        if (holder == takenNames.cend()) {
            takenNames.insert(name, folder);
            kept.append(folder);
            continue;
        }
        // Every rescan meets the same clash again; the set holds the log to one warning per folder
        // for the life of this object.
        if (!m_clashesSaid.contains(folder)) {
            m_clashesSaid.insert(folder);
            // A temporary account, built only so that the path is worded by signInDetail(), as in
            // the name clash that validateAccountFolder() reports.
            const auto detail = [](const QString& path) {
                return AppAccount{path, AccountKind::Claude, path, 1, false, std::nullopt}
                    .signInDetail();
            };
            qCWarning(lcAccounts).noquote()
                << QStringLiteral("Account folder %1 passed over: its name clashes with %2. "
                                  "Rename one of them so each account has a distinct folder "
                                  "name.")
                       .arg(detail(folder), detail(*holder));
        }
    }
    return kept;
}

AccountDiscoveryService::ScanResult
AccountDiscoveryService::scan(AccountKind kind, QHash<QString, QString>& takenNames)
{
    const QString prefix = QLatin1Char('.') + toRaw(kind);
    const QString defaultFolder = defaultConfigFolder(kind, m_home);
    QStringList found; // accepted folders from the home folder, in listing order
    QList<UntrackedFolder> untracked;

    // Hidden is needed because every wanted name starts with a dot. The listing may be unsorted,
    // as the results are sorted further down.
    const QFileInfoList entries = QDir(m_home).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // isDir() follows a symbolic link to its target, as the scan should.
        if (!name.startsWith(prefix) || !entry.isDir()) {
            continue;
        }
        const QString path = entry.filePath();
        // Exclusions are matched by the text of the path, not by a link's target.
        const bool excluded = m_preferences.excluded().contains(path);
        const bool trackedBefore = m_preferences.isTracked(path, kind);
        // Counted in characters as the user sees them: "-" with an accent on it is no "-".
        const QStringList characters = base::characters(name);
        // Leaves room for the separator and at least one character of a name, and keeps at() below
        // in range. For ".claude", 7 characters, the least is 9: ".claude-w" goes on, while
        // ".claude-" and the default folder itself stop here.
        if (characters.size() < prefix.size() + 2) {
            continue;
        }
        const QString& separator = characters.at(prefix.size());
        if (separator == QLatin1String("-")) {
            if (excluded) {
                // A dismissal is tested first, so it beats both the files and an earlier
                // acceptance. A folder accepted once stays accepted even after its marker files
                // are gone.
                untracked.append({path, UntrackedFolder::Reason::Dismissed});
            } else if (hasAccountFiles(path, kind) || trackedBefore) {
                found.append(path);
            } else {
                untracked.append({path, UntrackedFolder::Reason::NoAccountFiles});
            }
        } else if (separator == QLatin1String("_") || separator == QLatin1String(".")) {
            // These names are reported only when there is something to report: ".claude_old" with
            // a settings.json is listed as not scanned, an empty one is ignored. Any other
            // separator, as in ".claudette", is ignored too.
            if (excluded) {
                untracked.append({path, UntrackedFolder::Reason::Dismissed});
            } else if (hasAccountFiles(path, kind)) {
                untracked.append({path, UntrackedFolder::Reason::NameNotScanned});
            }
        }
    }

    // An alias of a folder already taken (a symbolic link to the default folder or to another
    // found one) is no second account. Aliases are weeded out in name order, not in the
    // listing's arbitrary order, so the same name wins every time.
    QSet<QString> seen{folderKey(defaultFolder)};
    // A sorted copy; `found` keeps the listing order and is trimmed in parallel, as only scanned
    // folders are recorded as tracked.
    QStringList further = found;
    sortByFolderName(further);
    QSet<QString> aliases;
    further.removeIf([&seen, &aliases](const QString& folder) {
        const QString key = folderKey(folder);
        if (seen.contains(key)) {
            aliases.insert(folder);
            return true;
        }
        seen.insert(key);
        return false;
    });
    found.removeIf([&aliases](const QString& folder) { return aliases.contains(folder); });
    // Manual folders come after the scanned ones, so on a shared target or name the scanned folder
    // wins. One that is no longer a folder is skipped here and turns up among the missing ones
    // below.
    for (const QString& manual : m_preferences.manualDirectories(kind)) {
        const QString key = folderKey(manual);
        if (seen.contains(key) || !QFileInfo(manual).isDir()) {
            continue;
        }
        seen.insert(key);
        further.append(manual);
    }
    // Two folders whose names trim to one would share that account's files (its histories and
    // its stored sign-in): the later one is passed over, as adding it by hand is refused.
    const QStringList distinct = withoutNameClashes(further, takenNames);
    // A folder that lost its name must not be recorded as tracked.
    found.removeIf([&distinct](const QString& folder) { return !distinct.contains(folder); });
    further = distinct;
    // Once recorded, a folder is accepted by later scans without marker files and is reported as
    // missing when it disappears.
    m_preferences.recordTracked(found, kind);

    // `seen` also holds the folders dropped for a name clash, so those appear in the log alone and
    // not as untracked.
    untracked.removeIf(
        [&seen](const UntrackedFolder& folder) { return seen.contains(folderKey(folder.path)); });
    QSet<QString> untrackedPaths;
    for (const UntrackedFolder& folder : untracked) {
        untrackedPaths.insert(folderKey(folder.path));
    }
    // Adds dismissed folders the listing did not report, such as one outside the home folder.
    for (const QString& excludedFolder : m_preferences.excludedDirectories(kind)) {
        const QString path = folderKey(excludedFolder);
        if (!untrackedPaths.contains(path) && !seen.contains(path)) {
            untracked.append({excludedFolder, UntrackedFolder::Reason::Dismissed});
        }
    }
    std::stable_sort(untracked.begin(), untracked.end(),
                     [](const UntrackedFolder& a, const UntrackedFolder& b) {
                         return AppAccount::folderNameOrder(a.path, b.path);
                     });

    ScanResult result;
    result.untracked = untracked;
    for (const QString& folder : m_preferences.trackedDirectories(kind)) {
        if (!QFileInfo(folder).isDir()) {
            result.missing.append(folder);
        }
    }
    // The wish to leave out the default account counts only while another account remains, so a
    // scanned tool has at least one account. The default folder is listed without a test that it
    // exists.
    const bool primaryLeftOut =
        m_preferences.primaryUntracked().contains(toRaw(kind)) && !further.isEmpty();
    if (!primaryLeftOut) {
        result.accounts.append({defaultFolder, kind, defaultFolder, 1, true, std::nullopt});
    }
    // The default folder holds index 1, so the first further folder gets 2, even when the default
    // is left out. Numbers follow the order here, and the user's own order, applied later, does
    // not change them.
    for (qsizetype position = 0; position < further.size(); ++position) {
        result.accounts.append(
            {further[position], kind, further[position], position + 2, false, std::nullopt});
    }
    return result;
}

bool AccountDiscoveryService::hasAccountFiles(const QString& folder, AccountKind kind) const
{
    if (kind == AccountKind::Cursor) {
        return false;
    }
    for (const QString& marker : markerNames(kind)) {
        if (exists(folder + QLatin1Char('/') + marker)) {
            return true;
        }
    }
    if (kind != AccountKind::Claude) {
        return false;
    }
    // A Claude folder whose only trace is a backup still counts. Hidden is needed for the dotted
    // backup names; a missing "backups" folder gives an empty list and so false.
    const QStringList backups =
        QDir(folder + QStringLiteral("/backups"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return std::any_of(backups.begin(), backups.end(), [](const QString& name) {
        return name.startsWith(QStringLiteral(".claude.json.backup"));
    });
}

} // namespace quillmere::accounts
