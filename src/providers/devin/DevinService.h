#pragma once

#include "core/ProviderUsageService.h"
#include "core/ProviderUsageSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace quillmere::base {
class Clock;
class SerialExecutor;
} // namespace quillmere::base

namespace quillmere::providers::devin {

// The Devin tool: the daily and weekly quota and the extra-usage balance, read with the key
// Devin's command line (~/.local/share/devin/credentials.toml) or desktop app (its
// state.vscdb under $XDG_CONFIG_HOME/Devin) already keeps. Files and the database are read on
// the service's own worker; nothing is kept between fetches. Main thread; `clock` outlives it.
class DevinService final : public core::ProviderUsageService {
public:
    struct Candidate {
        QString apiKey;
        QString baseURL; // "https://host", no trailing "/"

        bool operator==(const Candidate&) const = default;
    };

    // `home` and `configHome` default to the user's; `defaultServer` is the seat-management
    // server used when the credentials file names none.
    explicit DevinService(base::Clock& clock, QString home = {}, QString configHome = {},
                          QString defaultServer = QStringLiteral("https://server.codeium.com"));
    ~DevinService() override;

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    QString credentialsPath() const;
    QString databasePath() const;
    // Blocking: the credentials file's candidate, then the database's unless equal.
    static QList<Candidate> candidates(const QString& credentialsPath, const QString& databasePath,
                                       const QString& defaultServer);
    static std::optional<core::ProviderUsageSnapshot> snapshot(const QByteArray& body,
                                                               base::Instant now);

private:
    base::Clock& m_clock; // the application's clock
    const QString m_home;
    const QString m_configHome;
    const QString m_defaultServer;
    std::shared_ptr<base::SerialExecutor> m_worker; // shared with running fetches
};

} // namespace quillmere::providers::devin
