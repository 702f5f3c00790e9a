#pragma once

#include "core/ProviderMeter.h"
#include "core/ProviderUsageService.h"
#include "providers/keys/ProviderKeyAccounts.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::openrouter {

// OpenRouter's API host and its keys page. Tests point `api` at a loopback server.
struct OpenRouterHosts {
    QString api = QStringLiteral("https://openrouter.ai");
    QString keysPage = QStringLiteral("openrouter.ai/keys"); // shown only
};

// The OpenRouter tool: the account's credits and each key's own spending, for up to eight
// keys asked at once; several keys add totals over all of them. Keeps nothing between
// fetches. Main thread; `clock` outlives the service.
class OpenRouterService final : public core::ProviderUsageService {
public:
    // One key's reading: its meters (credits first), plan, and why it gave none.
    struct AccountResult {
        keys::ProviderKeyAccount account;
        QList<core::ProviderMeter> meters;
        std::optional<QString> plan;
        bool authRejected = false; // both requests refused with 401 or 403
        std::optional<QString> failure;
        bool offline = false; // `failure` came from a network that could not be reached
    };

    explicit OpenRouterService(
        base::Clock& clock,
        keys::ProviderKeyAccounts accounts = keys::ProviderKeyAccounts::openRouter(),
        OpenRouterHosts hosts = {});

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    // The meters of a credits reply's `data`: "credits" when some were bought, and "balance".
    static QList<core::ProviderMeter> creditsMeters(const QJsonObject& data);
    // The meters of a key reply's `data`, and its plan name.
    static QList<core::ProviderMeter> keyMeters(const QJsonObject& data);
    static std::optional<QString> keyPlan(const QJsonObject& data);
    // Totals over the keys, then every key's meters under its id and name.
    static QList<core::ProviderMeter> combined(const QList<AccountResult>& results);
    // The outcome of results in key order, read at `now`.
    static core::ProviderFetchOutcome outcome(const QList<AccountResult>& results,
                                              base::Instant now, const QString& keysPage);

private:
    base::Clock& m_clock; // the application's clock
    const keys::ProviderKeyAccounts m_accounts;
    const OpenRouterHosts m_hosts;
};

} // namespace quillmere::providers::openrouter
