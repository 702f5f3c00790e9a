/*
 * Builds the small lines of a compact card: a limit line with its bar, a single value line and a
 * wrapped note. Each function creates its widgets under the given parent, fills in text and
 * colours at once and returns the result for the caller to place. Nothing is kept for later
 * updates, so new figures need a new block.
 */
#include "ui/kit/UsageLineBlock.h"

#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::kit {

namespace {

// The 6-point usage bar: a track and a fill of the shown share.
class UsageLineBar : public QWidget {
public:
    // Turns the percent into a fraction once: 42 gives 0.42, 130 gives 1.0 and -5 gives 0.0. NaN
    // would pass through the clamp unchanged, so the caller must send a finite number.
    UsageLineBar(double shownPercent, QColor color, QWidget* parent)
        : QWidget(parent)
        , m_share(std::clamp(shownPercent / 100.0, 0.0, 1.0))
        , m_color(std::move(color))
    {
        // The corner radius of 3 used in painting is half this height, which makes the ends round.
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Read on each paint, so the track follows palette changes, while the fill keeps the
        // colour it was given.
        QColor track = palette().color(QPalette::WindowText);
        track.setAlphaF(0.12);
        painter.setBrush(track);
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
        // At zero only the track is drawn. Otherwise the fill starts at the left edge: a share of
        // 0.42 on a bar 200 wide covers 84.
        if (m_share > 0.0) {
            painter.setBrush(m_color);
            painter.drawRoundedRect(QRectF(0, 0, width() * m_share, height()), 3, 3);
        }
    }

private:
    double m_share;
    QColor m_color;
};

} // namespace

QWidget* usageLineBlock(const QString& id, const QString& label,
                        const std::optional<QString>& amount, const QString& percentText,
                        const QColor& tint, double shownPercent, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("overview.row.") + id);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* line = new QHBoxLayout();
    line->setSpacing(4);
    line->addWidget(textLabel(label, caption2Font(), secondaryText(box->palette()), box));
    line->addStretch(1);
    if (amount) {
        line->addWidget(
            tabularTextLabel(*amount, caption2Font(), tertiaryText(box->palette()), box));
    }
    QLabel* percent = tabularTextLabel(percentText, captionFont(QFont::DemiBold), tint, box);
    percent->setObjectName(QStringLiteral("overview.percent"));
    line->addWidget(percent);
    column->addLayout(line);
    // A NaN or infinite percent becomes 0 and leaves the bar empty; even positive infinity does
    // not fill it. The percent text is separate and is shown as passed.
    column->addWidget(
        new UsageLineBar(std::isfinite(shownPercent) ? shownPercent : 0.0, tint, box));
    return box;
}

QWidget* valueLine(const QString& label, const QString& value, const std::optional<QString>& note,
                   QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(textLabel(label, caption2Font(), secondaryText(line->palette()), line));
    row->addStretch(1);
    row->addWidget(tabularTextLabel(value, captionFont(QFont::DemiBold),
                                    line->palette().color(QPalette::WindowText), line));
    if (note) {
        auto* mark = new system::SymbolView(QStringLiteral("info.circle"), 10,
                                            system::SymbolTint::Secondary, line);
        mark->setObjectName(QStringLiteral("valueNote"));
        row->addWidget(mark);
        // Set on the whole line, not just the small mark, so the note belongs to the label and
        // value too.
        line->setToolTip(*note);
        line->setAccessibleDescription(*note);
    }
    return line;
}

QLabel* figureNoteLabel(const QString& note, QWidget* parent)
{
    QLabel* label = textLabel(note, caption2Font(), secondaryText(parent->palette()), parent);
    label->setObjectName(QStringLiteral("meterNote"));
    // QLabel's default format guesses whether text is rich, so a note containing tags could be
    // rendered as markup without this.
    label->setTextFormat(Qt::PlainText);
    // With wrapping on, the label's height depends on the width its layout gives it.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace quillmere::ui::kit
