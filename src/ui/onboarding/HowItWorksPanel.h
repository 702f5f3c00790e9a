#pragma once

#include <QRegion>
#include <QWidget>

namespace quillmere::ui::onboarding {

class HowItWorksBubble;

// The tour's frameless window: floats over everything, never takes the focus (so the popover
// it explains stays open), and holds one bubble at a time. Main thread; the presenter owns it.
class HowItWorksPanel : public QWidget {
    Q_OBJECT

public:
    HowItWorksPanel();

    // Replaces the bubble (taking ownership) and fits the window to it.
    void setBubble(HowItWorksBubble* bubble);
    HowItWorksBubble* bubble() const { return m_bubble; }
    // Clicks pass through to what lies beneath while this holds (the card without buttons).
    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const;
    // Where clicks land on the window: none while they pass through, else the bubble's outline.
    QRegion inputRegion() const { return m_inputRegion; }
    // Shows the window without activating it.
    void orderFront();

private:
    void refreshInputRegion();
    void fitToBubble();

    QRegion m_inputRegion;
    HowItWorksBubble* m_bubble = nullptr; // child
};

} // namespace quillmere::ui::onboarding
