/*
 * Builds a Codex view model whose outside calls are answered by lambdas, and offers helpers that
 * make tokens, windows, limits and web results for it. In the test class, a test sets the answers
 * in members, calls makeModel, drives the model, and then reads what the lambdas recorded in other
 * members. The lambdas look the members up when called, so answers may still be changed after the
 * model is built. Time comes from one manual clock that starts at a fixed instant, and the
 * helpers' reset times are offsets from that same instant. The offline environment is a separate
 * function that takes its parts from the caller, for tests that don't use the class.
 */
#pragma once

// What the Codex view model's tests share: a temporary home, a keyring in memory, fakes of the
// app server, the web services and the browser sign-in, and a manual clock.
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ProviderUsageViewModel.h"
#include "providers/codex/CodexBankedResetExpiryNotifier.h"
#include "providers/codex/CodexKeychainService.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "support/TempHome.h"
#include "system/MemorySecretStore.h"
#include "system/RecordingNotificationCenter.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere::providers::codex {

using WebResult = CodexWebResult<CodexWebUsage>;
using WebKind = CodexWebServiceError::Kind;

// Both the clock's first reading and the zero point of codexVMWindow's reset offsets, so expected
// instants can be written as this value plus seconds.
inline constexpr double kCodexVMStart = 1'800'000'000.0;

// header.payload.signature naming `account` in the auth claims.
inline QString codexVMToken(const QString& account, const QString& salt = QString())
{
    // A different salt gives a different token for the same account, as after a token refresh.
    const QByteArray payload =
        QJsonDocument(QJsonObject{{QStringLiteral("https://api.openai.com/auth"),
                                   QJsonObject{{QStringLiteral("chatgpt_account_id"), account}}},
                                  {QStringLiteral("salt"), salt}})
            .toJson(QJsonDocument::Compact);
    // Base64url without padding, as in a JWT. The signature is a fixed text, so the token suits
    // code that reads the claims but not code that verifies them.
    return QStringLiteral("eyJhbGciOiJub25lIn0.") +
           QString::fromLatin1(
               payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".sig");
}

// `resetIn` is in seconds from kCodexVMStart and ignores how far the clock has moved: −10 gives a
// reset already 10 s past at the start. To reset an hour from now after advancing 120 s, pass 120
// + 3600. With nullopt, resetsAt is left as constructed.
inline CodexRateLimitWindow codexVMWindow(double percent, qint64 minutes,
                                          std::optional<double> resetIn)
{
    CodexRateLimitWindow window;
    window.rawUsedPercent = percent;
    window.windowMinutes = minutes;
    if (resetIn) {
        window.resetsAt = base::Instant{kCodexVMStart + *resetIn};
    }
    return window;
}

// The primary window is the session of 300 minutes (five hours), the secondary the week of 10080
// minutes (seven days). A test that needs another length changes the returned value.
inline CodexRateLimits codexVMLimits(double session, double week,
                                     std::optional<double> sessionResetIn,
                                     std::optional<double> weekResetIn)
{
    CodexRateLimits limits;
    limits.primary = codexVMWindow(session, 300, sessionResetIn);
    limits.secondary = codexVMWindow(week, 10080, weekResetIn);
    return limits;
}

// The credentials travel back with the usage, so a test can answer with other ones than were sent.
inline WebResult codexVMWebOk(const CodexRateLimits& limits, const CodexWebCredentials& credentials)
{
    WebResult result;
    result.value = CodexWebUsage{CodexWebAccountInfo{}, limits};
    result.credentials = credentials;
    return result;
}

inline WebResult codexVMWebError(CodexWebServiceError error)
{
    WebResult result;
    result.error = error;
    return result;
}

