#include "ui/onboarding/NotificationPermission.h"

#include "services/NotificationDiagnosticsService.h"

namespace quillmere::ui::onboarding {

bool isNotificationOn(int status)
{
    return status == notificationStatus::kAuthorized ||
           status == notificationStatus::kProvisional || status == notificationStatus::kEphemeral;
}

bool isNotificationGranted(int status)
{
    return status == notificationStatus::kAuthorized || status == notificationStatus::kProvisional;
}

NotificationPermission& NotificationPermission::shared()
{
    static DesktopNotificationPermission* const permission = new DesktopNotificationPermission();
    return *permission;
}

QCoro::Task<> DesktopNotificationPermission::refreshAuthorizationStatus(bool /*keepingFreshGrant*/)
{
    const bool hasCenter =
        services::NotificationDiagnosticsService::shared().notificationCenter() != nullptr;
    setStatus(hasCenter ? notificationStatus::kAuthorized : notificationStatus::kNotDetermined);
    co_return;
}

QCoro::Task<> DesktopNotificationPermission::requestAuthorization(int /*options*/,
                                                                  bool /*recordResult*/)
{
    // Nothing to ask: the answer is whether a center is there.
    co_await refreshAuthorizationStatus(false);
}

void DesktopNotificationPermission::setStatus(int status)
{
    if (m_status == status) {
        return;
    }
    m_status = status;
    Q_EMIT authorizationStatusChanged(status);
}

} // namespace quillmere::ui::onboarding
