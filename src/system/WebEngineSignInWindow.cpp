// The web sign-in module, the only code that sees Qt WebEngine: the program loads it on the
// first web sign-in and knows the window through WebSignInPage.
#include "system/WebSignInPage.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QNetworkCookie>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariant>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>

namespace quillmere::system {

namespace {

// Tells its owner when the user closes it; a close the owner asks for says nothing.
class SignInFrame final : public QWidget {
public:
    std::function<void()> userClosed;
    bool closingOnRequest = false;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        QWidget::closeEvent(event);
        if (!closingOnRequest && userClosed) {
            userClosed();
        }
    }
};

void openOutside(const WebSignInPage::Options& options, const QUrl& url)
{
    if (options.openInBrowser) {
        options.openInBrowser(url);
        return;
    }
    // Addresses come from the page: only web addresses leave for the browser.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1StringView("https") || scheme == QLatin1StringView("http")) {
        QDesktopServices::openUrl(url);
    }
}

class PolicyPage final : public QWebEnginePage {
public:
    PolicyPage(QWebEngineProfile* profile, const WebSignInPage::Options& options)
        : QWebEnginePage(profile)
        , m_options(options)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (!m_options.navigationPolicy) {
            return true;
        }
        const WebNavigation navigation{url, isMainFrame, type == NavigationTypeLinkClicked};
        switch (m_options.navigationPolicy(navigation)) {
        case WebNavigationVerdict::allow:
            return true;
        case WebNavigationVerdict::openInBrowser:
            openOutside(m_options, url);
            return false;
        case WebNavigationVerdict::cancel:
            return false;
        }
        return false;
    }

private:
    const WebSignInPage::Options& m_options; // the window's, which owns this page
};

WebCookie webCookie(const QNetworkCookie& cookie)
{
    WebCookie result;
    result.name = QString::fromUtf8(cookie.name());
    result.value = QString::fromUtf8(cookie.value());
    result.domain = cookie.domain();
    if (!cookie.isSessionCookie()) {
        result.expiresAt = base::Instant::fromDateTime(cookie.expirationDate());
    }
    return result;
}

class WebEngineSignInWindow final : public WebSignInPage {
public:
    explicit WebEngineSignInWindow(Options options);
    ~WebEngineSignInWindow() override;

    void open(const QUrl& url) override;
    void bringToFront() override;
    void close() override;
    void load(const QUrl& url) override;
    void setTitle(const QString& title) override { m_frame->setWindowTitle(title); }
    QUrl url() const override { return m_page->url(); }
    bool isLoading() const override { return m_loading; }
    QList<WebCookie> cookies() const override;
    void runJavaScript(const QString& script, std::function<void(const QVariant&)> done) override;

private:
    void connectPage();
    void cookieAdded(const QNetworkCookie& cookie);
    void cookieRemoved(const QNetworkCookie& cookie);
    void newWindowRequested(QWebEngineNewWindowRequest& request);
    void setLoading(bool loading);

    const Options m_options;
    // Declared in destruction order's reverse: the page goes before its profile, the frame
    // (with the view) before the page.
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<PolicyPage> m_page;
    std::unique_ptr<SignInFrame> m_frame;
    QList<QNetworkCookie> m_cookies;
    bool m_loading = false;
    bool m_closed = false;
};

WebEngineSignInWindow::WebEngineSignInWindow(Options options)
    : m_options(std::move(options))
    , m_profile(std::make_unique<QWebEngineProfile>()) // no storage name: off the record
    , m_frame(std::make_unique<SignInFrame>())
{
    m_profile->setHttpUserAgent(m_profile->httpUserAgent() + QLatin1Char(' ') +
                                m_options.userAgentSuffix);
    m_page = std::make_unique<PolicyPage>(m_profile.get(), m_options);

    auto* view = new QWebEngineView(m_frame.get());
    view->setPage(m_page.get());
    auto* layout = new QVBoxLayout(m_frame.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_options.header) {
        layout->addWidget(m_options.header);
        auto* separator = new QFrame(m_frame.get());
        separator->setFrameShape(QFrame::HLine);
        separator->setFrameShadow(QFrame::Sunken);
        layout->addWidget(separator);
    }
    layout->addWidget(view, 1);
    m_frame->setWindowTitle(m_options.title);
    m_frame->resize(m_options.size);
    m_frame->userClosed = [this] {
        m_closed = true;
        Q_EMIT closedByUser();
    };
    connectPage();
}

