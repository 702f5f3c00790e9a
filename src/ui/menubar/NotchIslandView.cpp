/*
 * Draws the island with its ears, peek row and shadow, and hosts the popover's content inside it.
 * A changed() from the model reaches modelChanged(), which mounts or unmounts the content, works
 * out the target frame and hands it to moveTo(); the motion's ticks go through frameMoved(), which
 * refreshes shadow, content, window mask and paint. Two geometries run side by side: m_from, m_to
 * and m_share give the frame as drawn, while islandRect() and headRect() give the target, which
 * clicks and the content's place follow. The content is a live widget only when fully open and at
 * rest; in between, a picture of it is painted. NotchPanel is the window around the view and picks
 * either shadow or mask.
 */
#include "ui/menubar/NotchIslandView.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "model/AppViewModel.h"
#include "services/AppUpdater.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/Spring.h"
#include "ui/kit/TabularDigits.h"
#include "ui/menubar/MenuBarDrawing.h"
#include "ui/menubar/NotchController.h"
#include "ui/popover/PopoverContentView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEasingCurve>
#include <QEnterEvent>
#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::menubar {

namespace {

// Both the outline's flare at the top and the inset of the head on either side: shape, painting
// and hit test have to use the same value.
constexpr double kShoulder = 6.0;
constexpr double kPeekRowHeight = 26.0;
constexpr double kHeadroom = 10.0 + 48.0; // below the content and for the shadow
constexpr double kContentRaise = 10.0;    // how far above its place the closed content sits

QFont islandFont(double pointSize)
{
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::DemiBold);
    return font;
}

