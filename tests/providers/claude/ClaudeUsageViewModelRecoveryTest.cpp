#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/claude/ClaudeUsageClient.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/ClaudeCodeAuthMonitor.h"
#include "providers/claude/credentials/ClaudeCodePaths.h"
#include "providers/claude/credentials/KeychainService.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/CloudKeyValueStore.h"
#include "system/MemorySecretStore.h"
#include "system/RecordingDesktopServices.h"

#include <QCoroTask>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::providers::claude {
namespace {

// Plays the Claude API: every call answers at once with what the test set.
class FakeUsageClient final : public ClaudeUsageClient {
public:
    QCoro::Task<APIResult<UsageLimits>> fetchUsage(QString accessToken) override
    {
        fetchedWith.append(accessToken);
        co_return usage;
    }
    QCoro::Task<APIResult<UsageAPIService::Plan>> fetchPlan(QString) override
    {
        co_return APIError::of(APIError::Kind::invalidResponse);
    }
    QCoro::Task<APIResult<OAuthTokenResponse>> refreshAccessToken(QString) override
    {
        co_return APIError::of(APIError::Kind::tokenRefreshFailed, QStringLiteral("dead"));
    }
    std::optional<base::Instant> retryAfterDate(const QString& accessToken,
                                                base::Instant now) const override
    {
        if (accessToken != gatedToken || !gateDeadline || *gateDeadline <= now) {
            return std::nullopt;
        }
        return gateDeadline;
    }

    APIResult<UsageLimits> usage = APIError::of(APIError::Kind::unauthorized);
    QString gatedToken;
    std::optional<base::Instant> gateDeadline;
    QStringList fetchedWith;
};

// Opens the view model's protected setters to the tests.
class TestViewModel : public ClaudeUsageViewModel {
public:
    using ClaudeUsageViewModel::ClaudeUsageViewModel;
    using ClaudeUsageViewModel::setIsRateLimited;
    using ClaudeUsageViewModel::setNeedsSetup;
    using ClaudeUsageViewModel::setRequiresReconnect;
};

ClaudeCredentials record(const QString& access, std::optional<QString> refresh,
                         std::optional<qint64> expiresAt)
{
    ClaudeCredentials credentials;
    credentials.accessToken = access;
    credentials.refreshToken = std::move(refresh);
    credentials.subscriptionType = QStringLiteral("max");
    credentials.expiresAt = expiresAt;
    return credentials;
}

QByteArray claudeCodeDocument(const QString& access, const QString& refresh, qint64 expiresAtMs)
{
    return QStringLiteral(R"({"claudeAiOauth":{"accessToken":"%1","refreshToken":"%2",)"
                          R"("expiresAt":%3,"scopes":[],"subscriptionType":"max"}})")
        .arg(access, refresh)
        .arg(expiresAtMs)
        .toUtf8();
}

class ClaudeRecoveryTest : public ::testing::Test {
protected:
    ClaudeRecoveryTest()
    {
        QDir(m_home.path()).mkpath(QStringLiteral(".claude"));
        ClaudeUsageViewModel::Environment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.api = &m_api;
        environment.keychain = &m_keychain;
        environment.authMonitor = &m_authMonitor;
        environment.cloud = &m_cloud;
        environment.home = m_home.path();
        environment.offlineSince = [] { return std::optional<base::Instant>(); };
        environment.hasPrimaryAccount = [] { return true; };
        environment.parseTranscripts = false;
        m_model = std::make_unique<TestViewModel>(environment);
    }

    // Claude Code's own file, as it writes it.
    void writeClaudeCodeFile(const QString& access, const QString& refresh, qint64 expiresAtMs)
    {
        m_home.write(QStringLiteral(".claude/.credentials.json"),
                     claudeCodeDocument(access, refresh, expiresAtMs));
    }

