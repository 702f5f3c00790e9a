/*
 * Draws and animates the small widgets around the daily chart: the mode switch, the range pill,
 * the read-out's reserved room and the list of early resets. The switch and the reset section pass
 * clicks on as `chosen` and `toggled`; what they show changes when setShown or setResets brings in
 * the new state. Each moving part reduces its motion to one number that runs between 0 and 1,
 * m_rolled in the pill and m_openness in the reset section. Painting or layout is then derived
 * from that number alone, so a motion can be replaced part way.
 */
#include "ui/kit/DailyUsageChartParts.h"

#include "system/Symbols.h"
#include "ui/kit/AnimatedChange.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/SlidingList.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/TurningChevron.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::kit {
namespace {

// The constructor places the hit areas and paintEvent the visible segments from these same
// measures, so a change here moves both together.
constexpr double kSwitchPadding = 1.5;
constexpr double kSegmentSpacing = 1.0;
constexpr int kSegmentWidth = 20;
constexpr int kSegmentHeight = 13;
constexpr int kSegmentSymbol = 11;
// Limits the rows only; the count label still gives the full number of resets.
constexpr int kShownResets = 5;
// The least width of the time column; fillRows widens it when a time needs more.
constexpr int kResetTimeWidth = 68;
constexpr int kChevronSide = 8;
const QColor kResetBlue(0, 122, 255);

QColor partsAlpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// A radius of half the height rounds the ends fully: a 20 × 13 segment gets 6.5.
QPainterPath partsCapsule(const QRectF& rect)
{
    QPainterPath path;
    const double radius = rect.height() / 2.0;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QFont partsFont(double points, QFont::Weight weight)
{
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// Halves round away from zero, so 12.5 reads "13%". The cast picks the integer overload of
// QString::number, which never writes an exponent as the one for doubles can.
QString resetPercent(double value)
{
    return QString::number(static_cast<qint64>(std::round(value))) + QLatin1Char('%');
}

// "Mar 5, 3:45 PM": abbreviated month, day, hour and minute in the user's clock style (the
// locale's short time without its seconds, where it has them).
QString resetTimeText(base::Instant at, const QTimeZone& zone)
{
    const QLocale locale;
    static const QRegularExpression kSeconds(QStringLiteral("[:.]?s+"));
    // The separator goes with the seconds it precedes: "h:mm:ss AP" becomes "h:mm AP". A format
    // without seconds passes through unchanged.
    const QString time = locale.timeFormat(QLocale::ShortFormat).remove(kSeconds);
    return locale.toString(at.toDateTime().toTimeZone(zone), QStringLiteral("MMM d, ") + time);
}

// A button whose look is its children: the row of the reset toggle.
class ResetToggleButton final : public QAbstractButton {
public:
    explicit ResetToggleButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so even a button that draws nothing has to
    // define it.
    void paintEvent(QPaintEvent* /*event*/) override {}
};

// A segment's hit area: the switch draws the segments itself.
class ModeSegmentButton final : public QToolButton {
public:
    ModeSegmentButton(const QString& name, QWidget* parent)
        : QToolButton(parent)
    {
        setToolTip(name);
        setAccessibleName(name);
        setCheckable(true);
        setFixedSize(kSegmentWidth, kSegmentHeight);
    }

protected:
    // A child paints over its parent, so the tool button's usual frame and checked look would
    // cover the segment the switch has drawn.
    void paintEvent(QPaintEvent* /*event*/) override {}
};

} // namespace

DailyUsageModeSwitch::DailyUsageModeSwitch(QWidget* parent)
    : QWidget(parent)
    , m_trendButton(new ModeSegmentButton(QStringLiteral("Trend chart"), this))
    , m_gridButton(new ModeSegmentButton(QStringLiteral("Activity grid"), this))
{
    // Comes to 44 × 16: two paddings of 1.5, two segments of 20 and the gap of 1 across; 3 + 13
    // down.
    const int width = static_cast<int>(2 * kSwitchPadding + 2 * kSegmentWidth + kSegmentSpacing);
    const int height = static_cast<int>(std::ceil(2 * kSwitchPadding + kSegmentHeight));
    setFixedSize(width, height);
    // Child widgets sit on whole pixels, so the offsets 1.5 and 22.5 are cut to 1 and 22. The hit
    // areas therefore lie half a pixel up and left of the painted segments.
    const int top = static_cast<int>(kSwitchPadding);
    m_trendButton->move(static_cast<int>(kSwitchPadding), top);
    m_gridButton->move(static_cast<int>(kSwitchPadding + kSegmentWidth + kSegmentSpacing), top);
    // Emitted for every click, also on the segment already shown; false stands for the trend and
    // true for the grid.
    connect(m_trendButton, &QToolButton::clicked, this, [this] { Q_EMIT chosen(false); });
    connect(m_gridButton, &QToolButton::clicked, this, [this] { Q_EMIT chosen(true); });
}

void DailyUsageModeSwitch::setShown(bool grid, const QColor& accent)
{
    m_grid = grid;
    m_accent = accent;
    // A checkable button flips its own state when clicked and these two share no exclusive group,
    // so both states are set from the mode.
    m_trendButton->setChecked(!grid);
    m_gridButton->setChecked(grid);
    update();
}

QColor DailyUsageModeSwitch::symbolColor(bool grid) const
{
    return grid == m_grid ? m_accent : secondaryText(palette());
}

void DailyUsageModeSwitch::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::WindowText);
    // The outline is 0.5 wide and centred on its path; the inset of 0.25 keeps its outer half
    // inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    painter.fillPath(partsCapsule(frame), partsAlpha(primary, 0.06));
    painter.setPen(QPen(partsAlpha(primary, 0.07), 0.5));
    painter.drawPath(partsCapsule(frame));
    for (const bool grid : {false, true}) {
        const QRectF segment(kSwitchPadding + (grid ? kSegmentWidth + kSegmentSpacing : 0.0),
                             kSwitchPadding, kSegmentWidth, kSegmentHeight);
        // The tint goes down before the symbol, which would otherwise be covered by it.
        if (grid == m_grid) {
            painter.fillPath(partsCapsule(segment), partsAlpha(m_accent, 0.16));
        }
        const QRectF symbol(segment.center().x() - kSegmentSymbol / 2.0,
                            segment.center().y() - kSegmentSymbol / 2.0, kSegmentSymbol,
                            kSegmentSymbol);
        system::paintSymbol(painter, symbol,
                            grid ? QStringLiteral("square.grid.3x3.fill")
                                 : QStringLiteral("chart.xyaxis.line"),
                            symbolColor(grid));
    }
}

