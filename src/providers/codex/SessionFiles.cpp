/*
 * Finds the rollout logs on disk and settles which copy of each one is read. makeSessionRoots()
 * orders the folders, and listSessionFiles() passes each root through listRootFiles() to the dated
 * or flat listing; both build their entries in makeSessionFile(). A root's index travels along as
 * sourceOrder, so the order of the roots decides ties when copies of one log are merged by
 * logicalName. Folders that cannot be opened count as empty. The same path helpers clean the
 * user's extra folders on their way to and from the preferences. Only ThreadIndex keeps state
 * between calls.
 */
#include "providers/codex/SessionFiles.h"

#include "base/Calendar.h"
#include "base/Preferences.h"
#include "insights/SessionUsage.h"
#include "platform/LogReader.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>

namespace quillmere::providers::codex {
namespace {

const QString kSessions = QStringLiteral("sessions");
const QString kArchivedSessions = QStringLiteral("archived_sessions");
const QString kZstSuffix = QStringLiteral(".zst");
const QString kJsonlSuffix = QStringLiteral(".jsonl");
// Must stay kJsonlSuffix followed by kZstSuffix: makeSessionFile() chops only kZstSuffix and
// relies on a ".jsonl" name being left, equal to that of the plain copy.
const QString kJsonlZstSuffix = QStringLiteral(".jsonl.zst");
const QString kRolloutPrefix = QStringLiteral("rollout-");

// A folder path made absolute and clean, its links resolved where it exists.
QString resolvedFolder(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so a missing folder keeps its
    // cleaned absolute path instead of turning into an empty string.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

std::optional<QString> localPathOf(const QString& entry)
{
    if (entry.startsWith(QLatin1StringView("file:"))) {
        const QUrl url(entry);
        return url.isLocalFile() ? std::optional(url.toLocalFile()) : std::nullopt;
    }
    if (entry.contains(QLatin1StringView("://")) || !QDir::isAbsolutePath(entry)) {
        return std::nullopt;
    }
    return entry;
}

// Lets unique_ptr close the directory on every way out of folderEntries(). unique_ptr does not
// call its deleter for null, so closedir() never gets a failed opendir().
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in `folder`, hidden ones included, without "." and "..". Empty when unreadable.
QStringList folderEntries(const QString& folder)
{
    QStringList names;
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(QFile::encodeName(folder).constData()));
    if (!dir) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        // Skips exactly "." and ".."; names such as ".a" or "..a" pass the test and are kept.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        // The dirent may be overwritten by the next readdir(), so the name is decoded into its own
        // string now. Names come in directory order, not sorted.
        names.append(QFile::decodeName(name));
    }
    return names;
}

// The whole text must be a number that fits an int: "07" gives 7, while "07x", an empty name or an
// overflow gives nullopt. Base 10 is fixed so that a leading zero does not mean octal.
std::optional<int> decimalOf(QStringView text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

bool isZstd(const QString& name)
{
    return name.endsWith(kJsonlZstSuffix);
}

// Decides whether `incoming` takes the place of `kept` under the same logical name. The
// modification time comes first, so a newer zstd copy beats an older plain file; compression and
// then root order count only on equal times. With all three equal the answer is false and the file
// met first stays.
bool replaces(const SessionFile& incoming, const SessionFile& kept)
{
    if (incoming.modificationDate != kept.modificationDate) {
        return incoming.modificationDate > kept.modificationDate;
    }
    const bool incomingZstd = isZstd(incoming.url);
    const bool keptZstd = isZstd(kept.url);
    if (incomingZstd != keptZstd) {
        return !incomingZstd; // a plain file beats its compressed copy
    }
    return incoming.sourceOrder < kept.sourceOrder;
}

std::optional<base::Instant> dayDateOf(int year, int month, int day, const base::Calendar& calendar)
{
    const QDate date(year, month, day);
    // Rejects dates the calendar does not have, such as 2026-02-30, before a day start is asked
    // for.
    if (!date.isValid()) {
        return std::nullopt;
    }
    const base::Instant start = calendar.startOfDay(date);
    return start.isFinite() ? std::optional(start) : std::nullopt;
}

} // namespace

namespace SessionFiles {

QList<SessionRoot> makeSessionRoots(const QString& codexHome, const QStringList& extraFolders)
{
    const QString home = QDir::cleanPath(codexHome);
    // The home's own folders take indexes 0 and 1, so they win over extra folders when replaces()
    // falls through to sourceOrder.
    QList<SessionRoot> candidates{
        {home + u'/' + kSessions, RootLayout::DatedTree, false},
        {home + u'/' + kArchivedSessions, RootLayout::Flat, false},
    };
    for (const QString& folder : extraFolders.mid(0, kMaxAdditionalFolders)) {
        const QString resolved = resolvedFolder(folder);
        const QString name = QFileInfo(resolved).fileName();
        // The name is taken after links are resolved: a link "logs" that points to ".../sessions"
        // is read as a dated tree.
        const RootLayout layout = name == kSessions           ? RootLayout::DatedTree
                                  : name == kArchivedSessions ? RootLayout::Flat
                                                              : RootLayout::CodexHome;
        candidates.append({resolved, layout, true});
    }
    QList<SessionRoot> roots;
    QSet<QString> seen;
    for (const SessionRoot& root : candidates) {
        // The first root with a path wins, so an extra folder that repeats one of the home's does
        // not turn it into an additional one.
        if (!seen.contains(root.url)) {
            seen.insert(root.url);
            roots.append(root);
        }
    }
    return roots;
}

QStringList normalizedDirectories(const QStringList& folders)
{
    QStringList kept;
    // The limit applies before entries are dropped, so unusable ones and repeats use up places: of
    // ten entries with two unusable among the first eight, at most six are kept.
    for (const QString& entry : folders.mid(0, kMaxAdditionalFolders)) {
        const std::optional<QString> path = localPathOf(entry);
        if (!path) {
            continue;
        }
        const QString resolved = resolvedFolder(*path);
        if (!kept.contains(resolved)) {
            kept.append(resolved);
        }
    }
    return kept;
}

QStringList additionalDirectoryURLs(const base::Preferences& preferences)
{
    const std::optional<QJsonArray> stored = preferences.array(kAdditionalDirectoriesKey);
    if (!stored) {
        return {};
    }
    QStringList folders;
    for (const QJsonValue& value : *stored) {
        if (!value.isString()) {
            // One element that is not a string discards the whole stored list, not just that
            // element.
            return {};
        }
        folders.append(value.toString());
    }
    // Normalized again on reading, because links and folders may have changed since the list was
    // stored.
    return normalizedDirectories(folders);
}

void storeAdditionalDirectories(const QStringList& folders, base::Preferences& preferences)
{
    QJsonArray stored;
    // Folders that do not exist are stored too, since resolvedFolder() still gives them a path. An
    // empty list overwrites the stored one with an empty array.
    for (const QString& folder : normalizedDirectories(folders)) {
        stored.append(folder);
    }
    preferences.setArray(kAdditionalDirectoriesKey, stored);
}

bool isSessionsFolder(const QString& folder)
{
    const QString resolved = resolvedFolder(folder);
    const QString name = QFileInfo(resolved).fileName();
    // The name alone is enough here, whether or not the folder exists; the check below needs real
    // folders on disk.
    if (name == kSessions || name == kArchivedSessions) {
        return true;
    }
    return QFileInfo(resolved + u'/' + kSessions).isDir() ||
           QFileInfo(resolved + u'/' + kArchivedSessions).isDir();
}

QString sessionIdentifier(const QString& fileName)
{
    QString base = fileName;
    // The longer suffix goes first: removing ".jsonl" from "x.jsonl.zst" would leave "x.zst",
    // which no longer matches it.
    base.remove(kJsonlZstSuffix);
    base.remove(kJsonlSuffix);
    const QStringList pieces = base.split(u'-', Qt::SkipEmptyParts);
    if (pieces.size() > 4) {
        // "rollout-2026-03-07T10-11-12-a-b-c-d-e" splits into 11 pieces, and the last five give
        // "a-b-c-d-e".
        return pieces.mid(pieces.size() - 5).join(u'-');
    }
    return base;
}

QString cacheNamespace(const QString& codexHome)
{
    // cleanPath() drops a trailing slash, without which fileName() would be empty for
    // "/home/u/.codex/".
    QString name = QFileInfo(QDir::cleanPath(codexHome)).fileName();
    qsizetype first = 0;
    while (first < name.size() && name.at(first) == u'.') {
        ++first;
    }
    qsizetype last = name.size();
    // Stopping at `first` keeps a name made only of dots in range: "..." ends with both at 3, is
    // cut to nothing and becomes "codex". Inner dots stay, as in "codex.bak".
    while (last > first && name.at(last - 1) == u'.') {
        --last;
    }
    name = name.mid(first, last - first);
    return name.isEmpty() ? QStringLiteral("codex") : name;
}

QList<SessionFile> listSessionFiles(const QList<SessionRoot>& roots, base::Instant since,
                                    const base::Calendar& calendar)
{
    QHash<QString, SessionFile> kept;
    for (int order = 0; order < roots.size(); ++order) {
        for (SessionFile& file : listRootFiles(roots.at(order), since, order, calendar)) {
            const auto existing = kept.find(file.logicalName);
            if (existing == kept.end()) {
                kept.insert(file.logicalName, std::move(file));
            } else if (replaces(file, *existing)) {
                *existing = std::move(file);
            }
        }
    }
    QList<SessionFile> files = kept.values();
    // QHash yields its values in no fixed order. Logical names are unique here, so comparing them
    // after the date gives one definite order.
    std::sort(files.begin(), files.end(), [](const SessionFile& a, const SessionFile& b) {
        if (a.sessionDate != b.sessionDate) {
            return a.sessionDate < b.sessionDate;
        }
        return a.logicalName < b.logicalName;
    });
    return files;
}

QList<SessionFile> listRootFiles(const SessionRoot& root, base::Instant since, int sourceOrder,
                                 const base::Calendar& calendar)
{
    switch (root.layout) {
    case RootLayout::DatedTree:
        return listDatedTree(root.url, since, sourceOrder, calendar);
    case RootLayout::Flat:
        return listFlatFolder(root.url, since, sourceOrder, calendar);
    case RootLayout::CodexHome:
        // A Codex home is handled below the switch. Both of its folders share one sourceOrder, so
        // on a full tie the dated copy, listed first, is kept.
        break;
    }
    QList<SessionFile> files =
        listDatedTree(root.url + u'/' + kSessions, since, sourceOrder, calendar);
    files.append(listFlatFolder(root.url + u'/' + kArchivedSessions, since, sourceOrder, calendar));
    return files;
}

// Skips whole years and months before opening them. With `since` at 2026-03-05, "2025" and
// "2026/02" are not opened and "2026/03/04" fails the day test, but "2027/01" is read because the
// month bound holds only in the first year.
QList<SessionFile> listDatedTree(const QString& folder, base::Instant since, int sourceOrder,
                                 const base::Calendar& calendar)
{
    const QDate sinceDate = calendar.date(since);
    // A `since` without a valid calendar date gives bounds of 0, which leaves the choice to the
    // day test.
    const int sinceYear = sinceDate.isValid() ? sinceDate.year() : 0;
    const int sinceMonth = sinceDate.isValid() ? sinceDate.month() : 0;
    QList<SessionFile> files;
    for (const QString& yearName : folderEntries(folder)) {
        const std::optional<int> year = decimalOf(yearName);
        if (!year || *year < sinceYear) {
            continue;
        }
        const QString yearFolder = folder + u'/' + yearName;
        for (const QString& monthName : folderEntries(yearFolder)) {
            const std::optional<int> month = decimalOf(monthName);
            if (!month || (*year == sinceYear && *month < sinceMonth)) {
                continue;
            }
            const QString monthFolder = yearFolder + u'/' + monthName;
            for (const QString& dayName : folderEntries(monthFolder)) {
                const std::optional<int> day = decimalOf(dayName);
                if (!day) {
                    continue;
                }
                const base::Instant dayDate =
                    dayDateOf(*year, *month, *day, calendar).value_or(base::Instant::distantPast());
                if (dayDate < since) {
                    continue;
                }
                const QString dayFolder = monthFolder + u'/' + dayName;
                for (const QString& name : folderEntries(dayFolder)) {
                    if (std::optional<SessionFile> file = makeSessionFile(
                            dayFolder + u'/' + name, dayDate, sourceOrder, calendar)) {
                        files.append(std::move(*file));
                    }
                }
            }
        }
    }
    return files;
}

QList<SessionFile> listFlatFolder(const QString& folder, base::Instant since, int sourceOrder,
                                  const base::Calendar& calendar)
{
    QList<SessionFile> files;
    for (const QString& name : folderEntries(folder)) {
        std::optional<SessionFile> file =
            makeSessionFile(folder + u'/' + name, std::nullopt, sourceOrder, calendar);
        if (file && !(file->sessionDate < since)) {
            files.append(std::move(*file));
        }
    }
    return files;
}

std::optional<SessionFile> makeSessionFile(const QString& path,
                                           std::optional<base::Instant> dayDate, int sourceOrder,
                                           const base::Calendar& calendar)
{
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    // The name is checked before stat(), so unrelated files cost no disk access.
    if (!name.startsWith(kRolloutPrefix) ||
        !(name.endsWith(kJsonlSuffix) || name.endsWith(kJsonlZstSuffix))) {
        return std::nullopt;
    }
    struct stat status {};
    // stat() follows links, so a link to a regular file is accepted and the size, times and inode
    // are those of its target. A file that vanished after the listing fails here and is left out.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    SessionFile file;
    file.url = path;
    file.logicalName = name.endsWith(kZstSuffix) ? name.chopped(kZstSuffix.size()) : name;
    const std::optional<base::Instant> named = sessionDateFromName(file.logicalName, calendar);
    if (!named && !dayDate) {
        return std::nullopt;
    }
    // The date in the name wins over the day folder's; the folder's serves when the name has none
    // or an impossible one.
    file.sessionDate = named ? *named : *dayDate;
    file.modificationDate = base::Instant::fromTimespec(status.st_mtim);
    file.size = status.st_size > 0 ? static_cast<quint64>(status.st_size) : 0;
    file.device = static_cast<quint64>(status.st_dev);
    file.inode = static_cast<quint64>(status.st_ino);
    file.changeDate = base::Instant::fromTimespec(status.st_ctim);
    file.sourceOrder = sourceOrder;
    return file;
}

std::optional<base::Instant> sessionDateFromName(const QString& name,
                                                 const base::Calendar& calendar)
{
    // The date is read by position: 8 characters for "rollout-" and 10 for the date make 18.
    // "rollout-2026-03-07T10-11-12" gives "2026-03-07". The prefix itself is not checked here;
    // makeSessionFile() does that before calling.
    if (name.size() < 18) {
        return std::nullopt;
    }
    const QStringList pieces = name.mid(8, 10).split(u'-', Qt::SkipEmptyParts);
    if (pieces.size() != 3) {
        return std::nullopt;
    }
    const std::optional<int> year = decimalOf(pieces.at(0));
    const std::optional<int> month = decimalOf(pieces.at(1));
    const std::optional<int> day = decimalOf(pieces.at(2));
    if (!year || !month || !day) {
        return std::nullopt;
    }
    return dayDateOf(*year, *month, *day, calendar);
}

QStringList dayFoldersToWatch(const QList<SessionRoot>& roots, base::Instant now,
                              const base::Calendar& calendar)
{
    QStringList folders;
    const base::Instant today = calendar.startOfDay(now);
    const base::Instant yesterday = calendar.startOfDay(calendar.addDays(today, -1));
    for (const SessionRoot& root : roots) {
        QString tree;
        if (root.layout == RootLayout::DatedTree) {
            tree = root.url;
        } else if (root.layout == RootLayout::CodexHome) {
            tree = root.url + u'/' + kSessions;
        } else {
            // Flat folders have no day folders below them, so they add nothing.
            continue;
        }
        for (const base::Instant day : {today, yesterday}) {
            const QDate date = calendar.date(day);
            if (!date.isValid()) {
                continue;
            }
            // The tool writes zero-padded folders ("2026/03/07").
            const QString year = tree + u'/' + QString::number(date.year());
            const QString month = year + u'/' + QString::asprintf("%02d", date.month());
            const QString dayFolder = month + u'/' + QString::asprintf("%02d", date.day());
            // Goes from the deepest folder up and stops at the first that exists. On 2026-04-01
            // with only "2026/03/31" on disk, today gives "2026", where the new month will appear,
            // and yesterday gives "2026/03/31".
            for (const QString& candidate : {dayFolder, month, year}) {
                if (QFileInfo(candidate).isDir()) {
                    if (!folders.contains(candidate)) {
                        folders.append(candidate);
                    }
                    // Outside the duplicate check on purpose of the search: a folder already
                    // listed still ends it, so its parent is not added as well.
                    break;
                }
            }
        }
    }
    return folders;
}

} // namespace SessionFiles

void ThreadIndex::load(const QString& codexHome)
{
    const QString path = QDir::cleanPath(codexHome) + QStringLiteral("/session_index.jsonl");
    struct stat status {};
    const std::optional<base::Instant> modDate =
        ::stat(QFile::encodeName(path).constData(), &status) == 0
            ? std::optional(base::Instant::fromTimespec(status.st_mtim))
            : std::nullopt;
    // A missing file has no time. It matches the initial state, and when a known file disappears
    // the difference leads to an empty map below. Only the time is compared, not the path, so one
    // object serves one home.
    if (modDate == m_modDate) {
        return;
    }
    // This time was taken before reading, so lines appended during the read give the file a newer
    // time and the next load() reads it again.
    m_modDate = modDate;
    QHash<QString, QString> names;
    if (modDate) {
        (void)platform::readLogLines(path, 0, [&names](std::string_view line) {
            // fromRawData() does not copy, so the bytes must outlive the parse; everything taken
            // from them is used within this call. A malformed line gives an empty object and is
            // skipped by the type check.
            const QJsonDocument document = QJsonDocument::fromJson(
                QByteArray::fromRawData(line.data(), static_cast<qsizetype>(line.size())));
            const QJsonObject object = document.object();
            const QJsonValue id = object.value(QLatin1StringView("id"));
            const QJsonValue threadName = object.value(QLatin1StringView("thread_name"));
            if (!id.isString() || !threadName.isString()) {
                return;
            }
            const std::optional<QString> title =
                insights::SessionUsage::cleanTitle(threadName.toString());
            if (!title) {
                return;
            }
            // At the limit new ids are ignored, but an id already held still takes the title from
            // its later line.
            if (names.size() < ThreadIndex::kMaxIds || names.contains(id.toString())) {
                names.insert(id.toString(), *title);
            }
        });
    }
    // The map is replaced whole, so ids no longer in the file disappear.
    m_names = std::move(names);
}

} // namespace quillmere::providers::codex
