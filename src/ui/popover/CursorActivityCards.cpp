/*
 * Turns the activity part of the Cursor data into cards in two steps: one function picks the ids
 * that have something to show, another builds the widget for one id. The popover's list joins
 * them, giving each picked id a title, an icon and a function that builds the widget later, from
 * the data the view model holds at that moment. The id strings are the link between the steps, so
 * a new card must be added to the selection, the dispatch and the title chain alike. The widgets
 * copy what they show and do not follow later changes, so new data needs new widgets.
 */
#include "ui/popover/CursorActivityCards.h"

#include "providers/cursor/CursorUsageViewModel.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/SymbolHeader.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/UsageDetailRow.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::popover {
namespace {

using providers::cursor::CursorUsageData;
using providers::cursor::CursorUsageViewModel;

const QColor kActivityGreen(52, 199, 89);
const QColor kActivityOrange(255, 149, 0);
constexpr int kActivityConversationRows = 5;
// Serves both as the fixed height of the weekly chart and as the length of the bar for its largest
// day, so that bar fills the widget exactly.
constexpr int kActivityWeekHeight = 36;

// Derived from the palette's text colour, so tracks and empty bars stay visible on light and dark
// themes. The painters ask for it on each paint and so pick up a palette change.
QColor activityQuaternary(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.18);
    return color;
}

QFont activityPointFont(qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont font = kit::caption2Font(weight);
    font.setPointSizeF(points);
    return font;
}

// One figure of today's row: the number over its label.
QVBoxLayout* activityFigure(qint64 value, const QString& label, QWidget* parent)
{
    // The layout has no parent yet; the row that the caller adds it to takes ownership.
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    QFont number = kit::captionFont(QFont::DemiBold);
    // Scales the caption size instead of fixing one: a 10-point caption gives a 15-point figure.
    number.setPointSizeF(number.pointSizeF() * 1.5);
    QLabel* figure = kit::tabularTextLabel(QString::number(value), number,
                                           parent->palette().color(QPalette::WindowText), parent);
    figure->setAlignment(Qt::AlignHCenter);
    column->addWidget(figure);
    // On one line where there is room; where there is not, it wraps between its words rather
    // than being cut, running into the next label or widening the card.
    QLabel* caption =
        kit::textLabel(label, activityPointFont(9), kit::tertiaryText(parent->palette()), parent);
    caption->setWordWrap(true);
    caption->setAlignment(Qt::AlignHCenter);
    column->addWidget(caption);
    // A label on one line stands under its figure as high as its wrapped neighbours do.
    column->addStretch(1);
    return column;
}

// The room between two of today's figures: all that is left, and never less than 8 points.
void addFigureGap(QHBoxLayout& row)
{
    row.addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
}

// A horizontal share bar: a grey track filled from the left by `percent` (0…100) in green.
class ActivityShareBar : public QWidget {
public:
    ActivityShareBar(double percent, QWidget* parent)
        : QWidget(parent)
        , m_percent(percent)
    {
        // The radius of 3 used in painting is half of this height, which gives the bar round ends.
        // Change them together.
        setFixedHeight(6);
        setMinimumWidth(20);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(activityQuaternary(palette()));
        painter.drawRoundedRect(rect(), 3, 3);
        // A NaN would pass through std::clamp, because every comparison with it is false, so a
        // non-finite share is turned into 0 first. Infinity also becomes 0, not a full bar.
        const double share = std::clamp(std::isfinite(m_percent) ? m_percent : 0.0, 0.0, 100.0);
        // In a bar 200 wide, 25 percent fills 50, and 140 percent is held at 100 and fills 200.
        const double filled = std::max(0.0, width() * share / 100.0);
        if (filled > 0) {
            painter.setBrush(kActivityGreen);
            painter.drawRoundedRect(QRectF(0, 0, filled, height()), 3, 3);
        }
    }

private:
    const double m_percent;
};

