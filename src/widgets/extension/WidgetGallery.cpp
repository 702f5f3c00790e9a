#include "widgets/extension/WidgetGallery.h"

#include "base/Clock.h"
#include "widgets/contract/WidgetPayload.h"
#include "widgets/extension/WidgetViews.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace quillmere::widgets::extension {

namespace {

// Previews at half size keep the extra large one on a laptop screen.
constexpr double kPreviewScale = 0.5;
constexpr double kPreviewCorner = 10.0;

QWidget* familyPreview(QWidget* parent, const WidgetEntry& entry, WidgetFamily family,
                       WidgetGallery* gallery)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    const QImage image = renderWidget(entry, family, WidgetStyle::desktop(), 2.0);
    auto* preview = new QLabel(box);
    const QSize shown = familySize(family) * kPreviewScale;
    // Drawn as on the desktop: rounded, with an edge that sets it off from the gallery.
    QPixmap pixmap(shown * 2);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(1, 1), QSizeF(shown * 2) - QSizeF(2, 2)),
                             kPreviewCorner * 2, kPreviewCorner * 2);
        painter.setClipPath(shape);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(shown * 2)), image);
        painter.setClipping(false);
        QColor edge = box->palette().color(QPalette::WindowText);
        edge.setAlphaF(0.25f);
        painter.setPen(QPen(edge, 2));
        painter.drawPath(shape);
    }
    pixmap.setDevicePixelRatio(2.0);
    preview->setPixmap(pixmap);
    preview->setFixedSize(shown);
    layout->addWidget(preview);
    auto* add = new QPushButton(QStringLiteral("Add"), box);
    add->setObjectName(QStringLiteral("add-") + toRaw(entry.kind) + QLatin1Char('-') +
                       toRaw(family));
    QObject::connect(add, &QPushButton::clicked, gallery, [gallery, kind = entry.kind, family] {
        Q_EMIT gallery->addRequested(kind, family);
    });
    layout->addWidget(add, 0, Qt::AlignHCenter);
    return box;
}

} // namespace

WidgetGallery::WidgetGallery(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Quillmere Widgets"));
    auto* layout = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll);
    m_content = new QWidget(scroll);
    scroll->setWidget(m_content);
    new QVBoxLayout(m_content);
    resize(860, 640);
    refresh();
}

void WidgetGallery::refresh()
{
    QLayout* layout = m_content->layout();
    while (QLayoutItem* taken = layout->takeAt(0)) {
        const std::unique_ptr<QLayoutItem> item(taken);
        if (item->widget()) {
            item->widget()->deleteLater();
        }
    }
    auto [payload, status] = WidgetPayload::read();
    const auto shared = std::make_shared<const WidgetPayload>(std::move(payload));
    const base::Instant now = base::Clock::system().now();
    for (const WidgetDescription& widget : widgetBundle()) {
        auto* section = new QWidget(m_content);
        auto* column = new QVBoxLayout(section);
        auto* name = new QLabel(widget.displayName, section);
        QFont bold = name->font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() * 1.2);
        name->setFont(bold);
        column->addWidget(name);
        auto* description = new QLabel(widget.description, section);
        description->setWordWrap(true);
        column->addWidget(description);
        auto* previews = new QHBoxLayout();
        // The read's own status, so a failed read previews its reason, not an empty desktop.
        const WidgetEntry entry = WidgetEntry::make(widget.kind, {}, shared, status, now);
        for (const WidgetFamily family : widget.families) {
            previews->addWidget(familyPreview(section, entry, family, this), 0, Qt::AlignTop);
        }
        previews->addStretch();
        column->addLayout(previews);
        layout->addWidget(section);
    }
}

void WidgetGallery::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    Q_EMIT closed();
}

} // namespace quillmere::widgets::extension
