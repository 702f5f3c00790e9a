#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>

#include <functional>
#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::ui::onboarding {

// How any code opens or closes the popover as if the user had clicked the tray icon: the tray
// captures itself here when it is made, and opening clicks the first captured icon that still
// lives. In notch mode the island stands in for the popover. Calls return at once and never
// fail; an open asked before any icon was captured is tried again every 0.25 s, six times.
// Main thread; one process-wide instance.
class PopoverOpener {
public:
    // One captured tray icon: its owner (weak, so a freed icon reads as dead), the click that
    // toggles the popover and where the icon sits on screen (empty where the desktop does not
    // say). An entry without a click stands for an icon with no button.
    struct StatusItem {
        QPointer<QObject> owner;
        std::function<void()> click;
        std::function<QRect()> geometry;
        // The icon as the tray draws it now, whether it is drawn for a dark panel, and whether
        // it shows readings (else the application's mark alone).
        std::function<QImage()> image;
        std::function<bool()> isDarkPanel;
        std::function<bool()> showsReadings;
    };
    // What the tray shows now: the icon it draws, the look of the panel it is drawn for and
    // where it sits (empty where the desktop does not say).
    struct TrayIcon {
        QImage image;
        bool darkPanel = true;
        QRect geometry;
        bool showsReadings = false;
    };

    static PopoverOpener& shared();

    // Appends `item` to the captured list; entries are never pruned or reordered.
    void capture(StatusItem item);
    qsizetype capturedCount() const { return m_captured.size(); }

    // Every caller passes 0; larger values are the opener's own retries. At 0 the click is sent
    // even while the popover is open, which closes it.
    void open(int attempt = 0);
    // Closes the island or the open popover; nothing when nothing is open.
    void close();
    // Where the first live icon that can be clicked sits; none without one. An empty rectangle
    // means the desktop gives no position for it (usual on Wayland).
    std::optional<QRect> capturedStatusItem() const;
    // The icon the first live tray icon shows; none without one, or when it gives no image.
    std::optional<TrayIcon> capturedIcon() const;

    // The popover reports its showing and hiding here.
    void setPopoverOpen(bool open) { m_popoverIsOpen = open; }
    bool isPopoverOpen() const { return m_popoverIsOpen; }
    // The popover window's own close action while it exists; close() prefers it to a click.
    void setCloseAction(std::function<void()> action) { m_close = std::move(action); }
    // The clock the retries wait on; the system clock unless a test sets another.
    void setClock(base::Clock* clock) { m_clock = clock; }

private:
    const StatusItem* firstAlive() const;

    QList<StatusItem> m_captured;
    std::function<void()> m_close;
    base::Clock* m_clock = nullptr;
    bool m_popoverIsOpen = false;
};

} // namespace quillmere::ui::onboarding
