/*
 * Runs one browser sign-in at a time, from opening the local callback port to saving the key.
 * signIn starts a callback server and the time-out, opens the sign-in page and waits for the ended
 * signal. Events from the server go through handle, which ends the sign-in, holds the key for a
 * grace period or passes it to complete for saving. Once the server listens, outcomes meet in
 * finish, where the first one wins, the server is shut down and signIn is woken.
 */
#include "providers/commandcode/CommandCodeLoginService.h"

#include "base/Clock.h"
#include "base/Detached.h"
#include "base/NextSignal.h"
#include "platform/Pkce.h"
#include "providers/commandcode/CommandCodeCallbackServer.h"
#include "providers/keys/APIKeyStore.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace quillmere::providers::commandcode {

namespace {

Q_LOGGING_CATEGORY(lcCommandCodeAuth, "quillmere.CommandCodeAuth")

// Connections still finishing their reply keep this long before their server goes.
constexpr int kServerLingerMs = 2000;

} // namespace

// Success has no text here, because it is an empty optional and not an enum value.
QString commandCodeLoginErrorText(CommandCodeLoginError error)
{
    switch (error) {
    case CommandCodeLoginError::alreadyOpen:
        return QStringLiteral("A Command Code sign-in is already waiting in your browser.");
    case CommandCodeLoginError::listenerUnavailable:
        return QStringLiteral("Quillmere couldn't open a local port for the sign-in reply. Try "
                              "again, or paste an API key.");
    case CommandCodeLoginError::browserUnavailable:
        return QStringLiteral("Quillmere couldn't open your browser. Paste an API key instead.");
    case CommandCodeLoginError::cancelled:
        return QStringLiteral("Command Code sign-in was cancelled.");
    case CommandCodeLoginError::timeout:
        return QStringLiteral("Command Code sign-in timed out. Please try again.");
    case CommandCodeLoginError::keychainSaveFailed:
        return QStringLiteral("The Command Code key could not be saved to the keyring.");
    }
    return QString();
}

