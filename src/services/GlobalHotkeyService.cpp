/*
 * Binds one desktop-wide shortcut through the portal in two asynchronous steps, CreateSession and
 * then BindShortcuts. Each step subscribes to the Response signal of a Request path before it
 * sends its call; the call's own reply serves for errors and, in the first step, for the path,
 * while the outcome arrives in onResponse. m_pendingRequest names the Request being waited for,
 * m_bindPending tells which step it belongs to, and m_sessionHandle carries the session from the
 * first step to the second. Raising m_generation makes the reply handlers drop answers to earlier
 * calls. Once registered, Activated signals for this session become pressed().
 */
#include "services/GlobalHotkeyService.h"

#include "base/Preferences.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>

namespace quillmere::services {

// One entry of BindShortcuts' a(sa{sv}) argument.
struct HotkeyPortalShortcut {
    QString id;
    QVariantMap options;
};

// The order of the two fields is the wire format, so it has to match the signature (sa{sv}) and
// the reading operator below.
QDBusArgument& operator<<(QDBusArgument& argument, const HotkeyPortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.options;
    argument.endStructure();
    return argument;
}

// This code only sends the type, but qDBusRegisterMetaType needs both stream operators in order to
// compile.
const QDBusArgument& operator>>(const QDBusArgument& argument, HotkeyPortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.options;
    argument.endStructure();
    return argument;
}

} // namespace quillmere::services

// The macro has to stand at global scope, hence the namespace closed above it and reopened below.
Q_DECLARE_METATYPE(quillmere::services::HotkeyPortalShortcut)

namespace quillmere::services {

namespace {

Q_LOGGING_CATEGORY(lcHotkey, "quillmere.Hotkey")

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// The errors that mean nobody on this bus offers the interface at all.
bool meansNoPortal(const QDBusError& error)
{
    // Any other error, a time-out for instance, does not prove that the portal is absent, so
    // failFromCall reports it as failed rather than unavailable.
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownProperty:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
        return true;
    default:
        return false;
    }
}

// The portal hands the session as text or as an object path, depending on its version.
QString sessionHandleFrom(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    // A value of another type, including the invalid QVariant of a missing key, gives an empty
    // string, which onResponse takes as no session.
    return value.metaType() == QMetaType::fromType<QString>() ? value.toString() : QString();
}

} // namespace

GlobalHotkeyService& GlobalHotkeyService::shared()
{
    static GlobalHotkeyService service(base::Preferences::shared(), QDBusConnection::sessionBus());
    return service;
}

GlobalHotkeyService::GlobalHotkeyService(base::Preferences& preferences, QDBusConnection bus,
                                         QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_bus(std::move(bus))
    , m_isEnabled(preferences.boolValue(kEnabledKey).value_or(false))
{
    // QtDBus cannot marshal the shortcut list of BindShortcuts until both the entry and its list
    // type are registered.
    qDBusRegisterMetaType<HotkeyPortalShortcut>();
    qDBusRegisterMetaType<QList<HotkeyPortalShortcut>>();
    // Subscribed once for the life of the object and not per session, so onActivated has to sort
    // out presses that belong to other sessions or come while nothing is registered.
    m_bus.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"),
                  this, SLOT(onActivated(QDBusMessage)));
}

GlobalHotkeyService::~GlobalHotkeyService()
{
    // Ends the wait and the session directly instead of through unregister(), so no stateChanged()
    // is emitted during destruction.
    unwatchRequest();
    closeSession();
}

void GlobalHotkeyService::setEnabled(bool enabled)
{
    m_preferences.setBool(kEnabledKey, enabled);
    // apply() reads this member and not the store, so it has to be set first. Passing true again
    // replaces the session with a new one.
    m_isEnabled = enabled;
    apply();
}

void GlobalHotkeyService::apply()
{
    if (m_isEnabled) {
        registerHotKey();
    } else {
        unregister();
    }
}

