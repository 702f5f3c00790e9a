#pragma once

#include <QCoroTask>
#include <QObject>

namespace quillmere::ui::onboarding {

// The notification permission as the onboarding windows see it. Status values follow the
// platform's numbering; any other value is unknown.
namespace notificationStatus {
constexpr int kNotDetermined = 0;
constexpr int kDenied = 1;
constexpr int kAuthorized = 2;
constexpr int kProvisional = 3;
constexpr int kEphemeral = 4;
constexpr int kAlertSoundBadge = 7; // the options every onboarding request asks for
} // namespace notificationStatus

// Authorized, provisional or ephemeral: notices are shown.
bool isNotificationOn(int status);
// Authorized or provisional: what counts as the user granting permission.
bool isNotificationGranted(int status);

// Reads, asks for and opens the settings of the notification permission. The onboarding windows
// go through this alone. Main thread.
class NotificationPermission : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The program's: it follows the desktop's notification service.
    static NotificationPermission& shared();

    virtual int authorizationStatus() const = 0;
    // Reads the status again; a change emits authorizationStatusChanged.
    virtual QCoro::Task<> refreshAuthorizationStatus(bool keepingFreshGrant) = 0;
    // Asks for permission with `options`; with `recordResult` the answer becomes the status.
    virtual QCoro::Task<> requestAuthorization(int options, bool recordResult) = 0;
    // Opens the desktop's notification settings where it has them; nothing otherwise.
    virtual void openNotificationSettings() = 0;

Q_SIGNALS:
    void authorizationStatusChanged(int status);
};

// The desktop's permission, as the program's notification diagnostics read it: a running
// freedesktop notification service counts as authorized, none as not determined.
class DesktopNotificationPermission final : public NotificationPermission {
    Q_OBJECT

public:
    explicit DesktopNotificationPermission(QObject* parent = nullptr);

    int authorizationStatus() const override;
    QCoro::Task<> refreshAuthorizationStatus(bool keepingFreshGrant) override;
    QCoro::Task<> requestAuthorization(int options, bool recordResult) override;
    void openNotificationSettings() override;
};

} // namespace quillmere::ui::onboarding
