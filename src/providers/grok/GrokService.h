#pragma once

#include "core/ProviderMeter.h"
#include "core/ProviderUsageService.h"
#include "providers/grok/GrokCLIUsage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::grok {

// xAI's sign-in host and the grok command line's proxy host, Cursor's domain (whose sign-ins
// never go to xAI) and the command line's public OAuth client. The defaults are the build
// settings QUILLMERE_XAI_AUTH_HOST, QUILLMERE_GROK_CLI_PROXY_HOST, QUILLMERE_CURSOR_DOMAIN and
// QUILLMERE_GROK_CLIENT_ID; tests point the hosts at a loopback server.
struct GrokHosts {
    GrokHosts();

    QString auth;
    QString cliProxy;
    QString cursorDomain;
    QString clientID;
};

// The Grok tool: the weekly and pay-as-you-go meters of the grok command line's sign-in in
// ~/.grok/auth.json. Personal sign-ins are read from xAI's billing endpoints, their tokens
// renewed and written back when they are about to expire; sign-ins made through Cursor are
// read by running `grok usage --json` through the shared reader and never sent to xAI.
// Main thread; `clock` outlives the service; a running fetch keeps the reader alive itself.
class GrokService final : public core::ProviderUsageService {
public:
    // One sign-in entry of the auth file: its member name and object.
    struct Entry {
        QString entryKey;
        QJsonObject dict;

        bool operator==(const Entry&) const = default;
    };

    struct BillingResult {
        enum class Kind { meters, failed, unauthorized, teamPlan };
        Kind kind = Kind::failed;
        QList<core::ProviderMeter> meters; // meters only, never empty
        QString failure;                   // failed only
        bool offline = false;              // failed: the network could not be reached
    };

    GrokService(base::Clock& clock, std::shared_ptr<GrokCLIUsage::Reader> cli, GrokHosts hosts = {},
                QString home = {});

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    QString authFilePath() const;

    // The auth file: its top-level object, nullopt when missing, unreadable or not an object.
    static std::optional<QJsonObject> readAuthFile(const QString& path);
    // The entries whose trimmed `key` is not empty.
    static QList<Entry> usableEntries(const QJsonObject& file);
    static bool isCursorManaged(const Entry& entry, const QString& cursorDomain);
    static std::optional<base::Instant> expiry(const Entry& entry);
    static std::optional<base::Instant> jwtExpiry(const QString& token);
    static std::optional<QString> refreshToken(const QJsonObject& entry);
    static QString clientID(const QString& entryKey, const QJsonObject& entry,
                            const QString& fallback);
    // Renews the entry's access token and writes it back; the new token, or nullopt.
    static QCoro::Task<std::optional<QString>>
    refreshAccessToken(QString path, Entry entry, GrokHosts hosts, base::Instant now);
    // Stores a renewal in the auth file, only over the file as it still is: never through a
    // symbolic link, never into a file that is gone or changed since it was read, always as a
    // 0600 file renamed over the old one. False when nothing was written.
    static bool writeBackTokens(const QString& path, const Entry& entry, const QString& accessToken,
                                const std::optional<QString>& refreshToken,
                                const std::optional<QString>& idToken,
                                std::optional<double> expiresIn, base::Instant now);

    static QCoro::Task<BillingResult> fetchBilling(QString token, GrokHosts hosts);
    static QCoro::Task<std::optional<QString>> fetchPlanName(QString token, GrokHosts hosts);
    static BillingResult billingMeters(const QByteArray& body);
    static bool isTeamPlanRejection(int status, const QByteArray& body);
    static std::optional<QString> menuBarMeterID(const QList<core::ProviderMeter>& meters);
    static QList<core::ProviderMeter> meters(const GrokCLIUsage::Reading& reading);

private:
    base::Clock& m_clock; // the application's clock
    const std::shared_ptr<GrokCLIUsage::Reader> m_cli;
    const GrokHosts m_hosts;
    const QString m_home;
};

} // namespace quillmere::providers::grok
