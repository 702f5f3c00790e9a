/*
 * Builds the usage view for one provider snapshot as a set of cards: a headline spend with daily
 * bars, a grid of totals, and a list per API key. The static cards() pairs each card's id, title
 * and icon with a builder, and the constructor either hands that list to a PopoverCardStack or
 * builds the cards itself, depending on whether it got preferences. Builders look up meters by
 * fixed string ids and fall back to placeholder text, or drop a row, when one is absent. The cards
 * work on copies of the snapshot, so later changes to the caller's data don't reach a view that is
 * already built.
 */
#include "ui/popover/TypeSafeUsageView.h"

#include "base/DollarText.h"
#include "core/ProviderMeter.h"
#include "system/Symbols.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TabularDigits.h"
#include "ui/kit/TextLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ui {

namespace {

// Bar and column sizes in the widget's own coordinates. The tallest height goes to the day with
// the largest spend; the shortest is a floor that keeps tiny and zero days visible.
constexpr double kTypeSafeChartBarWidth = 18.0;
constexpr double kTypeSafeChartTallest = 34.0;
constexpr double kTypeSafeChartShortest = 3.0;
constexpr double kTypeSafeChartGap = 6.0;

// Returns the first meter whose id matches exactly, or null, which each caller must handle. The
// pointer refers into the snapshot's own list, so it must not be kept beyond the snapshot's life.
const core::ProviderMeter* typeSafeMeter(const core::ProviderUsageSnapshot& snapshot,
                                         const char* id)
{
    for (const core::ProviderMeter& meter : snapshot.meters) {
        if (meter.id == QLatin1StringView(id)) {
            return &meter;
        }
    }
    return nullptr;
}

enum class TypeSafeTone { Primary, Secondary, Tertiary };

QFont typeSafePoints(double points, QFont::Weight weight)
{
    // Starts from the application's default font, so only size and weight differ from it. The size
    // must be above zero, as Qt requires.
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// Tells apart only the two muted tones. Both callers deal with Primary before calling, since here
// it would come out in the tertiary colour.
QColor typeSafeColor(TypeSafeTone tone, const QPalette& palette)
{
    return tone == TypeSafeTone::Secondary ? kit::secondaryText(palette)
                                           : kit::tertiaryText(palette);
}

QLabel* typeSafeText(const QString& text, const QFont& font, TypeSafeTone tone, QWidget* parent)
{
    // Primary text gets a plain label with no colour of its own, so it takes the one its palette
    // gives it; the other tones are given a colour worked out from the parent's palette at this
    // moment.
    if (tone == TypeSafeTone::Primary) {
        auto* label = new QLabel(text, parent);
        label->setFont(font);
        return label;
    }
    return kit::textLabel(text, font, typeSafeColor(tone, parent->palette()), parent);
}

// An amount or a count: its digits in cells, so the figures of the cards line up.
QLabel* typeSafeFigure(const QString& text, const QFont& font, TypeSafeTone tone, QWidget* parent)
{
    const QPalette palette = parent->palette();
    return kit::tabularTextLabel(text, font,
                                 tone == TypeSafeTone::Primary ? palette.color(QPalette::WindowText)
                                                               : typeSafeColor(tone, palette),
                                 parent);
}

// The returned layout has no parent yet, so the caller has to add it to the card's layout. The
// icon and title belong to `parent` from the start.
QHBoxLayout* typeSafeHeader(const QString& symbol, const QString& title, const QColor& accent,
                            QWidget* parent)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    auto* icon = new system::SymbolView(symbol, 14, system::SymbolTint::Primary, parent);
    icon->setColor(accent);
    row->addWidget(icon);
    row->addWidget(
        typeSafeText(title, kit::captionFont(QFont::DemiBold), TypeSafeTone::Primary, parent));
    // The stretch comes last so that whatever a caller appends afterwards, such as a period, a
    // token total or a key count, is pushed to the right edge.
    row->addStretch(1);
    return row;
}

QFrame* typeSafeDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A faint rule, as the cards' own separators are.
    QPalette palette = line->palette();
    // A plain-shadow frame draws its line in the WindowText colour, so thinning that palette entry
    // is what makes the rule faint while it still follows the theme's text colour.
    QColor rule = palette.color(QPalette::WindowText);
    rule.setAlphaF(0.15f);
    palette.setColor(QPalette::WindowText, rule);
    line->setPalette(palette);
    return line;
}

