#include "providers/cursor/GrokBotService.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/common/ProviderRequest.h"
#include "providers/cursor/CursorOwnSession.h"
#include "providers/cursor/CursorSessionSource.h"
#include "providers/cursor/GrokBotPayloads.h"
#include "providers/keys/APIKeyStore.h"

#include <QFileInfo>

namespace quillmere::providers::cursor {

namespace {

using cursor::CursorSessionSource;
using State = core::ProviderConnectionState;

// The result of one request with one cookie.
struct GrokBotAttempt {
    enum class Kind { snapshot, transient, noAllowance, rejected };
    Kind kind = Kind::transient;
    core::ProviderUsageSnapshot snapshot;
    QString message;
    bool offline = false; // transient: the network could not be reached
};

GrokBotAttempt grokBotTransient(QString message)
{
    return GrokBotAttempt{GrokBotAttempt::Kind::transient, {}, std::move(message)};
}

core::ProviderUsageSnapshot weeklySnapshot(const GrokBotPayloads::UsageStatus& status,
                                           base::Instant now)
{
    core::ProviderMeter weekly;
    weekly.id = QStringLiteral("weekly");
    weekly.label = QStringLiteral("Weekly usage");
    weekly.kind = core::ProviderMeter::Kind::Percent;
    weekly.used = status.usedPercent;
    weekly.limit = 100.0;
    weekly.resetAt = status.resetsAt;
    weekly.windowSeconds = 7 * 86400.0;
    core::ProviderUsageSnapshot snapshot;
    snapshot.meters = {weekly};
    snapshot.refreshedAt = now;
    snapshot.menuBarMeterID = QStringLiteral("weekly");
    return snapshot;
}

QCoro::Task<GrokBotAttempt> askGrokBot(QString cookie, GrokBotHosts hosts, base::Clock& clock)
{
    const std::optional<QUrl> url =
        providerUrl(hosts.web, QStringLiteral("/api/dashboard/get-sand-usage-status"));
    if (!url) {
        co_return grokBotTransient(QStringLiteral("Cursor's Grok Bot usage endpoint moved."));
    }
    ProviderRequest request;
    request.url = *url;
    request.verb = QByteArrayLiteral("POST");
    request.body = QByteArrayLiteral("{}");
    request.credentialSession = true;
    request.headers = {
        {QByteArrayLiteral("Cookie"),
         QByteArrayLiteral("WorkosCursorSessionToken=") + cookie.toUtf8()},
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("Origin"), hosts.origin.toUtf8()},
        {QByteArrayLiteral("Referer"), (hosts.origin + QStringLiteral("/dashboard")).toUtf8()},
    };
    const ProviderReply reply = co_await sendProviderRequest(std::move(request));
    if (reply.failure == ProviderReply::Failure::unsafeHeader) {
        // A cookie that cannot be sent is as good as refused.
        co_return GrokBotAttempt{GrokBotAttempt::Kind::rejected, {}, {}};
    }
    if (reply.failure == ProviderReply::Failure::transport) {
        co_return GrokBotAttempt{GrokBotAttempt::Kind::transient,
                                 {},
                                 QStringLiteral("Couldn't reach Cursor: ") + reply.transportError,
                                 reply.unreachable};
    }
    switch (reply.status) {
    case 200:
        break;
    case 401:
    case 403:
        co_return GrokBotAttempt{GrokBotAttempt::Kind::rejected, {}, {}};
    case 404:
        co_return grokBotTransient(QStringLiteral("Cursor's Grok Bot usage endpoint moved."));
    case 429:
        co_return grokBotTransient(QStringLiteral("Cursor is rate limiting. Retrying later."));
    default:
        co_return grokBotTransient(QStringLiteral("Cursor returned HTTP ") +
                                   QString::number(reply.status) + QLatin1Char('.'));
    }
    const std::optional<QJsonObject> json = reply.failure == ProviderReply::Failure::none
                                                ? base::json::parseObject(reply.body)
                                                : std::nullopt;
    if (!json) {
        co_return grokBotTransient(QStringLiteral("Cursor's Grok Bot response wasn't JSON."));
    }
    const GrokBotPayloads::Verdict verdict = GrokBotPayloads::judge(*json);
    switch (verdict.kind) {
    case GrokBotPayloads::Verdict::Kind::usage:
        co_return GrokBotAttempt{
            GrokBotAttempt::Kind::snapshot, weeklySnapshot(verdict.status, clock.now()), {}};
    case GrokBotPayloads::Verdict::Kind::noAllowance:
        co_return GrokBotAttempt{GrokBotAttempt::Kind::noAllowance, {}, {}};
    case GrokBotPayloads::Verdict::Kind::unrecognised:
        break;
    }
    co_return grokBotTransient(QStringLiteral("Cursor's Grok Bot response changed shape."));
}

} // namespace