void GlobalHotkeyService::registerHotKey()
{
    unwatchRequest();
    closeSession();
    // The reply handler keeps this number and the tokens carry it: the first registration uses
    // quillmere_create_1 and the session token quillmere_1. unregister() raises it too, so a reply
    // that arrives after switching off is ignored.
    const quint64 generation = ++m_generation;
    setState(State::registering);
    const QString token = QStringLiteral("quillmere_create_%1").arg(generation);
    // Listening before asking: the portal may answer before the call returns.
    watchRequest(requestPath(token));
    // The next Response answers CreateSession; onResponse picks its branch by this flag.
    m_bindPending = false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("CreateSession"));
    call << QVariantMap{
        {QStringLiteral("handle_token"), token},
        {QStringLiteral("session_handle_token"), QStringLiteral("quillmere_%1").arg(generation)}};
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (generation != m_generation) {
                    return;
                }
                const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                // A successful reply only names the Request. The session handle comes later, in
                // the Response.
                if (reply.isError()) {
                    failFromCall(reply.reply(), QStringLiteral("CreateSession"));
                    return;
                }
                // An older portal may not honour the token: follow the path it names.
                if (reply.value().path() != m_pendingRequest && !m_pendingRequest.isEmpty()) {
                    unwatchRequest();
                    watchRequest(reply.value().path());
                }
            });
}

void GlobalHotkeyService::checkAvailability()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << kShortcutsInterface << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                // Only an idle service is moved. From registering onwards the answers to the
                // registration decide the state, and a late reply to this question must not
                // overwrite them.
                if (reply.isError() && meansNoPortal(reply.error()) && m_state == State::inactive) {
                    setState(State::unavailable, kUnavailableText);
                }
            });
}

void GlobalHotkeyService::bindShortcuts()
{
    // The number is reused, not raised, because this is the second half of the same registration;
    // a new registration or unregister() in the meantime still makes the reply stale.
    const quint64 generation = m_generation;
    const QString token = QStringLiteral("quillmere_bind_%1").arg(generation);
    // onResponse has just cleared m_pendingRequest, so the second step sets its own path here,
    // again before the call goes out.
    watchRequest(requestPath(token));
    m_bindPending = true;
    const QList<HotkeyPortalShortcut> shortcuts{
        {kShortcutId,
         {{QStringLiteral("description"), QStringLiteral("Open or close the Quillmere panel")},
          {QStringLiteral("preferred_trigger"), kPreferredTrigger}}}};
    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("BindShortcuts"));
    // The handle is wrapped as an object path because a plain QString would go out as type s, and
    // the call would not match the method's signature.
    call << QVariant::fromValue(QDBusObjectPath(m_sessionHandle)) << QVariant::fromValue(shortcuts)
         << QString() << QVariantMap{{QStringLiteral("handle_token"), token}};
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                // Success needs no action here, since the result of the binding comes with the
                // Response.
                if (generation == m_generation && reply.isError()) {
                    failFromCall(reply.reply(), QStringLiteral("BindShortcuts"));
                }
            });
}

void GlobalHotkeyService::onResponse(uint response, const QVariantMap& results,
                                     const QDBusMessage& message)
{
    // Ignores a Response that belongs to a Request the service no longer waits for.
    if (m_pendingRequest.isEmpty() || message.path() != m_pendingRequest) {
        return;
    }
    // Has to run before bindShortcuts(), which stores the next path in m_pendingRequest; run
    // afterwards, it would cancel that new wait.
    unwatchRequest();
    // The portal answers 0 for success, 1 when the user cancelled and 2 for any other ending. In
    // the bind step a session is already open and gets closed; in the create step the handle is
    // still empty and closeSession() does nothing.
    if (response != 0) {
        closeSession();
        setState(
            State::failed,
            QStringLiteral("The desktop did not bind Super+Shift+U (answer %1).").arg(response));
        return;
    }
    // First step: keep the session and go on to bind. The state stays registering until the second
    // Response arrives.
    if (!m_bindPending) {
        m_sessionHandle = sessionHandleFrom(results.value(QStringLiteral("session_handle")));
        if (m_sessionHandle.isEmpty()) {
            setState(State::failed,
                     QStringLiteral("The desktop's shortcut portal answered without a session."));
            return;
        }
        bindShortcuts();
        return;
    }
    setState(State::registered);
}

