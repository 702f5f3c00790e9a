#include "providers/hyper/HyperService.h"

#include "base/Clock.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/ReplyTable.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace quillmere::providers::hyper {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using quillmere::testing::ScopedVariable;
using Kind = core::ProviderConnectionState::Kind;
using Meters = quillmere::testing::MeterRows;
using quillmere::testing::meterRows;

constexpr double kHyperNow = 1774008000.0;
constexpr const char* kHyperCredits = "/v1/credits";

std::string hyperFailed(int status)
{
    return "Hyper credits request failed (HTTP " + std::to_string(status) + "). Try again later.";
}

struct HyperReplyCase {
    const char* name;
    CannedReply reply;
    Kind kind;
    std::string message;
    Meters meters;
};

const HyperReplyCase kHyperReplyCases[] = {
    {"Credits",
     replies::json(R"({"balance":"123.4"})"),
     Kind::Ok,
     "",
     {{"balance", "123.4"}, {"worth", "6.17"}}},
    {"OutOfCredits",
     replies::json(R"({"balance":0})"),
     Kind::Ok,
     "",
     {{"balance", "0"}, {"worth", "0"}, {"status", "Out of credits"}}},
    {"DollarsWhenBalanceIsNotANumber",
     replies::json(R"({"balance":true,"balance_usd":" 4.5 "})"),
     Kind::Ok,
     "",
     {{"balance", "4.5"}}},
    {"NegativeDollars",
     replies::json(R"({"balance":"many","balance_usd":-1})"),
     Kind::Ok,
     "",
     {{"balance", "-1"}, {"status", "Out of credits"}}},
    {"EmptyObject", replies::json("{}"), Kind::Transient, hyperFailed(200), {}},
    {"NaNText", replies::json(R"({"balance":"nan"})"), Kind::Transient, hyperFailed(200), {}},
    {"Unauthorized",
     replies::unauthorized(),
     Kind::InvalidKey,
     "Hyper did not accept this key. Create a new one at hyper.charm.sh, or sign in to Hyper "
     "again in Crush.",
     {}},
    {"RateLimited", replies::rateLimited(), Kind::Transient, hyperFailed(429), {}},
    {"Html", replies::html(), Kind::Transient, hyperFailed(200), {}},
    {"ForeignRedirect", replies::foreignRedirect(), Kind::Transient, hyperFailed(302), {}},
    {"NoConnection",
     replies::noConnection(),
     Kind::Transient,
     "Couldn't reach Hyper. Check your connection.",
     {}},
};

class HyperFixture : public ::testing::Test {
protected:
    HyperFixture() { keyring.clock().setNow(base::Instant::fromSecondsSince1970(kHyperNow)); }

    core::ProviderFetchOutcome fetch()
    {
        HyperHosts hosts;
        hosts.api = host.base();
        HyperService service(keyring.clock(), hosts);
        return QCoro::waitFor(service.fetch());
    }
    void writeCrush(const QByteArray& hyperEntry)
    {
        home.write(QStringLiteral(".local/share/crush/crush.json"),
                   R"({"providers":{"hyper":)" + hyperEntry + "}}");
    }

    quillmere::testing::TempHome home;
    ScopedKeyring keyring;
    ScopedVariable key{"HYPER_API_KEY", QByteArray("hy-key")};
    ScopedVariable crushData{"CRUSH_GLOBAL_DATA", std::nullopt};
    ReplyHost host;
};

class HyperReplyTest : public HyperFixture,
                       public ::quillmere::testing::TableRow<HyperReplyCase> {};

TABLE_TEST_P(HyperReplyTest, CreditsGiveTheStateAndMeters)
{
    const HyperReplyCase& c = GetParam();
    host.answerAll(c.reply);
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, c.kind, c.message);
    EXPECT_EQ(meterRows(outcome), c.meters);
}