// Codex over `keychain` and the temporary `home`, reaching neither its program nor the network:
// the app server is not found, web usage reads fail at once, banked resets and announcements
// come back empty and no cooldown is shared. A test sets what it answers itself after this.
inline CodexUsageViewModel::Environment offlineCodexEnvironment(base::Clock& clock,
                                                                base::Preferences& preferences,
                                                                CodexKeychainService& keychain,
                                                                const QString& home)
{
    // The environment keeps plain pointers to the clock, preferences and keychain, so the caller
    // must keep these alive as long as a model uses it. The actions consume, noteQuotaReset,
    // browserLogin and deliver are not assigned here.
    CodexUsageViewModel::Environment environment;
    environment.clock = &clock;
    environment.preferences = &preferences;
    environment.keychain = &keychain;
    environment.home = home;
    environment.hasPrimaryAccount = [] { return true; };
    environment.offlineSince = [] { return std::optional<base::Instant>(); };
    environment.appServer = [](std::optional<QString>) -> QCoro::Task<CodexRPCService::Result> {
        co_return CodexRPCService::Result{
            std::nullopt, CodexServiceError::of(CodexServiceError::Kind::BinaryNotFound)};
    };
    environment.endAppServer = [] {};
    environment.webUsage = [](CodexWebCredentials) -> QCoro::Task<WebResult> {
        co_return codexVMWebError(CodexWebServiceError::of(WebKind::HttpError));
    };
    environment.markCooldown = [](base::Instant) {};
    environment.coordinatedCooldown = [] { return std::optional<base::Instant>(); };
    environment.liveRequestActive = [](base::Instant) { return false; };
    environment.parserCacheFolder = QDir(home).filePath(QStringLiteral("parser-cache"));
    environment.bankedResets.data =
        [](CodexWebCredentials) -> QCoro::Task<CodexWebResult<CodexBankedResetData>> {
        co_return CodexWebResult<CodexBankedResetData>{};
    };
    environment.bankedResets.inventory =
        [](CodexWebCredentials) -> QCoro::Task<CodexWebResult<CodexBankedResetInventory>> {
        co_return CodexWebResult<CodexBankedResetInventory>{};
    };
    environment.bankedResets.announcements =
        [](bool) -> QCoro::Task<CodexWebResult<QList<CodexGlobalResetAnnouncement>>> {
        co_return CodexWebResult<QList<CodexGlobalResetAnnouncement>>{};
    };
    environment.accountName = [] { return std::optional<QString>(); };
    return environment;
}

// Members fall into two groups: answers that a test sets, such as m_webResults, and records that
// it checks, such as m_webCalls. Destruction runs against the order of declaration, so moving a
// member can change what is still alive when another one goes.
class CodexUsageViewModelTest : public ::testing::Test {
protected:
    // Fills the credentials in memory only. The keychain stays empty until signIn is called, so a
    // test starts signed out of it by default.
    CodexUsageViewModelTest()
    {
        m_credentials.accessToken = codexVMToken(QStringLiteral("acct-1"));
        m_credentials.refreshToken = QStringLiteral("refresh-1");
    }

    // May be called again to play a restart, since home, preferences, keychain and clock are kept.
    // Reset m_model first: the assignment at the end builds the new model before it destroys the
    // old one, and both would exist for a moment.
    void makeModel()
    {
        CodexUsageViewModel::Environment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.keychain = &m_keychain;
        environment.home = m_home.path();
        environment.hasPrimaryAccount = [this] { return m_hasPrimary; };
        environment.offlineSince = [this] { return m_offlineSince; };
        environment.appServer =
            [this](std::optional<QString> configDir) -> QCoro::Task<CodexRPCService::Result> {
            // A missing folder is logged as "<default>", so a call without one can be told from a
            // call with an empty path.
            m_appServerCalls.append(configDir.value_or(QStringLiteral("<default>")));
            co_return m_appServerResult;
        };
        environment.endAppServer = [this] { ++m_appServerEnds; };
        environment.webUsage = [this](CodexWebCredentials sent) -> QCoro::Task<WebResult> {
            // Recorded before any wait, so a test can see that a request is out while its answer
            // is still pending.
            m_webCalls.push_back(sent);
            // The delay is taken from the queue before sleeping, so a second call made meanwhile
            // gets the next delay and not the same one.
            if (!m_webDelays.empty()) {
                const double delay = m_webDelays.front();
                m_webDelays.pop_front();
                co_await m_clock.sleep(delay);
            }
            // Answers are taken after the wait, in the order calls wake and not in the order they
            // were sent. With delays of 10 and 5 s, the second call wakes first and takes the
            // first answer.
            if (m_webResults.empty()) {
                // An unplanned call gets an error instead of waiting forever or reading from an
                // empty queue.
                co_return codexVMWebError(CodexWebServiceError::of(WebKind::DecodeFailed));
            }
            WebResult next = m_webResults.front();
            m_webResults.pop_front();
            co_return next;
        };
        // Cooldowns are only noted down. They are not fed back through coordinatedCooldown, which
        // reports none whatever was marked.
        environment.markCooldown = [this](base::Instant until) { m_cooldowns.append(until); };
        environment.coordinatedCooldown = [] { return std::optional<base::Instant>(); };
        environment.liveRequestActive = [](base::Instant) { return false; };
        environment.parserCacheFolder = m_home.file(QStringLiteral("parser-cache"));
        environment.bankedResets.data =
            [this](CodexWebCredentials sent) -> QCoro::Task<CodexWebResult<CodexBankedResetData>> {
            m_bankedDataCalls.push_back(sent);
            co_return m_bankedData;
        };
        environment.bankedResets.inventory = [this](CodexWebCredentials sent)
            -> QCoro::Task<CodexWebResult<CodexBankedResetInventory>> {
            m_bankedInventoryCalls.push_back(sent);
            co_return m_bankedInventory;
        };
        environment.bankedResets.consume =
            [this](CodexWebCredentials, QString creditId,
                   QString requestId) -> QCoro::Task<CodexWebResult<CodexBankedResetConsume>> {
            // Keeps the credit and request IDs as a pair, so a test can tell a retry with the same
            // request ID from a new request.
            m_consumeCalls.append({creditId, requestId});
            co_return m_consumeResult;
        };
        environment.bankedResets.announcements =
            [this](bool force) -> QCoro::Task<CodexWebResult<QList<CodexGlobalResetAnnouncement>>> {
            m_announcementCalls.append(force);
            co_return m_announcements;
        };
        environment.bankedResets.noteQuotaReset = [this](CodexQuotaResetSignal)
            -> QCoro::Task<CodexWebResult<QList<CodexGlobalResetAnnouncement>>> {
            // Answers with the same announcements as the plain fetch, but counts apart, so a test
            // can tell which of the two was used.
            ++m_quotaResetCalls;
            co_return m_announcements;
        };
        environment.browserLogin = [this]() -> QCoro::Task<CodexBrowserLoginService::Result> {
            ++m_loginCalls;
            co_return m_loginResult;
        };
        environment.expiryNotifier = &m_expiryNotifier;
        environment.accountName = [this] { return m_accountName; };
        environment.deliver = [this](const core::ProviderNotice& notice,
                                     std::function<void(bool)> delivered) {
            m_notices.append(notice);
            // Confirms delivery at once. The check is needed because calling an empty
            // std::function throws.
            if (delivered) {
                delivered(true);
            }
        };
        m_model = std::make_unique<CodexUsageViewModel>(environment);
    }

