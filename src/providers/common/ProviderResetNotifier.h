#pragma once

#include "core/ToolID.h"
#include "insights/ProviderResetTransitionTracker.h"

#include <QHash>
#include <QList>
#include <QString>

namespace quillmere::accounts {
class AccountPreferences;
}
namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::core {
class ToolProvider;
}
namespace quillmere::providers::codex {
struct CodexRateLimits;
}
namespace quillmere::system {
class NotificationDiagnosticsService;
}

namespace quillmere::providers {

// Announces "<Name> is available again" once a tool whose limit was full can be used again.
// Every tool but Codex is judged by its usage percent (full at 100, announced below 99); Codex
// by its windows' reset instants. "QM.notifyOnProviderReset" (on when unset) switches the
// announcements; while it is off the memory is still kept, so turning it on never announces an
// old reset. The memory lives in the process only. Announcements go out through the
// notification diagnostics, which asks for permission first when it was never asked. Main
// thread; everything in the environment must outlive the notifier.
class ProviderResetNotifier {
public:
    struct Environment {
        base::Preferences* preferences = nullptr;
        accounts::AccountPreferences* accountPreferences = nullptr;
        system::NotificationDiagnosticsService* diagnostics = nullptr;
        base::Clock* clock = nullptr;
    };

    explicit ProviderResetNotifier(Environment environment);

    // Every widget publish pass, with all tool view models in tool order.
    void observeProviders(const QList<const core::ToolProvider*>& providers);
    // The primary Codex account's limits of a fresh reading taken at `at`.
    void observeCodex(const providers::codex::CodexRateLimits& limits, base::Instant at);

    bool isEnabled() const;
    // Hands the announcement of `tool` to the diagnostics; the outcome is not examined.
    void post(core::ToolID tool);
    // The name the announcement gives `tool`: "Cursor · Work" with the primary account's label.
    QString announcedName(core::ToolID tool) const;

private:
    Environment m_environment;
    QHash<QString, bool> m_wasMaxed; // tool raw value → full and not announced yet
    insights::ProviderResetTransitionTracker m_authoritativeTracker;
};

} // namespace quillmere::providers
