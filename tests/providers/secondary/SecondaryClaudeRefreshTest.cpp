#include "base/Clock.h"
#include "base/Json.h"
#include "base/Preferences.h"
#include "platform/LogCapture.h"
#include "platform/LoopbackServer.h"
#include "providers/claude/ClaudeUsageClient.h"
#include "providers/claude/api/UsageAPIService.h"
#include "providers/claude/credentials/ClaudeCodePaths.h"
#include "providers/secondary/ExtraClaudeTestEnvironment.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/EventWait.h"
#include "system/MemorySecretStore.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace quillmere::providers::secondary {
namespace {

using claude::UsageAPIService;

// The Claude usage and token endpoints on 127.0.0.1. Handlers run on the server's thread, so
// what they read and count sits behind a lock.
class FakeClaudeServer {
public:
    FakeClaudeServer()
    {
        m_server.server().Get("/api/oauth/usage", [this](const httplib::Request& request,
                                                         httplib::Response& response) {
            if (request.has_param("cedar_ember")) {
                response.set_content(R"({"cedar_ember":null})", "application/json");
                return;
            }
            const std::string token = request.get_header_value("Authorization").substr(7);
            const std::lock_guard<std::mutex> lock(m_mutex);
            ++m_usageHits[token];
            if (m_status != 200) {
                response.status = m_status;
                response.set_header("Retry-After", "300");
                return;
            }
            response.set_content(m_usageBody, "application/json");
        });
        m_server.server().Get(
            "/api/oauth/profile", [](const httplib::Request&, httplib::Response& response) {
                response.set_content(R"({"organization":{}})", "application/json");
            });
        m_server.server().Post("/v1/oauth/token", [this](const httplib::Request& request,
                                                         httplib::Response& response) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_refreshBodies.push_back(request.body);
            response.status = m_tokenStatus;
            response.set_content(m_tokenBody, "application/json");
        });
        m_server.start();
    }

    claude::ClaudeHosts hosts() const
    {
        claude::ClaudeHosts hosts;
        hosts.apiBase = QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
        hosts.signInBase = hosts.apiBase;
        hosts.webBase = hosts.apiBase;
        return hosts;
    }
    int usageHits(const std::string& token)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_usageHits[token];
    }
    std::size_t refreshCount()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_refreshBodies.size();
    }
    void setStatus(int status)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_status = status;
    }
    void setUsage(double session, base::Instant reset)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const std::string at = reset.toIso8601().toStdString();
        m_usageBody = R"({"five_hour":{"utilization":)" + std::to_string(session) +
                      R"(,"resets_at":")" + at + R"("},"seven_day":{"utilization":10,)" +
                      R"("resets_at":")" + at + R"("}})";
    }
    void setUsageBody(const std::string& body)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_usageBody = body;
    }
    void setTokenReply(const std::string& body)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_tokenStatus = 200;
        m_tokenBody = body;
    }
    void setTokenRefusal(const std::string& body)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_tokenStatus = 400;
        m_tokenBody = body;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, int> m_usageHits;
    std::vector<std::string> m_refreshBodies;
    int m_status = 200;
    int m_tokenStatus = 400;
    std::string m_usageBody = R"({"five_hour":{"utilization":42}})";
    std::string m_tokenBody = R"({"error":"invalid_grant"})";
    // Last, so its thread has stopped before the state its handlers touch goes.
    platform::LoopbackServer m_server;
};

class SecondaryClaudeRefreshTest : public ::testing::Test {
protected:
    SecondaryClaudeRefreshTest() { m_server.setUsage(42, now() + 3600); }

    base::Instant now() const { return m_clock.now(); }
    qint64 nowMs(double offset) const { return qint64((now().secondsSince1970 + offset) * 1000); }

