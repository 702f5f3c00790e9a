/*
 * Decides whether the island window is shown, where it lies, and when it moves between Collapsed,
 * Peek and Expanded. start() connects the screen, wake and preference signals to apply(), which
 * resolves them to a presentation and then builds, keeps or removes the panel. Hovering switches
 * between Collapsed and Peek, while open() and close() run in delayed steps. Such a step first
 * checks a pending flag or a generation counter, so that one overtaken by newer events does
 * nothing. The resulting state lies in NotchModel, which signals its changes.
 */
#include "ui/menubar/NotchController.h"

#include "base/Broadcasts.h"
#include "base/Observed.h"
#include "base/Preferences.h"
#include "model/AppViewModel.h"
#include "system/Compositing.h"
#include "system/ReducedMotionWatcher.h"
#include "ui/kit/TabularDigits.h"
#include "ui/menubar/NotchIslandView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace quillmere::ui::menubar {

namespace {

Q_LOGGING_CATEGORY(lcNotch, "quillmere.notch")

const QString kNotchMode = QStringLiteral("QM.notchMode");

// The available area leaves out what the desktop reserves, such as a taskbar. Without a screen
// there is no area, and currentGeometry() then finds no floating place.
std::optional<QRectF> primaryScreenArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return std::nullopt;
    }
    return QRectF(screen->availableGeometry());
}

} // namespace

// The signal goes out after the assignment, so a slot reads the new value from the model.
template <typename T>
void NotchModel::store(T& member, const T& value)
{
    if (base::assignIfChanged(member, value)) {
        Q_EMIT changed();
    }
}

void NotchModel::setPhase(NotchPhase phase)
{
    store(m_phase, phase);
}

void NotchModel::setGeometry(const std::optional<NotchGeometry>& geometry)
{
    store(m_geometry, geometry);
}

void NotchModel::setPresentation(NotchPresentation presentation)
{
    store(m_presentation, presentation);
}

void NotchModel::setShapeOffsetX(double offset)
{
    store(m_shapeOffsetX, offset);
}

// Each setter signals for itself: a caller changing several values in a row lets slots run in
// between, with only some of them updated.
void NotchModel::setContentSize(const QSizeF& size)
{
    store(m_sizing.contentSize, size);
}

void NotchModel::setEarWidth(double width)
{
    store(m_sizing.earWidth, width);
}

void NotchModel::setPeekRowWidth(std::optional<double> width)
{
    store(m_sizing.peekRowWidth, width);
}

void NotchModel::setMenuBarItemInserted(bool inserted)
{
    store(m_menuBarItemInserted, inserted);
}

void NotchModel::setContentMounted(bool mounted)
{
    store(m_contentMounted, mounted);
}

void NotchModel::setContentPresented(bool presented)
{
    store(m_contentPresented, presented);
}

void NotchModel::setContentVisible(bool visible)
{
    store(m_contentVisible, visible);
}

