#pragma once

#include "ui/onboarding/HowItWorks.h"

#include <QPainterPath>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace quillmere::ui::onboarding {

// The arrowhead of a bubble: a triangle from the middle of one edge of `rect` to the two
// corners of the opposite edge (pointing up unless `up` is false).
struct HowItWorksArrow {
    static QPainterPath path(const QRectF& rect, bool up = true);
};

// One card of the tour as a dark speech bubble 300 px wide, as tall as its text, with an
// arrow whose tip sits `tipX` px from the left edge (none: no arrow). The buttons run
// onPrimary and onSecondary. Main thread.
class HowItWorksBubble : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 300;
    static constexpr int kArrowWidth = 18;
    static constexpr int kArrowHeight = 8;

    HowItWorksBubble(HowItWorks::Card card, std::optional<int> tipX, bool arrowUp,
                     std::function<void()> onPrimary, std::function<void()> onSecondary,
                     QWidget* parent = nullptr);

    const HowItWorks::Card& card() const { return m_card; }
    // The arrow's left edge from the bubble's left edge, kept 14 px inside either end.
    static int arrowOffset(int tipX);

    // The bubble's body and arrow, in its own coordinates.
    QPainterPath outline() const;

    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* secondaryButton() const { return m_secondary; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HowItWorks::Card m_card;
    std::optional<int> m_tipX;
    bool m_arrowUp = true;
    QPushButton* m_primary = nullptr;   // child, when the card has one
    QPushButton* m_secondary = nullptr; // child, when the card has one
};

} // namespace quillmere::ui::onboarding