// The week's bars, oldest first, standing on the bottom edge.
class ActivityWeekBars : public QWidget {
public:
    ActivityWeekBars(QList<qint64> values, QWidget* parent)
        : QWidget(parent)
        , m_values(std::move(values))
    {
        setFixedHeight(kActivityWeekHeight);
        setMinimumWidth(60);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Without this return an empty list would make max_element yield the end iterator, which
        // must not be dereferenced, and the bar width below would divide by zero.
        if (m_values.isEmpty()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The largest day sets the scale, so bars compare days within this week and say nothing
        // about absolute numbers. The floor of 1 keeps the division below defined when every day
        // is zero.
        const qint64 scale =
            std::max<qint64>(*std::max_element(m_values.cbegin(), m_values.cend()), 1);
        const double spacing = 3.0;
        // The width of one bar after the gaps are taken off. Seven days in a width of 200 leave
        // 200 - 6 * 3 = 182, so each bar is 26 wide.
        const double share =
            (width() - spacing * static_cast<double>(m_values.size() - 1)) / m_values.size();
        for (qsizetype index = 0; index < m_values.size(); ++index) {
            const qint64 value = m_values[index];
            // With a largest day of 120, a day of 60 gets 36 * 60 / 120 = 18, while a day of 2
            // would get 0.6 and is raised to 3 to stay visible. A day of zero gets the same 3, so
            // the colour chosen below is what tells it from a small day.
            const double barHeight =
                value > 0 ? std::max(3.0, kActivityWeekHeight * static_cast<double>(value) /
                                              static_cast<double>(scale))
                          : 3.0;
            QColor color = kActivityGreen;
            color.setAlphaF(0.7);
            painter.setBrush(value > 0 ? color : activityQuaternary(palette()));
            // Each step is one bar and one gap: with bars 26 wide, the third one starts at 2 * 29
            // = 58.
            const double left = static_cast<double>(index) * (share + spacing);
            // Widget coordinates grow downwards, so the top is the height less the bar's length;
            // that puts every bar on the bottom edge.
            painter.drawRoundedRect(QRectF(left, height() - barHeight, share, barHeight), 2, 2);
        }
    }

private:
    const QList<qint64> m_values;
};

// The common frame of the four cards. The card's id becomes the object name, so the panel can be
// found by the same string that selects it. Callers put their own symbol header in first.
kit::CardPanel* activityPanel(const QString& id, QWidget* parent)
{
    auto* panel = new kit::CardPanel(QString(), parent);
    panel->setObjectName(id);
    panel->contentLayout()->setSpacing(6);
    return panel;
}

// Shows three counts side by side and, where it can be computed, the acceptance rate.
// Conversations alone are enough to offer this card, so both line counts can be zero here.
QWidget* todayActivityCard(const CursorUsageData& data, QWidget* parent)
{
    kit::CardPanel* panel = activityPanel(QStringLiteral("todayActivity"), parent);
    QVBoxLayout* layout = panel->contentLayout();
    const QPalette& pal = panel->palette();
    QHBoxLayout* header =
        kit::symbolHeaderRow(QStringLiteral("chart.bar.fill"), 12, kActivityGreen,
                             QStringLiteral("Today's Activity"), QFont::Medium, panel);
    if (data.primaryModel) {
        header->addWidget(kit::textLabel(cursorShortModelName(*data.primaryModel),
                                         kit::caption2Font(), kit::secondaryText(pal), panel));
    }
    layout->addLayout(header);
    const qint64 accepted = data.todayStats.acceptedLines();
    const qint64 suggested = data.todayStats.suggestedLines();
    auto* figures = new QHBoxLayout();
    // The gaps come from addFigureGap; spacing on the row would be added on top of them.
    figures->setSpacing(0);
    figures->addLayout(activityFigure(accepted, QStringLiteral("Lines accepted"), panel));
    addFigureGap(*figures);
    figures->addLayout(activityFigure(suggested, QStringLiteral("Lines suggested"), panel));
    addFigureGap(*figures);
    figures->addLayout(
        activityFigure(data.todayConversations.size(), QStringLiteral("Conversations"), panel));
    layout->addLayout(figures);
    // Guards the division as well as the row: with nothing suggested there is no rate to show.
    if (suggested > 0) {
        // Multiplying before dividing keeps the result from collapsing to 0, and integer division
        // drops the fraction. So 149 of 299 gives 14900 / 299 = 49, not 50, and is shown in orange
        // because the colour changes at 50.
        const qint64 rate = accepted * 100 / suggested;
        auto* row = new QHBoxLayout();
        row->addWidget(kit::textLabel(QStringLiteral("Acceptance rate"), kit::caption2Font(),
                                      kit::tertiaryText(pal), panel));
        row->addStretch(1);
        QLabel* value =
            kit::textLabel(QString::number(rate) + u'%', kit::caption2Font(QFont::Medium),
                           rate >= 50 ? kActivityGreen : kActivityOrange, panel);
        value->setObjectName(QStringLiteral("acceptanceRate"));
        row->addWidget(value);
        layout->addLayout(row);
    }
    return panel;
}

// Shows one percentage twice, as a bar and as a number, over the lines added by each source.
QWidget* attributionCard(const CursorUsageData& data, QWidget* parent)
{
    kit::CardPanel* panel = activityPanel(QStringLiteral("aiAttribution"), parent);
    QVBoxLayout* layout = panel->contentLayout();
    const QPalette& pal = panel->palette();
    const auto& attribution = data.recentAttribution;
    QHBoxLayout* header =
        kit::symbolHeaderRow(QStringLiteral("cpu"), 12, kActivityGreen,
                             QStringLiteral("AI Code Attribution"), QFont::Medium, panel);
    header->addWidget(
        kit::textLabel(QString::number(attribution.commitCount) + QStringLiteral(" commits"),
                       kit::caption2Font(), kit::secondaryText(pal), panel));
    layout->addLayout(header);
    layout->addWidget(new ActivityShareBar(attribution.aiPercentage, panel));
    auto* share = new QHBoxLayout();
    share->addWidget(kit::textLabel(QStringLiteral("AI-written code"), kit::caption2Font(),
                                    kit::tertiaryText(pal), panel));
    share->addStretch(1);
    // Converting NaN or infinity to an integer is undefined behaviour, so such a value becomes 0
    // here, which matches the empty bar above.
    const double percent = std::isfinite(attribution.aiPercentage) ? attribution.aiPercentage : 0;
    // The fraction is cut off, not rounded: 66.9 is shown as 66%.
    QLabel* value =
        kit::tabularTextLabel(QString::number(static_cast<qint64>(std::trunc(percent))) + u'%',
                              kit::caption2Font(QFont::DemiBold), kActivityGreen, panel);
    value->setObjectName(QStringLiteral("aiPercentage"));
    share->addWidget(value);
    layout->addLayout(share);
    auto* lines = new QHBoxLayout();
    lines->setSpacing(12);
    // Appends one label and its count to `lines`, so the order of the calls below is the order on
    // screen. It captures locals by reference and must not be kept beyond this function.
    const auto pair = [&](const QString& label, qint64 added) {
        auto* item = new QHBoxLayout();
        item->setSpacing(3);
        item->addWidget(kit::textLabel(label, activityPointFont(9), kit::tertiaryText(pal), panel));
        item->addWidget(kit::tabularTextLabel(u'+' + QString::number(added),
                                              activityPointFont(9, QFont::Medium),
                                              kit::secondaryText(pal), panel));
        lines->addLayout(item);
    };
    pair(QStringLiteral("Tab"), attribution.tabLinesAdded);
    pair(QStringLiteral("Composer"), attribution.composerLinesAdded);
    pair(QStringLiteral("Human"), attribution.humanLinesAdded);
    // Takes up the spare width, so the pairs stay together on the left.
    lines->addStretch(1);
    layout->addLayout(lines);
    return panel;
}

QWidget* weeklyLinesCard(const CursorUsageData& data, QWidget* parent)
{
    kit::CardPanel* panel = activityPanel(QStringLiteral("weeklyLines"), parent);
    QVBoxLayout* layout = panel->contentLayout();
    layout->addLayout(kit::symbolHeaderRow(QStringLiteral("calendar"), 12, kActivityGreen,
                                           QStringLiteral("Lines Accepted (7 days)"), QFont::Medium,
                                           panel));
    QList<qint64> values;
    auto* labels = new QHBoxLayout();
    // Equals the gap between bars in ActivityWeekBars. With the equal stretch given to each label,
    // this keeps the labels under their bars, so change both values together.
    labels->setSpacing(3);
    // One pass fills the values and the labels, so a bar and the label at the same position belong
    // to the same day. Nothing is sorted here: the bars appear in the order of `weekStats`, which
    // has to be oldest first.
    for (const auto& day : data.weekStats) {
        values.append(day.acceptedLines());
        // A date that cannot be read gives an empty text, but the label is still added and holds
        // its column, so the later labels do not shift to the wrong bars.
        QLabel* label = kit::textLabel(cursorWeekdayLabel(day.date), activityPointFont(8),
                                       kit::tertiaryText(panel->palette()), panel);
        label->setAlignment(Qt::AlignHCenter);
        labels->addWidget(label, 1);
    }
    layout->addWidget(new ActivityWeekBars(values, panel));
    layout->addLayout(labels);
    return panel;
}

// Lists the first few conversations in the order of the data, with a closing line for the rest.
QWidget* conversationsCard(const CursorUsageData& data, QWidget* parent)
{
    kit::CardPanel* panel = activityPanel(QStringLiteral("conversations"), parent);
    QVBoxLayout* layout = panel->contentLayout();
    const QPalette& pal = panel->palette();
    QHBoxLayout* header =
        kit::symbolHeaderRow(QStringLiteral("bubble.left.and.bubble.right"), 12, kActivityGreen,
                             QStringLiteral("Today's Conversations"), QFont::Medium, panel);
    // Counts all of today's conversations, not just the rows shown below.
    header->addWidget(kit::textLabel(QString::number(data.todayConversations.size()),
                                     kit::captionFont(QFont::DemiBold), kit::secondaryText(pal),
                                     panel));
    layout->addLayout(header);
    // The type is spelled out because std::min needs both arguments to have one type, and the list
    // size and the int constant differ.
    const qsizetype shown =
        std::min<qsizetype>(data.todayConversations.size(), kActivityConversationRows);
    for (qsizetype index = 0; index < shown; ++index) {
        const auto& conversation = data.todayConversations[index];
        auto* row = new QHBoxLayout();
        row->setContentsMargins(0, 2, 0, 2);
        auto* text = new QVBoxLayout();
        text->setSpacing(1);
        // The fallback covers a missing name; a name that is present but empty is shown as it is.
        QLabel* name = kit::textLabel(conversation.name.value_or(QStringLiteral("Unnamed")),
                                      kit::caption2Font(QFont::Medium),
                                      pal.color(QPalette::WindowText), panel);
        name->setObjectName(QStringLiteral("conversationName"));
        name->setMinimumWidth(1); // long names are cut, never widen the card
        text->addWidget(name);
        auto* facts = new QHBoxLayout();
        facts->setSpacing(6);
        if (conversation.mode) {
            facts->addWidget(kit::textLabel(*conversation.mode, activityPointFont(9),
                                            kit::secondaryText(pal), panel));
        }
        if (conversation.model) {
            facts->addWidget(kit::textLabel(cursorShortModelName(*conversation.model),
                                            activityPointFont(9), kit::tertiaryText(pal), panel));
        }
        // Keeps the mode and the model on the left, whichever of them is present.
        facts->addStretch(1);
        text->addLayout(facts);
        // The stretch gives the text all the spare width, which pushes the line count to the right
        // edge.
        row->addLayout(text, 1);
        // A conversation that added no lines gets no count, rather than a "+0".
        if (conversation.totalLinesAdded >= 1) {
            row->addWidget(
                kit::tabularTextLabel(u'+' + QString::number(conversation.totalLinesAdded),
                                      kit::caption2Font(), kActivityGreen, panel));
        }
        layout->addLayout(row);
        // Dividers stand between rows and not after the last: three rows get two.
        if (index + 1 < shown) {
            layout->addWidget(kit::detailDivider(panel));
        }
    }
    // Seven conversations give five rows and "+2 more"; exactly five give no extra line.
    if (data.todayConversations.size() > kActivityConversationRows) {
        QLabel* more =
            kit::textLabel(QStringLiteral("+%1 more")
                               .arg(data.todayConversations.size() - kActivityConversationRows),
                           kit::caption2Font(), kit::tertiaryText(pal), panel);
        more->setObjectName(QStringLiteral("more"));
        layout->addWidget(more);
    }
    return panel;
}

} // namespace