// Every function left empty in the environment is given a default here, so the rest of the class
// calls them without testing.
NotchController::NotchController(NotchEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_preferences(environment.preferences ? *environment.preferences
                                            : base::Preferences::shared())
    , m_detect(environment.detect ? std::move(environment.detect) : &NotchGeometry::detect)
    , m_floatingScreen(environment.floatingScreen ? std::move(environment.floatingScreen)
                                                  : &primaryScreenArea)
    , m_canBeTranslucent(environment.canBeTranslucent ? std::move(environment.canBeTranslucent)
                                                      : &system::windowsCanBeTranslucent)
    , m_reducesMotion(std::move(environment.reducesMotion))
{
    // The watcher is made only when no function was given. The lambda holds a bare pointer to it,
    // so m_motionWatcher has to live as long as m_reducesMotion may be called.
    if (!m_reducesMotion) {
        m_motionWatcher = std::make_unique<system::ReducedMotionWatcher>();
        m_reducesMotion = [watcher = m_motionWatcher.get()] { return watcher->reducesMotion(); };
    }
}

NotchController::~NotchController()
{
    removeMonitors();
}

NotchController& NotchController::shared()
{
    static NotchController controller;
    return controller;
}

QWidget* NotchController::panel() const
{
    return m_panel.get();
}

app::AppViewModel* NotchController::appViewModel() const
{
    return m_appVM.data();
}

void NotchController::start(app::AppViewModel& model)
{
    m_appVM = &model;
    const bool setting = m_preferences.boolValue(kNotchMode).value_or(false);
    qCInfo(lcNotch).noquote() << QStringLiteral("start: setting %1, notched screen %2")
                                     .arg(setting ? QStringLiteral("on") : QStringLiteral("off"),
                                          m_detect() ? QStringLiteral("yes")
                                                     : QStringLiteral("no"));
    // start() can be called again, with another model too: the connections are made once, while
    // the model is replaced and apply() runs each time.
    if (!m_observing) {
        m_observing = true;
        // Screens come and go, and the machine wakes: decide again each time. The setting
        // itself is watched too, as the settings window's switch stores it.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            connect(app, &QGuiApplication::screenAdded, this, &NotchController::apply);
            connect(app, &QGuiApplication::screenRemoved, this, &NotchController::apply);
            connect(app, &QGuiApplication::primaryScreenChanged, this, &NotchController::apply);
        }
        connect(&base::Broadcasts::instance(), &base::Broadcasts::systemDidWake, this,
                &NotchController::apply);
        connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
            if (key == kNotchMode) {
                apply();
            }
        });
    }
    apply();
}

void NotchController::stop()
{
    if (m_panel) {
        resetIsland();
        teardownPanel();
    }
    m_isActive = false; // nobody listens any more: the application is going
    // The connections made in start() remain, and without a model apply() returns at once when one
    // of them fires.
    m_appVM.clear();
}

// A detected housing wins over the floating place. The latter depends on the label's size, with
// 120 by 22 standing in until there is a label.
std::optional<NotchGeometry> NotchController::currentGeometry() const
{
    if (std::optional<NotchGeometry> detected = m_detect()) {
        return detected;
    }
    const std::optional<QRectF> screen = m_floatingScreen();
    if (!screen) {
        return std::nullopt;
    }
    return NotchGeometry::floating(*screen, m_label.isNull() ? QSizeF(120, 22)
                                                             : m_label.deviceIndependentSize());
}

// Can be run at any time and as often as wanted. When geometry and presentation are unchanged and
// the island is active, it only shows and raises the panel, so an open island stays open.
void NotchController::apply()
{
    if (!m_appVM) {
        return;
    }
    const bool setting = m_preferences.boolValue(kNotchMode).value_or(false);
    const std::optional<NotchGeometry> detected = m_detect();
    const NotchPresentation presentation = resolveNotchPresentation(setting, detected);
    const std::optional<NotchGeometry> geometry =
        presentation == NotchPresentation::StatusItem ? std::nullopt : currentGeometry();
    // Empty both when the status item is wanted and when there is no screen to float on; either
    // way the island goes.
    if (!geometry) {
        if (m_isActive || m_panel) {
            resetIsland();
            teardownPanel();
        }
        // Has to come before switchMode(), which reads the presentation from the model.
        m_model.setPresentation(NotchPresentation::StatusItem);
        switchMode(false);
        return;
    }
    // Compared before the setters below overwrite the old values.
    const bool unchanged = m_model.geometry() == geometry && m_model.presentation() == presentation;
    m_model.setGeometry(geometry);
    m_model.setPresentation(presentation);
    // The floating island holds the label where the ears would be.
    if (presentation == NotchPresentation::Floating) {
        m_model.setEarWidth(0.0);
    } else if (m_model.sizing().earWidth < 36.0) {
        // A floating island leaves an ear width of 0 behind, so the ears start at 46 until
        // earContentWidthChanged() brings a measured width. A width of 36 or more is kept.
        m_model.setEarWidth(46.0);
    }
    if (!m_panel) {
        makePanel();
    } else if (unchanged && m_isActive) {
        m_panel->show();
        m_panel->raise();
        switchMode(true);
        return;
    }
    // Reached with a new panel, a changed place or a mode just switched on: the island starts over
    // collapsed, in the frame for that phase.
    resetIsland();
    setPanelFrame(panelFrame(NotchPhase::Collapsed, true));
    m_panel->show();
    m_panel->raise();
    switchMode(true);
}

