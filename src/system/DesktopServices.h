#pragma once

#include "base/Status.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

class QColor;
class QImage;
class QUrl;

namespace quillmere::system {

enum class Appearance { light, dark };

// What the application asks of the desktop: the browser, the clipboard, the file manager,
// launch at login, a terminal, the computer's name and light or dark appearance. Call from the
// main thread.
class DesktopServices {
public:
    virtual ~DesktopServices();

    // Opens an http, https or "quillmere" address in its application; any other scheme is
    // refused with the reason, since addresses reach here from other tools' data.
    base::Status openUrl(const QUrl& url);
    // The same for the program's own links, which may also be "mailto" (the support mail) or
    // "cursor" (the agent set-up link). Never for an address read from elsewhere.
    base::Status openOwnLink(const QUrl& url);
    virtual void copyText(const QString& text) = 0;
    virtual void copyImage(const QImage& image) = 0;
    // Shows the file selected in the file manager, or at least its folder.
    virtual QCoro::Task<> revealFile(QString path) = 0;
    virtual base::Status setLaunchAtLogin(bool enabled) = 0;
    virtual bool launchesAtLogin() const = 0;
    // Opens a terminal window that runs `argv` (program first) with `environment` added.
    virtual base::Status openTerminal(const QStringList& argv,
                                      const QHash<QString, QString>& environment) = 0;
    // The name the user gave this computer, else its host name.
    virtual QCoro::Task<QString> prettyHostName() = 0;
    virtual QCoro::Task<Appearance> appearance() = 0;

protected:
    // Hands an address that passed its check to the desktop.
    virtual base::Status launch(const QUrl& url) = 0;
};

// Why `url` may not be opened, or nullopt when it may.
std::optional<QString> urlRefusal(const QUrl& url);
// The same for an address that must be a web page: http or https with a host, nothing else.
// Addresses in messages and records from other tools and services are opened only after it.
std::optional<QString> webPageRefusal(const QUrl& url);
// The same for one of the program's own links: "mailto" and "cursor" pass as well.
std::optional<QString> ownLinkRefusal(const QUrl& url);

// The desktop portal's "color-scheme": 1 prefers dark, 2 prefers light, anything else says
// nothing.
std::optional<Appearance> appearanceFromColorScheme(uint value);
Appearance appearanceFromWindowColor(const QColor& window);

// The arguments that make the terminal program at `terminal` run `argv`, each word kept whole;
// the terminal is known by its file name.
QStringList terminalArguments(const QString& terminal, const QStringList& argv);

} // namespace quillmere::system
