#pragma once

#include "base/Instant.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace quillmere::accounts {
class AccountDiscoveryService;
}
namespace quillmere::activity {
class ActivityStore;
}
namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::platform {
class PowerBudget;
class ProcessTree;
} // namespace quillmere::platform
namespace quillmere::providers::claude {
class KeychainService;
}
namespace quillmere::system {
class ChildProcessGuard;
}
namespace quillmere::widgets::publisher {
class WidgetSnapshotPublisher;
}

namespace quillmere::ui::settings {

// What the diagnostics report reads. Every pointer may be null (its lines then read their
// fallback); what is set must outlive the report's task. forProgram() gives the running
// program's services.
struct DiagnosticsSources {
    app::AppViewModel* app = nullptr;
    widgets::publisher::WidgetSnapshotPublisher* publisher = nullptr;
    providers::claude::KeychainService* keychain = nullptr;
    accounts::AccountDiscoveryService* discovery = nullptr;
    activity::ActivityStore* activity = nullptr;
    base::Preferences* preferences = nullptr;
    const platform::ProcessTree* processTree = nullptr;
    const system::ChildProcessGuard* processGuard = nullptr;
    const platform::PowerBudget* powerBudget = nullptr;
    const base::Clock* clock = nullptr; // the system clock when null
    QString home;                       // the user's home when empty
    QString osReleasePath = QStringLiteral("/etc/os-release");
    QString appPath; // /proc/self/exe's target when empty
    // When the phone-token keyring job in flight started; none while none runs.
    std::function<std::optional<base::Instant>()> vaultJobStartedAt;
    std::chrono::milliseconds probeDeadline{3000};

    // The running program's services, around `app`.
    static DiagnosticsSources forProgram(app::AppViewModel& app);
};

} // namespace quillmere::ui::settings
