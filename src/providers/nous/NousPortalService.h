#pragma once

#include "core/ProviderMeter.h"
#include "core/ProviderUsageService.h"
#include "providers/nous/NousPortalPayloads.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::nous {

// Where the account is asked. `api` empty: the portal the sign-in names; tests set a loopback
// server here.
struct NousPortalHosts {
    QString api;
    QString subscriptionPage =
        NousPortalPayloads::defaultPortal().host() + QStringLiteral("/manage-subscription");
};

// The Nous Portal tool: the subscription and credit balances of the Nous Portal account that
// Hermes Agent signed in to, and the tokens Hermes billed through it this month. A token that
// Nous Portal refused is remembered (by its hash only) for the process and not sent again.
// Main thread; `clock` outlives the service.
class NousPortalService final : public core::ProviderUsageService {
public:
    using HermesTokens = std::function<QCoro::Task<qint64>()>;

    NousPortalService(base::Clock& clock, QString hermesHome, HermesTokens hermesTokens,
                      NousPortalHosts hosts = {});

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    static QList<core::ProviderMeter> meters(const NousPortalPayloads::Account& account,
                                             qint64 hermesTokens, base::Instant now);
    static QString statusText(const NousPortalPayloads::Account& account);
    // Forgets the refused token; for tests, which share the process.
    static void forgetRejectedToken();

private:
    base::Clock& m_clock; // the application's clock
    const QString m_hermesHome;
    const HermesTokens m_hermesTokens;
    const NousPortalHosts m_hosts;
};

} // namespace quillmere::providers::nous
