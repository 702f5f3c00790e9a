#pragma once

#include "support/PrivateSessionBus.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace quillmere::testing {

// A real Secret Service for one test: gnome-keyring-daemon on a private session bus, with its
// login keyring made unlocked in a temporary home. Items are planted with secret-tool, as another
// program would store them. Both daemons end when the object goes. Main thread.
class PrivateSecretService {
public:
    PrivateSecretService() = default;
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    // Empty when dbus-daemon, gnome-keyring-daemon and secret-tool are installed, else the
    // sentence a test skips with.
    static QString missingPrograms();
    // Starts both daemons; false when either did not come up.
    bool start();
    QDBusConnection connect(const QString& purpose) { return m_bus.connect(purpose); }

    // Stores an item with these attributes in the default collection; false when secret-tool
    // failed.
    bool store(const QMap<QString, QString>& attributes, const QByteArray& secret);
    // Locks the default collection, as the desktop does after a time-out; no prompt.
    bool lock();

private:
    QProcessEnvironment environment() const;

    QTemporaryDir m_home;
    PrivateSessionBus m_bus;
    QProcess m_keyring;
};

} // namespace quillmere::testing
