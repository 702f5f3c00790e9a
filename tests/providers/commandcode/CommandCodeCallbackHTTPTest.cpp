/*
 * Exercises the HTTP side of a local sign-in callback in two stages: the static parse classifies
 * raw bytes and may yield a request, then respond turns that request into reply bytes plus an
 * optional event. One table covers parse results and another covers routes, while single tests pin
 * exact bytes, header rules and encoding. An Http object keeps state between calls, since a form
 * post has to come before the landing request that uses it up, so each test that calls respond
 * builds its own object.
 */
#include "providers/commandcode/CommandCodeCallbackHTTP.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::providers::commandcode {
namespace {

using Http = CommandCodeCallbackHTTP;
using Kind = Http::ParseKind;

// Order matters: the first entry is what Access-Control-Allow-Origin carries when a request has no
// Origin header or one that is not listed here. A listed origin is echoed back.
const QStringList kOrigins{QStringLiteral("https://commandcode.ai"),
                           QStringLiteral("https://staging.commandcode.ai")};
// The request bytes below spell this value out as state-123, so changing it here alone would turn
// the accepted rows into 403 replies.
const QString kState = QStringLiteral("state-123");

struct ParseCase {
    const char* name;
    QByteArray bytes;
    Kind kind;
};

// Limits are tested on both sides: 16384 bytes without a blank line still wait for more, 16385 are
// invalid; a declared length of 10000 passes, 10001 is tooLarge before a single body byte has
// come. The twenty-digit length does not fit in 64 bits, yet must give tooLarge rather than
// invalid, which is the result for lengths such as -1 or ten. Three body bytes out of a declared
// five are incomplete, not an error.
const ParseCase kParseCases[] = {
    {"HeadAtTheLimitWaits", QByteArray(16384, 'a'), Kind::incomplete},
    {"HeadOverTheLimitIsDropped", QByteArray(16385, 'a'), Kind::invalid},
    {"LengthAtTheLimit",
     "POST /callback HTTP/1.1\r\nContent-Length: 10000\r\n\r\n" + QByteArray(10000, 'x'),
     Kind::request},
    {"LengthOverTheLimitAtOnce", "POST /callback HTTP/1.1\r\ncontent-length: 10001\r\n\r\n",
     Kind::tooLarge},
    {"HugeLength", "POST /callback HTTP/1.1\r\ncontent-length: 99999999999999999999\r\n\r\n",
     Kind::tooLarge},
    {"NegativeLength", "POST /callback HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Kind::invalid},
    {"TextLength", "POST /callback HTTP/1.1\r\nContent-Length: ten\r\n\r\n", Kind::invalid},
    {"BodyStillComing", "POST /callback HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc",
     Kind::incomplete},
    {"MethodOnly", "GET\r\n\r\n", Kind::invalid},
    {"HeadNotUtf8", "GET /\xff HTTP/1.1\r\n\r\n", Kind::invalid},
};

class CallbackParseTest : public ::quillmere::testing::TableTest<ParseCase> {};

TABLE_TEST_P(CallbackParseTest, Classifies)
{
    EXPECT_EQ(Http::parse(GetParam().bytes).kind, GetParam().kind);
}

INSTANTIATE_TABLE(Cases, CallbackParseTest, kParseCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CallbackHTTPTest, ParsesMethodPathQueryHeadersAndBody)
{
    // The input packs in the edge cases: a lower-case method is raised to POST, the first of two a
    // values wins while the last of two X-One headers wins, and a header line without a colon is
    // skipped. In the query a plus sign stays a plus, unlike in a form body. Content-Length 3 cuts
    // abcdef to abc.
    const Http::Parse parsed =
        Http::parse("post /callback%20x?a=1&a=2&plus=a+b&empty&esc=%2B HTTP/1.1\r\nX-One: first\r\n"
                    "x-one:  second \t\r\nContent-Length: 3\r\nno colon here\r\n\r\nabcdef");
    // Has to be an ASSERT, because the next statement dereferences the optional request, which
    // holds a value only if parsing completed.
    ASSERT_EQ(parsed.kind, Kind::request);
    const Http::Request& request = *parsed.request;
    EXPECT_EQ(request.method, QByteArrayLiteral("POST"));
    EXPECT_EQ(request.path, QStringLiteral("/callback x"));
    EXPECT_EQ(request.query,
              (QMap<QString, QString>{{QStringLiteral("a"), QStringLiteral("1")},
                                      {QStringLiteral("plus"), QStringLiteral("a+b")},
                                      {QStringLiteral("empty"), QString()},
                                      {QStringLiteral("esc"), QStringLiteral("+")}}));
    EXPECT_EQ(request.headers.value(QStringLiteral("x-one")), QStringLiteral("second"));
    EXPECT_EQ(request.body, QByteArrayLiteral("abc"));
}

// Precondition: the bytes form one whole valid request. The optional is dereferenced unchecked, so
// input that parses as incomplete, invalid or tooLarge must not be passed in.
Http::Request requestOf(const QByteArray& bytes)
{
    return *Http::parse(bytes).request;
}

TEST(CallbackHTTPTest, NotFoundReplyIsExactlyTheseBytes)
{
    Http http(kState, kOrigins);
    // The whole reply is compared, so header order and spacing count too. Without an Origin header
    // the first allowed origin is used, and 37 is the byte count of the JSON body.
    const Http::Reply reply = http.respond(requestOf("GET /elsewhere HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(reply.bytes,
              QByteArrayLiteral("HTTP/1.1 404 Not Found\r\n"
                                "Access-Control-Allow-Headers: Content-Type\r\n"
                                "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                                "Access-Control-Allow-Origin: https://commandcode.ai\r\n"
                                "Connection: close\r\n"
                                "Content-Length: 37\r\n"
                                "Content-Type: application/json\r\n"
                                "\r\n"
                                R"({"success":false,"error":"Not found"})"));
    EXPECT_FALSE(reply.event);
}

TEST(CallbackHTTPTest, PreflightEchoesTheStagingOriginAndPrivateNetworkOnlyWhenExact)
{
    Http http(kState, kOrigins);
    const Http::Reply exact = http.respond(
        requestOf("OPTIONS /callback HTTP/1.1\r\nOrigin: https://staging.commandcode.ai\r\n"
                  "Access-Control-Request-Private-Network: true\r\n\r\n"));
    EXPECT_EQ(exact.bytes,
              QByteArrayLiteral("HTTP/1.1 204 No Content\r\n"
                                "Access-Control-Allow-Headers: Content-Type\r\n"
                                "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                                "Access-Control-Allow-Origin: https://staging.commandcode.ai\r\n"
                                "Access-Control-Allow-Private-Network: true\r\n"
                                "Connection: close\r\n"
                                "Content-Length: 0\r\n\r\n"));
    // TRUE in capitals does not count as true, so the private network header must be absent. The
    // unlisted origin is not echoed; the reply names the first allowed origin instead.
    const Http::Reply capitals =
        http.respond(requestOf("OPTIONS /x HTTP/1.1\r\nOrigin: https://evil.example\r\n"
                               "Access-Control-Request-Private-Network: TRUE\r\n\r\n"));
    EXPECT_FALSE(capitals.bytes.contains("Private-Network"));
    EXPECT_TRUE(capitals.bytes.contains("Allow-Origin: https://commandcode.ai\r\n"));
}

struct RouteCase {
    const char* name;
    QByteArray request;
    const char* statusLine;
    // Searched for in the entire reply, headers included, which is how the FormRedirects row can
    // check its Location line.
    const char* bodyPart; // a piece of the body the reply must hold
    // Holds nullopt where the reply must report nothing, as in the rows with a wrong state or
    // missing fields.
    std::optional<Http::Event> event;
};

// The immediate flag is true for keys arriving by query or JSON and false for form posts, whose
// 303 sends the browser on to a landing page that reports its own event later.
Http::Event received(const char* key, std::optional<QString> user, bool immediate)
{
    return {Http::EventKind::received, Http::Credential{QString::fromUtf8(key), std::move(user)},
            immediate};
}

// Carries no credential, and immediate stays false even for query and JSON requests. It must stay
// above kRouteCases, which copies it while the file's constants are initialised in order of
// declaration.
const Http::Event kDenied{Http::EventKind::denied, {}, false};

// Adds a charset parameter, so the media type has to be recognised with parameters attached. The
// length is computed from the body; a larger number would leave the request incomplete and break
// requestOf.
QByteArray form(const QByteArray& body)
{
    return "POST /callback HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded; "
           "charset=x\r\n"
           "Content-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Mixed case in the media type and a lower-case header name check that neither comparison depends
// on case.
QByteArray json(const QByteArray& body)
{
    return "POST /callback HTTP/1.1\r\ncontent-type: Application/JSON\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Several rows differ in one detail that changes the result. A key without state gives 400, but a
// wrong state gives 403, as does an error without state. An empty error in a query is ignored,
// whereas a null error in JSON counts as a denial. In forms, k+1%21 decodes to "k 1!", but a
// malformed escape keeps the whole value as sent, so k+%zz even retains its plus; of two apiKey
// fields the first wins. User names are escaped in the page and reported raw in the event.
const RouteCase kRouteCases[] = {
    {"QueryKey", "GET /callback?apiKey=%20k1%20&state=state-123&userName=Ada HTTP/1.1\r\n\r\n",
     "HTTP/1.1 200 OK", "Signed in as Ada.", received("k1", QStringLiteral("Ada"), true)},
    {"QueryWrongState", "GET /callback?apiKey=k1&state=nope HTTP/1.1\r\n\r\n",
     "HTTP/1.1 403 Forbidden", "Invalid state token", std::nullopt},
    {"QueryKeyWithoutState", "GET /callback?apiKey=k1 HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request",
     "Invalid request", std::nullopt},
    {"QueryBlankKey", "GET /callback?apiKey=%20%20&state=state-123 HTTP/1.1\r\n\r\n",
     "HTTP/1.1 400 Bad Request", "Invalid request", std::nullopt},
    {"QueryAccessDenied", "GET /callback?error=access_denied&state=state-123 HTTP/1.1\r\n\r\n",
     "HTTP/1.1 200 OK", "Sign-in cancelled", kDenied},
    {"QueryOtherError", "GET /callback?error=boom&state=state-123 HTTP/1.1\r\n\r\n",
     "HTTP/1.1 200 OK", "Sign-in failed", kDenied},
    {"QueryErrorWrongState", "GET /callback?error=boom HTTP/1.1\r\n\r\n", "HTTP/1.1 403 Forbidden",
     "Invalid state token", std::nullopt},
    {"QueryEmptyErrorIgnored", "GET /callback?error=&apiKey=k&state=state-123 HTTP/1.1\r\n\r\n",
     "HTTP/1.1 200 OK", "Signed in.", received("k", std::nullopt, true)},
    {"QueryWithoutFields", "GET /callback?x=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed",
     "Return to Quillmere", std::nullopt},
    {"MarkupInUserNameEscaped",
     "GET /callback?apiKey=k&state=state-123&userName=%3Cb%3E%22x%27%26 HTTP/1.1\r\n\r\n",
     "HTTP/1.1 200 OK", "as &lt;b&gt;&quot;x&#39;&amp;.",
     received("k", QStringLiteral("<b>\"x'&"), true)},
    {"FormRedirects", form("apiKey=k+1%21&state=state-123&userName=Ada+L"),
     "HTTP/1.1 303 See Other", "Location: /callback/complete?state=state-123",
     received("k 1!", QStringLiteral("Ada L"), false)},
    {"FormMalformedEscapeKeptAsSent", form("apiKey=k+%zz&state=state-123"),
     "HTTP/1.1 303 See Other", "", received("k+%zz", std::nullopt, false)},
    {"FormLeadingEqualsIgnored", form("=x&&apiKey=k&state=state-123&apiKey=second"),
     "HTTP/1.1 303 See Other", "", received("k", std::nullopt, false)},
    {"FormLeadingEqualsBeforeAPair", form("==apiKey=k&state=state-123"), "HTTP/1.1 303 See Other",
     "", received("k", std::nullopt, false)},
    {"FormEmpty", form(""), "HTTP/1.1 400 Bad Request", "Invalid request", std::nullopt},
    {"JsonKey", json(R"({"apiKey":" k2 ","state":"state-123","userName":"Bo"})"), "HTTP/1.1 200 OK",
     R"({"success":true})", received("k2", QStringLiteral("Bo"), true)},
    {"JsonNullErrorDenies", json(R"({"error":null,"state":"state-123"})"), "HTTP/1.1 200 OK",
     R"({"success":true})", kDenied},
    {"JsonErrorWrongState", json(R"({"error":"x","state":"nope"})"), "HTTP/1.1 403 Forbidden",
     "Invalid state token", std::nullopt},
    {"JsonKeyWithoutState", json(R"({"apiKey":"k"})"), "HTTP/1.1 400 Bad Request",
     "Missing required fields", std::nullopt},
    {"JsonBlankKey", json(R"({"apiKey":"  ","state":"state-123"})"), "HTTP/1.1 400 Bad Request",
     "Missing required fields", std::nullopt},
    {"JsonNotJson", json("not json"), "HTTP/1.1 400 Bad Request", "Invalid JSON", std::nullopt},
    {"OtherMediaType", "POST /callback HTTP/1.1\r\nContent-Type: text/plain\r\n\r\n",
     "HTTP/1.1 415 Unsupported Media Type", "Unsupported content type", std::nullopt},
    {"OtherMethod", "PUT /callback HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed",
     "Method not allowed. Use POST.", std::nullopt},
    {"LandingWithoutPending", "GET /callback/complete?state=state-123 HTTP/1.1\r\n\r\n",
     "HTTP/1.1 404 Not Found", "Return to Quillmere", std::nullopt},
    {"LandingWrongState", "GET /callback/complete?state=x HTTP/1.1\r\n\r\n",
     "HTTP/1.1 403 Forbidden", "Invalid state token", std::nullopt},
};

class CallbackRouteTest : public ::quillmere::testing::TableTest<RouteCase> {};

TABLE_TEST_P(CallbackRouteTest, RepliesAndReports)
{
    const RouteCase& c = GetParam();
    // A new object per row keeps a form post in one row from leaving a pending landing for
    // another, which LandingWithoutPending relies on.
    Http http(kState, kOrigins);
    const Http::Reply reply = http.respond(requestOf(c.request));
    EXPECT_TRUE(reply.bytes.startsWith(QByteArray(c.statusLine) + "\r\n"))
        << reply.bytes.constData();
    EXPECT_TRUE(reply.bytes.contains(c.bodyPart)) << reply.bytes.constData();
    EXPECT_EQ(reply.event, c.event);
}

INSTANTIATE_TABLE(Cases, CallbackRouteTest, kRouteCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CallbackHTTPTest, FormPostThenLandingThenNothing)
{
    Http http(kState, kOrigins);
    // The reply is dropped on purpose: the call matters for what it leaves behind, the user name
    // that the landing page shows next.
    http.respond(requestOf(form("apiKey=k&state=state-123&userName=Ada")));
    const QByteArray landing = "GET /callback/complete?state=state-123 HTTP/1.1\r\n\r\n";
    const Http::Reply first = http.respond(requestOf(landing));
    EXPECT_TRUE(first.bytes.contains("Signed in as Ada."));
    EXPECT_TRUE(first.bytes.contains("Cache-Control: no-store"));
    EXPECT_EQ(first.event, (Http::Event{Http::EventKind::landingServed, {}, false}));
    // The first landing used up the pending sign-in, so the same request with the same valid state
    // now gets 404.
    EXPECT_TRUE(http.respond(requestOf(landing)).bytes.startsWith("HTTP/1.1 404"));
}

TEST(CallbackHTTPTest, ContentLengthCountsBytes)
{
    // The text is one character but two bytes in UTF-8. Counting characters would announce 1 and
    // make a client cut the body short.
    const QByteArray reply = Http::makeResponse(200, {}, QStringLiteral("é"), std::nullopt);
    EXPECT_TRUE(reply.contains("Content-Length: 2\r\n"));
}

TEST(CallbackHTTPTest, EncodesAllButLettersDigitsAndFourMarks)
{
    // The accented letter passes through unescaped, so letters here are not limited to ASCII; the
    // space, slash, plus and ampersand become percent escapes.
    EXPECT_EQ(Http::encodeUnreserved(QStringLiteral("aZ9-._~ /+&é")),
              QStringLiteral("aZ9-._~%20%2F%2B%26é"));
}

} // namespace
} // namespace quillmere::providers::commandcode
