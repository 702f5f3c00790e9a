#pragma once

#include <memory>

namespace quillmere::system {
class NotificationDiagnosticsService;
class UserNotificationCenter;
} // namespace quillmere::system

namespace quillmere::testing {

// Notification diagnostics on a desktop whose notification service runs: every notice handed
// to it goes straight into `center`, which must outlive it.
std::unique_ptr<system::NotificationDiagnosticsService>
diagnosticsPostingTo(system::UserNotificationCenter& center);

} // namespace quillmere::testing
