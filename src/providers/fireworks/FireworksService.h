#pragma once

#include "core/ProviderFetchOutcome.h"
#include "core/ProviderUsageService.h"
#include "providers/fireworks/FireworksPayloads.h"
#include "providers/keys/APIKeyStore.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::providers::fireworks {

// Fireworks' API host and the console its sentences name. Tests point `api` at a loopback
// server.
struct FireworksHosts {
    QString api = QStringLiteral("https://api.fireworks.ai");
    QString console = QStringLiteral("app.fireworks.ai"); // shown only
};

// The Fireworks tool: the account's spend over the last 30 days. The account slug comes from
// "QM.fireworks.accountSlug", else FIREWORKS_ACCOUNT_SLUG, else from the accounts the key can
// reach (remembered when there is exactly one). Main thread; `clock` and `preferences`
// outlive the service.
class FireworksService final : public core::ProviderUsageService {
public:
    struct Failure {
        QString message;
        bool offline = false; // the network could not be reached
    };
    struct AuthFailure {};
    struct RateLimited {};
    struct NotFound {};
    using Listing = std::variant<QStringList, Failure, AuthFailure, RateLimited>;
    using SlugResult = std::variant<QString, core::ProviderFetchOutcome>;
    using SummaryResult =
        std::variant<FireworksPayloads::Spend, Failure, NotFound, AuthFailure, RateLimited>;

    FireworksService(base::Clock& clock, base::Preferences& preferences, FireworksHosts hosts = {});

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    std::optional<QString> configuredSlug() const;
    void rememberSlug(const QString& slug);
    core::ProviderUsageSnapshot snapshot(const FireworksPayloads::Spend& spend,
                                         const QString& slug) const;

    static QCoro::Task<Listing> listAccounts(QString key, FireworksHosts hosts);
    static QCoro::Task<SlugResult> detectSlug(QString key, FireworksHosts hosts);
    static QCoro::Task<SummaryResult> fetchSummary(QString key, QString slug, FireworksHosts hosts,
                                                   base::Instant now);

private:
    base::Clock& m_clock;             // the application's clock
    base::Preferences& m_preferences; // the application's preferences
    const FireworksHosts m_hosts;
    const keys::APIKeyStore m_keyStore = keys::APIKeyStore::forTool(core::ToolID::Fireworks);
};

} // namespace quillmere::providers::fireworks
