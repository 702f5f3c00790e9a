#pragma once

#include <QByteArrayView>
#include <QCoroTask>
#include <QDBusConnection>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::system {

// One widget the user has placed on the desktop.
struct PlacedWidget {
    QString kind;
    QString family;
    QJsonObject configuration;

    bool operator==(const PlacedWidget&) const = default;

    QJsonObject toJson() const;
    // std::nullopt when a key is missing or holds the wrong type.
    static std::optional<PlacedWidget> fromJson(const QJsonObject& json);
    // The widget host's answer; entries that do not decode are skipped, and anything that is
    // not a JSON array means nothing is placed.
    static QList<PlacedWidget> listFromJson(QByteArrayView bytes);
};

// The widget host as the application sees it: reload every timeline, ask what is placed.
// Call from the main thread.
class WidgetCenter {
public:
    virtual ~WidgetCenter();

    virtual void reloadAllTimelines() = 0;
    // Empty when no widget host runs.
    virtual QCoro::Task<QList<PlacedWidget>> placedWidgets() = 0;
};

// Talks to a running quillmere-widgets over the session bus. Never starts the host: with none
// running, or no bus at all, nothing is placed and reloads go nowhere.
class DBusWidgetCenter final : public WidgetCenter {
public:
    explicit DBusWidgetCenter(QDBusConnection connection = QDBusConnection::sessionBus());

    void reloadAllTimelines() override;
    QCoro::Task<QList<PlacedWidget>> placedWidgets() override;

private:
    QDBusConnection m_connection;
};

// Starts the widget host `hostProgram` (default: quillmere-widgets beside this program) when
// widgets are placed, as a login would have: its autostart entry under `configHome` (default
// $XDG_CONFIG_HOME) is there. A host that already runs takes the start over and does nothing
// more. True when it was started.
bool startWidgetHostIfPlaced(const QString& configHome = {}, const QString& hostProgram = {});

// Starts quillmere-widgets from beside this program with its gallery open; a host that already
// runs takes the request over and opens its gallery. False when the program cannot start.
bool openWidgetGallery();

// For tests: counts reloads and answers with `placed`.
class FakeWidgetCenter final : public WidgetCenter {
public:
    void reloadAllTimelines() override { ++reloadCount; }
    QCoro::Task<QList<PlacedWidget>> placedWidgets() override;

    int reloadCount = 0;
    QList<PlacedWidget> placed;
};

} // namespace quillmere::system
