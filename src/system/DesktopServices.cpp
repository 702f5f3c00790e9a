/*
 * Decides which addresses may be handed to the desktop, and holds small rules for appearance and
 * terminals. The refusal checks nest: ownLinkRefusal() falls back to urlRefusal(), and that to
 * webPageRefusal(), so each outer check only adds schemes and the innermost one words the refusal.
 * openUrl() and openOwnLink() each run their check first and reach the virtual launch() only when
 * it gives no reason against.
 */
#include "system/DesktopServices.h"

#include "system/Logging.h"

#include <QColor>
#include <QFileInfo>
#include <QUrl>

namespace quillmere::system {

DesktopServices::~DesktopServices() = default;

std::optional<QString> webPageRefusal(const QUrl& url)
{
    if (!url.isValid()) {
        return QStringLiteral("The address is not valid.");
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        // An address can be valid and have a web scheme yet name no host, so this needs its own
        // test.
        if (url.host().isEmpty()) {
            return QStringLiteral("The web address has no host.");
        }
        return std::nullopt;
    }
    return QStringLiteral("Addresses of the kind “%1” are not opened.")
        .arg(scheme.isEmpty() ? QStringLiteral("(none)") : scheme);
}

std::optional<QString> urlRefusal(const QUrl& url)
{
    if (url.isValid() && url.scheme().toLower() == QLatin1String("quillmere")) {
        return std::nullopt;
    }
    return webPageRefusal(url);
}

std::optional<QString> ownLinkRefusal(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // An invalid address is not let through by its scheme; it falls down the chain and is refused
    // as not valid.
    if (url.isValid() && (scheme == QLatin1String("mailto") || scheme == QLatin1String("cursor"))) {
        return std::nullopt;
    }
    return urlRefusal(url);
}

base::Status DesktopServices::openUrl(const QUrl& url)
{
    if (const std::optional<QString> refusal = urlRefusal(url)) {
        // The reason is logged, not the address itself.
        qCWarning(lcSystem) << "Refused to open an address:" << *refusal;
        return base::Status::failure(*refusal);
    }
    return launch(url);
}

base::Status DesktopServices::openOwnLink(const QUrl& url)
{
    if (const std::optional<QString> refusal = ownLinkRefusal(url)) {
        qCWarning(lcSystem) << "Refused to open a link:" << *refusal;
        return base::Status::failure(*refusal);
    }
    return launch(url);
}

std::optional<Appearance> appearanceFromColorScheme(uint value)
{
    switch (value) {
    case 1:
        return Appearance::dark;
    case 2:
        return Appearance::light;
    default:
        return std::nullopt;
    }
}

Appearance appearanceFromWindowColor(const QColor& window)
{
    // Lightness runs from 0 to 255, so 127 is dark and 128 is light.
    return window.lightness() < 128 ? Appearance::dark : Appearance::light;
}

QStringList terminalArguments(const QString& terminal, const QStringList& argv)
{
    // How each terminal takes a command as separate words. x-terminal-emulator promises "-e"
    // followed by the command and its arguments, whichever terminal stands behind it.
    static const QHash<QString, QString> kCommandFlags{
        {QStringLiteral("gnome-terminal"), QStringLiteral("--")},
        {QStringLiteral("konsole"), QStringLiteral("-e")},
        {QStringLiteral("xfce4-terminal"), QStringLiteral("-x")},
        {QStringLiteral("xterm"), QStringLiteral("-e")},
        {QStringLiteral("alacritty"), QStringLiteral("-e")},
        {QStringLiteral("kitty"), QString()},
        {QStringLiteral("x-terminal-emulator"), QStringLiteral("-e")},
    };
    // The fallback "-e" applies only to names missing from the table; kitty is listed with no flag
    // and gets the bare command. For "ls -l", gnome-terminal receives "-- ls -l" and kitty "ls
    // -l".
    const QString flag = kCommandFlags.value(QFileInfo(terminal).fileName(), QStringLiteral("-e"));
    QStringList arguments;
    if (!flag.isEmpty()) {
        arguments << flag;
    }
    arguments << argv;
    return arguments;
}

} // namespace quillmere::system
