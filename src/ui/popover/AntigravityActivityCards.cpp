/*
 * Builds the bodies of the Antigravity activity cards and of the quota card as Qt widgets, and
 * computes the figures some of them show. A card id picks one builder, which reads the view
 * model's activity summary or quota state and its current time, and returns a new widget made
 * under the given parent. The calculations by calendar day and the color scale are separate
 * functions that take plain values and create no widgets. No state is kept here between calls, so
 * figures read while a body is built stay as they were until the caller asks for a new one.
 */
#include "ui/popover/AntigravityActivityCards.h"

#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "providers/antigravity/AntigravityActivitySummary.h"
#include "providers/antigravity/AntigravityQuotaTypes.h"
#include "providers/antigravity/AntigravityUsageViewModel.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ShareBar.h"
#include "ui/kit/SymbolHeader.h"
#include "ui/kit/TextLabel.h"
#include "ui/popover/AntigravityUsageView.h"
#include "ui/popover/TokenDetailCard.h"
#include "ui/popover/TopSessionsCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ui::antigravity {
namespace {

using providers::antigravity::AntigravityActivitySummary;
using providers::antigravity::AntigravityUsageViewModel;

// Green is both the accent of these cards and the lowest step of usageColor(), so changing it
// changes both. Blue is used just for the tier badge.
const QColor kAgyCardGreen(52, 199, 89);
const QColor kAgyCardYellow(255, 204, 0);
const QColor kAgyCardOrange(255, 149, 0);
const QColor kAgyCardRed(255, 59, 48);
const QColor kAgyCardBlue(0, 122, 255);
constexpr int kAgyRecentRows = 6;
// Days before today, not the length of the window: with today it makes the 7 days that the "Last 7
// days" label in agyUsageBySource() promises. Change the two together.
constexpr int kAgySourceDays = 6;

// With `monospace` the generic family name replaces the family chosen by kit::pointFont(), while
// size and weight stay. The style hint steers Qt's font matching when that family name can't be
// matched.
QFont agyFont(double points, QFont::Weight weight = QFont::Normal, bool monospace = false)
{
    QFont font = kit::pointFont(points, weight);
    if (monospace) {
        font.setStyleHint(QFont::Monospace);
        font.setFamily(QStringLiteral("monospace"));
    }
    return font;
}

// The text takes `tint` as it is, while the background uses just its red, green and blue at a
// fixed opacity of 0.12.
QLabel* agyBadge(const QString& text, const QColor& tint, QWidget* parent)
{
    QLabel* badge = kit::textLabel(text, agyFont(9, QFont::Medium), tint, parent);
    badge->setObjectName(QStringLiteral("badge"));
    badge->setContentsMargins(6, 2, 6, 2);
    badge->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,0.12); border-radius: 7px;")
                             .arg(tint.red())
                             .arg(tint.green())
                             .arg(tint.blue()));
    return badge;
}

QLabel* agyEstimatedBadge(QWidget* parent)
{
    return agyBadge(QStringLiteral("estimated"), kit::secondaryText(parent->palette()), parent);
}