// Pairs the characters of two labels from the right, so that units stay under units. "7d" to "30d"
// gives ("", "3"), ("7", "0") and ("d", "d"): the 3 appears, the 7 turns into 0 and the d stands
// still.
QList<CountingPlace> countingPlaces(const QString& from, const QString& to)
{
    const qsizetype count = std::max(from.size(), to.size());
    QList<CountingPlace> places;
    places.reserve(count);
    for (qsizetype place = 0; place < count; ++place) {
        // Place 0 is the first character of the longer text; shorter texts start later.
        const qsizetype fromIndex = place - (count - from.size());
        const qsizetype toIndex = place - (count - to.size());
        places.append({fromIndex >= 0 ? QString(from.at(fromIndex)) : QString(),
                       toIndex >= 0 ? QString(to.at(toIndex)) : QString()});
    }
    return places;
}

RangePill::RangePill(const Spring& spring, QWidget* parent)
    : QToolButton(parent)
    , m_roll(new SpringAnimation(spring, this))
{
    m_roll->setStartValue(0.0);
    m_roll->setEndValue(1.0);
    connect(m_roll, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_rolled = value.toDouble();
        update();
    });
}

// Takes the new colour at once, but counts only when the text differs, `counts` is set and there
// was an earlier text to count from. The first label thus appears without motion, and repeating
// the same label leaves a running count alone.
void RangePill::setLabel(const QString& text, const QColor& color, bool counts)
{
    m_color = color;
    if (text != this->text()) {
        m_previous = this->text();
        setText(text);
        m_roll->stop();
        // At 1 the new text is drawn at rest, which is the result when no count follows. A count
        // resets it to 0 before starting, so that a repaint begins from the old text. A label that
        // arrives mid-count starts from the whole previous text, not from the blend on screen.
        m_rolled = 1.0;
        if (counts && !m_previous.isEmpty()) {
            m_rolled = 0.0;
            m_roll->start();
        }
    }
    update();
}

