/*
 * Plays a view's coming or going through a graphics effect whose progress a child animation
 * drives. Coming in, the effect sits on the view itself and is taken off at the end; going out, it
 * sits on a picture of the view laid over it, so the view is free to change. The widget owns the
 * effect and the effect owns the animation, so destroying the widget ends the whole motion.
 */
#include "ui/kit/ScaleFade.h"

#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

namespace quillmere::ui::kit {
namespace {

// Runs `effect` from `from` to `to` over `milliseconds`, then calls `done`.
template <typename Done>
void animate(ScaleFadeEffect& effect, double from, double to, int milliseconds, Done done)
{
    // As a child of the effect, the animation cannot outlive the reference its handler captures.
    auto* animation = new QVariantAnimation(&effect);
    animation->setDuration(milliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(from);
    animation->setEndValue(to);
    QObject::connect(animation, &QVariantAnimation::valueChanged, &effect,
                     [&effect](const QVariant& value) { effect.setProgress(value.toDouble()); });
    QObject::connect(animation, &QAbstractAnimation::finished, &effect, std::move(done));
    // A new effect stands at progress 1.0, the full look, so the first frame is set here and does
    // not wait for the animation's first tick.
    effect.setProgress(from);
    animation->start();
}

bool canMove(const QWidget& view, int milliseconds)
{
    // isVisible() is also false while an ancestor is hidden.
    return view.isVisible() && view.width() > 0 && view.height() > 0 && milliseconds > 0;
}

} // namespace

ScaleFadeFrame scaleFadeFrame(double progress, double fromScale)
{
    // With a start scale of 0.85, progress 0.5 gives scale 0.85 + 0.15 * 0.5 = 0.925 and opacity
    // 0.5.
    const double p = std::clamp(progress, 0.0, 1.0);
    return {fromScale + (1.0 - fromScale) * p, p};
}

ScaleFadeEffect::ScaleFadeEffect(double fromScale, QObject* parent)
    : QGraphicsEffect(parent)
    , m_fromScale(fromScale)
{
}

void ScaleFadeEffect::setProgress(double progress)
{
    if (m_progress == progress) {
        return;
    }
    m_progress = progress;
    update();
}

void ScaleFadeEffect::draw(QPainter* painter)
{
    QPoint offset;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset);
    const ScaleFadeFrame frame = scaleFadeFrame(m_progress, m_fromScale);
    const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
    painter->save();
    // Multiplied, not replaced, so an opacity already set on the painter still counts.
    painter->setOpacity(painter->opacity() * frame.opacity);
    // Moving the centre to the origin and back keeps it in place while scaling: at 0.85 a source
    // 100 wide is drawn from 7.5 to 92.5.
    painter->translate(centre);
    painter->scale(frame.scale, frame.scale);
    painter->translate(-centre);
    painter->drawPixmap(offset, picture);
    painter->restore();
}

bool scaleFadeIn(QWidget& view, int milliseconds)
{
    if (!canMove(view, milliseconds)) {
        return false;
    }
    // One already running goes on from where it is.
    if (qobject_cast<ScaleFadeEffect*>(view.graphicsEffect())) {
        return true;
    }
    auto* effect = new ScaleFadeEffect(kScaleFadeFrom, &view);
    // Any other graphics effect the view had is deleted by this call.
    view.setGraphicsEffect(effect); // the view owns it from here
    // Removing the effect deletes it and its animation: not while the animation reports.
    animate(*effect, 0.0, 1.0, milliseconds, [effect, &view] {
        // Queued on the effect, so the call is dropped if the view and its effect are gone before
        // it is delivered.
        QMetaObject::invokeMethod(
            effect, [&view] { view.setGraphicsEffect(nullptr); }, Qt::QueuedConnection);
    });
    return true;
}

bool scaleFadeOut(QWidget& view, int milliseconds, double toScale)
{
    QWidget* parent = view.parentWidget();
    if (!parent || !canMove(view, milliseconds)) {
        return false;
    }
    // A sibling, not a child: the view's next look may be narrower than this one.
    auto* picture = new QLabel(parent);
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Grabbed during this call, so the caller must change the view only afterwards.
    picture->setPixmap(view.grab());
    picture->setGeometry(view.geometry());
    auto* effect = new ScaleFadeEffect(toScale, picture);
    picture->setGraphicsEffect(effect);
    picture->show();
    picture->raise();
    // The label owns the effect and the animation that is still emitting `finished`, so it is
    // deleted later, from the event loop.
    animate(*effect, 1.0, 0.0, milliseconds, [picture] { picture->deleteLater(); });
    return true;
}

} // namespace quillmere::ui::kit
