/*
 * Turns a pool summary into a card of labels, a bar and a recommendation row. Nothing is updated
 * in place: setSummary() stores a changed summary, and rebuild() throws the old body away and
 * fills a new one from m_summary. The header is added in either case; below it comes the waiting
 * text or, once both combined percentages exist, the combined block with the optional
 * recommendation and coverage line. The small layout helpers attach each row or column to its
 * parent before it is filled, so the labels end up under the body, where rebuild() collects their
 * texts.
 */
#include "ui/popover/UsagePoolCard.h"

#include "base/NumberTexts.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/popover/UsagePoolBar.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace quillmere::ui::popover {

using providers::claude::UsagePoolLevel;
using providers::claude::UsagePoolMemberSummary;
using providers::claude::UsagePoolSummary;

namespace {

namespace kit = ui::kit;

constexpr int kIconWidth = 14;

const QString kCardHelp =
    QStringLiteral("Normalized across the most-used active window on each selected subscription. "
                   "Provider quotas are percentages, not equal amounts of compute.");
const QString kRecommendationHelp = QStringLiteral(
    "Recommendation weighs remaining quota, pace, and next reset. Each subscription counts once.");

const QColor kGreen(52, 199, 89);
const QColor kYellow(255, 204, 0);
const QColor kOrange(255, 149, 0);
const QColor kRed(255, 59, 48);

QLabel* styled(QLabel* label, const char* name, const QFont& font, const QColor& color)
{
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    QPalette palette = label->palette();
    // The colour goes in as WindowText, the role that ElidingLabel also reads when it paints its
    // own text.
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QLabel* addLabel(QBoxLayout* layout, const char* name, const QString& text, const QFont& font,
                 const QColor& color)
{
    QLabel* label = styled(new QLabel(text), name, font, color);
    layout->addWidget(label);
    return label;
}

// A percent of the card, its digits in cells so that it keeps its width as it changes.
QLabel* addFigure(QBoxLayout* layout, const char* name, const QString& text, const QFont& font,
                  const QColor& color)
{
    QLabel* label = styled(kit::tabularTextLabel(text, font, color, nullptr), name, font, color);
    layout->addWidget(label);
    return label;
}

// A row of widgets side by side, added to `parent`'s layout.
QHBoxLayout* addRow(QBoxLayout* parent, int spacing)
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    parent->addLayout(row);
    return row;
}

QVBoxLayout* addColumn(QBoxLayout* parent, int spacing)
{
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    parent->addLayout(column);
    return column;
}

// The pool symbol in the accent colour, `width` pixels wide, sharp on scaled screens.
QPixmap poolSymbol(int width, qreal scale)
{
    QSvgRenderer renderer(QStringLiteral(":/icons/rectangle.3.group.svg"));
    // The image is made in device pixels: 14 at a scale of 1.5 gives 21. The ratio set on the
    // pixmap below brings it back to 14 layout pixels.
    const int side = qRound(width * scale);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    // SourceIn keeps the alpha of what the icon drew and replaces its colour, so the fill tints
    // the symbol and leaves the empty parts transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), providers::claude::usagePoolAccentColor());
    // The painter has to let go of the image before it is converted.
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

// A one-line label that ends in "…" where its place is too narrow, as long names do.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override
    {
        // QLabel would ask for its full text width as the minimum and force the card wider. Room
        // for one wide letter and the ellipsis lets the layout shrink the label; the size hint
        // still asks for the whole text.
        return {fontMetrics().horizontalAdvance(QStringLiteral("W…")),
                QLabel::minimumSizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // Only the drawing is shortened. text() keeps the full name, which is what rebuild() puts
        // in the accessible name.
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

// A hairline across the card at the divider's low opacity.
class Divider : public QWidget {
public:
    Divider()
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor color = palette().color(QPalette::WindowText);
        // The product is 0.09, so the line is drawn at 9 % of the text colour.
        color.setAlphaF(0.3f * 0.3f);
        painter.fillRect(rect(), color);
    }
};

QString countText(qsizetype count)
{
    return QString::number(static_cast<qint64>(count));
}

} // namespace

UsagePoolCard::UsagePoolCard(UsagePoolSummary summary, QWidget* parent)
    : kit::CardPanel(QString(), parent)
    , m_summary(std::move(summary))
{
    setToolTip(kCardHelp);
    rebuild();
}

void UsagePoolCard::setSummary(const UsagePoolSummary& summary)
{
    // An equal summary keeps the widgets that are there, so repeated updates without a change cost
    // no rebuild.
    if (m_summary == summary) {
        return;
    }
    m_summary = summary;
    rebuild();
}

QString UsagePoolCard::percentText(double value)
{
    // The value is not clamped: 104.6 reads "105%" although the bar stops at its full width.
    return QString::number(widgets::roundedWhole(value)) + u'%';
}

QString UsagePoolCard::paceText(double pointsAhead)
{
    // Rounding comes before the comparison, so 1.4 points count as 1 and read "On pace", while 1.5
    // become 2 and read "+2% over pace". The sign is taken from the unrounded value: -8.2 gives
    // "8% under pace".
    const qint64 points = widgets::roundedWhole(std::fabs(pointsAhead));
    if (points < 2) {
        return QStringLiteral("On pace");
    }
    if (pointsAhead > 0.0) {
        return QStringLiteral("+%1% over pace").arg(points);
    }
    return QStringLiteral("%1% under pace").arg(points);
}

QColor UsagePoolCard::levelColor(UsagePoolLevel level)
{
    switch (level) {
    case UsagePoolLevel::High:
        return kRed;
    case UsagePoolLevel::Middle:
        return kOrange;
    case UsagePoolLevel::Low:
        // Low shares the final return, so a value outside the three levels would be green too.
        break;
    }
    return kGreen;
}

QColor UsagePoolCard::barColor(double usedPercent)
{
    // The limits belong to the upper colour: exactly 75 is orange. The unrounded value decides, so
    // 74.6 is shown as "75%" but keeps a yellow bar.
    if (usedPercent < 50.0) {
        return kGreen;
    }
    if (usedPercent < 75.0) {
        return kYellow;
    }
    if (usedPercent < 90.0) {
        return kOrange;
    }
    return kRed;
}

void UsagePoolCard::rebuild()
{
    // Empty on the first call, which comes from the constructor.
    if (m_body) {
        // Out of the widget tree at once, freed once any event being handled has finished.
        m_body->hide();
        // Losing its parent also takes the body out of the content layout, so the new one does not
        // end up below it.
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    contentLayout()->addWidget(m_body);

    addHeader(layout);
    // addCombined() dereferences both percentages without looking again, so this check is its
    // precondition.
    if (!m_summary.combinedUsedPercent || !m_summary.combinedElapsedPercent) {
        addLabel(layout, "waitingText",
                 QStringLiteral("Waiting for limit data from the selected subscriptions."),
                 kit::caption2Font(), kit::tertiaryText(palette()))
            ->setWordWrap(true);
    } else {
        addCombined(layout);
        if (m_summary.recommended) {
            layout->addWidget(new Divider());
            addRecommendation(layout, *m_summary.recommended);
        }
        // With three subscriptions configured and two members in the summary this reads "2 of 3";
        // with equal counts the line is left out.
        if (m_summary.members.size() < m_summary.configuredCount) {
            addLabel(
                layout, "coverageText",
                QStringLiteral("%1 of %2 subscriptions have limit data.")
                    .arg(countText(m_summary.members.size()), countText(m_summary.configuredCount)),
                kit::caption2Font(), kit::tertiaryText(palette()))
                ->setWordWrap(true);
        }
    }

    // Read as one element: every text of the card in order.
    QStringList texts;
    for (const QLabel* label : m_body->findChildren<QLabel*>()) {
        // The symbol's label holds a pixmap and no text, and would otherwise leave an empty entry
        // between the commas.
        if (!label->text().isEmpty()) {
            texts.append(label->text());
        }
    }
    setAccessibleName(texts.join(QStringLiteral(", ")));
    m_body->show();
}

void UsagePoolCard::addHeader(QVBoxLayout* layout)
{
    QHBoxLayout* row = addRow(layout, 5);
    auto* symbol = new QLabel();
    symbol->setObjectName(QStringLiteral("poolSymbol"));
    symbol->setPixmap(poolSymbol(kIconWidth, devicePixelRatioF()));
    symbol->setFixedWidth(kIconWidth);
    row->addWidget(symbol);
    addLabel(row, "titleText", QStringLiteral("Usage Pool"), kit::captionFont(QFont::DemiBold),
             palette().color(QPalette::WindowText));
    row->addStretch(1);
    // The stretch pushes the count to the far edge; the fixed spacing keeps a gap when the stretch
    // has shrunk to nothing.
    row->addSpacing(4);
    addLabel(row, "countText",
             QStringLiteral("%1 subscriptions").arg(countText(m_summary.configuredCount)),
             kit::caption2Font(), kit::secondaryText(palette()));
}

void UsagePoolCard::addCombined(QVBoxLayout* layout)
{
    const double used = *m_summary.combinedUsedPercent;
    const double elapsed = *m_summary.combinedElapsedPercent;
    // Colours the used figure and the pace text; a summary without a level counts as Low and gives
    // green. The bar does not use it: barColor() goes by the used percentage alone, so bar and
    // texts can differ in colour.
    const QColor level = levelColor(m_summary.level().value_or(UsagePoolLevel::Low));
    QVBoxLayout* block = addColumn(layout, 4);

    QHBoxLayout* top = addRow(block, 6);
    addLabel(top, "combinedTitle", QStringLiteral("Combined usage"), kit::caption2Font(),
             kit::secondaryText(palette()));
    top->addStretch(1);
    top->addSpacing(4);
    addFigure(top, "usedText", percentText(used) + QStringLiteral(" used"),
              kit::captionFont(QFont::DemiBold), level);

    auto* bar = new UsagePoolBar(used, barColor(used));
    bar->setObjectName(QStringLiteral("usageBar"));
    block->addWidget(bar);

    QHBoxLayout* bottom = addRow(block, 5);
    addFigure(bottom, "elapsedText", percentText(elapsed) + QStringLiteral(" of windows elapsed"),
              kit::caption2Font(), kit::tertiaryText(palette()));
    bottom->addStretch(1);
    bottom->addSpacing(4);
    // With 62 % used and 55 % elapsed the difference is 7, shown as "+7% over pace".
    addFigure(bottom, "paceText", paceText(used - elapsed), kit::caption2Font(), level);
}

void UsagePoolCard::addRecommendation(QVBoxLayout* layout, const UsagePoolMemberSummary& member)
{
    // A widget and not a bare layout, because the tooltip and the object name need one to sit on.
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("recommendation"));
    row->setToolTip(kRecommendationHelp);
    layout->addWidget(row);
    auto* columns = new QHBoxLayout(row);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(8);

    // The two columns start with texts of different sizes: line up their first baselines.
    const int ascentGap = QFontMetrics(kit::captionFont(QFont::Medium)).ascent() -
                          QFontMetrics(kit::caption2Font()).ascent();
    QVBoxLayout* left = addColumn(columns, 2);
    // If the right text's ascent is 14 and the left one's 11, the gap is 3 and the left column
    // starts 3 pixels lower. A negative gap moves the right column instead; one of the two margins
    // is always 0.
    left->setContentsMargins(0, std::max(ascentGap, 0), 0, 0);
    addLabel(left, "useNowText", QStringLiteral("Use now"), kit::caption2Font(),
             kit::secondaryText(palette()));
    left->addWidget(styled(new ElidingLabel(member.title), "recommendedTitle",
                           kit::captionFont(QFont::DemiBold),
                           palette().color(QPalette::WindowText)));
    left->addStretch(1);

    columns->addStretch(1);
    columns->addSpacing(8);

    QVBoxLayout* right = addColumn(columns, 2);
    right->setContentsMargins(0, std::max(-ascentGap, 0), 0, 0);
    QLabel* available = addFigure(
        right, "availableText", percentText(member.remainingPercent) + QStringLiteral(" available"),
        kit::captionFont(QFont::Medium), palette().color(QPalette::WindowText));
    available->setAlignment(Qt::AlignRight);
    std::optional<QString> lower;
    // A known reset wins over the stale mark: a stale member with a reset time shows the time.
    // With neither, the column has one line.
    if (member.nextReset) {
        lower = QStringLiteral("Resets in ") + widgets::formatCompactDuration(*member.nextReset);
    } else if (member.isStale) {
        lower = QStringLiteral("Cached data");
    }
    if (lower) {
        addLabel(right, "resetText", *lower, kit::caption2Font(), kit::secondaryText(palette()))
            ->setAlignment(Qt::AlignRight);
    }
    // Keeps the texts at the top when the left column is the taller one, so that the baselines
    // stay in line.
    right->addStretch(1);
}

} // namespace quillmere::ui::popover
