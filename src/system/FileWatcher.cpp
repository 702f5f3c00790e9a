/*
 * Watches files and folders through one inotify descriptor and emits changed() for each path
 * affected. m_watches maps a kernel watch to what it stands for, and two further maps lead from
 * folder and file paths back to descriptors; both directions must be kept in step. One folder
 * watch may serve several users at once: the folder itself, files in it, a missing folder expected
 * in it, or a folder further below whose route it is on. releaseFolder() drops it when none is
 * left. Events pass from readEvents() to handleEvent(), which also renews watches.
 */
#include "system/FileWatcher.h"

#include "system/InotifyEvents.h"
#include "system/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillmere::system {

namespace {

// IN_ATTRIB also reports a change of the link count. That is how the removal of a file shows while
// some process still holds it open, since IN_DELETE_SELF then has to wait.
constexpr quint32 kFileMask =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
// A folder above a returning folder tells only of its own moves: what happens inside it (a home
// folder's busy files) is none of the watcher's business.
constexpr quint32 kRouteMask = IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

// Whether `path` (a clean path) can be watched at all.
base::Status checkWatchable(const QString& path, bool watchingAvailable)
{
    if (!watchingAvailable) {
        return base::Status::failure(
            QStringLiteral("Cannot watch \"%1\": file watching is unavailable.").arg(path));
    }
    if (!QDir::isAbsolutePath(path)) {
        return base::Status::failure(
            QStringLiteral("Cannot watch \"%1\": the path is not absolute.").arg(path));
    }
    return base::Status::success();
}

QString watchError(const QString& path, int error)
{
    // From inotify this error means the user's watch limit, not a full disk, so the system's own
    // text would mislead.
    if (error == ENOSPC) {
        return QStringLiteral("Cannot watch \"%1\": the system's limit of file watches is reached.")
            .arg(path);
    }
    return QStringLiteral("Cannot watch \"%1\": %2.")
        .arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

FileWatcher::FileWatcher(QObject* parent)
    : QObject(parent)
    , m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    // m_fd stays negative, which makes later addPath() and addFolder() calls fail through
    // checkWatchable().
    if (m_fd < 0) {
        qCWarning(lcSystem) << "inotify is unavailable:" << std::strerror(errno);
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FileWatcher::readEvents);
}

FileWatcher::~FileWatcher()
{
    // The notifier is a child object and outlives this destructor's body, so it is switched off
    // before its descriptor is closed.
    if (m_notifier != nullptr) {
        m_notifier->setEnabled(false);
    }
    if (m_fd >= 0) {
        ::close(m_fd); // drops every watch with it
    }
}

// An existing folder is watched for its entries. Anything else is taken as a file, which need not
// exist yet as long as its folder does. A folder added here is not awaited once it is gone;
// addFolder() is for that.
base::Status FileWatcher::addPath(const QString& path)
{
    // The maps compare paths as text, so "/a/./b/" and "/a/b" must become one key. Symbolic links
    // are not resolved.
    const QString clean = QDir::cleanPath(path);
    if (const base::Status watchable = checkWatchable(clean, m_fd >= 0); !watchable) {
        return watchable;
    }
    const QFileInfo info(clean);
    if (info.isDir()) {
        return armFolder(clean, true);
    }
    // Repeated calls are not counted: a single removePath() ends the watch.
    if (m_files.contains(clean)) {
        return base::Status::success();
    }
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        return base::Status::failure(
            QStringLiteral("Cannot watch \"%1\": its folder does not exist.").arg(clean));
    }
    // The folder is watched first: a file renamed into place is seen from there.
    const base::Status folderStatus = armFolder(folder, false);
    if (!folderStatus) {
        return folderStatus;
    }
    // The name in childFiles does two jobs: it keeps the folder's watch from being released and
    // lets handleEvent() pick this file's events. armFile() may fail quietly, as the folder
    // reports the file when it appears.
    m_watches[m_folderDescriptors.value(folder)].childFiles.insert(info.fileName());
    m_files.insert(clean);
    armFile(clean);
    return base::Status::success();
}

base::Status FileWatcher::addFolder(const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    if (const base::Status watchable = checkWatchable(clean, m_fd >= 0); !watchable) {
        return watchable;
    }
    if (QFileInfo(clean).isDir()) {
        // Ends any earlier wait, so the folder is not listed as both awaited and watched.
        stopAwaiting(clean);
        const base::Status armed = armFolder(clean, true);
        if (armed) {
            m_returningFolders.insert(clean);
            armRoute(clean);
        }
        return armed;
    }
    const base::Status awaiting = awaitFolder(clean);
    if (awaiting) {
        m_returningFolders.insert(clean);
    }
    return awaiting;
}

