/*
 * Passes the onboarding windows' questions about the notification permission on to the one shared
 * NotificationDiagnosticsService and keeps no status of its own. Requests and refreshes await the
 * service, and its change signal is sent on with the status read afresh.
 */
#include "ui/onboarding/NotificationPermission.h"

#include "system/NotificationDiagnosticsService.h"

namespace quillmere::ui::onboarding {

// Ephemeral is what sets this apart from isNotificationGranted: status 4 hides the notifications
// page's button but does not move the flow on.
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
    // Made on the first call and never deleted, so a reference handed out stays valid until the
    // program ends.
    static DesktopNotificationPermission* const permission = new DesktopNotificationPermission();
    return *permission;
}

DesktopNotificationPermission::DesktopNotificationPermission(QObject* parent)
    : NotificationPermission(parent)
{
    // One reading of the desktop's notification service for the whole program: what the
    // onboarding windows show is what provider alerts go by.
    connect(&system::NotificationDiagnosticsService::shared(),
            &system::NotificationDiagnosticsService::authorizationStatusChanged, this,
            [this] { Q_EMIT authorizationStatusChanged(authorizationStatus()); });
}

int DesktopNotificationPermission::authorizationStatus() const
{
    // The number passes through unchanged, so the service's enum has to keep the values in
    // notificationStatus.
    return static_cast<int>(system::NotificationDiagnosticsService::shared().authorizationStatus());
}

QCoro::Task<> DesktopNotificationPermission::refreshAuthorizationStatus(bool keepingFreshGrant)
{
    co_await system::NotificationDiagnosticsService::shared().refreshAuthorizationStatus(
        keepingFreshGrant);
}

QCoro::Task<> DesktopNotificationPermission::requestAuthorization(int options, bool recordResult)
{
    co_await system::NotificationDiagnosticsService::shared().requestAuthorization(options,
                                                                                   recordResult);
}

void DesktopNotificationPermission::openNotificationSettings()
{
    system::NotificationDiagnosticsService::shared().openNotificationSettings();
}

} // namespace quillmere::ui::onboarding
