#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace quillmere::testing {

// A private D-Bus session bus for one test: a dbus-daemon child, ended (with every connection
// made through connect()) when the object goes. Main thread.
class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Whether dbus-daemon is installed; tests skip without it.
    static bool isInstalled();
    // Starts the daemon and reads its address; false when it did not answer.
    bool start();
    const QString& address() const { return m_address; }
    // A new connection to the bus, named after `purpose`.
    QDBusConnection connect(const QString& purpose);

private:
    // The bus's socket lives here, so that no run leaves one behind in the shared /tmp.
    QTemporaryDir m_socketFolder;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

} // namespace quillmere::testing
