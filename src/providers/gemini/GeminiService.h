#pragma once

#include "core/ProviderUsageService.h"
#include "core/ProviderUsageSnapshot.h"
#include "providers/gemini/GeminiModelQuota.h"
#include "providers/gemini/GeminiQuotaService.h"
#include "providers/gemini/GeminiSessionData.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere::base {
class Clock;
class SerialExecutor;
} // namespace quillmere::base

namespace quillmere::system {
class FileWatcher;
}

namespace quillmere::providers::gemini {

class GeminiSessionParser;

// The Gemini CLI tool as the generic tool view model reads it: today's and this month's
// tokens and costs from the session files, and the Code Assist quota of each model. The last
// quota reading is kept between fetches (the quota client asks at most every 30 minutes) and
// stays on screen when a later ask fails, with the failure's sentence beside it. Main thread;
// `clock` outlives the service; a running fetch keeps what it uses alive itself.
class GeminiService final : public core::ProviderUsageService {
public:
    explicit GeminiService(base::Clock& clock, QString home = {}, GeminiHosts hosts = {});
    ~GeminiService() override;

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    // Watches the session folders and calls `changed` after a change, except within 5 s of
    // the start of the last scan (such events are dropped, not deferred). New project folders
    // are watched as they appear. Call once; `changed` runs on the main thread.
    void watchSessions(std::function<void()> changed);
    // What the watcher does with one event; public for tests.
    void handleSessionChange();

    QString geminiRoot() const;
    // The session folders a file watcher follows: the tmp folder and every chats folder.
    QStringList watchedFolders() const;

    // The meters of a reading: one per quota row, then today's and this month's cost and
    // today's tokens; a quota failure's sentence as a text meter.
    static core::ProviderUsageSnapshot snapshot(const GeminiSessionData& sessions,
                                                const QList<GeminiModelQuota>& quotas,
                                                const std::optional<QString>& quotaProblem,
                                                base::Instant now);

private:
    struct State;

    base::Clock& m_clock; // the application's clock
    const QString m_home;
    std::shared_ptr<State> m_state; // shared with running fetches
    std::function<void()> m_changed;
    std::unique_ptr<system::FileWatcher> m_watcher;
};

} // namespace quillmere::providers::gemini
