#pragma once

#include "base/Status.h"
#include "system/AutostartEntry.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillmere::system {

// Registers a program with the desktop menu as <data home>/applications/<file>.desktop; the tray
// application's entry also makes it the handler of "quillmere:" links (widgets and other
// programs open it so). Plain value over the file system.
class ApplicationEntry {
public:
    // `dataHome` defaults to $XDG_DATA_HOME (or ~/.local/share).
    ApplicationEntry();
    explicit ApplicationEntry(QString dataHome);
    ApplicationEntry(QString dataHome, DesktopEntryName name);

    QString path() const;
    // Writes the entry for `executable` unless the same entry is already there, so a normal
    // start touches nothing on disk.
    base::Status install(const QString& executable) const;

    // The entry's text, or nullopt when `executable` cannot be written into a desktop entry.
    static std::optional<QByteArray> contents(const QString& executable,
                                              const DesktopEntryName& name = {});

private:
    QString m_dataHome;
    DesktopEntryName m_name;
};

} // namespace quillmere::system
