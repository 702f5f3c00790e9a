#pragma once

#include "base/Instant.h"
#include "providers/cursor/CursorSignIn.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace quillmere::providers::cursor {

// One Cursor session of Quillmere's own: the token pair a browser sign-in handed out, kept in
// the keyring under `account` of the provider key service, renewed before it runs out. The main
// account's is shared(); each added account has its own. Main thread; several tasks may use
// one session at once, and a renewal that learns the pair was replaced meanwhile changes
// nothing. Hold it in a shared_ptr: a running call keeps its session alive.
class CursorOwnSession : public std::enable_shared_from_this<CursorOwnSession> {
public:
    static constexpr double kRenewWithinSeconds = 30 * 86400.0;
    static constexpr double kRenewalSpacingSeconds = 6 * 3600.0;
    static constexpr double kLastMomentSeconds = 60.0;

    explicit CursorOwnSession(QString account, CursorSignInHosts hosts = {});

    // The main account's session, keyring account "cursor-session".
    static std::shared_ptr<CursorOwnSession> shared();

    const QString& account() const { return m_account; }

    // The stored pair; nullopt when none is stored, it does not parse or its access token is
    // empty.
    QCoro::Task<std::optional<CursorSignIn::Tokens>> tokens() const;
    // Stores the pair and forgets both renewal instants; false when the keyring refused it.
    QCoro::Task<bool> save(CursorSignIn::Tokens tokens);
    // Deletes the stored pair and forgets both renewal instants.
    QCoro::Task<> clear();

    // A usable access token, renewed first when due; nullopt when there is none. Never fails.
    QCoro::Task<std::optional<QString>> currentToken(base::Instant now);
    // Renews the pair the caller last saw; changes nothing when the stored pair differs by the
    // time the answer comes. Never fails.
    QCoro::Task<CursorSignIn::Renewal> renew(QString accessToken, QString refreshToken,
                                             base::Instant now);

private:
    std::optional<base::Instant> lastFailedRefresh() const;
    std::optional<base::Instant> lastRenewal() const;
    void setLastFailedRefresh(std::optional<base::Instant> instant);
    void setLastRenewal(std::optional<base::Instant> instant);

    const QString m_account;
    const CursorSignInHosts m_hosts;
    mutable std::mutex m_failedMutex;
    std::optional<base::Instant> m_lastFailedRefresh; // guarded by m_failedMutex
    mutable std::mutex m_renewalMutex;
    std::optional<base::Instant> m_lastRenewal; // guarded by m_renewalMutex
};

} // namespace quillmere::providers::cursor
