#pragma once

#include "ui/kit/Spring.h"

#include <QGraphicsDropShadowEffect>

class QAbstractAnimation;
class QLayout;
class QWidget;

namespace quillmere::ui::onboarding {

// How far the elements of an arriving page come from the side, in points.
inline constexpr double kOnboardingTravel = 28.0;
// An element's arrival, and when it starts after its page: 120 ms, then 45 ms per element.
inline constexpr kit::Spring kEntranceSpring{0.5, 1.0};
inline constexpr int kEntranceFirstDelayMilliseconds = 120;
inline constexpr int kEntranceStaggerMilliseconds = 45;

// A change of page: the arriving page fades in with kStepSpring while the leaving one moves
// kOnboardingTravel points the other way and fades out, easing in over kPageLeaveMilliseconds.
inline constexpr kit::Spring kStepSpring{0.38, 1.0};
inline constexpr int kPageLeaveMilliseconds = 180;

// What the flow tells the pages it shows, as properties on itself.
inline constexpr char kTravelProperty[] = "quillmereOnboardingTravel";
inline constexpr char kReduceMotionProperty[] = "quillmereOnboardingReduceMotion";

// The travel the nearest enclosing view sets: positive from the right, negative from the left,
// 0 with reduced motion; kOnboardingTravel where none sets one.
double onboardingTravel(const QWidget& view);
// Whether the nearest enclosing view says the desktop asks for reduced motion.
bool onboardingReducesMotion(const QWidget& view);

// Draws what it is set on `travel` × (1 − shown) points to the side, at opacity `shown`, with
// the drop shadow it is given (none unless given), at its resting scale about its centre.
// Main thread.
class EntranceEffect : public QGraphicsDropShadowEffect {
    Q_OBJECT

public:
    explicit EntranceEffect(QObject* parent = nullptr);

    double travel() const { return m_travel; }
    void setTravel(double travel);
    double shown() const { return m_shown; }
    void setShown(double shown);
    // Keeps the shadow of `shadow` under the moving element.
    void takeShadow(const QGraphicsDropShadowEffect& shadow);
    // The opacity the element keeps once it has arrived.
    void setRestingOpacity(double opacity);
    // The size the element and its shadow are drawn at, as a share of its laid-out size, about
    // its centre.
    double restingScale() const { return m_restingScale; }
    void setRestingScale(double scale);

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    double m_travel = 0.0;
    double m_shown = 1.0;
    double m_restingOpacity = 1.0;
    double m_restingScale = 1.0;
    bool m_hasShadow = false;
};

// Makes `element` arrive when it is first shown: after kEntranceFirstDelayMilliseconds and
// `order` × kEntranceStaggerMilliseconds it springs (kEntranceSpring) from the travel its page
// is given, transparent, to its place, opaque. A drop shadow or a fade set on it stays. Returns
// `element`.
QWidget* entrance(QWidget* element, int order);
// The same for what `content` lays out, held by a new plain child of `parent`; returns it.
QWidget* entrance(QLayout* content, int order, QWidget* parent);
// The arrival of `element` (a pause, then the spring), or null when it has none.
QAbstractAnimation* entranceOf(const QWidget& element);
EntranceEffect* entranceEffectOf(const QWidget& element);

} // namespace quillmere::ui::onboarding
