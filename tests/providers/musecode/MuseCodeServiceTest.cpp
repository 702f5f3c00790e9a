#include "providers/musecode/MuseCodeService.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/ReplyTable.h"
#include "providers/keys/APIKeyring.h"
#include "providers/musecode/MuseCodeCredentials.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::providers::musecode {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using Kind = core::ProviderConnectionState::Kind;
using Meters = quillmere::testing::MeterRows;
using quillmere::testing::meterRows;
using Read = MuseCodeCredentials::KeychainRead;

constexpr double kMuseNow = 1774008000.0;
constexpr const char* kMusePath = "/muse-code/key";
constexpr const char* kMuseUnexpected =
    "Muse Code returned an unexpected response. Try again later.";

std::string museActive(const char* usage, const char* email = "Dev@Example.com")
{
    return std::string(
               R"({"is_subs_active":true,"subs_tier_name":"Muse Code Pro","user_email":")") +
           email + R"(","subs_usage":)" + usage + "}";
}

struct MuseFetchCase {
    const char* name;
    CannedReply reply;
    Kind kind;
    std::string message;
    Meters meters;
};

const MuseFetchCase kMuseFetchCases[] = {
    {"Good",
     replies::json(museActive(R"({"window":{"used_percent":42.5,"window_duration_mins":300,)"
                              R"("resets_at":1774015200},"weekly":{"used_percent":100.5}})")),
     Kind::Ok,
     "",
     {{"session", "42.5"}, {"weekly", "101% used, over the limit"}}},
    {"PaymentFirst",
     replies::json(R"({"require_payment":true,"is_subs_active":true})"),
     Kind::NoPlan,
     "Muse Code needs a payment method before it shows usage. Finish billing at "
     "developers.musecode.meta.com.",
     {}},
    {"Inactive",
     replies::json(R"({"is_subs_active":false})"),
     Kind::NoPlan,
     "No Muse Code subscription on this Meta account. Pay-as-you-go Model API usage has no quota "
     "to show; plans are at developers.musecode.meta.com/subscribe.",
     {}},
    {"WrongTypes",
     replies::json(R"({"is_subs_active":"yes"})"),
     Kind::Transient,
     kMuseUnexpected,
     {}},
    {"MissingFields",
     replies::json(R"({"subs_usage":{"window":{}}})"),
     Kind::Transient,
     kMuseUnexpected,
     {}},
    {"Unauthorized",
     replies::unauthorized(),
     Kind::InvalidKey,
     "Meta no longer accepts this Muse Code sign-in. Run `muse login` in a terminal, then "
     "refresh.",
     {}},
    {"RateLimited",
     replies::rateLimited(),
     Kind::Transient,
     "Meta is rate limiting usage checks. Usage refreshes on the next cycle.",
     {}},
    {"ServerError",
     replies::serverError(),
     Kind::Transient,
     "Muse Code usage API returned HTTP 500.",
     {}},
    {"Html", replies::html(), Kind::Transient, kMuseUnexpected, {}},
    {"ForeignRedirect",
     replies::foreignRedirect(),
     Kind::Transient,
     "Muse Code usage API returned HTTP 302.",
     {}},
    {"NoConnection",
     replies::noConnection(),
     Kind::Transient,
     "Couldn't reach Meta. Check your connection.",
     {}},
};

class MuseFixture : public ::testing::Test {
protected:
    MuseFixture()
    {
        MuseCodeCredentials::GrantedToken::shared().clear();
        keyring.clock().setNow(base::Instant::fromSecondsSince1970(kMuseNow));
    }
    ~MuseFixture() override { MuseCodeCredentials::GrantedToken::shared().clear(); }

    core::ProviderFetchOutcome fetch()
    {
        MuseCodeHosts hosts;
        hosts.api = host.base();
        MuseCodeService service(keyring.clock(), preferences, hosts);
        return QCoro::waitFor(service.fetch());
    }
    void writeAuthFile(const char* token)
    {
        home.write(QStringLiteral(".config/muse/auth.json"),
                   QByteArray(R"({"provider":{"meta":{"access_token":")") + token + "\"}}}");
    }
    void putKeyringItem(const QByteArray& data)
    {
        keyring.secrets().plantForeignItem(
            system::genericPasswordAttributes(MuseCodeCredentials::kKeyringService,
                                              MuseCodeCredentials::kKeyringAccount),
            data, system::SecretItemDates{});
    }
    std::string sentToken() const { return host.requests().back().header("authorization"); }

    quillmere::testing::TempHome home;
    ScopedKeyring keyring;
    QTemporaryDir folder;
    base::Preferences preferences{folder.filePath(QStringLiteral("preferences.json"))};
    ReplyHost host;
};

class MuseFetchTest : public MuseFixture, public ::quillmere::testing::TableRow<MuseFetchCase> {};

