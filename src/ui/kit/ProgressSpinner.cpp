/*
 * Draws a turning arc in two forms: a widget that repaints itself, and a button icon replaced by a
 * new pixmap at each step. Both take their angle from the endless animation made by turning() and
 * their picture from ProgressSpinner::paint(). The button form is a named child object of its
 * button; that name is how the show function avoids adding a second one and the hide function
 * finds the one to remove.
 */
#include "ui/kit/ProgressSpinner.h"

#include "ui/kit/CardStyle.h"

#include <QAbstractButton>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

namespace quillmere::ui::kit {
namespace {

constexpr int kTurnMilliseconds = 1000;

// One full turn a second, over and over; `onStep` gets the angle in degrees.
template <typename OnStep>
QVariantAnimation* turning(QObject* owner, OnStep onStep)
{
    auto* turn = new QVariantAnimation(owner);
    turn->setStartValue(0.0);
    turn->setEndValue(360.0);
    turn->setDuration(kTurnMilliseconds);
    turn->setLoopCount(-1);
    // The owner is both the animation's parent and the connection's context, so a callback that
    // captured the owner is not run after it is gone.
    QObject::connect(turn, &QVariantAnimation::valueChanged, owner,
                     [onStep](const QVariant& value) { onStep(value.toDouble()); });
    return turn;
}

// One picture of the indicator, `side` points square, for an icon that turns; `room` clear
// points follow it on the right.
QPixmap spinnerFrame(int side, int room, double angle, const QColor& color, qreal devicePixelRatio)
{
    // Sized in device pixels first; once the ratio is set, painting is in points. Side 16 and room
    // 4 at ratio 2 give 40 by 32 pixels, painted as 20 by 16.
    QPixmap pixmap(QSize(side + room, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    ProgressSpinner::paint(painter, QRectF(0, 0, side, side), angle, color);
    return pixmap;
}

// The indicator showSpinnerIcon() put on `button`, if any.
SpinnerIcon* shownSpinner(const QAbstractButton& button)
{
    return button.findChild<SpinnerIcon*>(QStringLiteral("spinnerIcon"),
                                          Qt::FindDirectChildrenOnly);
}

} // namespace

ProgressSpinner::ProgressSpinner(int side, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("progressSpinner"));
    setFixedSize(side, side);
    // Only prepared here; showEvent() starts it.
    m_turn = turning(this, [this](double) { update(); });
}

bool ProgressSpinner::isTurning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void ProgressSpinner::paint(QPainter& painter, const QRectF& frame, double angle,
                            const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // An eighth of the frame, but no thinner than 1.5: a frame of 16 gives 2, one of 8 gives 1.5
    // instead of 1.
    const double width = std::max(1.5, frame.width() / 8.0);
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Half the pen lies outside the path it follows, so insetting by its full width keeps the
    // stroke inside the frame.
    const QRectF ring = frame.adjusted(width, width, -width, -width);
    // Three quarters of a ring; Qt counts sixteenths of a degree, anticlockwise from three o'clock.
    painter.drawArc(ring, static_cast<int>(-angle * 16.0), 270 * 16);
    painter.restore();
}

void ProgressSpinner::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_turn->currentValue().toDouble(), secondaryText(palette()));
}

void ProgressSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_turn->start();
}

void ProgressSpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_turn->stop();
}

// The style already leaves kButtonIconTextSpacing before the text, so only the rest becomes clear
// room in the picture: a textGap of 10 gives 6, one of 2 gives 0.
SpinnerIcon::SpinnerIcon(QAbstractButton& button, int side, std::function<QColor()> color,
                         bool keepsColorWhenDisabled, int textGap)
    : QObject(&button)
    , m_button(button)
    , m_side(side)
    , m_room(std::max(0, textGap - kButtonIconTextSpacing))
    , m_color(std::move(color))
    , m_keepsColorWhenDisabled(keepsColorWhenDisabled)
{
    // shownSpinner() searches for this very name; the two must change together.
    setObjectName(QStringLiteral("spinnerIcon"));
    m_turn = turning(this, [this](double angle) { draw(angle); });
}

bool SpinnerIcon::isTurning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void SpinnerIcon::start()
{
    if (isTurning()) {
        return;
    }
    // Includes the clear room, as a frame wider than the icon size would be scaled down and the
    // arc with it.
    m_button.setIconSize(QSize(m_side + m_room, m_side));
    draw(0.0);
    m_turn->start();
}

void SpinnerIcon::stop()
{
    m_turn->stop();
}

void SpinnerIcon::turnWhileShown()
{
    // Meant to follow start(): a button not yet visible keeps its icon size and first frame, and
    // the Show event sets it turning.
    m_button.installEventFilter(this);
    if (!m_button.isVisible()) {
        stop();
    }
}

bool SpinnerIcon::eventFilter(QObject* watched, QEvent* event)
{
    // A Show event starts the animation even after an explicit stop(), so ending the indicator for
    // good takes removing this object, as hideSpinnerIcon() does.
    if (watched == &m_button && event->type() == QEvent::Show) {
        m_turn->start();
    } else if (watched == &m_button && event->type() == QEvent::Hide) {
        m_turn->stop();
    }
    return false;
}

void SpinnerIcon::draw(double angle)
{
    const QPixmap frame =
        spinnerFrame(m_side, m_room, angle, m_color(), m_button.devicePixelRatioF());
    QIcon icon(frame);
    if (m_keepsColorWhenDisabled) {
        // Without a picture for the disabled state, Qt would derive a greyed one from the normal
        // frame.
        icon.addPixmap(frame, QIcon::Disabled);
    }
    m_button.setIcon(icon);
}

void showSpinnerIcon(QAbstractButton& button, int side, std::function<QColor()> color,
                     bool keepsColorWhenDisabled, int textGap)
{
    if (shownSpinner(button) != nullptr) {
        return;
    }
    if (!color) {
        color = [&button] { return button.palette().color(QPalette::ButtonText); };
    }
    auto* icon = new SpinnerIcon(button, side, std::move(color), keepsColorWhenDisabled, textGap);
    icon->start();
    icon->turnWhileShown();
}

void hideSpinnerIcon(QAbstractButton& button)
{
    SpinnerIcon* icon = shownSpinner(button);
    if (icon == nullptr) {
        return;
    }
    // Gone at once: a later showSpinnerIcon() starts afresh and no stray frame follows.
    icon->stop();
    // With deleteLater() the object would still be found by shownSpinner(), and a show call right
    // after this would do nothing.
    delete icon;
    button.setIcon(QIcon());
}

} // namespace quillmere::ui::kit
