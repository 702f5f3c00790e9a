#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace quillmere::ui::onboarding {

// A first-run window: titled, closable, not resizable, deleted once closed. Every way of
// closing it (its close button, close(), the desktop) runs `onClose` once, before it goes.
// Main thread.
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

private:
    std::function<void()> m_onClose;
};

} // namespace quillmere::ui::onboarding
