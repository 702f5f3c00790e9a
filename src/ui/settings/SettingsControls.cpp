/*
 * Supplies the building blocks of the settings panes: labels, cards, rows, switches, faint
 * surfaces and popover placement, plus the highlight that settings search uses. Cards with a
 * header and titled rows mark themselves as anchors, which stores the anchor text as a property
 * and adds a hidden highlight child. applySettingsFlash() later walks a widget tree, compares
 * those texts with the flash and lights or dims the highlights. The painted controls take their
 * theme colours from the palette while painting, whereas SettingsLabel writes its colour into its
 * own palette and has to recompute it when the surroundings change.
 */
#include "ui/settings/SettingsControls.h"

#include "ui/kit/Spring.h"
#include "ui/settings/SettingsPalette.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

namespace quillmere::ui::settings {
namespace {

// Dynamic property that holds the anchor text; its presence is what makes a view count as
// anchored.
constexpr const char* kAnchorProperty = "quillmereSettingsAnchor";
constexpr double kSystemPoints = 13.0;
constexpr kit::Spring kLightSpring{0.32, 0.55};

// The highlight of an anchored view: a yellow wash with a border, drawn over the view and
// passing every click through. Its level runs from 0 (dark) to 1 (lit): the opacity follows it,
// and the shape shrinks from a little larger onto its frame as it lights.
class AnchorHighlight : public QWidget {
public:
    AnchorHighlight(QWidget& view, int outset)
        : QWidget(&view)
        , m_outset(outset)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // Qt does not resize a child along with its parent outside a layout, so the highlight
        // watches the view's resize events and follows them itself.
        view.installEventFilter(this);
        follow();
        hide();
    }

    bool isLit() const { return m_lit; }

    // Turns the light on or off by moving m_level to 1 or 0. Asking for the state it already has
    // leaves a running animation undisturbed, but the motion preference is taken over first, since
    // scale() reads it at the next paint.
    void setLit(bool lit, bool animate, bool reduceMotion)
    {
        m_reduceMotion = reduceMotion;
        if (m_lit == lit) {
            return;
        }
        m_lit = lit;
        if (m_motion) {
            m_motion->stop(); // deletes itself
        }
        const double target = lit ? 1.0 : 0.0;
        if (!animate) {
            m_level = target;
            refresh();
            return;
        }
        QVariantAnimation* motion = nullptr;
        if (lit) {
            motion = new kit::SpringAnimation(kLightSpring, this);
        } else {
            motion = new QVariantAnimation(this);
            motion->setDuration(250);
            motion->setEasingCurve(QEasingCurve::OutCubic);
        }
        m_motion = motion;
        // Starts from the level where a stopped animation left it: a highlight dimmed at 0.4 fades
        // from 0.4 to 0, without jumping to full light first.
        motion->setStartValue(m_level);
        motion->setEndValue(target);
        // Past 1 while the spring overshoots: the shape dips below its frame, as it springs.
        connect(motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_level = value.toDouble();
            refresh();
        });
        // Deletes the animation when it ends or is stopped, after which the QPointer m_motion
        // reads null.
        motion->start(QAbstractAnimation::DeleteWhenStopped);
    }

    QVariantAnimation* motion() const { return m_motion; }
    double scale() const { return settingsHighlightScale(m_level, m_reduceMotion); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize) {
            follow();
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Opacity has to stay within 0 to 1, while the spring can carry the level past 1; the
        // scale below uses the unclamped level, so the overshoot shows in the size alone.
        painter.setOpacity(std::clamp(m_level, 0.0, 1.0));
        const QPointF centre = QRectF(rect()).center();
        // Moves the origin to the centre for the scaling and back again, so the shape grows and
        // shrinks around its middle instead of its top left corner.
        painter.translate(centre);
        painter.scale(scale(), scale());
        painter.translate(-centre);
        // Half of the 1.5 wide border, so that at scale 1 the stroke lies wholly inside the widget
        // and is not cut at its edge.
        const QRectF frame = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        QPainterPath path;
        path.addRoundedRect(frame, 7.0, 7.0);
        painter.fillPath(path, SettingsPalette::searchFlashFill(palette()));
        painter.setPen(QPen(SettingsPalette::searchHighlightBorder(palette()), 1.5));
        painter.drawPath(path);
    }

private:
    void follow()
    {
        // A child cannot draw beyond its parent: an outward outset is drawn at the edge.
        const int inset = std::max(0, -m_outset);
        // An outset of -4 gives an inset of 4 on the four sides; an outset of 4 gives 0, which
        // covers the view exactly.
        setGeometry(parentWidget()->rect().adjusted(inset, inset, -inset, -inset));
    }