void drawGlyph(QPainter& painter, const NotchReading& reading, const QRectF& square)
{
    // A reading without a tool, or whose tool has no icon to give, falls through to the app mark.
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

NotchReading notchLeadReading(const app::AppViewModel& model)
{
    const app::MenuBarStatus status = model.menuBarStatusText();
    return NotchReading::leadReading(status.toolID, status.level, model.visibleMenuBarSegments());
}

QList<NotchReading> notchPeekReadings(const app::AppViewModel& model)
{
    return NotchReading::readings(model.menuBarStatusText().toolID, model.visibleMenuBarSegments());
}

// The outline is as wide as `rect` only at its top edge; the shoulders curve inwards, so the sides
// run `shoulder` points inside the rectangle and the bottom corners round off from there.
QPainterPath notchShape(const QRectF& rect, double shoulder, double bottomRadius)
{
    // Both radii shrink with the rectangle so that the curves cannot cross. With shoulder 6 and
    // bottom radius 10, a 200 by 32 body keeps s = 6 and r = 10, while a 12 by 8 body gets s =
    // min(6, 3, 4) = 3 and r = min(10, 3, 5) = 3. The outer max keeps r from going negative.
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

namespace {

// The head for accessibility tools: a button over the housing's band. Clicks on it are the
// island view's (they pass through); pressing it from an accessibility tool toggles the island.
class IslandHead : public QAbstractButton {
public:
    explicit IslandHead(QWidget* parent)
        : QAbstractButton(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so it has to be defined; it stays empty
    // because the island view paints this band itself.
    void paintEvent(QPaintEvent* /*event*/) override {}
};

// The accessibility label of the ears.
QString earsLabel(const NotchReading& lead)
{
    if (!lead.toolID) {
        return QStringLiteral("Quillmere");
    }
    return QStringLiteral("Quillmere, ") + core::displayName(*lead.toolID) + u' ' + lead.text;
}

// A spring, or the ease-out of reduced motion, from 0 to 1.
QVariantAnimation* makeMotion(const NotchMotion& motion, QObject* parent)
{
    // The animation comes back unstarted and owned by `parent`, so callers connect their handlers
    // before the first value is sent.
    QVariantAnimation* animation = nullptr;
    if (motion.easeOut) {
        animation = new QVariantAnimation(parent);
        animation->setDuration(static_cast<int>(std::lround(motion.seconds * 1000)));
        QEasingCurve easeOut(QEasingCurve::BezierSpline);
        easeOut.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        animation->setEasingCurve(easeOut);
    } else {
        animation =
            new kit::SpringAnimation(kit::Spring{motion.response, motion.dampingFraction}, parent);
    }
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    return animation;
}

// Drops a finished or replaced motion.
void dropMotion(QPointer<QVariantAnimation>& motion)
{
    // The fade's finished handler calls this on the very animation that is emitting, hence
    // deleteLater() rather than delete. Clearing the pointer at once matters too: fadeContent()
    // reads a non-null m_contentFade as a fade under way.
    if (motion) {
        motion->stop();
        motion->deleteLater();
        motion.clear();
    }
}

} // namespace

NotchIslandView::NotchIslandView(NotchController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_head(new IslandHead(this))
{
    setObjectName(QStringLiteral("notchIsland"));
    m_head->setObjectName(QStringLiteral("notchHead"));
    connect(m_head, &QAbstractButton::clicked, this, [this] { m_controller.toggle(); });
    connect(&m_controller.model(), &NotchModel::changed, this, &NotchIslandView::modelChanged);
    // The model may have been set up before this view exists, so its present state is taken over
    // here; the first frame is placed without a motion.
    modelChanged();
}

NotchIslandView::~NotchIslandView()
{
    // Done before the base class deletes the content as a child, so that a content whose open
    // hooks ran also gets its close hooks.
    unmountContent();
}

popover::PopoverContentView* NotchIslandView::content() const
{
    return m_content;
}

double NotchIslandView::housingCentre() const
{
    // The panel's middle moved by the model's offset: in a view 400 wide with an offset of 12 the
    // housing's middle lies at 212.
    return width() / 2.0 + m_controller.model().shapeOffsetX();
}

QRectF NotchIslandView::inView(const QRectF& body) const
{
    // Frames carry their x relative to the housing's middle; only x needs moving, as y already
    // counts from the top of the view.
    return body.translated(housingCentre(), 0.0);
}

QRectF NotchIslandView::islandRect() const
{
    const NotchModel& model = m_controller.model();
    if (!model.geometry()) {
        return {};
    }
    // Where the island is heading, not where it is drawn at this moment. Clicks therefore count
    // against the final shape from the moment a motion starts.
    return inView(notchTargetFrame(model.phase(), *model.geometry(), model.sizing()).body);
}

QRectF NotchIslandView::headRect() const
{
    const NotchModel& model = m_controller.model();
    if (!model.geometry()) {
        return {};
    }
    const QRectF island = islandRect();
    // The band beside and under the housing, without the shoulders: an island from 50 to 250 gives
    // a head from 56 to 244, as tall as the housing.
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

NotchFrame NotchIslandView::drawnFrame() const
{
    // A share of 0 is the frame the motion left from and 1 its target.
    return m_from.towards(m_to, m_share);
}

QPainterPath NotchIslandView::drawnShape() const
{
    if (!m_controller.model().geometry()) {
        return {};
    }
    const NotchFrame drawn = drawnFrame();
    return notchShape(inView(drawn.body), kShoulder, drawn.radius);
}

void NotchIslandView::setMasksPanel(bool masks)
{
    m_masksPanel = masks;
    updatePanelMask();
}

void NotchIslandView::setCastsShadow(bool casts)
{
    // The shadow is normally refreshed by the motion's ticks; this call makes it appear even when
    // nothing is moving.
    m_castsShadow = casts;
    frameMoved();
}

void NotchIslandView::updatePanelMask()
{
    QWidget* panel = parentWidget();
    if (!m_masksPanel || !panel) {
        return;
    }
    // The island as drawn and where it is going: nothing of it is cut off on the way.
    const QPainterPath shape = drawnShape().united(islandShape());
    // The shape is empty while the model has no geometry; the panel then goes without a mask
    // instead of getting an empty one.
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
    // The housing's middle is derived from the view's width, so a new width moves content and mask
    // even when the island's frame is unchanged.
    placeContent();
    updatePanelMask();
}

void NotchIslandView::modelChanged()
{
    const NotchModel& model = m_controller.model();
    // Mounting comes first because the fade and the hooks below need the widget. mountContent()
    // can return without making one, in which case m_content stays null and the next changed()
    // tries again.
    if (model.contentMounted() && !m_content) {
        mountContent();
    } else if (!model.contentMounted() && m_content) {
        unmountContent();
    }
    if (m_content) {
        const bool expanded = model.phase() == NotchPhase::Expanded;
        fadeContent(model.contentVisible());
        // Until the phase is Expanded, clicks go past the content to the island view.
        m_content->setAttribute(Qt::WA_TransparentForMouseEvents, !expanded);
        // The content follows the island's presentation, not its own visibility.
        if (model.contentPresented() && !m_content->openHooksRan()) {
            m_content->runOpenHooks();
        } else if (!model.contentPresented() && m_content->openHooksRan()) {
            m_content->runCloseHooks();
        }
    }
    if (model.geometry()) {
        const NotchFrame target =
            notchTargetFrame(model.phase(), *model.geometry(), model.sizing());
        const std::optional<NotchChange> phaseChange = notchPhaseChange(m_lastPhase, model.phase());
        // Picks which motion to use. A phase change wins over a size change in the same update,
        // and whatever is neither phase nor content size moves like an ear change. If the target
        // frame stays the same, moveTo() ignores the choice.
        const NotchChange change = phaseChange ? *phaseChange
                                   : model.sizing().contentSize != m_lastSizing.contentSize
                                       ? NotchChange::ContentSize
                                       : NotchChange::EarWidth;
        m_lastPhase = model.phase();
        m_lastSizing = model.sizing();
        moveTo(target, change);
    }
    // Runs with or without a geometry, and before the repaint, because paintEars() draws the
    // reading stored here.
    followReading();
    m_head->setAccessibleDescription(model.phase() == NotchPhase::Expanded
                                         ? QStringLiteral("Closes Quillmere")
                                         : QStringLiteral("Opens Quillmere"));
    m_head->setGeometry(headRect().toAlignedRect());
    placeContent();
    updatePanelMask();
    update();
}

void NotchIslandView::moveTo(const NotchFrame& target, NotchChange change)
{
    if (!m_placed) {
        // The first frame is where the island appears: nothing to move from.
        m_placed = true;
        m_from = m_to = target;
        m_share = 1.0;
        frameMoved();
        return;
    }
    // Model changes that leave the frame alone also arrive here; restarting would set a running
    // motion back to its beginning each time.
    if (target == m_to) {
        return;
    }
    // Taken before m_to and m_share change, since drawnFrame() is computed from them. A motion
    // interrupted at share 0.4 on its way from a height of 32 to 432 is drawn 192 high, and the
    // new one sets off from there without a jump.
    m_from = drawnFrame();
    m_to = target;
    m_share = 0.0;
    dropMotion(m_motion);
    m_motion = makeMotion(notchMotion(change, m_controller.reducesMotion()), this);
    connect(m_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_share = value.toDouble();
        frameMoved();
    });
    // The last value still arrives while the motion counts as running, so showContentOrPicture()
    // does not see it at rest then. This second call, once it has stopped, is what swaps the
    // picture for the live content. It also sets the share to exactly 1.
    connect(m_motion, &QVariantAnimation::finished, this, [this] {
        m_share = 1.0;
        frameMoved();
    });
    m_motion->start();
    frameMoved();
}

void NotchIslandView::frameMoved()
{
    const NotchFrame drawn = drawnFrame();
    if (m_castsShadow) {
        const NotchShadow shadow = notchShadow(drawn);
        // The widget owns its effect and deletes it when another or none is set, so the effect is
        // looked up on every call instead of being remembered.
        auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
        if (shadow.opacity <= 0.0) {
            if (effect) {
                setGraphicsEffect(nullptr); // no buffer while there is nothing to cast
            }
        } else {
            if (!effect) {
                effect = new QGraphicsDropShadowEffect(this);
                setGraphicsEffect(effect);
            }
            QColor black(Qt::black);
            black.setAlphaF(static_cast<float>(shadow.opacity));
            effect->setColor(black);
            effect->setBlurRadius(shadow.blur);
            effect->setOffset(0.0, shadow.offsetY);
        }
    }
    showContentOrPicture();
    updatePanelMask();
    update();
}

void NotchIslandView::showContentOrPicture()
{
    if (!m_content) {
        m_contentPicture = QPixmap();
        return;
    }
    // All three are needed: a content that is not fading, an island that is fully open, and no
    // running motion, which also covers a resize while open. A finished motion stays in m_motion
    // until it is replaced, hence the check of its state and not just of the pointer.
    const bool atRest = m_contentOpacity >= 1.0 && drawnFrame().open >= 1.0 &&
                        !(m_motion && m_motion->state() == QAbstractAnimation::Running);
    // At either end the picture is dropped, so the next motion takes a fresh one. A content with
    // no opacity is hidden here, as atRest is then false.
    if (atRest || m_contentOpacity <= 0.0) {
        m_contentPicture = QPixmap();
        m_content->setVisible(atRest);
        return;
    }
    // On the way the content is a picture of itself, scaled and faded with the island: a
    // widget cannot be drawn scaled, and its buttons are not for clicking until it is open.
    if (m_contentPicture.isNull()) {
        m_contentPicture = m_content->grab();
    }
    m_content->setVisible(false);
}

void NotchIslandView::placeContent()
{
    if (!m_content) {
        return;
    }
    // Centred under the target head with a gap of 4 points. With a head centred at 300 and 32
    // high, a content 360 wide goes to x = 120, y = 36.
    const QRectF head = headRect();
    const QSize size = contentSize();
    m_content->setGeometry(static_cast<int>(head.center().x() - size.width() / 2.0),
                           static_cast<int>(head.bottom() + 4.0), size.width(), size.height());
}

void NotchIslandView::fadeContent(bool visible)
{
    if (visible) {
        // Coming in has no fade of its own: the opacity jumps to 1 and the island's growing
        // outline uncovers the picture. A fade that has already lowered the opacity is dropped
        // here, or its next value would lower it again.
        if (m_contentOpacity < 1.0) {
            dropMotion(m_contentFade);
            m_contentOpacity = 1.0;
            frameMoved();
        }
        return;
    }
    // modelChanged() asks for this on every change while the content is not visible; without the
    // check each one would start another fade.
    if (m_contentFade || m_contentOpacity <= 0.0) {
        return; // fading already, or gone
    }
    m_contentFade = new QVariantAnimation(this);
    m_contentFade->setDuration(static_cast<int>(kNotchContentFadeSeconds * 1000));
    m_contentFade->setEasingCurve(QEasingCurve::OutQuad);
    m_contentFade->setStartValue(m_contentOpacity);
    m_contentFade->setEndValue(0.0);
    connect(m_contentFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_contentOpacity = value.toDouble();
        frameMoved();
    });
    connect(m_contentFade, &QVariantAnimation::finished, this, [this] {
        m_contentOpacity = 0.0;
        dropMotion(m_contentFade);
        frameMoved();
    });
    m_contentFade->start();
}

void NotchIslandView::mountContent()
{
    const app::AppViewModel* appVM = m_controller.appViewModel();
    const NotchModel& model = m_controller.model();
    // The content needs the view model to show and the geometry to know its height limit.
    if (!appVM || !model.geometry()) {
        return;
    }
    base::Preferences& preferences = m_controller.preferences();
    m_content = new popover::PopoverContentView(*m_controller.appViewModel(),
                                                services::AppUpdater::shared(), preferences,
                                                base::Clock::system(), this);
    const NotchGeometry& geometry = *model.geometry();
    // What the screen leaves below the housing, less the headroom: 900 - 32 - 58 = 810 points on a
    // screen 900 high with a housing of 32.
    m_content->setAvailableHeight(geometry.screen.height() - geometry.notch.height() - kHeadroom);
    m_content->dismiss = [this] { m_controller.close(); };
    // deleteLater() leaves an unmounted content alive for a while. Should it still report a size,
    // m_content is already null, and contentSize() would dereference it.
    connect(m_content, &popover::PopoverContentView::sizeChanged, this, [this] {
        if (m_content) {
            placeContent();
            m_controller.contentSizeChanged(QSizeF(contentSize()));
        }
    });
    // Starts hidden and at opacity 0; the model's contentVisible() brings it in through
    // fadeContent().
    m_contentOpacity = 0.0;
    m_content->hide();
    // Comes last because the controller may change the model in reply, which runs modelChanged()
    // again inside this call. By then m_content is set, so it is not mounted twice.
    m_controller.contentSizeChanged(QSizeF(contentSize()));
}

// Needs a mounted content. The limits are applied to the hint in turn: a hint of 300 with a
// minimum of 360 gives 360, and one of 900 with a maximum of 700 gives 700.
QSize NotchIslandView::contentSize() const
{
    // The content fixes its own width to what its parts need; its size hint does not say so.
    return m_content->sizeHint()
        .expandedTo(m_content->minimumSize())
        .boundedTo(m_content->maximumSize());
}

void NotchIslandView::unmountContent()
{
    if (!m_content) {
        return;
    }
    dropMotion(m_contentFade);
    m_contentPicture = QPixmap();
    // The hooks run while the widget is still whole, and only if the open hooks ran, which keeps
    // the two paired.
    if (m_content->openHooksRan()) {
        m_content->runCloseHooks();
    }
    m_content->hide();
    // The content's own dismiss callback closes the island, so its code may still be on the stack
    // here; deletion waits for the event loop.
    m_content->deleteLater();
    m_content = nullptr;
}

void NotchIslandView::followReading()
{
    // Kept for painting and for the accessible name; without a view model an empty reading takes
    // its place.
    m_lead = m_controller.appViewModel() ? notchLeadReading(*m_controller.appViewModel())
                                         : NotchReading{};
    m_head->setAccessibleName(earsLabel(m_lead));
    // The ears and the peek row have no room for what a figure leaves out: the head tells it.
    m_head->setToolTip(
        m_controller.appViewModel()
            ? NotchReading::notesText(QList<NotchReading>{m_lead} +
                                      notchPeekReadings(*m_controller.appViewModel()))
            : QString());
    followEarText(m_lead.text);
    update();
}

void NotchIslandView::followEarText(const QString& text)
{
    // Called on every model change, but only a different text may start the roll.
    if (text == m_earText) {
        return;
    }
    m_previousEarText = m_earText;
    m_earText = text;
    dropMotion(m_earMotion);
    // With no earlier text there is nothing to roll away, so the first reading simply appears.
    if (m_previousEarText.isEmpty()) {
        m_earShare = 1.0;
        return;
    }
    // The reading rolls in with a spring of half a second.
    m_earShare = 0.0;
    m_earMotion = makeMotion(m_controller.reducesMotion() ? notchMotion(NotchChange::Peek, true)
                                                          : NotchMotion{0.5, 0.85, false, 0.0},
                             this);
    connect(m_earMotion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_earShare = value.toDouble();
        update();
    });
    m_earMotion->start();
}

void NotchIslandView::paintEvent(QPaintEvent* /*event*/)
{
    const NotchModel& model = m_controller.model();
    // paintPeekRow() dereferences the view model without a check of its own and relies on this
    // return.
    if (!model.geometry() || !m_controller.appViewModel()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = drawnShape();
    painter.fillPath(shape, Qt::black);
    // Label, ears, peek row and content picture are laid out without regard to how far the island
    // has grown; the clip keeps them inside the black.
    painter.setClipPath(shape);
    const NotchFrame drawn = drawnFrame();
    const QRectF body = inView(drawn.body);
    // Same layout as headRect(), but from the frame as drawn, so that ears and label travel with
    // the edges during a motion.
    const QRectF head(body.left() + kShoulder, 0.0, body.width() - 2.0 * kShoulder,
                      model.geometry()->notch.height());
    if (model.presentation() == NotchPresentation::Floating) {
        const QImage& label = m_controller.label();
        // The size in points, not pixels: an image 400 pixels wide at a ratio of 2 is centred as
        // 200.
        const QSizeF size = label.deviceIndependentSize();
        painter.drawImage(QPointF(head.center().x() - size.width() / 2.0,
                                  head.center().y() - size.height() / 2.0),
                          label);
    } else {
        paintEars(painter, head);
    }
    // A spring can run past its end, which would give an opacity above 1 and push the row beyond
    // its place.
    const double peek = std::clamp(drawn.peek, 0.0, 1.0);
    if (peek > 0.0 && model.sizing().peekRowWidth) {
        paintPeekRow(painter, QRectF(head.left(), head.bottom(), head.width(), kPeekRowHeight),
                     peek);
    }
    if (!m_contentPicture.isNull() && m_content) {
        // Scaled to 0.94 about its top centre and raised 10 points while closed, as far as the
        // island is open.
        const double open = std::clamp(drawn.open, 0.0, 1.0);
        const QRectF at(m_content->geometry());
        // Half open gives a scale of 0.97 and a raise of 5 points. At 1 the picture lies exactly
        // on the widget's geometry, so the change to the live content does not show.
        const double scale = 0.94 + 0.06 * open;
        painter.save();
        painter.setOpacity(m_contentOpacity);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(at.center().x(), at.top() - kContentRaise * (1.0 - open));
        painter.scale(scale, scale);
        painter.drawPixmap(QPointF(-at.width() / 2.0, 0.0), m_contentPicture);
        painter.restore();
    }
}

void NotchIslandView::paintEars(QPainter& painter, const QRectF& head)
{
    const NotchReading& lead = m_lead;
    const NotchModel& model = m_controller.model();
    const double ear = model.sizing().earWidth;
    drawGlyph(painter, lead, QRectF(head.left() + 12.0, head.center().y() - 7.0, 14.0, 14.0));
    const QFont font = islandFont(12);
    painter.setFont(font);
    // The ear is the rightmost `ear` points of the head, with 12 left free at its outer end. With
    // the head ending at 244 and an ear of 50, the text may use 194 to 232 and is aligned to the
    // right of it.
    const QRectF right(head.right() - ear, head.top(), ear - 12.0, head.height());
    // The new reading rises into place as the old one leaves upwards.
    const double share = std::clamp(m_earShare, 0.0, 1.0);
    const double rise = 6.0;
    painter.save();
    // At a share of 0.25 the old text is drawn at opacity 0.75 and 1.5 points up, the new one at
    // 0.25 and 4.5 points below its place. Once the share is 1 the old text is not drawn at all.
    if (share < 1.0) {
        painter.setOpacity(1.0 - share);
        painter.setPen(Qt::white);
        kit::drawTabular(painter, right.translated(0.0, -rise * share),
                         Qt::AlignRight | Qt::AlignVCenter, m_previousEarText);
    }
    painter.setOpacity(share);
    painter.setPen(Qt::white);
    kit::drawTabular(painter, right.translated(0.0, rise * (1.0 - share)),
                     Qt::AlignRight | Qt::AlignVCenter, lead.text);
    painter.restore();
    // Measured on the new text, rounded up and at least 14, so 27.3 is reported as 28. Only a
    // width that differs from the last report is sent; otherwise every repaint would queue another
    // one.
    const double textWidth = std::max(14.0, std::ceil(kit::tabularWidth(font, lead.text)));
    if (textWidth != m_reportedEarText) {
        m_reportedEarText = textWidth;
        // Reported after painting: the resize it may cause repaints.
        QMetaObject::invokeMethod(
            this, [this, textWidth] { m_controller.earContentWidthChanged(textWidth); },
            Qt::QueuedConnection);
    }
}

void NotchIslandView::paintPeekRow(QPainter& painter, const QRectF& row, double shown)
{
    const QList<NotchReading> readings = notchPeekReadings(*m_controller.appViewModel());
    const QFont font = islandFont(11);
    const auto width = NotchReading::peekRowWidth(
        readings, [&font](const QString& text) { return kit::tabularWidth(font, text); });
    if (!width) {
        return;
    }
    painter.save();
    // The row comes in from 6 points higher, fading in.
    painter.setOpacity(shown);
    painter.translate(0.0, -6.0 * (1.0 - shown));
    painter.setFont(font);
    const double textHeight = row.height() - 6.0;
    // The row is centred by the width peekRowWidth() returns, so the steps in the loop have to add
    // up to that same width: 18 for glyph and gap, the rounded-up text, then 16 before the next
    // reading. Changing one without the other puts the row off centre.
    double x = row.center().x() - *width / 2.0;
    for (const NotchReading& reading : readings) {
        // In a row of 26 the text takes the upper 20, leaving 6 free below, and the glyph of 12
        // sits 4 points down, level with the text.
        drawGlyph(painter, reading, QRectF(x, row.top() + (textHeight - 12.0) / 2.0, 12.0, 12.0));
        x += 18.0;
        const double textWidth = std::ceil(kit::tabularWidth(font, reading.text));
        QColor white(Qt::white);
        white.setAlphaF(0.85F);
        painter.setPen(white);
        kit::drawTabular(painter, QRectF(x, row.top(), textWidth, textHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, reading.text);
        x += textWidth + 16.0;
    }
    painter.restore();
}

void NotchIslandView::mousePressEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    const QRectF head = headRect();
    const bool onHead = head.contains(at);
    if (onHead &&
        (event->button() == Qt::RightButton ||
         (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier)))) {
        // A left click with Control held counts as a right click. It is tested before the plain
        // left click, which would otherwise take it and toggle the island.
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
    // The shadow needs see-through pixels around the island. Without them the window is cut to the
    // outline instead, so exactly one of the two is switched on.
    if (translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
        m_view->setCastsShadow(true);
    } else {
        m_view->setMasksPanel(true);
    }
    // Showing the island must not take the focus from the window being worked in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The island is black: its look is dark whatever the desktop's and the setting's.
    setProperty(kit::kOwnLookProperty, true);
    setPalette(kit::darkPalette());
    setWindowTitle(QStringLiteral("Quillmere Island"));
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
    // The view always fills the panel; its own resizeEvent() then places the content and renews
    // the mask.
    m_view->setGeometry(rect());
}

} // namespace quillmere::ui::menubar
