#include "ui/onboarding/HowItWorksPanel.h"

#include "ui/onboarding/HowItWorksBubble.h"

#include <QPainterPath>
#include <QWindow>

namespace quillmere::ui::onboarding {

HowItWorksPanel::HowItWorksPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("howItWorksPanel"));
    setWindowTitle(QStringLiteral("How Quillmere works"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(300, 160);
}

void HowItWorksPanel::setBubble(HowItWorksBubble* bubble)
{
    if (m_bubble) {
        m_bubble->hide();
        m_bubble->deleteLater(); // a click on its own button may be what replaces it
    }
    m_bubble = bubble;
    bubble->setParent(this);
    bubble->move(0, 0);
    fitToBubble();
    bubble->show();
}

void HowItWorksPanel::fitToBubble()
{
    // As tall as its wrapped texts are at its width: a child's adjustSize() would go by the
    // labels' rough size hints, which cut a third line at larger desktop fonts.
    const int width = m_bubble->width() > 0 ? m_bubble->width() : m_bubble->sizeHint().width();
    const int height = m_bubble->heightForWidth(width);
    m_bubble->resize(width, height > 0 ? height : m_bubble->sizeHint().height());
    resize(m_bubble->size());
    // Without a compositor the transparent corners show black: cut the window to the bubble.
    setMask(QRegion(m_bubble->outline().toFillPolygon().toPolygon()));
    refreshInputRegion();
}

void HowItWorksPanel::setIgnoresMouseEvents(bool ignores)
{
    if (ignoresMouseEvents() == ignores) {
        return;
    }
    // Changing a window's flags hides it; orderFront() shows it again.
    setWindowFlag(Qt::WindowTransparentForInput, ignores);
    refreshInputRegion();
}

bool HowItWorksPanel::ignoresMouseEvents() const
{
    return windowFlags().testFlag(Qt::WindowTransparentForInput);
}

void HowItWorksPanel::orderFront()
{
    show();
    raise();
    refreshInputRegion();
}

void HowItWorksPanel::refreshInputRegion()
{
    const bool ignores = ignoresMouseEvents();
    m_inputRegion = ignores ? QRegion() : mask();
    QWindow* window = windowHandle();
    if (ignores || !window || !isVisible()) {
        return;
    }
    // X11 takes the input region from the window's size when it stops ignoring the mouse; a
    // card taller than the one before would be dead to clicks below that height. Taking it
    // again at the shown size mends that.
    window->setFlags(window->flags() | Qt::WindowTransparentForInput);
    window->setFlags(window->flags() & ~Qt::WindowTransparentForInput);
}

} // namespace quillmere::ui::onboarding
