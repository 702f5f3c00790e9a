#pragma once

#include "system/AutostartEntry.h"
#include "widgets/extension/WidgetPlacements.h"
#include "widgets/extension/WidgetTimelineRunner.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <map>
#include <memory>

namespace quillmere::base {
class Clock;
}

namespace quillmere::widgets::extension {

class WidgetGallery;
class WidgetWindow;

// The widget host: the placed widgets with their windows and timelines, the gallery, the
// placements file and the autostart entry that brings the host back at login while a widget is
// placed. With nothing placed and no gallery open it asks to quit. Main thread.
class WidgetHost : public QObject {
    Q_OBJECT

public:
    struct Environment {
        WidgetPlacementStore store;
        system::AutostartEntry autostart;
        QString executable; // what the autostart entry starts
        WidgetTimelineRunner::PayloadReader reader;
        WidgetTimelineRunner::ReportWriter writer;
    };

    // `clock` must outlive the host.
    WidgetHost(base::Clock& clock, Environment environment, QObject* parent = nullptr);
    ~WidgetHost() override;

    // Loads the placements and shows their widgets; then acts on `arguments` ("--gallery").
    void start(const QStringList& arguments);
    // A later start's arguments, handed over by that start.
    void handleArguments(const QStringList& arguments);

    void openGallery();
    QString place(WidgetKind kind, WidgetFamily family, const QPoint& position);
    void remove(const QString& id);
    void moveTo(const QString& id, const QPoint& position);
    void configure(const QString& id, const QJsonObject& configuration);
    // Every timeline again, once per burst of asks.
    void reloadAllTimelines();
    // Every timeline again at once (the computer woke).
    void reloadNow();

    const QList<WidgetPlacement>& placements() const { return m_placements; }
    WidgetWindow* window(const QString& id) const;
    WidgetTimelineRunner* runner(const QString& id) const;
    // The answer of the PlacedWidgets call: [{"kind", "family", "configuration"}].
    QString placedWidgetsJson() const;
    std::optional<QString> loadProblem() const { return m_loadProblem; }

public Q_SLOTS:
    // logind's PrepareForSleep: reruns every timeline on waking.
    void reloadAfterSleep(bool sleeping);

Q_SIGNALS:
    void quitRequested();

private:
    void show(const WidgetPlacement& placement);
    void edit(const QString& id);
    void saveAndKeepAutostart();
    void quitIfIdle();
    QPoint freePosition(WidgetFamily family) const;
    QCoro::Task<> reloadAfterBurst();

    base::Clock& m_clock;
    Environment m_environment;
    QList<WidgetPlacement> m_placements;
    std::optional<QString> m_loadProblem;
    std::map<QString, std::unique_ptr<WidgetTimelineRunner>> m_runners;
    std::map<QString, std::unique_ptr<WidgetWindow>> m_windows;
    QPointer<WidgetGallery> m_gallery;
    bool m_reloadPending = false;
};

} // namespace quillmere::widgets::extension
