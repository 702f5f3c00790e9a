#pragma once

#include "base/Instant.h"
#include "base/Lifetime.h"
#include "providers/codex/CodexBankedResets.h"
#include "providers/codex/CodexRateLimits.h"
#include "providers/codex/CodexWebCredentials.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::codex {

class CodexGlobalResetFeed;

// What a token renewal gave: new credentials, or why not. A plain value.
struct CodexTokenRenewal {
    enum class Failure {
        None,
        Network,   // no answer at all; `message` is the network's sentence
        Transient, // a passing failure; `message` says which
        Refused,   // the server refused the token; `message` is the error's text
    };
    std::optional<CodexWebCredentials> credentials;
    Failure failure = Failure::None;
    QString message;
};

// Renews credentials with a refresh token: the browser sign-in's token refresh.
using CodexTokenRenewer = std::function<QCoro::Task<CodexTokenRenewal>(QString refreshToken)>;

// Where the ChatGPT backend and the history service of global resets are. Settings: tests
// point both at a loopback server.
struct CodexWebSettings {
    QString backendBase = QStringLiteral("https://chatgpt.com");          // scheme and host
    QString historyBase = QStringLiteral("https://status.quillmere.app"); // scheme and host
};

// What a usage read learns about the account. A plain value.
struct CodexWebAccountInfo {
    std::optional<QString> planType;
    std::optional<QString> accountId;
    std::optional<QString> userId;
    std::optional<QString> email;

    bool operator==(const CodexWebAccountInfo&) const = default;
};

// Why a web operation failed. A plain value; `errorDescription()` is the user's sentence.
struct CodexWebServiceError {
    enum class Kind {
        RateLimited,
        HttpError,
        Transient,
        NoCredentials,
        NeedsRelogin,
        InvalidToken,
        DecodeFailed,
    };
    Kind kind = Kind::Transient;
    double retryAfter = 0.0; // RateLimited
    int status = 0;          // HttpError
    QString reason;          // Transient

    static CodexWebServiceError of(Kind kind) { return CodexWebServiceError{kind, 0.0, 0, {}}; }
    static CodexWebServiceError transient(QString reason);
    // Transient, "Network: " and the network layer's description (a plain sentence without one).
    static CodexWebServiceError network(const QString& description);
    bool operator==(const CodexWebServiceError&) const = default;
    QString errorDescription() const;
};

// The outcome of a web operation: a value or an error, and the credentials the call ended
// with. On success these are always set. On failure they are set only when the call renewed
// the credentials before it failed: the renewal may have spent the old refresh token, so the
// caller stores them either way.
template <typename T>
struct CodexWebResult {
    std::optional<T> value;
    std::optional<CodexWebServiceError> error;
    std::optional<CodexWebCredentials> credentials;

    bool isOk() const { return value.has_value(); }
};

struct CodexWebUsage {
    CodexWebAccountInfo account;
    CodexRateLimits limits;
};

struct CodexBankedResetData {
    CodexBankedResetInventory inventory;
    std::optional<QList<CodexBankedResetHistoryEvent>> history; // absent when it failed
};

struct CodexBankedResetConsume {
    CodexBankedResetConsumeOutcome outcome = CodexBankedResetConsumeOutcome::Reset;
    int windowsReset = 0; // 0 to 16
};

// The client of the ChatGPT backend for Codex with the user's own web tokens: the usage read,
// the banked-reset operations and the hand-over to the global reset feed. It keeps no
// credentials: every operation takes the caller's and returns those it ended with. Renewals
// of one refresh token that overlap share one request; a failed renewal tries once more with
// the refresh token the last renewal replaced, within 300 s. Requests go through the
// credential session with the same-host redirect guard, so the bearer and account headers
// never follow a redirect elsewhere. Console lines carry no token and no reply body.
//
// Lives on the main thread; `clock` outlives it.
class CodexWebUsageService {
public:
    CodexWebUsageService(base::Clock& clock, CodexTokenRenewer renewer,
                         CodexWebSettings settings = {});
    ~CodexWebUsageService();
    CodexWebUsageService(const CodexWebUsageService&) = delete;
    CodexWebUsageService& operator=(const CodexWebUsageService&) = delete;

