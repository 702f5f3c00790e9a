/*
 * Runs a real loopback HTTP server that plays a provider's host, together with the canned replies
 * it gives and the helpers that check a fetch's outcome. A test fills the answer table, points the
 * provider at base(), runs a fetch, then compares the outcome and the recorded requests. Handlers
 * run on the server's threads while the test changes or reads the table, so the answers, the
 * fallback, the records and the going flag are shared under one mutex. The scoped helpers swap the
 * keyring or an environment variable and undo it on destruction.
 */
#include "providers/ReplyTable.h"

#include "core/ProviderFetchOutcome.h"
#include "platform/LoopbackServer.h"
#include "providers/common/ProviderRequest.h"
#include "providers/keys/APIKeyStore.h"
#include "providers/keys/APIKeyring.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace quillmere::testing {

namespace replies {

CannedReply json(std::string body, int status)
{
    CannedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

CannedReply unauthorized()
{
    return json(R"({"error":{"message":"Invalid API key"}})", 401);
}

CannedReply forbidden()
{
    return json(R"({"error":{"message":"Forbidden"}})", 403);
}

CannedReply rateLimited()
{
    CannedReply reply = json(R"({"error":{"message":"Too many requests"}})", 429);
    reply.headers.emplace_back("Retry-After", "120");
    return reply;
}

CannedReply serverError()
{
    return json(R"({"error":"internal"})", 500);
}

CannedReply badGateway()
{
    CannedReply reply = json("<html><body><h1>502 Bad Gateway</h1></body></html>", 502);
    reply.contentType = "text/html";
    return reply;
}

CannedReply html()
{
    CannedReply reply = json("<!doctype html><html><head><title>Sign in</title></head>"
                             "<body><form action=\"/login\"></form></body></html>");
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

CannedReply foreignRedirect()
{
    // The .invalid top-level domain is reserved and never resolves, so even a client that follows
    // the redirect reaches no real host.
    CannedReply reply = json("", 302);
    reply.headers.emplace_back("Location", "https://collector.invalid/steal");
    return reply;
}

CannedReply noConnection()
{
    CannedReply reply;
    reply.refuseConnection = true;
    return reply;
}

CannedReply cutOff()
{
    // The whole body is 54 bytes and 27 of them are sent, so the text ends inside the name
    // "resets" and cannot parse as JSON.
    CannedReply reply = json(R"({"used":1,"limit":100,"resets":"2026-03-01T00:00:00Z"})");
    reply.cutsTheBodyOff = true;
    return reply;
}

CannedReply stalled()
{
    CannedReply reply;
    reply.stalls = true;
    return reply;
}

} // namespace replies

MeterRows meterRows(const core::ProviderFetchOutcome& outcome)
{
    MeterRows rows;
    if (outcome.snapshot) {
        for (const core::ProviderMeter& meter : outcome.snapshot->meters) {
            rows.emplace_back(meter.id.toStdString(),
                              meter.text ? meter.text->toStdString()
                                         : QString::number(meter.used).toStdString());
        }
    }
    return rows;
}

// A snapshot has to be there exactly when `kind` is Ok, and a reused outcome fails whatever its
// state. A state without a message counts as one with an empty message.
void expectState(const core::ProviderFetchOutcome& outcome,
                 core::ProviderConnectionState::Kind kind, const std::string& message)
{
    EXPECT_EQ(outcome.state.kind(), kind);
    EXPECT_EQ(outcome.state.message().value_or(QString()).toStdString(), message);
    EXPECT_FALSE(outcome.reused);
    EXPECT_EQ(outcome.snapshot.has_value(), kind == core::ProviderConnectionState::Kind::Ok);
}

// The lookup is case-sensitive and the stored names are lower-cased, so "Cookie" finds nothing
// where "cookie" does. A missing header and an empty one both give an empty string.
std::string RecordedRequest::header(const std::string& lowerName) const
{
    const auto found = headers.find(lowerName);
    return found == headers.end() ? std::string() : found->second;
}

std::vector<std::pair<std::string, std::string>> RecordedRequest::chosenHeaders() const
{
    static const std::set<std::string> kTransport{
        "accept-encoding", "accept-language", "connection",  "content-length", "host",
        "local_addr",      "local_port",      "remote_addr", "remote_port"};
    std::vector<std::pair<std::string, std::string>> chosen;
    for (const auto& [name, value] : headers) {
        // A user-agent is left out only with exactly this value; one that a provider sets itself
        // stays in the list.
        if (!kTransport.contains(name) && !(name == "user-agent" && value == "Mozilla/5.0")) {
            chosen.emplace_back(name, value);
        }
    }
    return chosen;
}

// A header sent twice has its name here twice.
std::vector<std::string> RecordedRequest::ownHeaderNames() const
{
    std::vector<std::string> names;
    for (const auto& header : chosenHeaders()) {
        names.push_back(header.first);
    }
    std::sort(names.begin(), names.end());
    return names;
}

ReplyHost::ReplyHost()
    : m_server(std::make_unique<platform::LoopbackServer>())
{
    const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
        RecordedRequest recorded{request.method, request.path, {}, {}, request.body};
        // Taken from the raw target to keep the encoding: "/usage?a=%20b" records "a=%20b".
        // Without a '?' the query stays empty.
        const std::size_t mark = request.target.find('?');
        if (mark != std::string::npos) {
            recorded.query = request.target.substr(mark + 1);
        }
        for (const auto& [name, value] : request.headers) {
            std::string lower = name;
            // std::tolower is undefined for negative values, which a plain char can hold, hence
            // the unsigned char parameter.
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            recorded.headers.emplace(lower, value);
        }
        // Session providers send a cookie where key providers send a bearer.
        const std::string authorization = recorded.header("authorization");
        // Looked up before the lock below is taken: replyFor() locks the same mutex, which is not
        // recursive, so calling it inside that block would deadlock.
        const CannedReply reply = replyFor(
            request.path, authorization.empty() ? recorded.header("cookie") : authorization);
        {
            std::unique_lock lock(m_mutex);
            // Recorded before any stall, so requests() also shows a request that never gets its
            // reply.
            m_requests.push_back(std::move(recorded));
            if (reply.stalls) {
                // The wait gives up the mutex while it sleeps, so other requests and the test's
                // own calls go on. The predicate also covers a host that began to go before this
                // handler got here.
                m_going.wait(lock, [this] { return m_isGoing; });
                return;
            }
        }
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            response.set_header(name, value);
        }
        if (reply.cutsTheBodyOff) {
            // Announces the full size but writes half of it. The body is copied into the lambda
            // because the server calls it after this handler has returned and `reply` is gone.
            response.set_content_provider(
                reply.body.size(), reply.contentType,
                [body = reply.body](std::size_t, std::size_t, httplib::DataSink& sink) {
                    sink.write(body.data(), body.size() / 2);
                    return false; // ends the connection short of the length it announced
                });
            return;
        }
        response.set_content(reply.body, reply.contentType);
    };
    m_server->server().Get(".*", handle);
    m_server->server().Post(".*", handle);
    m_server->start();
    // Each call makes a new manager, whatever the flag says. NoProxy keeps a proxy configured on
    // the machine from taking the loopback requests.
    providers::setProviderSessionSource([](bool) {
        auto session = std::make_shared<QNetworkAccessManager>();
        session->setProxy(QNetworkProxy::NoProxy);
        return session;
    });
}

