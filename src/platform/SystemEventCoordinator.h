#pragma once

#include "base/Instant.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::platform {

// Turns two system events into broadcasts: "QM.systemDidWake" 3 s after the computer wakes
// (logind's PrepareForSleep(false)), and "QM.networkDidBecomeAvailable" when the network comes
// back after an offline period (QNetworkInformation). Refresh code reads isOffline() and
// offlineSince() before it goes to the network. Lives on the main thread; call it there.
class SystemEventCoordinator : public QObject {
    Q_OBJECT

public:
    // `clock` must outlive the coordinator.
    explicit SystemEventCoordinator(base::Clock& clock, QObject* parent = nullptr);
    static SystemEventCoordinator& shared(); // the program's coordinator, on the system clock

    // Begins observing; a second call does nothing. Without a system bus or a network
    // information backend that source stays silent and the network counts as up.
    void start();

    bool isOffline() const { return m_offlineSince.has_value(); }
    // When the current offline period began; std::nullopt while the network is usable.
    std::optional<base::Instant> offlineSince() const { return m_offlineSince; }

    // What the system sources call; public so tests can play them.
    QCoro::Task<> handleWake();
    void handlePathUpdate(bool usable);

private Q_SLOTS:
    // Called by name from D-Bus.
    void onPrepareForSleep(bool sleeping);

private:
    void restartPathMonitor();

    base::Clock& m_clock;
    bool m_started = false;
    std::optional<base::Instant> m_offlineSince;
};

} // namespace quillmere::platform
