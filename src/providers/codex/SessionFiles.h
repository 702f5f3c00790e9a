#pragma once

#include "base/Instant.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace quillmere::base {
class Calendar;
class Preferences;
} // namespace quillmere::base

namespace quillmere::providers::codex {

// How a folder of rollout logs is laid out.
enum class RootLayout {
    DatedTree, // year/month/day folders, as a Codex home's "sessions"
    Flat,      // rollout files directly inside, as "archived_sessions"
    CodexHome, // a Codex home: its "sessions" as a dated tree, then "archived_sessions"
};

// Whose parse cache and archive files a parser keeps. The primary account's are named by the
// namespace alone; any other home's add 8 hex digits of its path, so two homes of one name
// never share files.
enum class SessionCacheOwner { PrimaryAccount, OtherAccount };

// One folder every pass reads. A plain value.
struct SessionRoot {
    QString url; // absolute path
    RootLayout layout = RootLayout::DatedTree;
    bool isAdditional = false; // one of the user's extra folders

    bool operator==(const SessionRoot&) const = default;
};

// One listed rollout file. A plain value.
struct SessionFile {
    QString url;                    // absolute path
    QString logicalName;            // the name without ".zst": one log across roots and compression
    base::Instant sessionDate;      // the local start of the day the session began
    base::Instant modificationDate; // the distant past when unknown
    quint64 size = 0;
    // Where it is and when it last changed: a file replaced by another (new inode), or rewritten
    // with its modification time put back, is told apart by these.
    quint64 device = 0;
    quint64 inode = 0;
    base::Instant changeDate;
    int sourceOrder = 0; // index of the root that listed it

    bool operator==(const SessionFile&) const = default;
};

// The folder helpers of the Codex session log parser: which folders are read, which extra
// folders the user keeps, and the listing of rollout files. Pure functions of the file system
// and their arguments; thread-safe; they block on the disk.
namespace SessionFiles {

// The most extra folders the user may add.
inline constexpr int kMaxAdditionalFolders = 8;
inline const QString kAdditionalDirectoriesKey =
    QStringLiteral("QM.codex.additionalSessionDirectories");

// The home's "sessions" (dated) and "archived_sessions" (flat), then the first 8 extra folders
// resolved, each dated when named "sessions", flat when named "archived_sessions", else read
// as a Codex home; a path met before is dropped.
QList<SessionRoot> makeSessionRoots(const QString& codexHome, const QStringList& extraFolders);
// The first 8 entries, each made absolute, cleaned and its links resolved; entries that are not
// local paths ("file:" URLs count) and repeats are dropped. Input order is kept.
QStringList normalizedDirectories(const QStringList& folders);
QStringList additionalDirectoryURLs(const base::Preferences& preferences);
void storeAdditionalDirectories(const QStringList& folders, base::Preferences& preferences);
// Named "sessions" or "archived_sessions", or holding a folder of either name.
bool isSessionsFolder(const QString& folder);
// The session id a rollout name carries: its last five dash-separated groups (the UUID) when it
// has more than four, else the name without ".jsonl.zst"/".jsonl".
QString sessionIdentifier(const QString& fileName);
// "codex" for ~/.codex, "codex-work" for .codex-work: the home's name trimmed of dots.
QString cacheNamespace(const QString& codexHome);

// Every rollout file of every root whose day is not before `since` (a day start; the distant
// past lists all), one per logical name: the newer, else the plain beside its zstd copy, else
// the earlier root's. Sorted by session date, then logical name. Unreadable parts are left out.
QList<SessionFile> listSessionFiles(const QList<SessionRoot>& roots, base::Instant since,
                                    const base::Calendar& calendar);
QList<SessionFile> listRootFiles(const SessionRoot& root, base::Instant since, int sourceOrder,
                                 const base::Calendar& calendar);
QList<SessionFile> listDatedTree(const QString& folder, base::Instant since, int sourceOrder,
                                 const base::Calendar& calendar);
QList<SessionFile> listFlatFolder(const QString& folder, base::Instant since, int sourceOrder,
                                  const base::Calendar& calendar);
// nullopt unless a regular file named "rollout-…" ending ".jsonl" or ".jsonl.zst" with a date
// in its name or a day folder's `dayDate`.
std::optional<SessionFile> makeSessionFile(const QString& path,
                                           std::optional<base::Instant> dayDate, int sourceOrder,
                                           const base::Calendar& calendar);
// The day of "rollout-YYYY-MM-DD…", as the local start of that day.
std::optional<base::Instant> sessionDateFromName(const QString& name,
                                                 const base::Calendar& calendar);

// The dated folders to watch beside the roots, so a growing rollout is noticed: for today's
// and yesterday's day folder of each dated tree, the folder itself, or the deepest of its
// month and year folders that exists.
QStringList dayFoldersToWatch(const QList<SessionRoot>& roots, base::Instant now,
                              const base::Calendar& calendar);

} // namespace SessionFiles

// Session titles from a Codex home's "session_index.jsonl", read again only when the file's
// modification time changes. At most 5,000 ids. Not thread-safe.
class ThreadIndex {
public:
    static constexpr qsizetype kMaxIds = 5000;

    void load(const QString& codexHome);
    const QHash<QString, QString>& names() const { return m_names; }

private:
    QHash<QString, QString> m_names;
    std::optional<base::Instant> m_modDate;
};

} // namespace quillmere::providers::codex