// One column per recent day: the day's spend as a bar, the day's last two characters below,
// and the day's figures as the column's tooltip.
class TypeSafeDailyBars final : public QWidget {
public:
    TypeSafeDailyBars(QList<core::ProviderDailyUsagePoint> days, QColor accent, QWidget* parent)
        : QWidget(parent)
        , m_days(std::move(days))
        , m_accent(std::move(accent))
    {
        // The height has to hold the tallest bar (34), the gap of 4 under it and the day label:
        // with a label 14 high, labels start at 40 and the tallest bar at 40 - 4 - 34 = 2.
        // Changing one of these means checking the others.
        setFixedHeight(54);
        // The bars are painted, not built from child widgets, so this name is what assistive tools
        // have to announce.
        setAccessibleName(QStringLiteral("Daily estimated spend"));
        // The largest spend of the days shown becomes the full height, so bars compare days within
        // this chart only. If no day spent anything, the scale stays at its small starting value.
        for (const core::ProviderDailyUsagePoint& day : m_days) {
            m_scale = std::max(m_scale, day.estimatedSpendUSD);
        }
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip) {
            return QWidget::event(event);
        }
        const auto* help = static_cast<QHelpEvent*>(event);
        const qsizetype index = columnAt(help->pos().x());
        // The pointer is in a gap between columns. Ignoring the event lets a parent widget offer
        // its own tooltip, while returning true ends the handling here.
        if (index < 0) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        // The column's rectangle bounds the tip: once the pointer leaves it the tip goes away, so
        // a neighbouring day gets its own text instead of a stale one.
        QToolTip::showText(help->globalPos(), TypeSafeUsageView::dayTip(m_days[index]), this,
                           columnRect(index).toAlignedRect());
        return true;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont labels = typeSafePoints(9, QFont::Medium);
        painter.setFont(labels);
        // Everything is placed upwards from here: labels sit on the bottom edge whatever the
        // font's height, and bars end 4 above them.
        const qreal labelTop = height() - QFontMetricsF(labels).height();
        for (qsizetype index = 0; index < m_days.size(); ++index) {
            const core::ProviderDailyUsagePoint& day = m_days[index];
            const double spend = day.estimatedSpendUSD;
            // Days without spend get a stub of the shortest height. A very small spend can be just
            // as short, so the faint fill below is what tells the two apart.
            const double barHeight =
                spend > 0 ? TypeSafeUsageView::barHeight(spend, m_scale) : kTypeSafeChartShortest;
            const QRectF column = columnRect(index);
            const qreal x = column.left() + (column.width() - kTypeSafeChartBarWidth) / 2;
            QPainterPath bar;
            bar.addRoundedRect(
                QRectF(x, labelTop - 4 - barHeight, kTypeSafeChartBarWidth, barHeight), 3, 3);
            QColor fill = m_accent;
            if (spend <= 0) {
                fill.setAlphaF(0.15f);
            }
            painter.fillPath(bar, fill);
            painter.setPen(kit::secondaryText(palette()));
            kit::drawTabular(painter, QRectF(column.left(), labelTop, column.width(), height()),
                             Qt::AlignHCenter | Qt::AlignTop, day.day.right(2));
        }
    }

private:
    // Equal shares of the width, 6 points apart.
    QRectF columnRect(qsizetype index) const
    {
        // Counting at least one column avoids a division by zero for an empty list. Example: 7
        // days in a width of 300 leave 300 - 6 * 6 = 264, about 37.7 per column, so the second
        // column starts near 43.7.
        const auto count = static_cast<qreal>(std::max<qsizetype>(1, m_days.size()));
        const qreal width = (this->width() - kTypeSafeChartGap * (count - 1)) / count;
        return QRectF(static_cast<qreal>(index) * (width + kTypeSafeChartGap), 0, width, height());
    }

    // Uses the same rectangles as the painting, so tips match what is drawn. The right edge is
    // excluded, and a position in a gap or outside the columns gives -1.
    qsizetype columnAt(qreal x) const
    {
        for (qsizetype index = 0; index < m_days.size(); ++index) {
            const QRectF column = columnRect(index);
            if (x >= column.left() && x < column.right()) {
                return index;
            }
        }
        return -1;
    }

    const QList<core::ProviderDailyUsagePoint> m_days;
    const QColor m_accent;
    // Starts just above zero because it is used as a divisor; the constructor only ever raises it.
    double m_scale = 0.000001;
};

