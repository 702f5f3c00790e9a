/*
 * Runs a keyring daemon on a private bus and lets a test plant and lock items in it. The temporary
 * home and the bus address tie the parts together: environment() puts both into the environment of
 * the daemon and of each secret-tool run, so they meet on the same bus. start() has to succeed
 * before store() or lock(), as the address is empty until the bus is up.
 */
#include "support/PrivateSecretService.h"

#include "support/Patience.h"
#include "system/EventWait.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

namespace quillmere::testing {

namespace {

QString program(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

} // namespace

// The keyring is ended here, in the body, while its bus and home still exist, since members are
// destroyed only afterwards. It gets 5 seconds to end by itself and up to 5 more once killed.
PrivateSecretService::~PrivateSecretService()
{
    if (m_keyring.state() != QProcess::NotRunning) {
        m_keyring.terminate();
        if (!m_keyring.waitForFinished(5000)) {
            m_keyring.kill();
            m_keyring.waitForFinished(5000);
        }
    }
}

QString PrivateSecretService::missingPrograms()
{
    QStringList missing;
    for (const char* name : {"dbus-daemon", "gnome-keyring-daemon", "secret-tool"}) {
        if (program(name).isEmpty()) {
            missing.append(QString::fromLatin1(name));
        }
    }
    if (missing.isEmpty()) {
        return {};
    }
    return QStringLiteral("A real Secret Service needs %1 (scripts/install-deps installs them).")
        .arg(missing.join(QStringLiteral(", ")));
}

bool PrivateSecretService::start()
{
    if (!m_home.isValid() || !m_bus.start()) {
        return false;
    }
    // gnome-keyring keeps its control socket in the runtime folder, which must be private.
    const QString runtime = m_home.filePath(QStringLiteral("run"));
    if (!QDir().mkpath(runtime) ||
        !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        return false;
    }
    m_keyring.setProcessEnvironment(environment());
    // --unlock reads the login keyring's password from standard input and creates that keyring,
    // unlocked and the default, in the empty home.
    m_keyring.start(program("gnome-keyring-daemon"),
                    {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                     QStringLiteral("--components=secrets")});
    if (!m_keyring.waitForStarted(kPatienceMs)) {
        return false;
    }
    // The daemon reads the password up to the end of its input, so the channel is closed after the
    // write.
    m_keyring.write("quillmere-test");
    m_keyring.closeWriteChannel();
    QDBusConnection probe = m_bus.connect(QStringLiteral("secret-service-probe"));
    // A started process does not yet serve requests. The service is ready once its name is owned
    // on the bus, and the state check keeps a daemon that has exited from counting as ready.
    return system::testing::waitUntil([&] {
        return m_keyring.state() == QProcess::Running &&
               probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
    });
}

bool PrivateSecretService::store(const QMap<QString, QString>& attributes, const QByteArray& secret)
{
    QStringList arguments{QStringLiteral("store"), QStringLiteral("--label=planted")};
    // secret-tool takes attributes as alternating keys and values, and QMap gives them in key
    // order: {b: 2, a: 1} becomes "a 1 b 2".
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        arguments << it.key() << it.value();
    }
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(program("secret-tool"), arguments);
    if (!tool.waitForStarted(kPatienceMs)) {
        return false;
    }
    tool.write(secret);
    tool.closeWriteChannel();
    // The exit code means something only after a normal exit, so a crash is ruled out before it is
    // compared with 0.
    return tool.waitForFinished(kPatienceMs) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

bool PrivateSecretService::lock()
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    message << QVariant::fromValue(QList<QDBusObjectPath>{
        QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/aliases/default"))});
    // An error reply, or none in time, has another message type and gives false.
    const QDBusMessage reply = m_bus.connect(QStringLiteral("secret-service-lock")).call(message);
    return reply.type() == QDBusMessage::ReplyMessage;
}

QProcessEnvironment PrivateSecretService::environment() const
{
    // Starting from the system's environment keeps PATH and the like. The bus address must be
    // replaced, or the programs would reach the desktop's own keyring.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       m_home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    return environment;
}

} // namespace quillmere::testing
