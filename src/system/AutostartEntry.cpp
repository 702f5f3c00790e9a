/*
 * Writes, reads and removes the file that starts a program at login, and holds the Exec quoting
 * that menu entries use too. The file is the only state: isInstalled() and isEnabled() look at the
 * disk on each call, so changes made by the desktop's settings are seen at once.
 */
#include "system/AutostartEntry.h"

#include "base/Files.h"
#include "base/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillmere::system {

DesktopEntryName widgetHostEntryName()
{
    // The final false keeps the link handler line out of this program's menu entry.
    return DesktopEntryName{QStringLiteral("quillmere-widgets"),
                            QStringLiteral("Quillmere Widgets"), QStringLiteral("--gallery"),
                            false};
}

AutostartEntry::AutostartEntry()
    : AutostartEntry(base::paths::xdgConfigHome())
{
}

AutostartEntry::AutostartEntry(QString configHome)
    : AutostartEntry(std::move(configHome), DesktopEntryName{})
{
}

AutostartEntry::AutostartEntry(QString configHome, DesktopEntryName name)
    : m_configHome(std::move(configHome))
    , m_name(std::move(name))
{
}

QString AutostartEntry::path() const
{
    return m_configHome + QLatin1String("/autostart/") + m_name.file + QLatin1String(".desktop");
}

bool AutostartEntry::isInstalled() const
{
    return QFileInfo(path()).isFile();
}

bool AutostartEntry::isEnabled() const
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    bool inMainGroup = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            // Keys count only inside this group; the same key under another group, or before the
            // first header, is ignored.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inMainGroup || equals < 0) {
            continue;
        }
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        // The first key that turns the entry off decides. A file with neither key counts as
        // enabled, and the values are compared case-sensitively.
        if ((key == "Hidden" && value == "true") ||
            (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            return false;
        }
    }
    return true;
}

base::Status AutostartEntry::install(const QString& executable) const
{
    const std::optional<QByteArray> text = contents(executable, m_name);
    if (!text) {
        return base::Status::failure(
            QStringLiteral("%1 cannot start at login from “%2”.").arg(m_name.display, executable));
    }
    // Replaces whatever is there, so an entry the user had turned off is enabled again by this
    // call.
    return base::writeFileAtomically(path(), *text);
}

base::Status AutostartEntry::remove() const
{
    return base::removeFile(path());
}

std::optional<QString> AutostartEntry::execValue(const QString& executable)
{
    if (!QDir::isAbsolutePath(executable)) {
        return std::nullopt;
    }
    for (const QChar c : executable) {
        // A line break in the path would end the Exec line and turn the rest into a line of its
        // own.
        if (c.category() == QChar::Other_Control) {
            return std::nullopt;
        }
    }
    // The path inside double quotes with ", `, $ and \ escaped; then the string-level escape
    // doubles every backslash, and a literal % becomes %%.
    QString quoted;
    for (const QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    // Must follow the quoting above, so that the backslashes added there are doubled too: /opt/a$b
    // becomes /opt/a\$b and then /opt/a\\$b. A backslash in the path itself ends up as four.
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

std::optional<QByteArray> AutostartEntry::contents(const QString& executable,
                                                   const DesktopEntryName& name)
{
    const std::optional<QString> exec = execValue(executable);
    if (!exec) {
        return std::nullopt;
    }
    // name.arguments is left out here, unlike in the menu entry: at login the widget host starts
    // without "--gallery".
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "Icon=%3\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(name.display, *exec, kApplicationIconName)
        .toUtf8();
}

} // namespace quillmere::system