QWidget* jevUsageCard(const core::ProviderUsageSnapshot& snapshot, const QColor& accent,
                      QWidget* parent)
{
    auto* panel = new kit::CardPanel(QString(), parent);
    QVBoxLayout* layout = panel->contentLayout();
    layout->setSpacing(8);
    QHBoxLayout* header = typeSafeHeader(QStringLiteral("chart.bar.fill"),
                                         QStringLiteral("Jev usage"), accent, panel);
    header->addWidget(typeSafeText(QStringLiteral("Last 7 days"), kit::caption2Font(QFont::Medium),
                                   TypeSafeTone::Secondary, panel));
    layout->addLayout(header);
    auto* headline = new QHBoxLayout();
    headline->setSpacing(8);
    // Without a spend meter the headline still appears, as a zero amount, so the card keeps its
    // shape.
    const core::ProviderMeter* spend = typeSafeMeter(snapshot, "spend.7d");
    QLabel* amount =
        typeSafeFigure(spend ? spend->moneyText() : QStringLiteral("$0.0000"),
                       typeSafePoints(25, QFont::DemiBold), TypeSafeTone::Primary, panel);
    amount->setObjectName(QStringLiteral("jevSpend"));
    // Both labels align on their baseline, since the amount's font is far larger than the caption
    // beside it.
    headline->addWidget(amount, 0, Qt::AlignBaseline);
    headline->addWidget(typeSafeText(QStringLiteral("estimated spend"), kit::captionFont(),
                                     TypeSafeTone::Secondary, panel),
                        0, Qt::AlignBaseline);
    headline->addStretch(1);
    layout->addLayout(headline);
    const QList<core::ProviderDailyUsagePoint> days = TypeSafeUsageView::recentDays(snapshot);
    // A single day has nothing to be compared with, as its bar would be full height whatever was
    // spent, so the chart and its divider need at least two.
    if (days.size() >= 2) {
        layout->addWidget(typeSafeDivider(panel));
        auto* chart = new QVBoxLayout();
        chart->setSpacing(5);
        chart->addWidget(typeSafeText(QStringLiteral("Daily spend"),
                                      kit::caption2Font(QFont::Medium), TypeSafeTone::Secondary,
                                      panel));
        auto* bars = new TypeSafeDailyBars(days, accent, panel);
        bars->setObjectName(QStringLiteral("dailySpend"));
        chart->addWidget(bars);
        layout->addLayout(chart);
    }
    QLabel* footnote =
        typeSafeText(QStringLiteral("Estimate based on input tokens, not your invoice."),
                     typeSafePoints(10, QFont::Normal), TypeSafeTone::Tertiary, panel);
    footnote->setObjectName(QStringLiteral("jevFootnote"));
    layout->addWidget(footnote);
    return panel;
}

