#pragma once

#include "base/Instant.h"
#include "providers/codex/CodexBankedResets.h"
#include "providers/codex/CodexRateLimits.h"
#include "providers/codex/CodexWebUsageService.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::providers::codex {

// The last list the history service of global resets gave, with its times. Stored as
// "cache-codex-global-reset-feed.json", times in seconds since 2001. A plain value.
struct CodexGlobalResetFeedCache {
    QList<CodexGlobalResetAnnouncement> events;
    base::Instant fetchedAt;
    std::optional<base::Instant> verificationDueAt;

    bool operator==(const CodexGlobalResetFeedCache&) const = default;

    QJsonObject toJson() const;
    // nullopt without "events" or "fetchedAt", or with a mistyped key.
    static std::optional<CodexGlobalResetFeedCache> fromJson(const QJsonObject& json);
};

// The announced global Codex resets. Answers from its cache while that is fresh enough,
// fetches otherwise (never two fetches at once: a second caller joins the running one), asks
// the service at most once per detected signal and once per 15 minutes for detected signals,
// and schedules one verification fetch when a detected reset finds no announcement. A failed
// fetch never costs the cache: the caller then gets the cached list.
//
// Lives on the main thread.
class CodexGlobalResetFeed {
public:
    struct Reason {
        bool historyOpened = true; // else a quota reset was detected
        bool force = false;
        CodexQuotaResetSignal signal;

        static Reason opened(bool force) { return Reason{true, force, {}}; }
        static Reason detected(CodexQuotaResetSignal signal)
        {
            return Reason{false, false, std::move(signal)};
        }
    };

    // Reads the cache file; a missing or unreadable one means no cache.
    CodexGlobalResetFeed();

    QCoro::Task<CodexWebResult<QList<CodexGlobalResetAnnouncement>>>
    announcements(QString endpoint, Reason reason, base::Instant now);
    // Brings the verification forward to at most `now` + 960 s; nothing without a cache.
    void scheduleVerification(base::Instant now);
    // One request to the history service: a non-empty list, newest first.
    static QCoro::Task<CodexWebResult<QList<CodexGlobalResetAnnouncement>>>
    fetchGlobalResetFeed(QString endpoint);

    const std::optional<CodexGlobalResetFeedCache>& cache() const { return m_cache; }

private:
    using Fetch = CodexWebResult<QList<CodexGlobalResetAnnouncement>>;
    QList<CodexGlobalResetAnnouncement> cachedEvents() const;
    void saveCache() const;

    std::optional<CodexGlobalResetFeedCache> m_cache;
    std::optional<QFuture<Fetch>> m_inFlight;
    QHash<QString, base::Instant> m_handledSignals;
    std::optional<base::Instant> m_lastDetectedRequestAt;
};

} // namespace quillmere::providers::codex