INSTANTIATE_TABLE(Cases, HyperReplyTest, kHyperReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

using Auth = HyperService::AuthResult;

struct HyperAuthCase {
    const char* name;
    const char* text;
    Auth expected;
};

const HyperAuthCase kHyperAuthCases[] = {
    {"VariableKeyGivesTheValidToken",
     R"({"providers":{"hyper":{"api_key":"$HYPER","oauth":{"access_token":"tok",)"
     R"("expires_at":1774011600}}}})",
     HyperService::Key{QStringLiteral("tok")}},
    {"SameKeyAndTokenExpired",
     R"({"providers":{"hyper":{"api_key":"tok","oauth":{"access_token":"tok",)"
     R"("expires_at":1774000000}}}})",
     HyperService::ExpiredSignIn{}},
    {"SixtySecondsIsExpired",
     R"({"providers":{"hyper":{"oauth":{"access_token":"tok","expires_at":1774008060}}}})",
     HyperService::ExpiredSignIn{}},
    {"SixtyOneSecondsIsValid",
     R"({"providers":{"hyper":{"oauth":{"access_token":"tok","expires_at":"1774008061"}}}})",
     HyperService::Key{QStringLiteral("tok")}},
    {"NoExpiryIsExpired", R"({"providers":{"hyper":{"oauth":{"access_token":"tok"}}}})",
     HyperService::ExpiredSignIn{}},
    {"DifferentKeyWinsWithoutLookingAtExpiry",
     R"({"providers":{"hyper":{"api_key":" key ","oauth":{"access_token":"tok","expires_at":1}}}})",
     HyperService::Key{QStringLiteral("key")}},
    {"NoSignInNoKey", R"({"providers":{"hyper":{"api_key":"$X"}}})", HyperService::NoKey{}},
    {"OpenCodeApiEntry", R"({"hyper":{"type":"api","key":"oc-key"}})",
     HyperService::Key{QStringLiteral("oc-key")}},
    {"OpenCodeOtherType", R"({"hyper":{"type":"oauth","key":"oc-key"}})", HyperService::NoKey{}},
    {"CrushFormHidesTheOpenCodeForm",
     R"({"providers":{"hyper":{}},"hyper":{"type":"api","key":"oc-key"}})", HyperService::NoKey{}},
    {"NeverMentionsHyper", R"({"HYPER":{"type":"api","key":"k"}})", HyperService::NoKey{}},
    {"TruncatedFile", R"({"hyper":{"type":"api","key":"k")", HyperService::NoKey{}},
};

class HyperAuthTest : public ::quillmere::testing::TableTest<HyperAuthCase> {};

TABLE_TEST_P(HyperAuthTest, ReadsTheFile)
{
    EXPECT_EQ(HyperService::parseAuthFile(QString::fromUtf8(GetParam().text),
                                          base::Instant::fromSecondsSince1970(kHyperNow)),
              GetParam().expected);
}

INSTANTIATE_TABLE(Cases, HyperAuthTest, kHyperAuthCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class HyperServiceTest : public HyperFixture {};

TEST_F(HyperServiceTest, CrushTokenIsSentAndItsSourceDetected)
{
    ScopedVariable none("HYPER_API_KEY", std::nullopt);
    writeCrush(R"({"oauth":{"access_token":"crush-tok","expires_at":1774011600}})");
    host.answer(kHyperCredits, replies::json(R"({"balance":10})"));
    EXPECT_TRUE(HyperService(keyring.clock()).isConfigured());
    EXPECT_EQ(fetch().state.kind(), Kind::Ok);
    EXPECT_EQ(host.requests().front().header("authorization"), "Bearer crush-tok");
    EXPECT_EQ(HyperService::detectedKeySource(base::Instant::fromSecondsSince1970(kHyperNow)),
              HyperService::KeySource::crush);
}

TEST_F(HyperServiceTest, OpenCodeSourceDetected)
{
    home.write(QStringLiteral(".local/share/opencode/auth.json"),
               R"({"hyper":{"type":"api","key":"oc"}})");
    EXPECT_EQ(HyperService::detectedKeySource(base::Instant::fromSecondsSince1970(kHyperNow)),
              HyperService::KeySource::openCode);
}

TEST_F(HyperServiceTest, ExpiredCrushSignInIsNamed)
{
    ScopedVariable none("HYPER_API_KEY", std::nullopt);
    writeCrush(R"({"api_key":"t","oauth":{"access_token":"t","expires_at":1}})");
    EXPECT_FALSE(HyperService(keyring.clock()).isConfigured());
    quillmere::testing::expectState(
        fetch(), Kind::NeedsKey,
        "Your Hyper sign-in in Crush has expired. Run Crush once to renew it, or paste an API key "
        "from hyper.charm.sh in Settings → Providers → Charm Hyper.");
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(HyperServiceTest, NoKeyAtAll)
{
    ScopedVariable none("HYPER_API_KEY", std::nullopt);
    quillmere::testing::expectState(
        fetch(), Kind::NeedsKey,
        "Add a Hyper API key in Settings → Providers → Charm Hyper (or set HYPER_API_KEY). Create "
        "one at hyper.charm.sh.");
}

TEST_F(HyperServiceTest, KeyWithAControlCharacterNeverLeaves)
{
    ScopedVariable none("HYPER_API_KEY", std::nullopt);
    home.write(QStringLiteral(".local/share/opencode/auth.json"),
               "{\"hyper\":{\"type\":\"api\",\"key\":\"oc\\u0007x\"}}");
    quillmere::testing::expectState(
        fetch(), Kind::InvalidKey,
        "Your Hyper API key from the file ~/.local/share/opencode/auth.json holds a line break, a "
        "blank or another character that can't be sent. Enter it alone, with nothing around it.");
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(HyperServiceTest, CandidatesDropRepeats)
{
    ScopedVariable crush("CRUSH_GLOBAL_DATA", QByteArray("/data/crush"));
    const QString share = home.path() + QStringLiteral("/.local/share");
    EXPECT_EQ(HyperService::keyFileCandidates(),
              (QStringList{QStringLiteral("/data/crush/crush.json"),
                           share + QStringLiteral("/crush/crush.json"),
                           share + QStringLiteral("/opencode/auth.json")}));
}

} // namespace
} // namespace quillmere::providers::hyper
