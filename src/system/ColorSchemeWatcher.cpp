/*
 * Keeps the portal's latest light or dark choice and announces it only when it changes. The first
 * read and the portal's change signal both end in setScheme(), which converts the number, drops
 * repeats and emits.
 */
#include "system/ColorSchemeWatcher.h"

#include "system/PortalSettings.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace quillmere::system {

namespace {

const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

} // namespace

ColorSchemeWatcher::ColorSchemeWatcher(QDBusConnection bus, QObject* parent)
    : QObject(parent)
{
    if (!bus.isConnected()) {
        return;
    }
    // Subscribed before the read is sent, so a change made while the reply is under way is not
    // missed.
    bus.connect(portal::kService, portal::kPath, portal::kSettings,
                QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    auto* pending =
        new QDBusPendingCallWatcher(bus.asyncCall(portal::readSetting(kGroup, kKey)), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusMessage reply = call->reply();
                // No portal (or an old one without the key) leaves the palette to decide.
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    setScheme(portal::settingValue(reply.arguments().constFirst()));
                }
            });
}

void ColorSchemeWatcher::settingChanged(const QString& group, const QString& key,
                                        const QDBusVariant& value)
{
    // The signal is shared by all the portal's settings, so other keys are dropped here.
    if (group == kGroup && key == kKey) {
        setScheme(portal::settingValue(value.variant()));
    }
}

void ColorSchemeWatcher::setScheme(const QVariant& value)
{
    bool isNumber = false;
    const uint scheme = value.toUInt(&isNumber);
    // A non-number counts as no choice. Going from 1 to 0 therefore emits with std::nullopt, while
    // a first reply of 0 changes nothing and emits nothing.
    const std::optional<Appearance> appearance =
        isNumber ? appearanceFromColorScheme(scheme) : std::nullopt;
    if (appearance == m_appearance) {
        return;
    }
    m_appearance = appearance;
    Q_EMIT appearanceChanged();
}

} // namespace quillmere::system
