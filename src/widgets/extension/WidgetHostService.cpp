/*
 * Exports the widget host on a D-Bus connection and lets another process pass its arguments to the
 * one that owns the name. registerOn publishes the object; handOver is the client side, and its
 * call arrives at the owner's Activate slot. The slots keep no state and forward straight to the
 * host.
 */
#include "widgets/extension/WidgetHostService.h"

#include "system/WidgetHostBus.h"
#include "widgets/extension/WidgetHost.h"

#include <QDBusMessage>

namespace quillmere::widgets::extension {

WidgetHostService::WidgetHostService(WidgetHost& host, QObject* parent)
    : QObject(parent)
    , m_host(host)
{
}

bool WidgetHostService::registerOn(QDBusConnection bus)
{
    if (!bus.isConnected()) {
        return false;
    }
    // The object goes up before the name is taken, so a caller that sees the name also finds the
    // object.
    if (!bus.registerObject(system::kWidgetHostPath, this,
                            QDBusConnection::ExportScriptableSlots)) {
        return false;
    }
    // A name already held makes this fail; the object is then withdrawn, leaving the connection as
    // it was.
    if (!bus.registerService(system::kWidgetHostService)) {
        bus.unregisterObject(system::kWidgetHostPath);
        return false;
    }
    return true;
}

bool WidgetHostService::handOver(QDBusConnection bus, const QStringList& arguments)
{
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(system::kWidgetHostService, system::kWidgetHostPath,
                                       system::kWidgetHostInterface, QStringLiteral("Activate"));
    // The list is wrapped in a second list so that it travels as one string array, matching
    // Activate's single parameter, not as one argument per string.
    call.setArguments({arguments});
    // Blocks until the reply or a timeout; an error reply counts as not handed over.
    return bus.call(call).type() == QDBusMessage::ReplyMessage;
}

void WidgetHostService::ReloadAllTimelines()
{
    m_host.reloadAllTimelines();
}

QString WidgetHostService::PlacedWidgets() const
{
    return m_host.placedWidgetsJson();
}

void WidgetHostService::Activate(const QStringList& arguments)
{
    m_host.handleArguments(arguments);
}

} // namespace quillmere::widgets::extension