// Replaces the folder's own watch with a wait in its parent, where handleEvent() sees the name
// appear and arms the folder again. The wait reaches one level only: for "/a/b" to be awaited,
// "/a" must exist, otherwise this fails and nothing is awaited.
base::Status FileWatcher::awaitFolder(const QString& folder)
{
    dropRoute(folder);
    // A descriptor still held for the folder follows an inode that no longer has its name.
    if (const int stale = m_folderDescriptors.value(folder, -1); stale >= 0) {
        inotify_rm_watch(m_fd, stale);
        m_watches.remove(stale);
        m_folderDescriptors.remove(folder);
    }
    const QFileInfo info(folder);
    const QString parent = info.absolutePath();
    if (!QFileInfo(parent).isDir()) {
        return base::Status::failure(
            QStringLiteral("Cannot watch for \"%1\" to come back: its folder does not exist.")
                .arg(folder));
    }
    // Passing false keeps the parent out of paths() and its other entries unreported, unless it is
    // watched in its own right.
    const base::Status parentWatch = armFolder(parent, false);
    if (!parentWatch) {
        return parentWatch;
    }
    m_watches[m_folderDescriptors.value(parent)].childFolders.insert(info.fileName());
    m_awaitedFolders.insert(folder);
    // It may have come back before its parent was watched.
    if (QFileInfo(folder).isDir()) {
        stopAwaiting(folder);
        const base::Status armed = armFolder(folder, true);
        if (armed) {
            armRoute(folder);
        }
        return armed;
    }
    return base::Status::success();
}

// Moving a folder higher up sends no event to the folders inside it, so every ancestor that can be
// watched gets a watch for its own moves. For "/a/b/c" the route is "/a/b", "/a" and "/"; for "/"
// it is empty.
void FileWatcher::armRoute(const QString& folder)
{
    dropRoute(folder);
    QList<int> route;
    for (QString above = folder; above != QStringLiteral("/");) {
        above = QFileInfo(above).absolutePath();
        int descriptor = m_folderDescriptors.value(above, -1);
        if (descriptor < 0) {
            // Added to whatever else watches the same folder under another name.
            descriptor = inotify_add_watch(m_fd, QFile::encodeName(above).constData(),
                                           kRouteMask | IN_MASK_ADD);
            if (descriptor < 0) {
                continue; // a folder we may not read: its moves go unseen
            }
            // inotify gives one descriptor per inode, so a folder reached by a second name may
            // already have an entry. That entry is kept, since a new one would wipe out its users.
            if (!m_watches.contains(descriptor)) {
                addFolderWatch(descriptor, above, false, false);
            }
        }
        m_watches[descriptor].routedFolders.insert(folder);
        route.append(descriptor);
    }
    m_routes.insert(folder, route);
}

void FileWatcher::dropRoute(const QString& folder)
{
    for (const int descriptor : m_routes.take(folder)) {
        const auto found = m_watches.find(descriptor);
        if (found == m_watches.end()) {
            continue; // gone with its folder
        }
        found->routedFolders.remove(folder);
        releaseFolder(found->path);
    }
}

// Does nothing for a folder that is not awaited, so callers need not check first. The parent's
// watch goes too, unless something else still uses it.
void FileWatcher::stopAwaiting(const QString& folder)
{
    if (!m_awaitedFolders.remove(folder)) {
        return;
    }
    const QFileInfo info(folder);
    const int parent = m_folderDescriptors.value(info.absolutePath(), -1);
    if (parent >= 0) {
        m_watches[parent].childFolders.remove(info.fileName());
        releaseFolder(info.absolutePath());
    }
}

void FileWatcher::removePath(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    dropRoute(clean);
    m_returningFolders.remove(clean);
    if (m_awaitedFolders.contains(clean)) {
        stopAwaiting(clean);
        return;
    }
    if (m_files.remove(clean)) {
        const int descriptor = m_fileDescriptors.value(clean, -1);
        if (descriptor >= 0) {
            inotify_rm_watch(m_fd, descriptor);
            m_watches.remove(descriptor);
            m_fileDescriptors.remove(clean);
        }
        const QFileInfo info(clean);
        const int folderDescriptor = m_folderDescriptors.value(info.absolutePath(), -1);
        if (folderDescriptor >= 0) {
            m_watches[folderDescriptor].childFiles.remove(info.fileName());
            releaseFolder(info.absolutePath());
        }
        return;
    }
    const int descriptor = m_folderDescriptors.value(clean, -1);
    if (descriptor >= 0) {
        // Only the flag is cleared, because files inside may still need the watch: with "/a" and
        // "/a/x" both added, removing "/a" leaves "/a/x" reported.
        m_watches[descriptor].isWatchedFolder = false;
        releaseFolder(clean);
    }
}

