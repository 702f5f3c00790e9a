#pragma once

#include "base/Instant.h"
#include "providers/common/GeminiModelQuota.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace quillmere::base {
class SerialExecutor;
}

namespace quillmere::providers {

// Google's Code Assist host. Tests point it at a loopback server.
struct GeminiHosts {
    QString codeAssist = QStringLiteral("https://cloudcode-pa.googleapis.com");
};

// A failure of the quota client, with the sentence the pane shows.
struct GeminiQuotaError {
    enum class Kind {
        unsupportedAuthType,
        parseFailed,
        apiError,
        refused,
        notLoggedIn,
        tokenExpired,
        accountNotEligible,
        transport,
    };
    Kind kind = Kind::apiError;
    QString detail;           // the auth type, the parse detail or the whole message
    bool unreachable = false; // transport only: no network reached the host

    bool operator==(const GeminiQuotaError&) const = default;
    QString text() const;
};

// Reads the per-model Code Assist quota of the account Gemini CLI is signed in to, with the
// token Gemini CLI keeps in ~/.gemini/oauth_creds.json; never renews or writes that token. Asks
// only while a chat session file changed in the last 30 minutes, and at most once every 30
// minutes. The account's project, tier and e-mail are asked for once and forgotten when Gemini
// CLI signs in to another account. Main thread; files are read on its own worker. Keep the
// object alive until a fetch ends.
class GeminiQuotaService {
public:
    struct QuotaResult {
        QList<GeminiModelQuota> modelQuotas; // highest used percent first
        std::optional<QString> email;
        std::optional<QString> tier;

        bool operator==(const QuotaResult&) const = default;
    };
    // Neither member: the service did not ask this time; keep the previous reading.
    struct Outcome {
        std::optional<QuotaResult> result;
        std::optional<GeminiQuotaError> error;

        bool operator==(const Outcome&) const = default;
    };

    static constexpr double kQuietSeconds = 1800;

    explicit GeminiQuotaService(QString home = {}, GeminiHosts hosts = {});
    ~GeminiQuotaService();

    QCoro::Task<Outcome> fetchQuota(base::Instant now);

    // Blocking: the newest modification of a chat session file (at most 20,000 looked at).
    static std::optional<base::Instant> latestSessionActivity(const QString& home);
    // Rows from a quota reply, merged per model (the smaller remaining share wins) and sorted;
    // percents clamped to 0…100. Fails only for two or more models all at 0 remaining.
    struct Buckets {
        QList<GeminiModelQuota> rows;
        std::optional<GeminiQuotaError> error;
    };
    static Buckets parseBuckets(const QByteArray& body);
    // "Pro", "Free", "Legacy", or the identifier as received.
    static std::optional<QString> tierLabel(const std::optional<QString>& tier);
    // The "email" of a JWT's payload.
    static std::optional<QString> emailOfIdToken(const QString& idToken);

private:
    struct LocalState;
    static LocalState readLocalState(const QString& home);

    const QString m_home;
    const GeminiHosts m_hosts;
    std::optional<base::Instant> m_lastAttemptAt;
    std::optional<QString> m_cachedProjectID;
    std::optional<QString> m_cachedTier;
    std::optional<QString> m_cachedEmail;
    std::optional<QString> m_accountFingerprint; // whose project, tier and e-mail are cached
    std::unique_ptr<base::SerialExecutor> m_worker;
};

} // namespace quillmere::providers
