/*
 * Decides, for an opened history or a detected quota reset, whether the cached list of
 * announcements is enough or the service must be asked. Both kinds of request meet at one shared
 * future, so callers that arrive during a fetch wait for its answer. A successful fetch replaces
 * the cache in memory and on disk, together with the time when a verification is due. Nothing here
 * runs on a timer: a due verification is carried out by the next opening of the history.
 */
#include "providers/codex/CodexGlobalResetFeed.h"

#include "base/Json.h"
#include "core/UsageCacheFiles.h"
#include "providers/codex/CodexJsonValues.h"
#include "providers/codex/CodexUsageDecoders.h"
#include "providers/common/ProviderRequest.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QPromise>
#include <QUrl>

#include <cmath>
#include <memory>

namespace quillmere::providers::codex {
namespace {

// All times are in seconds: signals are remembered for a day, the history counts as fresh for 6
// hours, requests for detected signals lie at least 15 minutes apart, and a verification falls due
// after 16 minutes.
constexpr double kHandledSignalMemory = 86400.0;
constexpr double kHistoryFreshness = 21600.0;
constexpr double kDetectedSpacing = 900.0;
constexpr double kVerificationDelay = 960.0;
constexpr double kMatchWindow = 86400.0;
constexpr int kFeedTimeoutMs = 15000;
constexpr qint64 kFeedMaxBytes = 1000000;
const QString kFeedCacheName = QStringLiteral("codex-global-reset-feed");
// This key serves both the cache file and the service's reply, so renaming it affects both
// formats.
constexpr QLatin1StringView kFeedEvents{"events"};
constexpr QLatin1StringView kFeedFetchedAt{"fetchedAt"};
constexpr QLatin1StringView kFeedVerificationDueAt{"verificationDueAt"};

using FeedResult = CodexWebResult<QList<CodexGlobalResetAnnouncement>>;

FeedResult feedFailure(CodexWebServiceError error)
{
    FeedResult result;
    result.error = std::move(error);
    return result;
}

FeedResult feedList(QList<CodexGlobalResetAnnouncement> events)
{
    FeedResult result;
    result.value = std::move(events);
    return result;
}

} // namespace

QJsonObject CodexGlobalResetFeedCache::toJson() const
{
    base::json::JsonWriter writer;
    QJsonArray list;
    for (const CodexGlobalResetAnnouncement& event : events) {
        list.append(event.toJson());
    }
    writer.set(kFeedEvents, list);
    writer.setInstant2001(kFeedFetchedAt, fetchedAt);
    if (verificationDueAt) {
        writer.setInstant2001(kFeedVerificationDueAt, *verificationDueAt);
    }
    return writer.object();
}

std::optional<CodexGlobalResetFeedCache>
CodexGlobalResetFeedCache::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    CodexGlobalResetFeedCache cache;
    const QJsonArray list = reader.requiredArray(kFeedEvents);
    cache.fetchedAt = reader.requiredInstant2001(kFeedFetchedAt);
    cache.verificationDueAt = reader.optionalInstant2001(kFeedVerificationDueAt);
    if (!reader.ok()) {
        return std::nullopt;
    }
    // One unreadable event discards the whole cache instead of leaving a list with gaps; the next
    // request then fetches anew.
    for (const QJsonValue& value : list) {
        std::optional<CodexGlobalResetAnnouncement> event =
            value.isObject() ? CodexGlobalResetAnnouncement::fromJson(value.toObject())
                             : std::nullopt;
        if (!event) {
            return std::nullopt;
        }
        cache.events.append(std::move(*event));
    }
    return cache;
}

CodexGlobalResetFeed::CodexGlobalResetFeed()
{
    const std::optional<QByteArray> bytes = core::cache::readCacheFile(kFeedCacheName);
    const std::optional<QJsonObject> json = bytes ? base::json::parseObject(*bytes) : std::nullopt;
    m_cache = json ? CodexGlobalResetFeedCache::fromJson(*json) : std::nullopt;
}

QList<CodexGlobalResetAnnouncement> CodexGlobalResetFeed::cachedEvents() const
{
    return m_cache ? m_cache->events : QList<CodexGlobalResetAnnouncement>{};
}

void CodexGlobalResetFeed::saveCache() const
{
    if (m_cache) {
        core::cache::writeCacheFile(m_cache->toJson(), kFeedCacheName);
    }
}

void CodexGlobalResetFeed::scheduleVerification(base::Instant now)
{
    if (!m_cache) {
        return;
    }
    const base::Instant candidate = now + kVerificationDelay;
    // The due time only ever moves earlier. One that is 500 s away stays, one that is 2000 s away
    // becomes 960 s, and an overdue one is kept so that the next opening still acts on it.
    if (m_cache->verificationDueAt && !(*m_cache->verificationDueAt > candidate)) {
        return;
    }
    m_cache->verificationDueAt = candidate;
    saveCache();
}

