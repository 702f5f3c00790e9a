#pragma once

#include "base/Instant.h"
#include "base/Status.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::base {
class Clock;
}
namespace quillmere::system {
struct NotificationRequest;
class UserNotificationCenter;

// The one place that knows whether notices can be shown, and through which every notice of the
// program is posted. The desktop asks no permission: a running notification service
// (org.freedesktop.Notifications on the session bus) reads as authorized, none as not
// determined. Asking "permission" reads the bus again; several alerts waiting on one question
// share it. Main thread; one process-wide instance.
class NotificationDiagnosticsService : public QObject {
    Q_OBJECT

public:
    // The platform's values, kept for the views and the logs.
    enum class AuthorizationStatus {
        notDetermined = 0,
        denied = 1,
        authorized = 2,
        provisional = 3,
        ephemeral = 4,
    };
    struct LastResult {
        enum class Kind { none, authNotDetermined, authDenied, authGranted, testSent, testFailed };
        Kind kind = Kind::none;
        QString message; // testFailed only

        bool operator==(const LastResult&) const = default;
    };
    // Option bits of requestAuthorization.
    static constexpr int kBadge = 1;
    static constexpr int kSound = 2;
    static constexpr int kAlert = 4;

    // Whether a notification service runs now; answered asynchronously.
    using ServiceProbe = std::function<QCoro::Task<bool>()>;

    static NotificationDiagnosticsService& shared();
    // `probe` empty: asks the session bus. Starts one status read.
    explicit NotificationDiagnosticsService(ServiceProbe probe = {}, QObject* parent = nullptr);
    ~NotificationDiagnosticsService() override;

    // The center requests go to; the program sets it at start and clears it before the center
    // goes away. Without one, requests are dropped.
    void setNotificationCenter(system::UserNotificationCenter* center) { m_center = center; }
    system::UserNotificationCenter* notificationCenter() const { return m_center; }
    // Posts `request` without waiting; a failure to add is logged, not reported.
    void deliver(const system::NotificationRequest& request);

    AuthorizationStatus authorizationStatus() const { return m_authorizationStatus; }
    const LastResult& lastResult() const { return m_lastResult; }
    std::optional<base::Instant> lastEventAt() const { return m_lastEventAt; }
    qint64 answerGeneration() const { return m_answerGeneration; }

    // Reads the status again; a read begun before a newer answer is dropped, and with
    // `keepingFreshGrant` a "not determined" read does not undo a grant.
    QCoro::Task<> refreshAuthorizationStatus(bool keepingFreshGrant);
    QCoro::Task<> requestAuthorization(int options, bool recordResult);
    // Posts `request`, asking first when the status is not determined and onboarding does not
    // want to ask itself. `completion` (optional) gets the adding outcome.
    QCoro::Task<> post(system::NotificationRequest request,
                       std::function<void(const base::Status&)> completion = {});
    // Starts or joins the one shared question for provider alerts; the status after it.
    QCoro::Task<AuthorizationStatus> authorizeForProviderAlerts();
    // Nothing to open on this desktop: notification settings belong to the desktop's own
    // control centre. Writes a console line saying so.
    void openNotificationSettings();

    // Replaced by onboarding: true while it wants to ask first.
    std::function<bool()> onboardingAsksFirst = [] { return false; };
    // The clock stamping lastEventAt; the system clock unless a test sets another.
    void setClock(base::Clock* clock) { m_clock = clock; }

    static QString statusText(int status);

Q_SIGNALS:
    void authorizationStatusChanged();
    void lastResultChanged();
    void providerAlertAnswered();

private:
    void setAuthorizationStatus(AuthorizationStatus status);
    void record(LastResult result);

    ServiceProbe m_probe;
    system::UserNotificationCenter* m_center = nullptr;
    base::Clock* m_clock = nullptr;
    AuthorizationStatus m_authorizationStatus = AuthorizationStatus::notDetermined;
    LastResult m_lastResult;
    std::optional<base::Instant> m_lastEventAt;
    qint64 m_answerGeneration = 0;
    QString m_lastRefreshLine; // the last "Status refresh" line written
    // A provider-alert question is in flight; later callers wait for providerAlertAnswered.
    bool m_providerAlertPending = false;
};

} // namespace quillmere::system
