#include "providers/nous/NousPortalService.h"

#include "base/Clock.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/ReplyTable.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quillmere::providers::nous {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::meterRows;
using quillmere::testing::ReplyHost;
using Kind = core::ProviderConnectionState::Kind;
using Meters = quillmere::testing::MeterRows;
using NousPortalPayloads::Account;

const base::Instant kNousNow = base::Instant::fromSecondsSince1970(1774008000); // 2026-03-20

QJsonObject nousJson(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// A JWT whose payload is `claims`; nobody checks its signature.
QString nousToken(const QByteArray& claims)
{
    const auto part = [](const QByteArray& bytes) {
        return QString::fromLatin1(
            bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part(R"({"alg":"none"})") + u'.' + part(claims) + QStringLiteral(".sig");
}

// ---- Sign-in payloads -------------------------------------------------------------------------

TEST(NousPortalPayloadsTest, LaterExpiryWinsAndTiesKeepTheAuthFile)
{
    const QJsonObject auth = nousJson(
        R"({"providers":{"nous":{"access_token":"a","expires_at":"2026-03-21T00:00:00Z"}}})");
    const QJsonObject shared = nousJson(R"({"access_token":"s","expires_at":1774224000})");
    EXPECT_EQ(NousPortalPayloads::login(auth, shared)->accessToken, QStringLiteral("s"));
    const QJsonObject bare = nousJson(R"({"providers":{"nous":{"access_token":" a\n"}}})");
    EXPECT_EQ(NousPortalPayloads::login(bare, nousJson(R"({"access_token":"s"})"))->accessToken,
              QStringLiteral("a"));
}

TEST(NousPortalPayloadsTest, PoolEntriesNeedOAuthOrARefreshToken)
{
    const QJsonObject auth = nousJson(R"({"credential_pool":{"nous":[
        {"auth_type":"api_key","access_token":"key","expires_at":1999999999},
        {"auth_type":"  OAuth_device","access_token":"device","expires_at":1774100000},
        {"refresh_token":"r","access_token":"refreshing","expires_at":1774200000},
        7]}})");
    EXPECT_EQ(NousPortalPayloads::login(auth, std::nullopt)->accessToken,
              QStringLiteral("refreshing"));
    EXPECT_FALSE(
        NousPortalPayloads::login(nousJson(R"({"credential_pool":{"nous":{}}})"), std::nullopt));
    EXPECT_FALSE(NousPortalPayloads::login(std::nullopt, std::nullopt));
}

struct NousExpiryCase {
    const char* name;
    QString token;
    QJsonValue expiresAt;
    std::optional<double> expected;
};

const NousExpiryCase kNousExpiryCases[] = {
    {"JwtExp", nousToken(R"({"exp":1774100000})"), QJsonValue(5.0), 1774100000},
    {"JwtExpAsText", nousToken(R"({"exp":"1774100000"})"), QJsonValue(), 1774100000},
    {"JwtExpBooleanFallsBack", nousToken(R"({"exp":true})"), QJsonValue(1774000000.0), 1774000000},
    {"TwoPartTokenFallsBack", QStringLiteral("a.b"), QJsonValue(1774000000.0), 1774000000},
    {"MillisecondsReadAsSeconds", QStringLiteral("opaque"), QJsonValue(1774000000000.0),
     1774000000000},
    {"DigitsTextIsNoDate", QStringLiteral("opaque"), QJsonValue(QStringLiteral("1774000000")),
     std::nullopt},
    {"IsoText", QStringLiteral("opaque"), QJsonValue(QStringLiteral(" 2026-03-20T12:00:00.5Z ")),
     1774008000.5},
    {"ZeroIsNone", QStringLiteral("opaque"), QJsonValue(0.0), std::nullopt},
};

class NousExpiryTest : public ::quillmere::testing::TableTest<NousExpiryCase> {};

