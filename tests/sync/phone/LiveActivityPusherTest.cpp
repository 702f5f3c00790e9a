/*
 * Tests how a LiveActivityPusher turns widget records into live activity content, finds its relay
 * address and posts updates and wakes. The first tests call makePayload() and wakeURL() directly,
 * with a fixed time and no network. The relay tests share a fixture in which a loopback HTTP
 * server records each POST and gives a configurable answer, while a manual clock decides how much
 * time has passed. A test there sets tokens, secrets or answers first, runs a pass that waits for
 * the started requests to end, then checks the recorded calls, the log lines and the pusher's
 * remembered signatures and times.
 */
#include "sync/phone/LiveActivityPusher.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "platform/LogCapture.h"
#include "platform/LoopbackServer.h"
#include "providers/common/ProviderRequest.h"
#include "support/HeldPort.h"
#include "support/Patience.h"
#include "support/TableTest.h"
#include "system/CloudKeyValueStore.h"
#include "system/MemorySecretStore.h"
#include "widgets/contract/WidgetPayload.h"

#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillmere::sync {
namespace {

using widgets::LiveActivityContentPayload;
using widgets::LiveProviderSnapshot;
using widgets::WidgetPayload;
using widgets::WidgetToolSnapshot;
using widgets::WidgetUsageWindow;

// The fixed present for makePayload() and the start of the relay fixture's clock. Expected times
// such as lastSentAt() and the timestamp in the update body follow from it, so changing it means
// changing those literals too.
const base::Instant kLiveNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// Builds a connected record that passes the eligibility rules by default. Slug, windows, reset
// time and headline flag are left as constructed, so a test sets just the field it is about. The
// display name is the tool in capitals, which is why the expected request body contains "CLAUDE"
// for "claude".
WidgetToolSnapshot liveRecord(const QString& tool, double percent, qint64 danger = 1)
{
    WidgetToolSnapshot record;
    record.toolID = tool;
    record.displayName = tool.toUpper();
    record.isConnected = true;
    record.usagePercent = percent;
    record.dangerLevel = danger;
    record.brandHex = QStringLiteral("D97757");
    return record;
}

// Without a reset time or duration the window carries neither, which the content tests use to see
// what is left out of a snapshot.
WidgetUsageWindow liveWindow(const QString& label, double used,
                             std::optional<base::Instant> resetAt = std::nullopt,
                             std::optional<double> duration = std::nullopt)
{
    return WidgetUsageWindow{label.toLower(), label, used, resetAt, duration};
}

// An empty enabled list means no filter: every connected tool is then admitted. A test that wants
// a tool excluded has to list some other one.
WidgetPayload livePayload(const QList<WidgetToolSnapshot>& records,
                          const QList<QString>& enabled = {})
{
    WidgetPayload payload;
    payload.tools = records;
    payload.enabledToolIDs = enabled;
    return payload;
}

// Yields an empty list both for missing content and for content without accounts, so a caller that
// must tell these apart has to check the optional as well.
QStringList liveIds(const std::optional<LiveActivityContentPayload>& content)
{
    QStringList ids;
    if (content) {
        for (const LiveProviderSnapshot& snapshot : content->all) {
            ids.append(snapshot.id);
        }
    }
    return ids;
}

// --- Which accounts the feed carries, in which order -------------------------------------------

struct LiveEligibilityCase {
    const char* name;
    WidgetPayload payload;
    QStringList expectedIds; // empty: no content
};

// Takes the record by value and returns the changed copy, as the next two helpers do, so the calls
// can be nested inside a table row. A slug changes the account's id: tool "codex" with slug "work"
// becomes "codex:work".
WidgetToolSnapshot liveWithSlug(WidgetToolSnapshot record, const QString& slug)
{
    record.accountSlug = slug;
    return record;
}

// The flag has three states: false leaves the record out, while true and absent both admit it.
WidgetToolSnapshot liveWithHeadline(WidgetToolSnapshot record, std::optional<bool> headline)
{
    record.hasQuotaHeadline = headline;
    return record;
}

WidgetToolSnapshot liveDisconnected(WidgetToolSnapshot record)
{
    record.isConnected = false;
    return record;
}

// With "codex" and "codex:home" enabled, the "work" account stays out, because an account with a
// slug is matched by its full id and not by its bare tool. In the ordering row gemini and codex
// share danger 3, so 80 percent goes before 50, and claude with danger 1 comes last. Full ties
// need a stable sort to keep the payload order. NaN compares false with every number, so such a
// record could not be given a place in the order.
const LiveEligibilityCase kLiveEligibilityCases[] = {
    {"NoRecords", livePayload({}), {}},
    {"OnlyDisconnected",
     livePayload({liveDisconnected(liveRecord(QStringLiteral("claude"), 50))}),
     {}},
    {"EnabledSetExcludesAll",
     livePayload({liveRecord(QStringLiteral("claude"), 50)}, {QStringLiteral("codex")}),
     {}},
    {"HeadlineFalseIsLeftOut",
     livePayload({liveWithHeadline(liveRecord(QStringLiteral("claude"), 50), false)}),
     {}},
    {"HeadlineAbsentIsAdmitted",
     livePayload({liveWithHeadline(liveRecord(QStringLiteral("claude"), 50), std::nullopt),
                  liveWithHeadline(liveRecord(QStringLiteral("codex"), 40), true)}),
     {QStringLiteral("claude"), QStringLiteral("codex")}},
    {"EmptyEnabledSetAdmitsEveryConnected",
     livePayload({liveRecord(QStringLiteral("claude"), 50),
                  liveDisconnected(liveRecord(QStringLiteral("gemini"), 90)),
                  liveRecord(QStringLiteral("codex"), 40)}),
     {QStringLiteral("claude"), QStringLiteral("codex")}},
    {"AccountAdmittedOnlyThroughToolAndSlug",
     livePayload({liveWithSlug(liveRecord(QStringLiteral("codex"), 50), QStringLiteral("work")),
                  liveWithSlug(liveRecord(QStringLiteral("codex"), 60), QStringLiteral("home"))},
                 {QStringLiteral("codex"), QStringLiteral("codex:home")}),
     {QStringLiteral("codex:home")}},
    {"LargerDangerThenLargerPercentFirst",
     livePayload({liveRecord(QStringLiteral("claude"), 20, 1),
                  liveRecord(QStringLiteral("codex"), 50, 3),
                  liveRecord(QStringLiteral("gemini"), 80, 3)}),
     {QStringLiteral("gemini"), QStringLiteral("codex"), QStringLiteral("claude")}},
    {"TiesKeepThePayloadOrder",
     livePayload({liveRecord(QStringLiteral("gemini"), 30, 2),
                  liveRecord(QStringLiteral("claude"), 30, 2),
                  liveRecord(QStringLiteral("codex"), 30, 2)}),
     {QStringLiteral("gemini"), QStringLiteral("claude"), QStringLiteral("codex")}},
    {"PercentThatIsNoNumberIsLeftOut",
     livePayload({liveRecord(QStringLiteral("claude"), std::numeric_limits<double>::quiet_NaN()),
                  liveRecord(QStringLiteral("codex"), 10)}),
     {QStringLiteral("codex")}},
};

class LiveEligibilityTest : public ::quillmere::testing::TableTest<LiveEligibilityCase> {};

TABLE_TEST_P(LiveEligibilityTest, CarriesTheEligibleAccountsMostUrgentFirst)
{
    const LiveEligibilityCase& c = GetParam();
    const std::optional<LiveActivityContentPayload> content =
        LiveActivityPusher::makePayload(c.payload, kLiveNow);
    EXPECT_EQ(liveIds(content), c.expectedIds);
    // An empty id list alone would also fit a payload that exists but holds no accounts. This line
    // demands that no payload is returned at all when nothing is eligible.
    EXPECT_EQ(content.has_value(), !c.expectedIds.isEmpty());
    if (content) {
        // The primary account repeats the first entry of the sorted list, so the most urgent
        // account is sent twice, once on its own and once in the list.
        EXPECT_EQ(content->primary, content->all.first());
    }
}

// The lambda takes each test's name from its row. GoogleTest requires these names to be unique
// within one instantiation and to consist of letters, digits and underscores, so a new row needs a
// name of that kind.
INSTANTIATE_TABLE(Cases, LiveEligibilityTest, kLiveEligibilityCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Each field gets a value that differs from the helper's default, so a field that was not copied
// would show. The last three expected values are absent because the record has no windows to take
// them from.
TEST(LiveContentTest, CopiesTheRecordsFields)
{
    WidgetToolSnapshot record =
        liveWithSlug(liveRecord(QStringLiteral("codex"), 42.5, 2), QStringLiteral("work"));
    record.displayName = QStringLiteral("Codex · Work");
    record.brandHex = QStringLiteral("10A37F");
    record.resetAt = base::Instant::fromSecondsSince1970(1'800'003'600);
    const std::optional<LiveActivityContentPayload> content =
        LiveActivityPusher::makePayload(livePayload({record}), kLiveNow);
    ASSERT_TRUE(content);
    const LiveProviderSnapshot expected(
        QStringLiteral("codex:work"), QStringLiteral("codex"), QStringLiteral("Codex · Work"), 42.5,
        base::Instant::fromSecondsSince1970(1'800'003'600), 2, QStringLiteral("10A37F"),
        std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(content->primary, expected);
}

// The first window contributes its label and length and nothing else. Its 77 percent and its reset
// time 100 seconds ahead must not replace the record's own 40 percent and missing reset time.
TEST(LiveContentTest, OneWindowGivesItsLabelAndLengthButNoSecondary)
{
    WidgetToolSnapshot record = liveRecord(QStringLiteral("claude"), 40);
    record.windows =
        QList<WidgetUsageWindow>{liveWindow(QStringLiteral("5h"), 77, kLiveNow + 100, 18000.0)};
    // The optional is a temporary that dies at the end of this statement, so the snapshot is
    // copied out of it. Binding a reference to a member reached through operator-> would leave it
    // dangling.
    const LiveProviderSnapshot snapshot =
        LiveActivityPusher::makePayload(livePayload({record}), kLiveNow)->primary;
    EXPECT_EQ(snapshot.windowLabel, QStringLiteral("5h"));
    EXPECT_EQ(snapshot.windowSeconds, 18000.0);
    EXPECT_EQ(snapshot.secondary, std::nullopt);
    EXPECT_EQ(snapshot.percent, 40.0); // the record's headline, not the window's
    EXPECT_EQ(snapshot.resetAtEpoch, std::nullopt);
}

// Windows are taken by position and not by usage: "Opus" is dropped although its 99 percent is the
// highest. The first window has no length, and the snapshot must then report none rather than
// borrow the 604800 seconds of the second.
TEST(LiveContentTest, OfThreeWindowsOnlyTheFirstTwoAreUsed)
{
    WidgetToolSnapshot record = liveRecord(QStringLiteral("claude"), 40);
    record.windows =
        QList<WidgetUsageWindow>{liveWindow(QStringLiteral("5h"), 77),
                                 liveWindow(QStringLiteral("Week"), 12, kLiveNow + 1, 604800.0),
                                 liveWindow(QStringLiteral("Opus"), 99)};
    const LiveProviderSnapshot snapshot =
        LiveActivityPusher::makePayload(livePayload({record}), kLiveNow)->primary;
    EXPECT_EQ(snapshot.windowSeconds, std::nullopt);
    EXPECT_EQ(snapshot.secondary,
              widgets::LiveWindowSnapshot(QStringLiteral("Week"), 12, kLiveNow + 1, 604800.0));
}

struct LiveSecondaryCase {
    const char* name;
    // Seconds relative to kLiveNow, negative for a reset in the past. No value means the window
    // has no reset time at all, which is different from an offset of 0.
    std::optional<double> resetOffset; // from now
    double expectedPercent;
};

// The boundary counts as passed: a reset half a second ahead keeps the 12 percent, while one
// exactly at the present already gives 0. Without a reset time there is nothing to expire, so 12
// stays.
const LiveSecondaryCase kLiveSecondaryCases[] = {
    {"ResetStillAhead", 0.5, 12},
    {"ResetNow", 0.0, 0},
    {"ResetPassed", -3600.0, 0},
    {"NoResetTime", std::nullopt, 12},
};

class LiveSecondaryTest : public ::quillmere::testing::TableTest<LiveSecondaryCase> {};

TABLE_TEST_P(LiveSecondaryTest, APassedResetEmptiesTheWindowButKeepsItsTime)
{
    const LiveSecondaryCase& c = GetParam();
    const std::optional<base::Instant> resetAt =
        c.resetOffset ? std::optional(kLiveNow + *c.resetOffset) : std::nullopt;
    WidgetToolSnapshot record = liveRecord(QStringLiteral("claude"), 40);
    record.windows = QList<WidgetUsageWindow>{liveWindow(QStringLiteral("5h"), 77),
                                              liveWindow(QStringLiteral("Week"), 12, resetAt)};
    const std::optional<widgets::LiveWindowSnapshot> secondary =
        LiveActivityPusher::makePayload(livePayload({record}), kLiveNow)->primary.secondary;
    ASSERT_TRUE(secondary);
    EXPECT_EQ(secondary->percent, c.expectedPercent);
    // The time is compared even for a passed reset: only the percentage is emptied, and the old
    // reset time still reaches the snapshot.
    EXPECT_EQ(secondary->resetAt(), resetAt);
}

INSTANTIATE_TABLE(Cases, LiveSecondaryTest, kLiveSecondaryCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// --- Addresses ---------------------------------------------------------------------------------

struct LiveWakeCase {
    const char* name;
    const char* relay;
    const char* expected;
};

// A trailing slash does not count as an empty last component: "/feed/update/" gives "/feed/wake",
// not "/feed/update/wake". An address without a path gains one, and the port and query come
// through untouched.
const LiveWakeCase kLiveWakeCases[] = {
    {"SiblingOfUpdate", "https://relay.example/feed/update", "https://relay.example/feed/wake"},
    {"TopLevelUpdate", "https://relay.example/update", "https://relay.example/wake"},
    {"TrailingSlash", "https://relay.example/feed/update/", "https://relay.example/feed/wake"},
    {"NoPath", "https://relay.example", "https://relay.example/wake"},
    {"RootPath", "https://relay.example/", "https://relay.example/wake"},
    {"PortAndQueryKept", "https://relay.example:8443/feed/update?v=2",
     "https://relay.example:8443/feed/wake?v=2"},
};

class LiveWakeURLTest : public ::quillmere::testing::TableTest<LiveWakeCase> {};

TABLE_TEST_P(LiveWakeURLTest, ReplacesTheLastPathComponent)
{
    const QUrl relay(QString::fromUtf8(GetParam().relay));
    // The left side is a std::string, so the comparison with the table's const char* is by
    // content. Two plain char pointers would be compared by address.
    EXPECT_EQ(LiveActivityPusher::wakeURL(relay).toString().toStdString(), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, LiveWakeURLTest, kLiveWakeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Keeps the two variables as they were before the test.
class LiveEnvironmentGuard {
public:
    // The initialisers save both values before the body clears them, so every test starts with the
    // variables unset, whatever the surrounding shell has set. A test may then call qputenv()
    // freely, because the destructor puts the saved state back.
    LiveEnvironmentGuard()
        : m_url(saved(LiveActivityPusher::kRelayURLVariable))
        , m_secret(saved(LiveActivityPusher::kRelaySecretVariable))
    {
        qunsetenv(LiveActivityPusher::kRelayURLVariable);
        qunsetenv(LiveActivityPusher::kRelaySecretVariable);
    }
    ~LiveEnvironmentGuard()
    {
        restore(LiveActivityPusher::kRelayURLVariable, m_url);
        restore(LiveActivityPusher::kRelaySecretVariable, m_secret);
    }
    // A copy would write the saved values back a second time when it is destroyed, possibly in the
    // middle of a test, so copying is ruled out.
    LiveEnvironmentGuard(const LiveEnvironmentGuard&) = delete;
    LiveEnvironmentGuard& operator=(const LiveEnvironmentGuard&) = delete;

private:
    // Keeps "not set" apart from "set to an empty value", which qgetenv() alone does not: it
    // returns an empty array for both.
    static std::optional<QByteArray> saved(const char* name)
    {
        return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<QByteArray>& value)
    {
        if (value) {
            qputenv(name, *value);
        } else {
            qunsetenv(name);
        }
    }

    std::optional<QByteArray> m_url;
    std::optional<QByteArray> m_secret;
};

// An absent preference or variable is not written at all, while "" is written as an empty string.
// The two lead to different results, so a row must choose between {} and "" with care. An absent
// expected value means that no address is resolved.
struct LiveRelayURLCase {
    const char* name;
    std::optional<const char*> preference;
    std::optional<const char*> variable;
    bool allowLoopbackHttp;
    std::optional<const char*> expected;
};

const LiveRelayURLCase kLiveRelayURLCases[] = {
    {"NeitherSet", {}, {}, false, {}},
    {"Preference",
     "https://relay.example/feed/update",
     {},
     false,
     "https://relay.example/feed/update"},
    {"VariableWhenNoPreference",
     {},
     "https://env.example/update",
     false,
     "https://env.example/update"},
    {"PreferenceWinsOverVariable", "https://relay.example/u", "https://env.example/u", false,
     "https://relay.example/u"},
    {"EmptyPreferenceSwitchesOff", "", "https://env.example/update", false, {}},
    {"EmptyVariable", {}, "", false, {}},
    {"PlainHttpIgnored", "http://relay.example/update", {}, false, {}},
    {"CapitalHttpsAccepted",
     "HTTPS://relay.example/update",
     {},
     false,
     "https://relay.example/update"},
    {"OtherScheme", "ftp://relay.example/update", {}, false, {}},
    {"NoURL", "relay update", {}, false, {}},
    {"LoopbackHttpOnlyWhenAllowed", "http://127.0.0.1:9/update", {}, false, {}},
    {"LoopbackHttpInTests", "http://127.0.0.1:9/update", {}, true, "http://127.0.0.1:9/update"},
    {"RemoteHttpEvenInTests", "http://relay.example/update", {}, true, {}},
};

// Holds the state without a table row, so that both the table test and the plain TEST_F below can
// use it. Member order matters: the preferences take their path from the temporary folder and the
// secret store takes the clock, so each must come after what it uses.
class LiveRelayURLFixture : public ::testing::Test {
protected:
    QTemporaryDir m_folder;
    base::Preferences m_preferences{m_folder.filePath(QStringLiteral("preferences.json"))};
    system::CloudKeyValueStore m_cloud;
    base::ManualClock m_clock;
    system::MemorySecretStore m_secrets{m_clock};
    LiveEnvironmentGuard m_variables;
};

class LiveRelayURLTest : public LiveRelayURLFixture,
                         public ::quillmere::testing::TableRow<LiveRelayURLCase> {};

TABLE_TEST_P(LiveRelayURLTest, ResolvesOnlyAnHttpsAddress)
{
    const LiveRelayURLCase& c = GetParam();
    if (c.preference) {
        m_preferences.setString(LiveActivityPusher::kRelayURLKey, QString::fromUtf8(*c.preference));
    }
    if (c.variable) {
        qputenv(LiveActivityPusher::kRelayURLVariable, *c.variable);
    }
    const LiveActivityPusher pusher({&m_preferences, &m_cloud, &m_secrets, c.allowLoopbackHttp});
    const std::optional<QUrl> url = pusher.relayURL();
    // Has to be an ASSERT: when both sides agree on having a value, the expected one can be
    // dereferenced below without a further check.
    ASSERT_EQ(url.has_value(), c.expected.has_value());
    if (url) {
        EXPECT_EQ(url->toString().toStdString(), *c.expected);
    }
}

INSTANTIATE_TABLE(Cases, LiveRelayURLTest, kLiveRelayURLCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The integer 7 is skipped and the variable is used, unlike an empty string, which is a valid
// setting and switches the feed off.
TEST_F(LiveRelayURLFixture, APreferenceOfAnotherTypeIsNoAddressOfItsOwn)
{
    m_preferences.setInteger(LiveActivityPusher::kRelayURLKey, 7);
    qputenv(LiveActivityPusher::kRelayURLVariable, "https://env.example/update");
    const LiveActivityPusher pusher({&m_preferences, &m_cloud, &m_secrets, false});
    EXPECT_EQ(pusher.relayURL(), QUrl(QStringLiteral("https://env.example/update")));
}

// --- Requests to a relay on 127.0.0.1 ----------------------------------------------------------

struct LiveRelayCall {
    std::string path;
    std::string body;
    std::string contentType;
    // No value means the header was missing from the request, which the secret tests must tell
    // apart from a header with an empty value.
    std::optional<std::string> secret;
};

// The defaults describe a relay that accepts, so answerUpdates({}) ends an earlier rejection. An
// empty location sends no Location header.
struct LiveRelayAnswer {
    int status = 200;
    std::string body = "{}";
    std::string location;
};

class LiveRelayTest : public ::testing::Test {
protected:
    LiveRelayTest()
    {
        // The pattern matches every path, so a POST to an unexpected address is recorded too, and
        // an empty calls() shows that none arrived at all. The handler runs on a server thread,
        // not on the test's, hence the lock around the recorded calls and the answers. It is held
        // until the reply is filled in, because the chosen answer is used by reference.
        m_relay.server().Post(
            ".*", [this](const httplib::Request& request, httplib::Response& response) {
                const std::lock_guard lock(m_mutex);
                LiveRelayCall call{request.path, request.body,
                                   request.get_header_value("Content-Type"), std::nullopt};
                if (request.has_header("x-relay-secret")) {
                    call.secret = request.get_header_value("x-relay-secret");
                }
                m_calls.push_back(std::move(call));
                const LiveRelayAnswer& answer =
                    request.path.ends_with("/wake") ? m_wakeAnswer : m_updateAnswer;
                response.status = answer.status;
                if (!answer.location.empty()) {
                    response.set_header("Location", answer.location);
                }
                response.set_content(answer.body, "application/json");
            });
        m_relay.start();
        QDir().mkpath(m_folder.filePath(QStringLiteral("sync")));
        m_cloud.setFolder(m_folder.filePath(QStringLiteral("sync")));
        // The sessions bypass any proxy configured on the machine, which could otherwise receive
        // the requests meant for 127.0.0.1. The source is set through a free function and not on
        // this object, so the destructor has to take it back before another test runs.
        providers::setProviderSessionSource([](bool) {
            auto session = std::make_shared<QNetworkAccessManager>();
            session->setProxy(QNetworkProxy::NoProxy);
            return session;
        });
        m_preferences.setString(LiveActivityPusher::kRelayURLKey,
                                m_relay.url(QStringLiteral("/feed/update")).toString());
        // Waits until the write is complete, so a secret is stored before any test body starts.
        // Tests about a missing secret or about the variable must delete it first.
        QCoro::waitFor(m_secrets.writeSecret(LiveActivityPusher::kSecretService,
                                             LiveActivityPusher::kSecretAccount, "relay-key-1"));
    }
    ~LiveRelayTest() override { providers::setProviderSessionSource({}); }

    // Built on first use, so a test can still change preferences, variables and secrets before the
    // pusher exists. The final true admits plain http to a loopback host, without which the local
    // relay's address would be refused.
    LiveActivityPusher& pusher()
    {
        if (!m_pusher) {
            m_pusher = std::make_unique<LiveActivityPusher>(
                LiveActivityPusher::Environment{&m_preferences, &m_cloud, &m_secrets, true});
        }
        return *m_pusher;
    }
    // The assertion can return early only because the function is void, and it leaves just this
    // helper: the calling test goes on after a failed write, though it is reported as failed.
    void setLiveToken(const QString& token)
    {
        ASSERT_TRUE(m_cloud.setString(LiveActivityPusher::kLivePushTokenKey, token).isOk());
    }
    void setSilentToken(const QString& token)
    {
        ASSERT_TRUE(m_cloud.setString(LiveActivityPusher::kSilentPushTokenKey, token).isOk());
    }
    void answerUpdates(LiveRelayAnswer answer)
    {
        const std::lock_guard lock(m_mutex);
        m_updateAnswer = std::move(answer);
    }
    void answerWakes(LiveRelayAnswer answer)
    {
        const std::lock_guard lock(m_mutex);
        m_wakeAnswer = std::move(answer);
    }

    // One pass at the clock's now with one Claude record at `percent`, then waits until the
    // requests it started have ended.
    void pass(double percent)
    {
        pusher().pushUpdate(livePayload({liveRecord(QStringLiteral("claude"), percent)}),
                            m_clock.now());
        settle();
    }
    void settle()
    {
        // Either signal ends the inner loop, so both flags are checked again afterwards: with an
        // update and a wake under way, the first to finish must not end the wait. Each round makes
        // a new QEventLoop, and as it is the receiver of both connections and the context of the
        // timer, they end with it. A late timer can therefore not write to a gaveUp that no longer
        // exists.
        while (pusher().isUpdateInFlight() || pusher().isWakeInFlight()) {
            QEventLoop loop;
            QObject::connect(&pusher(), &LiveActivityPusher::updateFinished, &loop,
                             &QEventLoop::quit);
            QObject::connect(&pusher(), &LiveActivityPusher::wakeFinished, &loop,
                             &QEventLoop::quit);
            bool gaveUp = false;
            // Only a guard against a hang: every request here is answered at once.
            QTimer::singleShot(quillmere::testing::kPatienceMs, &loop, [&] {
                gaveUp = true;
                loop.quit();
            });
            loop.exec();
            ASSERT_FALSE(gaveUp) << "the relay request never ended";
        }
    }
    // Returns a copy made under the lock, so the caller can look through it while the server
    // thread adds more. The mutex is not recursive: neither this nor the helpers built on it may
    // be called with the lock held.
    std::vector<LiveRelayCall> calls()
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<LiveRelayCall> callsTo(const std::string& path)
    {
        std::vector<LiveRelayCall> matching;
        for (const LiveRelayCall& call : calls()) {
            if (call.path == path) {
                matching.push_back(call);
            }
        }
        return matching;
    }
    size_t updates() { return callsTo("/feed/update").size(); }
    size_t wakes() { return callsTo("/feed/wake").size(); }

    // The declaration order carries the lifetimes. The folder comes before the preferences and the
    // clock before the secret store, since each is handed to the next. The pusher holds pointers
    // to the preferences, the cloud store and the secret store, so it stands last and is destroyed
    // first.
    QTemporaryDir m_folder;
    base::Preferences m_preferences{m_folder.filePath(QStringLiteral("preferences.json"))};
    system::CloudKeyValueStore m_cloud;
    base::ManualClock m_clock{kLiveNow};
    system::MemorySecretStore m_secrets{m_clock};
    LiveEnvironmentGuard m_variables;
    platform::LoopbackServer m_relay;
    std::mutex m_mutex;
    std::vector<LiveRelayCall> m_calls;
    LiveRelayAnswer m_updateAnswer;
    LiveRelayAnswer m_wakeAnswer;
    std::unique_ptr<LiveActivityPusher> m_pusher;
};

// Both tokens are set, so the missing address is the only thing that can hold the requests back. A
// feed that is off is no error: nothing is logged and no signature or time is remembered.
TEST_F(LiveRelayTest, WithoutARelayAddressNothingHappens)
{
    m_preferences.remove(LiveActivityPusher::kRelayURLKey);
    setLiveToken(QStringLiteral("live-1"));
    setSilentToken(QStringLiteral("silent-1"));
    // Created before the pass so that the messages logged during it are caught.
    const platform::LogCapture log("quillmere.sync.LiveActivityPusher");
    pass(50);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(log.messages().isEmpty());
    EXPECT_FALSE(pusher().isUpdateInFlight());
    EXPECT_EQ(pusher().lastSignature(), std::nullopt);
    EXPECT_EQ(pusher().lastSentAt(), std::nullopt);
    EXPECT_EQ(pusher().lastWakeSignature(), std::nullopt);
    EXPECT_EQ(pusher().lastWakeAt(), std::nullopt);
}

TEST_F(LiveRelayTest, TheUpdateCarriesTokenContentWholeSecondsAndStaleness)
{
    setLiveToken(QStringLiteral("live-1"));
    // The fraction .75 tells cutting off from rounding: the body must say 1800000000, where
    // rounding would give 1800000001.
    m_clock.setNow(base::Instant::fromSecondsSince1970(1'800'000'000.75));
    const platform::LogCapture log("quillmere.sync.LiveActivityPusher");
    pass(45.5);
    const std::vector<LiveRelayCall> sent = calls();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/feed/update");
    EXPECT_EQ(sent[0].contentType, "application/json");
    EXPECT_EQ(sent[0].secret, "relay-key-1");
    // The keys are in alphabetical order, which is how QJsonObject keeps them, and values that are
    // absent, such as the reset time, are left out instead of being written as null. The outer
    // object below is not in that order. The body is compared as text, so any change in order or
    // number format fails here.
    const std::string account = R"({"brandHex":"D97757","dangerLevel":1,"displayName":"CLAUDE",)"
                                R"("id":"claude","percent":45.5,"toolID":"claude"})";
    // Members in the relay's order: token, event, content, time, staleness.
    EXPECT_EQ(sent[0].body, R"({"pushToken":"live-1","event":"update","contentState":{"all":[)" +
                                account + R"(],"primary":)" + account +
                                R"(},"timestamp":1800000000,"staleSeconds":1800})");
    EXPECT_EQ(log.messages(),
              QStringList{QStringLiteral("pushed live activity update (1 providers)")});
    // The signature holds the rounded 46 while the body still carries 45.5, so it cannot serve as
    // a source for the exact percentage.
    EXPECT_EQ(pusher().lastSignature(), QStringLiteral("claude:46:-:1:-#claude"));
}

// The third pass runs at the same 2 seconds as the second, with the same content. Only the token
// differs, and this overrides both the one-minute wait and the five-second gap, as the new token
// has not received anything yet.
TEST_F(LiveRelayTest, SameContentWaitsAMinuteButANewTokenGoesAtOnce)
{
    setLiveToken(QStringLiteral("live-1"));
    pass(50);
    EXPECT_EQ(updates(), 1u);
    m_clock.advance(2);
    pass(50);
    EXPECT_EQ(updates(), 1u);
    setLiveToken(QStringLiteral("live-2"));
    pass(50);
    ASSERT_EQ(updates(), 2u);
    EXPECT_NE(callsTo("/feed/update")[1].body.find(R"("pushToken":"live-2")"), std::string::npos);
}

// The passes fall at 0, 30, 60, 90 and 120 seconds. The one at 30 is too early; the one at 60 is
// sent and restarts the minute, so 90 is again only 30 seconds after the last update and 120 is
// due.
TEST_F(LiveRelayTest, UnchangedContentEveryHalfMinuteGoesOnEverySecondCall)
{
    setLiveToken(QStringLiteral("live-1"));
    std::vector<size_t> counts;
    for (int call = 0; call < 5; ++call) {
        pass(50);
        counts.push_back(updates());
        m_clock.advance(30);
    }
    EXPECT_EQ(counts, (std::vector<size_t>{1, 1, 2, 2, 3})); // at 0, 60 and 120 s
}

// The gap counts from the last update sent, not from the moment the content changed: the held-back
// passes at 3 and 4.5 seconds do not restart it. Exactly 5 seconds is enough.
TEST_F(LiveRelayTest, ChangedContentWaitsFiveSecondsAfterTheLastUpdate)
{
    setLiveToken(QStringLiteral("live-1"));
    pass(50);
    m_clock.advance(3);
    pass(60);
    EXPECT_EQ(updates(), 1u);
    m_clock.advance(1.5); // 4.5 s
    pass(60);
    EXPECT_EQ(updates(), 1u);
    m_clock.advance(0.5); // 5 s
    pass(60);
    EXPECT_EQ(updates(), 2u);
}

TEST_F(LiveRelayTest, ARejectionLogsTheFingerprintOfTheReplysFirstBytesAndRetriesAfterFiveSeconds)
{
    setLiveToken(QStringLiteral("live-1"));
    answerUpdates({500, std::string(2000, 'x'), {}});
    const platform::LogCapture log("quillmere.sync.LiveActivityPusher");
    pass(50);
    // The reply may echo what was sent: its first 512 bytes appear only as their SHA-256's
    // first 12 hex digits (worked out with sha256sum over 512 "x").
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("relay rejected push: 500 64164443bb63")});
    // Forgetting the signature makes the content count as unsent, so the retry does not wait the
    // full minute. The time of the attempt still counts, which is why 4 seconds is too soon and 5
    // is enough.
    EXPECT_EQ(pusher().lastSignature(), std::nullopt);
    answerUpdates({});
    m_clock.advance(4);
    pass(50);
    EXPECT_EQ(updates(), 1u);
    m_clock.advance(1);
    pass(50);
    EXPECT_EQ(updates(), 2u);
}

// The bytes FF and FE cannot occur in UTF-8. The reply is then treated like an empty one, and the
// log shows "-" in place of a fingerprint.
TEST_F(LiveRelayTest, ARejectionBodyThatIsNotUtf8IsLoggedEmpty)
{
    setLiveToken(QStringLiteral("live-1"));
    answerUpdates({401, "\xff\xfe", {}});
    const platform::LogCapture log("quillmere.sync.LiveActivityPusher");
    pass(50);
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("relay rejected push: 401 -")});
}

// pushUpdate() returns before the reply is handled, so the second call meets an open request. A
// new token, a new percentage and 10 seconds of delay would each justify sending otherwise, yet
// the call is dropped and not queued: settling leaves one update. The send time is already in
// place while the request is still open.
TEST_F(LiveRelayTest, ACallWhileAnUpdateIsOutstandingChangesNothing)
{
    setLiveToken(QStringLiteral("live-1"));
    pusher().pushUpdate(livePayload({liveRecord(QStringLiteral("claude"), 50)}), m_clock.now());
    ASSERT_TRUE(pusher().isUpdateInFlight());
    const std::optional<QString> signature = pusher().lastSignature();
    m_clock.advance(10);
    setLiveToken(QStringLiteral("live-2"));
    pusher().pushUpdate(livePayload({liveRecord(QStringLiteral("claude"), 90)}), m_clock.now());
    EXPECT_EQ(pusher().lastSignature(), signature);
    EXPECT_EQ(pusher().lastSentAt(), kLiveNow);
    settle();
    EXPECT_EQ(updates(), 1u);
}

// Only 15 seconds lie between the two updates, with the same token and content, so the minute's
// wait would have blocked the second one. It goes out because the pass without a token cleared the
// signature.
TEST_F(LiveRelayTest, AMissingTokenIsForgottenSoItsReturnSendsAtOnce)
{
    setLiveToken(QStringLiteral("live-1"));
    pass(50);
    ASSERT_TRUE(m_cloud.remove(LiveActivityPusher::kLivePushTokenKey).isOk());
    m_clock.advance(5);
    pass(50);
    EXPECT_EQ(pusher().lastSignature(), std::nullopt);
    EXPECT_EQ(updates(), 1u);
    setLiveToken(QStringLiteral("")); // empty reads as missing
    m_clock.advance(5);
    pass(50);
    EXPECT_EQ(updates(), 1u);
    setLiveToken(QStringLiteral("live-1"));
    m_clock.advance(5); // 15 s after the last update, same content
    pass(50);
    EXPECT_EQ(updates(), 2u);
}

TEST_F(LiveRelayTest, NoEligibleAccountSendsNothingAndKeepsTheState)
{
    setLiveToken(QStringLiteral("live-1"));
    setSilentToken(QStringLiteral("silent-1"));
    // Calls pushUpdate() directly, since pass() builds a connected record that would be eligible.
    // With both tokens present, the lack of content alone stops the update and the wake.
    pusher().pushUpdate(livePayload({liveDisconnected(liveRecord(QStringLiteral("claude"), 50))}),
                        m_clock.now());
    settle();
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(pusher().lastSentAt(), std::nullopt);
    EXPECT_EQ(pusher().lastWakeAt(), std::nullopt);
}

TEST_F(LiveRelayTest, ATransportFailureIsLoggedAndForgetsTheSignature)
{
    const quillmere::testing::HeldPort refusing;
    m_preferences.setString(LiveActivityPusher::kRelayURLKey,
                            refusing.url() + QStringLiteral("/feed/update"));
    setLiveToken(QStringLiteral("live-1"));
    const platform::LogCapture log("quillmere.sync.LiveActivityPusher");
    pass(50);
    ASSERT_EQ(log.messages().size(), 1);
    // The rest of the message is the network layer's own error text, which can vary between
    // systems, so only the beginning is fixed.
    EXPECT_TRUE(log.messages().first().startsWith(QStringLiteral("push failed: ")));
    EXPECT_EQ(pusher().lastSignature(), std::nullopt);
    // A failed attempt still sets the send time, so an unreachable relay is subject to the same
    // five-second gap as one that rejects.
    EXPECT_EQ(pusher().lastSentAt(), kLiveNow);
}

// Status 307 asks the client to repeat the POST with its body at the new address, so following it
// would hand token and secret to a different server. The pusher has to stop at the 307 and treat
// it as a rejection. The second server would answer 200, so a followed redirect would show in its
// counter and in the log.
TEST_F(LiveRelayTest, NoSecretFollowsARedirectToAnotherPort)
{
    platform::LoopbackServer elsewhere;
    std::mutex elsewhereMutex;
    int elsewhereCalls = 0;
    elsewhere.server().Post(".*", [&](const httplib::Request&, httplib::Response& response) {
        const std::lock_guard lock(elsewhereMutex);
        ++elsewhereCalls;
        response.status = 200;
    });
    elsewhere.start();
    setLiveToken(QStringLiteral("live-1"));
    answerUpdates(
        {307, "", elsewhere.url(QStringLiteral("/feed/update")).toString().toStdString()});
    const platform::LogCapture log("quillmere.sync.LiveActivityPusher");
    pass(50);
    {
        const std::lock_guard lock(elsewhereMutex);
        EXPECT_EQ(elsewhereCalls, 0);
    }
    EXPECT_EQ(updates(), 1u);
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("relay rejected push: 307 -")});
    EXPECT_EQ(pusher().lastSignature(), std::nullopt);
}

// --- Wakes -------------------------------------------------------------------------------------

TEST_F(LiveRelayTest, AWakeCarriesOnlyTheSilentTokenToTheSiblingEndpoint)
{
    setSilentToken(QStringLiteral("silent-1"));
    const platform::LogCapture log("quillmere.sync.LiveActivityPusher");
    pass(50);
    const std::vector<LiveRelayCall> sent = calls();
    ASSERT_EQ(sent.size(), 1u); // no live token: no update
    EXPECT_EQ(sent[0].path, "/feed/wake");
    EXPECT_EQ(sent[0].body, R"({"pushToken":"silent-1"})");
    EXPECT_EQ(sent[0].contentType, "application/json");
    EXPECT_EQ(sent[0].secret, "relay-key-1");
    EXPECT_TRUE(log.messages().isEmpty());
}

// Unlike updates, which repeat unchanged content after a minute, a wake for the same signature is
// not repeated even after an hour. Only a change or a failed wake makes another one possible.
TEST_F(LiveRelayTest, TheSameContentNeverWakesTwice)
{
    setSilentToken(QStringLiteral("silent-1"));
    pass(50);
    m_clock.advance(3600);
    pass(50);
    EXPECT_EQ(wakes(), 1u);
}

// The change at 100 seconds is held back, not lost: later passes with the same 60 percent still
// differ from the last wake's content. The interval counts from that wake, so 299 seconds is too
// early and 300 is enough.
TEST_F(LiveRelayTest, ChangedContentWakesOnceFiveMinutesHavePassed)
{
    setSilentToken(QStringLiteral("silent-1"));
    pass(50);
    m_clock.advance(100);
    pass(60);
    m_clock.advance(199); // 299 s
    pass(60);
    EXPECT_EQ(wakes(), 1u);
    m_clock.advance(1); // 300 s
    pass(60);
    EXPECT_EQ(wakes(), 2u);
}

// The rejection clears the wake signature but keeps the time, so unchanged content may wake again,
// though no sooner than after the usual 300 seconds. The log names the status and leaves out the
// reply's body.
TEST_F(LiveRelayTest, ARejectedWakeLetsTheSameContentWakeAgainAfterFiveMinutes)
{
    setSilentToken(QStringLiteral("silent-1"));
    answerWakes({403, "no", {}});
    const platform::LogCapture log("quillmere.sync.LiveActivityPusher");
    pass(50);
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("wake push rejected: 403")});
    EXPECT_EQ(pusher().lastWakeSignature(), std::nullopt);
    answerWakes({});
    m_clock.advance(299);
    pass(50);
    EXPECT_EQ(wakes(), 1u);
    m_clock.advance(1);
    pass(50);
    EXPECT_EQ(wakes(), 2u);
}

// Both requests start in the same pass and are limited separately, so neither uses up the other's
// interval.
TEST_F(LiveRelayTest, UpdateAndWakeGoOutTogetherEachForItsOwnToken)
{
    setLiveToken(QStringLiteral("live-1"));
    setSilentToken(QStringLiteral("silent-1"));
    pass(50);
    EXPECT_EQ(updates(), 1u);
    EXPECT_EQ(wakes(), 1u);
}

// --- The relay secret --------------------------------------------------------------------------

TEST_F(LiveRelayTest, WithoutASecretNoHeaderIsSent)
{
    QCoro::waitFor(m_secrets.deleteSecret(LiveActivityPusher::kSecretService,
                                          LiveActivityPusher::kSecretAccount));
    setLiveToken(QStringLiteral("live-1"));
    pass(50);
    ASSERT_EQ(updates(), 1u);
    EXPECT_EQ(calls()[0].secret, std::nullopt);
}

// Both sources are filled with different values, so the header shows which one was used.
TEST_F(LiveRelayTest, AStoredSecretOutranksTheVariable)
{
    qputenv(LiveActivityPusher::kRelaySecretVariable, "from-environment");
    setLiveToken(QStringLiteral("live-1"));
    pass(50);
    ASSERT_EQ(updates(), 1u);
    EXPECT_EQ(calls()[0].secret, "relay-key-1");
}

TEST_F(LiveRelayTest, TheVariableServesWhileNoSecretIsStored)
{
    QCoro::waitFor(m_secrets.deleteSecret(LiveActivityPusher::kSecretService,
                                          LiveActivityPusher::kSecretAccount));
    qputenv(LiveActivityPusher::kRelaySecretVariable, "from-environment");
    setLiveToken(QStringLiteral("live-1"));
    pass(50);
    ASSERT_EQ(updates(), 1u);
    EXPECT_EQ(calls()[0].secret, "from-environment");
}

// The stored "relay-key-1" is replaced: a secret found in the preferences outranks the one in the
// store, is written over it and is then removed from the preferences. The request of the same pass
// already carries it.
TEST_F(LiveRelayTest, ASecretInThePreferencesMovesIntoTheKeyring)
{
    m_preferences.setString(LiveActivityPusher::kLegacySecretKey, QStringLiteral("old-key"));
    setLiveToken(QStringLiteral("live-1"));
    pass(50);
    ASSERT_EQ(updates(), 1u);
    EXPECT_EQ(calls()[0].secret, "old-key");
    EXPECT_FALSE(m_preferences.contains(LiveActivityPusher::kLegacySecretKey));
    const system::SecretRead stored = QCoro::waitFor(m_secrets.readSecret(
        LiveActivityPusher::kSecretService, LiveActivityPusher::kSecretAccount));
    EXPECT_EQ(stored.secret, QByteArray("old-key"));
}

// The move must come before the check for a relay address. In the other order, a switched-off feed
// would leave the secret in the preferences file.
TEST_F(LiveRelayTest, ASecretInThePreferencesMovesOnTheFirstPassEvenWithTheFeedOff)
{
    m_preferences.remove(LiveActivityPusher::kRelayURLKey);
    m_preferences.setString(LiveActivityPusher::kLegacySecretKey, QStringLiteral("old-key"));
    pass(50);
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(m_preferences.contains(LiveActivityPusher::kLegacySecretKey));
    const system::SecretRead stored = QCoro::waitFor(m_secrets.readSecret(
        LiveActivityPusher::kSecretService, LiveActivityPusher::kSecretAccount));
    EXPECT_EQ(stored.secret, QByteArray("old-key"));
}

// The preference may be removed only once the store has accepted the secret, or a refusal would
// lose it. Until then the value is sent straight from the preferences. The loop checks that no log
// line, the error included, shows it.
TEST_F(LiveRelayTest, ARefusedMoveKeepsThePreferenceAndStillSendsItsSecret)
{
    m_preferences.setString(LiveActivityPusher::kLegacySecretKey, QStringLiteral("old-key"));
    m_secrets.failWith(QStringLiteral("The keyring is not available."));
    setLiveToken(QStringLiteral("live-1"));
    const platform::LogCapture log("quillmere.sync.LiveActivityPusher");
    pass(50);
    ASSERT_EQ(updates(), 1u);
    EXPECT_EQ(calls()[0].secret, "old-key");
    EXPECT_EQ(m_preferences.string(LiveActivityPusher::kLegacySecretKey),
              QStringLiteral("old-key"));
    EXPECT_TRUE(log.messages().contains(QStringLiteral(
        "could not move the relay secret into the keyring: The keyring is not available.")));
    for (const QString& line : log.messages()) {
        EXPECT_FALSE(line.contains(QStringLiteral("old-key"))) << line.toStdString();
    }
}

// A locked store is not the same as an empty one: the update goes out without a header in both
// cases, but here the reason is logged. It has to be the first message, since the secret is read
// before the request is sent.
TEST_F(LiveRelayTest, AnUnreadableKeyringSendsWithoutTheHeaderAndSaysWhy)
{
    m_secrets.setLocked(true);
    setLiveToken(QStringLiteral("live-1"));
    const platform::LogCapture log("quillmere.sync.LiveActivityPusher");
    pass(50);
    ASSERT_EQ(updates(), 1u);
    EXPECT_EQ(calls()[0].secret, std::nullopt);
    ASSERT_FALSE(log.messages().isEmpty());
    EXPECT_TRUE(
        log.messages().first().startsWith(QStringLiteral("could not read the relay secret: ")));
}

// A line break would end the header field early, so the value cannot be sent as it is. The pusher
// gives up the whole request instead of dropping the header or altering the secret, and clears the
// signature as after any failed push. The message names the cause without quoting the value.
TEST_F(LiveRelayTest, ASecretThatCannotGoIntoAHeaderStopsTheRequest)
{
    QCoro::waitFor(m_secrets.deleteSecret(LiveActivityPusher::kSecretService,
                                          LiveActivityPusher::kSecretAccount));
    qputenv(LiveActivityPusher::kRelaySecretVariable, "line\nbreak");
    setLiveToken(QStringLiteral("live-1"));
    const platform::LogCapture log("quillmere.sync.LiveActivityPusher");
    pass(50);
    EXPECT_EQ(updates(), 0u);
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral(
                                  "push failed: the relay secret cannot be sent in a header")});
    EXPECT_EQ(pusher().lastSignature(), std::nullopt);
}

} // namespace
} // namespace quillmere::sync
