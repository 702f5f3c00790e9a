/*
 * Gives onboarding content a dark, fixed-size top-level window that reports its closing once and
 * can be dragged by its background. The size set with the content has to be in place before the
 * window is centred, since the centring reads it. A drag is offered to the window manager first,
 * and the stored pointer offset serves only when that is refused.
 */
#include "ui/onboarding/OnboardingWindow.h"

#include "ui/kit/CardStyle.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace quillmere::ui::onboarding {

OnboardingWindow::OnboardingWindow(const QString& title, std::function<void()> onClose,
                                   bool floating)
    : m_onClose(std::move(onClose))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    Qt::WindowFlags flags =
        Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;
    if (floating) {
        flags |= Qt::WindowStaysOnTopHint;
    }
    setWindowFlags(flags);
    // Dark whatever the desktop's look and the setting, as the pages are drawn for it.
    setProperty(kit::kOwnLookProperty, true);
    setPalette(kit::darkPalette());
}

void OnboardingWindow::setContent(QWidget* content, QSize size)
{
    // A widget takes one layout, so this is to be called once per window.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    setFixedSize(size);
}

void OnboardingWindow::showCentred()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    bringToFront();
}

void OnboardingWindow::bringToFront()
{
    show();
    raise();
    activateWindow();
}

void OnboardingWindow::closeEvent(QCloseEvent* event)
{
    if (m_onClose) {
        // Once only: a second close of the same window changes nothing.
        std::function<void()> onClose = std::move(m_onClose);
        // A moved-from function has an unspecified state, so it is emptied explicitly, and before
        // the call, so that a close from inside the callback finds nothing to run.
        m_onClose = nullptr;
        onClose();
    }
    QWidget::closeEvent(event);
}

void OnboardingWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // The window manager moves it where it can; elsewhere (no compositor support, tests) the
    // window follows the pointer itself.
    if (windowHandle() && windowHandle()->startSystemMove()) {
        return;
    }
    // With the pointer at (500, 300) and the corner at (420, 260) the offset is (80, 40); a move
    // to (530, 310) then puts the corner at (450, 270).
    m_dragOffset = event->globalPosition().toPoint() - pos();
}

void OnboardingWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragOffset || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    move(event->globalPosition().toPoint() - *m_dragOffset);
}

void OnboardingWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragOffset.reset();
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace quillmere::ui::onboarding