// Lists what callers asked for, awaited folders included. Folders watched only on behalf of a
// file, an awaited folder or a route are left out.
QStringList FileWatcher::paths() const
{
    QStringList result(m_files.cbegin(), m_files.cend());
    result.append(QStringList(m_awaitedFolders.cbegin(), m_awaitedFolders.cend()));
    for (const Watch& watch : m_watches) {
        if (watch.isWatchedFolder) {
            result.append(watch.path);
        }
    }
    result.sort();
    return result;
}

base::Status FileWatcher::armFolder(const QString& folder, bool isWatchedFolder)
{
    const int existing = m_folderDescriptors.value(folder, -1);
    if (existing >= 0) {
        Watch& watch = m_watches[existing];
        // The flag is only ever raised here, so arming a folder for one of its files does not undo
        // an earlier request for the folder itself.
        watch.isWatchedFolder = watch.isWatchedFolder || isWatchedFolder;
        if (!watch.reportsEntries) {
            // Watched so far for its own moves only: now for its entries too.
            if (inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), kInotifyFolderMask) <
                0) {
                return base::Status::failure(watchError(folder, errno));
            }
            watch.reportsEntries = true;
        }
        return base::Status::success();
    }
    const int descriptor =
        inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), kInotifyFolderMask);
    if (descriptor < 0) {
        return base::Status::failure(watchError(folder, errno));
    }
    addFolderWatch(descriptor, folder, isWatchedFolder, true);
    return base::Status::success();
}

void FileWatcher::addFolderWatch(int descriptor, const QString& folder, bool isWatchedFolder,
                                 bool reportsEntries)
{
    Watch watch;
    watch.path = folder;
    watch.isFolder = true;
    watch.isWatchedFolder = isWatchedFolder;
    watch.reportsEntries = reportsEntries;
    m_watches.insert(descriptor, watch);
    m_folderDescriptors.insert(folder, descriptor);
}

void FileWatcher::armFile(const QString& file)
{
    const int descriptor = inotify_add_watch(m_fd, QFile::encodeName(file).constData(), kFileMask);
    if (descriptor < 0) {
        return; // not there (yet): its folder's watch reports when it appears
    }
    const int previous = m_fileDescriptors.value(file, -1);
    // An equal descriptor means the same inode was armed again; removing it would end the watch
    // just renewed.
    if (previous >= 0 && previous != descriptor) {
        // The old file was replaced: stop following an inode that no longer has this name.
        inotify_rm_watch(m_fd, previous);
        m_watches.remove(previous);
    }
    Watch watch;
    watch.path = file;
    m_watches.insert(descriptor, watch);
    m_fileDescriptors.insert(file, descriptor);
}

void FileWatcher::releaseFolder(const QString& folder)
{
    const int descriptor = m_folderDescriptors.value(folder, -1);
    if (descriptor < 0) {
        return;
    }
    Watch& watch = m_watches[descriptor];
    if (watch.isWatchedFolder || !watch.childFiles.isEmpty() || !watch.childFolders.isEmpty()) {
        return;
    }
    // Only routes still need this watch. Adding it again without IN_MASK_ADD replaces the mask,
    // which stops events about entries. If that fails, reportsEntries stays true, matching what
    // the kernel still sends.
    if (!watch.routedFolders.isEmpty()) {
        if (watch.reportsEntries &&
            inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), kRouteMask) >= 0) {
            watch.reportsEntries = false;
        }
        return;
    }
    inotify_rm_watch(m_fd, descriptor);
    m_watches.remove(descriptor);
    m_folderDescriptors.remove(folder);
}

// Paths are collected first and emitted after reading ends, so a slot that adds or removes paths
// cannot alter the maps in the middle of a batch. Duplicates are merged: a save that raises
// IN_MODIFY and IN_CLOSE_WRITE in one batch gives one signal.
void FileWatcher::readEvents()
{
    QStringList changedPaths;
    readInotifyEvents(m_fd, [this, &changedPaths](int descriptor, quint32 mask, const char* name) {
        handleEvent(descriptor, mask, QFile::decodeName(name), changedPaths);
    });
    changedPaths.removeDuplicates();
    for (const QString& path : changedPaths) {
        Q_EMIT changed(path);
    }
}

