/*
 * Keeps a cached answer to whether the desktop can show notices, and posts notices through the
 * center. The answer comes from a probe, run at construction, when the program becomes active and
 * on each permission request. A fresh grant raises m_answerGeneration, by which a refresh begun
 * earlier learns that its reading is stale. post() asks for permission first only while the status
 * is undetermined and onboarding does not ask, then hands the notice over whatever the answer. The
 * service may be deleted during a wait, so methods check a QPointer before touching members again.
 */
#include "system/NotificationDiagnosticsService.h"

#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Logging.h"
#include "base/NextSignal.h"
#include "system/NotificationRequest.h"
#include "system/UserNotificationCenter.h"

#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>

namespace quillmere::system {

namespace {

Q_LOGGING_CATEGORY(lcNotificationDelivery, "quillmere.notifications")

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");

void notificationsLine(const QString& message)
{
    base::consoleLine(u"🔔", u"Notifications", message);
}

QCoro::Task<bool> sessionBusHasNotificationService()
{
    // NameHasOwner starts nothing: a service the bus would launch on demand reads as absent until
    // it runs.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << kNotificationsService;
    const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(call, 5000);
    // A call unanswered after 5000 ms comes back as an error message, so a time-out reads as false
    // like any other failure.
    co_return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
        reply.arguments().constFirst().toBool();
}

} // namespace

NotificationDiagnosticsService& NotificationDiagnosticsService::shared()
{
    static NotificationDiagnosticsService service;
    return service;
}

// An empty `probe` selects the session-bus check. The first refresh is only started here, so the
// status may still be its initial value when the constructor returns.
NotificationDiagnosticsService::NotificationDiagnosticsService(ServiceProbe probe, QObject* parent)
    : QObject(parent)
    , m_probe(probe ? std::move(probe) : ServiceProbe(sessionBusHasNotificationService))
{
    QPointer<NotificationDiagnosticsService> self(this);
    base::startDetached([self]() -> QCoro::Task<> {
        if (self) {
            co_await self->refreshAuthorizationStatus(false);
        }
    });
    // A service started or stopped while we were in the background is noticed on return.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Skipped in a program without a QGuiApplication, where the cast gives null.
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [self](Qt::ApplicationState state) {
                    if (state != Qt::ApplicationActive || !self) {
                        return;
                    }
                    base::startDetached([self]() -> QCoro::Task<> {
                        if (self) {
                            co_await self->refreshAuthorizationStatus(false);
                        }
                    });
                });
    }
}

NotificationDiagnosticsService::~NotificationDiagnosticsService() = default;

// Takes a plain int, so a number outside the enum still gets a text.
QString NotificationDiagnosticsService::statusText(int status)
{
    switch (status) {
    case 0:
        return QStringLiteral("Not determined (never asked)");
    case 1:
        return QStringLiteral("Denied");
    case 2:
        return QStringLiteral("Authorized");
    case 3:
        return QStringLiteral("Provisional");
    case 4:
        return QStringLiteral("Ephemeral");
    default:
        return QStringLiteral("Unknown");
    }
}

void NotificationDiagnosticsService::setAuthorizationStatus(AuthorizationStatus status)
{
    // Refreshes repeat often; listeners hear only of a real change.
    if (m_authorizationStatus == status) {
        return;
    }
    m_authorizationStatus = status;
    Q_EMIT authorizationStatusChanged();
}

void NotificationDiagnosticsService::record(LastResult result)
{
    // Result and time are both set before the signal, so a listener reads a matching pair.
    m_lastResult = std::move(result);
    m_lastEventAt = (m_clock ? m_clock : &base::Clock::system())->now();
    Q_EMIT lastResultChanged();
}

QCoro::Task<> NotificationDiagnosticsService::refreshAuthorizationStatus(bool keepingFreshGrant)
{
    QPointer<NotificationDiagnosticsService> self(this);
    // Noted before the probe. If a grant raises the counter from 3 to 4 during the wait, the
    // comparison below finds 3 and drops this older reading.
    const qint64 generation = m_answerGeneration;
    const bool running = co_await m_probe();
    if (!self) {
        co_return;
    }
    // A reading gives one of these two: a stopped service counts as undetermined, not as denied.
    const AuthorizationStatus read =
        running ? AuthorizationStatus::authorized : AuthorizationStatus::notDetermined;
    const QString readText = statusText(static_cast<int>(read));
    if (generation != m_answerGeneration) {
        notificationsLine(QStringLiteral("Status refresh dropped: read %1 but it was issued "
                                         "before a newer permission answer.")
                              .arg(readText));
        co_return;
    }
    // Just after a grant, a probe that finds no service does not undo it. Refreshes at start and
    // on return pass false, so they do let the status fall back.
    if (read == AuthorizationStatus::notDetermined && keepingFreshGrant) {
        notificationsLine(QStringLiteral("Status refresh kept the fresh grant: settings still "
                                         "read Not determined right after Allow."));
        co_return;
    }
    setAuthorizationStatus(read);
    // The desktop shows alerts with sound where it can: both read as enabled (2) or not (0).
    const int setting = running ? 2 : 0;
    // One arg() fills both %2 places: with the service running the line ends in "alertSetting=2
    // soundSetting=2".
    const QString line = QStringLiteral("Status refresh: %1 | alertSetting=%2 soundSetting=%2")
                             .arg(readText)
                             .arg(setting);
    // Windows that watch the permission read it every 1.5 s: only a change is worth a line.
    if (line != m_lastRefreshLine) {
        m_lastRefreshLine = line;
        notificationsLine(line);
    }
}

