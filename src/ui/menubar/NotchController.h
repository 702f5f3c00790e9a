#pragma once

#include "ui/menubar/NotchMode.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Preferences;
}
namespace quillmere::system {
class ReducedMotionWatcher;
}

namespace quillmere::ui::menubar {

class NotchPanel;

// What the island's views draw from. Every setter stores and announces changed() only when the
// value differs. Main thread; owned by the controller.
class NotchModel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    NotchPhase phase() const { return m_phase; }
    void setPhase(NotchPhase phase);
    const std::optional<NotchGeometry>& geometry() const { return m_geometry; }
    void setGeometry(const std::optional<NotchGeometry>& geometry);
    NotchPresentation presentation() const { return m_presentation; }
    void setPresentation(NotchPresentation presentation);
    // Housing mid-x minus panel mid-x: the island view shifts itself by it.
    double shapeOffsetX() const { return m_shapeOffsetX; }
    void setShapeOffsetX(double offset);
    const NotchSizing& sizing() const { return m_sizing; }
    void setContentSize(const QSizeF& size);
    void setEarWidth(double width);
    void setPeekRowWidth(std::optional<double> width);
    // Whether the tray icon is shown; false while the island stands in for it.
    bool menuBarItemInserted() const { return m_menuBarItemInserted; }
    void setMenuBarItemInserted(bool inserted);
    bool contentMounted() const { return m_contentMounted; }
    void setContentMounted(bool mounted);
    bool contentPresented() const { return m_contentPresented; }
    void setContentPresented(bool presented);
    bool contentVisible() const { return m_contentVisible; }
    void setContentVisible(bool visible);

Q_SIGNALS:
    void changed();

private:
    template <typename T>
    void store(T& member, const T& value);

    NotchPhase m_phase = NotchPhase::Collapsed;
    std::optional<NotchGeometry> m_geometry;
    NotchPresentation m_presentation = NotchPresentation::StatusItem;
    double m_shapeOffsetX = 0.0;
    NotchSizing m_sizing;
    bool m_menuBarItemInserted = true;
    bool m_contentMounted = false;
    bool m_contentPresented = false;
    bool m_contentVisible = false;
};

// What the controller reads of the machine; tests pass their own.
struct NotchEnvironment {
    base::Preferences* preferences = nullptr; // default: the shared store
    // Default: NotchGeometry::detect.
    std::function<std::optional<NotchGeometry>()> detect;
    // The screen the floating island sits on. Default: the primary screen's available area.
    std::function<std::optional<QRectF>()> floatingScreen;
    // Default: system::windowsCanBeTranslucent. Without, the island is cut to its shape.
    std::function<bool()> canBeTranslucent;
    // Whether the desktop asks for reduced motion. Default: its settings portal.
    std::function<bool()> reducesMotion;
};

// Owns the island window that stands in for the tray icon while "QM.notchMode" is on: around
// the camera housing where one is found, otherwise floating at the top centre of the primary
// screen showing the full-width label. The island peeks a row of readings on hover and opens
// into the popover's content on a click. Delayed steps carry a generation number and do nothing
// once it has moved on. Main thread; lives for the whole process.
class NotchController : public QObject {
    Q_OBJECT

public:
    explicit NotchController(NotchEnvironment environment = {}, QObject* parent = nullptr);
    ~NotchController() override;

    static NotchController& shared();

    // Remembers the model, logs the setting, follows the setting and screen changes, applies.
    void start(app::AppViewModel& model);
    // Removes the island and forgets the model. Called before the model and the application go,
    // as the island's content closes over the model and this controller outlives both.
    void stop();
    // Shows or removes the island to match the setting and the screens. Nothing happens
    // without a model.
    void apply();
    void open();
    void close();
    void toggle();
    void hoverChanged(bool inside);
    void contentSizeChanged(const QSizeF& size);
    void earContentWidthChanged(double width);
    // The full-width label the floating island shows; its height sets the island's.
    void setLabel(const QImage& label);
    const QImage& label() const { return m_label; }

    bool isActive() const { return m_isActive; }
    NotchModel& model() { return m_model; }
    // The island window, when one exists.
    QWidget* panel() const;
    app::AppViewModel* appViewModel() const;
    base::Preferences& preferences() const { return m_preferences; }
    // Whether the island moves with an ease-out instead of its springs.
    bool reducesMotion() const { return m_reducesMotion(); }

Q_SIGNALS:
    void activeChanged();
    // A click at `x` points into the floating island's label, `width` points wide.
    void labelClicked(double x, double width);
    void contextMenuRequested(const QPoint& globalPosition);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<NotchGeometry> currentGeometry() const;
    void switchMode(bool on);
    void resetIsland();
    void makePanel();
    void teardownPanel();
    QRectF panelFrame(NotchPhase phase, bool measured,
                      const std::optional<double>& earWidth = std::nullopt,
                      const std::optional<QSizeF>& contentSize = std::nullopt) const;
    void setPanelFrame(const QRectF& frame);
    void resizePanel(NotchPhase phase, const std::optional<double>& earWidth = std::nullopt,
                     const std::optional<QSizeF>& contentSize = std::nullopt);
    void presentOpen();
    void installMonitors();
    void removeMonitors();
    // Runs `step` after `ms` unless this controller is gone first.
    void later(int ms, std::function<void()> step);

    base::Preferences& m_preferences;
    std::function<std::optional<NotchGeometry>()> m_detect;
    std::function<std::optional<QRectF>()> m_floatingScreen;
    std::function<bool()> m_canBeTranslucent;
    std::unique_ptr<system::ReducedMotionWatcher> m_motionWatcher; // made when none is given
    std::function<bool()> m_reducesMotion;
    NotchModel m_model;
    std::unique_ptr<NotchPanel> m_panel; // top-level
    QPointer<app::AppViewModel> m_appVM;
    QImage m_label;
    bool m_observing = false;
    bool m_monitorsInstalled = false;
    qint64 m_frameGeneration = 0;
    bool m_isActive = false;
    bool m_openPending = false;
    qint64 m_presentGeneration = 0;
};

} // namespace quillmere::ui::menubar
