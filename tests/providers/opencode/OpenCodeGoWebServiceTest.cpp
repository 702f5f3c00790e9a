/*
 * Checks how the Go web page is fetched and how its text becomes usage windows. Tables first
 * exercise the static helpers for the cookie, the workspace id and the page text, none of which
 * needs a server. A fixture then runs the whole service against a loopback host, with the cookie
 * in an environment variable and the workspace id in the preferences. The instant of each read is
 * passed in, so the five-minute reuse of a reading is tested without waiting.
 */
#include "providers/opencode/OpenCodeGoWebService.h"

#include "base/Preferences.h"
#include "providers/ReplyTable.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace quillmere::providers::opencode {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using quillmere::testing::ScopedVariable;
using Kind = OpenCodeGoWindow::Kind;

// Defined ahead of the page table, which uses it in its expected resets: within one source file
// such constants are initialised from top to bottom.
const base::Instant kGoWebNow = base::Instant::fromSecondsSince1970(1774008000);

// ---- Cookies and workspaces ---------------------------------------------------------------------

struct OpenCodeCookieCase {
    const char* name;
    std::optional<QString> pasted;
    std::optional<QString> expected;
};

// Only auth and __Host-auth are kept, in their given order and joined by "; ". The name is matched
// in either case but keeps its spelling. A lone value is taken as the auth cookie. In "Cookie:
// auth=a1" the name reads as "Cookie: auth", so that pair is dropped.
const OpenCodeCookieCase kOpenCodeCookieCases[] = {
    {"AuthCookiesOfAHeader", QStringLiteral(" auth=a1; theme=dark; __Host-auth=h2 ;"),
     QStringLiteral("auth=a1; __Host-auth=h2")},
    {"BareValue", QStringLiteral("  abc123\n"), QStringLiteral("auth=abc123")},
    {"UnrelatedCookies", QStringLiteral("theme=dark; lang=en"), std::nullopt},
    {"HeaderNameSwallowsTheFirst", QStringLiteral("Cookie: auth=a1; __host-auth=h2"),
     QStringLiteral("__host-auth=h2")},
    {"Blank", QStringLiteral(" \n "), std::nullopt},
    {"Nothing", std::nullopt, std::nullopt},
};

class OpenCodeCookieTest : public ::quillmere::testing::TableTest<OpenCodeCookieCase> {};

