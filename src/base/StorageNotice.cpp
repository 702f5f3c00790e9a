#include "base/StorageNotice.h"

#include "base/Logging.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

#include <cerrno>

namespace quillmere::base {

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
    const bool noSpace = error == ENOSPC || error == EDQUOT;
    {
        const QMutexLocker lock(&m_mutex);
        if (noSpace == m_unwritten.contains(path) || (error != 0 && !noSpace)) {
            return;
        }
        if (noSpace) {
            m_unwritten.append(path);
        } else {
            m_unwritten.removeOne(path);
        }
    }
    if (noSpace) {
        qCWarning(lcBase).noquote()
            << QStringLiteral("No space left to save %1; its last good copy is kept.").arg(path);
    }
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT changed(); }, Qt::QueuedConnection);
}

std::optional<QString> StorageNotice::sentence() const
{
    const QMutexLocker lock(&m_mutex);
    if (m_unwritten.isEmpty()) {
        return std::nullopt;
    }
    const QString first = QFileInfo(m_unwritten.first()).fileName();
    const qsizetype others = m_unwritten.size() - 1;
    const QString files = others == 0 ? first
                          : others == 1
                              ? QStringLiteral("%1 and one other file").arg(first)
                              : QStringLiteral("%1 and %2 other files").arg(first).arg(others);
    return QStringLiteral("The disk is full: Quillmere could not save %1. %2; once there is "
                          "space again, the next change is saved.")
        .arg(files, others == 0 ? QStringLiteral("The last saved copy is kept")
                                : QStringLiteral("The last saved copies are kept"));
}

} // namespace quillmere::base
