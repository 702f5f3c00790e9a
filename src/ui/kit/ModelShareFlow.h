#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

namespace quillmere::ui::kit {

// A layout that places its items left to right at their preferred sizes and starts a new line
// when the next item would pass the right edge; the first item of a line never wraps. The
// token card's model badges use it with 4 and 4; the achievement chips use one spacing for both
// gaps, let a wide chip overflow and, with no width to keep to, report the width their walk
// ends at. Keeps no cache. Main thread.
class ModelShareFlow : public QLayout {
public:
    // What happens to an item wider than the line.
    enum class WideItems {
        Clamp,    // shrunk to the line's width
        Overflow, // kept at its width, past the right edge
    };

    // The width reported when no width is given.
    enum class UnboundedWidth {
        LastEdge, // the largest right edge of the items
        WalkEnd,  // where the walk ends: one spacing after the last item
    };

    // Where each item goes and the size the items take, for one width.
    struct Arrangement {
        QList<QRect> frames; // relative to the top-left corner, one per item
        // The given width, else the width UnboundedWidth says (0 without items); the largest
        // bottom edge (0 without items).
        QSize size{0, 0};
    };

    // `spacing` separates neighbours on a line, `lineSpacing` consecutive lines.
    ModelShareFlow(int spacing, int lineSpacing, QWidget* parent = nullptr);
    ~ModelShareFlow() override;

    int horizontalSpacing() const { return m_spacing; }
    int lineSpacing() const { return m_lineSpacing; }
    WideItems wideItems() const { return m_wideItems; }
    void setWideItems(WideItems wideItems);
    UnboundedWidth unboundedWidth() const { return m_unboundedWidth; }
    void setUnboundedWidth(UnboundedWidth unboundedWidth);

    // The walk itself: `sizes` in order, lines at most `width` wide (no limit when absent).
    static Arrangement arrange(const QList<QSize>& sizes, std::optional<int> width, int spacing,
                               int lineSpacing, WideItems wideItems,
                               UnboundedWidth unboundedWidth = UnboundedWidth::LastEdge);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The visible items and their preferred sizes.
    QList<QLayoutItem*> shownItems() const;
    Arrangement arrangeShown(const QList<QLayoutItem*>& items, std::optional<int> width) const;

    QList<QLayoutItem*> m_items;
    const int m_spacing;
    const int m_lineSpacing;
    WideItems m_wideItems = WideItems::Clamp;
    UnboundedWidth m_unboundedWidth = UnboundedWidth::LastEdge;
};

} // namespace quillmere::ui::kit
