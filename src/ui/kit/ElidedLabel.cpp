/*
 * Measures, shrinks, cuts and paints single lines of text, either in one font or as a row of runs
 * differing in weight and colour. Nothing about the fit is stored: each paint, and each question
 * about what is shown, works it out again from the current font, contents width and scale limit.
 * The font shrinks first, and only a text still too wide at the smallest size is cut. Measuring,
 * cutting and drawing must all take the same path, tabular or plain, or the text would be cut at a
 * width it is not drawn at.
 */
#include "ui/kit/ElidedLabel.h"

#include "ui/kit/TabularDigits.h"
#include "ui/kit/TextLabel.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMargins>
#include <QPainter>
#include <QPalette>
#include <QSizePolicy>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillmere::ui::kit {
namespace {

// `font` stepped down from its size until `width(font)` fits `room`, but never below
// `minimumScale` of its size. Fits as the eliding measures it, to the fraction of a point: a
// width rounded to whole points says "fits" of a text that is then cut.
template <typename Width>
QFont shrunkToFit(QFont font, double room, double minimumScale, const Width& width)
{
    const double whole = width(font);
    // A limit of 1.0 forbids shrinking, and an empty text has no width to divide by below.
    if (minimumScale >= 1.0 || whole <= room || whole <= 0.0) {
        return font;
    }
    // Glyph widths do not scale exactly with the size: step down until the text fits.
    const double size = font.pointSizeF();
    // With a width of 100, room for 90 and a limit of 0.8, this starts at 0.9 and tries 0.89, 0.88
    // and so on while the text is too wide. With room for 50 it starts at 0.8 and returns at once,
    // leaving the rest to the eliding.
    for (double scale = std::max(room / whole, minimumScale);; scale -= 0.01) {
        font.setPointSizeF(size * std::max(scale, minimumScale));
        // The limit ends the loop even when the text does not fit, so callers must still be ready
        // to cut it.
        if (scale <= minimumScale || width(font) <= room) {
            return font;
        }
    }
}

// Room for a letter and the ellipsis, so a squeezed line still shows something.
int squeezedWidth(const QFontMetrics& metrics)
{
    return metrics.horizontalAdvance(QStringLiteral("W\u2026"));
}

} // namespace

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(text, parent)
    , m_mode(mode)
{
    setToolTip(text);
    // Ignored makes a layout disregard the width hints, so the row alone decides the width; the
    // factories below that want their text's width replace this policy.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::sizeHint() const
{
    if (!m_monospacedDigits) {
        return QLabel::sizeHint();
    }
    const QMargins margins = contentsMargins();
    // Rounded up, since a width cut down to whole points would be too narrow for the text it was
    // measured from.
    return {static_cast<int>(std::ceil(textWidth(font()))) + margins.left() + margins.right(),
            QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {squeezedWidth(fontMetrics()), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::setMinimumScale(double scale)
{
    // The lower bound keeps the font size above zero. Neither size hint depends on the scale, so a
    // repaint is enough.
    m_minimumScale = std::clamp(scale, 0.1, 1.0);
    update();
}

void ElidedLabel::setMonospacedDigits(bool monospaced)
{
    m_monospacedDigits = monospaced;
    // Tabular and plain digits can differ in width, so the layout has to ask for the hint again.
    updateGeometry();
    update();
}

double ElidedLabel::textWidth(const QFont& font) const
{
    return m_monospacedDigits ? tabularWidth(font, text())
                              : QFontMetricsF(font).horizontalAdvance(text());
}

QFont ElidedLabel::shownFont() const
{
    return shrunkToFit(font(), contentsRect().width(), m_minimumScale,
                       [this](const QFont& font) { return textWidth(font); });
}

QString ElidedLabel::shownText() const
{
    // The cut is measured in the shrunk font, so a text that fits after shrinking comes back
    // whole.
    const QFont shown = shownFont();
    if (m_monospacedDigits) {
        return tabularElided(shown, text(), contentsRect().width(), m_mode);
    }
    return QFontMetrics(shown).elidedText(text(), m_mode, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // Must be the font shownText() measured with, or the cut text would not match its room.
    painter.setFont(shownFont());
    if (m_monospacedDigits) {
        drawTabular(painter, contentsRect(), alignment() | Qt::AlignVCenter, shownText());
        return;
    }
    painter.drawText(contentsRect(), static_cast<int>(alignment() | Qt::AlignVCenter), shownText());
}

RunsLabel::RunsLabel(QList<TextRun> runs, const QFont& font, QWidget* parent)
    : QWidget(parent)
    , m_runs(std::move(runs))
{
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize RunsLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return {static_cast<int>(std::ceil(lineWidth(font()))) + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize RunsLabel::minimumSizeHint() const
{
    if (!m_neverCut) {
        return {squeezedWidth(fontMetrics()), sizeHint().height()};
    }
    QFont smallest = font();
    smallest.setPointSizeF(smallest.pointSizeF() * m_minimumScale);
    const QMargins margins = contentsMargins();
    return {static_cast<int>(std::ceil(lineWidth(smallest))) + margins.left() + margins.right(),
            sizeHint().height()};
}

void RunsLabel::setNeverCut(bool neverCut)
{
    m_neverCut = neverCut;
    updateGeometry();
}

void RunsLabel::setMinimumScale(double scale)
{
    m_minimumScale = std::clamp(scale, 0.1, 1.0);
    // Unlike ElidedLabel's, this minimum width depends on the scale once the line may never be
    // cut.
    updateGeometry();
    update();
}

void RunsLabel::setMonospacedDigits(bool monospaced)
{
    m_monospacedDigits = monospaced;
    updateGeometry();
    update();
}

QString RunsLabel::text() const
{
    QString whole;
    for (const TextRun& run : m_runs) {
        whole += run.text;
    }
    return whole;
}

QFont RunsLabel::runFont(const QFont& base, const TextRun& run) const
{
    QFont font = base;
    font.setWeight(run.weight);
    return font;
}

double RunsLabel::width(const QFont& font, const QString& text) const
{
    return m_monospacedDigits ? tabularWidth(font, text)
                              : QFontMetricsF(font).horizontalAdvance(text);
}

// Measures each run in its own weight, since a bold run is usually wider than the same text in
// plain.
double RunsLabel::lineWidth(const QFont& base) const
{
    double whole = 0.0;
    for (const TextRun& run : m_runs) {
        whole += width(runFont(base, run), run.text);
    }
    return whole;
}

// One size for all runs, found by shrinking the base font until their summed width fits.
double RunsLabel::shownPointSize() const
{
    return shrunkToFit(font(), contentsRect().width(), m_minimumScale,
                       [this](const QFont& font) { return lineWidth(font); })
        .pointSizeF();
}

QList<std::pair<TextRun, QFont>> RunsLabel::shownRuns() const
{
    QFont base = font();
    base.setPointSizeF(shownPointSize());
    const double room = contentsRect().width();
    QList<std::pair<TextRun, QFont>> shown;
    double x = 0.0;
    // Taken by copy, because the run that is cut gets a new text while m_runs keeps the whole one.
    for (TextRun run : m_runs) {
        const QFont font = runFont(base, run);
        const double runWidth = width(font, run.text);
        // With room for 100 and runs of 60, 50 and 20, the first stays whole, the second is cut to
        // the 40 left and the third is dropped. Widths are summed as in lineWidth(), so a line
        // that fitted there is not cut here.
        if (x + runWidth > room) {
            // The run that does not fit is cut, and nothing after it is drawn.
            const double left = std::max(0.0, room - x);
            const QString cut =
                m_monospacedDigits ? tabularElided(font, run.text, left)
                                   : QFontMetricsF(font).elidedText(run.text, Qt::ElideRight, left);
            // Where nothing of the run can be kept, a lone ellipsis still shows that the line goes
            // on.
            run.text = cut.isEmpty() ? QString(QChar(0x2026)) : cut;
            shown.append({run, font});
            break;
        }
        x += runWidth;
        shown.append({run, font});
    }
    return shown;
}

QString RunsLabel::shownText() const
{
    QString line;
    for (const auto& [run, font] : shownRuns()) {
        line += run.text;
    }
    return line;
}

void RunsLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const QRectF area = contentsRect();
    const QList<std::pair<TextRun, QFont>> runs = shownRuns();
    if (runs.isEmpty()) {
        return;
    }
    // Every run stands on the first run's baseline, the line centred in the label's height.
    const QFontMetricsF first(runs.first().second);
    // With the centre at 10, a height of 16 and an ascent of 12, the baseline lies at 14.
    const double baseline = area.center().y() - first.height() / 2.0 + first.ascent();
    double x = area.left();
    for (const auto& [run, font] : runs) {
        painter.setFont(font);
        painter.setPen(run.color.isValid() ? run.color : palette().color(QPalette::WindowText));
        const double runWidth = width(font, run.text);
        if (m_monospacedDigits) {
            // drawTabular() is given a box instead of a baseline, so the box starts one ascent
            // above the shared baseline.
            const QRectF box(x, baseline - QFontMetricsF(font).ascent(), runWidth, area.height());
            drawTabular(painter, box, Qt::AlignLeft | Qt::AlignTop, run.text);
        } else {
            painter.drawText(QPointF(x, baseline), run.text);
        }
        x += runWidth;
    }
}

ElidedLabel* elidedTextLabel(const QString& text, const QFont& font, const QColor& color,
                             QWidget* parent)
{
    auto* label = new ElidedLabel(text, Qt::ElideRight, parent);
    setTextStyle(*label, font, color);
    return label;
}

ElidedLabel* tabularTextLabel(const QString& text, const QFont& font, const QColor& color,
                              QWidget* parent)
{
    ElidedLabel* label = tabularTextLabel(text, font, parent);
    setTextStyle(*label, font, color);
    return label;
}

// Clears the tool tip the constructor set and swaps Ignored for Preferred, so the layout heeds the
// tabular width hint. No colour is set, which leaves paintEvent() with the palette's window text.
ElidedLabel* tabularTextLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new ElidedLabel(text, Qt::ElideRight, parent);
    label->setFont(font);
    label->setMonospacedDigits(true);
    label->setToolTip(QString());
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return label;
}

} // namespace quillmere::ui::kit
