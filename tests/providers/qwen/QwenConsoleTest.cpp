#include "providers/qwen/QwenConsole.h"

#include "support/TableTest.h"

#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace quillmere::providers::qwen {
namespace {

using QwenConsole::Region;

struct QwenPasteCase {
    const char* name;
    std::optional<QString> paste;
    std::optional<QString> expected;
};

const QwenPasteCase kQwenPasteCases[] = {
    {"Nothing", std::nullopt, std::nullopt},
    {"Blank", QStringLiteral("   \n "), std::nullopt},
    {"PlainHeader", QStringLiteral(" a=1; b=2 "), QStringLiteral("a=1; b=2")},
    {"CurlHeaderInSingleQuotes",
     QStringLiteral("curl 'https://x' -H 'accept: */*' -H 'Cookie:  a=1; b=2 ' --compressed"),
     QStringLiteral("a=1; b=2")},
    {"CurlCookieOptionInDoubleQuotes", QStringLiteral("curl \"https://x\" -b \"cna=9; t=2\""),
     QStringLiteral("cna=9; t=2")},
    {"CurlLongCookieOption", QStringLiteral("curl 'https://x' --cookie 'k=v'"),
     QStringLiteral("k=v")},
    {"HeaderNameAnyCase", QStringLiteral("  COOKIE:   a=1"), QStringLiteral("a=1")},
    {"WrappedInDoubleQuotes", QStringLiteral("\"a=1; b=2\""), QStringLiteral("a=1; b=2")},
    {"WrappedInSingleQuotes", QStringLiteral("'a=1'"), QStringLiteral("a=1")},
    {"OneQuoteAlone", QStringLiteral("\""), std::nullopt},
    {"NoPair", QStringLiteral("just words"), std::nullopt},
};

class QwenPasteTest : public ::quillmere::testing::TableTest<QwenPasteCase> {};

TABLE_TEST_P(QwenPasteTest, NormalizesThePaste)
{
    EXPECT_EQ(QwenConsole::normalizedCookie(GetParam().paste), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, QwenPasteTest, kQwenPasteCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct QwenRecognitionCase {
    const char* name;
    const char* text;
    bool consoleCookie;
    bool apiKey;
};

const QwenRecognitionCase kQwenRecognitionCases[] = {
    {"TicketAndIdentity", "login_aliyunid_ticket=t; login_aliyunid_pk=1", true, false},
    {"TicketInCapitals", "LOGIN_ALIYUNID_TICKET=t; login_current_pk=1", true, false},
    {"TicketWithoutIdentity", "login_aliyunid_ticket=t; cna=1", false, false},
    {"IdentityWithoutTicket", "login_aliyunid=x", false, false},
    {"ApiKey", " sk-abcdef ", false, true},
    {"ApiKeyCapitals", "SK-abc", false, true},
    {"ApiKeyWithMoreCookies", "sk-abc; cna=1", false, false},
};

class QwenRecognitionTest : public ::quillmere::testing::TableTest<QwenRecognitionCase> {};

TABLE_TEST_P(QwenRecognitionTest, TellsCookiesFromKeys)
{
    const QwenRecognitionCase& c = GetParam();
    EXPECT_EQ(QwenConsole::looksLikeConsoleCookie(QString::fromUtf8(c.text)), c.consoleCookie);
    EXPECT_EQ(QwenConsole::looksLikeAPIKey(QString::fromUtf8(c.text)), c.apiKey);
}

INSTANTIATE_TABLE(Cases, QwenRecognitionTest, kQwenRecognitionCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(QwenConsoleTest, FirstPairOfANameDecides)
{
    const QString cookie = QStringLiteral("A=; a=2; Sec_Token=s");
    EXPECT_EQ(QwenConsole::cookieValue(QStringLiteral("a"), cookie), std::nullopt);
    EXPECT_EQ(QwenConsole::cookieValue(QStringLiteral("sec_token"), cookie), QStringLiteral("s"));
    EXPECT_EQ(QwenConsole::cookieValue(QStringLiteral("cna"), cookie), std::nullopt);
}

TEST(QwenConsoleTest, ErrorTexts)
{
    EXPECT_TRUE(QwenConsole::looksLikeTokenProblem(QStringLiteral("E"),
                                                   QStringLiteral("Invalid Token given")));
    EXPECT_FALSE(QwenConsole::looksLikeTokenProblem(
        QStringLiteral("E"), QStringLiteral("invalid token, session expired")));
    EXPECT_TRUE(QwenConsole::looksSignedOut(QStringLiteral("NotLogined"), QString()));
    EXPECT_FALSE(QwenConsole::looksSignedOut(QStringLiteral("E"), QStringLiteral("busy")));
}

struct QwenPageCase {
    const char* name;
    const char* page;
    std::optional<QString> token;
};

const QwenPageCase kQwenPageCases[] = {
    {"QueryParameter", "<a href='/x?a=1&sec_token=ab-C_9'>", QStringLiteral("ab-C_9")},
    {"JsonMember", R"(var c = {"sec_token" : "tok 1"};)", QStringLiteral("tok 1")},
    {"Assignment", "window.sec_token = 'tok2';", QStringLiteral("tok2")},
    {"CamelCase", R"(secToken: "tok3")", QStringLiteral("tok3")},
    {"BlankValueGoesOn", R"("sec_token":" ", secToken='tok4')", QStringLiteral("tok4")},
    {"None", "<html>sign in</html>", std::nullopt},
};

class QwenPageTest : public ::quillmere::testing::TableTest<QwenPageCase> {};

TABLE_TEST_P(QwenPageTest, FindsTheToken)
{
    EXPECT_EQ(QwenConsole::secToken(QString::fromUtf8(GetParam().page)), GetParam().token);
}

INSTANTIATE_TABLE(Cases, QwenPageTest, kQwenPageCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

QJsonObject qwenFormParameters(const QByteArray& body)
{
    const QUrlQuery query(QString::fromUtf8(body));
    return QJsonDocument::fromJson(
               query.queryItemValue(QStringLiteral("params"), QUrl::FullyDecoded).toUtf8())
        .object();
}

TEST(QwenConsoleTest, FormBodyCarriesTheRegionAndToken)
{
    const std::optional<QByteArray> body =
        QwenConsole::formBody(Region::chinaMainland, QStringLiteral("t/k+"), QStringLiteral("anon"),
                              QStringLiteral("trace"), QwenHosts());
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->startsWith("params=%7B%22Api%22"));
    EXPECT_TRUE(body->endsWith("&region=cn-beijing&sec_token=t%2Fk%2B"));
    const QJsonObject parameters = qwenFormParameters(*body);
    const QJsonObject data = parameters.value(QStringLiteral("Data")).toObject();
    const QJsonObject cornerstone = data.value(QStringLiteral("cornerstoneParam")).toObject();
    EXPECT_EQ(cornerstone.value(QStringLiteral("X-Anonymous-Id")).toString(),
              QStringLiteral("anon"));
    EXPECT_EQ(cornerstone.value(QStringLiteral("domain")).toString(),
              QStringLiteral("bailian.console.aliyun.com"));
    EXPECT_EQ(cornerstone.value(QStringLiteral("consoleSite")).toString(),
              QStringLiteral("BAILIAN_ALIYUN"));
    EXPECT_EQ(data.value(QStringLiteral("queryCodingPlanInstanceInfoRequest"))
                  .toObject()
                  .value(QStringLiteral("commodityCode"))
                  .toString(),
              QStringLiteral("sfm_codingplan_public_cn"));
}

TEST(QwenConsoleTest, FormParametersAreCompactSortedJsonWithEscapedSlashes)
{
    const std::optional<QByteArray> body =
        QwenConsole::formBody(Region::chinaMainland, QStringLiteral("tok"), QStringLiteral("anon"),
                              QStringLiteral("trace"), QwenHosts());
    ASSERT_TRUE(body);
    const qsizetype start = body->indexOf("params=") + 7;
    const qsizetype end = body->indexOf("&region=");
    ASSERT_GT(end, start);
    EXPECT_EQ(
        QUrl::fromPercentEncoding(body->mid(start, end - start)),
        QStringLiteral(
            R"({"Api":"zeldaEasy.broadscope-bailian.codingPlan.queryCodingPlanInstanceInfoV2",)"
            R"("Data":{"cornerstoneParam":{"X-Anonymous-Id":"anon","console":"ONE_CONSOLE",)"
            R"("consoleSite":"BAILIAN_ALIYUN","domain":"bailian.console.aliyun.com",)"
            R"("feTraceId":"trace","feURL":"https:\/\/bailian.console.aliyun.com\/cn-beijing\/)"
            R"(?tab=coding-plan#\/efm\/coding_plan","productCode":"p_efm","protocol":"V2",)"
            R"("userNickName":"","userPrincipalName":"","xsp_lang":"en-US"},)"
            R"("queryCodingPlanInstanceInfoRequest":{"commodityCode":"sfm_codingplan_public_cn",)"
            R"("onlyLatestOne":true}},"V":"1.0"})"));
}

TEST(QwenConsoleTest, GatewayRequestWithoutAnonymousIdOrFirstCsrf)
{
    const QString cookie = QStringLiteral("login_aliyunid_csrf=; XSRF-TOKEN=x1; csrf=x2");
    const std::optional<ProviderRequest> request = QwenConsole::gatewayRequest(
        cookie, Region::international, QStringLiteral("tok"), QwenHosts());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->verb, QByteArrayLiteral("POST"));
    EXPECT_EQ(request->url.toString(),
              QStringLiteral("https://modelstudio.console.alibabacloud.com/data/api.json?action="
                             "IntlBroadScopeAspnGateway&product=sfm_bailian&api=zeldaEasy."
                             "broadscope-bailian.codingPlan.queryCodingPlanInstanceInfoV2&_v="
                             "undefined"));
    int csrfHeaders = 0;
    for (const auto& [name, value] : request->headers) {
        if (name == "x-xsrf-token" || name == "x-csrf-token") {
            EXPECT_EQ(value, QByteArrayLiteral("x1"));
            ++csrfHeaders;
        }
    }
    EXPECT_EQ(csrfHeaders, 2);
    const QJsonObject cornerstone = qwenFormParameters(request->body)
                                        .value(QStringLiteral("Data"))
                                        .toObject()
                                        .value(QStringLiteral("cornerstoneParam"))
                                        .toObject();
    EXPECT_FALSE(cornerstone.contains(QStringLiteral("X-Anonymous-Id")));
    EXPECT_EQ(cornerstone.value(QStringLiteral("feURL")).toString(),
              QStringLiteral("https://modelstudio.console.alibabacloud.com/ap-southeast-1/"
                             "?tab=coding-plan#/efm/coding_plan"));
}

} // namespace
} // namespace quillmere::providers::qwen
