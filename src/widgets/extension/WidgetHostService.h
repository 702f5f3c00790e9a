#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

namespace quillmere::widgets::extension {

class WidgetHost;

// The host on the session bus as org.quillmere.Widgets at /Widgets (system/WidgetHostBus.h):
// the application asks it to reload every timeline and what is placed; a second start hands it
// its arguments. `host` must outlive the service. Main thread.
class WidgetHostService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quillmere.Widgets")

public:
    explicit WidgetHostService(WidgetHost& host, QObject* parent = nullptr);

    // Registers the object and takes the name on `bus`; false when another host holds the name
    // or the bus is not there.
    bool registerOn(QDBusConnection bus);
    // Hands `arguments` to the host that holds the name; false when none answers.
    static bool handOver(QDBusConnection bus, const QStringList& arguments);

public Q_SLOTS:
    Q_SCRIPTABLE void ReloadAllTimelines();
    Q_SCRIPTABLE QString PlacedWidgets() const;
    Q_SCRIPTABLE void Activate(const QStringList& arguments);

private:
    WidgetHost& m_host;
};

} // namespace quillmere::widgets::extension
