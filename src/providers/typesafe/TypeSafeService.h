#pragma once

#include "core/ProviderUsageService.h"
#include "providers/typesafe/TypeSafeHosts.h"

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::providers::typesafe {

// The TypeSafe tool: the daily Jev usage of every signed-in console account, read with each
// account's saved session; API keys cannot read it. Main thread; `clock` and `preferences`
// outlive the service.
class TypeSafeService final : public core::ProviderUsageService {
public:
    TypeSafeService(base::Clock& clock, base::Preferences& preferences, TypeSafeHosts hosts = {});

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

private:
    base::Clock& m_clock;             // the application's clock
    base::Preferences& m_preferences; // the application's preferences
    const TypeSafeHosts m_hosts;
};

} // namespace quillmere::providers::typesafe
