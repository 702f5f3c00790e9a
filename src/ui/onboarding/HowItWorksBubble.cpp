/*
 * Builds and paints one tour card as a dark rounded bubble, with an arrow when a tip position is
 * given. The constructor turns the card's text into a column of labels, adds the buttons the card
 * asks for and ties them to the two callbacks. Painting derives the whole shape afresh from the
 * widget's current size, so nothing has to be updated after a resize. The constructor's margins
 * and outline() both reserve the arrow's height on the same side; change one without the other and
 * the text no longer sits evenly in the body.
 */
#include "ui/onboarding/HowItWorksBubble.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ui::onboarding {

namespace {

// Serves as the layout margin and as the nearest the arrow's tip may come to either side. It has
// to stay above kCornerRadius so that the tip stands over the straight part of the edge.
constexpr int kPadding = 14;
constexpr double kCornerRadius = 12.0;

// The bubble is always dark, whatever the desktop's look.
QColor bubbleColor()
{
    return QColor::fromRgbF(0.13f, 0.13f, 0.13f);
}

QFont bubbleFont(double points, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QLabel* bubbleLabel(const QString& text, double points, QFont::Weight weight, const QColor& color,
                    QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Keeps QLabel from guessing the format and reading a text that looks like markup as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(bubbleFont(points, weight));
    // The colour goes into this label's own copy of the palette, under the role QLabel draws its
    // text with.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QColor white(double alpha)
{
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, static_cast<float>(alpha));
}

} // namespace

// The tip is at the middle of the top or bottom edge and the base fills the opposite one, so the
// caller sets the arrow's size and place through `rect` alone.
QPainterPath HowItWorksArrow::path(const QRectF& rect, bool up)
{
    QPainterPath path;
    const double tipY = up ? rect.top() : rect.bottom();
    const double baseY = up ? rect.bottom() : rect.top();
    path.moveTo(rect.center().x(), tipY);
    path.lineTo(rect.right(), baseY);
    path.lineTo(rect.left(), baseY);
    path.closeSubpath();
    return path;
}

// Returns the arrow's left edge, not its tip. The tip is first held between kPadding and kWidth -
// kPadding: a tipX of 5 is treated as 14, and the arrow then points slightly beside the icon
// rather than growing out of a rounded corner.
int HowItWorksBubble::arrowOffset(int tipX)
{
    if (tipX < kPadding) {
        return kPadding - kArrowWidth / 2;
    }
    return std::min(tipX, kWidth - kPadding) - kArrowWidth / 2;
}

HowItWorksBubble::HowItWorksBubble(HowItWorks::Card card, std::optional<int> tipX, bool arrowUp,
                                   std::function<void()> onPrimary,
                                   std::function<void()> onSecondary, QWidget* parent)
    : QWidget(parent)
    , m_card(std::move(card))
    , m_tipX(tipX)
    , m_arrowUp(arrowUp)
{
    // Leaves the corners and the strip beside the arrow see-through; the widget is a rectangle,
    // and only outline() gets painted.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(kWidth);
    setAccessibleName(m_card.title);
    // Without a tip no height is reserved, and the margins are the same on all four sides.
    const int arrow = m_tipX ? kArrowHeight : 0;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding + (m_arrowUp ? arrow : 0), kPadding,
                               kPadding + (m_arrowUp ? 0 : arrow));
    column->setSpacing(8);
    // Sizes follow the application's font: at 10 points the position is 8, the title 14, the body
    // and instruction 11 and the note 9.
    const double base = QApplication::font().pointSizeF();
    column->addWidget(bubbleLabel(m_card.position, base - 2, QFont::DemiBold, white(0.55), this));
    column->addWidget(bubbleLabel(m_card.title, base + 4, QFont::DemiBold, white(1.0), this));
    column->addWidget(bubbleLabel(m_card.body, base + 1, QFont::Normal, white(0.85), this));
    column->addWidget(bubbleLabel(m_card.instruction, base + 1, QFont::DemiBold, white(1.0), this));
    if (m_card.note) {
        column->addWidget(bubbleLabel(*m_card.note, base - 1, QFont::Normal, white(0.55), this));
    }
    // A card without buttons ends here, before the extra spacing and an empty row would add to its
    // height.
    if (!m_card.primary && !m_card.secondary) {
        return;
    }
    column->addSpacing(4);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    if (m_card.secondary) {
        m_secondary = new QPushButton(*m_card.secondary, this);
        m_secondary->setFlat(true);
        m_secondary->setCursor(Qt::PointingHandCursor);
        m_secondary->setStyleSheet(QStringLiteral(
            "QPushButton { color: rgba(255,255,255,150); border: none; padding: 2px 0px; }"
            "QPushButton:hover { color: white; }"));
        connect(m_secondary, &QPushButton::clicked, this, [onSecondary] {
            // The callback is optional, and calling an empty std::function throws. The lambda
            // holds its own copy, as the constructor's parameter is gone by the time of a click.
            if (onSecondary) {
                onSecondary();
            }
        });
        buttons->addWidget(m_secondary);
    }
    // The stretch stands between the two places, so a lone secondary button stays at the left and
    // a lone primary one at the right.
    buttons->addStretch(1);
    if (m_card.primary) {
        m_primary = new QPushButton(*m_card.primary, this);
        m_primary->setCursor(Qt::PointingHandCursor);
        m_primary->setStyleSheet(QStringLiteral(
            "QPushButton { color: white; background: #0a84ff; border: none; border-radius: 6px;"
            " padding: 4px 12px; font-weight: 600; }"
            "QPushButton:hover { background: #3395ff; }"));
        connect(m_primary, &QPushButton::clicked, this, [onPrimary] {
            if (onPrimary) {
                onPrimary();
            }
        });
        buttons->addWidget(m_primary);
    }
    // The row was created without a parent; adding it here hands it to the column, which then owns
    // it.
    column->addLayout(buttons);
}

QPainterPath HowItWorksBubble::outline() const
{
    const int arrow = m_tipX ? kArrowHeight : 0;
    // The body gives up kArrowHeight at the arrow's side only. Made from a QRect, the QRectF has
    // its bottom at the full height, so a downward arrow ends exactly at the widget's lower edge.
    const QRectF body =
        QRectF(rect()).adjusted(0, m_arrowUp ? arrow : 0, 0, m_arrowUp ? 0 : -arrow);
    QPainterPath shape;
    shape.addRoundedRect(body, kCornerRadius, kCornerRadius);
    if (m_tipX) {
        const double left = arrowOffset(*m_tipX);
        // The arrow overlaps the body by a pixel so no seam shows between them.
        const QRectF arrowRect =
            m_arrowUp ? QRectF(left, 0, kArrowWidth, kArrowHeight + 1)
                      : QRectF(left, body.bottom() - 1, kArrowWidth, kArrowHeight + 1);
        // Merging the two into one path keeps the edge line from being drawn across the arrow's
        // base.
        shape = shape.united(HowItWorksArrow::path(arrowRect, m_arrowUp));
    }
    return shape;
}

void HowItWorksBubble::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = outline();
    painter.fillPath(shape, bubbleColor());
    // The edge is a half-point line inside the outline: the inner half of a one-point stroke.
    QPainterPathStroker stroker;
    // The stroke is centred on the outline, so half of it falls outside. Along the widget's
    // borders that half would be cut off but beside the arrow it would show, making the line
    // uneven; the intersection drops it everywhere.
    stroker.setWidth(1.0);
    painter.fillPath(shape.intersected(stroker.createStroke(shape)), white(0.12));
}

} // namespace quillmere::ui::onboarding
