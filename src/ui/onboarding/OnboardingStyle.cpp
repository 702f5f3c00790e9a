/*
 * Supplies the look shared by the onboarding pages: colours, fonts, labels, the app icon, buttons,
 * a rounded surface and the animated progress dots. The helpers turn colours into style sheet
 * text, so labels and buttons are styled by sheets, while the surface and the dots paint
 * themselves. A change of step keeps the old and the new index, and one progress value from 0 to 1
 * blends the width and colour of each dot between them.
 */
#include "ui/onboarding/OnboardingStyle.h"

#include "ui/kit/AnimatedChange.h"
#include "ui/kit/BalancedLabel.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPalette.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVariantAnimation>

namespace quillmere::ui::onboarding {

namespace onboardingStyle {

namespace {

// Alpha is written as an integer from 0 to 255 like the other channels, so opaque white becomes
// rgba(255, 255, 255, 255).
QString rgba(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

} // namespace

QColor accent()
{
    return settings::SettingsPalette::blue();
}

QColor green()
{
    return QColor(48, 209, 88);
}

QColor orange()
{
    return QColor(255, 159, 10);
}

// `opacity` runs from 0 (invisible) to 1 (opaque), the range setAlphaF() accepts.
QColor white(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QFont font(double points, QFont::Weight weight)
{
    return settings::settingsFont(points, weight);
}

QString colorSheet(const QColor& color)
{
    return QStringLiteral("color: %1; background: transparent;").arg(rgba(color));
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
              bool wrap, Qt::Alignment alignment)
{
    // Centred paragraphs wrap into lines of about equal length, never leaving a word alone.
    auto* shown = wrap && alignment.testFlag(Qt::AlignHCenter)
                      ? new kit::BalancedLabel(text, parent)
                      : new QLabel(text, parent);
    shown->setFont(font);
    shown->setWordWrap(wrap);
    shown->setAlignment(alignment);
    // Without this QLabel guesses the format, and text that looks like markup would be rendered as
    // rich text instead of shown as written.
    shown->setTextFormat(Qt::PlainText);
    shown->setStyleSheet(colorSheet(color));
    return shown;
}

// `side` is in logical pixels: 64 at a ratio of 2 gives a pixmap of 128 by 128 device pixels that
// is laid out as 64 by 64. If the SVG cannot be loaded, the result is a transparent pixmap of the
// same size.
QPixmap appIcon(int side, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/icons/quillmere.svg"));
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
    }
    // Set only after painting, because the render rectangle is in device pixels. With the ratio
    // set earlier the painter would scale it again, and at a ratio of 2 only the icon's top left
    // quarter would fit.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

// The font is set on the widget and the colours through the sheet, which also carries the hover
// look, so no event handling is needed for it.
QPushButton* button(const QString& text, ButtonKind kind, QWidget* parent)
{
    auto* made = new QPushButton(text, parent);
    made->setCursor(Qt::PointingHandCursor);
    QString sheet;
    switch (kind) {
    case ButtonKind::Prominent:
        made->setFont(font(13, QFont::DemiBold));
        sheet = QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                               " border-radius: 7px; padding: 7px 18px; }"
                               "QPushButton:hover { background: %2; }"
                               "QPushButton:disabled { background: %3; color: %4; }")
                    .arg(rgba(accent()), rgba(accent().lighter(112)), rgba(white(0.12)),
                         rgba(white(0.5)));
        break;
    case ButtonKind::Bordered:
        made->setFont(font(13, QFont::Medium));
        sheet = QStringLiteral("QPushButton { background: %1; color: %2; border: 0.5px solid %3;"
                               " border-radius: 7px; padding: 6px 14px; }"
                               "QPushButton:hover { background: %4; }"
                               "QPushButton:disabled { color: %5; }")
                    .arg(rgba(white(0.1)), rgba(white(0.92)), rgba(white(0.14)), rgba(white(0.16)),
                         rgba(white(0.45)));
        break;
    case ButtonKind::Plain:
        made->setFont(font(13));
        sheet = QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                               " padding: 6px 8px; }"
                               "QPushButton:hover { color: %2; }")
                    .arg(rgba(white(kSecondary)), rgba(white(0.85)));
        break;
    }
    made->setStyleSheet(sheet);
    return made;
}

} // namespace onboardingStyle

OnboardingSurface::OnboardingSurface(const QColor& fill, const QColor& edge, double radius,
                                     QWidget* parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_edge(edge)
    , m_radius(radius)
{
}

void OnboardingSurface::setColors(const QColor& fill, const QColor& edge, double edgeWidth)
{
    m_fill = fill;
    m_edge = edge;
    m_edgeWidth = edgeWidth;
    update();
}

void OnboardingSurface::setCapsule(bool capsule)
{
    m_capsule = capsule;
    update();
}

void OnboardingSurface::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half its width would fall outside the widget and be
    // clipped. With an edge of 1 a surface of 100 by 30 draws a frame of 99 by 29, and as a
    // capsule its radius is 14.5.
    const double inset = m_edgeWidth / 2;
    const QRectF frame = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const double radius = m_capsule ? frame.height() / 2 : m_radius;
    // A width of 0 needs NoPen, since Qt draws a pen of width 0 as a line one pixel wide.
    painter.setPen(m_edgeWidth > 0 ? QPen(m_edge, m_edgeWidth) : QPen(Qt::NoPen));
    painter.setBrush(m_fill);
    painter.drawRoundedRect(frame, radius, radius);
}

namespace {

constexpr int kProgressDotSide = 6;
constexpr int kProgressDotLong = 18;
constexpr int kProgressDotGap = 6;
constexpr int kProgressDotMilliseconds = 220;

double dotLerp(double from, double to, double progress)
{
    return from + (to - from) * progress;
}

} // namespace

// Both ends of the blend start at the same index, so the dots are at rest whatever the progress
// value is.
ProgressDots::ProgressDots(int total, int current, QWidget* parent)
    : QWidget(parent)
    , m_total(total)
    , m_current(current)
    , m_from(current)
{
    setAccessibleName(accessibilityText(current, total));
    setFixedSize(sizeHint());
}

void ProgressDots::setCurrent(int current)
{
    if (m_current == current) {
        return;
    }
    // The old index must be saved before it is overwritten; otherwise both ends would be equal and
    // nothing would move.
    m_from = m_current;
    m_current = current;
    setAccessibleName(accessibilityText(current, m_total));
    // Built at the first change and reused afterwards; as a child of this widget it is deleted
    // with it.
    if (!m_motion) {
        m_motion = new QVariantAnimation(this);
        m_motion->setDuration(kProgressDotMilliseconds);
        m_motion->setEasingCurve(kit::easeInOut());
        m_motion->setStartValue(0.0);
        m_motion->setEndValue(1.0);
        connect(m_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_progress = value.toDouble();
            update();
        });
    }
    // start() does nothing on an animation that is already running, so it is stopped first to run
    // again from 0.
    m_motion->stop();
    m_progress = 0.0;
    m_motion->start();
    update();
}

