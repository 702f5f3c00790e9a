#pragma once

#include "base/Instant.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QVariant;
class QWidget;

namespace quillmere::system {

// One cookie of a sign-in page's store. Values are secrets: never log them.
struct WebCookie {
    QString name;
    QString value;
    QString domain;                         // as the store has it, possibly with a leading "."
    std::optional<base::Instant> expiresAt; // none for a session cookie

    bool operator==(const WebCookie&) const = default;
};

// A load a sign-in page asked for, as its policy sees it.
struct WebNavigation {
    QUrl url;
    bool mainFrame = true;  // the main frame, or no frame at all
    bool linkClick = false; // the user clicked a link (for a new window: the user asked for it)
};

enum class WebNavigationVerdict { allow, cancel, openInBrowser };
enum class WebNewWindowVerdict { ignore, loadHere, openInBrowser };

// A window showing a provider's web sign-in page on a cookie store of its own, empty at the
// start and kept only in memory, so each attempt signs in afresh and no session reaches a file.
// The owner reads the store's cookies and keeps what it needs in the keyring. Main thread.
class WebSignInPage : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString title;
        QSize size{980, 760};
        QString userAgentSuffix; // appended to the engine's own user agent
        // Empty: every navigation is allowed, every new window ignored.
        std::function<WebNavigationVerdict(const WebNavigation&)> navigationPolicy;
        std::function<WebNewWindowVerdict(const WebNavigation&)> newWindowPolicy;
        // Called for an openInBrowser verdict; the load itself is cancelled. Empty: an http or
        // https address opens in the desktop's browser, any other is dropped.
        std::function<void(const QUrl&)> openInBrowser;
        QWidget* header = nullptr; // shown above the page; the window takes ownership
    };
    using Factory = std::function<std::unique_ptr<WebSignInPage>(Options options)>;

    ~WebSignInPage() override;

    // Shows the window in front and loads `url`.
    virtual void open(const QUrl& url) = 0;
    // Shows the open window in front of the others again.
    virtual void bringToFront() = 0;
    // Closes the window without closedByUser; closing twice does nothing.
    virtual void close() = 0;
    virtual void load(const QUrl& url) = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual QUrl url() const = 0;
    virtual bool isLoading() const = 0;
    // The store's cookies now, in the order they were first set.
    virtual QList<WebCookie> cookies() const = 0;
    // Runs `script` in the page's own world; `done` gets its value (invalid when it failed),
    // and is not called once the window is gone.
    virtual void runJavaScript(const QString& script,
                               std::function<void(const QVariant&)> done) = 0;

Q_SIGNALS:
    void urlChanged();
    void loadingChanged();
    void loadFinished(bool ok);
    void loadFailed(const QString& description);
    void closedByUser();
    void pageCrashed();
};

// The Qt WebEngine window, from the module libquillmere_websignin.so (webSignInModulePath),
// loaded on first use. Each window has its own off-the-record profile. nullptr, with a log
// line, when the module cannot be loaded.
std::unique_ptr<WebSignInPage> makeWebSignInWindow(WebSignInPage::Options options);
// The same from the module at `modulePath`.
std::unique_ptr<WebSignInPage> makeWebSignInWindowFrom(const QString& modulePath,
                                                       WebSignInPage::Options options);
// Where the module is for a program in `programFolder`: beside it in a build folder, else in an
// install's private library folder (<prefix>/lib/quillmere for <prefix>/bin).
QString webSignInModulePath(const QString& programFolder);
// Whether the module is there for the program in `programFolder` (this program's folder when
// empty). A Debian install has it only with the quillmere-web-signin package.
bool isWebSignInInstalled(const QString& programFolder = {});
// "The <tool> sign-in window needs the quillmere-web-signin package.": what a sign-in says in
// its place when there is no module to show its window.
QString webSignInMissingText(const QString& toolName);

} // namespace quillmere::system