QWidget* totalsCard(const core::ProviderUsageSnapshot& snapshot, const QColor& accent,
                    QWidget* parent)
{
    auto* panel = new kit::CardPanel(QString(), parent);
    QVBoxLayout* layout = panel->contentLayout();
    layout->setSpacing(10);
    QHBoxLayout* header =
        typeSafeHeader(QStringLiteral("number"), QStringLiteral("Usage totals"), accent, panel);
    // The token total is optional: without its meter the header shows the title alone.
    if (const core::ProviderMeter* tokens = typeSafeMeter(snapshot, "tokens.7d")) {
        header->addWidget(typeSafeFigure(tokens->countText() + QStringLiteral(" tokens"),
                                         kit::caption2Font(), TypeSafeTone::Secondary, panel));
    }
    layout->addLayout(header);
    auto* cells = new QGridLayout();
    cells->setHorizontalSpacing(8);
    cells->setVerticalSpacing(3);
    // Each cell's title and the id of its meter. The id also becomes the value label's object
    // name, so renaming one changes how that label is found.
    const std::pair<const char*, const char*> kCells[] = {
        {"Requests", "requests.7d"}, {"Input", "input.7d"}, {"Output", "output.7d"}};
    int column = 0;
    for (const auto& [title, id] : kCells) {
        cells->addWidget(typeSafeText(QString::fromLatin1(title), kit::caption2Font(),
                                      TypeSafeTone::Secondary, panel),
                         0, column);
        const core::ProviderMeter* meter = typeSafeMeter(snapshot, id);
        // A missing count shows a dash, which keeps "not reported" distinct from a real count of
        // zero. The equal column stretch holds the grid steady either way.
        QLabel* value =
            typeSafeFigure(meter ? meter->countText() : QStringLiteral("—"),
                           kit::captionFont(QFont::DemiBold), TypeSafeTone::Primary, panel);
        value->setObjectName(QString::fromLatin1(id));
        cells->addWidget(value, 1, column);
        cells->setColumnStretch(column, 1);
        ++column;
    }
    layout->addLayout(cells);
    if (const core::ProviderMeter* average = typeSafeMeter(snapshot, "averageCost.7d")) {
        layout->addWidget(typeSafeDivider(panel));
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        row->addWidget(typeSafeText(QStringLiteral("Est. cost per request"), kit::caption2Font(),
                                    TypeSafeTone::Secondary, panel));
        row->addStretch(1);
        // Averages above zero but below a millionth of a dollar get a "less than" text: 0.0000004
        // reads "<$0.000001" and not as a rounded amount. Exactly zero goes through moneyText like
        // other values.
        const QString text = average->used > 0 && average->used < 0.000001
                                 ? QStringLiteral("<$0.000001")
                                 : average->moneyText();
        QLabel* value =
            typeSafeFigure(text, kit::captionFont(QFont::DemiBold), TypeSafeTone::Primary, panel);
        value->setObjectName(QStringLiteral("averageCost"));
        row->addWidget(value);
        // A layout can't carry a tooltip, so the row is put in a widget and the explanation shows
        // over its whole width. Setting the layout also makes the holder the parent of the row's
        // labels.
        auto* holder = new QWidget(panel);
        holder->setLayout(row);
        holder->setToolTip(
            QStringLiteral("Estimated spend divided by requests in the last 7 days."));
        // As the holder's top-level layout the row would get the style's default margins; clearing
        // them keeps it in line with the rest of the card.
        row->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(holder);
    }
    return panel;
}

// Shows the keys in the order given, with dividers between rows but not before the first. The
// caller leaves this card out when there are no keys.
QWidget* apiKeysCard(const QList<core::ProviderMeter>& keys, const QColor& accent, QWidget* parent)
{
    auto* panel = new kit::CardPanel(QString(), parent);
    QVBoxLayout* layout = panel->contentLayout();
    layout->setSpacing(9);
    QHBoxLayout* header = typeSafeHeader(QStringLiteral("key.horizontal.fill"),
                                         QStringLiteral("By API key"), accent, panel);
    header->addWidget(typeSafeText(QString::number(keys.size()), kit::caption2Font(),
                                   TypeSafeTone::Secondary, panel));
    layout->addLayout(header);
    for (qsizetype index = 0; index < keys.size(); ++index) {
        const core::ProviderMeter& meter = keys[index];
        if (index > 0) {
            layout->addWidget(typeSafeDivider(panel));
        }
        auto* keyRow = new QVBoxLayout();
        keyRow->setSpacing(3);
        auto* line = new QHBoxLayout();
        line->setSpacing(8);
        // The name takes the spare width and is shortened in the middle, so a long one keeps both
        // its start and its end and leaves room for the amount.
        auto* name = new kit::ElidedLabel(meter.label, Qt::ElideMiddle, panel);
        name->setFont(kit::captionFont(QFont::Medium));
        line->addWidget(name, 1);
        // Only meters that hold a dollar value get an amount; other kinds show the name and, if
        // present, the text line below it.
        if (meter.kind == core::ProviderMeter::Kind::DollarValue) {
            line->addWidget(typeSafeFigure(meter.moneyText(), kit::captionFont(QFont::DemiBold),
                                           TypeSafeTone::Primary, panel));
        }
        keyRow->addLayout(line);
        if (meter.text) {
            keyRow->addWidget(
                typeSafeText(*meter.text, kit::caption2Font(), TypeSafeTone::Secondary, panel));
        }
        layout->addLayout(keyRow);
    }
    return panel;
}

} // namespace

