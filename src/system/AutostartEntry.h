#pragma once

#include "base/Status.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace quillmere::system {

// The icon every desktop entry of ours names: the application's, in the hicolor theme.
inline constexpr QLatin1StringView kApplicationIconName{"quillmere"};

// Which of our programs a desktop entry stands for: the file's name without ".desktop", the name
// the desktop shows, the arguments after the program and whether it opens "quillmere:" links.
// The defaults are the tray application's.
struct DesktopEntryName {
    QString file = QStringLiteral("quillmere");
    QString display = QStringLiteral("Quillmere");
    QString arguments = QStringLiteral("%u");
    bool handlesLinks = true;
};

// The widget host's entries: quillmere-widgets, opened on its gallery from a menu. The host
// keeps its autostart entry while any widget is placed.
DesktopEntryName widgetHostEntryName();

// Launch at login as the XDG autostart file <config home>/autostart/<file>.desktop, which
// desktops read when the user logs in. Plain value over the file system.
class AutostartEntry {
public:
    // `configHome` defaults to $XDG_CONFIG_HOME (or ~/.config).
    AutostartEntry();
    explicit AutostartEntry(QString configHome);
    AutostartEntry(QString configHome, DesktopEntryName name);

    QString path() const;
    bool isInstalled() const;
    // Installed and not turned off by the desktop's own start-up settings (Hidden=true, or
    // X-GNOME-Autostart-enabled=false): only then does a login start it.
    bool isEnabled() const;
    // Writes the file atomically so a login never sees half of it.
    base::Status install(const QString& executable) const;
    // Removing an absent file succeeds.
    base::Status remove() const;

    // The file's text, or nullopt when `executable` cannot be written into a desktop entry
    // (a relative path or one holding control characters).
    static std::optional<QByteArray> contents(const QString& executable,
                                              const DesktopEntryName& name = {});
    // `executable` quoted for a desktop entry's Exec key; nullopt on the same refusals.
    static std::optional<QString> execValue(const QString& executable);

private:
    QString m_configHome;
    DesktopEntryName m_name;
};

} // namespace quillmere::system
