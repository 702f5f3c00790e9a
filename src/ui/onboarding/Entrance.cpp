#include "ui/onboarding/Entrance.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QPainter>
#include <QPauseAnimation>
#include <QSequentialAnimationGroup>
#include <QWidget>

#include <cmath>

namespace quillmere::ui::onboarding {

namespace {

constexpr char kEntranceName[] = "entrance";

QVariant nearestProperty(const QWidget& view, const char* name)
{
    for (const QWidget* widget = &view; widget; widget = widget->parentWidget()) {
        const QVariant value = widget->property(name);
        if (value.isValid()) {
            return value;
        }
    }
    return {};
}

// Starts the arrival the first time the element is shown, with the travel its page has then.
class EntranceStarter final : public QObject {
public:
    EntranceStarter(QWidget& element, EntranceEffect& effect, QAbstractAnimation& arrival)
        : QObject(&element)
        , m_effect(effect)
        , m_arrival(arrival)
    {
        element.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            m_effect.setTravel(onboardingTravel(*static_cast<QWidget*>(watched)));
            m_arrival.start();
            watched->removeEventFilter(this);
        }
        return false;
    }

private:
    EntranceEffect& m_effect;      // the element's effect, which lives as long as we do
    QAbstractAnimation& m_arrival; // a child of the element, like us
};

} // namespace

double onboardingTravel(const QWidget& view)
{
    const QVariant travel = nearestProperty(view, kTravelProperty);
    return travel.isValid() ? travel.toDouble() : kOnboardingTravel;
}

bool onboardingReducesMotion(const QWidget& view)
{
    return nearestProperty(view, kReduceMotionProperty).toBool();
}

EntranceEffect::EntranceEffect(QObject* parent)
    : QGraphicsDropShadowEffect(parent)
{
}

void EntranceEffect::setTravel(double travel)
{
    m_travel = travel;
    updateBoundingRect();
    update();
}

void EntranceEffect::setShown(double shown)
{
    m_shown = shown;
    // Once in place, a plain element draws itself again, sharp, without the detour.
    setEnabled(m_hasShadow || m_restingOpacity < 1.0 || m_restingScale != 1.0 || shown < 1.0);
    update();
}

void EntranceEffect::setRestingOpacity(double opacity)
{
    m_restingOpacity = opacity;
    setShown(m_shown);
}

void EntranceEffect::setRestingScale(double scale)
{
    m_restingScale = scale;
    setShown(m_shown);
}

void EntranceEffect::takeShadow(const QGraphicsDropShadowEffect& shadow)
{
    setColor(shadow.color());
    setBlurRadius(shadow.blurRadius());
    setOffset(shadow.offset());
    m_hasShadow = true;
    updateBoundingRect();
    setShown(m_shown);
}

QRectF EntranceEffect::boundingRectFor(const QRectF& rect) const
{
    const QRectF drawn = m_hasShadow ? QGraphicsDropShadowEffect::boundingRectFor(rect) : rect;
    return drawn.united(drawn.translated(m_travel, 0));
}

void EntranceEffect::draw(QPainter* painter)
{
    if (m_shown <= 0.0) {
        return;
    }
    const double shift = m_travel * (1.0 - m_shown);
    painter->save();
    painter->setOpacity(painter->opacity() * std::min(1.0, m_shown) * m_restingOpacity);
    // The element and its shadow draw in device coordinates, past the painter's transform, but
    // inside its viewport: moving the viewport moves both.
    painter->setViewport(painter->viewport().translated(static_cast<int>(std::lround(shift)), 0));
    const QPointF centre = sourceBoundingRect(Qt::DeviceCoordinates).center();
    // A picture drawn smaller is filtered, or its text reads ragged.
    const auto scaleAbout = [this, painter](QPointF point) {
        QTransform scaled;
        scaled.translate(point.x(), point.y());
        scaled.scale(m_restingScale, m_restingScale);
        scaled.translate(-point.x(), -point.y());
        painter->setWorldTransform(scaled);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, m_restingScale != 1.0);
    };
    if (m_hasShadow && m_restingScale == 1.0) {
        QGraphicsDropShadowEffect::draw(painter);
    } else if (m_hasShadow) {
        // The shadow draws past any transform, so element and shadow go through a layer first,
        // which is then drawn scaled.
        const QRect area =
            QGraphicsDropShadowEffect::boundingRectFor(sourceBoundingRect(Qt::DeviceCoordinates))
                .toAlignedRect();
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap layer(area.size() * ratio);
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        {
            QPainter layerPainter(&layer);
            layerPainter.setWindow(QRect(QPoint(), area.size()));
            layerPainter.setViewport(QRect(-area.topLeft(), area.size()));
            QGraphicsDropShadowEffect::draw(&layerPainter);
        }
        scaleAbout(centre);
        painter->drawPixmap(area.topLeft(), layer);
    } else {
        // Through a picture: the children paint with painters of their own, which would take
        // neither the opacity, the move nor the scale.
        QPoint offset;
        const QPixmap picture = sourcePixmap(Qt::DeviceCoordinates, &offset, NoPad);
        scaleAbout(centre);
        painter->drawPixmap(offset, picture);
    }
    painter->restore();
}

QWidget* entrance(QWidget* element, int order)
{
    auto* effect = new EntranceEffect(element);
    if (const auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(element->graphicsEffect())) {
        effect->takeShadow(*shadow);
    } else if (const auto* fade =
                   qobject_cast<QGraphicsOpacityEffect*>(element->graphicsEffect())) {
        effect->setRestingOpacity(fade->opacity());
    }
    effect->setShown(0.0);
    auto* arrival = new QSequentialAnimationGroup(element);
    arrival->setObjectName(QString::fromLatin1(kEntranceName));
    arrival->addAnimation(new QPauseAnimation(
        kEntranceFirstDelayMilliseconds + order * kEntranceStaggerMilliseconds, arrival));
    auto* spring = new kit::SpringAnimation(kEntranceSpring, arrival);
    spring->setStartValue(0.0);
    spring->setEndValue(1.0);
    QObject::connect(spring, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant& value) { effect->setShown(value.toDouble()); });
    arrival->addAnimation(spring);
    element->setGraphicsEffect(effect); // deletes the shadow it replaces
    new EntranceStarter(*element, *effect, *arrival);
    return element;
}

QWidget* entrance(QLayout* content, int order, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    content->setContentsMargins(0, 0, 0, 0);
    holder->setLayout(content);
    return entrance(holder, order);
}

QAbstractAnimation* entranceOf(const QWidget& element)
{
    return element.findChild<QAbstractAnimation*>(QString::fromLatin1(kEntranceName),
                                                  Qt::FindDirectChildrenOnly);
}

EntranceEffect* entranceEffectOf(const QWidget& element)
{
    return qobject_cast<EntranceEffect*>(element.graphicsEffect());
}

} // namespace quillmere::ui::onboarding
