#include "providers/grok/GrokService.h"

#include "base/Clock.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/ReplyTable.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLocale>

#include <gtest/gtest.h>

namespace quillmere::providers::grok {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::meterRows;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedVariable;
using Kind = core::ProviderConnectionState::Kind;
using Meters = quillmere::testing::MeterRows;
using Entry = GrokService::Entry;
using BillingKind = GrokService::BillingResult::Kind;

const base::Instant kGrokNow = base::Instant::fromSecondsSince1970(1774008000);
constexpr const char* kGrokBillingPath = "/v1/billing";
constexpr const char* kGrokSettingsPath = "/v1/settings";
constexpr const char* kGrokTokenPath = "/oauth2/token";
constexpr const char* kGrokWeekly =
    R"({"config":{"currentPeriod":{"type":"USAGE_PERIOD_TYPE_WEEKLY",)"
    R"("start":"2026-03-16T00:00:00Z","end":"2026-03-23T00:00:00.000Z"},)"
    R"("creditUsagePercent":"37.5","onDemandCap":{"val":2500}}})";
constexpr const char* kGrokExpired = "Grok auth expired. Run `grok login` again.";
constexpr const char* kGrokTeam = "xAI only reports usage for personal Grok plans. Your Grok "
                                  "login is a team plan, so there is no usage to show yet.";

QString grokPart(const QByteArray& bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A JWT whose payload is `claims`.
QString grokJwt(const QByteArray& claims)
{
    return grokPart(R"({"alg":"none"})") + u'.' + grokPart(claims) + QStringLiteral(".sig");
}

QString grokTokenExpiringAt(double seconds)
{
    return grokJwt(R"({"exp":)" + QByteArray::number(seconds, 'f', 0) + "}");
}

Entry grokEntry(const QString& key, const char* dict)
{
    return Entry{key, QJsonDocument::fromJson(dict).object()};
}

// ---- Entries and expiry ---------------------------------------------------------------------

struct GrokCursorCase {
    const char* name;
    QString key;
    const char* dict;
    bool managed;
};

const GrokCursorCase kGrokCursorCases[] = {
    {"KeyPrefixAnyCase", QStringLiteral("CuRsOr::abc"), "{}", true},
    {"IssuerDomain", QStringLiteral("a"), R"({"oidc_iss":" https://cursor.com/auth "})", true},
    {"IssuerSubdomain", QStringLiteral("a"), R"({"oidc_iss":"https://auth.Cursor.com"})", true},
    {"LookAlikeHost", QStringLiteral("a"), R"({"oidc_iss":"https://notcursor.com"})", false},
    {"NotAUrl", QStringLiteral("a"), R"({"oidc_iss":"cursor.com"})", false},
    {"OtherIssuer", QStringLiteral("https://auth.x.ai::client"),
     R"({"oidc_iss":"https://auth.x.ai"})", false},
};

class GrokCursorTest : public ::quillmere::testing::TableTest<GrokCursorCase> {};

TABLE_TEST_P(GrokCursorTest, TellsCursorSignIns)
{
    EXPECT_EQ(GrokService::isCursorManaged(grokEntry(GetParam().key, GetParam().dict),
                                           QStringLiteral("cursor.com")),
              GetParam().managed);
}

INSTANTIATE_TABLE(Cases, GrokCursorTest, kGrokCursorCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(GrokAuthTest, UsableEntriesNeedAKey)
{
    const QJsonObject file =
        QJsonDocument::fromJson(
            R"({"a":"text","b":{"key":"  \n"},"c":{"key":7},"d":{"key":" tok "}})")
            .object();
    const QList<Entry> entries = GrokService::usableEntries(file);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].entryKey, QStringLiteral("d"));
}

struct GrokExpiryCase {
    const char* name;
    QString key;
    const char* more; // further members, JSON text without braces
    std::optional<double> expected;
};

const GrokExpiryCase kGrokExpiryCases[] = {
    {"JwtExp", grokTokenExpiringAt(1774000000), "", 1774000000},
    {"FractionalExp", grokJwt(R"({"exp":1774000000.5})"), "", 1774000000.5},
    {"PaddingOfTwo", grokJwt(R"({"exp":17})"), "", 17},
    {"NoDotUsesExpiresAt", QStringLiteral("opaque"), R"("expires_at":"2026-03-20T12:00:00Z")",
     1774008000},
    {"FractionInExpiresAt", QStringLiteral("opaque"), R"("expires_at":"2026-03-20T12:00:00.250Z")",
     1774008000.25},
    {"ExpAsTextIgnored", grokJwt(R"({"exp":"1"})"), R"("expires":"2026-03-20T12:00:00Z")",
     1774008000},
    {"NumberExpiresAtIgnored", QStringLiteral("a.b"), R"("expires_at":1774000000)", std::nullopt},
    {"BadExpiresAtFallsToExpires", QStringLiteral("opaque"),
     R"("expires_at":"soon","expires":"2026-03-20T12:00:00Z")", 1774008000},
};

class GrokExpiryTest : public ::quillmere::testing::TableTest<GrokExpiryCase> {};

TABLE_TEST_P(GrokExpiryTest, ReadsTheExpiry)
{
    const QByteArray dict = R"({"key":")" + GetParam().key.toUtf8() + "\"" +
                            (QByteArray(GetParam().more).isEmpty() ? "" : ",") + GetParam().more +
                            "}";
    const std::optional<base::Instant> expected =
        GetParam().expected
            ? std::optional(base::Instant::fromSecondsSince1970(*GetParam().expected))
            : std::nullopt;
    EXPECT_EQ(
        GrokService::expiry(Entry{QStringLiteral("e"), QJsonDocument::fromJson(dict).object()}),
        expected);
}

INSTANTIATE_TABLE(Cases, GrokExpiryTest, kGrokExpiryCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(GrokAuthTest, ClientIdentifierAndRefreshToken)
{
    const QString fallback = QStringLiteral("public");
    EXPECT_EQ(GrokService::clientID(QStringLiteral("https://auth.x.ai::client-7"), {}, fallback),
              QStringLiteral("client-7"));
    EXPECT_EQ(GrokService::clientID(QStringLiteral("whole"), {}, fallback),
              QStringLiteral("whole"));
    EXPECT_EQ(GrokService::clientID(QStringLiteral("::::"), {}, fallback), fallback);
    EXPECT_EQ(GrokService::clientID(
                  QStringLiteral("a::b"),
                  QJsonDocument::fromJson(R"({"oidc_client_id":" own "})").object(), fallback),
              QStringLiteral("own"));
    EXPECT_EQ(GrokService::refreshToken(
                  QJsonDocument::fromJson(R"({"refresh_token":" ","refresh":" r "})").object()),
              QStringLiteral("r"));
    EXPECT_EQ(GrokService::refreshToken(QJsonDocument::fromJson(R"({"refresh":5})").object()),
              std::nullopt);
}

// ---- Billing replies ------------------------------------------------------------------------

struct GrokBillingCase {
    const char* name;
    CannedReply reply;
    BillingKind kind;
    std::string failure;
    Meters meters;
};

std::string grokPeriod(const char* type, const char* extra)
{
    return std::string(R"({"config":{"currentPeriod":{"type":")") + type +
           R"(","start":"2026-03-16T00:00:00Z","end":"2026-03-23T00:00:00Z"})" + extra + "}}";
}

const GrokBillingCase kGrokBillingCases[] = {
    {"Weekly",
     replies::json(kGrokWeekly),
     BillingKind::meters,
     "",
     {{"weekly", "37.5"}, {"payg", "2,500 cap"}}},
    {"OverHundred",
     replies::json(grokPeriod("USAGE_PERIOD_TYPE_WEEKLY", R"(,"creditUsagePercent":130)")),
     BillingKind::meters,
     "",
     {{"weekly", "100"}, {"payg", "Disabled"}}},
    {"Negative",
     replies::json(grokPeriod("USAGE_PERIOD_TYPE_WEEKLY",
                              R"(,"creditUsagePercent":-3,"onDemandCap":{"val":-1})")),
     BillingKind::meters,
     "",
     {{"weekly", "0"}, {"payg", "Disabled"}}},
    {"MonthlyOnlyPayg",
     replies::json(grokPeriod("USAGE_PERIOD_TYPE_MONTHLY", "")),
     BillingKind::meters,
     "",
     {{"payg", "Disabled"}}},
    {"EndEqualsStart",
     replies::json(
         R"({"config":{"currentPeriod":{"type":"X","start":"2026-03-16T00:00:00Z","end":"2026-03-16T00:00:00Z"}}})"),
     BillingKind::failed,
     "Grok billing response changed.",
     {}},
    {"MissingType",
     replies::json(grokPeriod("", "")),
     BillingKind::failed,
     "Grok billing response changed.",
     {}},
    {"Html", replies::html(), BillingKind::failed, "Grok billing response changed.", {}},
    {"Refused", replies::forbidden(), BillingKind::unauthorized, "", {}},
    {"TeamPlan",
     replies::json(R"({"error":"Only for PERSONAL TEAM accounts"})", 412),
     BillingKind::teamPlan,
     "",
     {}},
    {"TeamWordsTooLate",
     replies::json(
         std::string(R"({"pad":")") + std::string(2100, 'x') + R"(","e":"personal team"})", 412),
     BillingKind::failed,
     "Grok billing request failed (HTTP 412). Try again later.",
     {}},
    {"ServerError",
     replies::serverError(),
     BillingKind::failed,
     "Grok billing request failed (HTTP 500). Try again later.",
     {}},
    {"NoConnection",
     replies::noConnection(),
     BillingKind::failed,
     "Grok billing request failed. Check your connection.",
     {}},
};

class GrokBillingTest : public ::quillmere::testing::TableTest<GrokBillingCase> {
protected:
    // The cap is a grouped whole number in the user's locale.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    ReplyHost host;
};

TABLE_TEST_P(GrokBillingTest, ReadsTheReply)
{
    host.answerAll(GetParam().reply);
    GrokHosts hosts;
    hosts.cliProxy = host.base();
    const GrokService::BillingResult result =
        QCoro::waitFor(GrokService::fetchBilling(QStringLiteral("tok"), hosts));
    EXPECT_EQ(result.kind, GetParam().kind);
    EXPECT_EQ(result.failure.toStdString(), GetParam().failure);
    core::ProviderFetchOutcome outcome;
    outcome.snapshot.emplace();
    outcome.snapshot->meters = result.meters;
    EXPECT_EQ(meterRows(outcome), GetParam().meters);
}

INSTANTIATE_TABLE(Cases, GrokBillingTest, kGrokBillingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(GrokBillingMetersTest, WeeklyMeterCarriesItsWindow)
{
    const GrokService::BillingResult result = GrokService::billingMeters(kGrokWeekly);
    ASSERT_EQ(result.meters.size(), 2);
    EXPECT_EQ(result.meters[0].resetAt, base::Instant::fromSecondsSince1970(1774224000));
    EXPECT_EQ(result.meters[0].windowSeconds, 604800.0);
    EXPECT_EQ(result.meters[1].textColorHex, QStringLiteral("22c55e"));
    EXPECT_EQ(GrokService::menuBarMeterID(result.meters), QStringLiteral("weekly"));
    EXPECT_EQ(GrokService::menuBarMeterID({}), std::nullopt);
}

TEST(GrokCLIMetersTest, PeriodAndPayAsYouGo)
{
    GrokCLIUsage::Reading reading;
    reading.period = QStringLiteral("weekly");
    reading.usedPercent = 12;
    reading.payAsYouGo = QStringLiteral("OFF");
    QList<core::ProviderMeter> meters = GrokService::meters(reading);
    ASSERT_EQ(meters.size(), 2);
    EXPECT_EQ(meters[0].id, QStringLiteral("weekly"));
    EXPECT_EQ(meters[0].windowSeconds, 604800.0);
    EXPECT_EQ(meters[1].text, QStringLiteral("Disabled"));
    EXPECT_EQ(meters[1].textColorHex, QStringLiteral("a3a3a3"));
    reading.period = QStringLiteral("daily");
    reading.payAsYouGo = QStringLiteral("enabled");
    meters = GrokService::meters(reading);
    EXPECT_EQ(meters[0].id, QStringLiteral("daily"));
    EXPECT_EQ(meters[0].windowSeconds, 86400.0);
    EXPECT_EQ(meters[1].text, QStringLiteral("Enabled"));
    EXPECT_EQ(meters[1].textColorHex, QStringLiteral("22c55e"));
    reading.period = QStringLiteral("quarterly");
    reading.payAsYouGo = QString();
    meters = GrokService::meters(reading);
    EXPECT_EQ(meters[0].id, QStringLiteral("usage"));
    EXPECT_EQ(meters[0].label, QStringLiteral("Usage limit"));
    EXPECT_EQ(meters[1].text, QString());
}

// ---- Fetch ----------------------------------------------------------------------------------

class GrokServiceTest : public ::testing::Test {
protected:
    GrokServiceTest()
        : cli(std::make_shared<GrokCLIUsage::Reader>(clock, home.path()))
    {
        hosts.auth = host.base();
        hosts.cliProxy = host.base();
        host.answer(kGrokSettingsPath,
                    replies::json(R"({"subscription_tier_display":" SuperGrok "})"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ~GrokServiceTest() override { QLocale::setDefault(QLocale::c()); }

    GrokService service() { return GrokService(clock, cli, hosts, home.path()); }
    core::ProviderFetchOutcome fetch() { return QCoro::waitFor(service().fetch()); }
    void writeAuth(const QByteArray& json) { home.write(QStringLiteral(".grok/auth.json"), json); }
    QJsonObject authFile() const
    {
        QFile file(home.file(QStringLiteral(".grok/auth.json")));
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    std::size_t requestsTo(const char* path) const
    {
        std::size_t n = 0;
        for (const quillmere::testing::RecordedRequest& request : host.requests()) {
            n += request.path == path;
        }
        return n;
    }

    quillmere::testing::TempHome home;
    base::ManualClock clock{kGrokNow};
    ScopedVariable pathVariable{"PATH", home.file(QStringLiteral("nobin")).toUtf8()};
    ReplyHost host;
    GrokHosts hosts;
    std::shared_ptr<GrokCLIUsage::Reader> cli;
};

TEST_F(GrokServiceTest, MissingOrEmptyFileIsNotLoggedIn)
{
    EXPECT_FALSE(service().isConfigured());
    const std::string notLoggedIn = "Grok not logged in. Run `grok login`, then refresh.";
    quillmere::testing::expectState(fetch(), Kind::NeedsSetup, notLoggedIn);
    writeAuth("{}");
    EXPECT_TRUE(service().isConfigured());
    quillmere::testing::expectState(fetch(), Kind::NeedsSetup, notLoggedIn);
    writeAuth("[1]");
    quillmere::testing::expectState(fetch(), Kind::NeedsSetup, notLoggedIn);
    writeAuth(R"({"e":{"key":""}})");
    quillmere::testing::expectState(fetch(), Kind::NeedsSetup,
                                    "Grok auth invalid. Run `grok login` again.");
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(GrokServiceTest, PersonalSignInReadsBillingAndPlan)
{
    const QString token = grokTokenExpiringAt(kGrokNow.secondsSince1970 + 3600);
    writeAuth(R"({"https://auth.x.ai::cli":{"key":")" + token.toUtf8() + R"("}})");
    host.answer(kGrokBillingPath, replies::json(kGrokWeekly));
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, Kind::Ok, "");
    EXPECT_EQ(meterRows(outcome), (Meters{{"weekly", "37.5"}, {"payg", "2,500 cap"}}));
    EXPECT_EQ(outcome.snapshot->plan, QStringLiteral("SuperGrok"));
    EXPECT_EQ(outcome.snapshot->menuBarMeterID, QStringLiteral("weekly"));
    EXPECT_EQ(outcome.snapshot->refreshedAt, kGrokNow);
    const quillmere::testing::RecordedRequest billing = host.requests().front();
    EXPECT_EQ(billing.query, "format=credits");
    EXPECT_EQ(requestsTo(kGrokTokenPath), 0U);
    // The billing and settings reads carry exactly these four headers.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"accept", "application/json"},
        {"authorization", "Bearer " + token.toStdString()},
        {"user-agent", "Quillmere"},
        {"x-xai-token-auth", "xai-grok-cli"}};
    ASSERT_EQ(host.requests().size(), 2U);
    for (const quillmere::testing::RecordedRequest& request : host.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.chosenHeaders(), expected);
    }
}

TEST_F(GrokServiceTest, ExpiringTokenIsRenewedAndWrittenBack)
{
    const QString old = grokTokenExpiringAt(kGrokNow.secondsSince1970 + 300);
    writeAuth(R"({"other":{"keep":1},"https://auth.x.ai::client-7":{"key":")" + old.toUtf8() +
              R"(","refresh_token":"r+1","refresh":"legacy","expires":"x"}})");
    host.answer(kGrokTokenPath,
                replies::json(R"({"access_token":" fresh ","id_token":"id","expires_in":1800})"));
    host.answer(kGrokBillingPath, replies::json(kGrokWeekly), "Bearer fresh");
    host.answer(kGrokBillingPath, replies::unauthorized(), "Bearer " + old.toStdString());
    EXPECT_EQ(fetch().state.kind(), Kind::Ok);
    ASSERT_GE(host.requests().size(), 1U);
    const quillmere::testing::RecordedRequest renewal = host.requests().front();
    EXPECT_EQ(renewal.path, kGrokTokenPath);
    EXPECT_EQ(renewal.body, "grant_type=refresh_token&client_id=client-7&refresh_token=r%2B1");
    EXPECT_EQ(renewal.method, "POST");
    // No authorisation: the form type and our agent only.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"content-type", "application/x-www-form-urlencoded"}, {"user-agent", "Quillmere"}};
    EXPECT_EQ(renewal.chosenHeaders(), expected);
    const QJsonObject file = authFile();
    const QJsonObject entry = file.value(QStringLiteral("https://auth.x.ai::client-7")).toObject();
    EXPECT_EQ(entry.value(QStringLiteral("key")).toString(), QStringLiteral("fresh"));
    EXPECT_EQ(entry.value(QStringLiteral("refresh_token")).toString(), QStringLiteral("r+1"));
    EXPECT_EQ(entry.value(QStringLiteral("refresh")).toString(), QStringLiteral("legacy"));
    EXPECT_EQ(entry.value(QStringLiteral("expires")).toString(), QStringLiteral("x"));
    EXPECT_EQ(entry.value(QStringLiteral("id_token")).toString(), QStringLiteral("id"));
    EXPECT_EQ(entry.value(QStringLiteral("expires_at")).toString(),
              QStringLiteral("2026-03-20T12:30:00.000Z"));
    EXPECT_EQ(file.value(QStringLiteral("other")).toObject().value(QStringLiteral("keep")), 1);
    const QFileDevice::Permissions mode =
        QFile::permissions(home.file(QStringLiteral(".grok/auth.json")));
    EXPECT_TRUE(mode.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(mode & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                         QFileDevice::WriteOther | QFileDevice::ExeOwner));
}

TEST_F(GrokServiceTest, TokenWithMoreThanTheMarginLeftIsUsedUnchanged)
{
    writeAuth(R"({"e":{"key":")" + grokTokenExpiringAt(kGrokNow.secondsSince1970 + 301).toUtf8() +
              R"(","refresh_token":"r"}})");
    host.answer(kGrokBillingPath, replies::json(kGrokWeekly));
    EXPECT_EQ(fetch().state.kind(), Kind::Ok);
    EXPECT_EQ(requestsTo(kGrokTokenPath), 0U);
}

TEST_F(GrokServiceTest, ExpiredTokenWithoutRefreshIsLostWithoutARead)
{
    writeAuth(R"({"e":{"key":")" + grokTokenExpiringAt(kGrokNow.secondsSince1970 - 5).toUtf8() +
              R"("}})");
    quillmere::testing::expectState(fetch(), Kind::NeedsSetup, kGrokExpired);
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(GrokServiceTest, FailedRenewalBeforeExpiryReadsWithTheOldToken)
{
    const QString old = grokTokenExpiringAt(kGrokNow.secondsSince1970 + 200);
    writeAuth(R"({"e":{"key":")" + old.toUtf8() + R"(","refresh_token":"r"}})");
    host.answer(kGrokTokenPath, replies::serverError());
    host.answer(kGrokBillingPath, replies::json(kGrokWeekly), "Bearer " + old.toStdString());
    EXPECT_EQ(fetch().state.kind(), Kind::Ok);
    EXPECT_EQ(
        authFile().value(QStringLiteral("e")).toObject().value(QStringLiteral("key")).toString(),
        old);
}