    // Blocks until the save has finished, so a model made or used on the next line finds the
    // credentials.
    void signIn() { QCoro::waitFor(m_keychain.saveCredentials(m_credentials)); }
    // The Codex program's "~/.codex/auth.json" holding `access` and `refresh`.
    void writeAuthFile(const QString& access, const QString& refresh)
    {
        m_home.write(
            QStringLiteral(".codex/auth.json"),
            QJsonDocument(QJsonObject{{QStringLiteral("tokens"),
                                       QJsonObject{{QStringLiteral("access_token"), access},
                                                   {QStringLiteral("refresh_token"), refresh}}}})
                .toJson());
    }
    void makeSessionsFolder() { QDir().mkpath(m_home.file(QStringLiteral(".codex/sessions"))); }

    // Runs several rounds because an event handled in one may queue work for the next. Virtual
    // time does not move here; sleepers wait for m_clock.advance.
    void settle()
    {
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::processEvents();
        }
    }

    // Must stay ahead of the members below, whose initializers build their file paths from it.
    quillmere::testing::TempHome m_home;
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    system::MemorySecretStore m_secrets{m_clock};
    CodexKeychainService m_keychain{m_secrets, m_home.file(QStringLiteral("legacy.json"))};
    CodexWebCredentials m_credentials;
    bool m_hasPrimary = true;
    std::optional<base::Instant> m_offlineSince;
    QStringList m_appServerCalls;
    int m_appServerEnds = 0;
    // By default the program is not found, so a test that wants the app server to answer has to
    // replace this.
    CodexRPCService::Result m_appServerResult{
        std::nullopt, CodexServiceError::of(CodexServiceError::Kind::BinaryNotFound)};
    std::vector<CodexWebCredentials> m_webCalls;
    // Used from the front, one for each web call; a test queues as many as it expects calls.
    std::deque<WebResult> m_webResults;
    // Seconds of the virtual clock each next web call waits before it answers; none: at once.
    std::deque<double> m_webDelays;
    QList<base::Instant> m_cooldowns;
    std::vector<CodexWebCredentials> m_bankedDataCalls;
    CodexWebResult<CodexBankedResetData> m_bankedData;
    std::vector<CodexWebCredentials> m_bankedInventoryCalls;
    CodexWebResult<CodexBankedResetInventory> m_bankedInventory;
    QList<QPair<QString, QString>> m_consumeCalls;
    CodexWebResult<CodexBankedResetConsume> m_consumeResult;
    QList<bool> m_announcementCalls;
    CodexWebResult<QList<CodexGlobalResetAnnouncement>> m_announcements;
    int m_quotaResetCalls = 0;
    int m_loginCalls = 0;
    // A sign-in times out unless the test sets another result.
    CodexBrowserLoginService::Result m_loginResult{
        platform::OAuthError::of(platform::OAuthError::Kind::timeout)};
    std::optional<QString> m_accountName;
    QList<core::ProviderNotice> m_notices;
    system::RecordingNotificationCenter m_center{m_clock};
    CodexBankedResetExpiryNotifier m_expiryNotifier{m_clock, [this] { return &m_center; }};
    // Declared after the preferences, the keychain and the notifier it points to, so it is
    // destroyed before them.
    std::unique_ptr<CodexUsageViewModel> m_model;
    // Declared last: sleepers still waiting resume before what they touch goes.
    base::ManualClock m_clock{base::Instant{kCodexVMStart}};
};

} // namespace quillmere::providers::codex
