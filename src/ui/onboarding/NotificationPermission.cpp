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

DesktopNotificationPermission::DesktopNotificationPermission(QObject* parent)
    : NotificationPermission(parent)
{
    // One reading of the desktop's notification service for the whole program: what the
    // onboarding windows show is what provider alerts go by.
    connect(&services::NotificationDiagnosticsService::shared(),
            &services::NotificationDiagnosticsService::authorizationStatusChanged, this,
            [this] { Q_EMIT authorizationStatusChanged(authorizationStatus()); });
}

int DesktopNotificationPermission::authorizationStatus() const
{
    return static_cast<int>(
        services::NotificationDiagnosticsService::shared().authorizationStatus());
}

QCoro::Task<> DesktopNotificationPermission::refreshAuthorizationStatus(bool keepingFreshGrant)
{
    co_await services::NotificationDiagnosticsService::shared().refreshAuthorizationStatus(
        keepingFreshGrant);
}

QCoro::Task<> DesktopNotificationPermission::requestAuthorization(int options, bool recordResult)
{
    co_await services::NotificationDiagnosticsService::shared().requestAuthorization(options,
                                                                                     recordResult);
}

void DesktopNotificationPermission::openNotificationSettings()
{
    services::NotificationDiagnosticsService::shared().openNotificationSettings();
}

} // namespace quillmere::ui::onboarding
