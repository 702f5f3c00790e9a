#pragma once

#include "core/ProviderUsageService.h"

#include <QString>

#include <memory>

namespace quillmere::base {
class Clock;
}
namespace quillmere::providers::cursor {
class CursorSessionSource;
}

namespace quillmere::providers::cursor {

// Cursor's website, whose dashboard reports Grok Bot's allowance. Tests point both at a
// loopback server.
struct GrokBotHosts {
    QString web = QStringLiteral("https://cursor.com");
    QString origin = QStringLiteral("https://cursor.com");
};

// The Grok Bot tool: the weekly allowance of Grok inside Cursor, read from Cursor's dashboard
// with a pasted session and then Cursor's own. Keeps nothing between fetches. Main thread;
// `clock` outlives the service; a running fetch keeps the session source alive itself.
class GrokBotService final : public core::ProviderUsageService {
public:
    explicit GrokBotService(base::Clock& clock, GrokBotHosts hosts = {},
                            std::shared_ptr<cursor::CursorSessionSource> sessions = {});
    ~GrokBotService() override;

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    static constexpr QLatin1StringView kNoSessionSentence{
        "Sign into Cursor, or add a session in Settings."};

private:
    base::Clock& m_clock; // the application's clock
    const GrokBotHosts m_hosts;
    const std::shared_ptr<cursor::CursorSessionSource> m_sessions;
};

} // namespace quillmere::providers::cursor
