/*
 * Supplies the scripted client, credential builders and fixture with which tests drive a view
 * model through refreshes, token renewals and restarts. A test fills the client's scripts and the
 * temporary home, then calls model(), which builds the view model on first use from environment().
 * Requests flow from the model into FakeClient, which records the tokens it was given and answers
 * from its scripts. The keyring, preferences, home and sync service outlive a restart(), so state
 * can carry over from one model to the next.
 */
#pragma once

#include "base/Clock.h"
#include "base/NextSignal.h"
#include "base/Preferences.h"
#include "core/UsageCacheFiles.h"
#include "history/DailyUsageHistory.h"
#include "platform/LoopbackServer.h"
#include "providers/claude/ClaudeUsageClient.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/ClaudeCodeAuthMonitor.h"
#include "providers/claude/credentials/ClaudeCodePaths.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/CloudKeyValueStore.h"
#include "system/EventWait.h"
#include "system/MemorySecretStore.h"
#include "system/ProgramLocator.h"
#include "system/RecordingDesktopServices.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>

// The fixture of the view model's refresh, token and restart tests: a view model over a fake
// usage client, a memory keyring, private preferences and a temporary home.
namespace quillmere::providers::claude::vmtest {

using Kind = APIError::Kind;

// Answers the view model's API calls from scripts; a held usage fetch waits for release().
class FakeClient : public QObject, public ClaudeUsageClient {
    Q_OBJECT

public:
    // The token is taken by value because a coroutine may outlive its caller's argument while it
    // is suspended.
    QCoro::Task<APIResult<UsageLimits>> fetchUsage(QString accessToken) override
    {
        // Recorded before the wait, so a test can see that a held request has arrived.
        usageTokens.append(accessToken);
        if (hold) {
            co_await base::nextSignal(this, &FakeClient::released);
        }
        // The script is read after the hold, so a test may still change it while the fetch waits.
        // An empty script answers with HTTP 500.
        if (usage.empty()) {
            co_return APIError::http(500);
        }
        APIResult<UsageLimits> next = usage.front();
        // The last reply is never removed and answers further fetches: a script of A, B yields A,
        // B, B and so on.
        if (usage.size() > 1) {
            usage.pop_front();
        }
        co_return next;
    }
    QCoro::Task<APIResult<UsageAPIService::Plan>> fetchPlan(QString) override
    {
        co_return APIError::http(404);
    }
    // Hands out a copy of the same renewal however often it is called; refreshTokens shows how
    // many renewals were tried and with which token.
    QCoro::Task<APIResult<OAuthTokenResponse>> refreshAccessToken(QString refreshToken) override
    {
        refreshTokens.append(refreshToken);
        co_return renewal;
    }
    std::optional<base::Instant> retryAfterDate(const QString&, base::Instant) const override
    {
        return std::nullopt;
    }
    void release()
    {
        // Cleared before the signal, so that a fetch begun by whatever the signal resumes does not
        // wait for another release().
        hold = false;
        Q_EMIT released();
    }

    std::deque<APIResult<UsageLimits>> usage;
    // Renewal fails unless a test scripts a reply, so an unexpected renewal cannot pass for a
    // successful one.
    APIResult<OAuthTokenResponse> renewal{APIError::of(Kind::tokenRefreshFailed, "invalid")};
    QStringList usageTokens;
    QStringList refreshTokens;
    bool hold = false;

Q_SIGNALS:
    void released();
};

// A reply with the given session and weekly percents, both resetting an hour after `now`.
inline UsageLimits limitsAt(double session, double weekly, base::Instant now)
{
    const QString reset = (now + 3600).toIso8601();
    // Each arg() call fills the lowest-numbered marker left, so the last one puts the reset time
    // into both %3 places.
    const QByteArray json = QStringLiteral(R"({"five_hour":{"utilization":%1,"resets_at":"%3"},)"
                                           R"("seven_day":{"utilization":%2,"resets_at":"%3"}})")
                                .arg(session)
                                .arg(weekly)
                                .arg(reset)
                                .toUtf8();
    return *UsageLimits::decode(json);
}

inline ClaudeCredentials subscription(const QString& access, const QString& refresh,
                                      qint64 expiresAt)
{
    ClaudeCredentials credentials;
    credentials.accessToken = access;
    credentials.refreshToken = refresh;
    credentials.subscriptionType = QStringLiteral("max");
    credentials.expiresAt = expiresAt;
    return credentials;
}

class ClaudeUsageViewModelTest : public ::testing::Test {
protected:
    // The members are already built when this body runs, and no model exists yet, so the
    // preference is in place before a view model can read it.
    ClaudeUsageViewModelTest()
    {
        m_preferences.setBool(QStringLiteral("QM.claude.reconnectHelperEnabled"), false);
        QDir().mkpath(m_home.file(QStringLiteral(".claude")));
    }

