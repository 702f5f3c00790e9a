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
    auto* turn = new QVariantAnimation(owner);
    turn->setStartValue(0.0);
    turn->setEndValue(360.0);
    turn->setDuration(kTurnMilliseconds);
    turn->setLoopCount(-1);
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
        const qreal ratio = m_button.devicePixelRatioF();
        QPixmap pixmap(QSize(m_side, m_side) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        ProgressSpinner::paint(painter, QRectF(0, 0, m_side, m_side), angle,
                               m_button.palette().color(QPalette::ButtonText));
        painter.end();
        m_button.setIcon(QIcon(pixmap));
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
