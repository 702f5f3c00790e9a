#include "system/LinuxDesktopServices.h"

#include "base/Paths.h"
#include "system/ChildProcess.h"
#include "system/InstallLayout.h"
#include "system/Logging.h"
#include "system/ProgramLocator.h"

#include <QClipboard>
#include <QColor>
#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QUrl>

namespace quillmere::system {
namespace {

// Desktop services answer at once or not at all; never hold a caller longer than this.
constexpr int kLinuxDesktopCallTimeoutMs = 2000;

const QStringList kCommonTerminals{
    QStringLiteral("x-terminal-emulator"),
    QStringLiteral("gnome-terminal"),
    QStringLiteral("konsole"),
    QStringLiteral("xfce4-terminal"),
    QStringLiteral("xterm"),
    QStringLiteral("alacritty"),
    QStringLiteral("kitty"),
};

// A D-Bus property or portal value may arrive wrapped in variants, sometimes twice.
QVariant linuxDesktopUnwrapped(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

// The reply, or nullopt when there is no bus, no such service, an error or no answer in time.
QCoro::Task<std::optional<QDBusMessage>> call(QDBusConnection bus, QDBusMessage message)
{
    if (!bus.isConnected()) {
        co_return std::nullopt;
    }
    const QDBusMessage reply =
        co_await qCoro(bus.asyncCall(message, kLinuxDesktopCallTimeoutMs)).waitForFinished();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCDebug(lcSystem) << "No answer from" << message.service() << reply.errorName();
        co_return std::nullopt;
    }
    co_return reply;
}

QCoro::Task<std::optional<QVariant>> callForValue(QDBusConnection bus, QDBusMessage message)
{
    const std::optional<QDBusMessage> reply = co_await call(std::move(bus), std::move(message));
    if (!reply || reply->arguments().isEmpty()) {
        co_return std::nullopt;
    }
    co_return linuxDesktopUnwrapped(reply->arguments().constFirst());
}

} // namespace

LinuxDesktopServices::LinuxDesktopServices()
    : LinuxDesktopServices(QDBusConnection::sessionBus(), QDBusConnection::systemBus(),
                           AutostartEntry(), system::launcherPath(base::paths::runningProgram()))
{
}

LinuxDesktopServices::LinuxDesktopServices(QDBusConnection sessionBus, QDBusConnection systemBus,
                                           AutostartEntry autostart, QString executable)
    : m_sessionBus(std::move(sessionBus))
    , m_systemBus(std::move(systemBus))
    , m_autostart(std::move(autostart))
    , m_executable(std::move(executable))
{
}

base::Status LinuxDesktopServices::launch(const QUrl& url)
{
    if (!QDesktopServices::openUrl(url)) {
        return base::Status::failure(QStringLiteral("No application could open the address."));
    }
    return base::Status::success();
}

void LinuxDesktopServices::copyText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

void LinuxDesktopServices::copyImage(const QImage& image)
{
    QGuiApplication::clipboard()->setImage(image);
}

QCoro::Task<> LinuxDesktopServices::revealFile(QString path)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    message << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    if (co_await call(m_sessionBus, message)) {
        co_return;
    }
    // No file manager took it: open the file's folder instead.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

base::Status LinuxDesktopServices::setLaunchAtLogin(bool enabled)
{
    return enabled ? m_autostart.install(m_executable) : m_autostart.remove();
}

bool LinuxDesktopServices::launchesAtLogin() const
{
    return m_autostart.isEnabled();
}

std::optional<QString> LinuxDesktopServices::findTerminal()
{
    const ProgramLocator locator = ProgramLocator::fromEnvironment();
    QStringList names;
    const QString preferred = qEnvironmentVariable("TERMINAL");
    if (!preferred.isEmpty()) {
        names << preferred;
    }
    names << kCommonTerminals;
    for (const QString& name : names) {
        if (QDir::isAbsolutePath(name)) {
            if (ProgramLocator::isExecutableFile(name)) {
                return name;
            }
        } else if (const std::optional<QString> path = locator.find(name)) {
            return path;
        }
    }
    return std::nullopt;
}

base::Status LinuxDesktopServices::openTerminal(const QStringList& argv,
                                                const QHash<QString, QString>& environment)
{
    const std::optional<QString> terminal = findTerminal();
    if (!terminal) {
        return base::Status::failure(QStringLiteral("No terminal program was found."));
    }
    QProcessEnvironment processEnvironment = ChildProcess::inheritedEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        processEnvironment.insert(it.key(), it.value());
    }
    QProcess process;
    process.setProgram(*terminal);
    process.setArguments(terminalArguments(*terminal, argv));
    process.setProcessEnvironment(processEnvironment);
    process.setWorkingDirectory(QDir::homePath());
    if (!process.startDetached()) {
        return base::Status::failure(
            QStringLiteral("Could not open a terminal: %1.").arg(process.errorString()));
    }
    return base::Status::success();
}

QCoro::Task<QString> LinuxDesktopServices::prettyHostName()
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    const std::optional<QVariant> value = co_await callForValue(m_systemBus, message);
    const QString pretty = value ? value->toString().trimmed() : QString();
    co_return pretty.isEmpty() ? QSysInfo::machineHostName() : pretty;
}

QCoro::Task<Appearance> LinuxDesktopServices::appearance()
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    message << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const std::optional<QVariant> value = co_await callForValue(m_sessionBus, message);
    if (value) {
        bool isNumber = false;
        const uint scheme = value->toUInt(&isNumber);
        if (isNumber) {
            if (const std::optional<Appearance> appearance = appearanceFromColorScheme(scheme)) {
                co_return *appearance;
            }
        }
    }
    co_return appearanceFromWindowColor(QGuiApplication::palette().color(QPalette::Window));
}

} // namespace quillmere::system
