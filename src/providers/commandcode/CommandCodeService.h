#pragma once

#include "core/ProviderMeter.h"
#include "core/ProviderUsageService.h"
#include "providers/commandcode/CommandCodePayloads.h"
#include "providers/keys/APIKeyStore.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::commandcode {

// The Command Code tool: five-hour and weekly windows, the month's credits, extra credits and
// the organisation's spend limits, read with the key of the "commandcode" store. Keeps nothing
// between fetches. Main thread; `clock` outlives the service.
class CommandCodeService final : public core::ProviderUsageService {
public:
    explicit CommandCodeService(base::Clock& clock, CommandCodeHosts hosts = {});

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    using Payloads = CommandCodePayloads;
    static QList<core::ProviderMeter>
    buildMeters(const Payloads::Credits& credits,
                const std::optional<Payloads::Subscription>& subscription,
                std::optional<double> totalCost, const Payloads::Whoami& whoami);
    static std::optional<QString>
    planText(const Payloads::Credits& credits,
             const std::optional<Payloads::Subscription>& subscription,
             const Payloads::Whoami& whoami);
    static std::optional<QString> menuBarMeterID(const QList<core::ProviderMeter>& meters);
    static std::optional<double>
    periodSeconds(const std::optional<Payloads::Subscription>& subscription);

private:
    base::Clock& m_clock; // the application's clock
    const CommandCodeHosts m_hosts;
    const keys::APIKeyStore m_keyStore = keys::APIKeyStore::forTool(core::ToolID::CommandCode);
};

} // namespace quillmere::providers::commandcode