// Each row of a card is a layout of its own, with no grid shared between rows, so a fixed width is
// what makes the columns line up from row to row.
QLabel* agyFixedLabel(const QString& text, const QFont& font, const QColor& color, int width,
                      Qt::Alignment alignment, QWidget* parent)
{
    QLabel* label = kit::textLabel(text, font, color, parent);
    label->setFixedWidth(width);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

// A share or a count in its column, its digits in cells so that the rows' figures line up.
QLabel* agyFixedFigure(const QString& text, const QFont& font, const QColor& color, int width,
                       QWidget* parent)
{
    QLabel* label = kit::tabularTextLabel(text, font, color, parent);
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QWidget* agyTokenUsage(const AntigravityUsageViewModel& model, QWidget* parent)
{
    // "Today" and the other periods are counted from the view model's time, not from a separate
    // reading of the system clock.
    popover::TokenDetail detail =
        tokenDetail(model.activitySummary(), model.now(), base::Calendar());
    auto* card = new popover::TokenDetailCard(std::move(detail), agyEstimatedBadge(parent), parent);
    card->setObjectName(QStringLiteral("tokenUsage"));
    return card;
}

QWidget* agyTopSessions(AntigravityUsageViewModel& model, base::Preferences& preferences,
                        QWidget* parent)
{
    popover::TopSessionsCard::Content content;
    // The whole session list is handed over, with no cut by date or number at this point.
    content.sessions = model.activitySummary().sessions;
    content.accentColor = kAgyCardGreen;
    // Antigravity's logs give token estimates, not prices.
    content.ranksByTokens = true;
    auto* card =
        new popover::TopSessionsCard(content, preferences, model.clock(), base::Calendar(), parent);
    card->setObjectName(QStringLiteral("topSessions"));
    return card;
}

QWidget* agyUsageBySource(const AntigravityUsageViewModel& model, QWidget* parent)
{
    // symbolHeadedPanel() sets this pointer to the layout of the title row; the label on the right
    // can be added only after that call.
    QHBoxLayout* header = nullptr;
    kit::CardPanel* panel = kit::symbolHeadedPanel(
        QStringLiteral("square.stack.3d.up"), parent->palette().color(QPalette::WindowText),
        QStringLiteral("Usage by Source"), kit::caption2Font(QFont::Medium),
        QStringLiteral("usageBySource"), header, parent);
    const QPalette& pal = panel->palette();
    header->addWidget(kit::textLabel(QStringLiteral("Last 7 days"), kit::caption2Font(),
                                     kit::secondaryText(pal), panel));
    const QList<std::pair<QString, qint64>> totals =
        sourceTotals(model.activitySummary(), model.now());
    qint64 total = 0;
    for (const auto& [source, tokens] : totals) {
        total += tokens;
    }
    // With no tokens at all the divisor is 1 instead of 0, so each share comes out as 0. Otherwise
    // the shares refer to the sum of the listed products: 300 and 100 tokens give 0.75 and 0.25.
    const double denominator = std::max<double>(total, 1.0);
    for (const auto& [source, tokens] : totals) {
        const double share = tokens / denominator;
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        row->addWidget(agyFixedLabel(source, kit::captionFont(), kit::secondaryText(pal), 34,
                                     Qt::AlignLeft, panel));
        // The stretch of 1 gives the bar the width left over by the fixed columns, so the bars of
        // all rows start and end at the same place.
        row->addWidget(new kit::ShareBar(share, 4.0, 6, 3.0, kAgyCardGreen, panel), 1);
        // shareText() is given a percentage, while the bar above takes the fraction: 0.75 goes in
        // here as 75.0.
        QLabel* percent = agyFixedFigure(AntigravityUsageView::shareText(share * 100.0),
                                         kit::captionFont(QFont::Medium),
                                         pal.color(QPalette::WindowText), 38, panel);
        percent->setObjectName(QStringLiteral("share"));
        row->addWidget(percent);
        QLabel* count = agyFixedFigure(widgets::formatTokenCount(tokens), kit::caption2Font(),
                                       kit::tertiaryText(pal), 40, panel);
        count->setObjectName(QStringLiteral("tokens"));
        row->addWidget(count);
        panel->contentLayout()->addLayout(row);
    }
    QLabel* note =
        kit::textLabel(QStringLiteral("Share of estimated tokens, from the conversation logs"),
                       agyFont(9), kit::tertiaryText(pal), panel);
    note->setWordWrap(true);
    panel->contentLayout()->addWidget(note);
    return panel;
}

// A model name can be longer than its column, so the value is an elided label. The value's size is
// copied from the caption font in points, which needs that font to be sized in points:
// pointSizeF() returns -1 for a font sized in pixels.
QWidget* agyStatistic(const QString& value, const QString& label, QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    kit::ElidedLabel* shown =
        kit::elidedTextLabel(value, agyFont(kit::captionFont().pointSizeF(), QFont::DemiBold, true),
                             parent->palette().color(QPalette::WindowText), column);
    shown->setAlignment(Qt::AlignHCenter);
    layout->addWidget(shown);
    QLabel* caption =
        kit::textLabel(label, agyFont(9), kit::tertiaryText(parent->palette()), column);
    caption->setAlignment(Qt::AlignHCenter);
    layout->addWidget(caption);
    return column;
}

// Today's turns and tokens; the latest model and product of all.
QWidget* agyToday(const AntigravityActivitySummary& summary, base::Instant now, QWidget* parent)
{
    QHBoxLayout* header = nullptr;
    kit::CardPanel* panel =
        kit::symbolHeadedPanel(QStringLiteral("clock"), kAgyCardGreen, QStringLiteral("Today"),
                               QStringLiteral("today"), header, parent);
    // From the start of today: all-time figures under the title "Today" would be wrong.
    const base::Instant today = base::Calendar().startOfDay(now);
    const qint64 turnCount = summary.turns(today);
    // tokens() returns a pair: the totals come first, the tokens per model second. Only the totals
    // are needed here.
    const AntigravityActivitySummary::TokenCount tokens = summary.tokens(today).first;
    const QString turns = QString::number(turnCount) +
                          (turnCount == 1 ? QStringLiteral(" turn") : QStringLiteral(" turns"));
    QLabel* count =
        kit::textLabel(turns, kit::caption2Font(), kit::tertiaryText(panel->palette()), panel);
    count->setObjectName(QStringLiteral("turns"));
    header->addWidget(count);
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    row->addWidget(
        agyStatistic(widgets::formatTokenCount(tokens.input + tokens.output + tokens.thinking),
                     QStringLiteral("Est. Tokens"), panel),
        1);
    // This list isn't limited to today, so the card can name a model beside "0 turns". The check
    // must stay, since front() on an empty list is undefined; without any activity the token
    // figure stands alone in the row.
    if (!summary.modelActivities.isEmpty()) {
        const AntigravityActivitySummary::ModelActivity& latest = summary.modelActivities.front();
        row->addWidget(agyStatistic(latest.model, QStringLiteral("Latest"), panel), 1);
        row->addWidget(agyStatistic(latest.source, QStringLiteral("Source"), panel), 1);
    }
    panel->contentLayout()->addLayout(row);
    return panel;
}

QWidget* agyRecentActivity(const AntigravityActivitySummary& summary, QWidget* parent)
{
    QHBoxLayout* header = nullptr;
    kit::CardPanel* panel = kit::symbolHeadedPanel(
        QStringLiteral("sparkles"), kAgyCardGreen, QStringLiteral("Recent Activity"),
        QStringLiteral("recentActivity"), header, parent);
    header->addWidget(agyEstimatedBadge(panel));
    const QPalette& pal = panel->palette();
    // Takes the leading entries in the order of the summary, without sorting them here. An empty
    // list leaves a panel with just its header.
    const qsizetype shown = std::min<qsizetype>(summary.modelActivities.size(), kAgyRecentRows);
    for (qsizetype i = 0; i < shown; ++i) {
        const AntigravityActivitySummary::ModelActivity& activity = summary.modelActivities[i];
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        row->addWidget(agyFixedLabel(activity.source, agyFont(9, QFont::DemiBold, true),
                                     kAgyCardGreen, 28, Qt::AlignLeft, panel));
        kit::ElidedLabel* model =
            kit::elidedTextLabel(activity.model, agyFont(10, QFont::Medium, true),
                                 pal.color(QPalette::WindowText), panel);
        model->setObjectName(QStringLiteral("model"));
        row->addWidget(model, 1);
        row->addWidget(kit::tabularTextLabel(QString::number(activity.turns) + u'x',
                                             kit::caption2Font(), kit::secondaryText(pal), panel));
        row->addWidget(kit::tabularTextLabel(widgets::formatTokenCount(activity.estimatedTokens),
                                             kit::caption2Font(QFont::Medium),
                                             pal.color(QPalette::WindowText), panel));
        panel->contentLayout()->addLayout(row);
    }
    return panel;
}

QWidget* agyModelUsage(const AntigravityUsageViewModel& model, QWidget* parent)
{
    namespace AgyTypes = providers::antigravity::AntigravityQuotaTypes;
    QHBoxLayout* header = nullptr;
    kit::CardPanel* panel = kit::symbolHeadedPanel(QStringLiteral("chart.bar"), kAgyCardGreen,
                                                   QStringLiteral("Model Usage"),
                                                   QStringLiteral("modelUsage"), header, parent);
    if (const std::optional<QString>& tier = model.quotaState().tier) {
        header->addWidget(agyBadge(*tier, kAgyCardBlue, panel));
    }
    const QPalette& pal = panel->palette();
    // Without a stored value the card shows the used share.
    const bool remaining =
        model.preferences().boolValue(QStringLiteral("QM.showRemainingPercentage")).value_or(false);
    const base::Instant now = model.now();
    for (const AgyTypes::UsageRow& usage : AgyTypes::usageRows(model.quotaState().modelQuotas)) {
        // Must come before front() below, which needs at least one item. Percentage and reset time
        // are both read from that first item; the other items of the row don't affect them.
        if (usage.items.isEmpty()) {
            continue;
        }
        const providers::GeminiModelQuota& first = usage.items.front();
        const double used = first.usedPercent;
        // 30 percent used is shown as 70 left. Usage above 100 is held at 0 left instead of
        // turning negative.
        const double shown = remaining ? std::max(100.0 - used, 0.0) : used;
        auto* entry = new QWidget(panel);
        entry->setObjectName(QStringLiteral("usageRow"));
        auto* column = new QVBoxLayout(entry);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        auto* line = new QHBoxLayout();
        line->setSpacing(5);
        kit::ElidedLabel* title = kit::elidedTextLabel(
            usage.title, agyFont(10, QFont::Medium, true), pal.color(QPalette::WindowText), entry);
        line->addWidget(title, 1);
        if (usage.models.size() >= 2) {
            line->addWidget(
                kit::textLabel(QString::number(usage.models.size()) + QStringLiteral(" models"),
                               agyFont(9), kit::tertiaryText(pal), entry));
        }
        // The color follows the used share even when the text shows what is left: at 92 percent
        // used the text is about the remaining 8 but is red, where usageColor(8) would be green.
        QLabel* percent =
            kit::textLabel(AntigravityUsageView::shareText(shown) +
                               (remaining ? QStringLiteral(" left") : QString()),
                           agyFont(10, QFont::DemiBold, true), usageColor(used), entry);
        percent->setObjectName(QStringLiteral("percent"));
        line->addWidget(percent);
        // A reset time that is missing, already past or equal to now adds no text.
        if (first.resetTime && *first.resetTime > now) {
            line->addWidget(
                kit::textLabel(first.resetText(now), agyFont(9), kit::tertiaryText(pal), entry));
        }
        column->addLayout(line);
        // The bar takes a fraction, so 70 becomes 0.7; a negative percentage is drawn as 0.
        column->addWidget(
            new kit::ShareBar(std::max(shown, 0.0) / 100.0, 0.0, 4, 2.0, usageColor(used), entry));
        // Same threshold as the "models" count above, so a row that shows a count also names the
        // models behind it.
        if (usage.models.size() >= 2) {
            entry->setToolTip(usage.models.join(QStringLiteral(", ")));
        }
        panel->contentLayout()->addWidget(entry);
    }
    return panel;
}

} // namespace

// An unknown id gets the "Model Usage" title here, whereas activityCardContent() returns nullptr
// for it, so this result can't tell whether an id is valid. The titles and symbols are repeated in
// the panel builders above and need to be changed in both places.
ActivityCard activityCard(const QString& id)
{
    if (id == u"tokenUsage") {
        return {QStringLiteral("Token Usage"), QStringLiteral("number")};
    }
    if (id == u"topSessions") {
        return {QStringLiteral("Top Sessions"), QStringLiteral("list.number")};
    }
    if (id == u"usageBySource") {
        return {QStringLiteral("Usage by Source"), QStringLiteral("square.stack.3d.up")};
    }
    if (id == u"today") {
        return {QStringLiteral("Today"), QStringLiteral("clock")};
    }
    if (id == u"recentActivity") {
        return {QStringLiteral("Recent Activity"), QStringLiteral("sparkles")};
    }
    return {QStringLiteral("Model Usage"), QStringLiteral("chart.bar")};
}

// Ids are compared exactly, including case. `parent` must not be null: several builders read its
// palette before they have a widget of their own.
QWidget* activityCardContent(const QString& id, AntigravityUsageViewModel& model,
                             base::Preferences& preferences, QWidget* parent)
{
    if (id == u"tokenUsage") {
        return agyTokenUsage(model, parent);
    }
    if (id == u"topSessions") {
        return agyTopSessions(model, preferences, parent);
    }
    if (id == u"usageBySource") {
        return agyUsageBySource(model, parent);
    }
    if (id == u"today") {
        return agyToday(model.activitySummary(), model.now(), parent);
    }
    if (id == u"recentActivity") {
        return agyRecentActivity(model.activitySummary(), parent);
    }
    if (id == u"modelUsage") {
        return agyModelUsage(model, parent);
    }
    return nullptr;
}

QList<std::pair<QString, qint64>> sourceTotals(const AntigravityActivitySummary& summary,
                                               base::Instant now)
{
    const base::Calendar calendar;
    // Going back from the start of today makes the window begin at a day boundary, not at the
    // current time of day. At 15:00 on 15 May it starts with 9 May, which gives seven calendar
    // days including today.
    return summary.tokensBySource(calendar.addDays(calendar.startOfDay(now), -kAgySourceDays));
}

// The periods overlap and are each counted on their own from a start time. The calendar comes from
// the caller and decides where days and months begin.
popover::TokenDetail tokenDetail(const AntigravityActivitySummary& summary, base::Instant now,
                                 const base::Calendar& calendar)
{
    const auto period = [&summary](base::Instant since) {
        const AntigravityActivitySummary::TokenCount count = summary.tokens(since).first;
        return popover::TokenPeriod{count.input, count.output, count.thinking, 0.0};
    };
    const base::Instant today = calendar.startOfDay(now);
    const QDate date = calendar.date(now);
    // The first day of the current month in the calendar's own date. On the 1st, this equals
    // `today`, and both periods show the same figures.
    const base::Instant month = calendar.startOfDay(QDate(date.year(), date.month(), 1));
    popover::TokenDetail detail;
    detail.today = period(today);
    detail.month = period(month);
    // Today is one of the days, hence 6 and 29 instead of 7 and 30. On 30 June the two periods
    // start on 24 June and 1 June.
    detail.last7 = period(calendar.addDays(today, -6));
    detail.last30 = period(calendar.addDays(today, -29));
    // Uses the same start as `detail.month`, so the models belong to the month's figure and not to
    // the last 30 days.
    const QHash<QString, qint64> models = summary.tokens(month).second;
    for (auto model = models.constBegin(); model != models.constEnd(); ++model) {
        detail.modelBreakdown.insert(model.key(), model.value());
    }
    detail.footnote = QStringLiteral(
        "Estimated from the conversation text: Antigravity logs no token counts or prices.");
    detail.thirdColumnTitle = QStringLiteral("Thinking");
    detail.showsCost = false;
    return detail;
}

QColor usageColor(double percent)
{
    if (percent < 50.0) {
        return kAgyCardGreen;
    }
    if (percent < 75.0) {
        return kAgyCardYellow;
    }
    return percent < 90.0 ? kAgyCardOrange : kAgyCardRed;
}

} // namespace quillmere::ui::antigravity
