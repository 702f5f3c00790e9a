#pragma once

#include "base/Status.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::base {

// Files that could not be saved, so the user sees it where they look (the popover's footer)
// rather than only on the console. writeFileAtomically() reports every write here; a failed one
// leaves the last good file in place, and a later good write of the same file takes it off the
// list. Each file and cause is said once in the log, naming the file and the reason, however
// often it fails; one sentence covers every such file. Thread-safe; changed() is emitted on the
// main thread.
class StorageNotice : public QObject {
    Q_OBJECT

public:
    // The program's notice, which writeFileAtomically() reports to. Call after QCoreApplication
    // exists (or before, from a program that never shows it).
    static StorageNotice& shared();
    // A notice of its own, which nothing reports to unless told: for tests of the notice itself.
    StorageNotice();

    // `error` is the errno of a failed write of `path`, 0 after a good one. Thread-safe.
    void noteWrite(const QString& path, int error);

    // A save of one file, and whether its failure is news here.
    struct [[nodiscard]] Attempt {
        Status status;
        bool isNewFailure = false;
    };
    // Runs `save`, which writes `path` and notes the outcome here (writeFileAtomically() does).
    // Its failure has been said already when it leaves `path` listed for the cause it was listed
    // for before; any other is new: the first, one for a new cause, the first after a good save,
    // or one never noted here. A caller says its own line about a failed save only when it is
    // new, so that line too is said once per file and cause.
    Attempt attempt(const QString& path, const std::function<Status()>& save);

    // Files put straight into `folder` are named in the sentence as `title` ("to the sync folder
    // “…”"), all of them as one: their own names mean nothing to the user. Thread-safe.
    void nameFolder(const QString& folder, const QString& title);
    // Takes the files straight in `folder` off the list, and its title: nothing is saved there
    // any more. Thread-safe.
    void forgetFolder(const QString& folder);

    // Why `path` is on the list ("Read-only file system"); nullopt while it is not.
    std::optional<QString> reason(const QString& path) const;
    // Whether every file on the list failed for lack of space; false while the list is empty.
    bool isDiskFull() const;
    // "The disk is full: Quillmere could not save …", or "Quillmere could not save … (reason)"
    // for any other cause, while any file is on the list.
    std::optional<QString> sentence() const;

Q_SIGNALS:
    void changed();

private:
    struct Unwritten {
        QString path;
        int error = 0;
    };

    mutable QMutex m_mutex;
    QList<Unwritten> m_unwritten;           // full paths, in the order they first failed
    QHash<QString, QString> m_folderTitles; // clean folder path -> its title
};

} // namespace quillmere::base
