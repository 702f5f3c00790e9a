#pragma once

#include "core/ProviderMeter.h"
#include "core/ProviderUsageService.h"
#include "providers/keys/APIKeyStore.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::hyper {

// Charm Hyper's host; its console is on the same host. Tests point `api` at a loopback server.
struct HyperHosts {
    QString api = QStringLiteral("https://hyper.charm.sh");
    QString console = QStringLiteral("hyper.charm.sh"); // shown only
};

// The Charm Hyper tool: the account's credit balance. Besides a saved key and HYPER_API_KEY it
// takes the key or sign-in that Crush or OpenCode keep in their data files. Main thread;
// `clock` outlives the service.
class HyperService final : public core::ProviderUsageService {
public:
    struct Key {
        QString key;
        bool operator==(const Key&) const = default;
    };
    struct ExpiredSignIn {
        bool operator==(const ExpiredSignIn&) const = default;
    };
    struct NoKey {
        bool operator==(const NoKey&) const = default;
    };
    using AuthResult = std::variant<Key, ExpiredSignIn, NoKey>;

    struct Balance {
        double value = 0.0;
        bool isUSD = false;
        bool operator==(const Balance&) const = default;
    };

    enum class KeySource { crush, openCode };

    explicit HyperService(base::Clock& clock, HyperHosts hosts = {});

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    const keys::APIKeyStore& keyStore() const { return m_keyStore; }

    // The Crush and OpenCode data files, from CRUSH_GLOBAL_DATA, XDG_DATA_HOME and the home
    // folder, without repeats.
    static QStringList keyFileCandidates();
    static AuthResult parseAuthFile(const QString& text, base::Instant now);
    static AuthResult crushProviderKey(const QJsonObject& hyper, base::Instant now);
    // Trimmed, non-empty text not starting with "$" (an unexpanded variable).
    static std::optional<QString> keyValue(const QJsonValue& value);
    static std::optional<double> number(const QJsonValue& value);
    static std::optional<Balance> balance(const QJsonObject& reply);
    static QList<core::ProviderMeter> meters(double balance, bool isUSD);
    static bool hasExpiredCrushSignIn(base::Instant now);
    // Which tool's file gives the key a lookup would use from the files; nullopt for none.
    static std::optional<KeySource> detectedKeySource(base::Instant now);
    // The store the service and the settings use: account "hyper", HYPER_API_KEY, and the
    // candidate files read with parseAuthFile at the clock's time of each lookup.
    static keys::APIKeyStore makeKeyStore(base::Clock& clock);

private:
    base::Clock& m_clock; // the application's clock
    const HyperHosts m_hosts;
    const keys::APIKeyStore m_keyStore;
};

} // namespace quillmere::providers::hyper