TABLE_TEST_P(MuseFetchTest, ReplyGivesTheStateAndMeters)
{
    const MuseFetchCase& c = GetParam();
    writeAuthFile("mcd:file");
    host.answerAll(c.reply);
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, c.kind, c.message);
    EXPECT_EQ(meterRows(outcome), c.meters);
}

INSTANTIATE_TABLE(Cases, MuseFetchTest, kMuseFetchCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class MuseCodeServiceTest : public MuseFixture {};

TEST_F(MuseCodeServiceTest, AuthFileTokenIsPostedWithoutTheKeyring)
{
    writeAuthFile("  mcd:file\n");
    keyring.secrets().setLocked(true);
    host.answer(kMusePath, replies::json(museActive("null")));
    const core::ProviderFetchOutcome outcome = fetch();
    EXPECT_EQ(outcome.state.kind(), Kind::Ok);
    EXPECT_EQ(outcome.snapshot->plan, QStringLiteral("Pro"));
    const quillmere::testing::RecordedRequest sent = host.requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "{}");
    EXPECT_EQ(sent.header("authorization"), "Bearer mcd:file");
    EXPECT_EQ(sent.header("x-api-version"), "1.0.0");
}

TEST_F(MuseCodeServiceTest, KeyringItemWhenTheFileHasNoToken)
{
    writeAuthFile("xyz:nope");
    putKeyringItem(R"({"access_token":"mcd:top","provider":{"meta":{"access_token":"mcd:in"}}})");
    host.answer(kMusePath, replies::json(museActive("null")));
    fetch();
    EXPECT_EQ(sentToken(), "Bearer mcd:top");
}

TEST_F(MuseCodeServiceTest, NoSignInAnywhere)
{
    quillmere::testing::expectState(
        fetch(), Kind::NeedsSetup,
        "Muse Code isn't signed in on this computer. Run `muse login` in a terminal, then "
        "refresh.");
    EXPECT_FALSE(MuseCodeService(keyring.clock(), preferences).isConfigured());
}

TEST_F(MuseCodeServiceTest, ItemWithoutATokenIsUnreadable)
{
    putKeyringItem("[1,2]");
    quillmere::testing::expectState(fetch(), Kind::Transient,
                                    "Couldn't read the Muse Code sign-in from your keyring. "
                                    "Quillmere tries again on the next refresh.");
}

TEST_F(MuseCodeServiceTest, LockedKeyringAsksForAccessThenUsesTheGrantedToken)
{
    putKeyringItem(R"({"access_token":"mcd:granted"})");
    keyring.secrets().setLocked(true);
    quillmere::testing::expectState(fetch(), Kind::NeedsSetup,
                                    MuseCodeService::kKeychainMessage.toStdString());
    EXPECT_EQ(keyring.secrets().unlockRequests(), 0);

    const Read granted = QCoro::waitFor(MuseCodeCredentials::requestKeychainAccess());
    EXPECT_EQ(granted, (Read{Read::Kind::token, QStringLiteral("mcd:granted")}));
    EXPECT_EQ(keyring.secrets().unlockRequests(), 1);

    keyring.secrets().setLocked(true); // locked again, as after a suspend
    host.answer(kMusePath, replies::json(museActive("null")));
    EXPECT_EQ(fetch().state.kind(), Kind::Ok);
    EXPECT_EQ(sentToken(), "Bearer mcd:granted");

    host.answer(kMusePath, replies::unauthorized());
    EXPECT_EQ(fetch().state.kind(), Kind::InvalidKey);
    quillmere::testing::expectState(fetch(), Kind::NeedsSetup,
                                    MuseCodeService::kKeychainMessage.toStdString());
}

TEST_F(MuseCodeServiceTest, DismissedUnlockKeepsAnEarlierToken)
{
    MuseCodeCredentials::GrantedToken::shared().set(QStringLiteral("mcd:earlier"));
    keyring.secrets().setLocked(true);
    keyring.secrets().refuseUnlock(true);
    const Read read = QCoro::waitFor(MuseCodeCredentials::requestKeychainAccess());
    EXPECT_EQ(read.kind, Read::Kind::accessNeeded);
    EXPECT_EQ(MuseCodeCredentials::GrantedToken::shared().token(), QStringLiteral("mcd:earlier"));
}

TEST_F(MuseCodeServiceTest, KeyringReadsTakeTurnsBehindAnOpenPrompt)
{
    putKeyringItem(R"({"access_token":"mcd:granted"})");
    keyring.secrets().setLocked(true);
    keyring.secrets().delayUnlocks(30.0);
    QCoro::Task<Read> first = MuseCodeCredentials::requestKeychainAccess();
    QCoro::Task<Read> second = MuseCodeCredentials::requestKeychainAccess();
    QCoro::Task<Read> silent = MuseCodeCredentials::readKeychain(false);
    // While the first prompt is open the others wait: no second prompt, no silent miss.
    EXPECT_EQ(keyring.secrets().unlockRequests(), 1);

    keyring.clock().advance(30.0);
    const Read token{Read::Kind::token, QStringLiteral("mcd:granted")};
    EXPECT_EQ(QCoro::waitFor(std::move(first)), token);
    EXPECT_EQ(QCoro::waitFor(std::move(second)), token);
    EXPECT_EQ(QCoro::waitFor(std::move(silent)), token);
    EXPECT_EQ(keyring.secrets().unlockRequests(), 2);
}

