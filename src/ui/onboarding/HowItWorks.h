#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

namespace quillmere::ui::onboarding::HowItWorks {

// The tour's steps, in order; `finished` means no tour on screen.
enum class Step { findIt, panel, stillRunning, finished };
// The case name, for the log.
QString toRaw(Step step);

// The text of one bubble.
struct Card {
    QString position; // "1 of 3"
    QString title;
    QString body;
    QString instruction;
    std::optional<QString> note;
    std::optional<QString> primary;   // the prominent button; none: no such button
    std::optional<QString> secondary; // the plain button; none: no such button

    bool operator==(const Card&) const = default;
};

// None for `finished`.
std::optional<Card> card(Step step, bool showRemaining, bool menuBarHasTools);

// Where a card under (or over) the tray icon goes. `tipX` is the arrow's tip from the bubble's
// left edge; the arrow points up at an icon above the bubble and down at one below it.
struct IconPlacement {
    int x = 0;
    int tipX = 0;
    bool arrowUp = true;
};

// The bubble `width` wide pointing at `anchor` (none: the desktop gives no icon position, so
// it points 80 px in from the top-right corner of `screen`, the available area).
IconPlacement placeAtIcon(const std::optional<QRect>& anchor, const QRect& screen, int width);
// The panel's top-left once its height is known, 4 px off the icon (or the screen's top).
QPoint iconPanelOrigin(const std::optional<QRect>& anchor, const QRect& screen,
                       const IconPlacement& placement, int height);
// Card 2 beside the popover window `popover`: left of it when there is room (12 px gap, 8 px
// screen margin), else right, else clamped inside `screen`; tops lined up.
QPoint besidePopover(const QRect& popover, const QRect& screen, const QSize& panel);
// Card 2 with no popover window found, near the icon at `anchor`.
QPoint besideIcon(const QRect& anchor, const QSize& panel);

} // namespace quillmere::ui::onboarding::HowItWorks
