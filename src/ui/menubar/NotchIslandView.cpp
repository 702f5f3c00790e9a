#include "ui/menubar/NotchIslandView.h"

#include "app/AppViewModel.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "services/AppUpdater.h"
#include "ui/menubar/MenuBarDrawing.h"
#include "ui/menubar/NotchController.h"
#include "ui/popover/PopoverContentView.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::menubar {

namespace {

constexpr double kShoulder = 6.0;
constexpr double kPeekRowHeight = 26.0;
constexpr double kHeadroom = 10.0 + 48.0; // below the content and for the shadow

QFont islandFont(double pointSize)
{
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::DemiBold);
    return font;
}

QList<core::MenuBarSegment> currentSegments(const app::AppViewModel& model,
                                            const base::Preferences& preferences)
{
    return model.menuBarSegments(
        preferences.boolValue(QStringLiteral("QM.menuBarHideInactive")).value_or(false));
}

void drawGlyph(QPainter& painter, const NotchReading& reading, const QRectF& square)
{
    if (reading.toolID) {
        if (const std::optional<QImage> icon =
                providerIcon(*reading.toolID, reading.color, square.width(),
                             painter.device()->devicePixelRatioF())) {
            painter.drawImage(square.topLeft(), *icon);
            return;
        }
    }
    // The mark centres itself in a band that starts at 0: move the band onto the square.
    painter.save();
    painter.translate(0.0, square.top());
    drawAppMark(painter, square.left(), square.height(), square.width(), reading.color);
    painter.restore();
}

} // namespace

NotchReading notchLeadReading(const app::AppViewModel& model, const base::Preferences& preferences)
{
    const app::MenuBarStatus status = model.menuBarStatusText();
    return NotchReading::leadReading(status.toolID, status.level,
                                     currentSegments(model, preferences));
}

QList<NotchReading> notchPeekReadings(const app::AppViewModel& model,
                                      const base::Preferences& preferences)
{
    return NotchReading::readings(model.menuBarStatusText().toolID,
                                  currentSegments(model, preferences));
}

QPainterPath notchShape(const QRectF& rect, double shoulder, double bottomRadius)
{
    const double s = std::min({shoulder, rect.width() / 4.0, rect.height() / 2.0});
    const double r =
        std::max(0.0, std::min({bottomRadius, (rect.width() - 2.0 * s) / 2.0, rect.height() - s}));
    const double left = rect.left();
    const double right = rect.right();
    const double top = rect.top();
    const double bottom = rect.bottom();
    QPainterPath path(QPointF(left, top));
    path.quadTo(QPointF(left + s, top), QPointF(left + s, top + s));
    path.lineTo(left + s, bottom - r);
    path.quadTo(QPointF(left + s, bottom), QPointF(left + s + r, bottom));
    path.lineTo(right - s - r, bottom);
    path.quadTo(QPointF(right - s, bottom), QPointF(right - s, bottom - r));
    path.lineTo(right - s, top + s);
    path.quadTo(QPointF(right - s, top), QPointF(right, top));
    path.closeSubpath();
    return path;
}

NotchIslandView::NotchIslandView(NotchController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("notchIsland"));
    connect(&m_controller.model(), &NotchModel::changed, this, &NotchIslandView::modelChanged);
    modelChanged();
}

NotchIslandView::~NotchIslandView()
{
    unmountContent();
}

popover::PopoverContentView* NotchIslandView::content() const
{
    return m_content;
}

QRectF NotchIslandView::islandRect() const
{
    const NotchModel& model = m_controller.model();
    if (!model.geometry()) {
        return {};
    }
    const QSizeF body = notchIslandSize(model.phase(), *model.geometry(), model.sizing());
    // The body is padded by a shoulder on each side and centred on the housing.
    const double width = body.width() + 2.0 * kShoulder;
    const double x = (this->width() - width) / 2.0 + model.shapeOffsetX();
    return {x, 0.0, width, body.height()};
}

