#include "providers/common/GeminiQuotaService.h"

#include "platform/LogCapture.h"
#include "providers/ReplyTable.h"
#include "providers/gemini/GeminiTestFiles.h"
#include "support/TableTest.h"

#include <QCoroTask>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere::providers {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::ReplyHost;
using ErrorKind = GeminiQuotaError::Kind;
using Outcome = GeminiQuotaService::Outcome;

constexpr const char* kLoadPath = "/v1internal:loadCodeAssist";
constexpr const char* kQuotaPath = "/v1internal:retrieveUserQuota";
const base::Instant kQuotaNow = base::Instant::fromSecondsSince1970(1'800'000'000);

QString idTokenWith(const QByteArray& payload)
{
    return QStringLiteral("h.") +
           QString::fromLatin1(
               payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".s");
}

class GeminiQuotaServiceTest : public ::testing::Test {
protected:
    GeminiQuotaServiceTest()
    {
        touchSession(kQuotaNow - 300);
        writeCredentials(R"({"access_token":"ya29.token","expiry_date":)" +
                         QByteArray::number(qint64(kQuotaNow.milliseconds()) + 3'600'000) +
                         R"(,"refresh_token":"r1","id_token":")" +
                         idTokenWith(R"({"email":"dev@example.com"})").toUtf8() + "\"}");
        host.answer(kLoadPath, replies::json(R"({"cloudaicompanionProject":"proj-1",)"
                                             R"("currentTier":{"id":"standard-tier"}})"));
        host.answer(
            kQuotaPath,
            replies::json(R"({"buckets":[{"modelId":"gemini-2.5-pro","remainingFraction":0.4,)"
                          R"("resetTime":"2027-01-16T08:00:00Z"}]})"));
    }

    void write(const QString& relative, const QByteArray& bytes)
    {
        ASSERT_TRUE(quillmere::testing::writeGeminiFile(home.filePath(relative), bytes));
    }

    void touchSession(base::Instant modified)
    {
        ASSERT_TRUE(quillmere::testing::writeGeminiFile(
            home.filePath(QStringLiteral(".gemini/tmp/proj/chats/session-1.json")), "{}",
            modified));
    }

    void writeCredentials(const QByteArray& json)
    {
        write(QStringLiteral(".gemini/oauth_creds.json"), json);
    }

    Outcome fetch(base::Instant at = kQuotaNow) { return QCoro::waitFor(service.fetchQuota(at)); }

    int requestsTo(const char* path) const
    {
        int count = 0;
        for (const auto& request : host.requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

    QTemporaryDir home;
    ReplyHost host;
    GeminiQuotaService service{home.path(), GeminiHosts{host.base()}};
};

TEST_F(GeminiQuotaServiceTest, ActiveCliGetsItsQuota)
{
    const Outcome outcome = fetch();
    ASSERT_TRUE(outcome.result.has_value());
    ASSERT_EQ(outcome.result->modelQuotas.size(), 1);
    const GeminiModelQuota& row = outcome.result->modelQuotas.front();
    EXPECT_EQ(row.modelId, QStringLiteral("gemini-2.5-pro"));
    EXPECT_DOUBLE_EQ(row.usedPercent, 60.0);
    EXPECT_DOUBLE_EQ(row.remainingPercent, 40.0);
    EXPECT_EQ(row.resetTime, base::Instant::fromIso8601(u"2027-01-16T08:00:00Z"));
    EXPECT_EQ(outcome.result->email, QStringLiteral("dev@example.com"));
    EXPECT_EQ(outcome.result->tier, QStringLiteral("Pro"));
    const auto requests = host.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, R"({"metadata":{"ideType":"GEMINI_CLI","pluginType":"GEMINI"}})");
    EXPECT_EQ(requests[1].body, R"({"project": "proj-1"})");
    EXPECT_EQ(requests[1].header("authorization"), "Bearer ya29.token");
    EXPECT_EQ(requests[1].header("content-type"), "application/json");
}

TEST_F(GeminiQuotaServiceTest, BothRequestsSetOnlyTheTokenAndContentType)
{
    ASSERT_TRUE(fetch().result.has_value());
    const auto requests = host.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::vector<std::string> expected{"authorization", "content-type"};
    EXPECT_EQ(requests[0].ownHeaderNames(), expected); // no agent of ours
    EXPECT_EQ(requests[1].ownHeaderNames(), expected);
}

TEST_F(GeminiQuotaServiceTest, IdleCliIsNotAsked)
{
    touchSession(kQuotaNow - 1800);
    writeCredentials("not even json");
    EXPECT_EQ(fetch(), Outcome{});
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(GeminiQuotaServiceTest, AsksAtMostEveryThirtyMinutesAndLoadsTheProjectOnce)
{
    ASSERT_TRUE(fetch().result.has_value());
    touchSession(kQuotaNow + 600);
    EXPECT_EQ(fetch(kQuotaNow + 600), Outcome{});
    touchSession(kQuotaNow + 1799);
    EXPECT_EQ(fetch(kQuotaNow + 1799), Outcome{});
    EXPECT_TRUE(fetch(kQuotaNow + 1800).result.has_value());
    EXPECT_EQ(requestsTo(kLoadPath), 1);
    EXPECT_EQ(requestsTo(kQuotaPath), 2);
}

TEST_F(GeminiQuotaServiceTest, FailedLoadIsTriedAgainNextTime)
{
    host.answer(kLoadPath, replies::serverError());
    ASSERT_TRUE(fetch().result.has_value());
    EXPECT_EQ(host.requests().back().body, "{}");
    touchSession(kQuotaNow + 1800);
    ASSERT_TRUE(fetch(kQuotaNow + 1800).result.has_value());
    EXPECT_EQ(requestsTo(kLoadPath), 2);
}

TEST_F(GeminiQuotaServiceTest, OtherAccountForgetsProjectTierAndEmail)
{
    ASSERT_TRUE(fetch().result.has_value());
    writeCredentials(R"({"access_token":"ya29.other","refresh_token":"r2","id_token":")" +
                     idTokenWith(R"({"email":"second@example.com"})").toUtf8() + "\"}");
    host.answer(kLoadPath, replies::json(R"({"cloudaicompanionProject":{"projectId":"proj-2"},)"
                                         R"("currentTier":{"id":"free-tier"}})"));
    touchSession(kQuotaNow + 1800);
    const Outcome second = fetch(kQuotaNow + 1800);
    ASSERT_TRUE(second.result.has_value());
    EXPECT_EQ(second.result->email, QStringLiteral("second@example.com"));
    EXPECT_EQ(second.result->tier, QStringLiteral("Free"));
    EXPECT_EQ(host.requests().back().body, R"({"project": "proj-2"})");
}

struct GeminiCredentialCase {
    const char* name;
    const char* settings;    // nullptr: no settings file
    const char* credentials; // nullptr: no credentials file
    GeminiQuotaError error;
    const char* text;
};

const GeminiCredentialCase kGeminiCredentialCases[] = {
    {"OtherAuthType",
     R"({"security":{"auth":{"selectedType":"vertex-ai"}}})",
     R"({"access_token":"t"})",
     {ErrorKind::unsupportedAuthType, QStringLiteral("vertex-ai")},
     "Unsupported auth type: vertex-ai"},
    {"NoCredentials",
     nullptr,
     nullptr,
     {ErrorKind::notLoggedIn, {}},
     "Not logged in to Gemini CLI"},
    {"NoAccessToken",
     nullptr,
     R"({"refresh_token":"r"})",
     {ErrorKind::notLoggedIn, {}},
     "Not logged in to Gemini CLI"},
    {"ExpiresInThirtySeconds",
     nullptr,
     R"({"access_token":"t","expiry_date":1800000030000})",
     {ErrorKind::tokenExpired, {}},
     "Gemini CLI's sign-in has expired. Run gemini to renew it."},
    {"NotAnObject",
     nullptr,
     "[1]",
     {ErrorKind::parseFailed, QStringLiteral("Invalid credentials file")},
     "Parse error: Invalid credentials file"},
    {"CutFile",
     nullptr,
     R"({"access_token":"t)",
     {ErrorKind::parseFailed, QStringLiteral("Invalid credentials file")},
     "Parse error: Invalid credentials file"},
};