void RangePill::paintEvent(QPaintEvent* /*event*/)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The style draws only the button's frame; with the text left in, the label would show a
    // second time beneath the moving characters.
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    painter.setRenderHint(QPainter::Antialiasing);
    // Characters travel a full ascent up or down and would otherwise be drawn past the pill's
    // edge.
    painter.setClipRect(rect());
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    // A spring may overshoot its end; unclamped, that would give opacities outside 0 to 1 and push
    // characters beyond their resting place.
    const double share = std::clamp(m_rolled, 0.0, 1.0);
    // At rest the text is paired with itself, so every place is unchanged and takes the plain
    // branch below.
    const QList<CountingPlace> places =
        share >= 1.0 ? countingPlaces(text(), text()) : countingPlaces(m_previous, text());
    QList<double> widths;
    double total = 0;
    for (const CountingPlace& place : places) {
        const double from = metrics.horizontalAdvance(place.from);
        const double to = metrics.horizontalAdvance(place.to);
        // A place's width moves with the count: from 6 to 10 wide at share 0.25 it is 7. Summing
        // these widths keeps the text centred while it grows or shrinks, and a place that has no
        // successor closes to 0.
        widths.append(place.from == place.to ? to : from + (to - from) * share);
        total += widths.back();
    }
    // Counting up: a changed character leaves upwards and its successor rises from below.
    const double rise = metrics.ascent();
    const double baseline = (height() - metrics.height()) / 2.0 + metrics.ascent();
    double x = (width() - total) / 2.0;
    // Centres the character in its place, whose left edge is the current `x`; captured by
    // reference, it follows the loop below.
    auto draw = [&](const QString& character, double width, double y, double opacity) {
        if (character.isEmpty() || opacity <= 0) {
            return;
        }
        painter.setOpacity(opacity);
        painter.setPen(m_color);
        const double advance = metrics.horizontalAdvance(character);
        painter.drawText(QPointF(x + (width - advance) / 2.0, y), character);
    };
    for (qsizetype i = 0; i < places.size(); ++i) {
        const CountingPlace& place = places[i];
        if (place.from == place.to) {
            draw(place.to, widths[i], baseline, 1.0);
        } else {
            // At share 0.25 the old character is a quarter of an ascent up at opacity 0.75, and
            // the new one three quarters below at 0.25.
            draw(place.from, widths[i], baseline - share * rise, 1.0 - share);
            draw(place.to, widths[i], baseline + (1.0 - share) * rise, share);
        }
        x += widths[i];
    }
}

ReadoutArea::ReadoutArea(QWidget* parent)
    : QWidget(parent)
{
}

// Room for a short text such as "90d" plus 12 pixels, measured in the widget's current font.
int ReadoutArea::placeholderWidth() const
{
    return static_cast<int>(
               std::ceil(QFontMetricsF(font()).horizontalAdvance(QStringLiteral("90d")))) +
           12;
}

QSize ReadoutArea::sizeHint() const
{
    // Raises the width only: a height of 0 never exceeds the layout's own.
    return QWidget::sizeHint().expandedTo(QSize(placeholderWidth(), 0));
}

QSize ReadoutArea::minimumSizeHint() const
{
    return QWidget::minimumSizeHint().expandedTo(QSize(placeholderWidth(), 0));
}