QRectF NotchIslandView::headRect() const
{
    const NotchModel& model = m_controller.model();
    if (!model.geometry()) {
        return {};
    }
    const QRectF island = islandRect();
    return {island.left() + kShoulder, 0.0, island.width() - 2.0 * kShoulder,
            model.geometry()->notch.height()};
}

QPainterPath NotchIslandView::islandShape() const
{
    const NotchModel& model = m_controller.model();
    if (!model.geometry()) {
        return {};
    }
    const double radius = notchBottomRadius(model.phase(), *model.geometry(),
                                            model.sizing().peekRowWidth.has_value());
    return notchShape(islandRect(), kShoulder, radius);
}

void NotchIslandView::setMasksPanel(bool masks)
{
    m_masksPanel = masks;
    updatePanelMask();
}

void NotchIslandView::updatePanelMask()
{
    QWidget* panel = parentWidget();
    if (!m_masksPanel || !panel) {
        return;
    }
    const QPainterPath shape = islandShape();
    if (shape.isEmpty()) {
        panel->clearMask();
        return;
    }
    // A window shape has no soft edges: the outline is rounded outwards to whole pixels.
    panel->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void NotchIslandView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updatePanelMask();
}

void NotchIslandView::modelChanged()
{
    const NotchModel& model = m_controller.model();
    if (model.contentMounted() && !m_content) {
        mountContent();
    } else if (!model.contentMounted() && m_content) {
        unmountContent();
    }
    if (m_content) {
        const bool expanded = model.phase() == NotchPhase::Expanded;
        m_content->setVisible(model.contentVisible());
        m_content->setAttribute(Qt::WA_TransparentForMouseEvents, !expanded);
        // The content follows the island's presentation, not its own visibility.
        if (model.contentPresented() && !m_content->openHooksRan()) {
            m_content->runOpenHooks();
        } else if (!model.contentPresented() && m_content->openHooksRan()) {
            m_content->runCloseHooks();
        }
        const QRectF head = headRect();
        const QSize size = m_content->sizeHint();
        m_content->setGeometry(static_cast<int>(head.center().x() - size.width() / 2.0),
                               static_cast<int>(head.bottom() + 4.0), size.width(), size.height());
    }
    updatePanelMask();
    update();
}

void NotchIslandView::mountContent()
{
    const app::AppViewModel* appVM = m_controller.appViewModel();
    const NotchModel& model = m_controller.model();
    if (!appVM || !model.geometry()) {
        return;
    }
    base::Preferences& preferences = m_controller.preferences();
    m_content = new popover::PopoverContentView(*m_controller.appViewModel(),
                                                services::AppUpdater::shared(), preferences,
                                                base::Clock::system(), this);
    const NotchGeometry& geometry = *model.geometry();
    m_content->setAvailableHeight(geometry.screen.height() - geometry.notch.height() - kHeadroom);
    m_content->dismiss = [this] { m_controller.close(); };
    connect(m_content, &popover::PopoverContentView::sizeChanged, this, [this] {
        if (m_content) {
            m_controller.contentSizeChanged(QSizeF(m_content->sizeHint()));
        }
    });
    m_content->hide();
    m_controller.contentSizeChanged(QSizeF(m_content->sizeHint()));
}

void NotchIslandView::unmountContent()
{
    if (!m_content) {
        return;
    }
    if (m_content->openHooksRan()) {
        m_content->runCloseHooks();
    }
    m_content->hide();
    m_content->deleteLater();
    m_content = nullptr;
}