class GeminiCredentialTest : public ::quillmere::testing::TableTest<GeminiCredentialCase> {};

TABLE_TEST_P(GeminiCredentialTest, RefusesBeforeAnyRequest)
{
    const GeminiCredentialCase& c = GetParam();
    QTemporaryDir home;
    const auto put = [&home](const char* relative, const char* bytes) {
        ASSERT_TRUE(quillmere::testing::writeGeminiFile(home.filePath(QString::fromUtf8(relative)),
                                                        bytes, kQuotaNow));
    };
    put(".gemini/tmp/p/chats/session-1.json", "{}");
    if (c.settings) {
        put(".gemini/settings.json", c.settings);
    }
    if (c.credentials) {
        put(".gemini/oauth_creds.json", c.credentials);
    }
    ReplyHost host;
    GeminiQuotaService service(home.path(), GeminiHosts{host.base()});
    const Outcome outcome = QCoro::waitFor(service.fetchQuota(kQuotaNow));
    EXPECT_EQ(outcome.result, std::nullopt);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(*outcome.error, c.error);
    EXPECT_EQ(outcome.error->text().toStdString(), c.text);
    EXPECT_TRUE(host.requests().empty());
}

INSTANTIATE_TABLE(Cases, GeminiCredentialTest, kGeminiCredentialCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct GeminiQuotaReplyCase {
    const char* name;
    quillmere::testing::CannedReply reply;
    std::optional<GeminiQuotaError> error;
};

const GeminiQuotaReplyCase kGeminiQuotaReplyCases[] = {
    {"LicenseInCapitals", replies::json(R"({"error":"No VALID LICENSE here"})", 403),
     GeminiQuotaError{ErrorKind::accountNotEligible, {}}},
    {"Forbidden", replies::forbidden(),
     GeminiQuotaError{ErrorKind::refused,
                      QStringLiteral("Couldn't load Gemini usage (HTTP 403).")}},
    {"Unauthorized", replies::unauthorized(),
     GeminiQuotaError{ErrorKind::refused,
                      QStringLiteral("Couldn't load Gemini usage (HTTP 401).")}},
    {"RateLimited", replies::rateLimited(),
     GeminiQuotaError{ErrorKind::apiError,
                      QStringLiteral("Couldn't load Gemini usage (HTTP 429).")}},
    // A page that is not JSON says nothing about the quota: the last rows stay.
    {"HtmlPage", replies::html(),
     GeminiQuotaError{ErrorKind::apiError,
                      QStringLiteral("Couldn't load Gemini usage (invalid response).")}},
};

class GeminiQuotaReplyTest : public GeminiQuotaServiceTest,
                             public ::quillmere::testing::TableRow<GeminiQuotaReplyCase> {};

TABLE_TEST_P(GeminiQuotaReplyTest, ReplyBecomesItsSentence)
{
    const GeminiQuotaReplyCase& c = GetParam();
    host.answer(kQuotaPath, c.reply);
    const Outcome outcome = fetch();
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.result, std::nullopt); // no reading to replace the last one with
}