// Goes straight to collapsed, without the waiting steps of close().
void NotchController::resetIsland()
{
    if (m_model.phase() == NotchPhase::Expanded) {
        removeMonitors();
    }
    m_model.setContentPresented(false);
    m_model.setContentVisible(false);
    m_model.setContentMounted(false);
    m_model.setPhase(NotchPhase::Collapsed);
}

void NotchController::switchMode(bool on)
{
    // A real housing takes the tray icon's place; the floating island sits beside it, as the
    // tray is where the desktop lists running programs.
    m_model.setMenuBarItemInserted(!on || m_model.presentation() != NotchPresentation::Notch);
    // The tray item is settled above this test, because a change between Notch and Floating alters
    // it while `on` stays true.
    if (m_isActive == on) {
        return;
    }
    m_isActive = on;
    QString line = QStringLiteral("notch mode off: menu bar item shown");
    if (on) {
        // The floating island leaves the tray icon where it is.
        line = m_model.presentation() == NotchPresentation::Notch
                   ? QStringLiteral("notch mode on: island shown, menu bar item hidden")
                   : QStringLiteral("notch mode on: island shown");
    }
    qCInfo(lcNotch).noquote() << line;
    Q_EMIT activeChanged();
}

void NotchController::setLabel(const QImage& label)
{
    // Sizes are compared without the device-pixel ratio, so the same label redrawn at another
    // scale does not count as resized.
    const bool resized = label.deviceIndependentSize() != m_label.deviceIndependentSize();
    m_label = label;
    // The label is redrawn on every reading and display change: the ears follow with it.
    if (m_panel) {
        m_panel->view().followReading();
    }
    // A floating geometry is computed from the label's size, so a new size needs a new decision;
    // otherwise a repaint is enough.
    if (resized && m_isActive && m_model.presentation() == NotchPresentation::Floating) {
        apply();
    } else if (m_panel) {
        m_panel->update();
    }
}

void NotchController::makePanel()
{
    m_panel = std::make_unique<NotchPanel>(*this, m_canBeTranslucent());
    // The controller owns the panel, so the captured `this` outlives the callback.
    m_panel->onHoverChange = [this](bool inside) { hoverChanged(inside); };
}

void NotchController::teardownPanel()
{
    // Clearing the flag and moving both counters on makes every open, close or shrink step still
    // waiting find itself out of date.
    m_openPending = false;
    ++m_presentGeneration;
    ++m_frameGeneration;
    m_panel.reset();
}

// Only calculates. A given ear width or content size replaces the stored one, so a frame can be
// worked out before the model takes the value. Without a geometry the result is an empty
// rectangle.
QRectF NotchController::panelFrame(NotchPhase phase, bool measured,
                                   const std::optional<double>& earWidth,
                                   const std::optional<QSizeF>& contentSize) const
{
    if (!m_model.geometry()) {
        return {};
    }
    NotchSizing sizing = m_model.sizing();
    sizing.earWidth = earWidth.value_or(sizing.earWidth);
    sizing.contentSize = contentSize.value_or(sizing.contentSize);
    return notchPanelFrame(phase, measured, *m_model.geometry(), sizing);
}

void NotchController::setPanelFrame(const QRectF& frame)
{
    // Any new placement cancels a shrink still waiting in resizePanel(), even if the window does
    // not move.
    ++m_frameGeneration;
    if (!m_panel || !m_model.geometry()) {
        return;
    }
    // Rounds outwards to whole pixels, so edges at 10.4 and 50.2 become 10 and 51 and nothing is
    // cut off.
    const QRect rounded = frame.toAlignedRect();
    if (m_panel->geometry() != rounded) {
        m_panel->setGeometry(rounded);
    }
    // Tells the view how far the notch's centre lies from the frame's: 700 against 690 gives 10.
    // The window may therefore lie off centre without moving the shape.
    m_model.setShapeOffsetX(m_model.geometry()->notch.center().x() - frame.center().x());
}

