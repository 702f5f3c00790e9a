#include "ui/onboarding/HowItWorksPanel.h"

#include "ui/onboarding/HowItWorksBubble.h"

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
    bubble->adjustSize();
    bubble->show();
    resize(bubble->size());
}

void HowItWorksPanel::setIgnoresMouseEvents(bool ignores)
{
    if (ignoresMouseEvents() == ignores) {
        return;
    }
    // Changing a window's flags hides it; orderFront() shows it again.
    setWindowFlag(Qt::WindowTransparentForInput, ignores);
}

bool HowItWorksPanel::ignoresMouseEvents() const
{
    return windowFlags().testFlag(Qt::WindowTransparentForInput);
}

void HowItWorksPanel::orderFront()
{
    show();
    raise();
}

} // namespace quillmere::ui::onboarding