// `m_rows` is built on the content of `m_list`. Members are initialised in the order the class
// declares them, so `m_list` has to be declared first.
ProviderResetSection::ProviderResetSection(QWidget* parent)
    : QWidget(parent)
    , m_divider(new QFrame(this))
    , m_toggle(new ResetToggleButton(this))
    , m_list(new SlidingList(this))
    , m_rows(new QVBoxLayout(m_list->content()))
    , m_motion(new QVariantAnimation(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(m_divider);

    m_toggle->setToolTip(
        QStringLiteral("Provider resets detected before the scheduled reset time"));
    auto* row = new QHBoxLayout(m_toggle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* symbol = new system::SymbolView(QStringLiteral("arrow.counterclockwise.circle.fill"), 11,
                                          system::SymbolTint::Primary, m_toggle);
    symbol->setColor(kResetBlue);
    row->addWidget(symbol);
    m_title = new QLabel(QStringLiteral("Provider resets"), m_toggle);
    m_title->setFont(caption2Font(QFont::Medium));
    row->addWidget(m_title);
    row->addStretch(1);
    m_count = tabularTextLabel(QString(), caption2Font(QFont::Medium), secondaryText(palette()),
                               m_toggle);
    m_count->setObjectName(QStringLiteral("resetCount"));
    row->addWidget(m_count);
    m_chevron = new TurningChevron(kChevronSide, tertiaryText(palette()), 0.0, m_toggle);
    row->addWidget(m_chevron);
    // Has to follow the creation of the title, count and chevron, all of which it uses.
    recolor();
    connect(m_toggle, &QAbstractButton::clicked, this, &ProviderResetSection::toggled);
    layout->addWidget(m_toggle);

    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(5);
    layout->addWidget(m_list);
    m_list->hide();

    m_motion->setObjectName(QStringLiteral("resetListMotion"));
    connect(m_motion, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setOpenness(value.toDouble()); });
    // `finished` comes when a motion reaches its end, not when stop() cuts it short. A closing
    // that is reversed therefore keeps its rows, and one that completes discards them only once
    // the list is out of sight.
    connect(m_motion, &QVariantAnimation::finished, this, [this] {
        setOpenness(m_open ? 1.0 : 0.0);
        if (!m_open) {
            discardLayoutWidgets(*m_rows);
            m_rowTexts.clear();
        }
    });
    setOpenness(0.0);
}

void ProviderResetSection::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        recolor();
    }
}

// Covers the fixed parts only; the rows get their colours from the palette when fillRows makes
// them.
void ProviderResetSection::recolor()
{
    const QColor primary = palette().color(QPalette::WindowText);
    QPalette dividerPalette = m_divider->palette();
    dividerPalette.setColor(QPalette::WindowText, partsAlpha(primary, 0.12));
    m_divider->setPalette(dividerPalette);
    for (const auto& [label, color] :
         {std::pair{m_title, primary}, std::pair{m_count, secondaryText(palette())}}) {
        setTextStyle(*label, label->font(), color);
        label->setForegroundRole(QPalette::WindowText);
    }
    m_chevron->setColor(tertiaryText(palette()));
}

double ProviderResetSection::chevronAngle() const
{
    return m_chevron->angle();
}

int ProviderResetSection::listHeight() const
{
    // isHidden() asks whether the list itself was hidden, so the height also counts while the
    // window around it is not on screen.
    return m_list->isHidden() ? 0 : m_list->height();
}

QRect ProviderResetSection::listContent() const
{
    return m_list->content()->geometry();
}

// The one place where openness takes effect, for animated and immediate changes alike: at 0.5 the
// chevron stands at 45° and the list gets half its share. At 0 the list is hidden, so the layout
// leaves out its spacing as well.
void ProviderResetSection::setOpenness(double openness)
{
    m_openness = openness;
    m_chevron->setAngle(90.0 * openness);
    m_list->setShare(openness);
    m_list->setVisible(openness > 0.0);
    // The card around the section makes room for the list as it grows, even before the
    // section's own layout runs again.
    updateGeometry();
}