    // Over the system clock and `renewer`; made on the first call, which must pass it.
    static CodexWebUsageService& shared(CodexTokenRenewer renewer = {});

    QString usageEndpoint() const;
    QString resetCreditsEndpoint() const;
    QString consumeResetCreditEndpoint() const;
    QString globalResetHistoryEndpoint() const;
    CodexGlobalResetFeed& globalResetFeed() { return *m_globalResetFeed; }

    QCoro::Task<CodexWebResult<CodexWebUsage>> fetchUsage(CodexWebCredentials credentials);
    // Credentials that do not expire within 60 s: renewed through a usage read when due.
    QCoro::Task<CodexWebResult<CodexWebCredentials>>
    refreshedCredentialsIfNeeded(CodexWebCredentials credentials);
    // One authorised JSON request; never renews. The result's credentials stay unset.
    QCoro::Task<CodexWebResult<QJsonObject>> send(QString url, QByteArray method,
                                                  CodexWebCredentials credentials,
                                                  std::optional<QByteArray> body);

    // Banked resets.
    QCoro::Task<CodexWebResult<CodexBankedResetInventory>>
    fetchBankedResetInventory(CodexWebCredentials credentials);
    QCoro::Task<CodexWebResult<CodexBankedResetData>>
    fetchBankedResetData(CodexWebCredentials credentials);
    // At most 4 pages and 128 events, newest first, one per id; never renews.
    QCoro::Task<CodexWebResult<QList<CodexBankedResetHistoryEvent>>>
    fetchBankedResetHistory(CodexWebCredentials credentials);
    QCoro::Task<CodexWebResult<CodexBankedResetConsume>>
    consumeBankedReset(CodexWebCredentials credentials, QString creditId, QString requestId);

    // The account's cache scope: 24 hex digits of the SHA-256 of its first id or e-mail.
    static std::optional<QString> bankedResetCacheScope(const CodexWebCredentials& credentials);

    // The global reset feed, asked when the history opens or a quota reset was seen early.
    QCoro::Task<CodexWebResult<QList<CodexGlobalResetAnnouncement>>>
    globalResetAnnouncements(bool force);
    QCoro::Task<CodexWebResult<QList<CodexGlobalResetAnnouncement>>>
    noteQuotaReset(CodexQuotaResetSignal signal);

    // The claims of a JWT's payload; nullopt when it has none to read.
    static std::optional<QJsonObject> jwtClaims(const QString& token);
    // The seconds a 429 asks to wait: Retry-After as seconds or an HTTP date, 0 at least and
    // within what a 64-bit count of seconds holds; 300 without a usable header.
    static double retryAfterSeconds(const std::optional<QString>& header, base::Instant now);

    // The grace store: the refresh token the last renewal replaced, for 300 s and one retry.
    void storePreviousRefreshToken(const QString& token);
    std::optional<QString> takePreviousRefreshToken();

private:
    struct Renewed {
        std::optional<CodexWebCredentials> credentials;
        std::optional<CodexWebServiceError> error;
    };
    QCoro::Task<Renewed> renew(CodexWebCredentials working);
    // `send` after refreshedCredentialsIfNeeded; the result carries the credentials it was
    // sent with, or those a failed renewal left.
    QCoro::Task<CodexWebResult<QJsonObject>> sendRenewed(QString url, QByteArray method,
                                                         CodexWebCredentials credentials,
                                                         std::optional<QByteArray> body);
    QCoro::Task<CodexTokenRenewal> sharedRenewal(QString refreshToken);
    bool isDue(const CodexWebCredentials& credentials) const;

    base::Clock& m_clock;
    CodexTokenRenewer m_renewer;
    const CodexWebSettings m_settings;
    std::unique_ptr<CodexGlobalResetFeed> m_globalResetFeed;
    struct PreviousRefreshToken {
        QString token;
        base::Instant validUntil;
    };
    std::optional<PreviousRefreshToken> m_previousRefreshToken;
    QHash<QString, QFuture<CodexTokenRenewal>> m_renewals; // running, by refresh token
    // A request may answer after the service is gone (a test's or a removed account's).
    base::Lifetime m_lifetime;
};

} // namespace quillmere::providers::codex