void NotchIslandView::paintEvent(QPaintEvent* /*event*/)
{
    const NotchModel& model = m_controller.model();
    if (!model.geometry() || !m_controller.appViewModel()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = islandShape();
    if (model.phase() == NotchPhase::Expanded) {
        QColor shadow(0, 0, 0, 40);
        painter.fillPath(shape.translated(0, 8), shadow);
    }
    painter.fillPath(shape, Qt::black);
    painter.setClipPath(shape);
    const QRectF head = headRect();
    if (model.presentation() == NotchPresentation::Floating) {
        const QImage& label = m_controller.label();
        const QSizeF size = label.deviceIndependentSize();
        painter.drawImage(QPointF(head.center().x() - size.width() / 2.0,
                                  head.center().y() - size.height() / 2.0),
                          label);
    } else {
        paintEars(painter, head);
    }
    if (model.phase() == NotchPhase::Peek && model.sizing().peekRowWidth) {
        paintPeekRow(painter, QRectF(head.left(), head.bottom(), head.width(), kPeekRowHeight));
    }
}

void NotchIslandView::paintEars(QPainter& painter, const QRectF& head)
{
    const NotchReading lead =
        notchLeadReading(*m_controller.appViewModel(), m_controller.preferences());
    const NotchModel& model = m_controller.model();
    const double ear = model.sizing().earWidth;
    drawGlyph(painter, lead, QRectF(head.left() + 12.0, head.center().y() - 7.0, 14.0, 14.0));
    const QFont font = islandFont(12);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRectF right(head.right() - ear, head.top(), ear - 12.0, head.height());
    painter.drawText(right, Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, lead.text);
    const double textWidth =
        std::max(14.0, std::ceil(QFontMetricsF(font).horizontalAdvance(lead.text)));
    if (textWidth != m_reportedEarText) {
        m_reportedEarText = textWidth;
        // Reported after painting: the resize it may cause repaints.
        QMetaObject::invokeMethod(
            this, [this, textWidth] { m_controller.earContentWidthChanged(textWidth); },
            Qt::QueuedConnection);
    }
}

void NotchIslandView::paintPeekRow(QPainter& painter, const QRectF& row)
{
    const QList<NotchReading> readings =
        notchPeekReadings(*m_controller.appViewModel(), m_controller.preferences());
    const QFont font = islandFont(11);
    const QFontMetricsF metrics(font);
    const auto width = NotchReading::peekRowWidth(
        readings, [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
    if (!width) {
        return;
    }
    painter.setFont(font);
    const double textHeight = row.height() - 6.0;
    double x = row.center().x() - *width / 2.0;
    for (const NotchReading& reading : readings) {
        drawGlyph(painter, reading, QRectF(x, row.top() + (textHeight - 12.0) / 2.0, 12.0, 12.0));
        x += 18.0;
        const double textWidth = std::ceil(metrics.horizontalAdvance(reading.text));
        QColor white(Qt::white);
        white.setAlphaF(0.85);
        painter.setPen(white);
        painter.drawText(QRectF(x, row.top(), textWidth, textHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, reading.text);
        x += textWidth + 16.0;
    }
}

void NotchIslandView::mousePressEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    const QRectF head = headRect();
    const bool onHead = head.contains(at);
    if (onHead &&
        (event->button() == Qt::RightButton ||
         (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier)))) {
        Q_EMIT m_controller.contextMenuRequested(event->globalPosition().toPoint());
    } else if (onHead && event->button() == Qt::LeftButton) {
        if (m_controller.model().presentation() == NotchPresentation::Floating) {
            // The label's sections pick the tool; the router's host then toggles the island.
            Q_EMIT m_controller.labelClicked(at.x() - head.left(), head.width());
        } else {
            m_controller.toggle();
        }
    } else if (!islandRect().contains(at)) {
        m_controller.close();
    }
    event->accept();
}

NotchPanel::NotchPanel(NotchController& controller, bool translucent)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_view(new NotchIslandView(controller, this))
{
    if (translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        m_view->setMasksPanel(true);
    }
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Quillmere Notch"));
}

void NotchPanel::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (onHoverChange) {
        onHoverChange(true);
    }
}

void NotchPanel::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (onHoverChange) {
        onHoverChange(false);
    }
}

void NotchPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_view->setGeometry(rect());
}

} // namespace quillmere::ui::menubar