TEST_F(MuseCodeServiceTest, RetainedWindowsFollowTheAccount)
{
    writeAuthFile("mcd:file");
    host.answer(kMusePath, replies::json(museActive(
                               R"({"window":{"used_percent":30,"window_duration_mins":45,)"
                               R"("resets_at":1774015200},"weekly":{"used_percent":81,)"
                               R"("resets_at":1774100000}})")));
    const core::ProviderFetchOutcome first = fetch();
    EXPECT_EQ(first.snapshot->meters[0].label, QStringLiteral("45-Minute Limit"));
    EXPECT_EQ(first.snapshot->meters[0].windowSeconds, 2700.0);
    EXPECT_EQ(first.snapshot->menuBarMeterID, QStringLiteral("weekly"));

    keyring.clock().advance(600);
    host.answer(kMusePath, replies::json(museActive("{}", " dev@example.COM ")));
    const core::ProviderFetchOutcome same = fetch();
    ASSERT_EQ(same.snapshot->meters.size(), 2);
    EXPECT_EQ(same.snapshot->meters[0].used, 30.0);
    EXPECT_TRUE(same.snapshot->meters[0].text->startsWith(QStringLiteral("As of ")));
    EXPECT_EQ(same.snapshot->meters[1].used, 81.0);

    host.answer(kMusePath, replies::json(museActive("{}", "other@example.com")));
    EXPECT_EQ(meterRows(fetch()), (Meters{{"session", "Starts with your next prompt"}}));

    keyring.clock().advance(7200); // the session window has reset; the weekly one has not
    host.answer(kMusePath, replies::json(museActive("{}")));
    const core::ProviderFetchOutcome later = fetch();
    EXPECT_EQ(later.snapshot->meters[0].text, QStringLiteral("Starts with your next prompt"));
    EXPECT_EQ(later.snapshot->meters[0].label, QStringLiteral("45-Minute Limit"));
    EXPECT_EQ(later.snapshot->meters[1].used, 81.0);
}

TEST_F(MuseCodeServiceTest, RefusalForgetsTheRetainedWindows)
{
    writeAuthFile("mcd:file");
    host.answer(kMusePath, replies::json(museActive(R"({"weekly":{"used_percent":5,)"
                                                    R"("resets_at":1774100000}})")));
    fetch();
    host.answer(kMusePath, replies::forbidden());
    fetch();
    host.answer(kMusePath, replies::json(museActive("{}")));
    EXPECT_EQ(meterRows(fetch()), (Meters{{"session", "Starts with your next prompt"}}));
}

TEST_F(MuseCodeServiceTest, TieGoesToTheSession)
{
    core::ProviderMeter session;
    session.id = QStringLiteral("session");
    session.used = 80;
    core::ProviderMeter weekly = session;
    weekly.id = QStringLiteral("weekly");
    EXPECT_EQ(MuseCodeService::menuBarMeterID({session, weekly}), QStringLiteral("session"));
    weekly.used = 81;
    EXPECT_EQ(MuseCodeService::menuBarMeterID({session, weekly}), QStringLiteral("weekly"));
}

struct MuseTokenCase {
    const char* name;
    const char* value;
    std::optional<QString> expected;
};

const MuseTokenCase kMuseTokenCases[] = {
    {"PrefixAlone", "mcd:", std::nullopt},
    {"Trimmed", "  mcd:abc\n", QStringLiteral("mcd:abc")},
    {"OtherBeginning", "abc:mcd:x", std::nullopt},
};

class MuseTokenTest : public ::quillmere::testing::TableTest<MuseTokenCase> {};

TABLE_TEST_P(MuseTokenTest, AcceptsOnlyDeviceCodes)
{
    EXPECT_EQ(MuseCodeCredentials::usableToken(QJsonValue(QString::fromUtf8(GetParam().value))),
              GetParam().expected);
}

INSTANTIATE_TABLE(Cases, MuseTokenTest, kMuseTokenCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(MuseCodeServiceTest, AuthFileFollowsAnAbsoluteConfigHome)
{
    quillmere::testing::ScopedVariable config("XDG_CONFIG_HOME", QByteArray("  /etc/cfg \n"));
    EXPECT_EQ(MuseCodeCredentials::authFilePath(), QStringLiteral("/etc/cfg/muse/auth.json"));
    quillmere::testing::ScopedVariable relative("XDG_CONFIG_HOME", QByteArray("cfg"));
    EXPECT_EQ(MuseCodeCredentials::authFilePath(),
              home.path() + QStringLiteral("/.config/muse/auth.json"));
}

} // namespace
} // namespace quillmere::providers::musecode
