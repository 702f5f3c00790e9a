/*
 * Shows the popover's content in a window that acts like a menu. showAt rebuilds the content,
 * sizes the window, places it and then shows it; later size changes place it again against the
 * same stored anchor. The ways of closing found here (toggle, Escape, lost focus, the content's
 * dismiss and the shared opener) go through hide(), so the close hooks run from hideEvent alone,
 * as the open hooks do from showEvent.
 */
#include "ui/popover/PopoverWindow.h"

#include "ui/onboarding/PopoverOpener.h"
#include "ui/popover/PopoverContentView.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ui::popover {
namespace {

constexpr int kGap = 4; // between the anchor and the popover

} // namespace

// On a 1920 by 1080 screen at the origin, a 24 by 24 icon at (1800, 0) and a 400 by 600 popover
// give x = 1811 - 200 = 1611, pulled back to 1920 - 400 = 1520, and y = 23 + 1 + 4 = 28. The added
// ones are there because QRect's right() and bottom() name the last pixel inside the rectangle.
QPoint popoverPosition(const QRect& anchor, const QSize& size, const QRect& screen)
{
    int x = anchor.center().x() - size.width() / 2;
    const bool below = anchor.center().y() < screen.center().y();
    int y = below ? anchor.bottom() + 1 + kGap : anchor.top() - kGap - size.height();
    // Kept inside the screen; a popover larger than the screen keeps its top-left corner on it.
    x = std::max(screen.left(), std::min(x, screen.right() + 1 - size.width()));
    y = std::max(screen.top(), std::min(y, screen.bottom() + 1 - size.height()));
    return {x, y};
}

PopoverWindow::PopoverWindow(app::AppViewModel& model, services::AppUpdater& updater,
                             base::Preferences& preferences, base::Clock& clock, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("popoverWindow"));
    setWindowTitle(QStringLiteral("Quillmere"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the window to the layout's size hint: it grows and shrinks with the content and cannot
    // be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_content = new PopoverContentView(model, updater, preferences, clock, this);
    layout->addWidget(m_content);
    m_content->dismiss = [this] { hide(); };
    connect(m_content, &PopoverContentView::sizeChanged, this, [this] {
        // A hidden window needs nothing here, since showAt sizes and places it before showing.
        if (isVisible()) {
            adjustSize();
            place();
        }
    });
    connect(m_content, &PopoverContentView::quitRequested, this, &PopoverWindow::quitRequested);
    onboarding::PopoverOpener::shared().setCloseAction([this] { hide(); });
}

PopoverWindow::~PopoverWindow()
{
    // The shared opener outlives this window and its action captures `this`; left in place, a
    // later close would reach a destroyed window.
    onboarding::PopoverOpener::shared().setCloseAction({});
}

void PopoverWindow::toggle(const QRect& trayGeometry)
{
    if (isVisible()) {
        hide();
        return;
    }
    showAt(trayGeometry);
}

void PopoverWindow::showAt(const QRect& trayGeometry)
{
    // Stored rather than read again in place(), so a popover opened at the pointer stays put when
    // its content changes size after the pointer has moved.
    m_anchor = trayGeometry.isEmpty() ? QRect(QCursor::pos(), QSize(1, 1)) : trayGeometry;
    // Rebuilt first, because the size is taken from the new content and the position from that
    // size. Showing comes after both, so the window does not appear in its old place.
    m_content->rebuild();
    adjustSize();
    place();
    show();
    raise();
    activateWindow();
}

void PopoverWindow::place()
{
    // Null when the anchor's centre lies on no screen; the primary screen stands in, and with no
    // screen at all the window stays where it is.
    QScreen* screen = QGuiApplication::screenAt(m_anchor.center());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    move(popoverPosition(m_anchor, size(), screen->availableGeometry()));
}

bool PopoverWindow::event(QEvent* event)
{
    // A click anywhere else takes the focus away: the popover closes as a menu would.
    if (event->type() == QEvent::WindowDeactivate && isVisible()) {
        hide();
    }
    return QWidget::event(event);
}

void PopoverWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopoverWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_content->runOpenHooks();
}

void PopoverWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The window follows its content's size by itself; it must stay whole on the screen.
    if (isVisible()) {
        place();
    }
}

void PopoverWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_content->runCloseHooks();
}

} // namespace quillmere::ui::popover
