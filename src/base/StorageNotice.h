#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::base {

// Files that could not be written for lack of disk space, so the user sees it where they look
// (the popover's footer) rather than only on the console. writeFileAtomically() reports every
// write here; a failed one leaves the last good file in place, and a later good write of the
// same file takes it off the list. One sentence covers every such file, however often they
// fail. Thread-safe; changed() is emitted on the main thread.
class StorageNotice : public QObject {
    Q_OBJECT

public:
    // Call after QCoreApplication exists (or before, from a program that never shows it).
    static StorageNotice& shared();

    // `error` is the errno of a failed write of `path`, 0 after a good one. Only ENOSPC and
    // EDQUOT put a file on the list; other failures leave it as it was. Thread-safe.
    void noteWrite(const QString& path, int error);

    // "The disk is full: Quillmere could not save …" while any file is on the list.
    std::optional<QString> sentence() const;

Q_SIGNALS:
    void changed();

private:
    StorageNotice();

    mutable QMutex m_mutex;
    QStringList m_unwritten; // full paths, in the order they first failed
};

} // namespace quillmere::base
