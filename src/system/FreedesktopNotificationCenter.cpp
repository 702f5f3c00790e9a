#include "system/FreedesktopNotificationCenter.h"

#include "base/Clock.h"
#include "base/Paths.h"
#include "system/Logging.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>
#include <QVariantMap>

namespace quillmere::system {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kCallTimeoutMs = 5000;
// The freedesktop sound theme's name for a new message: the desktop's usual notice sound.
const QString kSoundName = QStringLiteral("message-new-instant");

QString plainBody(const NotificationRequest& request)
{
    const QString text = request.subtitle.isEmpty()
                             ? request.body
                             : request.subtitle + QLatin1Char('\n') + request.body;
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return escaped;
}

// The sound choice as freedesktop notification hints: a named sound, or none at all.
QVariantMap soundHints(const NotificationRequest& request)
{
    if (request.playsSound) {
        return {{QStringLiteral("sound-name"), kSoundName}};
    }
    return {{QStringLiteral("suppress-sound"), true}};
}

} // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(base::Clock& clock,
                                                             QString pendingPath,
                                                             QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_bus(std::move(bus))
    , m_scheduler(clock, std::move(pendingPath))
{
    connect(&m_scheduler, &NotificationScheduler::due, this,
            [this](const NotificationRequest& request) {
                QCoro::connect(present(request), this, [](const TaskStatus& shown) {
                    if (!shown.status) {
                        qCWarning(lcSystem) << shown.status.message();
                    }
                });
            });
    m_bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(handleNotificationClosed(uint, uint)));
}

QString FreedesktopNotificationCenter::defaultPendingPath()
{
    return base::paths::supportFolder() + QStringLiteral("/pending-notifications.json");
}

QCoro::Task<TaskStatus> FreedesktopNotificationCenter::add(NotificationRequest request)
{
    if (request.identifier.isEmpty()) {
        co_return base::Status::failure(QStringLiteral("A notification needs an identifier."));
    }
    m_scheduler.remove({request.identifier});
    if (request.deliveryDate && *request.deliveryDate > m_clock.now()) {
        m_scheduler.schedule(request);
        co_return base::Status::success();
    }
    co_return co_await present(std::move(request));
}

void FreedesktopNotificationCenter::removePendingRequests(const QStringList& identifiers)
{
    m_scheduler.remove(identifiers);
}

void FreedesktopNotificationCenter::removeDeliveredNotifications(const QStringList& identifiers)
{
    for (qsizetype i = m_shown.size() - 1; i >= 0; --i) {
        if (!identifiers.contains(m_shown.at(i).request.identifier)) {
            continue;
        }
        QDBusMessage close = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                            QStringLiteral("CloseNotification"));
        close << m_shown.at(i).id;
        m_bus.asyncCall(close, kCallTimeoutMs); // the answer carries nothing we need
        m_shown.removeAt(i);
    }
}

QList<NotificationRequest> FreedesktopNotificationCenter::pendingRequests() const
{
    return m_scheduler.pending();
}

QList<NotificationRequest> FreedesktopNotificationCenter::deliveredNotifications() const
{
    QList<NotificationRequest> delivered;
    for (const Shown& shown : m_shown) {
        delivered.append(shown.request);
    }
    return delivered;
}

void FreedesktopNotificationCenter::handleNotificationClosed(uint id, uint /*reason*/)
{
    m_shown.removeIf([id](const Shown& shown) { return shown.id == id; });
}

QCoro::Task<TaskStatus> FreedesktopNotificationCenter::present(NotificationRequest request)
{
    if (m_presents && !m_presents(request)) {
        qCDebug(lcSystem) << "Notice held back:" << request.identifier;
        co_return base::Status::success();
    }
    QPointer<FreedesktopNotificationCenter> self(this);
    uint replacesId = 0;
    for (const Shown& shown : m_shown) {
        if (shown.request.identifier == request.identifier) {
            replacesId = shown.id;
        }
    }
    QDBusMessage notify =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    notify << QStringLiteral("Quillmere") << replacesId << QStringLiteral("quillmere")
           << request.title << plainBody(request) << QStringList() << soundHints(request)
           << qint32{-1};
    const QDBusMessage reply = co_await m_bus.asyncCall(notify, kCallTimeoutMs);
    if (!self) {
        co_return base::Status::failure(QStringLiteral("The notification was dropped."));
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        co_return base::Status::failure(
            QStringLiteral("The notification could not be shown: %1").arg(reply.errorMessage()));
    }
    const uint id = reply.arguments().constFirst().toUInt();
    m_shown.removeIf(
        [&](const Shown& shown) { return shown.request.identifier == request.identifier; });
    m_shown.append(Shown{std::move(request), id});
    co_return base::Status::success();
}

} // namespace quillmere::system
