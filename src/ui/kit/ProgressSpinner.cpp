#include "ui/kit/ProgressSpinner.h"

#include "ui/kit/CardStyle.h"

#include <QAbstractButton>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QVariantAnimation>

#include <algorithm>

namespace quillmere::ui::kit {
namespace {

constexpr int kTurnMilliseconds = 1000;

// One full turn a second, over and over; `onStep` gets the angle in degrees.
template <typename OnStep>
QVariantAnimation* turning(QObject* owner, OnStep onStep)
{
    QVariantAnimation* turn = ProgressSpinner::makeTurn(owner);
    QObject::connect(turn, &QVariantAnimation::valueChanged, owner,
                     [onStep](const QVariant& value) { onStep(value.toDouble()); });
    return turn;
}

// Keeps a button's icon turning while the button is shown.
class SpinnerIcon : public QObject {
public:
    SpinnerIcon(QAbstractButton& button, int side)
        : QObject(&button)
        , m_button(button)
        , m_side(side)
    {
        setObjectName(QStringLiteral("spinnerIcon"));
        m_turn = turning(this, [this](double angle) { draw(angle); });
        button.setIconSize(QSize(side, side));
        draw(0.0);
        button.installEventFilter(this);
        if (button.isVisible()) {
            m_turn->start();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_button && event->type() == QEvent::Show) {
            m_turn->start();
        } else if (watched == &m_button && event->type() == QEvent::Hide) {
            m_turn->stop();
        }
        return false;
    }

private:
    void draw(double angle)
    {
        m_button.setIcon(QIcon(
            ProgressSpinner::frame(m_side, angle, m_button.palette().color(QPalette::ButtonText),
                                   m_button.devicePixelRatioF())));
    }

    QAbstractButton& m_button; // our parent
    const int m_side;
    QVariantAnimation* m_turn = nullptr;
};

} // namespace

ProgressSpinner::ProgressSpinner(int side, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("progressSpinner"));
    setFixedSize(side, side);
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
    const double width = std::max(1.5, frame.width() / 8.0);
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF ring = frame.adjusted(width, width, -width, -width);
    // Three quarters of a ring; Qt counts sixteenths of a degree, anticlockwise from three o'clock.
    painter.drawArc(ring, static_cast<int>(-angle * 16.0), 270 * 16);
    painter.restore();
}

QPixmap ProgressSpinner::frame(int side, double angle, const QColor& color, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, QRectF(0, 0, side, side), angle, color);
    return pixmap;
}

QVariantAnimation* ProgressSpinner::makeTurn(QObject* owner)
{
    auto* turn = new QVariantAnimation(owner);
    turn->setStartValue(0.0);
    turn->setEndValue(360.0);
    turn->setDuration(kTurnMilliseconds);
    turn->setLoopCount(-1);
    return turn;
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

void showSpinnerIcon(QAbstractButton& button, int side)
{
    new SpinnerIcon(button, side);
}

} // namespace quillmere::ui::kit
