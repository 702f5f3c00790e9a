/*
 * Adds an owner-only runtime folder to the temporary home and derives from it the environment a
 * child program is started with.
 */
#include "support/ProgramHome.h"

#include <QDir>
#include <QFile>

namespace quillmere::testing {

ProgramHome::ProgramHome()
{
    QDir(path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(file(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QProcessEnvironment ProgramHome::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), file(QStringLiteral("run")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Without this address, D-Bus clients may look for a socket named "bus" in the runtime folder,
    // which is the fresh "run" here.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return environment;
}

} // namespace quillmere::testing
