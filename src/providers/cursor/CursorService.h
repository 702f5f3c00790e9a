#pragma once

#include "core/ProviderUsageService.h"
#include "core/ProviderUsageSnapshot.h"
#include "providers/cursor/CursorAPIService.h"

#include <memory>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::cursor {

class CursorSessionSource;

// The main Cursor account as the generic tool view model reads it: the session cookie found by
// CursorSessionSource, the plan usage of the current cycle from the dashboard, as meters. Main
// thread; `clock` outlives the service. A running fetch keeps what it uses alive itself.
class CursorService final : public core::ProviderUsageService {
public:
    explicit CursorService(base::Clock& clock, CursorHosts hosts = {},
                           std::shared_ptr<CursorSessionSource> sessions = {});
    ~CursorService() override;

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    const CursorSessionSource& sessions() const { return *m_sessions; }

    // The meters of a summary: the plan's share (with the dollar limit when it has one), the
    // Auto and API shares of a percent-only plan, or the spend when no limit is known.
    static core::ProviderUsageSnapshot snapshot(const CursorUsageSummary& summary,
                                                base::Instant now);

    static constexpr QLatin1StringView kEncryptedSentence{
        "Cursor's sign-in is encrypted. Sign in to Cursor here."};

private:
    base::Clock& m_clock; // the application's clock
    const std::shared_ptr<const CursorAPIService> m_api;
    const std::shared_ptr<CursorSessionSource> m_sessions;
};

} // namespace quillmere::providers::cursor
