#include "ui/kit/UsageLineBlock.h"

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
    UsageLineBar(double shownPercent, QColor color, QWidget* parent)
        : QWidget(parent)
        , m_share(std::clamp(shownPercent / 100.0, 0.0, 1.0))
        , m_color(std::move(color))
    {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor track = palette().color(QPalette::WindowText);
        track.setAlphaF(0.12);
        painter.setBrush(track);
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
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
    column->addWidget(
        new UsageLineBar(std::isfinite(shownPercent) ? shownPercent : 0.0, tint, box));
    return box;
}

} // namespace quillmere::ui::kit
