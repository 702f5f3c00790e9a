#include "ui/kit/CrossFade.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>

namespace quillmere::ui::kit {

namespace {

constexpr char kFadeName[] = "quillmereCrossFade";

} // namespace

bool crossFade(QWidget& view, int milliseconds)
{
    return crossFade(view, milliseconds, QEasingCurve(QEasingCurve::InOutQuad));
}

bool crossFade(QWidget& view, int milliseconds, const QEasingCurve& curve)
{
    if (!view.isVisible() || view.width() <= 0 || view.height() <= 0 || milliseconds <= 0) {
        return false;
    }
    // A fade already running keeps its picture: the oldest look blends into the newest.
    if (isCrossFading(view)) {
        return true;
    }
    auto* picture = new QLabel(&view);
    picture->setObjectName(QString::fromLatin1(kFadeName));
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->setPixmap(view.grab());
    picture->setGeometry(view.rect());
    auto* opacity = new QGraphicsOpacityEffect(picture);
    opacity->setOpacity(1.0);
    picture->setGraphicsEffect(opacity);
    picture->show();
    picture->raise();
    auto* fade = new QPropertyAnimation(opacity, "opacity", picture);
    fade->setDuration(milliseconds);
    fade->setEasingCurve(curve);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    QObject::connect(fade, &QAbstractAnimation::finished, picture, &QObject::deleteLater);
    fade->start();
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
    return picture ? picture->findChild<QVariantAnimation*>() : nullptr;
}

} // namespace quillmere::ui::kit