    void refresh()
    {
        // At level 0 the widget is hidden altogether. Raising it keeps the wash above siblings
        // that were added to the view after the anchor was marked.
        setVisible(m_level > 0.0);
        raise();
        update();
    }

    const int m_outset;
    bool m_lit = false;
    bool m_reduceMotion = false;
    double m_level = 0.0;
    QPointer<QVariantAnimation> m_motion; // child, deletes itself when it ends
};

// Looks at direct children alone, so an anchored card does not pick up the highlight of a row
// inside it. Null when the view was not marked.
AnchorHighlight* highlightOf(const QWidget& view)
{
    // Not findChild: without its own meta-object, qobject_cast takes any widget for it.
    for (QObject* child : view.children()) {
        if (auto* highlight = dynamic_cast<AnchorHighlight*>(child)) {
            return highlight;
        }
    }
    return nullptr;
}

// Sets the role for the active, inactive and disabled groups alike, and sends the widget a palette
// change when the palette differs.
void setSettingsColor(QWidget& widget, QPalette::ColorRole role, const QColor& color)
{
    QPalette palette = widget.palette();
    palette.setColor(role, color);
    widget.setPalette(palette);
}

} // namespace

// Scales the application font by `points` over 13: with a 10 point desktop font, 13 stays 10 and
// 11 becomes about 8.5. A font sized in pixels reports no point size (-1), so 10 stands in as the
// base.
QFont settingsFont(double points, QFont::Weight weight)
{
    QFont font = QApplication::font();
    const double base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(base * points / kSystemPoints);
    font.setWeight(weight);
    return font;
}

SettingsLabel::SettingsLabel(const QString& text, double points, QFont::Weight weight,
                             double opacity, QWidget* parent)
    : QLabel(text, parent)
    , m_opacity(opacity)
{
    setFont(settingsFont(points, weight));
    // Inside a button a label would take the button's text role; ours is always WindowText.
    setForegroundRole(QPalette::WindowText);
    // Text is shown literally; without this, QLabel would guess the format and could render markup
    // found in a title.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    recolor();
}

void SettingsLabel::setColor(const QColor& color)
{
    m_color = color;
    recolor();
}

void SettingsLabel::clearColor()
{
    m_color.reset();
    recolor();
}

void SettingsLabel::setOpacity(double opacity)
{
    m_opacity = opacity;
    recolor();
}

// A label with a fixed colour takes nothing from its surroundings and skips the work. Moving to
// another parent counts as a change too, since recolor() reads the parent's palette.
void SettingsLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) &&
        !m_color) {
        // Our own palette write is also a palette change: only a new window text counts.
        recolor();
    }
}

// Works out the text colour from the fixed colour or the parent's window text. The parent's
// palette is the source because the label's own window text already holds the result of an earlier
// run. A fixed colour keeps its own alpha times the opacity, so alpha 0.5 at opacity 0.6 gives
// 0.3; window text takes the opacity as its alpha.
void SettingsLabel::recolor()
{
    // The active group's text even while the row is off: the label is drawn in one colour enabled
    // or not, so a look switched while it is off gives it the colour it has when on.
    const QPalette surroundings =
        parentWidget() ? parentWidget()->palette() : QApplication::palette();
    QColor color = m_color.value_or(surroundings.color(QPalette::Active, QPalette::WindowText));
    color.setAlphaF(static_cast<float>(m_color ? color.alphaF() * m_opacity : m_opacity));
    // Writing the palette leads back here through changeEvent(); finding the colour already in
    // place ends that loop.
    if (palette().color(QPalette::Active, QPalette::WindowText) != color) {
        setSettingsColor(*this, QPalette::WindowText, color);
    }
}

SettingsDivider::SettingsDivider(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsDivider::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), SettingsPalette::hairline(palette()));
}

// The highlight is created hidden and is owned by `view`, so it needs no handle here:
// highlightOf() finds it again among the children.
void markSettingsAnchor(QWidget& view, const QString& anchor, int outset)
{
    view.setProperty(kAnchorProperty, anchor);
    new AnchorHighlight(view, outset);
}

// None means the view was not marked, which differs from a view marked with an empty text.
std::optional<QString> settingsAnchor(const QWidget& view)
{
    const QVariant anchor = view.property(kAnchorProperty);
    if (!anchor.isValid()) {
        return std::nullopt;
    }
    return anchor.toString();
}