TEST_F(GrokServiceTest, RefusedThenRenewedThenFailingIsExpired)
{
    writeAuth(R"({"e":{"key":"old","refresh_token":"r"}})");
    host.answer(kGrokBillingPath, replies::unauthorized(), "Bearer old");
    host.answer(kGrokTokenPath, replies::json(R"({"access_token":"new"})"));
    host.answer(kGrokBillingPath, replies::serverError(), "Bearer new");
    quillmere::testing::expectState(fetch(), Kind::NeedsSetup, kGrokExpired);
}

struct GrokTwoEntryCase {
    const char* name;
    CannedReply first;
    CannedReply second;
    Kind kind;
    std::string message;
};

const GrokTwoEntryCase kGrokTwoEntryCases[] = {
    {"TeamThenFailing", replies::json(R"({"e":"personal team"})", 412), replies::serverError(),
     Kind::NoPlan, kGrokTeam},
    {"FailingThenTeam", replies::serverError(), replies::json(R"({"e":"personal team"})", 412),
     Kind::NoPlan, kGrokTeam},
    {"FailThenMeters", replies::serverError(), replies::json(kGrokWeekly), Kind::Ok, ""},
    {"BothFail", replies::serverError(), replies::badGateway(), Kind::Transient,
     "Grok billing request failed (HTTP 502). Try again later."},
};