// openURL and saveKey are replaceable functions with working defaults. An empty openURL ends a
// sign-in as browserUnavailable, an empty saveKey as keychainSaveFailed.
CommandCodeLoginService::CommandCodeLoginService(base::Clock& clock, CommandCodeHosts hosts,
                                                 QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_hosts(std::move(hosts))
{
    openURL = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    saveKey = [](QString key) {
        return keys::APIKeyStore::save(
            std::move(key), keys::APIKeyStore::forTool(core::ToolID::CommandCode).account);
    };
}

CommandCodeLoginService::~CommandCodeLoginService()
{
    m_timeout.cancel();
    m_grace.cancel();
    delete m_server;
}

// Created on first use and never deleted, so the destructor does not run for this instance at
// exit.
CommandCodeLoginService& CommandCodeLoginService::shared()
{
    static CommandCodeLoginService* const service =
        new CommandCodeLoginService(base::Clock::system());
    return *service;
}

QString CommandCodeLoginService::makeState()
{
    // The same shape as a PKCE verifier: 32 secure random bytes, unpadded base64url.
    return platform::pkceCodeVerifier();
}

// Returns nullopt on success. While a sign-in is waiting, which includes the time its key is being
// saved, a second call returns alreadyOpen and leaves the first one alone.
QCoro::Task<std::optional<CommandCodeLoginError>> CommandCodeLoginService::signIn()
{
    if (m_waiting) {
        co_return CommandCodeLoginError::alreadyOpen;
    }
    const QString state = makeState();
    auto* server = new CommandCodeCallbackServer(m_clock, state, m_hosts, this);
    const std::optional<quint16> port = server->start();
    // The port goes into the sign-in URL, so 0 is as useless as none. Nothing has been stored in
    // the members yet, and deleting the server is all the cleanup needed.
    if (!port || *port == 0) {
        delete server;
        co_return CommandCodeLoginError::listenerUnavailable;
    }
    m_server = server;
    const QPointer<CommandCodeLoginService> self(this);
    server->onEvent = [self](const CommandCodeCallbackHTTP::Event& event) {
        if (self) {
            self->handle(event);
        }
    };
    m_waiting = true;
    // Two layers of optional: the outer one is empty while the sign-in is undecided, the inner one
    // is empty on success. It is shared so that this call keeps its own result after m_outcome
    // moves on to a newer sign-in.
    const auto outcome = std::make_shared<std::optional<std::optional<CommandCodeLoginError>>>();
    m_outcome = outcome;
    ++m_generation;
    // begin can finish the sign-in before it returns, when the browser does not open. The outcome
    // must therefore be in place first, and the loop tests it before waiting for a signal that may
    // already have passed.
    begin(*port, state);
    // `ended` may come late, after a newer sign-in began: each waits for its own outcome.
    while (!outcome->has_value()) {
        co_await base::nextSignal(this, &CommandCodeLoginService::ended);
        // The service may be gone when the wait ends, so self is tested before any member is used
        // again.
        if (!self) {
            co_return CommandCodeLoginError::cancelled;
        }
    }
    co_return **outcome;
}

void CommandCodeLoginService::begin(quint16 port, const QString& state)
{
    // Each sign-in gets a new token and the coroutine holds its own copy, so cancelling an old
    // time-out cannot touch a newer one.
    m_timeout = base::CancellationToken();
    const QPointer<CommandCodeLoginService> self(this);
    base::startDetached([self, clock = &m_clock, cancel = m_timeout]() -> QCoro::Task<> {
        const bool slept = co_await clock->sleep(kTimeoutSeconds, cancel);
        if (slept && !cancel.isCancelled() && self) {
            self->finish(CommandCodeLoginError::timeout);
        }
    });
    const std::optional<QUrl> url = CommandCodePayloads::signInURL(m_hosts, port, state);
    if (!url || !openURL || !openURL(*url)) {
        finish(CommandCodeLoginError::browserUnavailable);
    }
}

void CommandCodeLoginService::handle(const CommandCodeCallbackHTTP::Event& event)
{
    using Kind = CommandCodeCallbackHTTP::EventKind;
    switch (event.kind) {
    case Kind::landingServed:
        if (m_pending) {
            // complete takes the key by value, which matters here because it clears the m_pending
            // this argument is read from.
            complete(m_pending->apiKey);
        }
        return;
    case Kind::denied:
        finish(CommandCodeLoginError::cancelled);
        return;
    case Kind::received:
        if (!event.credential) {
            return;
        }
        if (event.immediate) {
            complete(event.credential->apiKey);
            return;
        }
        // The browser is on its way to the landing page; the key is saved when it gets
        // there, or after the grace period at the latest.
        m_pending = event.credential;
        startGrace();
        return;
    }
}

// Limits how long a posted key waits for the landing page. A repeated post cancels the earlier
// wait and starts the full period again.
void CommandCodeLoginService::startGrace()
{
    m_grace.cancel();
    m_grace = base::CancellationToken();
    const QPointer<CommandCodeLoginService> self(this);
    base::startDetached([self, clock = &m_clock, cancel = m_grace]() -> QCoro::Task<> {
        const bool slept = co_await clock->sleep(kGraceSeconds, cancel);
        if (slept && !cancel.isCancelled() && self && self->m_pending) {
            self->complete(self->m_pending->apiKey);
        }
    });
}

// Saves the key and then reports the result through finish. The grace wait is stopped but the
// time-out keeps running, so a save that takes too long can still end as a timeout.
void CommandCodeLoginService::complete(QString apiKey)
{
    if (!m_waiting) {
        return;
    }
    m_pending.reset();
    m_grace.cancel();
    // The number tells this sign-in from a later one, so a slow save cannot finish its successor.
    // If the sign-in ended and none followed, the number still matches and finish returns early on
    // m_waiting.
    const quint64 generation = m_generation;
    const QPointer<CommandCodeLoginService> self(this);
    base::startDetached(
        [self, generation, save = saveKey, key = std::move(apiKey)]() -> QCoro::Task<> {
            const bool saved = save ? co_await save(key) : false;
            // Another outcome (a cancel, the time-out) may have ended this sign-in meanwhile.
            if (!self || self->m_generation != generation) {
                co_return;
            }
            if (saved) {
                qCInfo(lcCommandCodeAuth, "Command Code sign-in completed");
                self->finish(std::nullopt);
            } else {
                self->finish(CommandCodeLoginError::keychainSaveFailed);
            }
        });
}

// May be called more than once for a sign-in; calls after the first do nothing.
void CommandCodeLoginService::finish(std::optional<CommandCodeLoginError> outcome)
{
    if (!m_waiting) {
        return;
    }
    m_waiting = false;
    m_timeout.cancel();
    m_grace.cancel();
    m_pending.reset();
    if (CommandCodeCallbackServer* server = m_server) {
        server->onEvent = nullptr;
        server->stop();
        // A reply may still be on its way out.
        QTimer::singleShot(kServerLingerMs, server, &QObject::deleteLater);
        m_server = nullptr;
    }
    // The outcome is written before the signal, because signIn reads it on waking. All members are
    // already reset by now, so a slot connected to ended may start the next sign-in at once.
    if (const auto waiting = std::exchange(m_outcome, nullptr)) {
        *waiting = outcome;
    }
    Q_EMIT ended();
}

} // namespace quillmere::providers::commandcode