// Searches all levels below `root` but not `root` itself, unlike applySettingsFlash(). Two views
// with the same title give two entries.
QStringList settingsAnchorsIn(const QWidget& root)
{
    QStringList anchors;
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        if (const std::optional<QString> anchor = settingsAnchor(*widget)) {
            anchors.append(*anchor);
        }
    }
    return anchors;
}

double settingsHighlightScale(double level, bool reduceMotion)
{
    if (reduceMotion) {
        return 1.0;
    }
    return 1.04 - 0.04 * level;
}

void applySettingsFlash(QWidget& root, const std::optional<QString>& flash, bool animate,
                        bool reduceMotion)
{
    QList<QWidget*> views = root.findChildren<QWidget*>();
    // findChildren() leaves out the root, which may be an anchor itself.
    views.prepend(&root);
    for (QWidget* view : views) {
        const std::optional<QString> anchor = settingsAnchor(*view);
        AnchorHighlight* highlight = anchor ? highlightOf(*view) : nullptr;
        if (highlight) {
            // With no flash the comparison is false, so the anchored views found here go dark.
            // Views that share the flashed title light up together.
            highlight->setLit(flash && *flash == *anchor, animate, reduceMotion);
        }
    }
}

// Tells the state the highlight is heading for, not its level: true from the moment it is lit,
// while the spring is still running.
bool isSettingsAnchorLit(const QWidget& view)
{
    const AnchorHighlight* highlight = highlightOf(view);
    return highlight && highlight->isLit();
}

// The animation deletes itself once it stops, so a caller that keeps this pointer should hold it
// in a QPointer.
QVariantAnimation* settingsAnchorMotion(const QWidget& view)
{
    const AnchorHighlight* highlight = highlightOf(view);
    return highlight ? highlight->motion() : nullptr;
}

SettingsFaintSurface::SettingsFaintSurface(double cornerRadius, QWidget* parent)
    : QWidget(parent)
    , m_cornerRadius(cornerRadius)
{
}

// `outline` is a function rather than a colour, so it can be asked again with the current palette
// at each paint. An empty one means no stroke.
SettingsFaintSurface::SettingsFaintSurface(double cornerRadius, double fillOpacity,
                                           std::function<QColor(const QPalette&)> outline,
                                           QWidget* parent)
    : QWidget(parent)
    , m_cornerRadius(cornerRadius)
    , m_fillOpacity(fillOpacity)
    , m_outline(std::move(outline))
{
}

void SettingsFaintSurface::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(SettingsPalette::primary(palette(), m_fillOpacity));
    if (!m_outline) {
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
        return;
    }
    // The stroke's middle half a point in, so the whole line lies inside the edge.
    painter.setPen(QPen(m_outline(palette()), 1.0));
    // The corner radius shrinks with the rectangle, which keeps the stroke's outer edge on the
    // surface's real corner: a radius of 8 is drawn as 7.5.
    const double inset = m_cornerRadius - 0.5;
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), inset, inset);
}

// The layout installs itself on `content` and is owned by it, so `content` must not have a layout
// yet.
QVBoxLayout* settingsPaneColumn(QWidget& content)
{
    auto* column = new QVBoxLayout(&content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(16);
    return column;
}

// The size is settled first because the placement depends on it. For an anchor centred at x 500
// with its top at 300, a 200 by 120 popup goes to x 400, y 176. If the available area starts at
// 200, that is too high, and with an anchor 20 high the popup moves below it, to y 324.
void showPopoverAt(QWidget& popup, const QWidget& anchor)
{
    popup.adjustSize();
    const QPoint top = anchor.mapToGlobal(QPoint(anchor.width() / 2, 0));
    QPoint place(top.x() - popup.width() / 2, top.y() - popup.height() - 4);
    const QScreen* screen = anchor.screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    if (area.isValid() && place.y() < area.top()) {
        place.setY(anchor.mapToGlobal(QPoint(0, anchor.height())).y() + 4);
    }
    if (area.isValid()) {
        // The upper bound is kept from falling below the lower one, which std::clamp requires; a
        // popup wider than the screen therefore lines up with the left edge.
        place.setX(std::clamp(place.x(), area.left(),
                              std::max(area.left(), area.right() - popup.width())));
    }
    popup.move(place);
    popup.show();
}

// Walks from the view up through its parents and takes the nearest widget that carries the
// property, even when its value is false.
bool settingsReduceMotion(const QWidget& view)
{
    for (const QWidget* widget = &view; widget; widget = widget->parentWidget()) {
        const QVariant reduce = widget->property(kReduceMotionProperty);
        if (reduce.isValid()) {
            return reduce.toBool();
        }
    }
    return false;
}

namespace {

// The card's rounded surface.
class CardSurface : public QWidget {
public:
    explicit CardSurface(QWidget* parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Half a point in on each side, so the 1 point border is drawn inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10.0, 10.0);
        painter.fillPath(path, SettingsPalette::cardFill(palette()));
        painter.setPen(QPen(SettingsPalette::cardBorder(palette()), 1.0));
        painter.drawPath(path);
    }
};

} // namespace

