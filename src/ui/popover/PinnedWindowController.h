#pragma once

#include "core/ToolID.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::base {
class Preferences;
}
namespace quillmere::app {
class AppViewModel;
}

namespace quillmere::ui::popover {

class PinnedWindow;

// The overview marker stored under "QM.pinnedWindow.toolRaw".
inline const QString kPinnedHomeMarker = QStringLiteral("__qm_home__");

// The tool the pinned window shows for a stored choice: that tool when it is among `tools`,
// else the first of `tools`, else Claude. A choice that names no tool reads as Claude.
core::ToolID pinnedSelectedTool(const QString& toolRaw, const QList<core::ToolID>& tools);

// The pinned window's minimum content size for a text scale: the base 320 × 360 times the
// scale (clamped to 0.7 … 1.8), never more than `available` unless the base itself is.
QSize pinnedMinimumSize(double scale, const QSize& available);

// Where a stored frame is shown on the connected screens (their available areas, the primary
// one first): unchanged while at least half of it lies on them. A frame left on a monitor that
// is gone, or mostly off the edge, moves wholly onto the screen it overlaps most (none: the
// first), shrunk to fit it. No screens: unchanged.
QRect pinnedFrameOnScreens(const QRect& frame, const QList<QRect>& screens);

// The floating usage window. Owns the one window while it is open; "QM.pinnedWindow.open"
// records whether it is, so the launch reopens it. The window's frame is kept under
// "QM.pinnedWindow.frame" and restored at the next opening. Main thread.
class PinnedWindowController {
public:
    // `preferences` must outlive the controller.
    explicit PinnedWindowController(base::Preferences& preferences);
    ~PinnedWindowController();
    PinnedWindowController(const PinnedWindowController&) = delete;
    PinnedWindowController& operator=(const PinnedWindowController&) = delete;

    // The program's controller, over the shared preferences.
    static PinnedWindowController& shared();

    // When "QM.pinnedWindowFontSizeMultiplier" holds no value, stores the larger of 1.0 and
    // "QM.popoverFontSizeMultiplier" (1.0 when that is unset or not a number).
    static void seedPinnedFontScale(base::Preferences& preferences);
    // True unless "QM.pinnedWindow.alwaysOnTop" holds false.
    static bool storedAlwaysOnTop(const base::Preferences& preferences);

    // Records the window as open and brings it forward, building it when there is none.
    // `model` must outlive the window.
    void show(app::AppViewModel& model);
    // Records the window as closed and closes it.
    void close();
    // The open window, or nullptr.
    PinnedWindow* window() const;
    // Fits the window's minimum size to a text scale, growing it when smaller.
    void applyFontScale(double scale);

    // The user closed the window. While the application quits, the window is closed with it but
    // stays recorded as open, so the next start brings it back.
    void windowClosed();
    // Call before the application quits: closes from now on are the application's, not the user's.
    void prepareForQuit();

    // The desktop shows no tray: the window (now or when it is next built) says once how to get
    // one, until the user dismisses the note.
    void showNoTrayNotice();
    bool showsNoTrayNotice() const { return m_noTrayNotice; }
    // The user dismissed the note.
    void noTrayNoticeDismissed();
    // Without a tray the window is the program's only way in: it carries the popover's footer
    // (settings, quit), and closing it runs `quit`.
    void setWithoutTray(std::function<void()> quit);
    bool isWithoutTray() const { return static_cast<bool>(m_quit); }
    // The footer's "Quit".
    void quitRequested();

private:
    void saveFrame() const;
    std::optional<QRect> storedFrame() const;

    base::Preferences& m_preferences;
    QPointer<PinnedWindow> m_window; // top-level; deleted when closed
    bool m_quitting = false;
    bool m_noTrayNotice = false;
    std::function<void()> m_quit; // set without a tray
};

} // namespace quillmere::ui::popover
