/*
 * Checks the rules that turn what the sign-in window shows into decisions, without a window or a
 * service. Addresses are read as sign-in steps, as console pages or as places where a navigation
 * may load; script answers become an identity, "not signed in" or an error; cookies become a
 * request header. Most rules are run from tables, where a row holds the input and the exact
 * result, and the default TypeSafeHosts stand for the site. A changed rule therefore shows up as
 * the named row that no longer matches.
 */
#include "providers/typesafe/TypeSafePageRules.h"

#include "support/TableTest.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace quillmere::providers::typesafe {
namespace {

using Step = TypeSafeConsoleStep;
using StepKind = TypeSafeConsoleStep::Kind;
using system::WebCookie;
using system::WebNavigation;
using Nav = system::WebNavigationVerdict;
using NewWindow = system::WebNewWindowVerdict;
namespace rules = TypeSafePageRules;

struct TypeSafeStepCase {
    const char* name;
    const char* url;
    Step expected;
};

// A step is read only from https, the console host and the path /login, whose case is ignored.
// Query names must match exactly, values may be in any case, and the first otp decides. The code
// page wins over an error, and an error wins over sent=true. A reason is lowercased and stripped,
// so "Rate Limited!" becomes "ratelimited", and is cut at 40 characters. A blank error counts as
// absent and leaves "link sent"; one of punctuation alone hides sent=true but gives no reason, so
// the plain step results.
const TypeSafeStepCase kTypeSafeStepCases[] = {
    {"CodeWinsOverError", "https://console.typesafe.ai/login?error=x&otp=true",
     Step{StepKind::codeEntry, {}}},
    {"PunctuationErrorIsOther", "https://console.typesafe.ai/login?error=%21%21&sent=true", Step{}},
    {"BlankErrorLeavesSent", "https://console.typesafe.ai/login?error=%20&sent=true",
     Step{StepKind::linkSent, {}}},
    {"ReasonKeepsLettersOnly", "https://console.typesafe.ai/login?error=Rate%20Limited!",
     Step{StepKind::refused, QStringLiteral("ratelimited")}},
    {"ReasonCutAtForty",
     "https://console.typesafe.ai/login?error=abcdefghijabcdefghijabcdefghijabcdefghijXXXXXXXXXX"
     "XXXXXXXXXX",
     Step{StepKind::refused, QStringLiteral("abcdefghijabcdefghijabcdefghijabcdefghij")}},
    {"PathCaseIgnored", "https://console.typesafe.ai/Login?sent=true",
     Step{StepKind::linkSent, {}}},
    {"PlainHttpIsOther", "http://console.typesafe.ai/login?sent=true", Step{}},
    {"OtherHostIsOther", "https://typesafe.ai/login?sent=true", Step{}},
    {"FirstOtpDecides", "https://console.typesafe.ai/login?otp=false&otp=true", Step{}},
    {"QueryNameIsExact", "https://console.typesafe.ai/login?OTP=true", Step{}},
    {"QueryValueAnyCase", "https://console.typesafe.ai/login?otp=TRUE",
     Step{StepKind::codeEntry, {}}},
    {"NestedLoginIsOther", "https://console.typesafe.ai/auth/login?otp=true", Step{}},
};

class TypeSafeStepTest : public ::quillmere::testing::TableTest<TypeSafeStepCase> {};

TABLE_TEST_P(TypeSafeStepTest, ReadsTheStepFromTheAddress)
{
    EXPECT_EQ(Step::fromPageURL(QUrl(QString::fromUtf8(GetParam().url)), TypeSafeHosts()),
              GetParam().expected);
}

INSTANTIATE_TABLE(Cases, TypeSafeStepTest, kTypeSafeStepCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The words for the record and for the user come from the same step; a refusal adds its reason to
// the record text.
TEST(TypeSafePageRulesTest, StepTexts)
{
    EXPECT_EQ(Step{}.logDescription(), QStringLiteral("sign-in page"));
    EXPECT_EQ((Step{StepKind::refused, QStringLiteral("x")}).logDescription(),
              QStringLiteral("refused: x"));
    EXPECT_EQ((Step{StepKind::codeEntry, {}}).hint(),
              QStringLiteral("Type the 6-digit code from TypeSafe’s email here, in this window."));
}

struct TypeSafeConsoleCase {
    const char* name;
    const char* url;
    bool console;
};

// A console page is one where asking for the session makes sense. The login page, /api and /auth
// are on the console host too but do not count, and neither does plain http or the bare domain.
// Host and path are compared without regard to case.
const TypeSafeConsoleCase kTypeSafeConsoleCases[] = {
    {"Root", "https://console.typesafe.ai", true},
    {"Usage", "https://CONSOLE.typesafe.ai/usage", true},
    {"Login", "https://console.typesafe.ai/login?returnTo=%2Fusage", false},
    {"Api", "https://console.typesafe.ai/api/me", false},
    {"AuthAnyCase", "https://console.typesafe.ai/Auth/callback", false},
    {"PlainHttp", "http://console.typesafe.ai/usage", false},
    {"OtherHost", "https://typesafe.ai/usage", false},
};

class TypeSafeConsolePageTest : public ::quillmere::testing::TableTest<TypeSafeConsoleCase> {};

TABLE_TEST_P(TypeSafeConsolePageTest, KnowsConsolePages)
{
    EXPECT_EQ(rules::isConsolePage(QUrl(QString::fromUtf8(GetParam().url)), TypeSafeHosts()),
              GetParam().console);
}

INSTANTIATE_TABLE(Cases, TypeSafeConsolePageTest, kTypeSafeConsoleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Takes the answer as raw text, so rows can also hold forms that typeSafeMe-style building would
// not give, such as a missing status. The quotes in a body are escaped because the body is JSON
// within a JSON string.
QVariant typeSafeAnswerText(const char* text)
{
    return QVariantMap{{QStringLiteral("text"), QString::fromUtf8(text)}};
}

// The shared result for answers that can be read but hold no usable session: another status, no
// status, or an ID that is empty or no string.
TypeSafeLoginError typeSafeUnavailable()
{
    return TypeSafeLoginError{TypeSafeLoginError::Kind::sessionUnavailable, {}, {}};
}

// The expected value is a variant: an identity, NotSignedIn or an error.
struct TypeSafeAnswerCase {
    const char* name;
    QVariant answer;
    rules::SessionAnswer expected;
};

// The ID is kept as sent, so " u1 " keeps its spaces, while labels are trimmed. The label is the
// name of the first active organisation, then human_name, then "TypeSafe". Only the first active
// organisation is looked at: if it has no name, the label falls back to "Ann" and not to the
// second one, "Later". A failure reported by the script itself keeps its own text, here
// "TypeError".
const TypeSafeAnswerCase kTypeSafeAnswerCases[] = {
    {"SignedIn",
     typeSafeAnswerText(R"({"status":200,"body":"{\"id\":\" u1 \",\"human_name\":\" Ann \"}"})"),
     rules::Identity{QStringLiteral(" u1 "), QStringLiteral("Ann")}},
    {"ActiveOrganisationName",
     typeSafeAnswerText(R"({"status":200,"body":"{\"id\":\"u\",\"human_name\":\"Ann\",)"
                        R"(\"org_memberships\":[{\"org\":{\"is_active\":false,\"name\":\"No\"}},)"
                        R"({\"org\":{\"is_active\":true,\"name\":\" Acme \"}}]}"})"),
     rules::Identity{QStringLiteral("u"), QStringLiteral("Acme")}},
    {"FirstActiveWithoutName",
     typeSafeAnswerText(R"({"status":200,"body":"{\"id\":\"u\",\"human_name\":\"Ann\",)"
                        R"(\"org_memberships\":[{\"org\":{\"is_active\":true}},)"
                        R"({\"org\":{\"is_active\":true,\"name\":\"Later\"}}]}"})"),
     rules::Identity{QStringLiteral("u"), QStringLiteral("Ann")}},
    {"BlankLabels",
     typeSafeAnswerText(R"({"status":200,"body":"{\"id\":\"u\",\"human_name\":\" \"}"})"),
     rules::Identity{QStringLiteral("u"), QStringLiteral("TypeSafe")}},
    {"NotSignedIn401", typeSafeAnswerText(R"({"status":401,"body":""})"), rules::NotSignedIn{}},
    {"NotSignedIn403", typeSafeAnswerText(R"({"status":403})"), rules::NotSignedIn{}},
    {"ServerError", typeSafeAnswerText(R"({"status":500,"body":"{}"})"), typeSafeUnavailable()},
    {"EmptyId", typeSafeAnswerText(R"({"status":200,"body":"{\"id\":\"\"}"})"),
     typeSafeUnavailable()},
    {"NumericId", typeSafeAnswerText(R"({"status":200,"body":"{\"id\":7}"})"),
     typeSafeUnavailable()},
    {"BodyArray", typeSafeAnswerText(R"({"status":200,"body":"[]"})"), typeSafeUnavailable()},
    {"StatusMissing", typeSafeAnswerText(R"({"body":"{}"})"), typeSafeUnavailable()},
    {"NoText", QVariant(QVariantMap{{QStringLiteral("text"), 5}}), typeSafeUnavailable()},
    {"ScriptFailed", QVariant(QVariantMap{{QStringLiteral("error"), QStringLiteral("TypeError")}}),
     TypeSafeLoginError{TypeSafeLoginError::Kind::other, {}, QStringLiteral("TypeError")}},
};

class TypeSafeAnswerTest : public ::quillmere::testing::TableTest<TypeSafeAnswerCase> {};

TABLE_TEST_P(TypeSafeAnswerTest, ReadsTheSessionAnswer)
{
    EXPECT_EQ(rules::sessionIdentity(GetParam().answer), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, TypeSafeAnswerTest, kTypeSafeAnswerCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A body of 42 gives an error of kind other, unlike the array in the table, which is valid JSON of
// the wrong shape and gives sessionUnavailable. The text comes from the parser, so the test only
// asks that there is one.
TEST(TypeSafePageRulesTest, BodyThatIsNoJsonIsTheParsersError)
{
    const rules::SessionAnswer answer =
        rules::sessionIdentity(typeSafeAnswerText(R"({"status":200,"body":"42"})"));
    const auto* error = std::get_if<TypeSafeLoginError>(&answer);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, TypeSafeLoginError::Kind::other);
    EXPECT_EQ(error->recordWord(), QStringLiteral("failed"));
    EXPECT_FALSE(error->description().isEmpty());
}

// Without an expiry the cookie has no end date, as a session cookie does. The value is "v"
// throughout, so a header shows by name which cookies were kept.
WebCookie typeSafeCookie(const char* name, const char* domain, std::optional<double> expiry = {})
{
    WebCookie cookie{QString::fromUtf8(name), QStringLiteral("v"), QString::fromUtf8(domain), {}};
    if (expiry) {
        cookie.expiresAt = base::Instant::fromSecondsSince1970(*expiry);
    }
    return cookie;
}

// At time 1000 the cookie that ended at 999 is dropped and the one ending at 1001 stays.
// Subdomains and a leading dot belong to the site; "nottypesafe.ai" only ends in the same letters
// and does not. The kept cookies stay in their given order.
TEST(TypeSafePageRulesTest, CookiesOfTheSiteDomainOnly)
{
    const base::Instant now = base::Instant::fromSecondsSince1970(1000);
    const QList<WebCookie> cookies = {
        typeSafeCookie("a", ".typesafe.ai"),        typeSafeCookie("b", "console.typesafe.ai"),
        typeSafeCookie("c", "accounts.google.com"), typeSafeCookie("d", "nottypesafe.ai"),
        typeSafeCookie("e", "typesafe.ai", 999),    typeSafeCookie("f", "typesafe.ai", 1001),
    };
    EXPECT_EQ(rules::cookieHeader(cookies, TypeSafeHosts(), now), QStringLiteral("a=v; b=v; f=v"));
    // With no cookie left the result is nullopt and not an empty header, so a caller can tell that
    // there is no session.
    EXPECT_EQ(rules::cookieHeader({typeSafeCookie("c", "google.com")}, TypeSafeHosts(), now),
              std::nullopt);
}

// One navigation with two expected verdicts: for loading it in the page itself and for a request
// to open it in a new window.
struct TypeSafeNavigationCase {
    const char* name;
    const char* url;
    bool mainFrame;
    bool linkClick;
    Nav navigation;
    NewWindow newWindow;
};

// A clicked https link to another site goes to the browser, but a redirect there stays in the
// window, so the mainFrame and linkClick flags matter as much as the address. Plain http is
// cancelled even on the console host. A data: address may load in a subframe but not in the main
// frame. "eviltypesafe.ai" counts as another site, since a host must equal the domain or end in a
// dot and the domain.
const TypeSafeNavigationCase kTypeSafeNavigationCases[] = {
    {"NoUrl", "", true, false, Nav::cancel, NewWindow::ignore},
    {"LinkToAnotherSite", "https://example.com/", true, true, Nav::openInBrowser,
     NewWindow::openInBrowser},
    {"RedirectToAnotherSite", "https://accounts.example.com/", true, false, Nav::allow,
     NewWindow::loadHere},
    {"LinkOnTheConsole", "https://console.typesafe.ai/usage", true, true, Nav::allow,
     NewWindow::loadHere},
    {"LinkOnTheDomainAnyCase", "https://TypeSafe.AI/", true, true, Nav::allow, NewWindow::loadHere},
    {"LookalikeIsAnotherSite", "https://eviltypesafe.ai/", true, true, Nav::openInBrowser,
     NewWindow::openInBrowser},
    {"PlainHttpLink", "http://console.typesafe.ai/", true, true, Nav::cancel, NewWindow::ignore},
    {"DataSubframe", "data:text/html,x", false, false, Nav::allow, NewWindow::ignore},
    {"DataMainFrame", "data:text/html,x", true, false, Nav::cancel, NewWindow::ignore},
    {"HttpSubframe", "http://widgets.example.com/", false, false, Nav::cancel, NewWindow::ignore},
};

class TypeSafeNavigationTest : public ::quillmere::testing::TableTest<TypeSafeNavigationCase> {};

TABLE_TEST_P(TypeSafeNavigationTest, DecidesWhereAPageLoads)
{
    const TypeSafeNavigationCase& c = GetParam();
    const WebNavigation navigation{QUrl(QString::fromUtf8(c.url)), c.mainFrame, c.linkClick};
    // The verdicts are checked separately because they can differ: a data: subframe is allowed in
    // place, yet the same address opens no new window.
    EXPECT_EQ(rules::navigationVerdict(navigation, TypeSafeHosts()), c.navigation);
    EXPECT_EQ(rules::newWindowVerdict(navigation, TypeSafeHosts()), c.newWindow);
}

INSTANTIATE_TABLE(Cases, TypeSafeNavigationTest, kTypeSafeNavigationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::typesafe
