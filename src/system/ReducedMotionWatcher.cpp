#include "system/ReducedMotionWatcher.h"

#include "system/PortalSettings.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <utility>

namespace quillmere::system {
namespace {

const QString kGnomeGroup = QStringLiteral("org.gnome.desktop.interface");
const QString kGnomeKey = QStringLiteral("enable-animations");
const QString kKdeGroup = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kKdeKey = QStringLiteral("AnimationDurationFactor");

} // namespace

ReducedMotionWatcher::ReducedMotionWatcher(QDBusConnection bus, QObject* parent)
    : QObject(parent)
{
    if (!bus.isConnected()) {
        return;
    }
    bus.connect(portal::kService, portal::kPath, portal::kSettings,
                QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    for (const auto& [group, key] :
         {std::pair(kGnomeGroup, kGnomeKey), std::pair(kKdeGroup, kKdeKey)}) {
        auto* pending =
            new QDBusPendingCallWatcher(bus.asyncCall(portal::readSetting(group, key)), this);
        connect(pending, &QDBusPendingCallWatcher::finished, this,
                [this, group = group, key = key](QDBusPendingCallWatcher* call) {
                    call->deleteLater();
                    const QDBusMessage reply = call->reply();
                    if (reply.type() == QDBusMessage::ReplyMessage &&
                        !reply.arguments().isEmpty()) {
                        apply(group, key, portal::settingValue(reply.arguments().constFirst()));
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
    apply(group, key, portal::settingValue(value.variant()));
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
