#pragma once

#include <QDBusMessage>
#include <QString>
#include <QVariant>

// The freedesktop settings portal as the watchers of desktop settings read it.
namespace quillmere::system::portal {

inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");

// A Read call for one setting.
QDBusMessage readSetting(const QString& group, const QString& key);
// Read answers a variant inside a variant; the change signal, one variant: the value inside.
QVariant settingValue(QVariant value);

} // namespace quillmere::system::portal
