/*
 * Builds a desktop menu entry and its icon under the user's data home, or removes both when one of
 * the data folders already holds an entry of the same file name. install() makes that choice
 * afresh on every call by looking at the disk; nothing is remembered between calls. The Exec value
 * comes from AutostartEntry, so menu and autostart entries quote and refuse paths alike.
 */
#include "system/ApplicationEntry.h"

#include "base/Files.h"
#include "base/Paths.h"
#include "system/AutostartEntry.h"

#include <QFile>
#include <QFileInfo>

namespace quillmere::system {

namespace {
// Limits on reading the existing file back for comparison; they do not bound what is written.
constexpr qint64 kMaxEntryBytes = 64 * 1024;
constexpr qint64 kMaxIconBytes = 1024 * 1024;
// Both programs carry the icon among their resources.
const QString kIconResource = QStringLiteral(":/icons/quillmere.svg");

// Shared by path() and installedPath(), so the per-user entry and a packaged one are matched by
// the same file name.
QString applicationsFile(const QString& dataFolder, const DesktopEntryName& name)
{
    return dataFolder + QLatin1String("/applications/") + name.file + QLatin1String(".desktop");
}

// Writes `data` to `path` unless the file already holds it.
base::Status writeIfChanged(const QString& path, const QByteArray& data, qint64 maxBytes)
{
    if (base::readFile(path, maxBytes) == data) {
        return base::Status::success();
    }
    return base::writeFileAtomically(path, data);
}

} // namespace

ApplicationEntry::ApplicationEntry(DesktopEntryName name)
    : ApplicationEntry(base::paths::xdgDataHome(), base::paths::xdgDataDirs(), std::move(name))
{
}

ApplicationEntry::ApplicationEntry(QString dataHome, QStringList dataFolders, DesktopEntryName name)
    : m_dataHome(std::move(dataHome))
    , m_dataFolders(std::move(dataFolders))
    , m_name(std::move(name))
{
}

QString ApplicationEntry::path() const
{
    return applicationsFile(m_dataHome, m_name);
}

QString ApplicationEntry::iconPath() const
{
    return m_dataHome + QLatin1String("/icons/hicolor/scalable/apps/") + kApplicationIconName +
           QLatin1String(".svg");
}

std::optional<QString> ApplicationEntry::installedPath() const
{
    for (const QString& folder : m_dataFolders) {
        const QString candidate = applicationsFile(folder, m_name);
        if (QFileInfo(candidate).isFile()) {
            return candidate;
        }
    }
    return std::nullopt;
}

base::Status ApplicationEntry::install(const QString& executable) const
{
    // Decided before `executable` is looked at, so with a packaged entry even a path that
    // contents() would refuse does not make this fail.
    if (installedPath()) {
        return standAside();
    }
    // The text is built before any write, so a refused path leaves an existing entry as it was.
    const std::optional<QByteArray> text = contents(executable, m_name);
    if (!text) {
        return base::Status::failure(QStringLiteral("%1 cannot register “%2” with the desktop.")
                                         .arg(m_name.display, executable));
    }
    if (const base::Status written = writeIfChanged(path(), *text, kMaxEntryBytes); !written) {
        return written;
    }
    return installIcon();
}

base::Status ApplicationEntry::installIcon() const
{
    QFile resource(kIconResource);
    if (!resource.open(QIODevice::ReadOnly)) {
        return base::Status::failure(
            QStringLiteral("%1 has no icon to show in the desktop's menu.").arg(m_name.display));
    }
    return writeIfChanged(iconPath(), resource.readAll(), kMaxIconBytes);
}

base::Status ApplicationEntry::standAside() const
{
    // The entry goes first: if it cannot be removed, the icon it names stays as well.
    if (const base::Status removed = base::removeFile(path()); !removed) {
        return removed;
    }
    return base::removeFile(iconPath());
}

std::optional<QByteArray> ApplicationEntry::contents(const QString& executable,
                                                     const DesktopEntryName& name)
{
    const std::optional<QString> exec = AutostartEntry::execValue(executable);
    if (!exec) {
        return std::nullopt;
    }
    // The line break belongs to the value, so an entry that handles no links gets no blank line
    // where %5 stood.
    const QString links =
        name.handlesLinks ? QStringLiteral("MimeType=x-scheme-handler/quillmere;\n") : QString();
    // One arg() call with all values fills the places in a single pass. Chained calls would also
    // replace inside values already filled in: a folder named "a%1" arrives here as "a%%1" and
    // must stay so.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Comment=Usage watcher for AI coding tools\n"
                          "Exec=%2 %3\n"
                          "Icon=%4\n"
                          "Terminal=false\n"
                          "Categories=Development;\n"
                          "%5"
                          "StartupNotify=false\n")
        .arg(name.display, *exec, name.arguments, kApplicationIconName, links)
        .toUtf8();
}

} // namespace quillmere::system
