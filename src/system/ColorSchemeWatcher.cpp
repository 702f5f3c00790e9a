#include "system/ColorSchemeWatcher.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace quillmere::system {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// Read answers a variant inside a variant; the change signal, one variant.
QVariant unwrapped(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}

} // namespace

ColorSchemeWatcher::ColorSchemeWatcher(QDBusConnection bus, QObject* parent)
    : QObject(parent)
{
    if (!bus.isConnected()) {
        return;
    }
    bus.connect(kPortalService, kPortalPath, kSettings, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettings,
                                                       QStringLiteral("Read"));
    read << kGroup << kKey;
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusMessage reply = call->reply();
                // No portal (or an old one without the key) leaves the palette to decide.
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    setScheme(unwrapped(reply.arguments().constFirst()));
                }
            });
}

void ColorSchemeWatcher::settingChanged(const QString& group, const QString& key,
                                        const QDBusVariant& value)
{
    if (group == kGroup && key == kKey) {
        setScheme(unwrapped(value.variant()));
    }
}

void ColorSchemeWatcher::setScheme(const QVariant& value)
{
    bool isNumber = false;
    const uint scheme = value.toUInt(&isNumber);
    const std::optional<Appearance> appearance =
        isNumber ? appearanceFromColorScheme(scheme) : std::nullopt;
    if (appearance == m_appearance) {
        return;
    }
    m_appearance = appearance;
    Q_EMIT appearanceChanged();
}

} // namespace quillmere::system
