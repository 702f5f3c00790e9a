#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::services {
class AppUpdater;
}

namespace quillmere::ui::popover {

class PopoverContentView;

// Where the popover goes: centred under the anchor (the tray icon, or the pointer where the
// desktop gives no icon geometry), above it when the anchor sits in the lower half of the
// screen, and kept inside the screen's available area.
QPoint popoverPosition(const QRect& anchor, const QSize& size, const QRect& screen);

// The tray's popover on Linux: a frameless top-level window holding PopoverContentView. It
// closes when it loses focus and on Escape, runs the content's open hooks when shown and its
// close hooks when hidden. Main thread; every reference outlives the window.
class PopoverWindow : public QWidget {
    Q_OBJECT

public:
    PopoverWindow(app::AppViewModel& model, services::AppUpdater& updater,
                  base::Preferences& preferences, base::Clock& clock, QWidget* parent = nullptr);
    ~PopoverWindow() override;

    PopoverContentView& content() const { return *m_content; }

    // Shows the popover at `trayGeometry` (an empty rectangle: at the pointer), or hides it when
    // it is showing.
    void toggle(const QRect& trayGeometry);
    void showAt(const QRect& trayGeometry);

Q_SIGNALS:
    void quitRequested();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    PopoverContentView* m_content = nullptr; // child
    QRect m_anchor;
};

} // namespace quillmere::ui::popover