    accounts::AppAccount account(const QString& folder, qint64 index)
    {
        accounts::AppAccount made;
        made.id = m_home.file(folder);
        made.configDir = m_home.file(folder);
        made.index = index;
        QDir().mkpath(made.configDir);
        return made;
    }
    void writeCredentials(const QString& folder, const QString& access, const QString& refresh,
                          qint64 expiresMs)
    {
        m_home.write(folder + QStringLiteral("/.credentials.json"),
                     QStringLiteral(R"({"claudeAiOauth":{"accessToken":"%1","refreshToken":"%2",)"
                                    R"("expiresAt":%3,"subscriptionType":"max"}})")
                         .arg(access, refresh)
                         .arg(expiresMs)
                         .toUtf8());
    }
    std::unique_ptr<SecondaryClaudeAccountVM> make(const accounts::AppAccount& account,
                                                   bool offline = false)
    {
        SecondaryClaudeAccountVM::Environment environment = testing::extraClaudeTestEnvironment(
            m_clock, m_preferences, *m_api, m_keychain, m_secrets, m_home.path());
        if (offline) {
            const base::Instant since = now();
            environment.offlineSince = [since] { return std::optional<base::Instant>(since); };
        }
        return std::make_unique<SecondaryClaudeAccountVM>(account, environment);
    }
    // Lets the event loop deliver replies until `condition` holds.
    static bool settle(const std::function<bool()>& condition)
    {
        return system::testing::waitUntil(condition);
    }
    // Moves past the client's 10 s spacing between requests.
    void space()
    {
        m_clock.advance(10); // a pending plan lookup takes its turn here
        m_clock.advance(10);
    }

    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock{base::Clock::system().now()};
    base::Preferences m_preferences{m_home.file(QStringLiteral("prefs.json"))};
    system::MemorySecretStore m_secrets{m_clock};
    claude::KeychainService m_keychain{m_secrets, m_preferences, m_home.path()};
    FakeClaudeServer m_server;
    std::shared_ptr<QNetworkAccessManager> m_session = std::make_shared<QNetworkAccessManager>();
    UsageAPIService m_service{m_clock, m_preferences, [this] { return m_session; },
                              [](base::Instant) {}, m_server.hosts()};
    std::unique_ptr<claude::ClaudeUsageClient> m_api = claude::ClaudeUsageClient::over(m_service);
};

// ---- Cadence ------------------------------------------------------------------------------------

struct CadenceCase {
    const char* name;
    qint64 index;
    double firstTick; // seconds after start
};

// The primary account is number 1: the first extra account waits 30 s, the next 60 s.
const CadenceCase kCadenceCases[] = {
    {"FirstExtraAccount", 2, 150},
    {"SecondExtraAccount", 3, 180},
    {"NumberOne", 1, 120},
    {"NumberBelowOneWaitsNothing", 0, 120},
};

class SecondaryClaudeCadenceTest : public SecondaryClaudeRefreshTest,
                                   public ::quillmere::testing::TableRow<CadenceCase> {};

TABLE_TEST_P(SecondaryClaudeCadenceTest, RefreshesAtOnceThenOnItsOwnPhase)
{
    const CadenceCase& c = GetParam();
    writeCredentials(QStringLiteral(".claude-work"), "work-access", "work-rt", nowMs(8 * 3600));
    const std::unique_ptr<SecondaryClaudeAccountVM> model =
        make(account(QStringLiteral(".claude-work"), c.index));
    model->start();
    model->start(); // a second start changes nothing: one timer
    ASSERT_TRUE(settle([&] { return m_server.usageHits("work-access") == 1; }));
    ASSERT_TRUE(settle([&] { return !model->isLoading(); }));
    EXPECT_EQ(model->percentText(), QStringLiteral("42%"));

    m_clock.advance(c.firstTick - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_server.usageHits("work-access"), 1);
    EXPECT_TRUE(model->hasTimer());
    m_clock.advance(1);
    ASSERT_TRUE(settle([&] { return m_server.usageHits("work-access") == 2; }));
    ASSERT_TRUE(settle([&] { return !model->isLoading(); }));
    m_clock.advance(119);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_server.usageHits("work-access"), 2);
    m_clock.advance(1);
    ASSERT_TRUE(settle([&] { return m_server.usageHits("work-access") == 3; }));
    ASSERT_TRUE(settle([&] { return !model->isLoading(); }));

    // Stopped, nothing ticks; started again, it refreshes at once.
    model->stop();
    EXPECT_FALSE(model->hasTimer());
    m_clock.advance(600);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_server.usageHits("work-access"), 3);
    model->start();
    ASSERT_TRUE(settle([&] { return m_server.usageHits("work-access") == 4; }));
    ASSERT_TRUE(settle([&] { return !model->isLoading(); }));
    model->stop();
}

