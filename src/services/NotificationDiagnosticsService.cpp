/*
 * Passes a notice to the notification center as detached work, so the caller neither waits nor
 * learns the outcome.
 */
#include "services/NotificationDiagnosticsService.h"

#include "base/Detached.h"
#include "system/NotificationRequest.h"
#include "system/UserNotificationCenter.h"

#include <QLoggingCategory>

namespace quillmere::services {

namespace {

Q_LOGGING_CATEGORY(lcNotificationDelivery, "quillmere.notifications")

} // namespace

NotificationDiagnosticsService& NotificationDiagnosticsService::shared()
{
    static NotificationDiagnosticsService service;
    return service;
}

void NotificationDiagnosticsService::deliver(const system::NotificationRequest& request)
{
    // Read once: replacing the center later does not redirect a request already handed over.
    system::UserNotificationCenter* center = m_center;
    if (!center) {
        return;
    }
    // The request is captured by value because the caller's reference may end before the detached
    // work does.
    base::startDetached([center, request]() -> QCoro::Task<> {
        system::NotificationRequest added = request;
        const system::TaskStatus outcome = co_await center->add(std::move(added));
        if (!outcome.status) {
            qCWarning(lcNotificationDelivery) << outcome.status.message();
        }
    });
}

} // namespace quillmere::services
