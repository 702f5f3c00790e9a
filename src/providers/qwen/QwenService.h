#pragma once

#include "core/ProviderConnectionState.h"
#include "core/ProviderMeter.h"
#include "core/ProviderUsageService.h"
#include "providers/keys/APIKeyStore.h"
#include "providers/qwen/QwenConsole.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::providers::qwen {

class QwenSECTokens;

// The Qwen tool: the Coding Plan quota read through the Alibaba Model Studio console with the
// console cookie the user saved ("qwen" in the keyring, or ALIBABA_CODING_PLAN_COOKIE /
// QWEN_CONSOLE_COOKIE), asking each console region in turn. Main thread; `clock`,
// `preferences` and `tokens` outlive the service.
class QwenService final : public core::ProviderUsageService {
public:
    QwenService(base::Clock& clock, base::Preferences& preferences, QwenHosts hosts = {},
                QwenSECTokens* tokens = nullptr);

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    // "cn" in "QM.qwen.region" asks China mainland first; anything else the international
    // console first.
    static QList<QwenConsole::Region> regionOrder(const base::Preferences& preferences);
    static core::ProviderFetchOutcome outcome(const QJsonObject& payload, base::Instant now);
    static std::optional<core::ProviderMeter> meter(const QwenConsole::Window& window,
                                                    const QJsonObject& quota);
    // "12k", "1.2k", "42".
    static QString compactCount(double value);
    static core::ProviderConnectionState failureState(const QString& code, const QString& message);

private:
    base::Clock& m_clock;             // the application's clock
    base::Preferences& m_preferences; // the application's preferences
    const QwenHosts m_hosts;
    QwenSECTokens& m_tokens;
    const keys::APIKeyStore m_cookieStore = keys::APIKeyStore::forTool(core::ToolID::Qwen);
};

} // namespace quillmere::providers::qwen