// Gives the day, its spend to four decimals and its request count as one line. The bars call this
// when a tip is requested, so it is worked out per hover.
QString TypeSafeUsageView::dayTip(const core::ProviderDailyUsagePoint& day)
{
    return day.day + QStringLiteral(": ") + base::dollarText(day.estimatedSpendUSD, 4) +
           QStringLiteral(", ") + core::ProviderMeter::formatCount(double(day.requests)) +
           QStringLiteral(" requests");
}

QColor TypeSafeUsageView::defaultAccent()
{
    return QColor(88, 119, 232);
}

// Takes the last seven entries, which are the most recent only if the snapshot lists its days
// oldest first. With 10 entries it starts at index 3; with 4 it starts at 0 and returns them all.
// Missing daily usage gives an empty list.
QList<core::ProviderDailyUsagePoint>
TypeSafeUsageView::recentDays(const core::ProviderUsageSnapshot& snapshot)
{
    const QList<core::ProviderDailyUsagePoint> days =
        snapshot.dailyUsage.value_or(QList<core::ProviderDailyUsagePoint>());
    return days.mid(std::max<qsizetype>(0, days.size() - 7));
}

// Scales linearly to the tallest bar, with a floor. On a scale of 2.0, a spend of 0.5 gives 0.5 *
// 34 / 2 = 8.5, while 0.1 gives 1.7 and is raised to 3. The lower bound on the scale prevents
// division by zero for callers that pass 0.
double TypeSafeUsageView::barHeight(double spend, double scale)
{
    return std::max(kTypeSafeChartShortest,
                    spend * kTypeSafeChartTallest / std::max(scale, 0.000001));
}

QList<core::PopoverCard> TypeSafeUsageView::cards(const core::ProviderUsageSnapshot& snapshot,
                                                  const QColor& accent)
{
    QList<core::ProviderMeter> keys;
    for (const core::ProviderMeter& meter : snapshot.meters) {
        // The id prefix alone decides which meters are keys; they keep the snapshot's order.
        if (meter.id.startsWith(QLatin1StringView("key."))) {
            keys.append(meter);
        }
    }
    // Only describes a card: its widgets are created when `content` is called with a parent.
    const auto card = [](const char* id, const char* title, const char* icon,
                         core::CardContent content) {
        core::PopoverCard entry;
        entry.id = QString::fromLatin1(id);
        entry.title = QString::fromLatin1(title);
        entry.icon = QString::fromLatin1(icon);
        entry.content = std::move(content);
        return entry;
    };
    // The builders capture the snapshot and accent by value because they can run after this
    // function has returned; capturing references would leave them dangling.
    QList<core::PopoverCard> list{
        card(
            "jevUsage", "Jev usage", "chart.bar.fill",
            [snapshot, accent](QWidget* parent) { return jevUsageCard(snapshot, accent, parent); }),
        card("totals", "Usage totals", "number",
             [snapshot, accent](QWidget* parent) { return totalsCard(snapshot, accent, parent); }),
    };
    if (!keys.isEmpty()) {
        list.append(
            card("apiKeys", "By API key", "key.horizontal.fill",
                 [keys, accent](QWidget* parent) { return apiKeysCard(keys, accent, parent); }));
    }
    return list;
}

TypeSafeUsageView::TypeSafeUsageView(core::ProviderUsageSnapshot snapshot,
                                     std::optional<QColor> accent, base::Preferences* preferences,
                                     popover::CardStackPlace place, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // An account's accent wins over the default, and the same colour goes to every card.
    const QList<core::PopoverCard> list = cards(snapshot, accent.value_or(defaultAccent()));
    // With preferences the card stack takes over the list and its placement, and the constructor
    // ends there. Without them the cards are built at once in list order, and `place` goes unused.
    if (preferences) {
        layout->addWidget(new popover::PopoverCardStack(core::ToolID::TypeSafe, list, *preferences,
                                                        std::move(place), this));
        return;
    }
    for (const core::PopoverCard& card : list) {
        QWidget* content = card.content(this);
        // Names each card's widget after its id, so it can be looked up among the children.
        content->setObjectName(card.id);
        layout->addWidget(content);
    }
}

} // namespace quillmere::ui
