#include "system/ApplicationEntry.h"

#include "base/Files.h"
#include "base/Paths.h"
#include "system/AutostartEntry.h"

namespace quillmere::system {

namespace {
constexpr qint64 kMaxEntryBytes = 64 * 1024;
} // namespace

ApplicationEntry::ApplicationEntry()
    : ApplicationEntry(base::paths::xdgDataHome())
{
}

ApplicationEntry::ApplicationEntry(QString dataHome)
    : ApplicationEntry(std::move(dataHome), DesktopEntryName{})
{
}

ApplicationEntry::ApplicationEntry(QString dataHome, DesktopEntryName name)
    : m_dataHome(std::move(dataHome))
    , m_name(std::move(name))
{
}

QString ApplicationEntry::path() const
{
    return m_dataHome + QLatin1String("/applications/") + m_name.file + QLatin1String(".desktop");
}

base::Status ApplicationEntry::install(const QString& executable) const
{
    const std::optional<QByteArray> text = contents(executable, m_name);
    if (!text) {
        return base::Status::failure(QStringLiteral("%1 cannot register “%2” with the desktop.")
                                         .arg(m_name.display, executable));
    }
    if (base::readFile(path(), kMaxEntryBytes) == *text) {
        return base::Status::success();
    }
    return base::writeFileAtomically(path(), *text);
}

std::optional<QByteArray> ApplicationEntry::contents(const QString& executable,
                                                     const DesktopEntryName& name)
{
    const std::optional<QString> exec = AutostartEntry::execValue(executable);
    if (!exec) {
        return std::nullopt;
    }
    const QString links =
        name.handlesLinks ? QStringLiteral("MimeType=x-scheme-handler/quillmere;\n") : QString();
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Comment=Usage watcher for AI coding tools\n"
                          "Exec=%2 %3\n"
                          "Terminal=false\n"
                          "Categories=Development;Utility;\n"
                          "%4"
                          "StartupNotify=false\n")
        .arg(name.display, *exec, name.arguments, links)
        .toUtf8();
}

} // namespace quillmere::system
