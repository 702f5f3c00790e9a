#pragma once

#include "base/CancellationToken.h"
#include "system/NotificationRequest.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace quillmere::base {
class Clock;
}

namespace quillmere::system {

// Keeps notification requests until their delivery date and announces each when it falls due,
// by `clock`. With a file path, the pending requests are kept in that JSON file (written
// atomically on every change) so that requests outlive the program: a new scheduler on the
// same file announces, soon after it is created, every request that fell due meanwhile.
//
// Main thread. `clock` must outlive the scheduler.
class NotificationScheduler : public QObject {
    Q_OBJECT

public:
    // An empty `filePath` keeps the requests in memory only.
    NotificationScheduler(base::Clock& clock, QString filePath, QObject* parent = nullptr);
    ~NotificationScheduler() override;

    // Replaces a pending request with the same identifier. REQUIRES: a delivery date.
    void schedule(const NotificationRequest& request);
    void remove(const QStringList& identifiers);
    QList<NotificationRequest> pending() const { return m_pending; }

Q_SIGNALS:
    void due(const quillmere::system::NotificationRequest& request);

private:
    void load();
    void save() const;
    void plan();
    QCoro::Task<> wake(double seconds, base::CancellationToken cancel);
    void fireDue();

    base::Clock& m_clock; // the application's clock, which outlives every scheduler
    const QString m_filePath;
    QList<NotificationRequest> m_pending; // by delivery date, then in the order added
    base::CancellationToken m_wakeCancel;
};

} // namespace quillmere::system
