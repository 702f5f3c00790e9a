#pragma once

#include "base/CancellationToken.h"
#include "providers/commandcode/CommandCodeCallbackHTTP.h"
#include "providers/commandcode/CommandCodePayloads.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QUrl;

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::commandcode {

class CommandCodeCallbackServer;

// Why a Command Code browser sign-in ended without a saved key.
enum class CommandCodeLoginError {
    alreadyOpen,
    listenerUnavailable,
    browserUnavailable,
    cancelled,
    timeout,
    keychainSaveFailed,
};

// The sentence shown for `error`.
QString commandCodeLoginErrorText(CommandCodeLoginError error);

// Connects the user's Command Code account without a pasted key: opens the web app's sign-in
// page with the address of a loopback listener and a random state token, waits for the web app
// to send the key back there, and saves it in the Command Code key store, where the usage
// service finds it. One sign-in at a time. Main thread.
class CommandCodeLoginService : public QObject {
    Q_OBJECT

public:
    static constexpr double kTimeoutSeconds = 300.0;
    static constexpr double kGraceSeconds = 10.0;

    CommandCodeLoginService(base::Clock& clock, CommandCodeHosts hosts = {},
                            QObject* parent = nullptr);
    ~CommandCodeLoginService() override;

    static CommandCodeLoginService& shared();

    // Nullopt once the key is saved, else why not. Never hands out the key or the user name.
    QCoro::Task<std::optional<CommandCodeLoginError>> signIn();
    // Ends the sign-in in progress with `outcome` (nullopt: success); nothing when none is.
    void finish(std::optional<CommandCodeLoginError> outcome);
    bool isSigningIn() const { return m_waiting; }

    // Opens the sign-in page in the browser; false when it could not. Replaced by tests.
    std::function<bool(const QUrl&)> openURL;
    // Saves the key in the Command Code key store; false when it was refused. Replaced by tests.
    std::function<QCoro::Task<bool>(QString)> saveKey;

    // 32 random bytes from the system's secure source, unpadded base64url: 43 characters.
    static QString makeState();

Q_SIGNALS:
    void ended();

private:
    void begin(quint16 port, const QString& state);
    void handle(const CommandCodeCallbackHTTP::Event& event);
    void complete(QString apiKey);
    void startGrace();

    base::Clock& m_clock;
    const CommandCodeHosts m_hosts;
    QPointer<CommandCodeCallbackServer> m_server;
    bool m_waiting = false;
    // Where finish() puts the outcome of the sign-in in progress.
    std::shared_ptr<std::optional<std::optional<CommandCodeLoginError>>> m_outcome;
    base::CancellationToken m_timeout;
    base::CancellationToken m_grace;
    std::optional<CommandCodeCallbackHTTP::Credential> m_pending;
    quint64 m_generation = 0; // a new sign-in's number, so stale timers and saves stand down
};

} // namespace quillmere::providers::commandcode
