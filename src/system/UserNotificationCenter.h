#pragma once

#include "system/NotificationRequest.h"
#include "system/TaskStatus.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

namespace quillmere::system {

// Local notifications: requests shown at once or at their delivery date, the pending ones
// still waiting, and the delivered ones still on screen. Main thread.
class UserNotificationCenter {
public:
    virtual ~UserNotificationCenter();

    // Shows `request` now, or keeps it pending until its delivery date when that lies in the
    // future. A request with the identifier of a pending or shown one replaces it. Fails with a
    // sentence when the request has no identifier or the desktop cannot show it.
    virtual QCoro::Task<TaskStatus> add(NotificationRequest request) = 0;
    virtual void removePendingRequests(const QStringList& identifiers) = 0;
    virtual void removeDeliveredNotifications(const QStringList& identifiers) = 0;
    // Pending requests in delivery order; delivered ones in the order they were shown.
    virtual QList<NotificationRequest> pendingRequests() const = 0;
    virtual QList<NotificationRequest> deliveredNotifications() const = 0;
};

} // namespace quillmere::system
