#pragma once

#include <memory>

namespace quillmere::services {
class NotificationDiagnosticsService;
}
namespace quillmere::system {
class UserNotificationCenter;
}

namespace quillmere::testing {

// Notification diagnostics on a desktop whose notification service runs: every notice handed
// to it goes straight into `center`, which must outlive it.
std::unique_ptr<services::NotificationDiagnosticsService>
diagnosticsPostingTo(system::UserNotificationCenter& center);

} // namespace quillmere::testing