// Settles both which cards appear and their order, since cursorActivityCards walks this list as it
// comes.
QStringList cursorActivityCardIDs(const CursorUsageData& data)
{
    QStringList ids;
    // Any one of the three is enough, so a day with conversations but no lines still gets the
    // card.
    if (data.todayStats.acceptedLines() > 0 || data.todayStats.suggestedLines() > 0 ||
        !data.todayConversations.isEmpty()) {
        ids.append(QStringLiteral("todayActivity"));
    }
    // The commits decide, not the percentage: ten commits with no AI share still get the card.
    if (data.recentAttribution.commitCount > 0) {
        ids.append(QStringLiteral("aiAttribution"));
    }
    // Days being present is enough, even when all are zero; the chart then shows a row of short
    // grey bars.
    if (!data.weekStats.isEmpty()) {
        ids.append(QStringLiteral("weeklyLines"));
    }
    if (!data.todayConversations.isEmpty()) {
        ids.append(QStringLiteral("conversations"));
    }
    return ids;
}

// Compares ids exactly and does not check whether `data` has anything for the card. That test
// belongs to cursorActivityCardIDs, so take the ids from there.
QWidget* cursorActivityCard(const QString& id, const CursorUsageData& data, QWidget* parent)
{
    if (id == QStringLiteral("todayActivity")) {
        return todayActivityCard(data, parent);
    }
    if (id == QStringLiteral("aiAttribution")) {
        return attributionCard(data, parent);
    }
    if (id == QStringLiteral("weeklyLines")) {
        return weeklyLinesCard(data, parent);
    }
    if (id == QStringLiteral("conversations")) {
        return conversationsCard(data, parent);
    }
    return nullptr;
}