INSTANTIATE_TABLE(Cases, GeminiQuotaReplyTest, kGeminiQuotaReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GeminiQuotaServiceTest, RefusedReplyIsAConsoleLineWithoutItsBody)
{
    host.answer(kQuotaPath, replies::json(R"({"error":"dev@example.com has no license"})", 403));
    QStringList lines;
    {
        const platform::LogCapture console("quillmere.console");
        fetch();
        lines = console.messages();
    }
    EXPECT_EQ(lines, QStringList{QStringLiteral("[Gemini] Quota HTTP 403")});
}

TEST_F(GeminiQuotaServiceTest, UnreachableHostIsATransportFailure)
{
    GeminiQuotaService unreachable(home.path(), GeminiHosts{QStringLiteral("http://127.0.0.1:1")});
    const Outcome outcome = QCoro::waitFor(unreachable.fetchQuota(kQuotaNow));
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->text(),
              QStringLiteral("Couldn't reach Google to load Gemini usage. Check your connection."));
    // The attempt counts: the next ask waits its 30 minutes.
    EXPECT_EQ(QCoro::waitFor(unreachable.fetchQuota(kQuotaNow + 60)), Outcome{});
}

TEST(GeminiBucketsTest, MergesClampsAndSorts)
{
    const GeminiQuotaService::Buckets buckets = GeminiQuotaService::parseBuckets(
        R"({"buckets":[{"modelId":"a","remainingFraction":0.4,"resetTime":"2027-01-01T00:00:00Z"},)"
        R"({"modelId":"b"},{"modelId":""},{"remainingFraction":0},"x",)"
        R"({"modelId":"a","remainingFraction":0.1,"resetTime":"2027-01-02T00:00:00.250Z"},)"
        R"({"modelId":"c","remainingFraction":-3,"resetTime":"soon"}]})");
    EXPECT_EQ(buckets.error, std::nullopt);
    ASSERT_EQ(buckets.rows.size(), 3);
    EXPECT_EQ(buckets.rows[0].modelId, QStringLiteral("c"));
    EXPECT_EQ(buckets.rows[0].usedPercent, 100.0); // clamped, not 400
    EXPECT_EQ(buckets.rows[0].resetTime, std::nullopt);
    EXPECT_EQ(buckets.rows[1].modelId, QStringLiteral("a"));
    EXPECT_DOUBLE_EQ(buckets.rows[1].usedPercent, 90.0);
    EXPECT_EQ(buckets.rows[1].resetTime, base::Instant::fromIso8601(u"2027-01-02T00:00:00.250Z"));
    EXPECT_EQ(buckets.rows[2].modelId, QStringLiteral("b"));
    EXPECT_EQ(buckets.rows[2].usedPercent, 0.0);
}

