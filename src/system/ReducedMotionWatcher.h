#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace quillmere::system {

// Whether the desktop asks for reduced motion, as its settings portal reports it: GNOME's
// "enable-animations" off, or KDE's "AnimationDurationFactor" 0. Read once at start and
// followed as it changes; without a portal animations run. Main thread.
class ReducedMotionWatcher : public QObject {
    Q_OBJECT

public:
    explicit ReducedMotionWatcher(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);

    bool reducesMotion() const { return m_reduce; }

    // What one portal setting says about reduced motion; none for a setting that is not one
    // of the two or a value of another type.
    static std::optional<bool> reducesMotion(const QString& group, const QString& key,
                                             const QVariant& value);

    // The portal's change signal; public so tests can play the portal.
    Q_SLOT void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

Q_SIGNALS:
    void reducesMotionChanged();

private:
    void apply(const QString& group, const QString& key, const QVariant& value);

    bool m_reduce = false;
};

} // namespace quillmere::system