class GrokTwoEntryTest : public GrokServiceTest,
                         public ::quillmere::testing::TableRow<GrokTwoEntryCase> {};

TABLE_TEST_P(GrokTwoEntryTest, PicksTheSentence)
{
    writeAuth(R"({"a":{"key":"one"},"b":{"key":"two"}})");
    host.answer(kGrokBillingPath, GetParam().first, "Bearer one");
    host.answer(kGrokBillingPath, GetParam().second, "Bearer two");
    quillmere::testing::expectState(fetch(), GetParam().kind, GetParam().message);
}

INSTANTIATE_TABLE(Cases, GrokTwoEntryTest, kGrokTwoEntryCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GrokServiceTest, LostFirstEntryOutranksATeamPlan)
{
    writeAuth(R"({"a":{"key":")" + grokTokenExpiringAt(kGrokNow.secondsSince1970 - 1).toUtf8() +
              R"("},"b":{"key":"two"}})");
    host.answer(kGrokBillingPath, replies::json(R"({"e":"personal team"})", 412), "Bearer two");
    quillmere::testing::expectState(fetch(), Kind::NeedsSetup, kGrokExpired);
}

TEST_F(GrokServiceTest, CursorSignInWithoutGrokProgramSaysSo)
{
    writeAuth(R"({"cursor::me":{"key":"tok"}})");
    quillmere::testing::expectState(
        fetch(), Kind::NeedsSetup,
        "Quillmere could not find the grok CLI, which reads usage for this Grok login.");
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(GrokServiceTest, CursorSignInsNeverReachXai)
{
    writeAuth(
        R"({"cursor::me":{"key":"tok","refresh_token":"r","expires_at":"2020-01-01T00:00:00Z"},)"
        R"("x":{"key":"tok2","oidc_iss":"https://cursor.com"}})");
    fetch();
    EXPECT_TRUE(host.requests().empty());
}

// ---- Write-back safety ----------------------------------------------------------------------

class GrokWriteBackTest : public ::testing::Test {
protected:
    bool writeBack()
    {
        return GrokService::writeBackTokens(
            file(), grokEntry(QStringLiteral("e"), R"({"key":"a"})"), QStringLiteral("b"),
            std::nullopt, std::nullopt, 60.0, kGrokNow);
    }
    QString file() const { return home.file(QStringLiteral(".grok/auth.json")); }

    quillmere::testing::TempHome home;
};

TEST_F(GrokWriteBackTest, GoneFileIsNotCreatedAgain)
{
    EXPECT_FALSE(writeBack());
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(GrokWriteBackTest, CorruptFileIsLeftAlone)
{
    home.write(QStringLiteral(".grok/auth.json"), "{broken");
    EXPECT_FALSE(writeBack());
    QFile read(file());
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), QByteArray("{broken"));
}

TEST_F(GrokWriteBackTest, SymbolicLinkIsNeverWrittenThrough)
{
    const QString target = home.write(QStringLiteral("elsewhere.json"), R"({"e":{"key":"a"}})");
    QDir().mkpath(home.file(QStringLiteral(".grok")));
    ASSERT_TRUE(QFile::link(target, file()));
    EXPECT_FALSE(writeBack());
    QFile read(target);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), QByteArray(R"({"e":{"key":"a"}})"));
}

TEST_F(GrokWriteBackTest, EntryGoneFromTheFileIsAddedBack)
{
    home.write(QStringLiteral(".grok/auth.json"), R"({"z":{"key":"zz"}})");
    EXPECT_TRUE(writeBack());
    QFile read(file());
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(read.readAll()).object();
    EXPECT_EQ(written.value(QStringLiteral("e")).toObject().value(QStringLiteral("key")),
              QStringLiteral("b"));
    EXPECT_EQ(written.value(QStringLiteral("e")).toObject().value(QStringLiteral("expires_at")),
              QStringLiteral("2026-03-20T12:01:00.000Z"));
    EXPECT_EQ(written.value(QStringLiteral("z")).toObject().value(QStringLiteral("key")),
              QStringLiteral("zz"));
}

} // namespace
} // namespace quillmere::providers::grok
