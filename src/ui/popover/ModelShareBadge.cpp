/*
 * Measures and paints one capsule holding a model name, an optional share and an optional cache
 * rate. The size hints and the painting use the same text widths, gaps and tail width, so a badge
 * given its hinted size fits its whole name. When there is less room only the name gives way; the
 * share and cache rate keep their full width. The contents are fixed at construction.
 */
#include "ui/popover/ModelShareBadge.h"

#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/TabularDigits.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::popover {
namespace {

// Pixel distances used for both measuring and painting. A gap written as a number in just one of
// the two places would make the tail overlap or drift.
constexpr int kPadX = 5;
constexpr int kPadY = 2;
constexpr int kPartSpacing = 3;
constexpr int kCacheSpacing = 2;
constexpr int kCacheSymbol = 7;

// The whole badge sets its digits in cells, so badges of like figures are as wide.
int textWidth(const QString& text, QFont::Weight weight)
{
    // Rounded to whole pixels because the parts are placed at integer x positions: 23.4 counts as
    // 23.
    return static_cast<int>(
        std::lround(kit::tabularWidth(ModelShareBadge::textFont(weight), text)));
}

// Draws `text` with the top of its line at (x, top).
void drawPart(QPainter& painter, int x, int top, const QString& text)
{
    // The rectangle has no height; top alignment hangs the line from `top`. The width is taken
    // from the painter's current font, so the caller sets the font first.
    kit::drawTabular(painter, QRectF(x, top, kit::tabularWidth(painter.font(), text), 0),
                     Qt::AlignLeft | Qt::AlignTop, text);
}

} // namespace

ModelShareBadge::ModelShareBadge(QString name, std::optional<QString> share,
                                 std::optional<int> cacheHits, bool cacheLow, QWidget* parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_share(std::move(share))
    , m_cacheHits(cacheHits)
    , m_cacheLow(cacheLow)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QFont ModelShareBadge::textFont(QFont::Weight weight)
{
    return kit::pointFont(9, weight);
}

QColor ModelShareBadge::shareColor(const QString& share, const QPalette& palette)
{
    // Compares the exact text, so "1%" already gets the full text colour.
    return share == u"<1%" ? kit::tertiaryText(palette) : palette.color(QPalette::WindowText);
}

QColor ModelShareBadge::cacheColor(bool low)
{
    return kit::paceColor(!low);
}

QString ModelShareBadge::cacheText() const
{
    // A rate of 0 still reads "0%"; the text is empty only when there is no rate.
    return m_cacheHits ? QString::number(*m_cacheHits) + QLatin1Char('%') : QString();
}

// Each part brings the gap before it, so an absent part takes no room. With a share 20 wide and a
// rate text 18 wide the tail is 3 + 20 + 3 + 7 + 2 + 18 = 53.
int ModelShareBadge::tailWidth() const
{
    int width = 0;
    if (m_share) {
        width += kPartSpacing + textWidth(*m_share, QFont::DemiBold);
    }
    if (m_cacheHits) {
        width +=
            kPartSpacing + kCacheSymbol + kCacheSpacing + textWidth(cacheText(), QFont::DemiBold);
    }
    return width;
}

QSize ModelShareBadge::sizeHint() const
{
    const QFontMetrics metrics(ModelShareBadge::textFont(QFont::Normal));
    return {kPadX + textWidth(m_name, QFont::Normal) + tailWidth() + kPadX,
            kPadY + metrics.height() + kPadY};
}

QSize ModelShareBadge::minimumSizeHint() const
{
    // Leaves the name no room at all: a tail of 53 gives 63 with the padding.
    return {kPadX + tailWidth() + kPadX, sizeHint().height()};
}

void ModelShareBadge::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    QColor fill = pal.color(QPalette::WindowText);
    fill.setAlphaF(0.06f);
    QColor stroke = pal.color(QPalette::WindowText);
    stroke.setAlphaF(0.07f);
    // The outline sits inside the border, as a capsule's stroke does.
    const QRectF capsule = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const qreal radius = capsule.height() / 2.0;
    painter.setPen(QPen(stroke, 0.5));
    painter.setBrush(fill);
    painter.drawRoundedRect(capsule, radius, radius);

    const QFont regular = ModelShareBadge::textFont(QFont::Normal);
    const QFont bold = ModelShareBadge::textFont(QFont::DemiBold);
    const int baseline = kPadY + QFontMetrics(regular).ascent();
    // The hinted width solved for the name. At that width it equals the name's own width, hence
    // the `<=` below; the floor of 0 covers a badge narrower than its tail and padding.
    const int nameRoom = std::max(0, width() - kPadX - tailWidth() - kPadX);
    int x = kPadX;
    painter.setFont(regular);
    painter.setPen(kit::secondaryText(pal));
    // Shortened only when the layout clamped the badge below its own width.
    const QString name = textWidth(m_name, QFont::Normal) <= nameRoom
                             ? m_name
                             : kit::tabularElided(regular, m_name, nameRoom);
    drawPart(painter, x, kPadY, name);
    // Moves on by the text really drawn, so the tail follows a shortened name directly.
    x += textWidth(name, QFont::Normal);
    painter.setFont(bold);
    if (m_share) {
        x += kPartSpacing;
        painter.setPen(shareColor(*m_share, pal));
        drawPart(painter, x, kPadY, *m_share);
        x += textWidth(*m_share, QFont::DemiBold);
    }
    if (m_cacheHits) {
        x += kPartSpacing;
        const QColor tint = cacheColor(m_cacheLow);
        // Centres the symbol on the height of the capitals. With the baseline at 14 and capitals 7
        // high it starts at 14 - 3.5 - 3.5 = 7 and ends on the baseline.
        const qreal symbolTop =
            baseline - QFontMetrics(bold).capHeight() / 2.0 - kCacheSymbol / 2.0;
        system::paintSymbol(painter, QRectF(x, symbolTop, kCacheSymbol, kCacheSymbol),
                            QStringLiteral("arrow.triangle.2.circlepath"), tint);
        x += kCacheSymbol + kCacheSpacing;
        painter.setPen(tint);
        drawPart(painter, x, kPadY, cacheText());
    }
}

} // namespace quillmere::ui::popover
