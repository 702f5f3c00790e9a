#pragma once

#include "core/ProviderFetchOutcome.h"
#include "core/ProviderUsageService.h"
#include "providers/keys/APIKeyStore.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
class SerialExecutor;
} // namespace quillmere::base

namespace quillmere::providers::kimi {

namespace KimiCodeLogs {
class LogCache;
}

// Kimi Code's and Moonshot's hosts. `coding` overrides the coding base (tests); when empty,
// KIMI_CODE_BASE_URL as first seen in the process, else the Kimi Code host.
struct KimiHosts {
    QString coding;
    QStringList moonshot = {QStringLiteral("https://api.moonshot.ai"),
                            QStringLiteral("https://api.moonshot.cn")};
    QString codingConsole = QStringLiteral("https://www.kimi.com/code");              // shown only
    QString moonshotConsole = QStringLiteral("https://platform.moonshot.ai/console"); // shown only
};

// The Kimi tool: the Kimi Code coding quota (CLI sign-in or coding keys, up to three attempts
// each, failures held by KimiCodingHold), else the Moonshot balance, else tokens from the CLI's
// session logs. Main thread; `clock` and `preferences` outlive the service.
class KimiService final : public core::ProviderUsageService {
public:
    static const QString kCodingKeyPrefix;   // "sk-kimi-"
    static const QString kMoonshotKeyPrefix; // "sk-"

    KimiService(base::Clock& clock, base::Preferences& preferences, KimiHosts hosts = {});
    ~KimiService() override;

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    // The CLI's own sign-in token from its credential files; expiring objects are skipped.
    static std::optional<QString> cliCredentialToken(base::Instant now);
    static QStringList codingTokens(base::Instant now, const std::optional<QString>& storeKey);
    static std::optional<core::ProviderUsageSnapshot> codingSnapshot(const QJsonObject& reply,
                                                                     base::Instant now);
    static QCoro::Task<core::ProviderFetchOutcome> codingUsage(QString token, KimiHosts hosts,
                                                               base::Clock& clock);
    static QCoro::Task<core::ProviderFetchOutcome> moonshotBalance(QString key, KimiHosts hosts,
                                                                   base::Instant now);

private:
    base::Clock& m_clock;             // the application's clock
    base::Preferences& m_preferences; // the application's preferences
    const KimiHosts m_hosts;
    const keys::APIKeyStore m_keyStore = keys::APIKeyStore::forTool(core::ToolID::Kimi);
    // Shared so a fetch still running when the service goes keeps its worker.
    std::shared_ptr<base::SerialExecutor> m_logWorker;
    // Touched only on m_logWorker; shared with the fetches for the same reason.
    std::shared_ptr<KimiCodeLogs::LogCache> m_logCache;
};

} // namespace quillmere::providers::kimi