    ClaudeUsageViewModel& model()
    {
        // Built on first use, so a test can still write credentials, files or m_api beforehand.
        // After restart() this returns the new model.
        if (!m_model) {
            m_model = std::make_unique<ClaudeUsageViewModel>(environment(m_keychain));
        }
        return *m_model;
    }
    // The next run of the application: the view model and its keyring service made afresh on
    // the same keyring, preferences, home and server.
    ClaudeUsageViewModel& restart()
    {
        // The old model goes first: on a second restart it still points to the m_nextKeychain that
        // the next line replaces. The fresh service has nothing but the shared keyring,
        // preferences and home to learn from.
        m_model.reset();
        m_nextKeychain = std::make_unique<KeychainService>(m_secrets, m_preferences, m_home.path());
        m_model = std::make_unique<ClaudeUsageViewModel>(environment(*m_nextKeychain));
        return *m_model;
    }
    ClaudeUsageViewModel::Environment environment(KeychainService& keychain)
    {
        ClaudeUsageViewModel::Environment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        // m_api is read here alone, so it must be set before the model is built or restarted; left
        // null, the fake client answers.
        environment.api = m_api ? m_api : &m_client;
        environment.keychain = &keychain;
        environment.authMonitor = &m_monitor;
        environment.cloud = &m_cloud;
        environment.home = m_home.path();
        // Reads the member at the time of the call, so a test can go offline or online after the
        // model is built.
        environment.offlineSince = [this] { return m_offlineSince; };
        environment.hasPrimaryAccount = [] { return true; };
        environment.parseTranscripts = false;
        environment.tokenSync = &tokenSync();
        return environment;
    }

    ClaudeTokenSyncService& tokenSync()
    {
        // One service is kept for the whole test, so account keys it has resolved are still there
        // for a restarted model.
        if (!m_tokenSync) {
            ClaudeTokenSyncService::Environment environment;
            environment.store = &m_cloud;
            environment.preferences = &m_preferences;
            environment.clock = &m_clock;
            environment.home = m_home.path();
            m_tokenSync = std::make_unique<ClaudeTokenSyncService>(environment);
        }
        return *m_tokenSync;
    }
    // Resolves the primary folder's account key as Claude Code's identity file names it.
    void resolvePrimaryKey(const char* identity)
    {
        // A null identity writes nothing and leaves the home as it is.
        if (identity) {
            m_home.write(QStringLiteral(".claude.json"), identity);
        }
        tokenSync().resolveAccountKeys({{m_home.file(QStringLiteral(".claude")), true}});
        // The keys may arrive after resolveAccountKeys() returns, hence the wait. A failed ASSERT
        // leaves only this helper, not the test that called it.
        ASSERT_TRUE(system::testing::waitUntil(
            [this] { return !tokenSync().accountKeyByFolder().isEmpty(); }));
    }

    // Our token and Claude Code's copy have expired; the server renews it to "new-access" and
    // "new-rt" for 8 h, and one refresh runs.
    void refreshThroughARenewal()
    {
        cacheCredentials(subscription("old-access", "old-rt", nowSeconds() - 10));
        writeClaudeCodeFile("old-access", "old-rt", (nowSeconds() - 10) * 1000);
        OAuthTokenResponse reply;
        reply.accessToken = QStringLiteral("new-access");
        reply.refreshToken = QStringLiteral("new-rt");
        reply.expiresIn = 28800;
        m_client.renewal = reply;
        // A single scripted reply answers however many fetches the refresh makes.
        m_client.usage = {limitsAt(10, 10, now())};
        QCoro::waitFor(model().requestRefresh());
    }

    base::Instant now() const { return m_clock.now(); }
    // Drops the fraction of a second, so expiries built from it start on a whole second.
    qint64 nowSeconds() const { return qint64(now().secondsSince1970); }
    // The lock is the folder's existence. Nothing here removes it, so it stays held until the test
    // deletes it or the home goes.
    void holdLockAsClaudeCode() const
    {
        QDir().mkpath(m_home.file(QStringLiteral(".claude/.oauth_refresh.lock")));
    }
    void cacheCredentials(const ClaudeCredentials& credentials)
    {
        // Writes through the first keyring service, while a restarted model uses m_nextKeychain on
        // the same store.
        m_keychain.setCachedCredentials(credentials);
    }
    // Replaces the whole file. The tokens are put into the JSON unescaped, so they must not
    // contain quotes or backslashes.
    void writeClaudeCodeFile(const QString& access, const QString& refresh, qint64 expiresMs)
    {
        m_home.write(QStringLiteral(".claude/.credentials.json"),
                     QStringLiteral(R"({"claudeAiOauth":{"accessToken":"%1","refreshToken":"%2",)"
                                    R"("expiresAt":%3,"scopes":[],"subscriptionType":"max"}})")
                         .arg(access, refresh)
                         .arg(expiresMs)
                         .toUtf8());
    }
    // Claude Code's keyring item holds text no write-back can update.
    void breakClaudeCodeKeyringItem()
    {
        const system::TaskStatus written = QCoro::waitFor(
            m_secrets.writeSecret(QString(ClaudeCodePaths::kSubscriptionServiceName),
                                  ClaudeCodePaths::loginName(), QByteArray("not json")));
        ASSERT_TRUE(written.status.isOk());
    }

    // The home leads because later members take paths from it, and the model ends the list so that
    // it is destroyed before the services it points to.
    quillmere::testing::TempHome m_home;
    // Near the real time, so lock folders made now count as fresh.
    base::ManualClock m_clock{base::Instant::fromDateTime(QDateTime::currentDateTimeUtc())};
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    system::MemorySecretStore m_secrets{m_clock};
    KeychainService m_keychain{m_secrets, m_preferences, m_home.path()};
    system::RecordingDesktopServices m_desktop;
    ClaudeCodeAuthMonitor m_monitor{system::ProgramLocator(m_home.path(), QString()), m_home.path(),
                                    m_clock, m_desktop};
    system::CloudKeyValueStore m_cloud;
    FakeClient m_client;
    ClaudeUsageClient* m_api = nullptr;
    std::optional<base::Instant> m_offlineSince;
    std::unique_ptr<ClaudeTokenSyncService> m_tokenSync;
    std::unique_ptr<KeychainService> m_nextKeychain; // made by restart()
    std::unique_ptr<ClaudeUsageViewModel> m_model;
};

} // namespace quillmere::providers::claude::vmtest