// Serves both as a refresh of the data and as the switch between open and shut. Only a change of
// `open` moves the list; a refresh while it is opening replaces the rows and lets the motion run
// on.
void ProviderResetSection::setResets(const QList<history::AdditionalUsageReset>& resets, bool open,
                                     const QTimeZone& zone)
{
    m_count->setText(QString::number(resets.size()));
    const bool turns = open != m_open;
    // Set before any motion starts, because the `finished` handler reads it to decide whether the
    // rows go.
    m_open = open;
    const ChangeAnimation* animation = AnimatedChange::current();
    // Motion needs an AnimatedChange in effect during this call with a duration above 0; otherwise
    // the list jumps to its new state.
    const bool animated = turns && animation && animation->milliseconds > 0;
    // A refresh that arrives while the list is still sliding shut, which must not empty it half
    // way.
    const bool closing = m_motion->state() == QAbstractAnimation::Running && !turns && !open;
    // The rows are made again from the history each time; a closing list keeps the ones it
    // slides away with.
    if (open || !(animated || closing)) {
        discardLayoutWidgets(*m_rows);
        m_rowTexts.clear();
    }
    if (open) {
        fillRows(resets, zone);
    }
    m_list->refit();
    updateGeometry();
    if (animated) {
        m_motion->stop();
        m_motion->setDuration(animation->milliseconds);
        m_motion->setEasingCurve(animation->curve);
        // Starts from where the list stands: closed again at 0.4 while opening, it runs from 0.4
        // to 0 without a jump.
        m_motion->setStartValue(m_openness);
        m_motion->setEndValue(open ? 1.0 : 0.0);
        m_motion->start();
    } else if (turns) {
        // Without this, a motion still running towards the old state would overwrite the openness
        // set next.
        m_motion->stop();
        setOpenness(open ? 1.0 : 0.0);
    }
}

// Appends to `m_rows` and `m_rowTexts`, so the caller empties both first. Without resets it adds
// just the note.
void ProviderResetSection::fillRows(const QList<history::AdditionalUsageReset>& resets,
                                    const QTimeZone& zone)
{
    QWidget* list = m_list->content();
    const QFont rowFont = partsFont(9, QFont::Medium);
    const QColor primary = palette().color(QPalette::WindowText);
    // Takes the first five in the order given; a shorter list is used whole.
    const QList<history::AdditionalUsageReset> shown = resets.mid(0, kShownResets);
    // The times share one column, as wide as the longest of them needs in this font.
    int timeWidth = kResetTimeWidth;
    for (const history::AdditionalUsageReset& reset : shown) {
        timeWidth = std::max(timeWidth, QFontMetrics(rowFont).horizontalAdvance(
                                            resetTimeText(reset.detectedAt, zone)));
    }
    for (const history::AdditionalUsageReset& reset : shown) {
        // Percentages of 62.4, 3 and 80 give "62% → 3%" and "Previous peak 80%". The order time,
        // change, peak is also what rowTexts() hands out.
        const QStringList texts{resetTimeText(reset.detectedAt, zone),
                                resetPercent(reset.previousPercent) + QStringLiteral(" → ") +
                                    resetPercent(reset.newPercent),
                                QStringLiteral("Previous peak ") +
                                    resetPercent(reset.bankedPercent)};
        auto* resetRow = new QWidget(list);
        resetRow->setToolTip(QStringLiteral("Originally scheduled for ") +
                             resetTimeText(reset.previousResetAt, zone));
        auto* line = new QHBoxLayout(resetRow);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        QLabel* time = textLabel(texts[0], rowFont, secondaryText(palette()), resetRow);
        // One fixed width for each row lines up the changes that follow the times.
        time->setFixedWidth(timeWidth);
        line->addWidget(time);
        QLabel* change = tabularTextLabel(texts[1], rowFont, primary, resetRow);
        change->setObjectName(QStringLiteral("resetChange"));
        line->addWidget(change);
        line->addStretch(1);
        QLabel* peak = tabularTextLabel(texts[2], rowFont, kResetBlue, resetRow);
        peak->setObjectName(QStringLiteral("resetPeak"));
        line->addWidget(peak);
        m_rows->addWidget(resetRow);
        // At once, not from the event loop: the list's room is measured from its shown rows.
        resetRow->show();
        m_rowTexts.append(texts);
    }
    QLabel* note = textLabel(
        QStringLiteral(
            "Detected early provider resets. Regular scheduled rollovers are not included."),
        partsFont(8, QFont::Normal), tertiaryText(palette()), list);
    note->setWordWrap(true);
    m_rows->addWidget(note);
    note->show();
}

QString ProviderResetSection::countText() const
{
    return m_count->text();
}

// Holds the rows as last built, without the note; they remain during an animated closing and are
// gone once it finishes.
QList<QStringList> ProviderResetSection::rowTexts() const
{
    return m_rowTexts;
}

} // namespace quillmere::ui::kit