// `current` counts from 0 but is read out from 1: index 1 of 4 gives "Step 2 of 4".
QString ProgressDots::accessibilityText(int current, int total)
{
    return QStringLiteral("Step %1 of %2").arg(current + 1).arg(total);
}

// One long dot, the others short, and a gap between neighbours: four steps give 18 + 3 * 6 + 3 * 6
// = 54. The sum holds during a motion too, as one dot shrinks by what another grows, so the fixed
// size set in the constructor stays right.
QSize ProgressDots::sizeHint() const
{
    const int others = std::max(0, m_total - 1);
    return {kProgressDotLong + others * kProgressDotSide + others * kProgressDotGap,
            kProgressDotSide};
}

// Halfway from step 0 to step 1 both dots are 12 wide; a dot that is current at neither end stays
// at 6.
double ProgressDots::dotWidth(int index) const
{
    const auto width = [index](int current) {
        return index == current ? kProgressDotLong : kProgressDotSide;
    };
    return dotLerp(width(m_from), width(m_current), m_progress);
}

// Steps already passed keep half of the secondary opacity and those to come a quarter, so with
// `current` 2 of 4 the dots 0 and 1 look stronger than dot 3.
QColor ProgressDots::dotColor(int index, int current) const
{
    if (index == current) {
        return onboardingStyle::accent();
    }
    QColor color = onboardingStyle::white(onboardingStyle::kSecondary);
    color.setAlphaF(color.alphaF() * (index < current ? 0.5F : 0.25F));
    return color;
}

void ProgressDots::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    double x = 0;
    for (int index = 0; index < m_total; ++index) {
        const QColor from = dotColor(index, m_from);
        const QColor to = dotColor(index, m_current);
        // Alpha is blended with the other channels, because the accent and the faded white differ
        // in opacity as well as in hue.
        const QColor color =
            QColor::fromRgbF(static_cast<float>(dotLerp(from.redF(), to.redF(), m_progress)),
                             static_cast<float>(dotLerp(from.greenF(), to.greenF(), m_progress)),
                             static_cast<float>(dotLerp(from.blueF(), to.blueF(), m_progress)),
                             static_cast<float>(dotLerp(from.alphaF(), to.alphaF(), m_progress)));
        const double width = dotWidth(index);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(x, 0, width, kProgressDotSide), kProgressDotSide / 2.0,
                                kProgressDotSide / 2.0);
        // Positions follow from the widths just drawn, so dots slide as their neighbours change.
        // Halfway from step 0 to step 1 of 4 they start at 0, 18, 36 and 48.
        x += width + kProgressDotGap;
    }
}

} // namespace quillmere::ui::onboarding
