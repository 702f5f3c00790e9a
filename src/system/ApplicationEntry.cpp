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
    : m_dataHome(std::move(dataHome))
{
}

QString ApplicationEntry::path() const
{
    return m_dataHome + QLatin1String("/applications/quillmere.desktop");
}

base::Status ApplicationEntry::install(const QString& executable) const
{
    const std::optional<QByteArray> text = contents(executable);
    if (!text) {
        return base::Status::failure(
            QStringLiteral("Quillmere cannot register “%1” with the desktop.").arg(executable));
    }
    if (base::readFile(path(), kMaxEntryBytes) == *text) {
        return base::Status::success();
    }
    return base::writeFileAtomically(path(), *text);
}

std::optional<QByteArray> ApplicationEntry::contents(const QString& executable)
{
    const std::optional<QString> exec = AutostartEntry::execValue(executable);
    if (!exec) {
        return std::nullopt;
    }
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quillmere\n"
                          "Comment=Usage watcher for AI coding tools\n"
                          "Exec=%1 %u\n"
                          "Terminal=false\n"
                          "Categories=Development;Utility;\n"
                          "MimeType=x-scheme-handler/quillmere;\n"
                          "StartupNotify=false\n")
        .arg(*exec)
        .toUtf8();
}

} // namespace quillmere::system
