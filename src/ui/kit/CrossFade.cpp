/*
 * Blends a widget's old look into its new one: a picture of the widget is laid over it as a child
 * label, whose opacity runs from 1 to 0 while the caller changes what lies beneath. The label
 * carries the state of the fade: its object name is how a running fade is found, and it owns both
 * the opacity effect and the animation, so deleting it ends everything. The picture holds the look
 * at the time of the call, so crossFade() has to come before the change.
 */
#include "ui/kit/CrossFade.h"

#include "ui/kit/Spring.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPixmap>
#include <QPropertyAnimation>

namespace quillmere::ui::kit {

namespace {

constexpr char kFadeName[] = "quillmereCrossFade";

bool canFade(const QWidget& view)
{
    return view.isVisible() && view.width() > 0 && view.height() > 0;
}

struct Picture {
    QLabel* label;
    QGraphicsOpacityEffect* opacity;
};

// Lays the picture over `view`; the caller makes its fade a child of the label.
Picture layPicture(QWidget& view, bool withBackground)
{
    // Hidden until show(), as a child added to a visible widget is, so the picture taken below
    // does not contain the label itself.
    auto* picture = new QLabel(&view);
    picture->setObjectName(QString::fromLatin1(kFadeName));
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (withBackground) {
        picture->setPixmap(view.grab());
    } else {
        QPixmap look(view.size() * view.devicePixelRatioF());
        look.setDevicePixelRatio(view.devicePixelRatioF());
        // A new pixmap's pixels are undefined, and rendering without DrawWindowBackground leaves
        // places unpainted, so they are made transparent first.
        look.fill(Qt::transparent);
        view.render(&look, QPoint(), QRegion(), QWidget::DrawChildren);
        picture->setPixmap(look);
    }
    picture->setGeometry(view.rect());
    auto* opacity = new QGraphicsOpacityEffect(picture);
    opacity->setOpacity(1.0);
    picture->setGraphicsEffect(opacity);
    picture->show();
    picture->raise();
    return {picture, opacity};
}

void startFade(QVariantAnimation& fade, QLabel& picture)
{
    fade.setStartValue(1.0);
    fade.setEndValue(0.0);
    // deleteLater() waits for the event loop: the animation is a child of the picture and must not
    // be destroyed inside its own signal.
    QObject::connect(&fade, &QAbstractAnimation::finished, &picture, &QObject::deleteLater);
    fade.start();
}

} // namespace

bool crossFade(QWidget& view, int milliseconds)
{
    return crossFade(view, milliseconds, QEasingCurve(QEasingCurve::InOutQuad));
}

bool crossFade(QWidget& view, int milliseconds, const QEasingCurve& curve)
{
    if (!canFade(view) || milliseconds <= 0) {
        return false;
    }
    // A fade already running keeps its picture: the oldest look blends into the newest.
    if (isCrossFading(view)) {
        return true;
    }
    const Picture picture = layPicture(view, true);
    auto* fade = new QPropertyAnimation(picture.opacity, "opacity", picture.label);
    fade->setDuration(milliseconds);
    fade->setEasingCurve(curve);
    startFade(*fade, *picture.label);
    return true;
}

bool crossFade(QWidget& view, const Spring& spring)
{
    if (!canFade(view)) {
        return false;
    }
    if (isCrossFading(view)) {
        return true;
    }
    const Picture picture = layPicture(view, false);
    auto* fade = new SpringAnimation(spring, picture.label);
    QGraphicsOpacityEffect* opacity = picture.opacity;
    QObject::connect(fade, &QVariantAnimation::valueChanged, opacity,
                     [opacity](const QVariant& value) { opacity->setOpacity(value.toDouble()); });
    startFade(*fade, *picture.label);
    return true;
}

bool isCrossFading(const QWidget& view)
{
    return view.findChild<QLabel*>(QString::fromLatin1(kFadeName), Qt::FindDirectChildrenOnly) !=
           nullptr;
}

QVariantAnimation* crossFadeAnimation(const QWidget& view)
{
    const auto* picture =
        view.findChild<QLabel*>(QString::fromLatin1(kFadeName), Qt::FindDirectChildrenOnly);
    return picture ? picture->findChild<QVariantAnimation*>(QString(), Qt::FindDirectChildrenOnly)
                   : nullptr;
}

} // namespace quillmere::ui::kit
