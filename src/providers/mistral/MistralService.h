#pragma once

#include "core/ProviderUsageService.h"
#include "core/ProviderUsageSnapshot.h"
#include "providers/common/ProviderRequest.h"
#include "providers/mistral/MistralPayloads.h"

#include <QString>

#include <optional>
#include <variant>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::mistral {

// The Mistral tool: the monthly Vibe allowance of the signed-in console session, kept in the
// keyring as a cookie header ("mistral-session") or given in MISTRAL_CONSOLE_COOKIE. The plan
// name comes from the Vibe identity cache in the home folder. Main thread; `clock` outlives the
// service.
class MistralService final : public core::ProviderUsageService {
public:
    struct Failed {
        QString message;
        bool offline = false; // the network could not be reached
        bool operator==(const Failed&) const = default;
    };
    struct Rejected {
        bool operator==(const Rejected&) const = default;
    };
    struct NoPlan {
        bool operator==(const NoPlan&) const = default;
    };
    struct RateLimited {
        bool operator==(const RateLimited&) const = default;
    };
    using UsageOutcome =
        std::variant<MistralPayloads::VibeUsage, Failed, Rejected, NoPlan, RateLimited>;

    explicit MistralService(base::Clock& clock, MistralHosts hosts = {});

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    // The console's answer for `cookieHeader`, falling back to the admin console. The sign-in
    // uses it to judge a captured session.
    static QCoro::Task<UsageOutcome> usageOutcome(QString cookieHeader, MistralHosts hosts);
    static QCoro::Task<UsageOutcome> request(QUrl url, QString cookieHeader, QString referer,
                                             HeaderList extraHeaders);
    static core::ProviderUsageSnapshot snapshot(const MistralPayloads::VibeUsage& usage,
                                                const std::optional<QString>& plan,
                                                base::Instant now);
    // "Free", "Pro", "API Free" or "API Scale" from ~/.vibe/whoami_cache.json; nullopt when the
    // file is missing, 64 KiB or larger, or names no known plan.
    static std::optional<QString> vibePlanName();

private:
    base::Clock& m_clock; // the application's clock
    const MistralHosts m_hosts;
};

} // namespace quillmere::providers::mistral
