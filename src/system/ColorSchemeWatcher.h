#pragma once

#include "system/DesktopServices.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <optional>

namespace quillmere::system {

// The desktop's light or dark choice as its settings portal reports it ("color-scheme" in
// "org.freedesktop.appearance"): read once at start and followed as it changes. The panel that
// holds the tray icon follows this choice, not the application's own windows. Without a portal,
// or while it says nothing, appearance() is std::nullopt and callers fall back to the desktop's
// palette. Main thread.
class ColorSchemeWatcher : public QObject {
    Q_OBJECT

public:
    explicit ColorSchemeWatcher(QDBusConnection bus = QDBusConnection::sessionBus(),
                                QObject* parent = nullptr);

    std::optional<Appearance> appearance() const { return m_appearance; }

    // The portal's change signal; public so tests can play the portal.
    Q_SLOT void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

Q_SIGNALS:
    void appearanceChanged();

private:
    void setScheme(const QVariant& value);

    std::optional<Appearance> m_appearance;
};

} // namespace quillmere::system
