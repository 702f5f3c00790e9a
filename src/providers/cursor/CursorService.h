#pragma once

#include "core/ProviderUsageService.h"
#include "core/ProviderUsageSnapshot.h"
#include "providers/cursor/CursorAPIService.h"

#include <memory>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::cursor {

class CursorOwnSession;
class CursorSessionSource;

// One Cursor account as the generic tool view model reads it: the plan usage of the current
// cycle from the dashboard, as meters. The main account's session cookie is found by
// CursorSessionSource; an added account's comes from its own session. Main thread; `clock`
// outlives the service. A running fetch keeps what it uses alive itself.
class CursorService final : public core::ProviderUsageService {
public:
    explicit CursorService(base::Clock& clock, CursorHosts hosts = {},
                           std::shared_ptr<CursorSessionSource> sessions = {});
    // An added account, read through its own session only.
    CursorService(base::Clock& clock, std::shared_ptr<CursorOwnSession> account,
                  CursorHosts hosts = {});
    ~CursorService() override;

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    // The meters of a summary: the plan's share (with the dollar limit when it has one), the
    // Auto and API shares of a percent-only plan, or the spend when no limit is known.
    static core::ProviderUsageSnapshot snapshot(const CursorUsageSummary& summary,
                                                base::Instant now);

    static constexpr QLatin1StringView kEncryptedSentence{
        "Cursor's sign-in is encrypted. Sign in to Cursor here."};
    static constexpr QLatin1StringView kSignedOutSentence{
        "Cursor signed this account out. Sign in to it again."};

private:
    // The usage read with `cookie`; a refusal of our own sign-in's token renews `own`.
    static QCoro::Task<core::ProviderFetchOutcome>
    usageOutcome(base::Clock& clock, std::shared_ptr<const CursorAPIService> api, QString cookie,
                 std::shared_ptr<CursorOwnSession> own);

    base::Clock& m_clock; // the application's clock
    const std::shared_ptr<const CursorAPIService> m_api;
    const std::shared_ptr<CursorSessionSource> m_sessions; // the main account's; else none
    const std::shared_ptr<CursorOwnSession> m_account;     // an added account's; else none
};

} // namespace quillmere::providers::cursor