void NotchController::resizePanel(NotchPhase phase, const std::optional<double>& earWidth,
                                  const std::optional<QSizeF>& contentSize)
{
    if (!m_panel) {
        return;
    }
    const QRectF target = panelFrame(phase, true, earWidth, contentSize);
    const QRectF current(m_panel->geometry());
    // Growing happens at once, with half a pixel of tolerance. Getting smaller in just one
    // direction already counts as shrinking: from 300 by 40 to 200 by 200, the window first covers
    // both rectangles.
    if (target.width() >= current.width() - 0.5 && target.height() >= current.height() - 0.5) {
        setPanelFrame(target);
        return;
    }
    // Shrinking waits until the change has settled, so the island is never cut off.
    setPanelFrame(current.united(target));
    // Must follow setPanelFrame(), which moves the counter itself; a number taken before it would
    // be out of date at once.
    const qint64 generation = ++m_frameGeneration;
    later(500, [this, generation, phase] {
        if (m_frameGeneration == generation && m_model.phase() == phase) {
            // Worked out again instead of reusing `target`, so that sizes stored in the model
            // during the wait count.
            setPanelFrame(panelFrame(phase, true));
        }
    });
}

void NotchController::hoverChanged(bool inside)
{
    // Neither branch matches Expanded, so the pointer leaving an open island does not close it.
    if (m_model.phase() == NotchPhase::Collapsed && inside) {
        std::optional<double> width;
        if (m_appVM) {
            QFont font = QApplication::font();
            font.setPointSizeF(11);
            font.setWeight(QFont::DemiBold);
            width = NotchReading::peekRowWidth(
                notchPeekReadings(*m_appVM),
                [&font](const QString& text) { return kit::tabularWidth(font, text); });
        }
        // Stored before resizePanel(), because panelFrame() takes the peek width from the model.
        // Without a view model there is none.
        m_model.setPeekRowWidth(width);
        resizePanel(NotchPhase::Peek);
        m_model.setPhase(NotchPhase::Peek);
    } else if (m_model.phase() == NotchPhase::Peek && !inside) {
        // The delayed shrink runs only if the model has reached the phase passed here, so
        // setPhase() has to follow with the same one.
        resizePanel(NotchPhase::Collapsed);
        m_model.setPhase(NotchPhase::Collapsed);
    }
}

void NotchController::open()
{
    if (!m_isActive || !m_panel || m_model.phase() == NotchPhase::Expanded || m_openPending) {
        return;
    }
    // Outdates the delayed unmounting of a close() just before, which would otherwise be able to
    // take the content away again.
    ++m_presentGeneration;
    // Content stays mounted for 350 ms after closing; reopening within that time needs no new
    // measurement.
    if (m_model.contentMounted()) {
        presentOpen();
        return;
    }
    // Set before mounting, since setContentMounted() signals within the call and a size reported
    // from there must already find the flag.
    m_openPending = true;
    setPanelFrame(panelFrame(NotchPhase::Expanded, false));
    m_model.setContentMounted(true);
    // Content that never reports its size opens all the same.
    later(250, [this] {
        if (m_openPending) {
            presentOpen();
        }
    });
}

void NotchController::presentOpen()
{
    // The size report and the 250 ms limit both lead here; with the flag cleared, the one that
    // comes later does not open again.
    m_openPending = false;
    if (!m_isActive || !m_panel || m_model.phase() == NotchPhase::Expanded) {
        return;
    }
    setPanelFrame(panelFrame(NotchPhase::Expanded, true));
    m_model.setContentVisible(true);
    const qint64 generation = ++m_presentGeneration;
    // Lets the event loop run between placing the window and changing the phase.
    later(16, [this, generation] {
        if (m_presentGeneration != generation) {
            return;
        }
        m_model.setPhase(NotchPhase::Expanded);
        if (m_panel) {
            m_panel->raise();
            m_panel->activateWindow();
        }
        // Shared, because the timer has to outlive this step and std::function needs a lambda that
        // can be copied.
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        later(450, [this, generation, started] {
            if (m_presentGeneration != generation || m_model.phase() != NotchPhase::Expanded) {
                return;
            }
            m_model.setContentPresented(true);
            // The excess over 450 is how late the event loop got to this step: firing after 520 ms
            // logs 70.
            qCInfo(lcNotch, "open motion: main thread busy %lld ms",
                   static_cast<long long>(started->elapsed() - 450));
        });
    });
    installMonitors();
    qCInfo(lcNotch, "opened");
}

