#pragma once

#include "core/ProviderMeter.h"
#include "core/ProviderUsageService.h"
#include "providers/keys/APIKeyStore.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::venice {

// Venice's API host and the settings page its sentences name. Tests point `api` at a
// loopback server.
struct VeniceHosts {
    QString api = QStringLiteral("https://api.venice.ai");
    QString apiSettings = QStringLiteral("https://venice.ai/settings/api"); // shown only
};

// The Venice tool: the dollar, DIEM and bundled-credit balances of the API key's account,
// added into one balance, and whether the key may make requests now. Main thread; `clock`
// outlives the service.
class VeniceService final : public core::ProviderUsageService {
public:
    struct Balances {
        std::optional<double> usd;
        std::optional<double> diem;
        std::optional<double> bundledCredits;
        bool accessPermitted = true;

        bool operator==(const Balances&) const = default;
    };

    explicit VeniceService(base::Clock& clock, VeniceHosts hosts = {});

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    // nullopt unless "data"."balances" holds at least one readable balance.
    static std::optional<Balances> balances(const QJsonObject& reply);
    // A finite JSON number, or a text that is one in full (blanks around allowed).
    static std::optional<double> number(const QJsonValue& value);
    static QList<core::ProviderMeter> meters(const Balances& balances);

private:
    base::Clock& m_clock; // the application's clock
    const VeniceHosts m_hosts;
    const keys::APIKeyStore m_keyStore = keys::APIKeyStore::forTool(core::ToolID::Venice);
};

} // namespace quillmere::providers::venice
