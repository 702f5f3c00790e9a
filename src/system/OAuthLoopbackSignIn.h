#pragma once

#include "base/NextSignal.h"
#include "platform/HTTPListenerServer.h"
#include "platform/OAuthError.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quillmere::base {
class Clock;
}
namespace quillmere::platform {
class OAuthLoopbackAttempt;
}

namespace quillmere::system {

class DesktopServices;

// What one tool's browser sign-in brings to the loopback steps the sign-ins share.
struct OAuthLoopbackSteps {
    QString callbackPath;
    quint16 port = 0;       // 0 lets the system choose
    bool exactPort = false; // a busy port fails with portUnavailable rather than moving
    double timeoutSeconds = 300.0;
    QString console; // the component of the sign-in's console lines
    // Why a sign-in ends when its waiter's service goes away.
    platform::OAuthError::Kind whenGone = platform::OAuthError::Kind::cancelled;
    // A fresh state for each attempt.
    std::function<QString()> makeState;
    // The authorization page for the listener's port, the state and the PKCE challenge; an
    // empty address when the tool's own address is unusable.
    std::function<QUrl(quint16 port, const QString& state, const QString& challenge)>
        authorizationUrl;
    // Called for a redirect refused for its state: logs it as the tool does and returns the
    // error that ends the sign-in, or nullopt to keep waiting.
    std::function<std::optional<platform::OAuthError>()> stateRefused;
    // What ends the sign-in on an admitted redirect before its code is read; may be empty.
    std::function<std::optional<platform::OAuthError>(
        const platform::HTTPListenerServer::QueryItems&)>
        redirectError;
};

// The redirect's code with what its exchange needs of the attempt.
struct OAuthCode {
    QString code;
    QString verifier;
    quint16 port = 0;
    QString state;
};

// The steps every loopback sign-in takes, apart from its value: one pending attempt at a
// time, its listener, its page opened in the browser, its time-out, the redirects checked
// in order (state, a reload during the exchange, the tool's own error, the code) and the
// outcome kept for the waiting caller. Main thread; owned by its sign-in service.
class OAuthLoopbackSignInCore : public QObject {
    Q_OBJECT

public:
    ~OAuthLoopbackSignInCore() override;

    bool isPending() const { return m_attempt != nullptr; }
    // The authorization page of the pending sign-in, for a desktop where no browser opened it.
    std::optional<QUrl> pendingAddress() const;
    // Starts a sign-in: opens the listener (its error returned as it is), builds the page
    // (`invalidURL` when there is none; the listener closes again), opens it in the browser and
    // starts the time-out. Returns the attempt's id. Call only when none is pending. Where no
    // browser opens, the attempt ends by time-out; pendingAddress() offers the page.
    [[nodiscard]] platform::OAuthResult<quint64> start();

Q_SIGNALS:
    // A sign-in is waiting for its redirect; pendingAddress() holds its page.
    void attemptStarted();
    void attemptEnded(quint64 attempt);

protected:
    // `clock` and `desktop` must outlive the sign-in.
    OAuthLoopbackSignInCore(base::Clock& clock, system::DesktopServices& desktop,
                            OAuthLoopbackSteps steps, QObject* parent);

    // The pending attempt when it is `id`, else nullptr.
    platform::OAuthLoopbackAttempt* pendingAttempt(quint64 id) const;
    // Ends the pending attempt (see OAuthLoopbackAttempt::end); its id, 0 when none was pending.
    quint64 endPending(const std::optional<platform::OAuthError>& error);
    const OAuthLoopbackSteps& steps() const { return m_steps; }

private:
    virtual void fail(const platform::OAuthError& error) = 0;
    virtual void exchange(quint64 attempt, const OAuthCode& code) = 0;
    void handleRedirect(quint64 attemptId, quint64 request,
                        const platform::HTTPListenerServer::QueryItems& items);

    base::Clock& m_clock;
    system::DesktopServices& m_desktop;
    const OAuthLoopbackSteps m_steps;
    quint64 m_nextAttempt = 1;
    std::unique_ptr<platform::OAuthLoopbackAttempt> m_attempt;
};

// A loopback sign-in whose code exchange yields a T.
template <typename T>
class OAuthLoopbackSignIn final : public OAuthLoopbackSignInCore {
public:
    using Result = platform::OAuthResult<T>;
    // Trades the code for the value; runs while the attempt waits, and a reload of the page
    // meanwhile waits for its outcome.
    using Exchange = std::function<QCoro::Task<Result>(OAuthCode code)>;

    OAuthLoopbackSignIn(base::Clock& clock, system::DesktopServices& desktop,
                        OAuthLoopbackSteps steps, Exchange exchange, QObject* parent = nullptr)
        : OAuthLoopbackSignInCore(clock, desktop, std::move(steps), parent)
        , m_exchange(std::move(exchange))
    {
    }

    // Waits for the outcome of the attempt start() returned.
    QCoro::Task<Result> outcome(quint64 id)
    {
        QPointer<OAuthLoopbackSignIn> self(this);
        const platform::OAuthError gone = platform::OAuthError::of(steps().whenGone);
        while (self && m_results.count(id) == 0) {
            co_await base::nextSignal(self.data(), &OAuthLoopbackSignInCore::attemptEnded);
        }
        if (!self) {
            co_return gone;
        }
        const auto found = m_results.find(id);
        Result result = std::move(found->second);
        m_results.erase(found);
        co_return result;
    }

    // Ends the pending sign-in with `result` and answers its browser; nothing without one.
    void end(Result result)
    {
        const quint64 id = endPending(result.error);
        if (id == 0) {
            return;
        }
        m_results.insert_or_assign(id, std::move(result));
        Q_EMIT attemptEnded(id);
    }

private:
    void fail(const platform::OAuthError& error) override { end(error); }
    void exchange(quint64 attempt, const OAuthCode& code) override
    {
        runExchange(attempt, code); // runs on by itself
    }
    QCoro::Task<> runExchange(quint64 attempt, OAuthCode code)
    {
        QPointer<OAuthLoopbackSignIn> self(this);
        QCoro::Task<Result> exchanging = m_exchange(std::move(code));
        Result result = co_await std::move(exchanging);
        if (!self || pendingAttempt(attempt) == nullptr) {
            co_return; // ended meanwhile
        }
        end(std::move(result));
    }

    const Exchange m_exchange;
    std::map<quint64, Result> m_results; // until outcome() takes it
};

} // namespace quillmere::system