void NotchController::close()
{
    if (m_model.phase() != NotchPhase::Expanded) {
        return;
    }
    removeMonitors();
    // Outdates the steps of the last opening, so its 450 ms step cannot mark the content as
    // presented after the close.
    const qint64 generation = ++m_presentGeneration;
    m_model.setContentPresented(false);
    resizePanel(NotchPhase::Collapsed);
    m_model.setPhase(NotchPhase::Collapsed);
    m_model.setContentVisible(false);
    // The content stays mounted while the island collapses, and is removed only if no opening has
    // come in between.
    later(350, [this, generation] {
        if (m_presentGeneration == generation && m_model.phase() != NotchPhase::Expanded) {
            m_model.setContentMounted(false);
        }
    });
    qCInfo(lcNotch, "closed");
}

void NotchController::toggle()
{
    // While an opening is still waiting for its size the phase is not Expanded yet, so a second
    // toggle goes to open(), which ignores it.
    if (m_model.phase() == NotchPhase::Expanded) {
        close();
    } else {
        open();
    }
}

void NotchController::contentSizeChanged(const QSizeF& size)
{
    // While opening, the first size with a height completes it. A height of 0 does not, and the
    // 250 ms limit still holds.
    if (m_openPending && size.height() > 0.0) {
        m_model.setContentSize(size);
        presentOpen();
        return;
    }
    const QSizeF stored = m_model.sizing().contentSize;
    if (std::abs(size.width() - stored.width()) <= 0.5 &&
        std::abs(size.height() - stored.height()) <= 0.5) {
        return;
    }
    // The new size is passed along because the model does not have it yet: the window is resized
    // first, and only then does the model signal the change.
    resizePanel(m_model.phase(), std::nullopt, size);
    m_model.setContentSize(size);
}

void NotchController::earContentWidthChanged(double width)
{
    if (m_model.presentation() == NotchPresentation::Floating) {
        return; // the label fills the floating island; it has no ears
    }
    const double ear = notchEarWidth(width);
    // Differences up to half a point are dropped: 46 to 46.4 changes nothing.
    if (std::abs(ear - m_model.sizing().earWidth) <= 0.5) {
        return;
    }
    resizePanel(m_model.phase(), ear);
    m_model.setEarWidth(ear);
}

void NotchController::installMonitors()
{
    if (m_monitorsInstalled) {
        return;
    }
    m_monitorsInstalled = true;
    // A filter on the application object sees the events of all objects in the main thread before
    // their receivers do.
    QCoreApplication::instance()->installEventFilter(this);
}

void NotchController::removeMonitors()
{
    if (!m_monitorsInstalled) {
        return;
    }
    m_monitorsInstalled = false;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
}

bool NotchController::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            close();
            return true; // no other view sees it
        }
        break;
    case QEvent::MouseButtonPress: {
        // A press inside the island passes; one in any other window of ours closes it.
        auto* widget = qobject_cast<QWidget*>(watched);
        // Only receivers that are widgets count; Qt also delivers the press to the window object,
        // which is not one.
        if (widget && (!m_panel || widget->window() != m_panel.get())) {
            // Closes after the current event is done, so the pressed widget still gets its press
            // first.
            later(0, [this] { close(); });
        }
        break;
    }
    case QEvent::ApplicationStateChange:
        // Our windows lost the focus to another program: a click elsewhere.
        if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
            later(0, [this] { close(); });
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void NotchController::later(int ms, std::function<void()> step)
{
    // With `this` as context Qt drops the call once the controller is destroyed, so steps may
    // capture it. A step cannot be taken back, which is why the steps check flags and counters.
    QTimer::singleShot(ms, this, std::move(step));
}

} // namespace quillmere::ui::menubar
