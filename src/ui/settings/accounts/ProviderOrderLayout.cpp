/*
 * Does the drag arithmetic without keeping any state: positions and heights go in, and a slot, a
 * top or a new order comes out. slotTop, listHeight and targetIndex walk the rows the same way,
 * height plus gap, so they have to agree on kRowSpacing. Provider rows vary in height with their
 * accounts, while account rows are evenly pitched, so accountDragStep needs only an index and a
 * count.
 */
#include "ui/settings/accounts/ProviderOrderLayout.h"

#include <algorithm>

namespace quillmere::ui::settings::ProviderOrderLayout {

double accountSectionHeight(int accounts)
{
    if (accounts < 2) {
        return 0;
    }
    // Three accounts: 3 × 34 + 8 + 2 × 2 + 4 = 118, which makes rowHeight(3) 160.
    return accounts * kAccountRowHeight + kAccountSectionVPad + 2.0 * (accounts - 1) + 4;
}

double rowHeight(int accounts)
{
    return kBaseRowHeight + accountSectionHeight(accounts);
}

double slotTop(const QList<double>& heights, int index)
{
    double top = 0;
    for (int slot = 0; slot < index && slot < heights.size(); ++slot) {
        top += heights[slot] + kRowSpacing;
    }
    return top;
}

double listHeight(const QList<double>& heights)
{
    if (heights.isEmpty()) {
        return 0;
    }
    double total = kRowSpacing * static_cast<double>(heights.size() - 1);
    for (const double height : heights) {
        total += height;
    }
    return total;
}

int targetIndex(const QList<double>& otherHeights, double newTop)
{
    // Not the row's centre against the others' midpoints: once a tall row is lifted out, its
    // centre lies past short rows' midpoints where it stands, and a plain click would move it.
    double slotTop = 0;
    for (int position = 0; position < otherHeights.size(); ++position) {
        const double nextSlotTop = slotTop + otherHeights[position] + kRowSpacing;
        // Rows of 42 put the first two slots at 0 and 48: a top of 23 gives 0, and 24 already
        // gives 1.
        if ((slotTop + nextSlotTop) / 2 > newTop) {
            return position;
        }
        slotTop = nextSlotTop;
    }
    return static_cast<int>(otherHeights.size());
}

double draggedTop(double pointerY, double pointerOffsetY, double listHeight, double rowHeight)
{
    // A row taller than its list has no room to move, and the first max then pins it at 0.
    return std::min(std::max(listHeight - rowHeight, 0.0),
                    std::max(pointerY - pointerOffsetY, 0.0));
}

QList<core::ToolID> orderAfterDrag(const QList<core::ToolID>& resolved,
                                   const QSet<core::ToolID>& enabled,
                                   const QList<core::ToolID>& shown)
{
    QList<core::ToolID> order;
    qsizetype next = 0;
    for (const core::ToolID tool : resolved) {
        // Resolved A, B, C with A and C enabled and shown C, A gives C, B, A. Once `shown` runs
        // out, an enabled tool keeps its own place.
        if (enabled.contains(tool) && next < shown.size()) {
            order.append(shown[next++]);
        } else {
            order.append(tool);
        }
    }
    return order;
}

AccountDragStep accountDragStep(int currentIndex, int count, double pointerY, double pointerOffsetY)
{
    AccountDragStep step;
    step.top =
        std::min((count - 1) * kAccountPitch, std::max(kAccountPitch, pointerY - pointerOffsetY));
    const int c = currentIndex;
    const double half = kAccountRowHeight / 2;
    // Index 0 is the primary's, so moving up stops at 1. Index 2 rests at 72 and moves up once its
    // top is below 17 + 36 = 53.
    if (c >= 2 && step.top < half + (c - 1) * kAccountPitch) {
        step.newIndex = c - 1;
    } else if (c < count - 1 && step.top + kAccountRowHeight > half + (c + 1) * kAccountPitch) {
        step.newIndex = c + 1;
    }
    return step;
}

} // namespace quillmere::ui::settings::ProviderOrderLayout
