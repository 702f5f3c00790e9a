/*
 * Hands each post over to the main thread: post() copies its arguments into a queued call, and the
 * matching deliver() emits the general signal first, then the specific one for a known name.
 */
#include "base/Broadcasts.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace quillmere::base {

Broadcasts::Broadcasts()
{
    // A first use from a worker thread still delivers on the main thread.
    Q_ASSERT(QCoreApplication::instance() != nullptr);
    moveToThread(QCoreApplication::instance()->thread());
}

Broadcasts& Broadcasts::instance()
{
    static Broadcasts broadcasts;
    return broadcasts;
}

void Broadcasts::post(const QString& name)
{
    // Queued even for a caller on the main thread, so no slot runs inside post().
    QMetaObject::invokeMethod(
        this, [this, name] { deliver(name); }, Qt::QueuedConnection);
}

void Broadcasts::post(const QString& name, const QSet<QString>& keys)
{
    QMetaObject::invokeMethod(
        this, [this, name, keys] { deliver(name, keys); }, Qt::QueuedConnection);
}

void Broadcasts::deliver(const QString& name, const QSet<QString>& keys)
{
    Q_EMIT postedWithKeys(name, keys);
    if (name == kSettingsDidChange) {
        Q_EMIT settingsDidChange(keys);
    }
}

void Broadcasts::deliver(const QString& name)
{
    // kSettingsDidChange posted without keys emits this signal alone; settingsDidChange() comes
    // only from the overload with keys.
    Q_EMIT posted(name);
    if (name == kSystemDidWake) {
        Q_EMIT systemDidWake();
    } else if (name == kNetworkDidBecomeAvailable) {
        Q_EMIT networkDidBecomeAvailable();
    }
}

} // namespace quillmere::base
