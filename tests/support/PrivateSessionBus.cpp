/*
 * Runs a dbus-daemon child on a socket in a temporary folder and opens named connections to it.
 * start() must succeed before connect(), which uses the address the daemon printed.
 */
#include "support/PrivateSessionBus.h"

#include "support/Patience.h"
#include "system/EventWait.h"

#include <QStandardPaths>

namespace quillmere::testing {

namespace {

QString daemonProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
}

} // namespace

PrivateSessionBus::~PrivateSessionBus()
{
    // Qt keeps a named connection open until it is disconnected by name, so the names are kept and
    // let go before the daemon ends.
    for (const QString& name : m_connections) {
        QDBusConnection::disconnectFromBus(name);
    }
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
}

bool PrivateSessionBus::isInstalled()
{
    return !daemonProgram().isEmpty();
}

bool PrivateSessionBus::start()
{
    if (!m_socketFolder.isValid()) {
        return false;
    }
    // Without forking, the daemon stays this QProcess's own child, so terminate() reaches it.
    m_daemon.start(daemonProgram(),
                   {QStringLiteral("--session"), QStringLiteral("--print-address"),
                    QStringLiteral("--nofork"),
                    QStringLiteral("--address=unix:dir=") + m_socketFolder.path()});
    if (!m_daemon.waitForStarted(kPatienceMs) ||
        !system::testing::waitUntil([this] { return m_daemon.canReadLine(); })) {
        return false;
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return !m_address.isEmpty();
}

QDBusConnection PrivateSessionBus::connect(const QString& purpose)
{
    // Connection names are process-wide: each one is made unique.
    static int connections = 0;
    // A first call for "probe" gives "probe-1", and a second gives "probe-2", even from another
    // bus object.
    const QString name = purpose + QStringLiteral("-") + QString::number(++connections);
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace quillmere::testing
