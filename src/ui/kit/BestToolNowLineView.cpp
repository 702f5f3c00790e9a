/*
 * Draws a one-line recommendation as one or two capsules, each with a gauge filling its
 * background. chips() turns the current line into a list of chips, and sizing, painting and the
 * gauge target all start from that list. setLine replaces the line and moves the first chip's
 * gauge from the value on screen to the new one, at once or animated. Two animations write
 * m_shownGauge and m_flameLift and ask for a repaint; painting only reads them. A click inside the
 * row's capsule passes the line's target to the callback.
 */
#include "ui/kit/BestToolNowLineView.h"

#include "core/ToolID.h"
#include "system/ReducedMotionWatcher.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ProviderTabLabel.h"
#include "ui/kit/SymbolBounce.h"
#include "ui/kit/TabularDigits.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::kit {

using insights::BestToolNowAccount;
using insights::BestToolNowLine;

namespace {

// idealWidth adds these up and paintChip places the parts by them, so a new part or gap has to go
// into both.
constexpr double kBestToolPadding = 10.0;
constexpr double kSpacing = 5.0;
constexpr double kSpacer = 4.0;
constexpr double kIcon = 11.0;
constexpr double kSymbol = 10.0;
constexpr double kChevron = 6.0;
constexpr double kArrow = 9.0;
const QColor kRed(255, 59, 48);

QString percentLeftText(double left)
{
    // Halves round away from zero, as std::round does.
    return QString::number(static_cast<qint64>(std::round(left))) + QStringLiteral("% left");
}

QString capsText(const insights::BestToolNowWarning& warning, bool withName)
{
    // With capIn "12m" this gives "caps in 12m", preceded by the account's name when asked for.
    const QString rest = QStringLiteral("caps in ") + warning.capIn;
    return withName ? warning.atRisk.name + QLatin1Char(' ') + rest : rest;
}

QFont nameFont()
{
    return captionFont(QFont::DemiBold);
}

QColor accentOf(const QString& toolKey, const QPalette& palette)
{
    const std::optional<core::ToolID> tool = core::toolIDFromRaw(toolKey);
    // An unknown or empty key gets the palette's highlight colour, as in an all-capped row that
    // names no account.
    return tool ? core::accentColor(*tool) : palette.color(QPalette::Highlight);
}

// A capsule around `rect` with fully rounded ends.
QPainterPath capsule(const QRectF& rect)
{
    QPainterPath path;
    const double radius = rect.height() / 2.0;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void paintChevron(QPainter& painter, const QRectF& frame, const QColor& color)
{
    QPen pen(color, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const double midY = frame.center().y();
    // Starts 1.5 in and reaches 5.0 of the 6.0 width, so the round caps of the 1.6 pen stay inside
    // the frame.
    const double x = frame.left() + 1.5;
    painter.drawPolyline(QList<QPointF>{{x, midY - 3.5}, {x + 3.5, midY}, {x, midY + 3.5}});
}

void paintArrow(QPainter& painter, const QRectF& frame, const QColor& color)
{
    QPen pen(color, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const double y = frame.center().y();
    painter.drawLine(QPointF(frame.left(), y), QPointF(frame.right(), y));
    painter.drawPolyline(QList<QPointF>{
        {frame.right() - 3.5, y - 3.5}, {frame.right(), y}, {frame.right() - 3.5, y + 3.5}});
}

void paintFlame(QPainter& painter, const QRectF& frame, const QColor& color)
{
    QPainterPath flame;
    const double w = frame.width();
    const double h = frame.height();
    const QPointF o = frame.topLeft();
    // All points are fractions of the frame, and the last curve returns to this tip at the top
    // centre, closing the outline.
    flame.moveTo(o + QPointF(w * 0.5, 0));
    flame.cubicTo(o + QPointF(w * 0.95, h * 0.35), o + QPointF(w * 1.0, h * 0.75),
                  o + QPointF(w * 0.5, h));
    flame.cubicTo(o + QPointF(0, h * 0.75), o + QPointF(w * 0.1, h * 0.45),
                  o + QPointF(w * 0.3, h * 0.3));
    flame.cubicTo(o + QPointF(w * 0.35, h * 0.45), o + QPointF(w * 0.55, h * 0.2),
                  o + QPointF(w * 0.5, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(flame);
}

void paintMoon(QPainter& painter, const QRectF& frame, const QColor& color)
{
    QPainterPath disc;
    disc.addEllipse(frame.adjusted(0, 1, -1, 0));
    QPainterPath bite;
    // In a 10 by 10 frame, disc and bite are both 9 across; the bite sits 3.5 further right and
    // 2.5 higher, leaving a crescent open to the upper right.
    bite.addEllipse(frame.adjusted(3.5, -1.5, 2.5, -2.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(disc.subtracted(bite));
}

} // namespace

BestToolNowLineView::BestToolNowLineView(BestToolNowLine line, OpenAction open, QWidget* parent)
    : QWidget(parent)
    , m_line(std::move(line))
    , m_open(std::move(open))
    , m_gauge(new QVariantAnimation(this))
    , m_bounce(symbolBounce(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* motion = new system::ReducedMotionWatcher(QDBusConnection::sessionBus(), this);
    // Read once here because the signal reports changes only; the connection below keeps the flag
    // current.
    m_reduceMotion = motion->reducesMotion();
    connect(motion, &system::ReducedMotionWatcher::reducesMotionChanged, this,
            [this, motion] { m_reduceMotion = motion->reducesMotion(); });
    m_gauge->setDuration(500);
    m_gauge->setEasingCurve(QEasingCurve::OutCubic); // a critically damped spring settles so
    // Each frame stores the value for paintEvent, so the position on screen is known even if the
    // animation is stopped halfway.
    connect(m_gauge, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shownGauge = value.toDouble();
        update();
    });
    connect(m_bounce, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_flameLift = value.toDouble();
        update();
    });
    // A width of 0 will do: the width affects only the wording of a warning, not the gauge. The
    // first gauge value is shown directly, without an animation.
    const QList<Chip> shown = chips(0);
    m_shownGauge = shown.isEmpty() ? 0.0 : shown.first().gauge;
    updateAccessibility();
}

void BestToolNowLineView::setLine(BestToolNowLine line)
{
    m_line = std::move(line);
    const QList<Chip> shown = chips(width());
    const double target = shown.isEmpty() ? 0.0 : shown.first().gauge;
    // Stopped before m_shownGauge is read, so a line arriving in mid-animation continues from the
    // level on screen instead of jumping.
    m_gauge->stop();
    // An all-capped row paints no gauge and an empty list has no chip, so there is nothing to move
    // in either case.
    const bool animates =
        !m_reduceMotion && !shown.isEmpty() && shown.first().kind != Chip::Kind::AllCapped;
    if (animates && target != m_shownGauge) {
        m_gauge->setStartValue(m_shownGauge);
        m_gauge->setEndValue(target);
        m_gauge->start();
    } else {
        // Also reached when reduced motion is on, where the new level simply appears with the
        // repaint below.
        m_shownGauge = target;
    }
    updateAccessibility();
    update();
}

void BestToolNowLineView::updateAccessibility()
{
    setAccessibleName(m_line.text);
    if (m_line.target) {
        setToolTip(QStringLiteral("Open ") + m_line.target->name);
        setCursor(Qt::PointingHandCursor);
    } else {
        // Undoes what an earlier line with a target may have set, since the same view is reused
        // for new lines.
        setToolTip(QString());
        unsetCursor();
    }
}

// Yields no chips for a best line without a target or for a kind not handled here; callers must
// cope with an empty list.
QList<BestToolNowLineView::Chip> BestToolNowLineView::chips(double width) const
{
    QList<Chip> list;
    const std::optional<BestToolNowAccount>& target = m_line.target;
    if (const auto* best = std::get_if<insights::BestToolNowBest>(&m_line.kind)) {
        if (target) {
            list.append(Chip{Chip::Kind::Account, target->toolKey, target->name,
                             percentLeftText(best->left), best->left, true});
        }
    } else if (const auto* warning = std::get_if<insights::BestToolNowWarning>(&m_line.kind)) {
        // The red chip fills the row only when it stands alone; beside a suggestion it keeps its
        // ideal width and the suggestion stretches.
        Chip atRisk{Chip::Kind::AtRisk, warning->atRisk.toolKey, capsText(*warning, true),
                    std::nullopt,       warning->atRiskLeft,     !target.has_value()};
        // Without a suggestion the name stays in the text whatever the width, as the fitting test
        // below is not reached.
        if (!target) {
            list.append(atRisk);
            return list;
        }
        const Chip suggested{Chip::Kind::Account,
                             target->toolKey,
                             target->name,
                             std::nullopt,
                             warning->targetLeft.value_or(0.0),
                             true};
        // The long form when the row fits it; otherwise the name leaves the red chip.
        const double rest = kSpacing + kArrow + kSpacing + idealWidth(suggested);
        if (idealWidth(atRisk) + rest > width) {
            atRisk.text = capsText(*warning, false);
        }
        list.append(atRisk);
        list.append(suggested);
    } else if (const auto* capped = std::get_if<insights::BestToolNowAllCapped>(&m_line.kind)) {
        Chip row{Chip::Kind::AllCapped, QString(), QStringLiteral("All capped"),
                 std::nullopt,          0.0,       true};
        // The reset note needs both a time and an account; otherwise the tool key stays empty and
        // no provider icon is drawn.
        if (capped->backIn && target) {
            row.toolKey = target->toolKey;
            row.extra = target->name + QStringLiteral(" resets in ") + *capped->backIn;
        }
        list.append(row);
    }
    return list;
}

double BestToolNowLineView::idealWidth(const Chip& chip) const
{
    const QFontMetricsF names(nameFont());
    if (chip.kind == Chip::Kind::AtRisk) {
        // "caps in 12m" sets its digits in cells, so the chip holds still as the time runs.
        return 2 * kBestToolPadding + tabularWidth(nameFont(), chip.text) + kSymbol + kSpacing +
               kIcon + kSpacing;
    }
    double w = 2 * kBestToolPadding + names.horizontalAdvance(chip.text);
    if (chip.kind == Chip::Kind::AllCapped) {
        w += kSymbol + kSpacing;
    } else {
        w += kIcon + kSpacing;
    }
    w += kSpacer;
    if (chip.extra) {
        // For an all-capped chip with a text of 60 and a note of 100, the sum is 20 + 60 + 15 + 4
        // + 105 + 16 + 6 = 226.
        w += tabularWidth(captionFont(), *chip.extra) + kSpacing;
        if (chip.kind == Chip::Kind::AllCapped) {
            w += kIcon + kSpacing;
        }
    }
    return w + kChevron;
}

QColor BestToolNowLineView::tint(const Chip& chip) const
{
    // paintChip uses the result at low alpha for track, gauge and border, so one colour sets the
    // whole capsule.
    switch (chip.kind) {
    case Chip::Kind::AtRisk:
        return kRed;
    case Chip::Kind::AllCapped:
        return secondaryText(palette());
    case Chip::Kind::Account:
        break;
    }
    return accentOf(chip.toolKey, palette());
}

QSize BestToolNowLineView::sizeHint() const
{
    double w = 0;
    // A width this large makes chips() keep the long form of a warning, so the hint asks for room
    // for the name.
    for (const Chip& chip : chips(1e6)) {
        // Every chip after the first adds 19 for the arrow and its gaps; w is still 0 at the first
        // one.
        w += idealWidth(chip) + (w > 0 ? 2 * kSpacing + kArrow : 0.0);
    }
    return {static_cast<int>(std::ceil(w)), static_cast<int>(kHeight)};
}

QSize BestToolNowLineView::minimumSizeHint() const
{
    // A minimum width of 0 lets a layout make the row narrower than its chips.
    return {0, static_cast<int>(kHeight)};
}

void BestToolNowLineView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Worked out again at each paint from the current width, so a resize can bring the name back
    // into a warning or remove it.
    const QList<Chip> shown = chips(width());
    const double top = (height() - kHeight) / 2.0;
    double x = 0;
    for (int i = 0; i < shown.size(); ++i) {
        const Chip& chip = shown[i];
        double w = idealWidth(chip);
        if (chip.stretches) {
            // Takes the rest of the row but never less than its ideal width: in a row of 300, a
            // second chip starting at 119 gets 181 if its ideal width is no more.
            w = std::max(w, width() - x);
        }
        // Only the first chip follows the animated value; a suggestion beside a warning shows its
        // own gauge directly.
        const double gauge = i == 0 ? m_shownGauge : chip.gauge;
        paintChip(painter, QRectF(x, top, w, kHeight), chip, gauge);
        x += w;
        if (i + 1 < shown.size()) {
            paintArrow(painter, QRectF(x + kSpacing, top, kArrow, kHeight),
                       tertiaryText(palette()));
            x += 2 * kSpacing + kArrow;
        }
    }
}

void BestToolNowLineView::paintChip(QPainter& painter, const QRectF& frame, const Chip& chip,
                                    double gauge) const
{
    const bool dark = isDark(palette());
    const QColor style = tint(chip);
    const QPainterPath shape = capsule(frame);
    QColor track = style;
    track.setAlphaF(dark ? 0.14 : 0.09);
    painter.fillPath(shape, track);
    // A NaN or infinite gauge shows as full, and clamp handles the rest; clamping alone would let
    // NaN through to the bar's width.
    const double percent = std::isfinite(gauge) ? std::clamp(gauge, 0.0, 100.0) : 100.0;
    if (chip.kind != Chip::Kind::AllCapped && percent > 0) {
        QColor bar = style;
        bar.setAlphaF(dark ? 0.26 : 0.18);
        painter.save();
        // The clip gives the bar the capsule's round ends. Save and restore confine it to the bar,
        // so the border, icons and text are drawn unclipped.
        painter.setClipPath(shape);
        painter.fillRect(
            QRectF(frame.left(), frame.top(), frame.width() * percent / 100.0, frame.height()),
            bar);
        painter.restore();
    }
    QColor border = style;
    border.setAlphaF(0.35);
    painter.setPen(QPen(border, 0.5));
    painter.setBrush(Qt::NoBrush);
    // Inset by half of the 0.5 pen, so the border lies within the frame.
    painter.drawPath(capsule(frame.adjusted(0.25, 0.25, -0.25, -0.25)));

    // Provider icons get the accent darkened by 28 % black on light backgrounds.
    QColor iconColor = accentOf(chip.toolKey, palette());
    if (!dark) {
        iconColor = QColor::fromRgbF(iconColor.redF() * 0.72, iconColor.greenF() * 0.72,
                                     iconColor.blueF() * 0.72, iconColor.alphaF());
    }
    const QColor primary = palette().color(QPalette::WindowText);
    double x = frame.left() + kBestToolPadding;
    const double midY = frame.center().y();
    // Left at x = 0 so that each symbol can move it to the running x with translated().
    const QRectF symbolBox(0, midY - kSymbol / 2, kSymbol, kSymbol);
    painter.setFont(nameFont());
    const QFontMetricsF names(nameFont());
    if (chip.kind == Chip::Kind::AtRisk) {
        // Painter y grows downwards, so the negated lift raises the flame.
        paintFlame(painter, symbolBox.translated(x, -m_flameLift), kRed);
        x += kSymbol + kSpacing;
        paintIcon(painter, QRectF(x, midY - kIcon / 2, kIcon, kIcon), chip.toolKey, kRed);
        x += kIcon + kSpacing;
        painter.setPen(kRed);
        painter.setFont(nameFont());
        const QRectF text(x, frame.top(), frame.right() - kBestToolPadding - x, frame.height());
        // Drawn with the same tabular helpers that idealWidth measures with, so the digits take
        // the width that was counted.
        drawTabular(painter, text, Qt::AlignVCenter | Qt::AlignLeft,
                    tabularElided(nameFont(), chip.text, text.width()));
        // The warning chip ends here: what follows lays out the chevron, the note and the name of
        // the other two kinds.
        return;
    }
    if (chip.kind == Chip::Kind::AllCapped) {
        paintMoon(painter, symbolBox.translated(x, 0), secondaryText(palette()));
    } else {
        paintIcon(painter, QRectF(x, midY - kIcon / 2, kIcon, kIcon), chip.toolKey, iconColor);
    }
    x += (chip.kind == Chip::Kind::AllCapped ? kSymbol : kIcon) + kSpacing;

    // Trailing end first: chevron, then the extra text before it.
    double right = frame.right() - kBestToolPadding - kChevron;
    QColor chevron = tertiaryText(palette());
    // Without a target the chevron turns fully transparent but keeps its place, so the texts stand
    // where they would with one.
    chevron.setAlphaF(m_line.target ? chevron.alphaF() : 0.0);
    paintChevron(painter, QRectF(right, frame.top(), kChevron, frame.height()), chevron);
    right -= kSpacing;
    if (chip.extra) {
        // The note is served first and may take all the space up to x; the name has to make do
        // with what remains.
        const double w = std::min(tabularWidth(captionFont(), *chip.extra), right - x);
        painter.setFont(captionFont());
        painter.setPen(secondaryText(palette()));
        drawTabular(painter, QRectF(right - w, frame.top(), w, frame.height()),
                    Qt::AlignVCenter | Qt::AlignRight,
                    tabularElided(captionFont(), *chip.extra, w));
        right -= w;
        // Working from the right, the account's icon goes in front of its note, while the moon
        // keeps the leading place.
        if (chip.kind == Chip::Kind::AllCapped && !chip.toolKey.isEmpty()) {
            right -= kSpacing + kIcon;
            paintIcon(painter, QRectF(right, midY - kIcon / 2, kIcon, kIcon), chip.toolKey,
                      iconColor);
        }
        right -= kSpacer;
    }
    painter.setFont(nameFont());
    painter.setPen(primary);
    // A long note can leave less than nothing, so the width is held at 0 or more before the name
    // is elided to it.
    const QRectF text(x, frame.top(), std::max(0.0, right - x), frame.height());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     names.elidedText(chip.text, Qt::ElideRight, text.width()));
}

void BestToolNowLineView::paintIcon(QPainter& painter, const QRectF& frame, const QString& toolKey,
                                    const QColor& color) const
{
    // The widget's own pixel ratio is passed along, so it follows the screen the view is on.
    paintProviderIcon(painter, frame, toolKey, color, devicePixelRatioF());
}

void BestToolNowLineView::mouseReleaseEvent(QMouseEvent* event)
{
    // The button's hit area is the row's capsule, not its corners.
    if (event->button() == Qt::LeftButton && m_line.target &&
        capsule(QRectF(rect())).contains(event->position()) && m_open) {
        m_open(*m_line.target);
        return;
    }
    // Other releases go to the base class, which ignores them, so a parent widget can still react.
    QWidget::mouseReleaseEvent(event);
}

void BestToolNowLineView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The flame bounces once each time it comes on screen.
    if (!m_reduceMotion && std::holds_alternative<insights::BestToolNowWarning>(m_line.kind)) {
        // Starting an animation that is already running has no effect, so it is stopped first to
        // make the bounce begin anew.
        m_bounce->stop();
        m_bounce->start();
    }
}

} // namespace quillmere::ui::kit
