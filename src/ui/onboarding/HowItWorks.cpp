/*
 * Supplies the wording of a three-card tour and works out where each card goes on screen. The
 * functions keep no state and touch no widgets, so equal arguments give equal results. Placing a
 * card at the tray icon takes two calls: placeAtIcon() settles the horizontal position, the
 * arrow's tip and its direction from the width alone, and iconPanelOrigin() adds the vertical
 * position once the height is known. Both need the same anchor and screen, and all rectangles must
 * share one coordinate system.
 */
#include "ui/onboarding/HowItWorks.h"

#include <QSize>

#include <algorithm>

namespace quillmere::ui::onboarding::HowItWorks {

namespace {

constexpr int kScreenMargin = 8;
constexpr int kPopoverGap = 12;
constexpr int kIconGap = 4;
constexpr int kFallbackInset = 80; // from the screen's right edge, where no icon position is known
// Measured from the bubble's right end whatever its width, so a wide bubble extends mostly to the
// left of the icon.
constexpr int kTipFromRightEnd = 56;

const QString kFindItNote =
    QStringLiteral("Don't see it? Your panel may keep tray icons in an overflow list; look there.");

} // namespace

QString toRaw(Step step)
{
    // Without a default label, a compiler that checks enum switches can point out a step added
    // later; `finished` leaves the switch for the return below it.
    switch (step) {
    case Step::findIt:
        return QStringLiteral("findIt");
    case Step::panel:
        return QStringLiteral("panel");
    case Step::stillRunning:
        return QStringLiteral("stillRunning");
    case Step::finished:
        break;
    }
    return QStringLiteral("finished");
}

std::optional<Card> card(Step step, bool showRemaining, bool menuBarHasTools)
{
    switch (step) {
    case Step::findIt: {
        // The tray shows one icon: it carries the numbers once a tool has a reading.
        Card found{QStringLiteral("1 of 3"),
                   QStringLiteral("This is Quillmere"),
                   QString(),
                   QStringLiteral("Click it now."),
                   kFindItNote,
                   std::nullopt,
                   QStringLiteral("Skip")};
        // Whether there are tools is asked first: without them the icon has no number to explain,
        // and showRemaining makes no difference.
        if (!menuBarHasTools) {
            found.body = QStringLiteral("This icon, in the panel's tray at the top of your screen, "
                                        "is where your usage will show.");
        } else if (showRemaining) {
            found.body = QStringLiteral("The numbers in this icon, in the panel's tray at the top "
                                        "of your screen, show how much of your AI limit is left: "
                                        "68 means 68% left, 32% used.");
        } else {
            found.body = QStringLiteral("The numbers in this icon, in the panel's tray at the top "
                                        "of your screen, show how much of your AI limit you have "
                                        "used: 68 means 68% used, 32% left.");
        }
        return found;
    }
    // With both buttons left out, the instruction line is the card's only hint on how to go on.
    case Step::panel:
        return Card{QStringLiteral("2 of 3"),
                    QStringLiteral("This is your panel"),
                    QStringLiteral("Each card is one limit: how much you have used and when it "
                                   "starts over. The tabs switch between your AI tools."),
                    QStringLiteral("To close it, click anywhere outside the panel."),
                    std::nullopt,
                    std::nullopt,
                    std::nullopt};
    case Step::stillRunning:
        return Card{QStringLiteral("3 of 3"),
                    QStringLiteral("Closed, but still running"),
                    QStringLiteral("Closing the panel does not quit Quillmere. It keeps watching "
                                   "your limits and warns you before you run out."),
                    QStringLiteral("Click it again whenever you want to look."),
                    QStringLiteral("Settings and Quit are at the bottom of the panel. You can see "
                                   "this tour again in Settings, under General."),
                    QStringLiteral("Got it"),
                    std::nullopt};
    case Step::finished:
        break;
    }
    return std::nullopt;
}

// On a screen from 0 to 1920, a bubble 320 wide for an icon centred at 1710 gets x = 1710 - 320 +
// 56 = 1446 and tipX = 264. With no anchor the tip is at 1840, so x is 1576 and tipX again 264.
IconPlacement placeAtIcon(const std::optional<QRect>& anchor, const QRect& screen, int width)
{
    const int screenRight = screen.x() + screen.width();
    const int tip = anchor ? anchor->center().x() : screenRight - kFallbackInset;
    // The arrow sits 56 px from the bubble's right end unless a screen edge pushes the bubble.
    int x = std::max(screen.x() + kScreenMargin, tip - width + kTipFromRightEnd);
    // With the tip at 1900, x drops from 1636 to 1592 and tipX grows to 308, so the arrow still
    // meets the icon. This limit comes last and wins over the left margin when the two conflict.
    x = std::min(x, screenRight - width - kScreenMargin);
    // A panel at the bottom of the screen gets the bubble above its icon.
    const bool arrowUp = !anchor || anchor->center().y() <= screen.center().y();
    return {x, tip - x, arrowUp};
}

QPoint iconPanelOrigin(const std::optional<QRect>& anchor, const QRect& screen,
                       const IconPlacement& placement, int height)
{
    // placeAtIcon() turns the arrow down only for a known anchor; testing it again keeps the
    // dereference valid for a placement built elsewhere.
    if (!placement.arrowUp && anchor) {
        // The higher of the two edges counts, so the bubble clears both the icon and whatever lies
        // below the available area: icon top 1058, area bottom 1050 and height 200 give y = 1050 -
        // 4 - 200 = 846.
        const int bottom = std::min(screen.y() + screen.height(), anchor->y());
        return {placement.x, bottom - kIconGap - height};
    }
    // The mirror case takes the lower edge: an icon ending at 22 with an area starting at 28 gives
    // y = 32.
    const int top = anchor ? std::max(screen.y(), anchor->y() + anchor->height()) : screen.y();
    return {placement.x, top + kIconGap};
}

QPoint besidePopover(const QRect& popover, const QRect& screen, const QSize& panel)
{
    const int w = panel.width();
    const int screenRight = screen.x() + screen.width();
    const int popoverRight = popover.x() + popover.width();
    int x = popover.x() - kPopoverGap - w;
    if (x < screen.x() + kScreenMargin) {
        // On a screen 1920 wide, a popover from 200 to 560 leaves no room on its left for a card
        // 300 wide, so the card goes to 572. On one 800 wide the right side fails too, and the
        // card lands at 492, over part of the popover.
        x = popoverRight + kPopoverGap + w <= screenRight - kScreenMargin
                ? popoverRight + kPopoverGap
                : std::max(screen.x() + kScreenMargin, screenRight - kScreenMargin - w);
    }
    const int top = std::max(screen.y(), popover.y());
    // Moves a card up from the popover's top only when it would otherwise reach into the bottom
    // margin.
    const int y = std::min(top, screen.y() + screen.height() - kScreenMargin - panel.height());
    return {x, y};
}

QPoint besideIcon(const QRect& anchor, const QSize& panel)
{
    // An icon centred at 1710 and ending at 22, with a card 300 wide, gives x = 1710 - 150 - 12 -
    // 300 = 1248 and y = 30.
    return {anchor.center().x() - 150 - kPopoverGap - panel.width(),
            anchor.y() + anchor.height() + kScreenMargin};
}

} // namespace quillmere::ui::onboarding::HowItWorks
