#pragma once

#include "core/ProviderConnectionState.h"
#include "core/ProviderMeter.h"
#include "core/ProviderUsageService.h"
#include "providers/keys/APIKeyStore.h"
#include "providers/keys/ProviderKeyAccounts.h"
#include "providers/zai/ZaiQuotas.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::zai {

// Z.ai's API host and the console pages its sentences name. Tests point `api` at a loopback
// server.
struct ZaiHosts {
    QString api = QStringLiteral("https://api.z.ai");
    QString apiKeysPage = QStringLiteral("z.ai/manage-apikey/apikey-list"); // shown only
    QString subscribePage = QStringLiteral("z.ai/subscribe");               // shown only
};

// The Z.ai tool: the GLM Coding Plan's session and weekly limits, web searches and plan of up
// to five keys. One key gives its meters as they are; several are read at once and merged
// under account-prefixed ids, with ZaiAccountMemory holding refusals (six hours) and last
// readings. Main thread; `clock` outlives the service.
class ZaiService final : public core::ProviderUsageService {
public:
    // A key's meters, or the state that stopped its quota request.
    struct QuotaResult {
        std::optional<QList<core::ProviderMeter>> meters;
        core::ProviderConnectionState failure = core::ProviderConnectionState::ok();
    };

    // `recordRequest` counts one request of a source in the hourly budget (may be empty);
    // `accountsOverride` replaces the stored keys.
    explicit ZaiService(base::Clock& clock, ZaiHosts hosts = {},
                        std::function<void(const QString&)> recordRequest = {},
                        std::optional<QList<keys::ProviderKeyAccount>> accountsOverride = {});

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    static QList<core::ProviderMeter> meters(const QList<ZaiQuotas::Limit>& limits);
    // The failure an envelope reports, or nullopt when it passes.
    static std::optional<core::ProviderConnectionState> envelopeFailure(const QJsonObject& reply,
                                                                        const ZaiHosts& hosts);
    static QCoro::Task<QuotaResult> fetchQuota(QString key, ZaiHosts hosts, base::Instant now);
    static QCoro::Task<std::optional<QString>> fetchPlan(QString key, ZaiHosts hosts);

private:
    base::Clock& m_clock; // the application's clock
    const ZaiHosts m_hosts;
    const keys::APIKeyStore m_keyStore =
        keys::APIKeyStore::forTool(core::ToolID::Zai); // decides isConfigured
    const std::function<void(const QString&)> m_recordRequest;
    const std::optional<QList<keys::ProviderKeyAccount>> m_accountsOverride;
};

} // namespace quillmere::providers::zai