TABLE_TEST_P(NousExpiryTest, ReadsTheExpiry)
{
    QJsonObject record{{QStringLiteral("access_token"), GetParam().token}};
    if (!GetParam().expiresAt.isUndefined()) {
        record.insert(QStringLiteral("expires_at"), GetParam().expiresAt);
    }
    const std::optional<NousPortalPayloads::Login> login = NousPortalPayloads::loginFrom(record);
    ASSERT_TRUE(login);
    const std::optional<base::Instant> expected =
        GetParam().expected
            ? std::optional(base::Instant::fromSecondsSince1970(*GetParam().expected))
            : std::nullopt;
    EXPECT_EQ(login->expiresAt, expected);
}

INSTANTIATE_TABLE(Cases, NousExpiryTest, kNousExpiryCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct NousPortalCase {
    const char* name;
    QJsonValue value;
    const char* expected;
};

const NousPortalCase kNousPortalCases[] = {
    {"Missing", QJsonValue(), "https://portal.nousresearch.com"},
    {"Subdomain", QJsonValue(QStringLiteral("https://Beta.NousResearch.com/app?x=1#y")),
     "https://beta.nousresearch.com"},
    {"Domain", QJsonValue(QStringLiteral("https://nousresearch.com")), "https://nousresearch.com"},
    {"PlainHttp", QJsonValue(QStringLiteral("http://portal.nousresearch.com")),
     "https://portal.nousresearch.com"},
    {"Port", QJsonValue(QStringLiteral("https://portal.nousresearch.com:8443")),
     "https://portal.nousresearch.com"},
    {"UserInfo", QJsonValue(QStringLiteral("https://me@portal.nousresearch.com")),
     "https://portal.nousresearch.com"},
    {"OtherDomain", QJsonValue(QStringLiteral("https://evilnousresearch.com")),
     "https://portal.nousresearch.com"},
    {"NotText", QJsonValue(5), "https://portal.nousresearch.com"},
};

class NousPortalAddressTest : public ::quillmere::testing::TableTest<NousPortalCase> {};

TABLE_TEST_P(NousPortalAddressTest, KeepsTokensOnNousHosts)
{
    EXPECT_EQ(NousPortalPayloads::portalURL(GetParam().value).toString().toStdString(),
              GetParam().expected);
}

INSTANTIATE_TABLE(Cases, NousPortalAddressTest, kNousPortalCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(NousPortalPayloadsTest, AccountReadsTheFallbacks)
{
    const std::optional<Account> account = NousPortalPayloads::account(nousJson(R"({
        "error":{"code":1},
        "subscription":{"plan":" Pro ","monthly_credits":"20","rollover_credits":2,
                        "current_period_end":"2026-04-01T00:00:00Z"},
        "paid_service_access":{"subscription_credits_remaining":5,"allowed":null,
                               "paid_access":false,"member_spend_cap_exceeded":1},
        "purchased_credits_remaining":"1.5"})"));
    ASSERT_TRUE(account);
    EXPECT_TRUE(account->hasSubscription);
    EXPECT_EQ(account->plan, QStringLiteral("Pro"));
    EXPECT_EQ(account->monthlyCredits, 20.0);
    EXPECT_EQ(account->subscriptionRemaining, 5.0);
    EXPECT_EQ(account->rolloverCredits, 2.0);
    EXPECT_EQ(account->periodEnd, base::Instant::fromSecondsSince1970(1775001600));
    EXPECT_EQ(account->purchasedRemaining, 1.5);
    EXPECT_EQ(account->paidAccess, false);
    EXPECT_FALSE(account->spendCapExceeded);
    EXPECT_FALSE(NousPortalPayloads::account(nousJson(R"({"error":"no","subscription":{}})")));
    EXPECT_FALSE(NousPortalPayloads::account(nousJson(R"({"subscription":[1]})")));
    EXPECT_EQ(NousPortalPayloads::account(nousJson(R"({"paid_service_access":{}})"))->paidAccess,
              std::nullopt);
}

// ---- Meters ---------------------------------------------------------------------------------

Account nousAccount(std::optional<double> monthly, std::optional<double> remaining,
                    std::optional<double> usable, std::optional<double> purchased)
{
    Account account;
    account.hasSubscription = monthly.has_value();
    account.monthlyCredits = monthly;
    account.subscriptionRemaining = remaining;
    account.totalUsable = usable;
    account.purchasedRemaining = purchased;
    return account;
}

struct NousMeterCase {
    const char* name;
    Account account;
    qint64 tokens;
    Meters meters;
};

const NousMeterCase kNousMeterCases[] = {
    {"MonthlyHidesAnEqualBalance",
     nousAccount(20, 5, 5.004, std::nullopt),
     0,
     {{"monthly", "$5.00 of $20.00 left"}}},
    {"MonthlyAndADifferentBalance",
     nousAccount(20, 5, 9, 4),
     3,
     {{"monthly", "$5.00 of $20.00 left"}, {"credits", "9"}, {"topup", "4"}, {"tokens", "3"}}},
    {"MoreLeftThanTheAllowanceIsNoMonthly",
     nousAccount(20, 25, 25, std::nullopt),
     0,
     {{"credits", "25"}}},
    {"NegativeRemainingShowsZero",
     nousAccount(10, -2, std::nullopt, std::nullopt),
     0,
     {{"monthly", "$0.00 of $10.00 left"}}},
    {"NegativeZeroRemainingShowsZero",
     nousAccount(10, -0.0, std::nullopt, std::nullopt),
     0,
     {{"monthly", "$0.00 of $10.00 left"}}},
    // 0.125 is exact in binary: the tie goes to the even cent, as "%.2f" writes it.
    {"HalfCentTieGoesToEven",
     nousAccount(20, 0.125, std::nullopt, std::nullopt),
     0,
     {{"monthly", "$0.12 of $20.00 left"}}},
    {"NoSubscription",
     nousAccount(std::nullopt, std::nullopt, 3, 2),
     0,
     {{"credits", "3"}, {"topup", "2"}}},
};

class NousMeterTest : public ::quillmere::testing::TableTest<NousMeterCase> {};

TABLE_TEST_P(NousMeterTest, BuildsTheMeters)
{
    core::ProviderFetchOutcome outcome;
    outcome.snapshot.emplace();
    outcome.snapshot->meters =
        NousPortalService::meters(GetParam().account, GetParam().tokens, kNousNow);
    EXPECT_EQ(meterRows(outcome), GetParam().meters);
}

INSTANTIATE_TABLE(Cases, NousMeterTest, kNousMeterCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(NousPortalMetersTest, MonthlyMeterCarriesItsWindow)
{
    Account account = nousAccount(20, 15, std::nullopt, 1);
    account.periodEnd = base::Instant::fromSecondsSince1970(1775001600); // 2026-04-01
    const QList<core::ProviderMeter> meters = NousPortalService::meters(account, 0, kNousNow);
    ASSERT_FALSE(meters.isEmpty());
    EXPECT_EQ(meters[0].used, 25.0);
    EXPECT_EQ(meters[0].resetAt, account.periodEnd);
    EXPECT_EQ(meters[0].windowSeconds, 31 * 86400.0); // back to 2026-03-01
    EXPECT_EQ(meters[0].continuesPastLimit, true);
    account.periodEnd = kNousNow - 1;
    const QList<core::ProviderMeter> past = NousPortalService::meters(account, 0, kNousNow);
    EXPECT_EQ(past[0].resetAt, std::nullopt);
    EXPECT_EQ(past[0].windowSeconds, std::nullopt);
}

TEST(NousPortalMetersTest, StatusMeterWhenPaidAccessIsOff)
{
    Account account = nousAccount(std::nullopt, 3, std::nullopt, std::nullopt);
    account.paidAccess = false;
    EXPECT_EQ(NousPortalService::statusText(account), QStringLiteral("Paused"));
    account.subscriptionRemaining = 0.004;
    EXPECT_EQ(NousPortalService::statusText(account), QStringLiteral("Out of credits"));
    account.spendCapExceeded = true;
    EXPECT_EQ(NousPortalService::statusText(account), QStringLiteral("Spend cap reached"));
    const QList<core::ProviderMeter> meters = NousPortalService::meters(account, 0, kNousNow);
    ASSERT_EQ(meters.size(), 1);
    EXPECT_EQ(meters[0].id, QStringLiteral("status"));
    EXPECT_EQ(meters[0].textColorHex, QStringLiteral("FF9F0A"));
}

// ---- The service ----------------------------------------------------------------------------

constexpr const char* kNousAccountPath = "/api/oauth/account";
constexpr const char* kNousGoodAccount =
    R"({"subscription":{"plan":"Plus","monthly_credits":20,"credits_remaining":12.5},)"
    R"("paid_service_access":{"total_usable_credits":12.5,"allowed":true}})";

struct NousReplyCase {
    const char* name;
    CannedReply reply;
    Kind kind;
    std::string message;
    Meters meters;
};

const NousReplyCase kNousReplyCases[] = {
    {"Good",
     replies::json(kNousGoodAccount),
     Kind::Ok,
     "",
     {{"monthly", "$12.50 of $20.00 left"}, {"tokens", "1500"}}},
    {"NoPlan",
     replies::json(R"({"paid_service_access":{"total_usable_credits":0}})"),
     Kind::NoPlan,
     "This Nous Portal account has no subscription or credits. Subscribe at "
     "portal.nousresearch.com/manage-subscription.",
     {}},
    {"ErrorText",
     replies::json(R"({"error":"nope","subscription":{}})"),
     Kind::Transient,
     "Nous Portal account request failed (HTTP 200). Try again later.",
     {}},
    {"Array",
     replies::json("[]"),
     Kind::Transient,
     "Nous Portal account request failed (HTTP 200). Try again later.",
     {}},
    {"Html",
     replies::html(),
     Kind::Transient,
     "Nous Portal account request failed (HTTP 200). Try again later.",
     {}},
    {"Forbidden",
     replies::forbidden(),
     Kind::Transient,
     "Nous Portal account request failed (HTTP 403). Try again later.",
     {}},
    {"RateLimited",
     replies::rateLimited(),
     Kind::Transient,
     "Nous Portal is rate limiting usage checks. Usage refreshes on the next cycle.",
     {}},
    {"ForeignRedirect",
     replies::foreignRedirect(),
     Kind::Transient,
     "Couldn't reach Nous Portal. Check your connection.",
     {}},
    {"NoConnection",
     replies::noConnection(),
     Kind::Transient,
     "Couldn't reach Nous Portal. Check your connection.",
     {}},
};

class NousFixture : public ::testing::Test {
protected:
    NousFixture() { NousPortalService::forgetRejectedToken(); }
    ~NousFixture() override { NousPortalService::forgetRejectedToken(); }

    NousPortalService service()
    {
        NousPortalHosts hosts;
        hosts.api = host.base();
        return NousPortalService(
            clock, home.file(QStringLiteral(".hermes")),
            []() -> QCoro::Task<qint64> { co_return 1500; }, hosts);
    }
    core::ProviderFetchOutcome fetch() { return QCoro::waitFor(service().fetch()); }
    void signIn(const QByteArray& token, double expiresAt = 1774100000)
    {
        home.write(QStringLiteral(".hermes/shared/nous_auth.json"),
                   R"({"access_token":")" + token + R"(","expires_at":)" +
                       QByteArray::number(expiresAt, 'f', 0) + "}");
    }

    quillmere::testing::TempHome home;
    base::ManualClock clock{kNousNow};
    ReplyHost host;
};

class NousReplyTest : public NousFixture, public ::quillmere::testing::TableRow<NousReplyCase> {};

TABLE_TEST_P(NousReplyTest, GivesTheStateAndMeters)
{
    signIn("tok");
    host.answerAll(GetParam().reply);
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, GetParam().kind, GetParam().message);
    EXPECT_EQ(meterRows(outcome), GetParam().meters);
    EXPECT_FALSE(outcome.reused);
}

INSTANTIATE_TABLE(Cases, NousReplyTest, kNousReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class NousPortalServiceTest : public NousFixture {};

TEST_F(NousPortalServiceTest, NoSignInNeedsSetup)
{
    EXPECT_FALSE(service().isConfigured());
    quillmere::testing::expectState(fetch(), Kind::NeedsSetup,
                                    "Hermes Agent isn't signed in to Nous Portal on this computer. "
                                    "Run `hermes portal` in a terminal, then refresh.");
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(NousPortalServiceTest, AuthFileAloneIsNotConfiguredButReads)
{
    home.write(QStringLiteral(".hermes/auth.json"),
               R"({"providers":{"nous":{"access_token":"tok","expires_at":1774100000}}})");
    EXPECT_FALSE(service().isConfigured());
    host.answer(kNousAccountPath, replies::json(kNousGoodAccount));
    const core::ProviderFetchOutcome outcome = fetch();
    ASSERT_TRUE(outcome.snapshot);
    EXPECT_EQ(outcome.snapshot->plan, QStringLiteral("Plus"));
    EXPECT_EQ(outcome.snapshot->menuBarMeterID, QStringLiteral("monthly"));
    EXPECT_EQ(outcome.snapshot->refreshedAt, kNousNow);
    ASSERT_EQ(host.requests().size(), 1U);
    EXPECT_EQ(host.requests().front().method, "GET");
    const std::vector<std::pair<std::string, std::string>> expected{{"accept", "application/json"},
                                                                    {"authorization", "Bearer tok"},
                                                                    {"user-agent", "Quillmere"}};
    EXPECT_EQ(host.requests().front().chosenHeaders(), expected);
}

TEST_F(NousPortalServiceTest, TokenExpiringWithinAMinuteIsNotSent)
{
    signIn("tok", kNousNow.secondsSince1970 + 60);
    EXPECT_TRUE(service().isConfigured());
    quillmere::testing::expectState(
        fetch(), Kind::Transient,
        "Hermes' Nous Portal sign-in has expired. Hermes renews it whenever it runs (or run "
        "`hermes auth refresh nous`), and this card updates then.");
    EXPECT_TRUE(host.requests().empty());
    signIn("tok", kNousNow.secondsSince1970 + 61);
    host.answer(kNousAccountPath, replies::json(kNousGoodAccount));
    EXPECT_EQ(fetch().state.kind(), Kind::Ok);
}

TEST_F(NousPortalServiceTest, RefusedTokenIsNotSentAgainUntilItChanges)
{
    signIn("old");
    host.answer(kNousAccountPath, replies::unauthorized());
    const std::string refused = "Nous Portal no longer accepts Hermes' sign-in. Run `hermes "
                                "portal` in a terminal to sign in again.";
    quillmere::testing::expectState(fetch(), Kind::InvalidKey, refused);
    quillmere::testing::expectState(fetch(), Kind::InvalidKey, refused);
    EXPECT_EQ(host.requests().size(), 1U);
    signIn("new");
    host.answer(kNousAccountPath, replies::json(kNousGoodAccount));
    EXPECT_EQ(fetch().state.kind(), Kind::Ok);
    EXPECT_EQ(host.requests().size(), 2U);
}

TEST_F(NousPortalServiceTest, CreditsOnlyAccountUsesTheCreditsMeter)
{
    signIn("tok");
    host.answer(kNousAccountPath,
                replies::json(R"({"paid_service_access":{"total_usable_credits":3}})"));
    const core::ProviderFetchOutcome outcome = fetch();
    ASSERT_TRUE(outcome.snapshot);
    EXPECT_EQ(outcome.snapshot->plan, std::nullopt);
    EXPECT_EQ(outcome.snapshot->menuBarMeterID, QStringLiteral("credits"));
}

TEST_F(NousPortalServiceTest, DamagedSignInFilesNeedSetup)
{
    home.write(QStringLiteral(".hermes/shared/nous_auth.json"), "{\"access_token\":");
    home.write(QStringLiteral(".hermes/auth.json"), R"({"providers":{"nous":{"access_token":7}}})");
    EXPECT_EQ(fetch().state.kind(), Kind::NeedsSetup);
}

} // namespace
} // namespace quillmere::providers::nous
