#include "widgets/extension/WidgetGallery.h"

#include "base/Clock.h"
#include "widgets/contract/WidgetPayload.h"
#include "widgets/extension/WidgetViews.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace quillmere::widgets::extension {

namespace {

// Previews at the size the desktop shows them, so their text reads as it will there.
constexpr double kPreviewScale = 1.0;
constexpr double kPreviewCorner = 10.0;
constexpr int kPreviewSpacing = 12;
// A row of previews is at most as wide as the widest family; the rest go to the next row.
const int kRowWidth = familySize(WidgetFamily::ExtraLarge).width();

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

// The widget's previews, as many to a row as fit in kRowWidth.
QLayout* previewRows(QWidget* section, const WidgetEntry& entry,
                     const QList<WidgetFamily>& families, WidgetGallery* gallery)
{
    auto* rows = new QVBoxLayout();
    rows->setSpacing(kPreviewSpacing);
    QHBoxLayout* row = nullptr;
    int used = 0;
    for (const WidgetFamily family : families) {
        const int width = static_cast<int>(familySize(family).width() * kPreviewScale);
        if (!row || used + kPreviewSpacing + width > kRowWidth) {
            if (row) {
                row->addStretch();
            }
            row = new QHBoxLayout();
            row->setSpacing(kPreviewSpacing);
            rows->addLayout(row);
            used = -kPreviewSpacing;
        }
        row->addWidget(familyPreview(section, entry, family, gallery), 0, Qt::AlignTop);
        used += kPreviewSpacing + width;
    }
    if (row) {
        row->addStretch();
    }
    return rows;
}

} // namespace

WidgetGallery::WidgetGallery(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Quillmere Widgets"));
    auto* layout = new QVBoxLayout(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_scroll);
    m_content = new QWidget(m_scroll);
    m_scroll->setWidget(m_content);
    new QVBoxLayout(m_content);
    refresh();
    resize(minimumSizeHint().width(), 640);
}

void WidgetGallery::showCentred()
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    // Measured as it will be shown, so the centre is the centre of what appears.
    ensurePolished();
    layout()->activate();
    resize(std::max(width(), minimumSizeHint().width()), height());
    if (screen) {
        const QRect area = screen->availableGeometry();
        resize(std::min(width(), area.width()), std::min(height(), area.height()));
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(area.center());
        move(frame.topLeft());
    }
    show();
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
        // The read's own status, so a failed read previews its reason, not an empty desktop.
        const WidgetEntry entry = WidgetEntry::make(widget.kind, {}, shared, status, now);
        column->addLayout(previewRows(section, entry, widget.families, this));
        layout->addWidget(section);
    }
    // As wide as the widest row of previews beside the scroll bar: the gallery scrolls down only.
    // Polished first, so the style's margins are in the measure.
    for (QWidget* child : m_content->findChildren<QWidget*>()) {
        child->ensurePolished();
    }
    m_content->ensurePolished();
    m_scroll->setMinimumWidth(m_content->minimumSizeHint().width() +
                              m_scroll->verticalScrollBar()->sizeHint().width());
}

void WidgetGallery::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    Q_EMIT closed();
}

} // namespace quillmere::widgets::extension
