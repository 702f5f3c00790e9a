#pragma once

#include "core/ProviderMeter.h"
#include "core/ProviderUsageService.h"
#include "providers/keys/ProviderKeyAccounts.h"
#include "providers/synthetic/SyntheticQuotas.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::synthetic {

// Synthetic's API host and the web domain its sentences name. Tests point `api` at a loopback
// server.
struct SyntheticHosts {
    QString api = QStringLiteral("https://api.synthetic.new");
    QString webDomain = QStringLiteral("synthetic.new"); // shown only
};

// The Synthetic tool: the five-hour, weekly, search and subscription allowances of up to five
// keys, all asked at once and merged in stored order under account-prefixed ids. Keeps nothing
// between fetches. Main thread; `clock` outlives the service.
class SyntheticService final : public core::ProviderUsageService {
public:
    explicit SyntheticService(base::Clock& clock, SyntheticHosts hosts = {});

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    // One key's meters; `several` puts the key's label in front of each.
    static QList<core::ProviderMeter> meters(const SyntheticQuotas::Result& result,
                                             const keys::ProviderKeyAccount& account, bool several);
    // "+12% (60 requests)", "+0.5% ($1.25)", "Limit reached", or nothing.
    static std::optional<QString> regenNote(const SyntheticQuotas::Lane& lane,
                                            const std::optional<QString>& unit);
    // A key's five-hour meter, else its weekly meter, the fullest first; any percent meter when
    // no key has either.
    static std::optional<QString> menuBarMeterID(const QList<core::ProviderMeter>& meters);

private:
    base::Clock& m_clock; // the application's clock
    const SyntheticHosts m_hosts;
};

} // namespace quillmere::providers::synthetic
