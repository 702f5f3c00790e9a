#pragma once

#include <QSize>
#include <QWidget>

class QResizeEvent;

namespace quillmere::ui::kit {

// Room for the list that takes `share` (0 to 1) of the list's height, with the list's bottom
// at the room's bottom: as the share grows, the list comes down from the top edge. Below a
// share of 1 it also fades by as much. Lay the rows out on content().
class SlidingList final : public QWidget {
public:
    explicit SlidingList(QWidget* parent);

    QWidget* content() const { return m_content; }
    double share() const { return m_share; }

    void setShare(double share);
    // After the content changed, the share moved or the width changed: the room takes the
    // share of the content's height at this width.
    void refit();

    // As wide as the rows need; the height is the fixed one refit() sets.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int scaled(int height) const;
    int fullHeight() const;

    QWidget* m_content; // child
    double m_share = 1.0;
};

} // namespace quillmere::ui::kit
