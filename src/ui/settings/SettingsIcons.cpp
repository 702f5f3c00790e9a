/*
 * Draws the icons and marks of the settings window, and lays out its sidebar buttons. Both tile
 * icons build up in the same order: shadow, gradient fill, then shine and rim, with the symbol or
 * artwork on top. That order matters, as the layers overlap. Sizes inside a tile are fractions of
 * its side, so the icons keep their proportions at different sizes.
 */
#include "ui/settings/SettingsIcons.h"

#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ProviderTabLabel.h"
#include "ui/settings/SettingsPalette.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace quillmere::ui::settings {
namespace {

// Corner radius is 0.3 of the width, so a tile 20 wide gets corners of 6.
QPainterPath iconTile(const QRectF& frame)
{
    QPainterPath path;
    const double radius = 0.3 * frame.width();
    path.addRoundedRect(frame, radius, radius);
    return path;
}

// Must be painted before the tile, which then covers all but a thin strip at the bottom. The given
// opacity is weakened by 0.6: 0.3 becomes an alpha of 45 out of 255.
void paintTileShadow(QPainter& painter, const QRectF& frame, double opacity)
{
    const QRectF shadow = frame.translated(0, 0.03 * frame.width());
    painter.fillPath(iconTile(shadow), QColor(0, 0, 0, static_cast<int>(opacity * 255 * 0.6)));
}

void paintTileFinish(QPainter& painter, const QRectF& frame, double highlight, double rim)
{
    const QPainterPath path = iconTile(frame);
    // The shine runs from the top edge to mid-height and is fully transparent from there on, so
    // the lower half keeps the plain fill.
    QLinearGradient shine(frame.topLeft(), QPointF(frame.left(), frame.center().y()));
    shine.setColorAt(0.0, QColor(255, 255, 255, static_cast<int>(highlight * 255)));
    shine.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.fillPath(path, shine);
    painter.setPen(QPen(QColor(255, 255, 255, static_cast<int>(rim * 255)), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(iconTile(frame.adjusted(0.25, 0.25, -0.25, -0.25)));
}

QString providerArtwork(core::ToolID tool)
{
    return kit::providerIconFile(core::toRaw(tool));
}

} // namespace

SectionIcon::SectionIcon(const QString& symbolName, const QColor& color, int size, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbolName)
    , m_color(color)
{
    setFixedSize(size, size);
}

// This one symbol gets a smaller share of the tile: 8.4 instead of 10.4 at size 20.
double SectionIcon::symbolSide(const QString& symbolName, double size)
{
    return symbolName == QLatin1String("person.3.fill") ? 0.42 * size : 0.52 * size;
}

void SectionIcon::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = kit::isDark(palette());
    const double s = width();
    // The height gives up another 0.03 of the side to leave room for the shadow. At 20 the tile is
    // 19 by 18.4 and its shadow ends near 19.5, still inside the widget.
    const QRectF frame(0.5, 0.5, s - 1.0, s - 1.0 - 0.03 * s);
    paintTileShadow(painter, frame, dark ? 0.3 : 0.14);
    QLinearGradient fill(frame.topLeft(), frame.bottomLeft());
    fill.setColorAt(0.0, m_color.lighter(112));
    fill.setColorAt(1.0, m_color);
    painter.fillPath(iconTile(frame), fill);
    // The dark veil goes over the fill but under the finish, so it does not dim the shine and the
    // rim.
    if (dark) {
        painter.fillPath(iconTile(frame), QColor(0, 0, 0, static_cast<int>(0.22 * 255)));
    }
    paintTileFinish(painter, frame, dark ? 0.1 : 0.22, dark ? 0.1 : 0.14);
    const double side = symbolSide(m_symbol, s);
    const QRectF symbolFrame(frame.center().x() - side / 2, frame.center().y() - side / 2, side,
                             side);
    system::paintSymbol(painter, symbolFrame, m_symbol, Qt::white);
}

ProviderSidebarIcon::ProviderSidebarIcon(core::ToolID tool, int size, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
{
    setFixedSize(size, size);
}

// Looks the file up on each call. paintEvent() uses the answer to choose between the artwork and
// the tool's short code.
bool ProviderSidebarIcon::hasArtwork() const
{
    return QFile::exists(providerArtwork(m_tool));
}

void ProviderSidebarIcon::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = width();
    const QRectF frame(0.5, 0.5, s - 1.0, s - 1.0 - 0.03 * s);
    paintTileShadow(painter, frame, 0.2);
    QLinearGradient fill(frame.topLeft(), frame.bottomLeft());
    fill.setColorAt(0.0, QColor::fromRgbF(0.24f, 0.24f, 0.24f));
    fill.setColorAt(1.0, QColor::fromRgbF(0.07f, 0.07f, 0.07f));
    painter.fillPath(iconTile(frame), fill);
    paintTileFinish(painter, frame, 0.14, 0.14);
    const QColor glyph(255, 255, 255, static_cast<int>(0.95 * 255));
    if (hasArtwork()) {
        QSvgRenderer renderer(providerArtwork(m_tool));
        const QRectF inner = frame.adjusted(0.18 * s, 0.18 * s, -0.18 * s, -0.18 * s);
        // The artwork is drawn into an image of its own, in device pixels so that it stays sharp:
        // an 11.8 wide area at ratio 2 becomes 24 pixels. Setting the ratio on the image lets the
        // drawing below use logical sizes.
        QImage image((inner.size() * devicePixelRatioF()).toSize(),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(devicePixelRatioF());
        image.fill(Qt::transparent);
        QPainter artwork(&image);
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
        renderer.render(&artwork, QRectF(QPointF(0, 0), inner.size()));
        // SourceIn keeps the artwork's alpha and replaces its colours with the glyph colour. Done
        // directly on the widget, it would recolour the tile as well.
        artwork.setCompositionMode(QPainter::CompositionMode_SourceIn);
        artwork.fillRect(QRectF(QPointF(0, 0), inner.size()), glyph);
        artwork.end();
        painter.drawImage(inner.topLeft(), image);
        return;
    }
    QFont font = painter.font();
    // At side 30 the text is 9 pixels high; small tiles stop at 6.
    font.setPixelSize(std::max(6, static_cast<int>(0.32 * s)));
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    painter.setFont(font);
    painter.setPen(glyph);
    painter.drawText(frame, Qt::AlignCenter, core::shortCode(m_tool));
}

SidebarRowButton::SidebarRowButton(QWidget* parent)
    : QAbstractButton(parent)
{
    m_content = new QHBoxLayout(this);
    m_content->setContentsMargins(8, 7, 8, 7);
    m_content->setSpacing(9);
    // A title too long for the column wraps, and the row grows to hold it.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A click on a row leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

void SidebarRowButton::setSelected(bool selected)
{
    if (m_selected == selected) {
        return;
    }
    m_selected = selected;
    update();
}

QSize SidebarRowButton::sizeHint() const
{
    return m_content->sizeHint();
}

QSize SidebarRowButton::minimumSizeHint() const
{
    return m_content->minimumSize();
}

// Answers yes whatever the content holds, so a parent layout asks heightForWidth() for the row's
// height.
bool SidebarRowButton::hasHeightForWidth() const
{
    return true;
}

int SidebarRowButton::heightForWidth(int width) const
{
    // The total includes the content margins, 7 above and 7 below.
    return m_content->totalHeightForWidth(width);
}

void SidebarRowButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // An unselected row paints no background. The wash lies beneath the content, because child
    // widgets are painted after their parent.
    if (m_selected) {
        // A touch stronger than a native sidebar's wash, which a flat Linux panel would lose.
        painter.setPen(Qt::NoPen);
        painter.setBrush(SettingsPalette::primary(palette(), 0.08));
        painter.drawRoundedRect(frame, 8, 8);
    }
}

SearchSelectionMark::SearchSelectionMark(QWidget* parent)
    : QWidget(parent)
{
    // Clicks pass through the mark to what lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SearchSelectionMark::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(SettingsPalette::searchHighlightFill(palette()));
    painter.setPen(QPen(SettingsPalette::searchHighlightBorder(palette()), 1.0));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

QImage appIconImage(int side)
{
    QSvgRenderer renderer(QStringLiteral(":/icons/quillmere.svg"));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared first. If the SVG cannot be loaded,
    // the caller gets this transparent image.
    image.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    return image;
}

} // namespace quillmere::ui::settings
