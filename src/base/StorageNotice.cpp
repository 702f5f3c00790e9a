/*
 * Keeps a mutex-guarded list of paths whose latest noted write failed, each with its errno, and
 * words it for the user. noteWrite() adds, updates or removes an entry, and forgetFolder() drops a
 * folder's entries; when the list changes, both release the lock and queue changed(). The readers
 * work their answers out from the list at each call, so no stored summary has to be kept in step
 * with it.
 */
#include "base/StorageNotice.h"

#include "base/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace quillmere::base {

namespace {

bool isNoSpace(int error)
{
    // A used-up quota counts as a full disk, since freeing space cures both.
    return error == ENOSPC || error == EDQUOT;
}

QString reasonText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString folderOf(const QString& path)
{
    // Only the direct parent counts: "/a/b/c.json" gives "/a/b", so that file does not belong to
    // "/a". The path is cleaned as nameFolder() cleans its keys, or the lookups would miss.
    return QDir::cleanPath(QFileInfo(path).absolutePath());
}

} // namespace

StorageNotice::StorageNotice()
{
    // A first use from a worker thread still announces on the main thread.
    if (QCoreApplication::instance() != nullptr) {
        moveToThread(QCoreApplication::instance()->thread());
    }
}

StorageNotice& StorageNotice::shared()
{
    static StorageNotice notice;
    return notice;
}

void StorageNotice::noteWrite(const QString& path, int error)
{
    {
        const QMutexLocker lock(&m_mutex);
        const auto listed =
            std::find_if(m_unwritten.begin(), m_unwritten.end(),
                         [&path](const Unwritten& file) { return file.path == path; });
        if (error == 0) {
            if (listed == m_unwritten.end()) {
                return;
            }
            m_unwritten.erase(listed);
        } else if (listed == m_unwritten.end()) {
            m_unwritten.append({path, error});
        } else if (listed->error != error) {
            listed->error = error; // a new cause keeps the file's place
        } else {
            return; // said already
        }
    }
    if (isNoSpace(error)) {
        qCWarning(lcBase).noquote()
            << QStringLiteral("No space left to save %1; its last good copy is kept.").arg(path);
    } else if (error != 0) {
        qCWarning(lcBase).noquote() << QStringLiteral("Could not save %1: %2; its last good copy "
                                                      "is kept.")
                                           .arg(path, reasonText(error));
    }
    // Queued, so the signal is emitted later from the event loop of the thread this object lives
    // in, never inside the caller's write.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT changed(); }, Qt::QueuedConnection);
}

StorageNotice::Attempt StorageNotice::attempt(const QString& path,
                                              const std::function<Status()>& save)
{
    // Read before the save, which can change the list itself. A path listed for a full disk that
    // fails so again gives equal texts and is old news; a read-only file system gives another text
    // and is new.
    const std::optional<QString> listedFor = reason(path);
    Status status = save();
    const std::optional<QString> listed = reason(path);
    // Two empty optionals compare equal, so without the first test a failure never noted here
    // would pass as said.
    const bool saidAlready = listed && listed == listedFor;
    // The move takes only the message; the flag that !status reads is copied and stays valid.
    return {std::move(status), !status && !saidAlready};
}

void StorageNotice::nameFolder(const QString& folder, const QString& title)
{
    const QMutexLocker lock(&m_mutex);
    m_folderTitles.insert(QDir::cleanPath(folder), title);
}

void StorageNotice::forgetFolder(const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    {
        const QMutexLocker lock(&m_mutex);
        // The title goes even when no file was listed; changed() follows only when an entry went.
        m_folderTitles.remove(clean);
        if (m_unwritten.removeIf(
                [&clean](const Unwritten& file) { return folderOf(file.path) == clean; }) == 0) {
            return;
        }
    }
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT changed(); }, Qt::QueuedConnection);
}

std::optional<QString> StorageNotice::reason(const QString& path) const
{
    const QMutexLocker lock(&m_mutex);
    for (const Unwritten& file : m_unwritten) {
        if (file.path == path) {
            return reasonText(file.error);
        }
    }
    return std::nullopt;
}

bool StorageNotice::isDiskFull() const
{
    const QMutexLocker lock(&m_mutex);
    // all_of() is true for an empty list, hence the first test.
    return !m_unwritten.isEmpty() &&
           std::all_of(m_unwritten.cbegin(), m_unwritten.cend(),
                       [](const Unwritten& file) { return isNoSpace(file.error); });
}

std::optional<QString> StorageNotice::sentence() const
{
    // Asked before the lock is taken: isDiskFull() locks the same non-recursive mutex and would
    // deadlock below it.
    const bool diskFull = isDiskFull();
    const QMutexLocker lock(&m_mutex);
    if (m_unwritten.isEmpty()) {
        return std::nullopt;
    }
    // Each file once with its cause; the files of a named folder as one, with its first cause.
    QStringList named;
    QStringList shown;
    for (const Unwritten& file : m_unwritten) {
        const auto title = m_folderTitles.constFind(folderOf(file.path));
        const bool inNamedFolder = title != m_folderTitles.cend();
        if (inNamedFolder && named.contains(title.value())) {
            continue;
        }
        if (inNamedFolder) {
            named.append(title.value());
        }
        const QString name = inNamedFolder ? title.value() : QFileInfo(file.path).fileName();
        shown.append(diskFull ? name : QStringLiteral("%1 (%2)").arg(name, reasonText(file.error)));
    }
    // Never empty here, as the first listed file always adds an entry.
    const QString& first = shown.first();
    const qsizetype others = shown.size() - 1;
    // Five files of one named folder and one loose file make two entries, so this reads "... and
    // one other file".
    const QString files = others == 0 ? first
                          : others == 1
                              ? QStringLiteral("%1 and one other file").arg(first)
                              : QStringLiteral("%1 and %2 other files").arg(first).arg(others);
    const QString kept = others == 0 ? QStringLiteral("The last saved copy is kept")
                                     : QStringLiteral("The last saved copies are kept");
    if (diskFull) {
        return QStringLiteral("The disk is full: Quillmere could not save %1. %2; once there is "
                              "space again, the next change is saved.")
            .arg(files, kept);
    }
    return QStringLiteral("Quillmere could not save %1. %2; once %3 can be written again, the "
                          "next change is saved.")
        .arg(files, kept, others == 0 ? QStringLiteral("it") : QStringLiteral("they"));
}

} // namespace quillmere::base
