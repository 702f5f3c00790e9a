#pragma once

#include "system/NotificationScheduler.h"
#include "system/UserNotificationCenter.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::system {

// Desktop notifications through org.freedesktop.Notifications on `bus`. Each request
// identifier maps to the server's notification id, so a request with the identifier of a
// shown notice replaces it (replaces_id). Titles and bodies are plain text: the body is sent
// with &, < and > escaped, since servers read it as markup. A subtitle becomes the body's
// first line. A request that plays a sound names the sound theme's message sound (hint
// "sound-name"); a silent one asks for none ("suppress-sound"). Requests with a future
// delivery date wait in a NotificationScheduler kept in `pendingPath` (by default
// "pending-notifications.json" in the support folder), so they fire after a restart too. A
// notice leaves the delivered list when the server reports it closed.
//
// Main thread. `clock` must outlive the center.
class FreedesktopNotificationCenter final : public QObject, public UserNotificationCenter {
    Q_OBJECT

public:
    FreedesktopNotificationCenter(base::Clock& clock, QString pendingPath = defaultPendingPath(),
                                  QDBusConnection bus = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);

    static QString defaultPendingPath();

    // Asked as each notice falls due, whether now or at its delivery date: false holds the
    // notice back, which then counts as handled and is never shown. Without one, every notice
    // shows.
    using PresentationFilter = std::function<bool(const NotificationRequest&)>;
    void setPresentationFilter(PresentationFilter filter) { m_presents = std::move(filter); }

    QCoro::Task<TaskStatus> add(NotificationRequest request) override;
    void removePendingRequests(const QStringList& identifiers) override;
    void removeDeliveredNotifications(const QStringList& identifiers) override;
    QList<NotificationRequest> pendingRequests() const override;
    QList<NotificationRequest> deliveredNotifications() const override;

private Q_SLOTS:
    // Connected by name: Qt DBus offers no pointer-to-member form for bus signals.
    void handleNotificationClosed(uint id, uint reason);

private:
    struct Shown {
        NotificationRequest request;
        uint id = 0;
    };

    QCoro::Task<TaskStatus> present(NotificationRequest request);

    base::Clock& m_clock; // the application's clock, which outlives the center
    QDBusConnection m_bus;
    NotificationScheduler m_scheduler;
    PresentationFilter m_presents;
    QList<Shown> m_shown; // in the order shown
};

} // namespace quillmere::system
