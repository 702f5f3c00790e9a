#include "ui/popover/AggregateClaudeView.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "history/DailyUsageHistory.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/pool/ClaudePoolAccount.h"
#include "sync/OtherMacAccountsService.h"
#include "ui/forecast/PastWeeksRow.h"
#include "ui/forecast/WeekVsUsualChart.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/DailyUsageChart.h"
#include "ui/kit/MeterBar.h"
#include "ui/popover/ClaudeLimitResetCard.h"
#include "widgets/contract/NumberTexts.h"

#include <QGridLayout>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

namespace quillmere::ui::popover {

using AggregateClaude::Card;
using AggregateClaude::LimitCard;
using AggregateClaude::Settings;
using AggregateClaude::TokenDetail;

namespace {

constexpr int kTickMilliseconds = 60 * 1000;

// The settings the page reads, and those it only redraws for.
const QSet<QString> kObservedKeys = {
    QStringLiteral("QM.claude.showSonnetWeekly"), QStringLiteral("QM.claude.showWeeklyPace"),
    QStringLiteral("QM.claude.showLimitResets"),  QStringLiteral("QM.showForecast"),
    QStringLiteral("QM.claude.popoverDecimals"),  QStringLiteral("QM.pacing.targetCeiling"),
    QStringLiteral("QM.pacing.workHoursEnabled"), QStringLiteral("QM.showRemainingPercentage"),
    QStringLiteral("QM.claude.showTokenDetails"),
};

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QString tokenCount(qint64 count)
{
    return count >= 1000000
               ? QString::number(static_cast<double>(count) / 1e6, 'f', 1) + QLatin1Char('M')
           : count >= 1000
               ? QString::number(static_cast<double>(count) / 1e3, 'f', 1) + QLatin1Char('K')
               : QString::number(count);
}

QString dollars(double cost)
{
    return QLatin1Char('$') + QString::number(cost, 'f', 2);
}

} // namespace

AggregateClaudeSource AggregateClaudeView::sourceOf(app::AppViewModel& model)
{
    AggregateClaudeSource source;
    source.accounts = [&model](base::Instant now, const app::AppViewModel::RemoteDays& days) {
        return model.claudePoolAccounts(now, days);
    };
    source.tokenData = [&model](base::Instant now) { return model.combinedClaudeTokenData(now); };
    source.showTokenDetails = [&model] {
        const auto* claude = dynamic_cast<const providers::claude::ClaudeUsageViewModel*>(
            model.provider(core::ToolID::Claude));
        return !claude || claude->showTokenDetails();
    };
    return source;
}

AggregateClaudeView::AggregateClaudeView(app::AppViewModel& model, base::Clock& clock,
                                         base::Preferences& preferences, CardStackPlace place,
                                         QWidget* parent)
    : AggregateClaudeView(sourceOf(model), clock, preferences, std::move(place), parent)
{
    connect(&model, &app::AppViewModel::secondaryAccountsChanged, this,
            &AggregateClaudeView::scheduleRebuild);
    connect(&model.otherMacs(), &sync::OtherMacAccountsService::accountsChanged, this,
            &AggregateClaudeView::scheduleRebuild);
    if (auto* claude = dynamic_cast<providers::claude::ClaudeUsageViewModel*>(
            model.provider(core::ToolID::Claude))) {
        claude->observeDisplayChanges(this, [this] { scheduleRebuild(); });
    }
}

AggregateClaudeView::AggregateClaudeView(AggregateClaudeSource source, base::Clock& clock,
                                         base::Preferences& preferences, CardStackPlace place,
                                         QWidget* parent)
    : QWidget(parent)
    , m_source(std::move(source))
    , m_clock(clock)
    , m_preferences(preferences)
    , m_place(std::move(place))
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    m_tick.setInterval(kTickMilliseconds);
    connect(&m_tick, &QTimer::timeout, this, &AggregateClaudeView::rebuild);
    m_tick.start();
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &AggregateClaudeView::rebuild);
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        if (kObservedKeys.contains(key)) {
            scheduleRebuild();
        }
    });
    rebuild();
}

void AggregateClaudeView::scheduleRebuild()
{
    // A card's own switch writes its setting while its click is handled: the stack is
    // replaced on the next turn, never under that click.
    m_pending.start();
}

bool AggregateClaudeView::preference(const QString& key, bool fallback) const
{
    return m_preferences.boolValue(key).value_or(fallback);
}

Settings AggregateClaudeView::settings() const
{
    Settings settings;
    settings.showsDecimals = preference(QStringLiteral("QM.claude.popoverDecimals"), true);
    settings.showForecast = preference(QStringLiteral("QM.showForecast"), true);
    settings.showRemaining = preference(QStringLiteral("QM.showRemainingPercentage"), false);
    settings.showTokenDetails = !m_source.showTokenDetails || m_source.showTokenDetails();
    return settings;
}

