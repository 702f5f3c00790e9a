#pragma once

#include "base/Clock.h"
#include "core/ProviderConnectionState.h"
#include "system/MemorySecretStore.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::core {
struct ProviderFetchOutcome;
}
namespace quillmere::platform {
class LoopbackServer;
}

namespace quillmere::testing {

// One answer a provider's host can give, good or hostile.
struct CannedReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    bool refuseConnection = false; // the host cannot be reached at all
    bool cutsTheBodyOff = false;   // half the body is sent, then the connection closes
    bool stalls = false;           // nothing is sent until the host goes
};

// The rows every provider's reply table walks, beside its own good, empty, missing-field and
// wrong-type bodies.
namespace replies {
CannedReply json(std::string body, int status = 200);
CannedReply unauthorized();    // 401 with a JSON error
CannedReply forbidden();       // 403 with a JSON error
CannedReply rateLimited();     // 429 with "Retry-After: 120"
CannedReply serverError();     // 500 with a JSON error
CannedReply badGateway();      // 502 with an HTML page
CannedReply html();            // 200 with a sign-in page instead of JSON
CannedReply foreignRedirect(); // 302 to a host of someone else's
CannedReply noConnection();
CannedReply cutOff();  // 200, its JSON body broken off halfway
CannedReply stalled(); // no reply until the host goes: the request's time-out ends it
} // namespace replies

// A snapshot's meters as (id, the meter's text, or its `used` when it has none), in order;
// empty without a snapshot.
using MeterRows = std::vector<std::pair<std::string, std::string>>;
MeterRows meterRows(const core::ProviderFetchOutcome& outcome);

// Expects the outcome's state to be `kind` with `message` (empty for Ok).
void expectState(const core::ProviderFetchOutcome& outcome,
                 core::ProviderConnectionState::Kind kind, const std::string& message);

// What a provider sent.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;                               // as sent, still percent-encoded
    std::multimap<std::string, std::string> headers; // names lower-cased
    std::string body;

    std::string header(const std::string& lowerName) const;
    // The headers the program chose, by lower-cased name in order: all but those the network
    // layer puts on every request (host, connection, content-length, accept-encoding,
    // accept-language and its own "User-Agent: Mozilla/5.0") and the server's notes of the
    // connection's addresses.
    std::vector<std::pair<std::string, std::string>> chosenHeaders() const;
    // The names of chosenHeaders(), sorted.
    std::vector<std::string> ownHeaderNames() const;
};

// A provider host on 127.0.0.1 that answers each path from a table and records every request.
// While it lives, the request helper sends through a direct session (no proxy).
class ReplyHost {
public:
    ReplyHost();
    ~ReplyHost();
    ReplyHost(const ReplyHost&) = delete;
    ReplyHost& operator=(const ReplyHost&) = delete;

    // The answer for `path`, or only for requests whose "Authorization" header (without one,
    // whose "Cookie" header, as the server decodes it) is exactly `authorization` when one is
    // given; replaces an earlier one. Callable while requests run.
    void answer(const std::string& path, CannedReply reply, const std::string& authorization = {});
    // The answer for every path without its own.
    void answerAll(CannedReply reply);

    // "http://127.0.0.1:<port>", or an address nobody listens on when the fallback answer
    // refuses connections.
    QString base() const;
    std::vector<RecordedRequest> requests() const;

private:
    CannedReply replyFor(const std::string& path, const std::string& authorization) const;

    std::unique_ptr<platform::LoopbackServer> m_server;
    mutable std::mutex m_mutex;
    std::condition_variable m_going; // wakes the stalled handlers once m_isGoing is set
    bool m_isGoing = false;
    std::map<std::pair<std::string, std::string>, CannedReply> m_answers; // (path, authorization)
    CannedReply m_fallback = replies::json("{}", 404);
    std::vector<RecordedRequest> m_requests;
};

// A memory keyring behind APIKeyring::shared() for the fixture's lifetime.
class ScopedKeyring {
public:
    ScopedKeyring();
    ~ScopedKeyring();
    ScopedKeyring(const ScopedKeyring&) = delete;
    ScopedKeyring& operator=(const ScopedKeyring&) = delete;

    system::MemorySecretStore& secrets() { return m_secrets; }
    base::ManualClock& clock() { return m_clock; }
    // Writes an item of the provider key service directly, bypassing the index.
    void putRaw(const QString& account, const QByteArray& secret);
    std::optional<QByteArray> raw(const QString& account);

private:
    base::ManualClock m_clock;
    system::MemorySecretStore m_secrets{m_clock};
};

// Sets (or with nullopt unsets) one environment variable until destroyed.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<QByteArray>& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    QByteArray m_name;
    std::optional<QByteArray> m_saved;
};

} // namespace quillmere::testing
