#include "platform/SystemEventCoordinator.h"

#include "base/Broadcasts.h"
#include "base/Clock.h"
#include "base/Logging.h"

#include <QDBusConnection>
#include <QNetworkInformation>

namespace quillmere::platform {

namespace {

constexpr double kWakeSettleSeconds = 3;
const QString kComponent = QStringLiteral("SystemEventCoordinator");

// Only a known disconnection counts as down: an unknown state must not hold refreshes back.
bool isUsable(QNetworkInformation::Reachability reachability)
{
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

} // namespace

SystemEventCoordinator::SystemEventCoordinator(base::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{
}

SystemEventCoordinator& SystemEventCoordinator::shared()
{
    static SystemEventCoordinator coordinator(base::Clock::system());
    return coordinator;
}

void SystemEventCoordinator::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    // D-Bus signals can only be connected by slot name.
    QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(onPrepareForSleep(bool)));
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    handlePathUpdate(isUsable(reachability));
                });
    }
    restartPathMonitor();
}

QCoro::Task<> SystemEventCoordinator::handleWake()
{
    base::consoleLine(kComponent,
                      QStringLiteral("System woke from sleep, settling 3s before broadcasting"));
    restartPathMonitor();
    // Posted whether the wait ran its course or was cut short: no wake goes unannounced.
    // Nothing after the wait touches `this`.
    co_await m_clock.sleep(kWakeSettleSeconds);
    base::Broadcasts::instance().post(base::kSystemDidWake);
}

void SystemEventCoordinator::handlePathUpdate(bool usable)
{
    const bool wasUp = !m_offlineSince.has_value();
    if (usable) {
        m_offlineSince.reset();
        if (!wasUp) {
            base::consoleLine(kComponent, QStringLiteral("Network came back online, broadcasting"));
            base::Broadcasts::instance().post(base::kNetworkDidBecomeAvailable);
        }
        return;
    }
    if (wasUp) {
        m_offlineSince = m_clock.now();
        base::consoleLine(kComponent, QStringLiteral("Network went offline"));
    }
}

void SystemEventCoordinator::onPrepareForSleep(bool sleeping)
{
    if (!sleeping) {
        handleWake();
    }
}

// QNetworkInformation keeps itself current; after a sleep its present state is read again, as
// a fresh monitor would report it.
void SystemEventCoordinator::restartPathMonitor()
{
    if (const QNetworkInformation* information = QNetworkInformation::instance()) {
        handlePathUpdate(isUsable(information->reachability()));
    }
}

} // namespace quillmere::platform
