/*
 * Places items in lines by one walk, arrange(), which works on plain sizes and knows nothing of
 * widgets. The size hints, the height for a width and the final placement all gather the shown
 * items and go through that walk, so reported sizes and real positions follow the same rules.
 * Results are not kept between calls, so a changed setting only has to invalidate the layout.
 */
#include "ui/kit/ModelShareFlow.h"

#include <QWidget>

#include <algorithm>

namespace quillmere::ui::kit {

ModelShareFlow::ModelShareFlow(int spacing, int lineSpacing, QWidget* parent)
    : QLayout(parent)
    , m_spacing(spacing)
    , m_lineSpacing(lineSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

ModelShareFlow::~ModelShareFlow()
{
    // Items still in the list are owned here; one handed out by takeAt() has left it and is the
    // caller's to delete.
    qDeleteAll(m_items);
}

void ModelShareFlow::setWideItems(WideItems wideItems)
{
    if (m_wideItems == wideItems) {
        return;
    }
    m_wideItems = wideItems;
    invalidate();
}

void ModelShareFlow::setUnboundedWidth(UnboundedWidth unboundedWidth)
{
    if (m_unboundedWidth == unboundedWidth) {
        return;
    }
    m_unboundedWidth = unboundedWidth;
    invalidate();
}

ModelShareFlow::Arrangement ModelShareFlow::arrange(const QList<QSize>& sizes,
                                                    std::optional<int> width, int spacing,
                                                    int lineSpacing, WideItems wideItems,
                                                    UnboundedWidth unboundedWidth)
{
    Arrangement result;
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    int lastEdge = 0;
    for (const QSize& size : sizes) {
        // Testing x > 0 keeps an item wider than the line from leaving an empty line above itself.
        // With width 100, spacing 4 and items 60, 30 and 20 wide, the second ends at 94 and stays;
        // the third would end at 98 + 20 = 118 and starts a new line. Ending exactly at the width
        // does not wrap.
        if (width && x > 0 && x + size.width() > *width) {
            y += lineHeight + lineSpacing;
            x = 0;
            lineHeight = 0;
        }
        int itemWidth = size.width();
        if (width && wideItems == WideItems::Clamp) {
            // A negative width, as when margins exceed the room, counts as 0 so that no frame gets
            // a negative width.
            itemWidth = std::min(itemWidth, std::max(*width, 0));
        }
        const QRect frame(x, y, itemWidth, size.height());
        result.frames.append(frame);
        // Position plus width, because QRect::right() is one less than the real edge.
        lastEdge = std::max(lastEdge, frame.x() + frame.width());
        result.size.setHeight(std::max(result.size.height(), y + size.height()));
        x += itemWidth + spacing;
        lineHeight = std::max(lineHeight, size.height());
    }
    if (width) {
        result.size.setWidth(std::max(*width, 0));
    } else {
        // Items 30 and 20 wide with spacing 4 have their last edge at 54, while the walk ends at
        // 58. Without items both are 0.
        result.size.setWidth(unboundedWidth == UnboundedWidth::WalkEnd ? x : lastEdge);
    }
    return result;
}

void ModelShareFlow::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int ModelShareFlow::count() const
{
    return static_cast<int>(m_items.size());
}

QLayoutItem* ModelShareFlow::itemAt(int index) const
{
    // value() gives null for an index out of range, which QLayout's callers rely on to end their
    // loops.
    return m_items.value(index);
}

QLayoutItem* ModelShareFlow::takeAt(int index)
{
    if (index < 0 || index >= m_items.size()) {
        return nullptr;
    }
    return m_items.takeAt(index);
}

Qt::Orientations ModelShareFlow::expandingDirections() const
{
    return {};
}

bool ModelShareFlow::hasHeightForWidth() const
{
    return true;
}

int ModelShareFlow::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    return arrangeShown(shownItems(), inner).size.height() + margins.top() + margins.bottom();
}

QSize ModelShareFlow::sizeHint() const
{
    // Everything on one line: the width at which nothing wraps.
    const QMargins margins = contentsMargins();
    return arrangeShown(shownItems(), std::nullopt).size +
           QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize ModelShareFlow::minimumSize() const
{
    // Clamped items can shrink to any width; overflowing ones need the widest of them.
    int width = 0;
    if (m_wideItems == WideItems::Overflow) {
        for (const QLayoutItem* item : shownItems()) {
            width = std::max(width, item->sizeHint().width());
        }
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), heightForWidth(width)};
}

void ModelShareFlow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const QList<QLayoutItem*> items = shownItems();
    // Frames match items by position, so the list measured here must be the one placed below. They
    // start at 0, 0 and are moved to the inner corner.
    const Arrangement arrangement = arrangeShown(items, inner.width());
    for (int index = 0; index < items.size(); ++index) {
        items[index]->setGeometry(arrangement.frames[index].translated(inner.topLeft()));
    }
}

QList<QLayoutItem*> ModelShareFlow::shownItems() const
{
    QList<QLayoutItem*> shown;
    for (QLayoutItem* item : m_items) {
        // A hidden widget's item normally counts as empty, so it takes neither room nor spacing.
        if (!item->isEmpty()) {
            shown.append(item);
        }
    }
    return shown;
}

ModelShareFlow::Arrangement ModelShareFlow::arrangeShown(const QList<QLayoutItem*>& items,
                                                         std::optional<int> width) const
{
    QList<QSize> sizes;
    sizes.reserve(items.size());
    for (const QLayoutItem* item : items) {
        sizes.append(item->sizeHint());
    }
    return arrange(sizes, width, m_spacing, m_lineSpacing, m_wideItems, m_unboundedWidth);
}

} // namespace quillmere::ui::kit
