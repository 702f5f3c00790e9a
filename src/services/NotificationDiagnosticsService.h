#pragma once

namespace quillmere::system {
struct NotificationRequest;
class UserNotificationCenter;
} // namespace quillmere::system

namespace quillmere::services {

// Hands the program's own notices to the desktop's notification center. The desktop asks no
// permission for notices, so a request is added at once. Main thread.
class NotificationDiagnosticsService {
public:
    static NotificationDiagnosticsService& shared();

    // The center requests go to; the program sets it at start and clears it before the center
    // goes away. Without one, requests are dropped.
    void setNotificationCenter(system::UserNotificationCenter* center) { m_center = center; }
    system::UserNotificationCenter* notificationCenter() const { return m_center; }
    // Adds `request` to the center; a failure to add is logged, not reported.
    void deliver(const system::NotificationRequest& request);

private:
    system::UserNotificationCenter* m_center = nullptr;
};

} // namespace quillmere::services
