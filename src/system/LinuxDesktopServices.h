#pragma once

#include "system/AutostartEntry.h"
#include "system/DesktopServices.h"

#include <QDBusConnection>

namespace quillmere::system {

// DesktopServices on a freedesktop desktop: Qt's URL opener and clipboard, the file manager's
// org.freedesktop.FileManager1, an XDG autostart file, the first terminal found, hostnamed on
// the system bus and the settings portal on the session bus. A missing bus or service falls
// back as each method says. Main thread.
class LinuxDesktopServices final : public DesktopServices {
public:
    LinuxDesktopServices();
    // For tests: other buses, another autostart folder, another program to start at login.
    LinuxDesktopServices(QDBusConnection sessionBus, QDBusConnection systemBus,
                         AutostartEntry autostart, QString executable);

    void copyText(const QString& text) override;
    void copyImage(const QImage& image) override;
    // Falls back to opening the file's folder when no file manager answers.
    QCoro::Task<> revealFile(QString path) override;
    base::Status setLaunchAtLogin(bool enabled) override;
    bool launchesAtLogin() const override;
    // Tries $TERMINAL, x-terminal-emulator, then gnome-terminal, konsole, xfce4-terminal,
    // xterm, alacritty and kitty.
    base::Status openTerminal(const QStringList& argv,
                              const QHash<QString, QString>& environment) override;
    // hostnamed's PrettyHostname, else the host name.
    QCoro::Task<QString> prettyHostName() override;
    // The portal's colour scheme, else the lightness of the palette's window colour.
    QCoro::Task<Appearance> appearance() override;

    // The first terminal program found, or nullopt.
    static std::optional<QString> findTerminal();

protected:
    base::Status launch(const QUrl& url) override;

private:
    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
    AutostartEntry m_autostart;
    QString m_executable;
};

} // namespace quillmere::system