QCoro::Task<> NotificationDiagnosticsService::requestAuthorization(int /*options*/,
                                                                   bool recordResult)
{
    QPointer<NotificationDiagnosticsService> self(this);
    // Nothing asks the user on this desktop: the answer is whether notices can be shown.
    const bool granted = co_await m_probe();
    if (!self) {
        co_return;
    }
    notificationsLine(QStringLiteral("requestAuthorization granted=%1")
                          .arg(granted ? QStringLiteral("true") : QStringLiteral("false")));
    // authorizeForProviderAlerts() passes false, so its question leaves the last recorded result
    // alone.
    if (recordResult) {
        record({granted ? LastResult::Kind::authGranted : LastResult::Kind::authDenied, {}});
    }
    if (granted && m_authorizationStatus != AuthorizationStatus::authorized &&
        m_authorizationStatus != AuthorizationStatus::provisional) {
        // Raised before the status changes, so refreshes already waiting on the probe are dropped.
        // The refresh below starts afterwards, notes the new number and stays valid. A grant that
        // changes nothing leaves the counter as it is.
        ++m_answerGeneration;
        setAuthorizationStatus(AuthorizationStatus::authorized);
    }
    co_await refreshAuthorizationStatus(granted);
}

QCoro::Task<NotificationDiagnosticsService::AuthorizationStatus>
NotificationDiagnosticsService::authorizeForProviderAlerts()
{
    QPointer<NotificationDiagnosticsService> self(this);
    if (m_providerAlertPending) {
        // Later callers ask nothing themselves: they wake on the signal and read the status the
        // first caller's request left.
        co_await base::nextSignal(this, &NotificationDiagnosticsService::providerAlertAnswered);
    } else {
        m_providerAlertPending = true;
        co_await requestAuthorization(kAlert | kSound, false);
        if (!self) {
            co_return AuthorizationStatus::notDetermined;
        }
        // Cleared before the signal: a woken caller that asks again then starts a new request
        // instead of waiting for a signal already sent.
        m_providerAlertPending = false;
        Q_EMIT providerAlertAnswered();
    }
    co_return self ? m_authorizationStatus : AuthorizationStatus::notDetermined;
}

QCoro::Task<>
NotificationDiagnosticsService::post(system::NotificationRequest request,
                                     std::function<void(const base::Status&)> completion)
{
    QPointer<NotificationDiagnosticsService> self(this);
    // The status kept up to date at start and on every return to the program stands for the
    // settings: no bus round trip per notice.
    if (m_authorizationStatus == AuthorizationStatus::notDetermined && !onboardingAsksFirst()) {
        // Several notices posted at once share one request here, and each goes on to the center
        // afterwards.
        co_await authorizeForProviderAlerts();
        if (!self) {
            co_return;
        }
    }
    // Added whatever the answer: the center reports what it could not show.
    system::UserNotificationCenter* center = m_center;
    base::Status outcome = base::Status::failure(
        QStringLiteral("No notification center is set up to show the notice."));
    if (center) {
        // From here on only locals are used, so no check of `self` follows, and `completion` is
        // called even if the service went away during the wait.
        const system::TaskStatus added = co_await center->add(std::move(request));
        outcome = added.status;
    }
    if (!outcome) {
        qCWarning(lcNotificationDelivery) << outcome.message();
    }
    if (completion) {
        completion(outcome);
    }
}

void NotificationDiagnosticsService::deliver(const system::NotificationRequest& request)
{
    QPointer<NotificationDiagnosticsService> self(this);
    base::startDetached([self, request]() -> QCoro::Task<> {
        if (self) {
            // The closure's copy is const inside the lambda, so a second one is made that can be
            // moved into post().
            system::NotificationRequest posted = request;
            co_await self->post(std::move(posted));
        }
    });
}

void NotificationDiagnosticsService::openNotificationSettings()
{
    notificationsLine(QStringLiteral("Notification settings are in the desktop's own settings; "
                                     "nothing was opened."));
}

} // namespace quillmere::system
