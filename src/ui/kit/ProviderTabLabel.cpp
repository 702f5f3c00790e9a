/*
 * Paints a tab label in one of three forms: text after an optional dot, a bare icon, or an icon on
 * a coloured badge. The constructor fixes the form, and selection is the one thing that changes
 * later. sizeHint() and paintEvent() branch on the same icon and tag members and share the size
 * constants, so a change to one form must be made in both. The SVG work sits in a free function
 * that needs no label, only a painter, a key and a tint.
 */
#include "ui/kit/ProviderTabLabel.h"

#include "ui/kit/CardStyle.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace quillmere::ui::kit {

namespace {

constexpr double kDotSize = 6.0;
constexpr double kDotSpacing = 4.0;
constexpr double kIconSize = 16.0;
constexpr double kIconPadding = 1.0;
// Equals kIconSize + 2 * kIconPadding (16 + 2 * 1 = 18), so icon tabs are equally tall with and
// without a tag.
constexpr double kBadgeSize = 18.0;
constexpr double kBadgeIconSize = 13.0;
constexpr double kBadgeRadius = 4.5;
constexpr double kUnselectedOpacity = 0.7;

} // namespace

ProviderTabLabel::ProviderTabLabel(core::ToolID toolID, QString text, bool showsIcon,
                                   std::optional<accounts::AccountTagColor> tag, QWidget* parent)
    : QWidget(parent)
    , m_toolID(toolID)
    , m_text(std::move(text))
    , m_showsIcon(showsIcon)
    , m_tag(tag)
{
    // Layouts give the label exactly sizeHint(), neither stretching nor squeezing it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProviderTabLabel::setSelected(bool selected)
{
    if (m_selected == selected) {
        return;
    }
    m_selected = selected;
    // A repaint is enough: sizeHint() does not depend on the selection, so the layout need not run
    // again.
    update();
}

double ProviderTabLabel::badgeOpacity() const
{
    return m_showsIcon && m_tag && !m_selected ? kUnselectedOpacity : 1.0;
}

QSize ProviderTabLabel::sizeHint() const
{
    if (m_showsIcon) {
        return m_tag ? QSizeF(kBadgeSize, kBadgeSize).toSize()
                     : QSizeF(kIconSize, kIconSize + 2 * kIconPadding).toSize();
    }
    const QFontMetricsF metrics(font());
    const double dot = m_tag ? kDotSize + kDotSpacing : 0.0;
    // Rounded up so that a fractional text width is not cut off: a dot's 6 + 4 and an advance of
    // 31.2 give 42, not 41.
    return QSize(static_cast<int>(std::ceil(dot + metrics.horizontalAdvance(m_text))),
                 static_cast<int>(std::ceil(std::max(metrics.height(), kDotSize))));
}

void ProviderTabLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_showsIcon) {
        paintText(painter);
        return;
    }
    // Taken as QRectF because QRect::center() rounds to whole pixels. In the hinted 16 x 18 the
    // icon's frame starts at (0, 1), one point of padding above and below.
    const QRectF bounds = QRectF(rect());
    if (!m_tag) {
        const QRectF frame(bounds.center().x() - kIconSize / 2, bounds.center().y() - kIconSize / 2,
                           kIconSize, kIconSize);
        paintIcon(painter, frame, palette().color(QPalette::WindowText));
        return;
    }
    // Set before the badge and the icon are drawn, so both fade together.
    painter.setOpacity(badgeOpacity());
    const QRectF badge(bounds.center().x() - kBadgeSize / 2, bounds.center().y() - kBadgeSize / 2,
                       kBadgeSize, kBadgeSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accounts::color(*m_tag, isDark(palette())));
    painter.drawRoundedRect(badge, kBadgeRadius, kBadgeRadius);
    const QRectF icon(badge.center().x() - kBadgeIconSize / 2,
                      badge.center().y() - kBadgeIconSize / 2, kBadgeIconSize, kBadgeIconSize);
    // Tinted to stand out on the tag colour, not with the palette's text colour as the bare icon
    // is.
    paintIcon(painter, icon, accounts::textColor(*m_tag));
}

void ProviderTabLabel::paintIcon(QPainter& painter, const QRectF& frame, const QColor& tint) const
{
    paintProviderIcon(painter, frame, core::toRaw(m_toolID), tint, devicePixelRatioF());
}

QString providerIconFile(const QString& toolKey)
{
    return QStringLiteral(":/icons/provider-") + toolKey + QStringLiteral(".svg");
}

void paintProviderIcon(QPainter& painter, const QRectF& frame, const QString& toolKey,
                       const QColor& tint, qreal devicePixelRatio)
{
    // The artwork is loaded from the resource at each call; nothing is cached between paints.
    QSvgRenderer renderer(providerIconFile(toolKey));
    if (toolKey.isEmpty() || !renderer.isValid()) {
        return; // a tool without artwork keeps an empty frame
    }
    // Drawn as a template: the artwork's shape in the tint colour.
    QImage image((frame.size() * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // From here the image is painted in logical units: a 16-point frame at ratio 2 has 32 x 32
    // pixels but is still addressed as 16 x 16.
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds undefined pixels, and the tinting below would colour whatever alpha was
    // left in them.
    image.fill(Qt::transparent);
    QPainter imagePainter(&image);
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    renderer.render(&imagePainter, QRectF(QPointF(0, 0), frame.size()));
    // SourceIn keeps the alpha already drawn and replaces the colour, so a half-covered edge pixel
    // becomes the tint at half strength. The artwork must be rendered first.
    imagePainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    imagePainter.fillRect(QRectF(QPointF(0, 0), frame.size()), tint);
    imagePainter.end();
    painter.drawImage(frame.topLeft(), image);
}

void ProviderTabLabel::paintText(QPainter& painter) const
{
    double x = 0.0;
    if (m_tag) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accounts::color(*m_tag, isDark(palette())));
        painter.drawEllipse(QRectF(0, (height() - kDotSize) / 2, kDotSize, kDotSize));
        x = kDotSize + kDotSpacing;
    }
    // Also brings back the pen that the dot switched off; without a pen the text of a tagged tab
    // would not be drawn.
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

} // namespace quillmere::ui::kit