// The ids are chosen once, from the data at the time of this call, while the content is built when
// its function runs. A card picked for older data may therefore be filled from newer data; call
// again to get a fresh selection.
QList<core::PopoverCard> cursorActivityCards(CursorUsageViewModel& model)
{
    // The functions below can run long after this call, so they hold a copy of this guarded
    // pointer instead of the reference. It turns null when the view model is destroyed, and the
    // content is then null too.
    const QPointer<CursorUsageViewModel> watched(&model);
    // Works in two stages: this call fixes the id, and the function it returns builds the widget
    // once a parent is known.
    const auto content = [watched](const QString& id) -> core::CardContent {
        return [watched, id](QWidget* parent) -> QWidget* {
            return watched ? cursorActivityCard(id, watched->usageData(), parent) : nullptr;
        };
    };
    QList<core::PopoverCard> cards;
    for (const QString& id : cursorActivityCardIDs(model.usageData())) {
        core::PopoverCard card;
        card.id = id;
        if (id == QStringLiteral("todayActivity")) {
            card.title = QStringLiteral("Today's Activity");
            card.icon = QStringLiteral("chart.bar.fill");
            card.content = content(id);
        } else if (id == QStringLiteral("aiAttribution")) {
            card.title = QStringLiteral("AI Code Attribution");
            card.icon = QStringLiteral("cpu");
            card.content = content(id);
        } else if (id == QStringLiteral("weeklyLines")) {
            card.title = QStringLiteral("Lines Accepted");
            card.icon = QStringLiteral("calendar");
            card.content = content(id);
        } else {
            // This branch takes every id not named above, at present "conversations" alone. A new
            // id without its own branch would get this title and switch.
            card.title = QStringLiteral("Today's Conversations");
            card.icon = QStringLiteral("bubble.left.and.bubble.right");
            card.content = content(id);
            // The first function reads the setting and the second writes it. Once the view model
            // is gone the switch reads as off and writes do nothing.
            card.detailsSwitch =
                core::CardSwitch{[watched] { return watched && watched->showTokenDetails(); },
                                 [watched](bool on) {
                                     if (watched) {
                                         watched->setShowTokenDetails(on);
                                     }
                                 }};
        }
        cards.append(card);
    }
    return cards;
}