void FileWatcher::handleEvent(int descriptor, quint32 mask, const QString& name,
                              QStringList& changedPaths)
{
    // This event belongs to no watch (its descriptor is -1), so it must be handled before the
    // lookup.
    if (mask & IN_Q_OVERFLOW) {
        // Events were lost: report everything so readers look again.
        qCWarning(lcSystem) << "inotify queue overflowed; reporting every watched path";
        changedPaths.append(paths());
        return;
    }
    const auto found = m_watches.find(descriptor);
    if (found == m_watches.end()) {
        return; // a watch we already dropped
    }
    // A copy, because the steps below remove entries from m_watches and a reference would dangle.
    const Watch watch = found.value();
    // The kernel has dropped this watch. The path may already be armed under a newer descriptor,
    // so its map entry is removed only if it still holds this one. m_files is left alone, so a
    // file that reappears is armed again through its folder.
    if (mask & IN_IGNORED) {
        m_watches.remove(descriptor);
        if (watch.isFolder && m_folderDescriptors.value(watch.path, -1) == descriptor) {
            m_folderDescriptors.remove(watch.path);
        } else if (!watch.isFolder && m_fileDescriptors.value(watch.path, -1) == descriptor) {
            m_fileDescriptors.remove(watch.path);
        }
        return;
    }
    if (!watch.isFolder) {
        changedPaths.append(watch.path);
        if (mask & IN_MOVE_SELF) {
            // The watch follows the inode to its new name; this path needs a fresh one.
            inotify_rm_watch(m_fd, descriptor);
            m_watches.remove(descriptor);
            m_fileDescriptors.remove(watch.path);
            armFile(watch.path);
        }
        return;
    }
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        if (watch.isWatchedFolder) {
            changedPaths.append(watch.path);
        }
        for (const QString& child : watch.childFiles) {
            changedPaths.append(watch.path + QLatin1Char('/') + child);
        }
        const bool returning = watch.isWatchedFolder && m_returningFolders.contains(watch.path);
        // Its IN_IGNORED, still to come for a deleted folder, then finds no watch.
        if ((mask & IN_MOVE_SELF) || returning) {
            if (mask & IN_MOVE_SELF) {
                inotify_rm_watch(m_fd, descriptor);
            }
            m_watches.remove(descriptor);
            if (m_folderDescriptors.value(watch.path, -1) == descriptor) {
                m_folderDescriptors.remove(watch.path);
            }
        }
        if (returning) {
            const base::Status awaiting = awaitFolder(watch.path);
            if (!awaiting) {
                qCWarning(lcSystem).noquote() << awaiting.message();
            }
        }
        // The folders below moved with this one: their paths lead nowhere now, or elsewhere.
        for (const QString& below : watch.routedFolders) {
            changedPaths.append(below);
            // Their parents moved too, as a rule: then nothing can watch for their return, and
            // their owners look again by themselves.
            static_cast<void>(awaitFolder(below));
        }
        return;
    }
    // Events without a name concern the folder itself, and its move or deletion was dealt with
    // above.
    if (name.isEmpty()) {
        return;
    }
    const QString entry = watch.path + QLatin1Char('/') + name;
    // The type is checked on disk, so a plain file that takes the awaited name does not end the
    // wait.
    if (watch.childFolders.contains(name) && (mask & (IN_CREATE | IN_MOVED_TO)) &&
        QFileInfo(entry).isDir()) {
        stopAwaiting(entry);
        const base::Status armed = armFolder(entry, true);
        if (armed) {
            armRoute(entry);
        } else {
            qCWarning(lcSystem).noquote() << armed.message();
        }
        // Whatever was put into the folder before its new watch began raised no event; reporting
        // the folder itself prompts readers to look inside.
        changedPaths.append(entry);
        return;
    }
    if (watch.childFiles.contains(name)) {
        // The name now belongs to another inode, as when a program writes a temporary file and
        // renames it over this one, so the file's own watch is renewed.
        if (mask & (IN_CREATE | IN_MOVED_TO)) {
            armFile(entry);
        }
        changedPaths.append(entry);
    } else if (watch.isWatchedFolder) {
        changedPaths.append(entry);
    }
}

} // namespace quillmere::system
