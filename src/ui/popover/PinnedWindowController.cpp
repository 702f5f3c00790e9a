/*
 * Keeps at most one pinned window, decides where and how large it opens, and records whether it
 * should come back at the next start. show() builds the window, places it from the stored frame or
 * centres it, then fits its minimum size to the text scale. Both ways of closing save the frame
 * before letting go of the window: close() hides it from the program's side, while windowClosed()
 * is called from the window's close event and may end the program. Quit-time behaviour depends on
 * prepareForQuit() being called before the windows close.
 */
#include "ui/popover/PinnedWindowController.h"

#include "base/Preferences.h"
#include "ui/popover/PinnedWindow.h"
#include "ui/popover/PopoverLayouts.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QRegion>
#include <QScreen>

#include <algorithm>

namespace quillmere::ui::popover {
namespace {

const QString kOpen = QStringLiteral("QM.pinnedWindow.open");
const QString kAlwaysOnTop = QStringLiteral("QM.pinnedWindow.alwaysOnTop");
const QString kFontScale = QStringLiteral("QM.pinnedWindowFontSizeMultiplier");
const QString kFrame = QStringLiteral("QM.pinnedWindow.frame");
constexpr QSize kBaseSize{320, 360};
constexpr QSize kStartSize{360, 560};

} // namespace

// With tools holding only the second of two known tools, a stored first tool gives the second.
// With an empty list the answer is Claude even though it is not listed, so callers always have a
// tool to draw.
core::ToolID pinnedSelectedTool(const QString& toolRaw, const QList<core::ToolID>& tools)
{
    const core::ToolID wanted = core::toolIDFromRaw(toolRaw).value_or(core::ToolID::Claude);
    if (tools.contains(wanted)) {
        return wanted;
    }
    return tools.isEmpty() ? core::ToolID::Claude : tools.first();
}

// Each side is worked out alone. With 1880 × 600 available, a scale of 1.8 asks for 576 × 648 and
// gets 576 × 600. If only 300 were available in height, the limit would be the base 360 and not
// 300.
QSize pinnedMinimumSize(double scale, const QSize& available)
{
    const double s = clampedContentScale(scale);
    const auto side = [s](int availableSide, int base) {
        return static_cast<int>(
            std::min(static_cast<double>(std::max(availableSide, base)), std::round(base * s)));
    };
    return {side(available.width(), kBaseSize.width()),
            side(available.height(), kBaseSize.height())};
}

QRect pinnedFrameOnScreens(const QRect& frame, const QList<QRect>& screens)
{
    if (screens.isEmpty()) {
        return frame;
    }
    const auto area = [](const QRect& rect) {
        // Widened before multiplying, so the product is not limited to the range of int.
        return static_cast<qint64>(rect.width()) * rect.height();
    };
    // Joining the screens into one region counts overlapping screens once and lets a window that
    // spans two monitors add up its parts on both.
    QRegion desktop;
    for (const QRect& screen : screens) {
        desktop += screen;
    }
    qint64 visible = 0;
    for (const QRect& part : QRegion(frame).intersected(desktop)) {
        visible += area(part);
    }
    // A window the user left hanging over an edge stays where they put it.
    if (2 * visible >= area(frame)) {
        return frame;
    }
    const auto overlap = [&frame, &area](const QRect& screen) {
        return area(frame.intersected(screen));
    };
    // max_element keeps the first of equals, so with no overlap anywhere the primary screen.
    const QRect target = *std::max_element(
        screens.cbegin(), screens.cend(),
        [&overlap](const QRect& a, const QRect& b) { return overlap(a) < overlap(b); });
    // Shrinking first guarantees that the upper bound of each clamp below is not under its lower
    // bound, which std::clamp requires. QRect's right() and bottom() are the last pixel inside,
    // hence the + 1. On a 1920 wide screen starting at 0, a 360 wide frame at 1800 moves to 1560.
    QRect placed(frame.topLeft(), frame.size().boundedTo(target.size()));
    placed.moveLeft(std::clamp(placed.left(), target.left(), target.right() + 1 - placed.width()));
    placed.moveTop(std::clamp(placed.top(), target.top(), target.bottom() + 1 - placed.height()));
    return placed;
}

PinnedWindowController::PinnedWindowController(base::Preferences& preferences)
    : m_preferences(preferences)
{
}

// Deletion is left to the event loop; the window's own code may still be running.
PinnedWindowController::~PinnedWindowController()
{
    if (m_window) {
        m_window->deleteLater();
    }
}

PinnedWindowController& PinnedWindowController::shared()
{
    static PinnedWindowController controller(base::Preferences::shared());
    return controller;
}

// A popover scale of 0.8 is stored as 1.0 and 1.3 stays 1.3. Once the key holds a value, later
// changes to the popover's scale no longer reach it.
void PinnedWindowController::seedPinnedFontScale(base::Preferences& preferences)
{
    if (preferences.contains(kFontScale)) {
        return;
    }
    const double popover =
        preferences.doubleValue(QStringLiteral("QM.popoverFontSizeMultiplier")).value_or(1.0);
    preferences.setDouble(kFontScale, std::max(1.0, popover));
}

bool PinnedWindowController::storedAlwaysOnTop(const base::Preferences& preferences)
{
    return preferences.boolValue(kAlwaysOnTop).value_or(true);
}

PinnedWindow* PinnedWindowController::window() const
{
    return m_window.data();
}

void PinnedWindowController::show(app::AppViewModel& model)
{
    m_preferences.setBool(kOpen, true);
    // An open window is only brought forward: its place and size are kept, and the model passed in
    // is not used.
    if (m_window) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    m_window = new PinnedWindow(model, m_preferences, *this);
    if (const std::optional<QRect> frame = storedFrame()) {
        QList<QRect> screens;
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect area = screen->availableGeometry();
            // pinnedFrameOnScreens() falls back to the first entry, so the primary screen has to
            // lead the list.
            if (screen == QGuiApplication::primaryScreen()) {
                screens.prepend(area);
            } else {
                screens.append(area);
            }
        }
        m_window->setGeometry(pinnedFrameOnScreens(*frame, screens));
    } else {
        m_window->resize(kStartSize);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect centred(QPoint(), kStartSize);
            centred.moveCenter(screen->availableGeometry().center());
            m_window->move(centred.topLeft());
        }
    }
    // Must follow the placing above: it measures the window's current size and position to decide
    // whether to grow it and where it then fits.
    applyFontScale(m_preferences.doubleValue(kFontScale).value_or(1.0));
    m_window->setNoTrayNoticeVisible(m_noTrayNotice);
    m_window->show();
    m_window->raise();
}

