/*
 * Lays out one swatch per choice in a grid and keeps exactly the matching one marked. A press
 * travels from the swatch's mouse release through its pressed signal to the picker, which updates
 * the selection and then announces it. The swatches hold no link to each other, so the picker's
 * setSelection is what clears the old mark. "No color" is represented by an empty optional
 * throughout.
 */
#include "ui/kit/AccountTagColorPicker.h"

#include "ui/kit/CardStyle.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>

namespace quillmere::ui::kit {

namespace {

constexpr int kColumns = 8;
constexpr int kAccountTagSpacing = 6;
constexpr double kCircle = 16.0;
constexpr double kPadding = 2.0;
constexpr double kRingWidth = 1.5;

QString swatchName(std::optional<accounts::AccountTagColor> value)
{
    return value ? accounts::displayName(*value) : QStringLiteral("No color");
}

} // namespace

AccountTagColorPicker::AccountTagColorPicker(std::optional<accounts::AccountTagColor> selection,
                                             QWidget* parent)
    : QWidget(parent)
    , m_selection(selection)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kAccountTagSpacing);
    grid->setVerticalSpacing(kAccountTagSpacing);
    QList<std::optional<accounts::AccountTagColor>> values{std::nullopt};
    for (const accounts::AccountTagColor color : accounts::allTagColors()) {
        values.append(color);
    }
    for (const std::optional<accounts::AccountTagColor>& value : values) {
        auto* swatch = new TagColorSwatch(value, this);
        swatch->setSelected(value == m_selection);
        // The selection is set before the signal goes out, so a receiver that reads selection()
        // already sees the new value.
        connect(swatch, &TagColorSwatch::pressed, this, [this, value] {
            setSelection(value);
            Q_EMIT selectionChosen(value);
        });
        const int index = static_cast<int>(m_swatches.size());
        // The list's size before appending is the swatch's index: index 8 lands in row 1, column
        // 0.
        grid->addWidget(swatch, index / kColumns, index % kColumns, Qt::AlignLeft | Qt::AlignTop);
        m_swatches.append(swatch);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AccountTagColorPicker::setSelection(std::optional<accounts::AccountTagColor> selection)
{
    m_selection = selection;
    for (TagColorSwatch* swatch : m_swatches) {
        // Two empty optionals compare equal, so an empty selection marks the "No color" swatch.
        // This path emits nothing; only a press emits selectionChosen.
        swatch->setSelected(swatch->value() == selection);
    }
}

TagColorSwatch::TagColorSwatch(std::optional<accounts::AccountTagColor> value, QWidget* parent)
    : QWidget(parent)
    , m_value(value)
{
    setToolTip(swatchName(value));
    setAccessibleName(swatchName(value));
    setCursor(Qt::PointingHandCursor);
    // Fixed at 20 by 20: the 16-point circle plus 2 of padding on each side, which leaves room for
    // the ring.
    setFixedSize(sizeHint());
}

void TagColorSwatch::setSelected(bool selected)
{
    // The picker calls this on every swatch for each change, so unchanged ones skip the repaint.
    if (m_selected == selected) {
        return;
    }
    m_selected = selected;
    // Read by assistive technology in place of a selected trait.
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

QSize TagColorSwatch::sizeHint() const
{
    const int side = static_cast<int>(kCircle + 2 * kPadding);
    return QSize(side, side);
}

void TagColorSwatch::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect());
    const QRectF circle = outer.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QColor secondary = secondaryText(palette());
    if (m_value) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accounts::color(*m_value, isDark(palette())));
        painter.drawEllipse(circle);
    } else {
        QColor outline = secondary;
        outline.setAlphaF(outline.alphaF() * 0.6f);
        painter.setPen(QPen(outline, 1.0));
        painter.setBrush(Qt::NoBrush);
        // The half-unit inset keeps the 1.0 wide outline inside the same circle that a coloured
        // swatch fills.
        painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        // The struck-through circle of "no colour", drawn small inside the outline.
        const QRectF glyph = circle.adjusted(4.5, 4.5, -4.5, -4.5);
        painter.setPen(QPen(secondary, 1.2));
        painter.drawEllipse(glyph);
        painter.drawLine(glyph.topRight(), glyph.bottomLeft());
    }
    if (m_selected) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), kRingWidth));
        painter.setBrush(Qt::NoBrush);
        // Half the pen width, so the ring covers the outer 1.5 of the 2.0 padding and leaves a gap
        // of 0.5 to the circle.
        const double inset = kRingWidth / 2;
        painter.drawEllipse(outer.adjusted(inset, inset, -inset, -inset));
    }
}

void TagColorSwatch::mouseReleaseEvent(QMouseEvent* event)
{
    // The hit area is the circle, not the square around it.
    const QPointF offset = event->position() - QRectF(rect()).center();
    // Compares squared distances: a width of 20 gives 400 / 4 = 100, a radius of 10. A release
    // dragged off the circle fails this test and picks nothing.
    if (event->button() == Qt::LeftButton &&
        offset.x() * offset.x() + offset.y() * offset.y() <= width() * width() / 4.0) {
        Q_EMIT pressed();
    }
}

} // namespace quillmere::ui::kit
