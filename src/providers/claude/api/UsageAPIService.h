#pragma once

#include "base/CancellationToken.h"
#include "base/Instant.h"
#include "providers/claude/api/APIError.h"
#include "providers/claude/api/ClaudeHosts.h"
#include "providers/claude/api/OAuthTokenResponse.h"
#include "providers/claude/limits/ClaudeLimitResetStatus.h"
#include "providers/claude/limits/UsageLimits.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::providers::claude {

// The one client of the Claude OAuth API: usage, saved-reset status, profile and token
// refresh. Every Claude account goes through the shared instance, so the per-token rate-limit
// gate, the 10 s spacing between usage and profile requests and the forbidden-token list span
// all accounts. Tokens are passed in on every call and remembered only as SHA-256 fingerprints.
//
// Lives on the main thread; its coroutines run there and interleave only at their awaits
// (network waits and the spacing sleep), which serialises its state without a lock.
class UsageAPIService : public QObject {
    Q_OBJECT

public:
    struct RateLimitState {
        int consecutive = 1; // 429 replies in a row while the entry existed, 1...32
        base::Instant retryAt;
        bool operator==(const RateLimitState&) const = default;
    };

    struct Plan {
        std::optional<QString> label;         // "max_20x", "pro", ... or a display name
        std::optional<QString> rateLimitTier; // lower-cased
        bool operator==(const Plan&) const = default;
    };

    using SessionSource = std::function<std::shared_ptr<QNetworkAccessManager>()>;
    using CooldownPublisher = std::function<void(base::Instant deadline)>;

    static inline const QString kDeadlinesKey = QStringLiteral("QM.claude.usageDeadlines.v1");
    static inline const QString kForbiddenKey = QStringLiteral("QM.claude.usageForbidden.v1");

    // `clock` and `preferences` must outlive the service. `sessions` hands out the HTTP session
    // for each request; `publishCooldown` receives every new rate-limit deadline. Loads the
    // persisted gate deadlines and forbidden fingerprints.
    UsageAPIService(base::Clock& clock, base::Preferences& preferences, SessionSource sessions,
                    CooldownPublisher publishCooldown, ClaudeHosts hosts = {},
                    QObject* parent = nullptr);
    ~UsageAPIService() override;
    // Over the system clock, the program's preferences, the proxy-aware credential session
    // and the sync folder's cooldown key. Created on first use.
    static UsageAPIService& shared();

    // The live limit windows, with the saved-reset status read at most hourly per token.
    // `cancel` interrupts only the spacing wait.
    QCoro::Task<APIResult<UsageLimits>> fetchUsage(QString accessToken,
                                                   base::CancellationToken cancel = {});
    QCoro::Task<APIResult<Plan>> fetchPlan(QString accessToken,
                                           base::CancellationToken cancel = {});
    // Exchanges a refresh token; failures are tokenRefreshFailed (sign in again) or
    // tokenRefreshTransient (retry later), or invalidURL.
    QCoro::Task<APIResult<OAuthTokenResponse>> refreshAccessToken(QString refreshToken);

    // The token's gate deadline when it still lies ahead of `now`.
    std::optional<base::Instant> retryAfterDate(const QString& accessToken,
                                                base::Instant now) const;

    const QHash<QString, RateLimitState>& rateLimitState() const { return m_rateLimitState; }
    const QStringList& forbiddenTokens() const { return m_forbiddenTokens; }

private:
    struct SavedResetRead {
        std::optional<ClaudeLimitResetStatus> status;
        base::Instant triedAt;
    };
    struct Reply;

    void loadGateState();
    void persistGateState(base::Instant now);
    bool enforceRateLimitGate(const QString& key, base::Instant now) const;
    void clearRateLimit(const QString& key);
    base::Instant recordRateLimit(const QString& key, const std::optional<QString>& retryAfter,
                                  base::Instant now);
    void rememberForbiddenToken(const QString& key);
    QCoro::Task<bool> waitForRequestSpacing(base::CancellationToken cancel);
    QCoro::Task<std::optional<ClaudeLimitResetStatus>>
    fetchSavedResetStatus(QString accessToken, QString key, base::Instant now);
    // `what` names the request in the one line a failed fetch logs ("usage fetch").
    QCoro::Task<Reply> send(QNetworkRequest request, QByteArray verb, QByteArray body,
                            const char* what);

    base::Clock& m_clock;
    base::Preferences& m_preferences;
    const SessionSource m_sessions;
    const CooldownPublisher m_publishCooldown;
    const ClaudeHosts m_hosts;
    QHash<QString, RateLimitState> m_rateLimitState;
    QStringList m_forbiddenTokens; // oldest first, at most 16
    std::optional<base::Instant> m_lastRequestAt;
    QHash<QString, SavedResetRead> m_savedResetReads;
};

} // namespace quillmere::providers::claude
