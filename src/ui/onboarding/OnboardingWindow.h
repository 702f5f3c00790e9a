#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace quillmere::ui::onboarding {

// A first-run window: titled, closable, not resizable, deleted once closed, and dragged by any
// part of its background that no control takes. Every way of closing it (its close button,
// close(), the desktop) runs `onClose` once, before it goes. Main thread.
class OnboardingWindow final : public QWidget {
    Q_OBJECT

public:
    OnboardingWindow(const QString& title, std::function<void()> onClose, bool floating);

    // Takes `content` as the whole window and fixes the window's size.
    void setContent(QWidget* content, QSize size);
    // Shows it centred on the primary screen.
    void showCentred();
    // Brings it forward and gives it the keyboard.
    void bringToFront();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_onClose;
    std::optional<QPoint> m_dragOffset; // from the pointer to the window's corner, while dragged
};

} // namespace quillmere::ui::onboarding