TABLE_TEST_P(OpenCodeCookieTest, KeepsOnlyTheAuthCookies)
{
    EXPECT_EQ(OpenCodeGoWebService::normalizeCookie(GetParam().pasted), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, OpenCodeCookieTest, kOpenCodeCookieCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct OpenCodeWorkspaceCase {
    const char* name;
    std::optional<QString> typed;
    std::optional<QString> expected;
};

// The id is found inside a pasted address as well as alone, but something must follow the wrk_
// prefix. A hyphen belongs to the id: cutting there would turn wrk_01-ABC into another workspace.
const OpenCodeWorkspaceCase kOpenCodeWorkspaceCases[] = {
    {"Trimmed", QStringLiteral("  wrk_01ABC "), QStringLiteral("wrk_01ABC")},
    {"CopiedAddress", QStringLiteral("https://opencode.ai/workspace/wrk_01ABC/go"),
     QStringLiteral("wrk_01ABC")},
    {"PrefixAlone", QStringLiteral("wrk_"), std::nullopt},
    {"HyphenTakenWhole", QStringLiteral("wrk_01-ABC"), QStringLiteral("wrk_01-ABC")},
    {"NoId", QStringLiteral("workspace"), std::nullopt},
    {"Blank", QStringLiteral("  "), std::nullopt},
};

class OpenCodeWorkspaceTest : public ::quillmere::testing::TableTest<OpenCodeWorkspaceCase> {};

TABLE_TEST_P(OpenCodeWorkspaceTest, FindsTheId)
{
    EXPECT_EQ(OpenCodeGoWebService::workspaceID(GetParam().typed), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, OpenCodeWorkspaceTest, kOpenCodeWorkspaceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Pages --------------------------------------------------------------------------------------

struct OpenCodePageCase {
    const char* name;
    const char* page;
    QList<OpenCodeGoWindow> expected;
};

// Percents become dollars of each window's limit: 37.5 % of 12 is 4.5, and 120 % is held at 12. A
// figure is taken only from its own object, so a rollingUsage without one does not borrow the 10
// of weeklyUsage. Windows come out in the order five-hour, weekly, monthly, whatever the page's
// order. A sign-in link or the no-account text discards the page even when figures follow.
const OpenCodePageCase kOpenCodePageCases[] = {
    {"RollingWithReset",
     "x rollingUsage:{usagePercent: 37.5, resetInSec:3600} y",
     {{Kind::FiveHour, 4.5, kGoWebNow + 3600}}},
    {"CappedAtTheLimit", "rollingUsage:{usagePercent:120}", {{Kind::FiveHour, 12.0, {}}}},
    {"WeeklyWithoutReset", "weeklyUsage:{usagePercent:50}", {{Kind::Weekly, 15.0, {}}}},
    {"FigureOfTheNextObjectNotTaken",
     "rollingUsage:{status:1},weeklyUsage:{usagePercent:10,resetInSec:60}",
     {{Kind::Weekly, 3.0, kGoWebNow + 60}}},
    {"FixedOrder",
     "monthlyUsage:{usagePercent:50} rollingUsage:{usagePercent:50}",
     {{Kind::FiveHour, 6.0, {}}, {Kind::Monthly, 30.0, {}}}},
    {"SignInRedirect", "<a href=/auth/authorize>rollingUsage:{usagePercent:5}", {}},
    {"NoAccountInCapitals", "NOT ASSOCIATED WITH AN ACCOUNT rollingUsage:{usagePercent:5}", {}},
    {"KeyCaseMatters", "RollingUsage:{usagePercent:5}", {}},
    {"NoUsage", "<html></html>", {}},
};

class OpenCodePageTest : public ::quillmere::testing::TableTest<OpenCodePageCase> {};

TABLE_TEST_P(OpenCodePageTest, ScrapesTheWindows)
{
    // The instant is passed along because the page gives seconds until the reset, while a window
    // holds the moment itself.
    EXPECT_EQ(OpenCodeGoWebService::parsePage(QString::fromUtf8(GetParam().page), kGoWebNow),
              GetParam().expected);
}

INSTANTIATE_TABLE(Cases, OpenCodePageTest, kOpenCodePageCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(OpenCodeCaptureTest, BadPatternsCaptureNothing)
{
    // An invalid pattern, a pattern without a group and a number too large for a signed 64-bit
    // integer each give no value, where a wrong one could pass for a real figure.
    EXPECT_EQ(OpenCodeGoWebService::firstCapture(QStringLiteral("(unclosed"), QStringLiteral("x")),
              std::nullopt);
    EXPECT_EQ(
        OpenCodeGoWebService::firstCapture(QStringLiteral("no group"), QStringLiteral("no group")),
        std::nullopt);
    EXPECT_EQ(OpenCodeGoWebService::firstInteger(QStringLiteral("a(\\d+)"),
                                                 QStringLiteral("a99999999999999999999")),
              std::nullopt);
    EXPECT_EQ(OpenCodeGoWebService::firstInteger(QStringLiteral("a(\\d+)"), QStringLiteral("a42")),
              42);
}

// ---- Reading ------------------------------------------------------------------------------------

constexpr const char* kGoPagePath = "/workspace/wrk_01ABC/go";
// Half of the 12-dollar window, resetting in ten minutes: the 6.0 and +600 of the fixture's
// `half`.
constexpr const char* kGoPage = "rollingUsage:{usagePercent:50,resetInSec:600}";

class OpenCodeGoWebTest : public ::testing::Test {
protected:
    OpenCodeGoWebTest()
    {
        host.answer(kGoPagePath, html(kGoPage));
        preferences.setString(QStringLiteral("QM.opencode.go.workspaceID"),
                              QStringLiteral("wrk_01ABC"));
    }
    // Reuses the JSON reply for its other fields and changes just the content type.
    static CannedReply html(const char* page)
    {
        CannedReply reply = replies::json(page);
        reply.contentType = "text/html";
        return reply;
    }
    // `at` is in seconds after the base instant. The service is one object for the whole test, so
    // its earlier reading carries over between calls.
    std::optional<QList<OpenCodeGoWindow>> read(double at = 0)
    {
        return QCoro::waitFor(service.windows(kGoWebNow + at));
    }
    const QList<OpenCodeGoWindow> half{{Kind::FiveHour, 6.0, kGoWebNow + 600}};

    quillmere::testing::TempHome home;
    ScopedKeyring keyring;
    // The extra theme cookie is there to be filtered out: the request test expects auth=secret
    // alone.
    ScopedVariable cookie{"OPENCODE_GO_AUTH_COOKIE", QByteArray("theme=x; auth=secret")};
    ScopedVariable workspace{"OPENCODE_GO_WORKSPACE_ID", std::nullopt};
    base::Preferences preferences{home.file(QStringLiteral("preferences.json"))};
    ReplyHost host;
    // Comes last because it is built from the host's address and the preferences, which must exist
    // by then.
    OpenCodeGoWebService service{OpenCodeHosts{host.base(), host.base(), host.base()}, preferences};
};

TEST_F(OpenCodeGoWebTest, FetchesThePageWithTheAuthCookie)
{
    EXPECT_TRUE(QCoro::waitFor(service.isConfigured()));
    EXPECT_EQ(read(), half);
    ASSERT_EQ(host.requests().size(), 1u);
    const auto request = host.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, kGoPagePath);
    // Exactly these three: the cookie and a browser's agent and Accept.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        {"cookie", "auth=secret"},
        {"user-agent", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, "
                       "like Gecko) Chrome/143.0.0.0 Safari/537.36"}};
    EXPECT_EQ(request.chosenHeaders(), expected);
}

TEST_F(OpenCodeGoWebTest, AWorkspaceIdWithAHyphenIsAskedWhole)
{
    // The surrounding blanks are trimmed, the hyphen and underscore kept. The host has an answer
    // for the full path, so a shortened id would not give this reading.
    preferences.setString(QStringLiteral("QM.opencode.go.workspaceID"),
                          QStringLiteral(" wrk_01-AB_c "));
    host.answer("/workspace/wrk_01-AB_c/go", html(kGoPage));
    EXPECT_EQ(read(), half);
    ASSERT_EQ(host.requests().size(), 1u);
    EXPECT_EQ(host.requests().front().path, "/workspace/wrk_01-AB_c/go");
}

TEST_F(OpenCodeGoWebTest, AnEmptyStoredWorkspaceHidesTheVariable)
{
    // The variable holds the id that the host answers for, so falling back to it would show as a
    // successful read. The stored preference decides even when it is empty, and no request goes
    // out.
    ScopedVariable set("OPENCODE_GO_WORKSPACE_ID", QByteArray("wrk_01ABC"));
    preferences.setString(QStringLiteral("QM.opencode.go.workspaceID"), QString());
    EXPECT_FALSE(QCoro::waitFor(service.isConfigured()));
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(OpenCodeGoWebTest, UnrelatedCookiesAreNoConfiguration)
{
    // A cookie text is present but holds no auth cookie, so nothing is left after filtering and
    // the service counts as not configured.
    ScopedVariable set("OPENCODE_GO_AUTH_COOKIE", QByteArray("theme=dark"));
    EXPECT_FALSE(QCoro::waitFor(service.isConfigured()));
}

TEST_F(OpenCodeGoWebTest, AReadingServesFiveMinutes)
{
    // At 10 s the stored reading is served; at exactly 300 s it is too old and the page is fetched
    // again.
    read();
    EXPECT_EQ(read(10), half);
    EXPECT_EQ(host.requests().size(), 1u);
    read(300);
    EXPECT_EQ(host.requests().size(), 2u);
}

TEST_F(OpenCodeGoWebTest, EveryReadWithinFiveMinutesGetsTheSameWindows)
{
    // Serving a stored reading neither uses it up nor moves its reset time, which stays counted
    // from the moment of the fetch.
    read();
    EXPECT_EQ(read(10), half);
    EXPECT_EQ(read(20), half);
    EXPECT_EQ(host.requests().size(), 1u);
}

TEST_F(OpenCodeGoWebTest, AFailedPageIsNotAskedAgainForFiveMinutes)
{
    // The pause runs from the last attempt, failed or not: the request at 300 s fails, so 310 s
    // must not cause a third one.
    read();
    host.answer(kGoPagePath, replies::serverError());
    EXPECT_EQ(read(300), half); // failed: the old reading of the same cookie stands
    EXPECT_EQ(read(310), half);
    EXPECT_EQ(host.requests().size(), 2u);
}

TEST_F(OpenCodeGoWebTest, ANewCookieWaitsOutThePause)
{
    read();
    // A reading belongs to the cookie it was fetched with. At 10 s the old one may not be shown
    // for the new cookie, but the pause still holds back a request, so there is nothing to give.
    ScopedVariable set("OPENCODE_GO_AUTH_COOKIE", QByteArray("auth=other"));
    EXPECT_EQ(read(10), std::nullopt);
    EXPECT_EQ(host.requests().size(), 1u);
    // The reset is counted from the new reading.
    EXPECT_EQ(read(300), (QList<OpenCodeGoWindow>{{Kind::FiveHour, 6.0, kGoWebNow + 900}}));
    ASSERT_EQ(host.requests().size(), 2u);
    EXPECT_EQ(host.requests().back().header("cookie"), "auth=other");
}

TEST_F(OpenCodeGoWebTest, ASignInPageGivesNothing)
{
    // The page arrives as a normal successful reply, so it has to be recognised by its text and
    // not by its status.
    host.answer(kGoPagePath, html("<form action=/auth/authorize>"));
    EXPECT_EQ(read(), std::nullopt);
}

TEST_F(OpenCodeGoWebTest, AWorkspaceIdThatCouldLeaveThePathIsNeverSent)
{
    // Put into the path as it stands, this id would resolve to /admin/go. It is not cut down to
    // wrk_01 either: no request is made.
    preferences.setString(QStringLiteral("QM.opencode.go.workspaceID"),
                          QStringLiteral("wrk_01/../../admin"));
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_TRUE(host.requests().empty());
}

} // namespace
} // namespace quillmere::providers::opencode
