#pragma once

#include "base/Calendar.h"
#include "core/ProviderMeter.h"
#include "core/ProviderUsageService.h"
#include "providers/deepseek/DeepSeekPayloads.h"
#include "providers/keys/APIKeyStore.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::deepseek {

// DeepSeek's hosts and the console pages its sentences name. Tests point the hosts at a
// loopback server.
struct DeepSeekHosts {
    QString api = QStringLiteral("https://api.deepseek.com");
    QString platform = QStringLiteral("https://platform.deepseek.com");
    QString apiKeysPage = QStringLiteral("platform.deepseek.com/api_keys"); // shown only
    QString console = QStringLiteral("platform.deepseek.com");              // shown only
};

// The DeepSeek tool: the credit balance read with the API key (or, without one, from the
// platform session's user summary) and, with a platform session token, this month's tokens,
// requests and spend from the platform dashboard (cached by DeepSeekDetail). Main thread;
// `clock` outlives the service.
class DeepSeekService final : public core::ProviderUsageService {
public:
    using DashboardResult = std::variant<DeepSeekPayloads::Detail, DeepSeekPayloads::DetailFailure>;

    explicit DeepSeekService(base::Clock& clock, DeepSeekHosts hosts = {},
                             base::Calendar calendar = base::Calendar());

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    // This month's dashboard figures read with `token`, for the local day of `now`.
    static QCoro::Task<DashboardResult> readDashboard(QString token, DeepSeekHosts hosts,
                                                      base::Instant now, base::Calendar calendar);
    static QList<core::ProviderMeter> meters(const DeepSeekPayloads::BalancePair& balance,
                                             const std::optional<DeepSeekPayloads::Detail>& detail,
                                             bool sessionExpired);

private:
    base::Clock& m_clock; // the application's clock
    const DeepSeekHosts m_hosts;
    const base::Calendar m_calendar;
    const keys::APIKeyStore m_keyStore = keys::APIKeyStore::forTool(core::ToolID::DeepSeek);
    const keys::APIKeyStore m_platformStore = keys::APIKeyStore::deepSeekPlatform();
};

} // namespace quillmere::providers::deepseek
