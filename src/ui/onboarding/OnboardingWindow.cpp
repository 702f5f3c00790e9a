#include "ui/onboarding/OnboardingWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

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
}

void OnboardingWindow::setContent(QWidget* content, QSize size)
{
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
        m_onClose = nullptr;
        onClose();
    }
    QWidget::closeEvent(event);
}

} // namespace quillmere::ui::onboarding