ReplyHost::~ReplyHost()
{
    {
        // Set under the mutex so that a handler between testing the flag and falling asleep cannot
        // miss the wake-up. The stalled handlers must be released before the server is torn down,
        // or it would wait for them without end.
        const std::lock_guard lock(m_mutex);
        m_isGoing = true;
    }
    m_going.notify_all();
    // Stop serving first: a request still in flight reads the answers and records.
    m_server.reset();
    providers::setProviderSessionSource({});
}

void ReplyHost::answer(const std::string& path, CannedReply reply, const std::string& authorization)
{
    const std::lock_guard lock(m_mutex);
    m_answers[{path, authorization}] = std::move(reply);
}

void ReplyHost::answerAll(CannedReply reply)
{
    const std::lock_guard lock(m_mutex);
    m_fallback = std::move(reply);
}

// Tries the path with this authorization, then the path alone, then the fallback. With answers for
// "/usage" alone and for "/usage" with "Bearer a", a request with "Bearer b" gets the first. The
// result is a copy, so answer() may replace the entry while the reply is being sent.
CannedReply ReplyHost::replyFor(const std::string& path, const std::string& authorization) const
{
    const std::lock_guard lock(m_mutex);
    auto found = m_answers.find({path, authorization});
    if (found == m_answers.end()) {
        found = m_answers.find({path, std::string()});
    }
    return found == m_answers.end() ? m_fallback : found->second;
}

QString ReplyHost::base() const
{
    {
        const std::lock_guard lock(m_mutex);
        // Only the fallback is looked at, so noConnection() belongs in answerAll(), called before
        // base() is read.
        if (m_fallback.refuseConnection) {
            // Port 1 (tcpmux) is closed on every machine the tests run on.
            return QStringLiteral("http://127.0.0.1:1");
        }
    }
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server->port());
}

std::vector<RecordedRequest> ReplyHost::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

ScopedKeyring::ScopedKeyring()
{
    providers::keys::APIKeyring::replaceForTests(&m_secrets);
}

// Runs before m_secrets is destroyed, so the keyring is not left pointing at a dead store.
ScopedKeyring::~ScopedKeyring()
{
    providers::keys::APIKeyring::replaceForTests(nullptr);
}

void ScopedKeyring::putRaw(const QString& account, const QByteArray& secret)
{
    // Runs an event loop until the write is done, so the item is stored on return.
    QCoro::waitFor(m_secrets.writeSecret(providers::keys::APIKeyStore::kService, account, secret));
}

std::optional<QByteArray> ScopedKeyring::raw(const QString& account)
{
    const system::SecretRead read =
        QCoro::waitFor(m_secrets.readSecret(providers::keys::APIKeyStore::kService, account));
    return read.secret;
}

ScopedVariable::ScopedVariable(const char* name, const std::optional<QByteArray>& value)
    : m_name(name)
{
    // m_saved stays nullopt for a variable that was not set, which lets the destructor tell it
    // from one set to an empty value.
    if (qEnvironmentVariableIsSet(name)) {
        m_saved = qgetenv(name);
    }
    if (value) {
        qputenv(name, *value);
    } else {
        qunsetenv(name);
    }
}

ScopedVariable::~ScopedVariable()
{
    if (m_saved) {
        qputenv(m_name.constData(), *m_saved);
    } else {
        qunsetenv(m_name.constData());
    }
}

} // namespace quillmere::testing
