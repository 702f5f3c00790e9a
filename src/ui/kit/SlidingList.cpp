/*
 * Reveals a list by resizing this widget and shifting the full-height content inside it, which Qt
 * clips to the widget's bounds. A new share, or a new width, leads to refit(), which measures the
 * content and sets both; a change of the content itself needs a call to refit() from outside.
 */
#include "ui/kit/SlidingList.h"

#include <QGraphicsOpacityEffect>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::kit {

SlidingList::SlidingList(QWidget* parent)
    : QWidget(parent)
    , m_content(new QWidget(this))
{
}

void SlidingList::setShare(double share)
{
    m_share = share;
    if (share >= 1.0) {
        // Deletes the effect, so a fully shown list is painted directly.
        setGraphicsEffect(nullptr);
    } else {
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
        if (!fade) {
            fade = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(fade); // owned by this view from here
        }
        fade->setOpacity(std::max(0.0, share));
    }
    refit();
}

void SlidingList::refit()
{
    const int full = fullHeight();
    setFixedHeight(scaled(full));
    // At a full height of 200 and share 0.25 the room is 50 high and the content starts at -150,
    // showing its bottom 50.
    m_content->setGeometry(0, scaled(full) - full, width(), full);
}

QSize SlidingList::sizeHint() const
{
    return {m_content->sizeHint().width(), height()};
}

QSize SlidingList::minimumSizeHint() const
{
    return {m_content->minimumSizeHint().width(), 0};
}

void SlidingList::resizeEvent(QResizeEvent* event)
{
    // refit() changes the height and so causes resizes itself; only a new width can change how
    // tall the rows need to be.
    if (event->size().width() != event->oldSize().width()) {
        refit();
    }
}

int SlidingList::scaled(int height) const
{
    return static_cast<int>(std::round(m_share * height));
}

int SlidingList::fullHeight() const
{
    const int width = this->width() > 0 ? this->width() : m_content->sizeHint().width();
    return m_content->hasHeightForWidth() ? m_content->heightForWidth(width)
                                          : m_content->sizeHint().height();
}

} // namespace quillmere::ui::kit
