#include "system/ReducedMotionWatcher.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <utility>

namespace quillmere::system {
namespace {

const QString kMotionPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kMotionPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kMotionSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGnomeGroup = QStringLiteral("org.gnome.desktop.interface");
const QString kGnomeKey = QStringLiteral("enable-animations");
const QString kKdeGroup = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kKdeKey = QStringLiteral("AnimationDurationFactor");

// Read answers a variant inside a variant; the change signal, one variant.
QVariant unwrappedMotionValue(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}

} // namespace

ReducedMotionWatcher::ReducedMotionWatcher(QDBusConnection bus, QObject* parent)
    : QObject(parent)
{
    if (!bus.isConnected()) {
        return;
    }
    bus.connect(kMotionPortalService, kMotionPortalPath, kMotionSettings,
                QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    for (const auto& [group, key] :
         {std::pair(kGnomeGroup, kGnomeKey), std::pair(kKdeGroup, kKdeKey)}) {
        QDBusMessage read = QDBusMessage::createMethodCall(kMotionPortalService, kMotionPortalPath,
                                                           kMotionSettings, QStringLiteral("Read"));
        read << group << key;
        auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
        connect(pending, &QDBusPendingCallWatcher::finished, this,
                [this, group = group, key = key](QDBusPendingCallWatcher* call) {
                    call->deleteLater();
                    const QDBusMessage reply = call->reply();
                    if (reply.type() == QDBusMessage::ReplyMessage &&
                        !reply.arguments().isEmpty()) {
                        apply(group, key, unwrappedMotionValue(reply.arguments().constFirst()));
                    }
                });
    }
}

std::optional<bool> ReducedMotionWatcher::reducesMotion(const QString& group, const QString& key,
                                                        const QVariant& value)
{
    if (group == kGnomeGroup && key == kGnomeKey && value.typeId() == QMetaType::Bool) {
        return !value.toBool();
    }
    if (group == kKdeGroup && key == kKdeKey) {
        bool isNumber = false;
        const double factor = value.toDouble(&isNumber);
        if (isNumber) {
            return factor == 0.0;
        }
    }
    return std::nullopt;
}

void ReducedMotionWatcher::settingChanged(const QString& group, const QString& key,
                                          const QDBusVariant& value)
{
    apply(group, key, unwrappedMotionValue(value.variant()));
}

void ReducedMotionWatcher::apply(const QString& group, const QString& key, const QVariant& value)
{
    const std::optional<bool> reduce = reducesMotion(group, key, value);
    if (!reduce || *reduce == m_reduce) {
        return;
    }
    m_reduce = *reduce;
    Q_EMIT reducesMotionChanged();
}

} // namespace quillmere::system