void GlobalHotkeyService::onActivated(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    // The session handle and the shortcut id are the first two arguments; without both, the press
    // cannot be matched to this service.
    if (m_state != State::registered || arguments.size() < 2) {
        return;
    }
    const QString session = sessionHandleFrom(arguments.at(0));
    if (session == m_sessionHandle && arguments.at(1).toString() == kShortcutId) {
        handlePress();
    }
}

void GlobalHotkeyService::handlePress()
{
    qCInfo(lcHotkey) << "Super+Shift+U pressed: opening popover.";
    Q_EMIT pressed();
}

void GlobalHotkeyService::unregister()
{
    // Makes call replies still under way stale before anything is torn down, so they cannot move
    // the state away from inactive.
    ++m_generation;
    unwatchRequest();
    closeSession();
    setState(State::inactive);
}

void GlobalHotkeyService::closeSession()
{
    if (m_sessionHandle.isEmpty()) {
        return;
    }
    // Closing the session unbinds its shortcuts; nobody waits for the answer.
    m_bus.send(QDBusMessage::createMethodCall(kPortalService, m_sessionHandle, kSessionInterface,
                                              QStringLiteral("Close")));
    // An empty handle means no session, so a second call, such as the destructor's after
    // unregister(), sends nothing.
    m_sessionHandle.clear();
}

void GlobalHotkeyService::setState(State state, const QString& error)
{
    // Replaced even when the state stays the same, so a call without a sentence clears an old one.
    // stateChanged() is emitted only when the state differs.
    m_lastError = error;
    if (state == State::registered) {
        qCInfo(lcHotkey) << "Registered Super+Shift+U for the panel.";
    } else if (!error.isEmpty()) {
        qCWarning(lcHotkey).noquote() << error;
    }
    if (m_state == state) {
        return;
    }
    m_state = state;
    Q_EMIT stateChanged();
}

QString GlobalHotkeyService::requestPath(const QString& token) const
{
    // The portal builds the Request path from the caller's unique bus name, without the colon and
    // with dots as underscores. The name ":1.42" and the token quillmere_create_1 give a path
    // ending in request/1_42/quillmere_create_1. A path that differs in any character would miss
    // the Response.
    QString sender = m_bus.baseService();
    sender.remove(0, sender.startsWith(u':') ? 1 : 0);
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void GlobalHotkeyService::watchRequest(const QString& path)
{
    // Holds one path at a time, so an earlier one has to be dropped with unwatchRequest() first;
    // overwriting it would leave a subscription that can no longer be removed by its path.
    m_pendingRequest = path;
    m_bus.connect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), this,
                  SLOT(onResponse(uint, QVariantMap, QDBusMessage)));
}

void GlobalHotkeyService::unwatchRequest()
{
    if (m_pendingRequest.isEmpty()) {
        return;
    }
    // The arguments have to be the same as in watchRequest(), or the subscription stays in place.
    m_bus.disconnect(kPortalService, m_pendingRequest, kRequestInterface,
                     QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap, QDBusMessage)));
    m_pendingRequest.clear();
}

void GlobalHotkeyService::failFromCall(const QDBusMessage& reply, const QString& step)
{
    // A refused call gets no Response, so the wait ends here in both outcomes below.
    unwatchRequest();
    const QDBusError error(reply);
    if (meansNoPortal(error)) {
        setState(State::unavailable, kUnavailableText);
        return;
    }
    setState(
        State::failed,
        QStringLiteral("The desktop's shortcut portal refused %1: %2").arg(step, error.message()));
}

} // namespace quillmere::services
