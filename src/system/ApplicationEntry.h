#pragma once

#include "base/Status.h"
#include "system/AutostartEntry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::system {

// Registers a program with the desktop menu as <data home>/applications/<file>.desktop, with the
// application's icon beside it in <data home>/icons; the tray application's entry also makes it
// the handler of "quillmere:" links (widgets and other programs open it so). A package installs
// both into a system data folder instead: then the per-user copies stand aside. Plain value over
// the file system.
class ApplicationEntry {
public:
    // The data home is $XDG_DATA_HOME (or ~/.local/share), the data folders $XDG_DATA_DIRS.
    explicit ApplicationEntry(DesktopEntryName name = {});
    ApplicationEntry(QString dataHome, QStringList dataFolders, DesktopEntryName name = {});

    // The per-user entry and icon.
    QString path() const;
    QString iconPath() const;
    // The entry of the same name a package installed in one of the data folders (the first
    // found, as the desktop reads them), or nullopt.
    std::optional<QString> installedPath() const;

    // Makes the desktop start `executable` for this entry. With an installed entry, removes the
    // per-user entry and icon (a start from a build folder wrote them), so the installed ones
    // hold. Otherwise writes both, each unless the same is already there, so a normal start
    // touches nothing on disk. Fails with a sentence; an icon that cannot be written leaves the
    // entry written.
    base::Status install(const QString& executable) const;

    // The entry's text, or nullopt when `executable` cannot be written into a desktop entry.
    static std::optional<QByteArray> contents(const QString& executable,
                                              const DesktopEntryName& name = {});

private:
    base::Status installIcon() const;
    base::Status standAside() const;

    QString m_dataHome;
    QStringList m_dataFolders;
    DesktopEntryName m_name;
};

} // namespace quillmere::system
