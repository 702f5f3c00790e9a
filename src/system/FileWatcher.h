#pragma once

#include "base/Status.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QSocketNotifier;

namespace quillmere::system {

// Watches files and folders through inotify and reports what changed.
//
// A watched file reports writes, growth, attribute changes, renames and deletion. Editors and
// atomic writers replace a file by renaming a new one over it; the watcher also watches the
// file's folder, so it sees the new file appear, watches it in turn and reports the change. A
// watched file that does not exist yet is reported when it appears. A watched folder reports
// every entry created, written, renamed, deleted or changed in attributes inside it (not in its
// subfolders), and itself when it is deleted or moved; a folder added with addPath() is not
// watched again after that, one added with addFolder() is watched again when it comes back.
// A folder added with addFolder() is also reported when one of the folders above it is moved:
// it then stands at another path, and its own watch, which follows it there, says nothing.
//
// Lives on the thread that creates it (the main thread in the application): events arrive
// through a QSocketNotifier on that thread's event loop. Not thread-safe.
class FileWatcher : public QObject {
    Q_OBJECT

public:
    explicit FileWatcher(QObject* parent = nullptr);
    ~FileWatcher() override;

    // Starts watching `path`, a file or a folder, given as an absolute path. A missing file is
    // fine as long as its folder exists. Fails with a sentence when inotify is unavailable, the
    // folder is missing, or the system's watch limit is reached. Watching a path twice is a
    // no-op.
    base::Status addPath(const QString& path);
    // Starts watching `folder` as a folder that may go away and come back (a drive unmounted, a
    // folder renamed and renamed back, a folder above it moved): while it is missing, its parent
    // is watched for it, and a folder that appears at its path is watched again and reported;
    // while it is there, the folders above it are watched for their own moves. Fails with a
    // sentence when neither the folder nor its parent can be watched; then nothing reports its
    // return. Adding it again watches whatever of it or its parent is there now.
    base::Status addFolder(const QString& folder);
    void removePath(const QString& path);
    QStringList paths() const;

Q_SIGNALS:
    // `path` is the watched file, or, for a watched folder, the entry inside it that changed
    // (or the folder itself when it went away). A burst of events for one path in one read of
    // the kernel queue is reported once.
    void changed(const QString& path);

private:
    // One inotify watch descriptor and what it stands for. A folder's descriptor serves both
    // an explicitly watched folder and the parents of watched files.
    struct Watch {
        QString path;
        bool isFolder = false;
        bool isWatchedFolder = false; // explicitly added, reports all its entries
        QSet<QString> childFiles;     // names of watched files inside this folder
        QSet<QString> childFolders;   // names of awaited folders inside this folder
        // Returning folders below this one, which leave their path when it moves.
        QSet<QString> routedFolders;
        bool reportsEntries = true; // false: watched only for its own moves
    };

    base::Status armFolder(const QString& folder, bool isWatchedFolder);
    void addFolderWatch(int descriptor, const QString& folder, bool isWatchedFolder,
                        bool reportsEntries);
    void armFile(const QString& file);
    void releaseFolder(const QString& folder);
    // Watches the parent of the missing `folder` for its return.
    base::Status awaitFolder(const QString& folder);
    void stopAwaiting(const QString& folder);
    // Watches the folders above the present returning `folder` for their own moves; again from
    // the top when called again.
    void armRoute(const QString& folder);
    void dropRoute(const QString& folder);
    void readEvents();
    void handleEvent(int descriptor, quint32 mask, const QString& name, QStringList& changedPaths);

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr; // child of this
    QHash<int, Watch> m_watches;           // by descriptor
    QHash<QString, int> m_folderDescriptors;
    QHash<QString, int> m_fileDescriptors; // a watched file's own descriptor, while it exists
    QSet<QString> m_files;                 // watched files, existing or not
    QSet<QString> m_returningFolders;      // added by addFolder(), present or awaited
    QSet<QString> m_awaitedFolders;        // of those, the ones missing now
    QHash<QString, QList<int>> m_routes;   // a present returning folder → the watches above it
};

} // namespace quillmere::system
