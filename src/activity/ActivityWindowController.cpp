/*
 * Opens the activity window, tracks its lifetime and saves its state on closing. show() reuses the
 * window while m_window is set and otherwise builds one through makeWindow(). A close, whether by
 * the user or on quitting, passes the event filter into windowWillClose(), which saves the frame,
 * flushes the store and clears the pointers, so that the next show() builds anew.
 */
#include "activity/ActivityWindowController.h"

#include "activity/ActivityEngine.h"
#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Preferences.h"
#include "history/ActivityStore.h"
#include "system/LinuxDesktopServices.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace quillmere::activity {

ActivityWindowController::ActivityWindowController(ActivityView::Services services, QObject* parent)
    : QObject(parent)
    , m_services(services)
{
}

ActivityWindowController::~ActivityWindowController()
{
    // A controller that outlives the application object leaves the window alone.
    if (QCoreApplication::instance()) {
        delete m_window;
    }
}

ActivityWindowController& ActivityWindowController::shared()
{
    // Allocated and not deleted, so it stays valid for the static controller, which is destroyed
    // during program exit.
    static system::LinuxDesktopServices* const desktop = new system::LinuxDesktopServices();
    static ActivityWindowController controller({ActivityStore::shared(), ActivityEngine::shared(),
                                                base::Preferences::shared(), *desktop,
                                                base::Clock::system()});
    return controller;
}

void ActivityWindowController::show()
{
    if (m_window) {
        // Only the minimized bit is cleared, so a maximized window comes back maximized.
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    makeWindow();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    base::startDetached(
        [engine = &m_services.engine]() -> QCoro::Task<> { co_await engine->importNow(); });
}

void ActivityWindowController::makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Activity"));
    window->resize(kWidth, kHeight);
    window->setMinimumSize(kMinimumWidth, kMinimumHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Uses the size set by resize() above. On a free area of 1920 by 1080 at the origin, (959,
        // 539) - (439, 309) puts the window at (520, 230).
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
    // A frame saved by an earlier run replaces the centred one.
    if (const std::optional<QByteArray> frame = m_services.preferences.data(kFrameKey)) {
        window->restoreGeometry(*frame);
    }
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new ActivityView(m_services, window);
    layout->addWidget(m_view);
    window->installEventFilter(this);
    // Quitting with the window open writes the store like a close, before widgets go.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, window,
            [window] { window->close(); });
    m_window = window;
}

bool ActivityWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        windowWillClose();
    }
    // The base class returns false, so the close event still reaches the window.
    return QObject::eventFilter(watched, event);
}

void ActivityWindowController::windowWillClose()
{
    // The geometry has to be read before m_window is cleared. Clearing both pointers here, without
    // waiting for the deferred deletion, lets a show() right after the close build a new window.
    m_services.preferences.setData(kFrameKey, m_window->saveGeometry());
    m_services.store.flushNow();
    m_window = nullptr;
    m_view = nullptr;
}

} // namespace quillmere::activity