// Looks for known words anywhere in the name, with case taken into account, so prefixes and
// version suffixes do not matter.
QString cursorShortModelName(const QString& name)
{
    // A claude name with none of the three words goes on to the checks below: "vendor/claude-next"
    // ends up as "claude-next".
    if (name.contains(QStringLiteral("claude"))) {
        if (name.contains(QStringLiteral("opus"))) {
            return QStringLiteral("Opus");
        }
        if (name.contains(QStringLiteral("sonnet"))) {
            return QStringLiteral("Sonnet");
        }
        if (name.contains(QStringLiteral("haiku"))) {
            return QStringLiteral("Haiku");
        }
    }
    // The first match wins, so a longer needle must stand before one it contains: "gpt-4o-mini"
    // would become "GPT-4" if those two rows were swapped. For the same reason "gpt-5-codex" gives
    // "GPT-5", not "Codex".
    static const QList<QPair<QString, QString>> kFamilies{
        {QStringLiteral("gpt-5"), QStringLiteral("GPT-5")},
        {QStringLiteral("gpt-4o"), QStringLiteral("GPT-4o")},
        {QStringLiteral("gpt-4"), QStringLiteral("GPT-4")},
        {QStringLiteral("o1"), QStringLiteral("o1")},
        {QStringLiteral("o3"), QStringLiteral("o3")},
        {QStringLiteral("codex"), QStringLiteral("Codex")},
        {QStringLiteral("gemini"), QStringLiteral("Gemini")},
    };
    for (const auto& [needle, label] : kFamilies) {
        if (name.contains(needle)) {
            return label;
        }
    }
    // Without a slash the last section is the whole name, so an unknown model is shown unchanged.
    return name.section(u'/', -1);
}

QString cursorWeekdayLabel(const QString& day)
{
    const QDate date = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) {
        return {};
    }
    // A short name with fewer than two characters is returned whole, since left() does not read
    // past the end.
    return QLocale().toString(date, QStringLiteral("ddd")).left(2);
}

} // namespace quillmere::ui::popover