// The arguments are taken by value because the coroutine uses them after it has suspended, when a
// caller's temporaries may be gone.
QCoro::Task<FeedResult> CodexGlobalResetFeed::announcements(QString endpoint, Reason reason,
                                                            base::Instant now)
{
    m_handledSignals.removeIf(
        [now](const auto& entry) { return now - entry.value() >= kHandledSignalMemory; });
    std::optional<CodexQuotaResetSignal> pendingSignal;
    bool verifying = false;
    if (reason.historyOpened) {
        if (!reason.force && m_cache) {
            // A scheduled verification takes precedence over freshness. Before its due time the
            // cached list is returned even if it is older than 6 hours; after it, a fetch follows
            // even if the list is an hour old.
            if (m_cache->verificationDueAt) {
                if (*m_cache->verificationDueAt > now) {
                    co_return feedList(m_cache->events);
                }
                verifying = true;
            } else if (now - m_cache->fetchedAt < kHistoryFreshness) {
                co_return feedList(m_cache->events);
            }
        }
    } else {
        const CodexQuotaResetSignal& signal = reason.signal;
        if (m_handledSignals.contains(signal.id)) {
            co_return feedList(cachedEvents());
        }
        // Marked before the request goes out, so a repeated signal does not ask again even when
        // the fetch fails. The scheduled verification takes the place of a retry.
        m_handledSignals.insert(signal.id, now);
        pendingSignal = signal;
        // With a request for one signal at 0 s, another signal at 600 s sends nothing: it gets the
        // cached list and a verification due by 1560 s.
        if (m_lastDetectedRequestAt && now - *m_lastDetectedRequestAt < kDetectedSpacing) {
            scheduleVerification(now);
            co_return feedList(cachedEvents());
        }
        m_lastDetectedRequestAt = now;
    }

    if (m_inFlight) {
        // The local copy is needed because the fetching call clears the member before it finishes
        // the promise.
        QFuture<FeedResult> running = *m_inFlight;
        const FeedResult joined = co_await running;
        if (joined.isOk() || !m_cache) {
            co_return joined;
        }
        co_return feedList(m_cache->events);
    }
    auto promise = std::make_shared<QPromise<FeedResult>>();
    promise->start();
    // Set with no suspension since the check above, so on the one thread no second caller can slip
    // in and start another fetch.
    m_inFlight = promise->future();
    const FeedResult fetched = co_await fetchGlobalResetFeed(endpoint);
    if (fetched.isOk()) {
        const QList<CodexGlobalResetAnnouncement>& events = *fetched.value;
        std::optional<base::Instant> due;
        const bool explained =
            pendingSignal &&
            std::any_of(events.cbegin(), events.cend(), [&](const CodexGlobalResetAnnouncement& e) {
                // An announcement explains the signal when it lies within a day on either side:
                // one 3600 s before the detection matches, one 90000 s before it does not.
                return std::fabs(e.occurredAt - pendingSignal->detectedAt) <= kMatchWindow;
            });
        if (pendingSignal && !explained) {
            due = now + kVerificationDelay;
        } else if (!verifying && m_cache) {
            // Read after the fetch, so a time scheduled while the request ran survives. A
            // verifying fetch skips this and leaves the due time empty, which completes the
            // verification.
            due = m_cache->verificationDueAt;
        }
        m_cache = CodexGlobalResetFeedCache{events, now, due};
        saveCache();
    } else if (pendingSignal) {
        // Failure leaves the list and its fetch time alone. A failed verification also keeps its
        // overdue time, so the next opening tries again.
        scheduleVerification(now);
    }
    // Cleared before the promise finishes, so a caller that resumes and asks again starts a new
    // request instead of joining the finished one.
    m_inFlight.reset();
    promise->addResult(fetched);
    promise->finish();
    if (fetched.isOk() || !m_cache) {
        co_return fetched;
    }
    co_return feedList(m_cache->events);
}

QCoro::Task<FeedResult> CodexGlobalResetFeed::fetchGlobalResetFeed(QString endpoint)
{
    const QUrl url(endpoint, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        co_return feedFailure(CodexWebServiceError::of(CodexWebServiceError::Kind::DecodeFailed));
    }
    ProviderRequest request;
    request.url = url;
    request.headers = {{"Accept", "application/json"}};
    request.timeoutMs = kFeedTimeoutMs;
    request.maxBodyBytes = kFeedMaxBytes;
    const ProviderReply reply = co_await sendProviderRequest(request);
    if (reply.failure == ProviderReply::Failure::transport ||
        reply.failure == ProviderReply::Failure::unsafeHeader) {
        co_return feedFailure(CodexWebServiceError::network(reply.transportError));
    }
    if (!reply.isSuccess() || reply.body.size() > kFeedMaxBytes) {
        co_return feedFailure(CodexWebServiceError::of(CodexWebServiceError::Kind::DecodeFailed));
    }
    const std::optional<QJsonObject> body = base::json::parseObject(reply.body);
    if (!body) {
        co_return feedFailure(CodexWebServiceError::of(CodexWebServiceError::Kind::DecodeFailed));
    }
    QList<CodexGlobalResetAnnouncement> events =
        decodeGlobalResetFeed(codexObjectListUnder(*body, kFeedEvents));
    // An empty list counts as a failure, which keeps it from replacing a filled cache.
    if (events.isEmpty()) {
        co_return feedFailure(CodexWebServiceError::of(CodexWebServiceError::Kind::DecodeFailed));
    }
    co_return feedList(std::move(events));
}

} // namespace quillmere::providers::codex
