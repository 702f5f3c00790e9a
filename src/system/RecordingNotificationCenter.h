#pragma once

#include "system/NotificationScheduler.h"
#include "system/UserNotificationCenter.h"

#include <QList>

namespace quillmere::base {
class Clock;
}

namespace quillmere::system {

// A UserNotificationCenter for tests: records every request added and "shows" a request by
// moving it to the delivered list, at once or when `clock` reaches its delivery date. Pending
// requests live in memory only. failWith() makes add() fail with the sentence. Main thread;
// `clock` must outlive the center.
class RecordingNotificationCenter final : public UserNotificationCenter {
public:
    explicit RecordingNotificationCenter(base::Clock& clock);

    QCoro::Task<TaskStatus> add(NotificationRequest request) override;
    void removePendingRequests(const QStringList& identifiers) override;
    void removeDeliveredNotifications(const QStringList& identifiers) override;
    QList<NotificationRequest> pendingRequests() const override;
    QList<NotificationRequest> deliveredNotifications() const override;

    // Every request passed to add(), in order, including refused ones.
    const QList<NotificationRequest>& added() const { return m_added; }
    // An empty sentence makes add() work again.
    void failWith(const QString& sentence) { m_failure = sentence; }

private:
    void deliver(const NotificationRequest& request);

    base::Clock& m_clock; // the test's clock, which outlives the center
    NotificationScheduler m_scheduler;
    QList<NotificationRequest> m_added;
    QList<NotificationRequest> m_delivered;
    QString m_failure;
};

} // namespace quillmere::system
