#include "system/RecordingNotificationCenter.h"

#include "base/Clock.h"

namespace quillmere::system {

RecordingNotificationCenter::RecordingNotificationCenter(base::Clock& clock)
    : m_clock(clock)
    , m_scheduler(clock, QString())
{
    QObject::connect(&m_scheduler, &NotificationScheduler::due, &m_scheduler,
                     [this](const NotificationRequest& request) { deliver(request); });
}

QCoro::Task<TaskStatus> RecordingNotificationCenter::add(NotificationRequest request)
{
    m_added.append(request);
    if (!m_failure.isEmpty()) {
        co_return base::Status::failure(m_failure);
    }
    if (request.identifier.isEmpty()) {
        co_return base::Status::failure(QStringLiteral("A notification needs an identifier."));
    }
    m_scheduler.remove({request.identifier});
    if (request.deliveryDate && *request.deliveryDate > m_clock.now()) {
        m_scheduler.schedule(request);
    } else {
        deliver(request);
    }
    co_return base::Status::success();
}

void RecordingNotificationCenter::removePendingRequests(const QStringList& identifiers)
{
    m_scheduler.remove(identifiers);
}

void RecordingNotificationCenter::removeDeliveredNotifications(const QStringList& identifiers)
{
    m_delivered.removeIf(
        [&](const NotificationRequest& shown) { return identifiers.contains(shown.identifier); });
}

QList<NotificationRequest> RecordingNotificationCenter::pendingRequests() const
{
    return m_scheduler.pending();
}

QList<NotificationRequest> RecordingNotificationCenter::deliveredNotifications() const
{
    return m_delivered;
}

void RecordingNotificationCenter::deliver(const NotificationRequest& request)
{
    removeDeliveredNotifications({request.identifier});
    m_delivered.append(request);
}

} // namespace quillmere::system
