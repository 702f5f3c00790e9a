#include "system/PortalSettings.h"

#include <QDBusVariant>

namespace quillmere::system::portal {

QDBusMessage readSetting(const QString& group, const QString& key)
{
    QDBusMessage read =
        QDBusMessage::createMethodCall(kService, kPath, kSettings, QStringLiteral("Read"));
    read << group << key;
    return read;
}

QVariant settingValue(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}

} // namespace quillmere::system::portal