void AggregateClaudeView::rebuild()
{
    m_pending.stop();
    const base::Instant now = m_clock.now();
    const QList<providers::claude::ClaudePoolAccount> accounts =
        m_source.accounts ? m_source.accounts(now, m_remoteDays)
                          : QList<providers::claude::ClaudePoolAccount>();
    const std::optional<providers::claude::ParseResult> tokens =
        m_source.tokenData ? m_source.tokenData(now) : std::nullopt;
    m_page = AggregateClaude::page(accounts, tokens, settings(), now);
    if (m_stack) {
        m_stack->hide();
        m_stack->deleteLater();
    }
    m_stack =
        new PopoverCardStack(core::ToolID::Claude, stackCards(), m_preferences, m_place, this);
    m_layout->addWidget(m_stack);
}

QList<PopoverCard> AggregateClaudeView::stackCards()
{
    QList<PopoverCard> cards;
    const QPointer<AggregateClaudeView> self(this);
    for (const Card& card : m_page.cards) {
        PopoverCard entry;
        entry.id = card.id;
        entry.title = card.title;
        entry.icon = card.icon;
        if (card.ownSwitchKey) {
            const QString key = *card.ownSwitchKey;
            entry.ownSwitch =
                CardSwitch{[self, key] { return self && self->preference(key, true); },
                           [self, key](bool on) {
                               if (self) {
                                   self->m_preferences.setBool(key, on);
                               }
                           }};
        }
        if (card.detailsSwitch) {
            const bool on = *card.detailsSwitch;
            entry.detailsSwitch = CardSwitch{[on] { return on; }, [](bool) {}};
        }
        entry.content = [self, card](QWidget* parent) -> QWidget* {
            return self ? self->cardContent(card, parent) : nullptr;
        };
        if (card.mergeCardID) {
            // Merged with the pace card, the usual card carries both.
            entry.merge =
                PopoverCard::Merge{*card.mergeCardID, [self](QWidget* parent) -> QWidget* {
                                       if (!self) {
                                           return nullptr;
                                       }
                                       auto* both = new QWidget(parent);
                                       auto* layout = new QVBoxLayout(both);
                                       layout->setContentsMargins(0, 0, 0, 0);
                                       layout->setSpacing(8);
                                       layout->addWidget(self->paceContent(both));
                                       layout->addWidget(self->usualContent(both));
                                       return both;
                                   }};
        }
        cards.append(entry);
    }
    return cards;
}

QWidget* AggregateClaudeView::cardContent(const Card& card, QWidget* parent) const
{
    if (m_page.limitCards.contains(card.id)) {
        return limitContent(card.id, parent);
    }
    if (card.id == u"limitReset") {
        return new ClaudeLimitResetCard(m_page.resetGroups, std::nullopt, m_clock.now(), parent);
    }
    if (card.id == u"weeklyBreakdown") {
        return breakdownContent(parent);
    }
    if (card.id == u"usageRate") {
        return paceContent(parent);
    }
    if (card.id == u"weekVsUsual") {
        return usualContent(parent);
    }
    if (card.id == u"dailyUsage") {
        return dailyContent(parent);
    }
    if (card.id == u"tokenUsage") {
        return tokenContent(parent);
    }
    if (card.id == u"topSessions") {
        return sessionsContent(parent);
    }
    return nullptr;
}

QWidget* AggregateClaudeView::limitContent(const QString& cardID, QWidget* parent) const
{
    const LimitCard& card = m_page.limitCards[cardID];
    kit::MeterBarContent bar = card.bar;
    if (card.pace) {
        bar.detailText = card.pace->forecastText(
            preference(QStringLiteral("QM.showRemainingPercentage"), false));
    }
    auto* panel = new kit::CardPanel(QString(), parent);
    panel->contentLayout()->addWidget(new kit::MeterBar(bar, panel));
    return panel;
}

QWidget* AggregateClaudeView::breakdownContent(QWidget* parent) const
{
    auto* panel = new kit::CardPanel(QStringLiteral("Usage by Product"), parent);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(3);
    const QPalette& pal = panel->palette();
    int line = 0;
    for (const providers::claude::ClaudeWeeklyBreakdown::Row& row : m_page.breakdown) {
        grid->addWidget(textLabel(row.display_name.value_or(QString()), kit::captionFont(),
                                  pal.color(QPalette::WindowText), panel),
                        line, 0);
        QString share = widgets::formatPercentText(false, row.percent.value_or(0.0));
        if (row.percent_of_limit) {
            share += QStringLiteral(" · ") +
                     widgets::formatPercentText(false, *row.percent_of_limit) +
                     QStringLiteral(" of limit");
        }
        grid->addWidget(textLabel(share, kit::captionFont(), kit::secondaryText(pal), panel), line,
                        1, Qt::AlignRight);
        ++line;
    }
    panel->contentLayout()->addLayout(grid);
    return panel;
}

