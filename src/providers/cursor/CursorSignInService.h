#pragma once

#include "base/CancellationToken.h"
#include "providers/cursor/CursorSignIn.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QUrl;

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::cursor {

class CursorOwnSession;

// Runs Cursor's browser sign-in, one at a time: opens Cursor's login page (or copies its
// address), then polls Cursor until it hands out the token pair. The poll is not the caller's:
// dropping the awaiting task leaves it running, and only cancel() stops it. Main thread.
class CursorSignInService : public QObject {
    Q_OBJECT

public:
    using Outcome = CursorSignIn::PollOutcome;

    // `clock` outlives the service.
    CursorSignInService(base::Clock& clock, CursorSignInHosts hosts = {},
                        QObject* parent = nullptr);
    ~CursorSignInService() override;

    static CursorSignInService& shared();

    // The pair of a finished sign-in, or why there is none (alreadyOpen, browserUnavailable,
    // cancelled, timeout). With `copyLink` the login address goes to the clipboard instead of
    // the browser, for signing in to another account in a private window.
    QCoro::Task<Outcome> signIn(bool copyLink);
    // Signs the main account in and stores the pair as its own session; nullopt when stored.
    QCoro::Task<std::optional<CursorSignInError>> signInOwnSession();
    // Ends the waiting sign-in with cancelled; nothing when none waits.
    void cancel();
    bool isSigningIn() const { return m_pending != nullptr; }

    // Opens the login page; false when no browser took it. Replaced by tests.
    std::function<bool(const QUrl&)> openURL;
    // Puts text on the clipboard. Replaced by tests.
    std::function<void(const QString&)> copyText;
    // Where signInOwnSession() stores the pair: CursorOwnSession::shared() unless a test sets
    // another.
    std::shared_ptr<CursorOwnSession> ownSession;

Q_SIGNALS:
    void signingInChanged();
    void pollEnded();

private:
    struct Pending {
        base::CancellationToken cancel;
        std::optional<Outcome> outcome;
    };

    base::Clock& m_clock; // the application's clock
    const CursorSignInHosts m_hosts;
    std::shared_ptr<Pending> m_pending; // the sign-in waiting in the browser
};

} // namespace quillmere::providers::cursor
