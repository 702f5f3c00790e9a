#pragma once

#include "base/Instant.h"
#include "providers/qwen/QwenConsole.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::qwen {

// The "sec_token" the console gateway wants beside the cookie, per cookie and region, cached
// in memory only: a token for 1800 s, a failure for 300 s. Calls for one key are not merged;
// the entry written last wins. Main thread; `clock` outlives the cache.
class QwenSECTokens {
public:
    static constexpr double kTokenSeconds = 1800.0;
    static constexpr double kFailureSeconds = 300.0;

    explicit QwenSECTokens(base::Clock& clock, QwenHosts hosts = {});

    static QwenSECTokens& shared();

    // Never fails: every problem ends in nullopt.
    QCoro::Task<std::optional<QString>> token(QString cookie, QwenConsole::Region region,
                                              bool forceRefresh);
    // The session check: the coding-plan page, then the user-info answer.
    static QCoro::Task<std::optional<QString>> resolve(QString cookie, QwenConsole::Region region,
                                                       QwenHosts hosts);

private:
    struct Entry {
        std::optional<QString> token;
        base::Instant resolvedAt;
    };

    base::Clock& m_clock; // the application's clock
    const QwenHosts m_hosts;
    QHash<QString, Entry> m_cache;
};

} // namespace quillmere::providers::qwen