QWidget* AggregateClaudeView::paceContent(QWidget* parent) const
{
    auto* panel = new kit::CardPanel(QStringLiteral("Pace"), parent);
    if (!m_page.pace || m_page.pace->history.snapshots.isEmpty()) {
        return panel;
    }
    const double latest = m_page.pace->history.snapshots.last().value;
    QString text =
        widgets::formatTrendPercent(true, latest) + QStringLiteral(" against an even pace");
    if (m_page.pace->windowLabel) {
        text = *m_page.pace->windowLabel + QStringLiteral(": ") + text;
    }
    panel->contentLayout()->addWidget(
        textLabel(text, kit::captionFont(), kit::secondaryText(panel->palette()), panel));
    return panel;
}

QWidget* AggregateClaudeView::usualContent(QWidget* parent) const
{
    auto* panel = new kit::CardPanel(QString(), parent);
    if (!m_page.usual) {
        return panel;
    }
    if (m_page.usual->week) {
        auto* title = textLabel(QStringLiteral("Week vs Usual"), kit::captionFont(QFont::Medium),
                                panel->palette().color(QPalette::WindowText), panel);
        panel->contentLayout()->addWidget(
            new forecast::WeekVsUsualChart(*m_page.usual->week, title, 90, panel));
    }
    if (m_page.usual->pastWeeks) {
        panel->contentLayout()->addWidget(
            new forecast::PastWeeksRow(*m_page.usual->pastWeeks, true, panel));
    }
    return panel;
}

QWidget* AggregateClaudeView::dailyContent(QWidget* parent) const
{
    auto* chart = new kit::DailyUsageChart(m_preferences, m_clock, parent);
    chart->setHistory(history::DailyUsageHistory::displayOnly(
        m_page.daily, history::DailyUsageMeasurement::QuotaContribution, m_clock.now()));
    chart->setAccentColor(kit::paceColor(true));
    chart->setShowsProviderResetHistory(true);
    chart->setTitle(QStringLiteral("Daily Usage"));
    chart->setChartHeight(52);
    return chart;
}

QWidget* AggregateClaudeView::tokenContent(QWidget* parent) const
{
    auto* panel = new kit::CardPanel(QStringLiteral("Token Usage"), parent);
    if (!m_page.tokens) {
        return panel;
    }
    const TokenDetail& tokens = *m_page.tokens;
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(3);
    const QPalette& pal = panel->palette();
    const QStringList headers = {QString(), QStringLiteral("Input"), QStringLiteral("Output"),
                                 tokens.thirdColumnTitle, QStringLiteral("Cost")};
    for (int column = 0; column < headers.size(); ++column) {
        grid->addWidget(
            textLabel(headers[column], kit::caption2Font(), kit::tertiaryText(pal), panel), 0,
            column, Qt::AlignRight);
    }
    int line = 1;
    const auto addPeriod = [&](const QString& name, const widgets::WidgetTokenPeriod& period) {
        const QStringList cells = {name, tokenCount(period.input), tokenCount(period.output),
                                   tokenCount(period.cache), dollars(period.cost)};
        for (int column = 0; column < cells.size(); ++column) {
            grid->addWidget(textLabel(cells[column], kit::caption2Font(),
                                      pal.color(QPalette::WindowText), panel),
                            line, column, column == 0 ? Qt::AlignLeft : Qt::AlignRight);
        }
        ++line;
    };
    addPeriod(QStringLiteral("Today"), tokens.today);
    if (tokens.last7) {
        addPeriod(QStringLiteral("Last 7 Days"), *tokens.last7);
    }
    addPeriod(QStringLiteral("This Month"), tokens.month);
    if (tokens.last30) {
        addPeriod(QStringLiteral("Last 30 Days"), *tokens.last30);
    }
    panel->contentLayout()->addLayout(grid);
    if (tokens.model) {
        panel->contentLayout()->addWidget(textLabel(QStringLiteral("Model: ") + *tokens.model,
                                                    kit::caption2Font(), kit::secondaryText(pal),
                                                    panel));
    }
    return panel;
}

QWidget* AggregateClaudeView::sessionsContent(QWidget* parent) const
{
    auto* panel = new kit::CardPanel(QStringLiteral("Top Sessions"), parent);
    if (!m_page.topSessions) {
        return panel;
    }
    std::optional<widgets::WidgetTopSessions> lists = m_page.topSessions->published;
    if (!lists) {
        lists = AggregateClaude::topSessions(m_page.topSessions->sessions,
                                             m_page.topSessions->allTimeSessions, m_clock.now());
    }
    if (!lists) {
        return panel;
    }
    const QList<widgets::WidgetSessionRow>& rows =
        lists->today.isEmpty() ? lists->all : lists->today;
    const QPalette& pal = panel->palette();
    for (const widgets::WidgetSessionRow& row : rows) {
        auto* line = new QHBoxLayout();
        line->addWidget(
            textLabel(row.title.value_or(row.project.value_or(QStringLiteral("Session"))),
                      kit::caption2Font(), pal.color(QPalette::WindowText), panel),
            1);
        line->addWidget(
            textLabel(tokenCount(row.tokens) + QStringLiteral(" · ") + dollars(row.cost),
                      kit::caption2Font(), kit::secondaryText(pal), panel));
        panel->contentLayout()->addLayout(line);
    }
    return panel;
}

} // namespace quillmere::ui::popover
