#include "platform/LoopbackServer.h"
#include "support/TestPaths.h"
#include "system/WebSignInPage.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QSignalSpy>
#include <QTest>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

// Under `make check`: Qt WebEngine deletes one of its own objects with a size other than the one
// it was made with (new-delete-type-mismatch, inside libQt6WebEngineCore), which is not ours to
// mend. ASan's suppression files cannot name that kind of report, so this program alone, the only
// one that loads the engine, turns that one check off; every other check stays.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

namespace quillmere::system {
namespace {

constexpr int kWebWaitMs = 60000; // the engine's first start is slow on a loaded machine

class WebSignInWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Test machines run the suite as root in containers, where Chromium refuses to start
        // its sandbox; the pages here are our own loopback ones. The application itself never
        // sets this.
        if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
        }
    }

    void SetUp() override
    {
        const QString helper = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) +
                               QStringLiteral("/QtWebEngineProcess");
        if (!QFileInfo(helper).isExecutable()) {
            GTEST_SKIP() << "Qt WebEngine's helper process is not installed";
        }
        server.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "ory_session_w=abc; Path=/");
            response.set_content("<html><head><title>Sign-in test</title></head><body>"
                                 "<a id='away' href='/away'>away</a></body></html>",
                                 "text/html");
        });
        server.server().Get("/second", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "csrftoken=t; Path=/; Max-Age=3600");
            response.set_content("<html><body>second</body></html>", "text/html");
        });
        server.server().set_logger([this](const httplib::Request& request, const auto&) {
            const std::lock_guard lock(m_mutex);
            m_paths.push_back(request.path);
        });
        server.start();
    }

    WebSignInPage::Options options()
    {
        WebSignInPage::Options result;
        result.title = QStringLiteral("Test Sign In");
        result.userAgentSuffix = QStringLiteral("Version/18.0");
        result.navigationPolicy = [this](const WebNavigation& navigation) {
            seen.push_back(navigation);
            if (navigation.url.path() == QLatin1StringView("/blocked")) {
                return WebNavigationVerdict::cancel;
            }
            return navigation.linkClick ? WebNavigationVerdict::openInBrowser
                                        : WebNavigationVerdict::allow;
        };
        result.openInBrowser = [this](const QUrl& url) { opened.push_back(url); };
        result.header = new QLabel(QStringLiteral("hint"));
        return result;
    }

    std::vector<std::string> paths()
    {
        const std::lock_guard lock(m_mutex);
        return m_paths;
    }

    static QString missingModule()
    {
        return quillmere::testing::binaryFile(QStringLiteral("no-such-module.so"));
    }

    static QString module()
    {
        return quillmere::testing::binaryFile(QStringLiteral("libquillmere_websignin.so"));
    }

    static QWidget* signInFrame()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowTitle() == QLatin1StringView("Test Sign In")) {
                return widget;
            }
        }
        return nullptr;
    }

    platform::LoopbackServer server;
    std::vector<WebNavigation> seen;
    std::vector<QUrl> opened;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_paths;
};

TEST_F(WebSignInWindowTest, LoadsTracksCookiesAndAppliesThePolicy)
{
    std::unique_ptr<WebSignInPage> page = makeWebSignInWindowFrom(module(), options());
    QSignalSpy finished(page.get(), &WebSignInPage::loadFinished);
    page->open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(finished.wait(kWebWaitMs));
    EXPECT_TRUE(finished.takeFirst().at(0).toBool());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().url, server.url(QStringLiteral("/")));
    EXPECT_TRUE(seen.front().mainFrame);
    EXPECT_FALSE(seen.front().linkClick);
    const QList<WebCookie> first = page->cookies();
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].name, QStringLiteral("ory_session_w"));
    EXPECT_EQ(first[0].value, QStringLiteral("abc"));
    EXPECT_EQ(first[0].domain, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(first[0].expiresAt, std::nullopt);

    QVariant title;
    bool answered = false;
    page->runJavaScript(QStringLiteral("document.title"), [&](const QVariant& value) {
        title = value;
        answered = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(answered, kWebWaitMs);
    EXPECT_EQ(title.toString(), QStringLiteral("Sign-in test"));

    // A link click goes to the browser and the page stays.
    page->runJavaScript(QStringLiteral("document.getElementById('away').click()"), {});
    QTRY_VERIFY_WITH_TIMEOUT(!opened.empty(), kWebWaitMs);
    EXPECT_EQ(opened.front(), server.url(QStringLiteral("/away")));

    // A cancelled load never reaches the server; the next allowed one does.
    page->load(server.url(QStringLiteral("/blocked")));
    page->load(server.url(QStringLiteral("/second")));
    QTRY_VERIFY_WITH_TIMEOUT(page->url() == server.url(QStringLiteral("/second")) &&
                                 !page->isLoading() && page->cookies().size() == 2,
                             kWebWaitMs);
    const std::vector<std::string> requested = paths();
    EXPECT_EQ(std::count(requested.begin(), requested.end(), "/blocked"), 0);
    EXPECT_EQ(std::count(requested.begin(), requested.end(), "/away"), 0);
    const WebCookie csrf = page->cookies().at(1);
    EXPECT_EQ(csrf.name, QStringLiteral("csrftoken"));
    EXPECT_TRUE(csrf.expiresAt.has_value());
}

TEST_F(WebSignInWindowTest, MissingModuleMakesNoWindow)
{
    EXPECT_EQ(makeWebSignInWindowFrom(missingModule(), options()), nullptr);
}

TEST_F(WebSignInWindowTest, TellsOnlyOfTheUsersClose)
{
    std::unique_ptr<WebSignInPage> page = makeWebSignInWindowFrom(module(), options());
    QSignalSpy closed(page.get(), &WebSignInPage::closedByUser);
    page->open(QUrl(QStringLiteral("data:text/html,<p>sign in</p>")));
    QWidget* frame = signInFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    frame->close();
    EXPECT_EQ(closed.size(), 1);
    page->close(); // already closed: nothing more

    std::unique_ptr<WebSignInPage> second = makeWebSignInWindowFrom(module(), options());
    QSignalSpy secondClosed(second.get(), &WebSignInPage::closedByUser);
    second->open(QUrl(QStringLiteral("data:text/html,<p>again</p>")));
    second->close();
    EXPECT_EQ(secondClosed.size(), 0);
}

} // namespace
} // namespace quillmere::system
