#include "ui/kit/ScrollWidth.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>

namespace quillmere::ui::kit {
namespace {

class ScrollWidthKeeper : public QObject {
public:
    ScrollWidthKeeper(QScrollArea& scroll, QWidget& content)
        : QObject(&content)
        , m_scroll(&scroll)
        , m_content(content)
    {
        m_content.installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_content && event->type() == QEvent::LayoutRequest) {
            fit();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void fit()
    {
        if (!m_scroll) {
            return;
        }
        const int bar =
            m_scroll->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                ? 0
                : m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
        const int needed = m_content.minimumSizeHint().width() + bar + 2 * m_scroll->frameWidth();
        if (m_scroll->minimumWidth() < needed) {
            m_scroll->setMinimumWidth(needed);
        }
        raiseWindow();
        // Again once the layouts in between have taken the new minimum in.
        QTimer::singleShot(0, this, &ScrollWidthKeeper::raiseWindow);
    }

    // A window with a minimum of its own does not take its layout's: raise it by hand.
    void raiseWindow()
    {
        if (!m_scroll) {
            return;
        }
        QWidget* window = m_scroll->window();
        if (window == m_scroll || !window->layout()) {
            return;
        }
        // Every layout between them measures the new minimum, not the one it kept.
        for (QWidget* holder = m_scroll->parentWidget(); holder; holder = holder->parentWidget()) {
            if (holder->layout()) {
                holder->layout()->invalidate();
            }
        }
        const int least = window->minimumSizeHint().width();
        if (window->minimumWidth() < least) {
            window->setMinimumWidth(least);
        }
    }

    QPointer<QScrollArea> m_scroll;
    QWidget& m_content; // the parent
};

} // namespace

void keepWideEnough(QScrollArea& scroll)
{
    if (QWidget* content = scroll.widget()) {
        new ScrollWidthKeeper(scroll, *content);
    }
}

} // namespace quillmere::ui::kit