TEST(GeminiBucketsTest, EveryModelSpentIsDegenerate)
{
    const auto two = GeminiQuotaService::parseBuckets(
        R"({"buckets":[{"modelId":"a","remainingFraction":0},{"modelId":"b","remainingFraction":0}]})");
    ASSERT_TRUE(two.error.has_value());
    EXPECT_EQ(
        two.error->text(),
        QStringLiteral("Parse error: Degenerate quota response (all buckets at 0 remaining)"));
    const auto one =
        GeminiQuotaService::parseBuckets(R"({"buckets":[{"modelId":"a","remainingFraction":0}]})");
    EXPECT_EQ(one.error, std::nullopt);
    EXPECT_EQ(one.rows.size(), 1);
    EXPECT_TRUE(GeminiQuotaService::parseBuckets("<html>").rows.isEmpty());
}

TEST(GeminiBucketsTest, APageThatIsNotJsonIsAnErrorNotAnEmptyReading)
{
    const auto page = GeminiQuotaService::parseBuckets("<html><body>Sign in</body></html>");
    ASSERT_TRUE(page.error.has_value());
    EXPECT_EQ(page.error->text(), QStringLiteral("Couldn't load Gemini usage (invalid response)."));
    // Buckets of another type than a list are no more readable than a page.
    for (const char* reply : {R"({"buckets":{"gemini-2.5-pro":"0.58"}})", R"({"buckets":null})"}) {
        const auto mistyped = GeminiQuotaService::parseBuckets(reply);
        ASSERT_TRUE(mistyped.error.has_value()) << reply;
        EXPECT_EQ(mistyped.error->text(),
                  QStringLiteral("Couldn't load Gemini usage (invalid response)."));
        EXPECT_TRUE(mistyped.rows.isEmpty());
    }
    // An object without buckets is an account without quotas: no rows, no error.
    const auto none = GeminiQuotaService::parseBuckets("{}");
    EXPECT_EQ(none.error, std::nullopt);
    EXPECT_TRUE(none.rows.isEmpty());
}

TEST(GeminiIdTokenTest, ReadsTheEmailOfAUrlSafePayload)
{
    // The payload's base64 holds a "-" of the URL-safe alphabet.
    EXPECT_EQ(GeminiQuotaService::emailOfIdToken(idTokenWith(R"({"email":"a@b.c","n":"~~~?"})")),
              QStringLiteral("a@b.c"));
    EXPECT_EQ(GeminiQuotaService::emailOfIdToken(QStringLiteral("one")), std::nullopt);
    EXPECT_EQ(GeminiQuotaService::emailOfIdToken(idTokenWith(R"({"sub":"1"})")), std::nullopt);
}

} // namespace
} // namespace quillmere::providers
