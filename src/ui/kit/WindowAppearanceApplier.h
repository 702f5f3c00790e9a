#pragma once

#include "model/AppearanceMode.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::app {

// Applies an AppearanceMode to the window that hosts `content`: a light or dark palette, or
// none for System so the window follows the desktop again. Applied on the next turn of the
// event loop, so content not yet placed in its window picks the mode up then; a window that
// already has the wanted look is not touched. Main thread; a child of `content`.
class WindowAppearanceApplier : public QObject {
    Q_OBJECT

public:
    WindowAppearanceApplier(QWidget& content, AppearanceMode mode);

    AppearanceMode mode() const { return m_mode; }
    // Stores the mode and schedules the apply, also when it did not change (a redraw).
    void setMode(AppearanceMode mode);

    // What the window's look is now: its own mode, or std::nullopt while it follows the desktop.
    static std::optional<AppearanceMode> windowMode(const QWidget& window);
    // Gives `window` the look of `mode` unless it has it already.
    static void apply(QWidget& window, AppearanceMode mode);

private:
    void scheduleApply();

    QPointer<QWidget> m_content;
    AppearanceMode m_mode;
};

// Keeps every window of the application (popover, pinned window, island, settings) in the look
// "QM.appearanceMode" asks for: each window as it is shown, and every window at once when the
// preference changes. Main thread; `preferences` outlives it. Watches the application's events
// while it exists.
class WindowAppearanceBinding : public QObject {
    Q_OBJECT

public:
    explicit WindowAppearanceBinding(base::Preferences& preferences, QObject* parent = nullptr);
    ~WindowAppearanceBinding() override;

    AppearanceMode mode() const { return m_mode; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyToAll();

    base::Preferences& m_preferences;
    AppearanceMode m_mode;
};

} // namespace quillmere::app