SettingsCard::SettingsCard(const std::optional<QString>& header, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    if (header) {
        // Only the shown text is upper case; the anchor below uses the header as given, so a flash
        // must name that spelling.
        auto* title = new SettingsLabel(header->toUpper(), 11, QFont::DemiBold, 0.6, this);
        title->setContentsMargins(6, 0, 0, 0);
        layout->addWidget(title);
    }
    auto* surface = new CardSurface(this);
    m_body = new QVBoxLayout(surface);
    // One point of margin keeps the rows from painting over the surface's border.
    m_body->setContentsMargins(1, 1, 1, 1);
    m_body->setSpacing(0);
    layout->addWidget(surface);
    if (header) {
        markSettingsAnchor(*this, *header, 4);
    }
}

SettingsSwitch::SettingsSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Follows the font, with 20 as the least height, in a ratio of 9 to 5: a font 14 high gives 36 by
// 20, one 21 high gives 45 by 25.
QSize SettingsSwitch::sizeHint() const
{
    const int height = std::max(20, fontMetrics().height() + 4);
    return {height * 9 / 5, height};
}

void SettingsSwitch::setTint(std::optional<QColor> tint)
{
    m_tint = std::move(tint);
    update();
}

// The knob is 4 smaller than the track's height and sits 2 from its end. At 36 by 20 the track is
// 34 by 18 and the knob 14 wide, at x 3 when off and x 19 when on.
void SettingsSwitch::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.5);
    }
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2.0;
    const QColor off = SettingsPalette::primary(palette(), 0.18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? m_tint.value_or(SettingsPalette::blue()) : off);
    painter.drawRoundedRect(track, radius, radius);
    const double knob = track.height() - 4.0;
    const double x = isChecked() ? track.right() - 2.0 - knob : track.left() + 2.0;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + 2.0, knob, knob));
}

SettingsRow::SettingsRow(const QString& title, bool isLast, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto* label = new SettingsLabel(title, 13, QFont::Normal, 1.0, line);
    QSizePolicy policy = label->sizePolicy(); // keeps the wrapped label's height-for-width
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    label->setSizePolicy(policy);
    row->addWidget(label, 1);
    row->addSpacing(8);
    if (trailing) {
        // The title line becomes the owner of `trailing`, which may be null for a row with a title
        // alone.
        trailing->setParent(line);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    m_column->addWidget(line);
    // The anchor is the title line and not the whole row, so the highlight covers neither a detail
    // line nor the divider.
    markSettingsAnchor(*line, title, -4);
    if (!isLast) {
        m_column->addWidget(new SettingsDivider(this));
    }
}

void SettingsRow::addDetail(QWidget* detail)
{
    auto* line = new QWidget(this);
    auto* layout = new QHBoxLayout(line);
    // Level with the title, clear of the divider below.
    layout->setContentsMargins(14, 0, 14, 12);
    layout->addWidget(detail);
    // Index 1 is directly behind the title line and ahead of the divider, if there is one. A
    // second detail therefore lands above the first.
    m_column->insertWidget(1, line);
}

DividedRows::DividedRows(int hPad, int vPad, QWidget* parent)
    : QWidget(parent)
    , m_hPad(hPad)
    , m_vPad(vPad)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

// The divider goes in ahead of a new row instead of after it, so the last row has none below it,
// however many are added.
void DividedRows::addRow(QWidget* row)
{
    if (m_rows > 0) {
        m_layout->addWidget(new SettingsDivider(this));
    }
    auto* padded = new QWidget(this);
    auto* layout = new QVBoxLayout(padded);
    layout->setContentsMargins(m_hPad, m_vPad, m_hPad, m_vPad);
    row->setParent(padded);
    layout->addWidget(row);
    m_layout->addWidget(padded);
    ++m_rows;
}

// Marks no anchor, unlike SettingsRow, so a settings flash does not light this row by its label.
// The new row takes over ownership of `toggle`.
QWidget* spreadSwitchRow(const QString& label, SettingsSwitch* toggle, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new SettingsLabel(label, 13, QFont::Normal, 1.0, row), 1);
    toggle->setParent(row);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

} // namespace quillmere::ui::settings