WebEngineSignInWindow::~WebEngineSignInWindow()
{
    m_frame->closingOnRequest = true;
    // The page reports nothing more to an owner that is going away.
    m_page->disconnect(this);
    m_profile->cookieStore()->disconnect(this);
}

void WebEngineSignInWindow::connectPage()
{
    QWebEngineCookieStore* store = m_profile->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie& cookie) { cookieAdded(cookie); });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie& cookie) { cookieRemoved(cookie); });
    connect(m_page.get(), &QWebEnginePage::urlChanged, this, [this] { Q_EMIT urlChanged(); });
    connect(m_page.get(), &QWebEnginePage::loadStarted, this, [this] { setLoading(true); });
    connect(m_page.get(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
        setLoading(false);
        Q_EMIT loadFinished(ok);
    });
    connect(m_page.get(), &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) {
                if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
                    Q_EMIT loadFailed(info.errorString());
                }
            });
    connect(m_page.get(), &QWebEnginePage::renderProcessTerminated, this,
            [this] { Q_EMIT pageCrashed(); });
    connect(m_page.get(), &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) { newWindowRequested(request); });
}

void WebEngineSignInWindow::open(const QUrl& url)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = m_frame->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_frame->move(frame.topLeft());
    }
    bringToFront();
    load(url);
}

void WebEngineSignInWindow::bringToFront()
{
    m_frame->show();
    m_frame->raise();
    m_frame->activateWindow();
}

void WebEngineSignInWindow::close()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_page->triggerAction(QWebEnginePage::Stop);
    m_frame->closingOnRequest = true;
    m_frame->close();
}

void WebEngineSignInWindow::load(const QUrl& url)
{
    m_page->load(url);
}

QList<WebCookie> WebEngineSignInWindow::cookies() const
{
    QList<WebCookie> result;
    result.reserve(m_cookies.size());
    for (const QNetworkCookie& cookie : m_cookies) {
        result.append(webCookie(cookie));
    }
    return result;
}

void WebEngineSignInWindow::runJavaScript(const QString& script,
                                          std::function<void(const QVariant&)> done)
{
    const QPointer<WebEngineSignInWindow> self(this);
    m_page->runJavaScript(script, QWebEngineScript::MainWorld,
                          [self, done = std::move(done)](const QVariant& value) {
                              if (self && done) {
                                  done(value);
                              }
                          });
}

void WebEngineSignInWindow::cookieAdded(const QNetworkCookie& cookie)
{
    for (QNetworkCookie& known : m_cookies) {
        if (known.hasSameIdentifier(cookie)) {
            known = cookie; // a new value keeps the cookie's place
            return;
        }
    }
    m_cookies.append(cookie);
}

void WebEngineSignInWindow::cookieRemoved(const QNetworkCookie& cookie)
{
    m_cookies.removeIf(
        [&cookie](const QNetworkCookie& known) { return known.hasSameIdentifier(cookie); });
}

void WebEngineSignInWindow::newWindowRequested(QWebEngineNewWindowRequest& request)
{
    const QUrl url = request.requestedUrl();
    const WebNavigation navigation{url, true, request.isUserInitiated()};
    const WebNewWindowVerdict verdict = m_options.newWindowPolicy
                                            ? m_options.newWindowPolicy(navigation)
                                            : WebNewWindowVerdict::ignore;
    switch (verdict) {
    case WebNewWindowVerdict::loadHere:
        load(url);
        break;
    case WebNewWindowVerdict::openInBrowser:
        openOutside(m_options, url);
        break;
    case WebNewWindowVerdict::ignore:
        break;
    }
}

void WebEngineSignInWindow::setLoading(bool loading)
{
    if (m_loading == loading) {
        return;
    }
    m_loading = loading;
    Q_EMIT loadingChanged();
}

} // namespace

// The module's one entry point, found by name when the program loads the module.
extern "C" Q_DECL_EXPORT WebSignInPage*
quillmereMakeWebSignInWindow(WebSignInPage::Options* options)
{
    return new WebEngineSignInWindow(std::move(*options));
}

} // namespace quillmere::system
