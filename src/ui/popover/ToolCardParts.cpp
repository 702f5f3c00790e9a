/*
 * Builds the shared pieces of a tool's usage view: two history cards, the column they stack in,
 * the column of the empty state and the refresh footer. A caller asks ids() which cards are due,
 * then card() for the one it wants; the card carries a closure that makes the chart widget later,
 * once a parent is known. The id strings are written out again in ids(), card() and the two
 * builders, so they have to change together.
 */
#include "ui/popover/ToolCardParts.h"

#include "base/Clock.h"
#include "core/UsageHistory.h"
#include "history/DailyUsageHistory.h"
#include "system/Symbols.h"
#include "ui/forecast/SessionRateChart.h"
#include "ui/kit/DailyUsageChart.h"
#include "ui/popover/RefreshStatusFooter.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::ui::popover {

QStringList UsageHistoryCards::ids() const
{
    QStringList ids;
    // The clock is read on each call, so the answer can change with time alone, without new data.
    if (core::isRateChartDue(pace, clock.now())) {
        ids.append(QStringLiteral("usageRate"));
    }
    if (history::DailyUsageHistory::hasUsage(daily.entries, daily.displayedMeasurement)) {
        ids.append(QStringLiteral("dailyUsage"));
    }
    return ids;
}

std::optional<core::PopoverCard> UsageHistoryCards::card(const QString& id, QWidget* view) const
{
    const bool isPace = id == u"usageRate";
    if (!isPace && id != u"dailyUsage") {
        return std::nullopt;
    }
    core::PopoverCard card;
    card.id = id;
    card.title = isPace ? QStringLiteral("Pace") : QStringLiteral("Daily Usage");
    card.icon = isPace ? QStringLiteral("waveform.path.ecg") : QStringLiteral("chart.bar.fill");
    // The content runs after this call has returned, so it takes a guarded pointer to the view and
    // a copy of this struct. The copy still refers to the same histories, clock and preferences;
    // the guard keeps a late call from using them once the view is gone.
    const QPointer<QWidget> guard(view);
    const UsageHistoryCards cards = *this;
    card.content = [guard, cards, isPace](QWidget* parent) -> QWidget* {
        if (!guard) {
            return nullptr;
        }
        return isPace ? cards.paceChart(parent) : cards.dailyPanel(parent);
    };
    return card;
}

QWidget* UsageHistoryCards::paceChart(QWidget* parent) const
{
    auto* chart = new forecast::SessionRateChart(pace, accent, std::nullopt, nullptr, 60,
                                                 clock.now(), parent);
    chart->setObjectName(QStringLiteral("usageRate"));
    return chart;
}

QWidget* UsageHistoryCards::dailyPanel(QWidget* parent) const
{
    QWidget* panel = kit::dailyUsagePanel(preferences, clock, daily, accent,
                                          QStringLiteral("Daily Usage"), parent);
    panel->setObjectName(QStringLiteral("dailyUsage"));
    return panel;
}

QVBoxLayout* toolCardColumn(QWidget* view)
{
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return column;
}

QVBoxLayout* emptyStateColumn(QWidget* empty, const QString& symbol, const QColor& color,
                              qreal devicePixelRatio)
{
    auto* layout = new QVBoxLayout(empty);
    layout->setContentsMargins(0, 24, 0, 24);
    layout->setSpacing(8);
    auto* picture = new QLabel(empty);
    picture->setPixmap(system::symbolPixmap(symbol, 24, color, devicePixelRatio));
    picture->setAlignment(Qt::AlignHCenter);
    layout->addWidget(picture);
    return layout;
}

QWidget* toolRefreshFooter(std::optional<base::Instant> lastUpdated,
                           std::optional<base::Instant> nextRefreshAt, base::Clock& clock,
                           QWidget* parent)
{
    RefreshStatus status;
    status.lastUpdated = lastUpdated;
    status.nextRefreshAt = nextRefreshAt;
    return new RefreshStatusFooter(std::move(status), clock, parent);
}

} // namespace quillmere::ui::popover