    void writeClaudeCodeKeyring(const QString& access, const QString& refresh, qint64 expiresAtMs)
    {
        const system::TaskStatus written = QCoro::waitFor(m_secrets.writeSecret(
            ClaudeCodePaths::kSubscriptionServiceName, ClaudeCodePaths::loginName(),
            claudeCodeDocument(access, refresh, expiresAtMs)));
        ASSERT_TRUE(written.status.isOk());
    }

    // Milliseconds since 1970, `seconds` from now.
    qint64 inMs(double seconds) const
    {
        return static_cast<qint64>((m_clock.now().secondsSince1970 + seconds) * 1000);
    }

    std::optional<QString> heldAccessToken() const
    {
        const std::optional<ClaudeCredentials>& held = m_keychain.cachedCredentials();
        return held ? held->accessToken : std::nullopt;
    }

    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock;
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    system::MemorySecretStore m_secrets{m_clock};
    KeychainService m_keychain{m_secrets, m_preferences, m_home.path()};
    system::RecordingDesktopServices m_desktop;
    ClaudeCodeAuthMonitor m_authMonitor{system::ProgramLocator(m_home.path(), QString()),
                                        m_home.path(), m_clock, m_desktop};
    FakeUsageClient m_api;
    system::CloudKeyValueStore m_cloud; // no sync folder unless a test chooses one
    std::unique_ptr<TestViewModel> m_model;
};

// ---- Shared cooldown ---------------------------------------------------------------------

TEST_F(ClaudeRecoveryTest, TurningRateLimitedHoldsTheOtherComputersOffFor300Seconds)
{
    const QString folder = m_home.file(QStringLiteral("sync"));
    QDir().mkpath(folder);
    m_cloud.setFolder(folder);
    m_preferences.setString(QStringLiteral("QM.fallbackMachineId"), QStringLiteral("ME"));
    const QString key = QStringLiteral("QM.coord.cooldownUntil.ME");
    const double start = m_clock.now().secondsSince1970;

    m_model->setIsRateLimited(true);
    EXPECT_EQ(m_cloud.doubleValue(key), start + 300);
    // Staying limited publishes nothing new.
    m_clock.advance(100);
    m_model->setIsRateLimited(true);
    EXPECT_EQ(m_cloud.doubleValue(key), start + 300);
}

// ---- Back-off retry ---------------------------------------------------------------------

struct BackoffCase {
    const char* name;
    const char* token;            // "" for none
    std::optional<double> gateIn; // the gate's deadline, seconds from now
    double expectedDelay;
};

const BackoffCase kBackoffCases[] = {
    {"ServerDeadlineWithMargin", "t1", 120.0, 123.0},
    {"NoTokenUsesChainDelay", "", std::nullopt, 30.0},
    {"PastDeadlineUsesChainDelay", "t1", -5.0, 30.0},
    {"OtherTokenUsesChainDelay", "t2", 120.0, 30.0},
};

class ClaudeBackoffRetryTest : public ClaudeRecoveryTest,
                               public ::quillmere::testing::TableRow<BackoffCase> {};

TABLE_TEST_P(ClaudeBackoffRetryTest, WaitsForTheServerOrTheChain)
{
    const BackoffCase& c = GetParam();
    m_api.gatedToken = QStringLiteral("t1");
    if (c.gateIn) {
        m_api.gateDeadline = m_clock.now() + *c.gateIn;
    }
    m_model->setIsRateLimited(true);
    const base::Instant start = m_clock.now();
    const QString token = QString::fromUtf8(c.token);
    m_model->scheduleBackoffRetry(token.isEmpty() ? std::nullopt : std::optional(token));

    EXPECT_EQ(m_model->rateLimitRetryAt(), start + c.expectedDelay);
    m_clock.advance(c.expectedDelay - 0.5);
    EXPECT_TRUE(m_model->hasBackoffTask());
    m_clock.advance(0.5);
    EXPECT_FALSE(m_model->hasBackoffTask()); // handed over to a refresh
}

INSTANTIATE_TABLE(Cases, ClaudeBackoffRetryTest, kBackoffCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ClaudeRecoveryTest, BackoffRetryKeepsNoDeadlineOnceTheLimitCleared)
{
    m_model->scheduleBackoffRetry(std::nullopt);
    EXPECT_EQ(m_model->rateLimitRetryAt(), std::nullopt);
    EXPECT_TRUE(m_model->hasBackoffTask());
}

TEST_F(ClaudeRecoveryTest, BackoffChainDoublesToItsCapAndRetiresAtTheSixthScheduling)
{
    for (const double delay : {30.0, 60.0, 120.0, 240.0, 300.0}) {
        m_model->scheduleBackoffRetry(std::nullopt);
        EXPECT_EQ(m_model->backoffDelay(), delay);
        EXPECT_TRUE(m_model->hasBackoffTask());
    }
    m_model->scheduleBackoffRetry(std::nullopt);
    EXPECT_FALSE(m_model->hasBackoffTask());
    EXPECT_EQ(m_model->backoffDelay(), 0.0);
    EXPECT_EQ(m_model->backoffRetryCount(), 0);
    m_model->scheduleBackoffRetry(std::nullopt);
    EXPECT_EQ(m_model->backoffDelay(), 30.0);
}

TEST_F(ClaudeRecoveryTest, ReplacedBackoffTaskEndsWithoutRefreshing)
{
    m_model->scheduleBackoffRetry(std::nullopt);
    m_clock.advance(20);
    m_model->scheduleBackoffRetry(std::nullopt); // 60 s from now
    m_clock.advance(10);                         // the first task's time has passed
    EXPECT_TRUE(m_model->hasBackoffTask());
    EXPECT_EQ(m_model->backoffRetryCount(), 2);
}

// ---- Auto-reconnect ---------------------------------------------------------------------

TEST_F(ClaudeRecoveryTest, ReconnectWithoutCredentialsBacksOffToItsCap)
{
    m_model->scheduleAutoReconnect();
    EXPECT_EQ(m_model->reconnectDelay(), 180.0);
    for (const double next : {360.0, 720.0, 1440.0, 1440.0}) {
        m_clock.advance(m_model->reconnectDelay());
        EXPECT_EQ(m_model->reconnectDelay(), next);
        EXPECT_TRUE(m_model->hasReconnectTask());
    }
}

TEST_F(ClaudeRecoveryTest, ReconnectTakesClaudeCodesFileWhenTheKeyringHasNothing)
{
    writeClaudeCodeFile(QStringLiteral("file-access"), QStringLiteral("file-refresh"), inMs(3600));
    m_keychain.setCachedCredentials(record(QStringLiteral("old"), QStringLiteral("r"), inMs(60)));
    m_api.usage = UsageLimits();
    m_model->scheduleAutoReconnect();
    m_clock.advance(180);
    EXPECT_EQ(heldAccessToken(), QStringLiteral("file-access"));
    EXPECT_EQ(m_api.fetchedWith.value(0), QStringLiteral("file-access"));
    // Success resets the chain: the next failure starts again at 180 s.
    EXPECT_EQ(m_model->reconnectDelay(), 0.0);
    EXPECT_EQ(m_model->lastUpdated(), m_clock.now());
}

TEST_F(ClaudeRecoveryTest, UnrecoveredUnauthorizedStartsReconnectingWithItsText)
{
    QCoro::waitFor(m_model->handleUnrecoveredUnauthorized());
    EXPECT_EQ(m_model->errorMessage(), QStringLiteral("Session expired. Reconnecting..."));
    EXPECT_EQ(m_model->reconnectDelay(), 180.0);
    EXPECT_EQ(m_model->consecutiveFailures(), 1);
}

// ---- Silent recovery --------------------------------------------------------------------

TEST_F(ClaudeRecoveryTest, SilentRecoveryPausesGrowToAnHour)
{
    m_model->setNeedsSetup(true);
    m_model->startSilentRecovery();
    for (const double pause : {600.0, 1200.0, 2400.0, 3600.0, 3600.0}) {
        EXPECT_EQ(m_model->silentRecoveryDelay(), pause);
        m_clock.advance(pause);
    }
    EXPECT_TRUE(m_model->isSetupNeeded());
}

TEST_F(ClaudeRecoveryTest, SilentRecoveryRetiresWhenNothingNeedsRecovering)
{
    m_model->startSilentRecovery();
    m_clock.advance(600);
    EXPECT_FALSE(m_model->hasSilentRecoveryTask());
}

TEST_F(ClaudeRecoveryTest, SilentRecoveryTakesOverClaudeCodesNewSignIn)
{
    m_keychain.setCachedCredentials(record(QStringLiteral("old"), QStringLiteral("r"), inMs(60)));
    m_model->setNeedsSetup(true);
    m_model->startSilentRecovery();
    writeClaudeCodeFile(QStringLiteral("new-access"), QStringLiteral("new-refresh"), inMs(3600));
    m_clock.advance(600);
    EXPECT_FALSE(m_model->isSetupNeeded());
    EXPECT_EQ(heldAccessToken(), QStringLiteral("new-access"));
    EXPECT_FALSE(m_model->hasSilentRecoveryTask());
}

// ---- Credentials file ingest ------------------------------------------------------------

struct IngestCase {
    const char* name;
    const char* fileRefresh; // "" writes a document without a refresh token
    double fileExpiresIn;    // seconds from now
    bool adopted;
    double heldExpiresIn = 3600; // seconds from now
};

const IngestCase kIngestCases[] = {
    {"NewerRotationIsTaken", "r-new", 7200, true},
    {"OlderTokenNeverDisplacesTheHeldOne", "r-new", 600, false},
    {"IncompleteWriteIsRejected", "", 7200, false},
    // Half a second apart within one whole second: the milliseconds decide.
    {"OlderByHalfASecondNeverDisplacesTheHeldOne", "r-new", 3600.2, false, 3600.7},
    {"NewerByHalfASecondIsTaken", "r-new", 3600.7, true, 3600.2},
};

class ClaudeIngestTest : public ClaudeRecoveryTest,
                         public ::quillmere::testing::TableRow<IngestCase> {};

TABLE_TEST_P(ClaudeIngestTest, AdoptsOnlyCompleteAndNewerCredentials)
{
    const IngestCase& c = GetParam();
    m_keychain.setCachedCredentials(
        record(QStringLiteral("held"), QStringLiteral("r-held"), inMs(c.heldExpiresIn)));
    if (QByteArray(c.fileRefresh).isEmpty()) {
        m_home.write(
            QStringLiteral(".claude/.credentials.json"),
            QStringLiteral(R"({"claudeAiOauth":{"accessToken":"from-file","expiresAt":%1}})")
                .arg(inMs(c.fileExpiresIn))
                .toUtf8());
    } else {
        writeClaudeCodeFile(QStringLiteral("from-file"), QString::fromUtf8(c.fileRefresh),
                            inMs(c.fileExpiresIn));
    }
    QCoro::waitFor(m_model->ingestCredentialsFile());
    EXPECT_EQ(heldAccessToken(), c.adopted ? QStringLiteral("from-file") : QStringLiteral("held"));
}

INSTANTIATE_TABLE(Cases, ClaudeIngestTest, kIngestCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Credential sources -----------------------------------------------------------------

struct ChooseCase {
    const char* name;
    std::optional<QString> incoming;
    std::optional<qint64> incomingExpiry;
    std::optional<QString> previous;
    std::optional<double> storedExpiry;
    std::optional<QString> expected;
};

const ChooseCase kChooseCases[] = {
    {"NoIncomingKeepsPrevious", std::nullopt, 2'000'000'000, QStringLiteral("old"), 1.0,
     QStringLiteral("old")},
    {"NoPreviousTakesIncoming", QStringLiteral("new"), std::nullopt, std::nullopt, std::nullopt,
     QStringLiteral("new")},
    {"LaterExpiryTakesIncoming", QStringLiteral("new"), 1'700'000'600, QStringLiteral("old"),
     1'700'000'000.0, QStringLiteral("new")},
    {"MillisecondExpiryCompared", QStringLiteral("new"), 1'700'000'600'000, QStringLiteral("old"),
     1'700'000'000.0, QStringLiteral("new")},
    {"EarlierExpiryKeepsPrevious", QStringLiteral("new"), 1'600'000'000, QStringLiteral("old"),
     1'700'000'000.0, QStringLiteral("old")},
    {"NoExpiriesKeepPrevious", QStringLiteral("new"), std::nullopt, QStringLiteral("old"),
     std::nullopt, QStringLiteral("old")},
};

class ClaudeChooseRefreshTokenTest : public ClaudeRecoveryTest,
                                     public ::quillmere::testing::TableRow<ChooseCase> {};

TABLE_TEST_P(ClaudeChooseRefreshTokenTest, KeepsTheBetterRefreshToken)
{
    const ChooseCase& c = GetParam();
    const ClaudeCredentials incoming = record(QStringLiteral("a"), c.incoming, c.incomingExpiry);
    EXPECT_EQ(m_model->chooseRefreshToken(incoming, c.previous, c.storedExpiry), c.expected);
}

INSTANTIATE_TABLE(Cases, ClaudeChooseRefreshTokenTest, kChooseCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ClaudeRecoveryTest, GuardedStoreKeepsTheStoredRefreshTokenForARecordWithoutOne)
{
    m_keychain.setCachedCredentials(record(QStringLiteral("a1"), QStringLiteral("r1"), 100));
    m_model->storeCredentialsGuarded(record(QStringLiteral("a2"), std::nullopt, 200),
                                     QStringLiteral("r1"));
    ASSERT_TRUE(m_keychain.cachedCredentials());
    EXPECT_EQ(m_keychain.cachedCredentials()->accessToken, QStringLiteral("a2"));
    EXPECT_EQ(m_keychain.cachedCredentials()->refreshToken, QStringLiteral("r1"));
}

struct FresherCase {
    const char* name;
    std::optional<qint64> fileMs;    // absent: no file
    std::optional<qint64> keyringMs; // absent: no keyring item
    std::optional<QString> expected;
};

const FresherCase kFresherCases[] = {
    {"LaterKeyringWins", 1'700'000'000'000, 1'700'000'600'000, QStringLiteral("keyring")},
    {"TieGoesToTheFile", 1'700'000'000'000, 1'700'000'000'000, QStringLiteral("file")},
    {"LaterFileWins", 1'700'000'600'000, 1'700'000'000'000, QStringLiteral("file")},
    // Expiries are compared with their milliseconds.
    {"KeyringLaterByAFractionOfASecondWins", 1'700'000'000'200, 1'700'000'000'700,
     QStringLiteral("keyring")},
    {"FileLaterByAFractionOfASecondWins", 1'700'000'000'700, 1'700'000'000'200,
     QStringLiteral("file")},
    {"OnlyTheFile", 1'700'000'000'000, std::nullopt, QStringLiteral("file")},
    {"OnlyTheKeyring", std::nullopt, 1'700'000'000'000, QStringLiteral("keyring")},
    {"Neither", std::nullopt, std::nullopt, std::nullopt},
};

class ClaudeFresherSourceTest : public ClaudeRecoveryTest,
                                public ::quillmere::testing::TableRow<FresherCase> {};

TABLE_TEST_P(ClaudeFresherSourceTest, ClaudeCodesFresherRecordIsRead)
{
    const FresherCase& c = GetParam();
    if (c.fileMs) {
        writeClaudeCodeFile(QStringLiteral("file"), QStringLiteral("rf"), *c.fileMs);
    }
    if (c.keyringMs) {
        writeClaudeCodeKeyring(QStringLiteral("keyring"), QStringLiteral("rk"), *c.keyringMs);
    }
    const std::optional<ClaudeCredentials> read =
        QCoro::waitFor(m_model->readClaudeCodeCredentials());
    EXPECT_EQ(read ? read->accessToken : std::nullopt, c.expected);
}

INSTANTIATE_TABLE(Cases, ClaudeFresherSourceTest, kFresherCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Sign-out and import ----------------------------------------------------------------

TEST_F(ClaudeRecoveryTest, SignOutHoldsForTheRunWhileClaudeCodeIsSignedIn)
{
    writeClaudeCodeFile(QStringLiteral("cc"), QStringLiteral("rc"), inMs(3600));
    m_keychain.setCachedCredentials(record(QStringLiteral("ours"), QStringLiteral("r"), 1));
    QCoro::waitFor(m_model->signOut());
    EXPECT_TRUE(m_model->isSetupNeeded());
    EXPECT_EQ(m_model->currentCredentials(), std::nullopt);

    // Claude Code rotates its tokens; nothing automatic may sign us back in.
    writeClaudeCodeFile(QStringLiteral("cc2"), QStringLiteral("rc2"), inMs(7200));
    QCoro::waitFor(m_model->ingestCredentialsFile());
    QCoro::waitFor(m_model->attemptSilentRecovery());
    m_model->scheduleAutoReconnect();
    m_clock.advance(180);
    EXPECT_EQ(m_keychain.cachedCredentials(), std::nullopt);
    EXPECT_TRUE(m_model->isSetupNeeded());

    // Only this run keeps it: the next start finds Claude Code's sign-in again.
    TestViewModel::Environment environment;
    environment.clock = &m_clock;
    environment.preferences = &m_preferences;
    environment.api = &m_api;
    environment.keychain = &m_keychain;
    environment.authMonitor = &m_authMonitor;
    environment.home = m_home.path();
    environment.offlineSince = [] { return std::optional<base::Instant>(); };
    environment.hasPrimaryAccount = [] { return true; };
    environment.parseTranscripts = false;
    TestViewModel nextRun(environment);
    const std::optional<ClaudeCredentials> found = nextRun.currentCredentials();
    EXPECT_EQ(found ? found->accessToken : std::nullopt, QStringLiteral("cc2"));
}

TEST_F(ClaudeRecoveryTest, ImportWithNothingToReadSaysSo)
{
    m_model->setNeedsSetup(true);
    QCoro::waitFor(m_model->importClaudeCodeCredentials());
    ASSERT_TRUE(m_model->errorMessage());
    EXPECT_TRUE(m_model->errorMessage()->startsWith(u"Could not read Claude credentials."));
    EXPECT_FALSE(m_model->isImportingCredentials());
    EXPECT_TRUE(m_model->isSetupNeeded());
}

TEST_F(ClaudeRecoveryTest, ImportSignsBackInAfterASignOut)
{
    QCoro::waitFor(m_model->signOut());
    m_api.usage = UsageLimits();
    writeClaudeCodeKeyring(QStringLiteral("imported"), QStringLiteral("ri"), inMs(3600));
    QCoro::waitFor(m_model->importClaudeCodeCredentials());
    EXPECT_EQ(heldAccessToken(), QStringLiteral("imported"));
    EXPECT_FALSE(m_model->isSetupNeeded());
    EXPECT_FALSE(m_model->isImportingCredentials());
    EXPECT_EQ(m_model->subscriptionType(), QStringLiteral("max"));
    EXPECT_FALSE(m_model->isSignedOutByUser());
}

} // namespace
} // namespace quillmere::providers::claude