void PinnedWindowController::close()
{
    m_preferences.setBool(kOpen, false);
    if (m_window) {
        // saveFrame() reads through m_window, so it has to run before the pointer is cleared.
        saveFrame();
        PinnedWindow* window = m_window;
        m_window.clear();
        window->deleteLater();
        window->hide();
    }
}

// Without a tray a close by the user also quits the program. The order matters: the quit function
// runs first, then the open mark is settled, then the frame is saved and the window let go.
void PinnedWindowController::windowClosed()
{
    if (!m_quitting && m_quit) {
        // Nothing would be left to reach the program by: closing the window ends it.
        quitRequested();
    }
    // Tested anew and not as an else branch: if the quit function called prepareForQuit(), the
    // window must stay recorded as open for the next start.
    if (!m_quitting) {
        m_preferences.setBool(kOpen, false);
    }
    if (m_window) {
        saveFrame();
        m_window->deleteLater();
        m_window.clear();
    }
}

void PinnedWindowController::prepareForQuit()
{
    m_quitting = true;
}

void PinnedWindowController::showNoTrayNotice()
{
    m_noTrayNotice = true;
    if (m_window) {
        m_window->setNoTrayNoticeVisible(true);
    }
}

void PinnedWindowController::setWithoutTray(std::function<void()> quit)
{
    m_quit = std::move(quit);
}

// The m_quitting test keeps a second request, such as the window closing during the quit, from
// running the function again.
void PinnedWindowController::quitRequested()
{
    if (m_quit && !m_quitting) {
        m_quit();
    }
}

void PinnedWindowController::noTrayNoticeDismissed()
{
    m_noTrayNotice = false;
    if (m_window) {
        m_window->setNoTrayNoticeVisible(false);
    }
}

void PinnedWindowController::applyFontScale(double scale)
{
    if (!m_window) {
        return;
    }
    const QScreen* screen =
        m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    const QRect visible = screen ? screen->availableGeometry() : QRect();
    // Leaves 40 by 60 pixels of the screen free around the largest minimum size; with no screen
    // known, a fixed size stands in.
    const QSize available = screen ? visible.size() - QSize(40, 60) : QSize(1400, 840);
    const QSize minimum = pinnedMinimumSize(scale, available);
    m_window->setMinimumSize(minimum);
    const QSize current = m_window->size();
    // A smaller scale lowers the minimum but does not shrink the window; the user's size stands.
    if (current.width() >= minimum.width() && current.height() >= minimum.height()) {
        return;
    }
    // Grows only the side that is too small. On a screen 1920 wide, a window at left 1600 that
    // grows to 576 moves to 1344. If the frame is wider than the screen, the inner maximum falls
    // back to the left edge, a case std::clamp would not allow.
    QRect frame(m_window->pos(), current.expandedTo(minimum));
    if (screen) {
        // The top-left corner stays where it is unless the grown window would leave the screen.
        frame.moveLeft(std::min(std::max(frame.left(), visible.left()),
                                std::max(visible.left(), visible.right() + 1 - frame.width())));
        frame.moveTop(std::min(std::max(frame.top(), visible.top()),
                               std::max(visible.top(), visible.bottom() + 1 - frame.height())));
    }
    m_window->setGeometry(frame);
}

void PinnedWindowController::saveFrame() const
{
    if (!m_window) {
        return;
    }
    const QRect frame = m_window->geometry();
    m_preferences.setDictionary(kFrame, QJsonObject{{QStringLiteral("x"), frame.x()},
                                                    {QStringLiteral("y"), frame.y()},
                                                    {QStringLiteral("width"), frame.width()},
                                                    {QStringLiteral("height"), frame.height()}});
}

// A missing or non-numeric field reads as 0. A lost width or height therefore discards the frame,
// while a lost x or y only places it at 0.
std::optional<QRect> PinnedWindowController::storedFrame() const
{
    const std::optional<QJsonObject> stored = m_preferences.dictionary(kFrame);
    if (!stored) {
        return std::nullopt;
    }
    const QRect frame(stored->value(QStringLiteral("x")).toInt(),
                      stored->value(QStringLiteral("y")).toInt(),
                      stored->value(QStringLiteral("width")).toInt(),
                      stored->value(QStringLiteral("height")).toInt());
    // A frame that is not a size (a hand-edited or damaged file) is ignored, not applied.
    if (frame.width() <= 0 || frame.height() <= 0) {
        return std::nullopt;
    }
    return frame;
}

} // namespace quillmere::ui::popover