INSTANTIATE_TABLE(Phases, SecondaryClaudeCadenceTest, kCadenceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Outcomes -----------------------------------------------------------------------------------

TEST_F(SecondaryClaudeRefreshTest, RateLimitShowsNoErrorAndClearsWithTheNextReading)
{
    writeCredentials(QStringLiteral(".claude-work"), "work-access", "work-rt", nowMs(8 * 3600));
    const std::unique_ptr<SecondaryClaudeAccountVM> model =
        make(account(QStringLiteral(".claude-work"), 2));
    m_server.setStatus(429);
    QCoro::waitFor(model->refresh());

    EXPECT_TRUE(model->isRateLimited());
    EXPECT_EQ(model->rateLimitRetryAt(), now() + 300);
    EXPECT_FALSE(model->errorMessage());
    EXPECT_FALSE(model->claudeCodeNeedsReconnect());
    EXPECT_FALSE(model->usageLimits());

    m_server.setStatus(200);
    m_clock.advance(301);
    QCoro::waitFor(model->refresh());
    EXPECT_FALSE(model->isRateLimited());
    EXPECT_FALSE(model->rateLimitRetryAt());
    EXPECT_TRUE(model->hasUsage());
}

// The log says the last reading is kept only while there is one to keep, and holds no value
// of the reply.
TEST_F(SecondaryClaudeRefreshTest, AnUnreadableAnswerIsLoggedWithWhatStaysOnShow)
{
    const QString said = QStringLiteral(
        "usage fetch: the reply cannot be read: The usage reply's \"five_hour\" is malformed. ");
    writeCredentials(QStringLiteral(".claude-work"), "work-access", "work-rt", nowMs(8 * 3600));
    const std::unique_ptr<SecondaryClaudeAccountVM> model =
        make(account(QStringLiteral(".claude-work"), 2));
    m_server.setUsageBody(R"({"five_hour":"secret-body"})");
    {
        const platform::LogCapture log("quillmere.ClaudeAuth");
        QCoro::waitFor(model->refresh());
        EXPECT_FALSE(model->usageLimits());
        EXPECT_EQ(log.messages(),
                  QStringList{said + QStringLiteral("There is no earlier reading to show.")});
    }
    m_server.setUsage(42, now() + 3600);
    space();
    QCoro::waitFor(model->refresh());
    ASSERT_TRUE(model->hasUsage());

    m_server.setUsageBody(R"({"five_hour":"secret-body"})");
    space();
    const platform::LogCapture log("quillmere.ClaudeAuth");
    QCoro::waitFor(model->refresh());
    EXPECT_TRUE(model->usageLimits());
    // A plan lookup the reading started may speak too.
    EXPECT_EQ(log.messages().filter(QStringLiteral("usage fetch:")),
              QStringList{said + QStringLiteral("The last reading is kept.")});
}

TEST_F(SecondaryClaudeRefreshTest, MissingOrBrokenCredentialsNameTheFolderAndKeepTheReading)
{
    writeCredentials(QStringLiteral(".claude-work"), "work-access", "work-rt", nowMs(8 * 3600));
    const std::unique_ptr<SecondaryClaudeAccountVM> model =
        make(account(QStringLiteral(".claude-work"), 2));
    QCoro::waitFor(model->refresh());
    ASSERT_TRUE(model->hasUsage());

    // Cut in half: the file counts as absent, the last reading stays.
    m_home.write(QStringLiteral(".claude-work/.credentials.json"), R"({"claudeAiOauth":{"acc)");
    QCoro::waitFor(model->refresh());
    EXPECT_EQ(model->errorMessage(), QStringLiteral("No credentials for .claude-work"));
    EXPECT_TRUE(model->claudeCodeNeedsReconnect());
    EXPECT_TRUE(model->usageLimits());
    EXPECT_FALSE(model->liveCreds());
}

TEST_F(SecondaryClaudeRefreshTest, ASharedLoginServesOneAccountUntilThatOneStops)
{
    writeCredentials(QStringLiteral(".claude-work"), "same-access", "same-rt", nowMs(8 * 3600));
    writeCredentials(QStringLiteral(".claude-home"), "same-access", "same-rt", nowMs(8 * 3600));
    const std::unique_ptr<SecondaryClaudeAccountVM> work =
        make(account(QStringLiteral(".claude-work"), 2));
    const std::unique_ptr<SecondaryClaudeAccountVM> home =
        make(account(QStringLiteral(".claude-home"), 3));
    QCoro::waitFor(work->refresh());
    QCoro::waitFor(home->refresh());

    EXPECT_TRUE(work->hasUsage());
    EXPECT_EQ(home->errorMessage(), QStringLiteral("No separate login for .claude-home"));
    EXPECT_TRUE(home->claudeCodeNeedsReconnect());
    EXPECT_EQ(m_server.usageHits("same-access"), 1);

    // The stopped account gives its login up.
    work->stop();
    space();
    QCoro::waitFor(home->refresh());
    EXPECT_TRUE(home->hasUsage());
    EXPECT_EQ(m_server.usageHits("same-access"), 2);
    home->stop();
}

TEST_F(SecondaryClaudeRefreshTest, RenewalWaitsWhileClaudeCodeHoldsTheLock)
{
    writeCredentials(QStringLiteral(".claude-work"), "old-access", "old-rt", nowMs(30));
    QDir().mkpath(m_home.file(QStringLiteral(".claude-work/.oauth_refresh.lock")));
    const std::unique_ptr<SecondaryClaudeAccountVM> model =
        make(account(QStringLiteral(".claude-work"), 2));
    QCoro::waitFor(model->refresh());

    // Deferred: no request, no message, the next poll reads Claude Code's result.
    EXPECT_EQ(m_server.refreshCount(), 0u);
    EXPECT_EQ(m_server.usageHits("old-access"), 0);
    EXPECT_FALSE(model->errorMessage());
    EXPECT_FALSE(model->claudeCodeNeedsReconnect());
    EXPECT_FALSE(model->isLoading());
}

TEST_F(SecondaryClaudeRefreshTest, ARotatedTokenIsStoredAndWrittenBackToClaudeCode)
{
    writeCredentials(QStringLiteral(".claude-work"), "old-access", "old-rt", nowMs(30));
    m_server.setTokenReply(
        R"({"access_token":"new-access","refresh_token":"new-rt","expires_in":28800})");
    const std::unique_ptr<SecondaryClaudeAccountVM> model =
        make(account(QStringLiteral(".claude-work"), 2));
    QCoro::waitFor(model->refresh());

    EXPECT_EQ(m_server.refreshCount(), 1u);
    EXPECT_EQ(m_server.usageHits("new-access"), 1);
    EXPECT_TRUE(model->hasUsage());
    ASSERT_TRUE(model->liveCreds());
    EXPECT_EQ(model->liveCreds()->refreshToken, QStringLiteral("new-rt"));

    // Our copy sits in its file in the support folder, not in the keyring.
    QFile stored(
        m_home.file(QStringLiteral(".local/share/quillmere/secondary-claude-claude-work.json")));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QJsonObject copy = *base::json::parseObject(stored.readAll());
    EXPECT_EQ(copy.value(QStringLiteral("accessToken")).toString(), QStringLiteral("new-access"));
    EXPECT_EQ(copy.value(QStringLiteral("refreshToken")).toString(), QStringLiteral("new-rt"));
    EXPECT_EQ(qint64(copy.value(QStringLiteral("expiresAt")).toDouble()), nowMs(28800));
    EXPECT_FALSE(
        QCoro::waitFor(m_secrets.readSecret(QStringLiteral("Quillmere"),
                                            QStringLiteral("secondary-claude-claude-work")))
            .secret);

    // Claude Code's file now holds the rotated login; the lock is gone again.
    QFile file(m_home.file(QStringLiteral(".claude-work/.credentials.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject oauth =
        base::json::parseObject(file.readAll())->value(QStringLiteral("claudeAiOauth")).toObject();
    EXPECT_EQ(oauth.value(QStringLiteral("accessToken")).toString(), QStringLiteral("new-access"));
    EXPECT_EQ(oauth.value(QStringLiteral("refreshToken")).toString(), QStringLiteral("new-rt"));
    EXPECT_FALSE(QDir(m_home.file(QStringLiteral(".claude-work/.oauth_refresh.lock"))).exists());

    // The spent token is never sent again: the next expiry fails without a request.
    EXPECT_FALSE(model->isUsableRefreshToken(QStringLiteral("old-rt")));
}

// A write-back that leaves Claude Code's copy behind is an error that says what it left; one
// that settles is news.
struct WriteBackLogCase {
    const char* name;
    bool writeBackSwitchedOff;
    bool keyringDown;
    bool signInInKeyringOnly; // the item holds the sign-in; the folder's file is unreadable
    const char* line;         // "%1": the keyring item of the folder
    QtMsgType level;
};

const WriteBackLogCase kWriteBackLogCases[] = {
    {"SkippedIsAnError", true, false, false,
     "write-back(claude-work): skippedDisabled; Claude Code's copy still holds the previous "
     "refresh token, retrying on a later poll",
     QtCriticalMsg},
    // The file took the new token: only the keyring item is behind.
    {"KeyringMissedSaysSo", false, true, false,
     "write-back(claude-work): partial(.credentials.json); .credentials.json holds the new "
     "refresh token, but Claude Code's keyring item was not updated and still holds the "
     "previous one, retrying on a later poll",
     QtCriticalMsg},
    {"FileMissedSaysSo", false, false, true,
     "write-back(claude-work): partial(%1); %1 holds the new refresh token, but another of "
     "Claude Code's copies was not updated, retrying on a later poll",
     QtCriticalMsg},
    {"FileOnlyIsNews", false, false, false, "write-back(claude-work): fileOnly", QtInfoMsg},
};

class SecondaryClaudeWriteBackLogTest : public SecondaryClaudeRefreshTest,
                                        public ::quillmere::testing::TableRow<WriteBackLogCase> {};

TABLE_TEST_P(SecondaryClaudeWriteBackLogTest, LogsTheOutcomeAtItsLevel)
{
    const WriteBackLogCase& c = GetParam();
    const QString folder = m_home.file(QStringLiteral(".claude-work"));
    const QString service = claude::ClaudeCodePaths::primaryServiceName(folder, m_home.path());
    if (c.signInInKeyringOnly) {
        m_home.write(QStringLiteral(".claude-work/.credentials.json"), "not json");
        const QByteArray item = QStringLiteral(R"({"claudeAiOauth":{"accessToken":"old-access",)"
                                               R"("refreshToken":"old-rt","expiresAt":%1}})")
                                    .arg(nowMs(30))
                                    .toUtf8();
        ASSERT_TRUE(QCoro::waitFor(
                        m_secrets.writeSecret(service, claude::ClaudeCodePaths::loginName(), item))
                        .status);
    } else {
        writeCredentials(QStringLiteral(".claude-work"), "old-access", "old-rt", nowMs(30));
    }
    if (c.writeBackSwitchedOff) {
        // Switched off for this folder a moment ago, as after a write-back that went wrong.
        m_preferences.setDictionary(QStringLiteral("QM.claudeWriteBack.disabledAtByAccount"),
                                    QJsonObject{{folder, m_clock.now().secondsSince1970}});
    }
    if (c.keyringDown) {
        m_secrets.failWith(QStringLiteral("No keyring is running."));
    }
    m_server.setTokenReply(
        R"({"access_token":"new-access","refresh_token":"new-rt","expires_in":28800})");
    const std::unique_ptr<SecondaryClaudeAccountVM> model =
        make(account(QStringLiteral(".claude-work"), 2));
    const platform::LogCapture log("quillmere.ClaudeAuth");
    QCoro::waitFor(model->refresh());
    QString line = QString::fromUtf8(c.line);
    if (line.contains(QLatin1StringView("%1"))) {
        line = line.arg(service);
    }
    EXPECT_EQ(log.typeOf(line), c.level) << log.messages().join(u'\n').toStdString();
}

INSTANTIATE_TABLE(Outcomes, SecondaryClaudeWriteBackLogTest, kWriteBackLogCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SecondaryClaudeRefreshTest, ARejectedRenewalSignsOutAndNamesTheFolder)
{
    writeCredentials(QStringLiteral(".claude-work"), "old-access", "old-rt", nowMs(30));
    const std::unique_ptr<SecondaryClaudeAccountVM> model =
        make(account(QStringLiteral(".claude-work"), 2));
    const platform::LogCapture log("quillmere.ClaudeAuth");
    QCoro::waitFor(model->refresh());

    EXPECT_EQ(m_server.refreshCount(), 1u);
    EXPECT_EQ(model->errorMessage(),
              QStringLiteral("Signed out of Claude. Run `claude auth login` for .claude-work to "
                             "reconnect."));
    EXPECT_EQ(
        log.typeOf(QStringLiteral("secondary(claude-work): refresh token permanently rejected")),
        QtCriticalMsg);
    EXPECT_TRUE(model->claudeCodeNeedsReconnect());
    EXPECT_FALSE(model->isUsableRefreshToken(QStringLiteral("old-rt")));
    // Claude Code's file keeps its token: nothing is lost.
    QFile file(m_home.file(QStringLiteral(".claude-work/.credentials.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("old-rt"));
}

TEST_F(SecondaryClaudeRefreshTest, AnEndedLoginNamesTheFolderAndLogsWhy)
{
    writeCredentials(QStringLiteral(".claude-work"), "old-access", "old-rt", nowMs(30));
    m_server.setTokenRefusal(
        R"({"error":"invalid_grant","error_description":"Refresh token expired"})");
    const std::unique_ptr<SecondaryClaudeAccountVM> model =
        make(account(QStringLiteral(".claude-work"), 2));
    const platform::LogCapture log("quillmere.ClaudeAuth");
    QCoro::waitFor(model->refresh());

    EXPECT_TRUE(model->signInLifetimeEnded());
    EXPECT_EQ(model->errorMessage(),
              QStringLiteral("The Claude Code sign-in for .claude-work has ended (logins last "
                             "about 30 days). Run `claude auth login` for it to continue."));
    EXPECT_TRUE(log.messages().contains(QStringLiteral(
        "secondary(claude-work): this Claude Code login has ended (Anthropic: refresh token "
        "expired, about 30 days after claude auth login). Only a new claude auth login for this "
        "folder restores it.")));
}

TEST_F(SecondaryClaudeRefreshTest, ARejectionAfterALostAnswerSaysTheRotationWasLost)
{
    writeCredentials(QStringLiteral(".claude-work"), "old-access", "old-rt", nowMs(30));
    // Offline after an unreadable answer: one try, no retry wait.
    m_server.setTokenReply("not json");
    const std::unique_ptr<SecondaryClaudeAccountVM> model =
        make(account(QStringLiteral(".claude-work"), 2), true);
    std::optional<QtMsgType> unanswered;
    {
        const platform::LogCapture log("quillmere.ClaudeAuth");
        QCoro::waitFor(model->refresh());
        for (const QString& message : log.messages()) {
            if (message.startsWith(
                    QStringLiteral("secondary(claude-work): refresh attempt 1 got no usable "))) {
                unanswered = log.typeOf(message);
            }
        }
    }
    EXPECT_EQ(unanswered, QtCriticalMsg);
    ASSERT_EQ(m_server.refreshCount(), 1u);
    EXPECT_EQ(model->errorMessage(),
              QStringLiteral("Couldn't renew the Claude sign-in for .claude-work just now. "
                             "Retrying."));

    m_clock.advance(100);
    m_server.setTokenRefusal(R"({"error":"invalid_grant"})");
    const platform::LogCapture log("quillmere.ClaudeAuth");
    QCoro::waitFor(model->refresh());
    ASSERT_EQ(m_server.refreshCount(), 2u);
    EXPECT_TRUE(log.messages().contains(QStringLiteral(
        "secondary(claude-work): refresh token rejected after an attempt with it got no answer "
        "100s earlier. Anthropic most likely rotated it on that attempt and the reply was lost "
        "(sleep or a network drop), taking the new token with it. This folder needs `claude "
        "auth login`.")));
}

TEST_F(SecondaryClaudeRefreshTest, DoctorReportsRepairedThenCoolsDown)
{
    const std::unique_ptr<SecondaryClaudeAccountVM> model =
        make(account(QStringLiteral(".claude-work"), 2));
    QCoro::waitFor(model->refresh());
    ASSERT_FALSE(model->hasUsage());

    writeCredentials(QStringLiteral(".claude-work"), "work-access", "work-rt", nowMs(8 * 3600));
    QCoro::waitFor(model->runDoctor());
    EXPECT_EQ(model->lastDoctorOutcome(), core::ConnectionDoctorOutcome::Repaired);
    m_clock.advance(14);
    QCoro::waitFor(model->runDoctor());
    EXPECT_EQ(model->lastDoctorOutcome(), core::ConnectionDoctorOutcome::CoolingDown);
    EXPECT_EQ(m_server.usageHits("work-access"), 1);
}

} // namespace
} // namespace quillmere::providers::secondary