GrokBotService::GrokBotService(base::Clock& clock, GrokBotHosts hosts,
                               std::shared_ptr<CursorSessionSource> sessions)
    : m_clock(clock)
    , m_hosts(std::move(hosts))
    , m_sessions(sessions ? std::move(sessions)
                          : std::make_shared<CursorSessionSource>(
                                QString(), QString(), nullptr,
                                providers::cursor::CursorOwnSession::shared()))
{
}

GrokBotService::~GrokBotService() = default;

bool GrokBotService::isConfigured() const
{
    return QFileInfo::exists(m_sessions->stateDatabasePath()) ||
           keys::APIKeyStore::grokBotCursorSession().status() != keys::APIKeyStore::Status::notSet;
}

QCoro::Task<core::ProviderFetchOutcome> GrokBotService::fetch()
{
    // Copied before the first await: `this` is not touched after it.
    base::Clock& clock = m_clock;
    const GrokBotHosts hosts = m_hosts;
    const std::shared_ptr<CursorSessionSource> sessions = m_sessions;
    const keys::APIKeyStore store = keys::APIKeyStore::grokBotCursorSession();
    std::optional<QString> pasted;
    const std::optional<QString> saved = co_await keys::APIKeyStore::savedKey(store.account);
    if (saved) {
        pasted = CursorSessionSource::parsePastedCookie(*saved);
    } else if (const std::optional<QString> variable =
                   keys::APIKeyStore::environmentKey(store.environmentNames)) {
        pasted = CursorSessionSource::parsePastedCookie(*variable);
    }
    const std::optional<base::Instant> now = clock.now();
    const CursorSessionSource::Lookup lookup = co_await sessions->resolve(now);
    const std::optional<QString> own =
        lookup.kind == CursorSessionSource::Lookup::Kind::found
            ? CursorSessionSource::cookieValue(CursorSessionSource::tokenSubject(lookup.token),
                                               lookup.token)
            : std::nullopt;
    QList<QString> candidates;
    if (pasted) {
        candidates.append(*pasted);
    }
    if (own) {
        candidates.append(*own);
    }
    core::ProviderFetchOutcome outcome;
    if (candidates.isEmpty()) {
        outcome.state =
            State::needsSetup(lookup.kind == CursorSessionSource::Lookup::Kind::encrypted
                                  ? QString(cursor::CursorSessionSource::kEncryptedSentence)
                                  : QString(kNoSessionSentence));
        co_return outcome;
    }
    const State rejected = State::invalidKey(
        pasted && !own ? QStringLiteral("Cursor rejected the session. Paste a fresh one.")
                       : QStringLiteral("Cursor rejected the session. Sign into Cursor again."));
    bool anyRejected = false;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const bool last = i + 1 == candidates.size();
        const GrokBotAttempt attempt = co_await askGrokBot(candidates[i], hosts, clock);
        switch (attempt.kind) {
        case GrokBotAttempt::Kind::snapshot:
            outcome.snapshot = attempt.snapshot;
            co_return outcome;
        case GrokBotAttempt::Kind::noAllowance:
            outcome.state =
                State::noPlan(QStringLiteral("No Grok Bot usage on this Cursor account."));
            co_return outcome;
        case GrokBotAttempt::Kind::rejected:
            anyRejected = true;
            if (last) {
                outcome.state = rejected;
                co_return outcome;
            }
            break;
        case GrokBotAttempt::Kind::transient:
            if (last) {
                outcome.state =
                    anyRejected ? rejected : State::noReply(attempt.message, attempt.offline);
                co_return outcome;
            }
            break;
        }
    }
    co_return outcome;
}

} // namespace quillmere::providers::cursor
