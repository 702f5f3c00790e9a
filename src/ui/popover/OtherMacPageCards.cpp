// The cards of an other computer's account page, assembled from what that computer shared.
#include "accounts/AccountPreferences.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ToolID.h"
#include "core/UsageHistory.h"
#include "forecast/UsageVsUsual.h"
#include "model/AppViewModel.h"
#include "model/OtherMacReadings.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/limits/ClaudeWeeklyBreakdown.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "services/ModelVisibilityPreferences.h"
#include "sync/RemoteConversions.h"
#include "ui/automation/AutomationCard.h"
#include "ui/forecast/SessionRateChart.h"
#include "ui/forecast/UsualCard.h"
#include "ui/forecast/WeeklyBreakdownCard.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/DailyUsageChart.h"
#include "ui/popover/AggregateClaudeCards.h"
#include "ui/popover/ClaudeLimitResetCard.h"
#include "ui/popover/HermesUsageCard.h"
#include "ui/popover/OtherMacAccountView.h"
#include "ui/popover/PopoverCardStack.h"
#include "ui/popover/RemoteInfoCards.h"
#include "ui/popover/RemotePageCards.h"
#include "ui/popover/TokenDetailCard.h"
#include "ui/popover/TopSessionsCard.h"
#include "widgets/publisher/AutomationInput.h"

#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

namespace quillmere::ui::popover {

namespace {

using accounts::FlyoutCard;
using sync::OtherMacAccounts;

// These keys name settings held in this computer's preferences, not values the other computer
// shares. Renaming one would orphan the choice already stored under the old name, and the card's
// switch would read as on again.
const QString kSonnetSwitchKey = QStringLiteral("QM.claude.showSonnetWeekly");
const QString kLimitResetSwitchKey = QStringLiteral("QM.claude.showLimitResets");

// Wraps a stored setting as a read/write pair: a key with no stored value reads as on, and a
// change is written straight back. The key is copied into both lambdas, while the preferences are
// held by reference and so must outlive each card that carries the switch.
core::CardSwitch storedSwitch(base::Preferences& preferences, const QString& key)
{
    return core::CardSwitch{
        [&preferences, key] { return preferences.boolValue(key).value_or(true); },
        [&preferences, key](bool on) { preferences.setBool(key, on); }};
}

// Fills only the four fields every card needs. `ownSwitch`, `detailsSwitch`, `hiddenBy` and
// `merge` keep their defaults, so a caller that needs one sets it on the returned card before
// adding it to the list.
core::PopoverCard remoteCard(const QString& id, const QString& title, const QString& icon,
                             core::CardContent content)
{
    core::PopoverCard card;
    card.id = id;
    card.title = title;
    card.icon = icon;
    card.content = std::move(content);
    return card;
}

} // namespace

// Both conditions must hold. With the setting never stored it counts as on, but the result is
// still false when the page's profile hides the Pace card.
bool OtherMacAccountView::drawsForecast() const
{
    return m_model.preferences().boolValue(QStringLiteral("QM.showForecast")).value_or(true) &&
           !hiddenNote(FlyoutCard::Pace);
}

// Makes one card per limit row. `ids` runs parallel to `inputs.limits`, so it must hold at least
// as many entries in the same order; a shorter list would make `ids.at(index)` read out of range.
// Cards are appended without a check for duplicates, which works because this step runs first on
// an empty list.
void OtherMacAccountView::appendLimitCards(QList<core::PopoverCard>& cards,
                                           const PageInputs& inputs, const QStringList& ids) const
{
    const std::optional<widgets::WidgetCardExtras> extras =
        inputs.dashboard ? inputs.dashboard->extras : std::nullopt;
    // Worked out once from the whole account and passed to every row, so all limit cards of one
    // drawing are based on the same limits and the same `now`.
    const providers::claude::UsageLimits usageLimits =
        app::usageLimitsFromRows(m_account, extras, inputs.now);
    base::Preferences& preferences = m_model.preferences();
    LimitChoices choices;
    choices.isStale = inputs.isStale;
    // True in three cases: no extras at all, extras without a limits list, or a list that is
    // present but empty.
    choices.noSharedLimits = !extras || !extras->limits || extras->limits->isEmpty();
    choices.showsDecimals =
        preferences.boolValue(QStringLiteral("QM.claude.popoverDecimals")).value_or(true);
    choices.drawsForecast = drawsForecast();
    // Only these two tools tie their session and weekly cards to the per-account hiding below. For
    // another tool, a row with the same id gets no hidden note.
    const bool claudeOrCodex = m_account.tool.toolID == QLatin1StringView("claude") ||
                               m_account.tool.toolID == QLatin1StringView("codex");
    for (qsizetype index = 0; index < inputs.limits.size(); ++index) {
        const OtherMacAccounts::Limit& row = inputs.limits.at(index);
        const QString& id = ids.at(index);
        // The content is computed here rather than in the builder, so the card shows the state at
        // `inputs.now` however late its widget is made. It moves on only when the page is drawn
        // again.
        const kit::UsageCardContent content =
            limitCardContent(row, usageLimits, choices, inputs.now);
        const bool stale = inputs.isStale;
        // The builder can run after this loop and its `inputs` are gone, so it copies the content,
        // the flag and the id instead of referring to `row`.
        core::PopoverCard card = remoteCard(
            id, row.title, row.icon, [content, stale, id, &preferences](QWidget* parent) {
                auto* panel = new kit::CardPanel(QString(), parent);
                panel->setObjectName(id);
                panel->contentLayout()->addWidget(new kit::UsageCard(content, preferences, panel));
                // The effect sits on the panel, so it dims everything inside it as one, to 0.55.
                // The panel takes ownership of the effect.
                if (stale) {
                    auto* fade = new QGraphicsOpacityEffect(panel);
                    fade->setOpacity(kStaleOpacity);
                    panel->setGraphicsEffect(fade);
                }
                return panel;
            });
        if (id == QLatin1StringView("weeklySonnet")) {
            card.ownSwitch = storedSwitch(preferences, kSonnetSwitchKey);
        }
        if (claudeOrCodex && id == QLatin1StringView("fiveHourSession")) {
            card.hiddenBy = hiddenNote(FlyoutCard::FiveHourSession);
        } else if (claudeOrCodex && id == QLatin1StringView("weeklyLimit")) {
            card.hiddenBy = hiddenNote(FlyoutCard::WeeklyLimit);
        }
        cards.append(card);
    }
}

// The first card with a given id wins here: an info card is skipped if a limit card or an earlier
// info card already uses its id. The cards built later in `pageCards` work the other way round and
// replace what this step added.
void OtherMacAccountView::appendInfoCards(QList<core::PopoverCard>& cards,
                                          const widgets::WidgetCardExtras& extras,
                                          base::Instant now) const
{
    base::Preferences& preferences = m_model.preferences();
    for (const widgets::WidgetInfoCard& info :
         extras.infoCards.value_or(QList<widgets::WidgetInfoCard>())) {
        const bool stored =
            std::any_of(cards.cbegin(), cards.cend(),
                        [&info](const core::PopoverCard& c) { return c.id == info.id; });
        if (stored) {
            continue;
        }
        if (info.id != QLatin1StringView("limitReset")) {
            cards.append(remoteCard(info.id, info.title, info.icon, [info](QWidget* parent) {
                return new RemoteInfoCard(info, parent);
            }));
            continue;
        }
        // A reset card whose groups can't be read, or that has none, is dropped altogether; it
        // does not fall back to the generic info card.
        const auto groups = sync::remoteResetGroups(info);
        if (!groups || groups->isEmpty()) {
            continue;
        }
        // Title and icon are fixed here instead of taken from `info`. The init-capture copies the
        // groups out of the local optional, so the builder holds nothing that ends with this
        // iteration.
        core::PopoverCard card = remoteCard(
            info.id, QStringLiteral("Limit Reset"), QStringLiteral("arrow.counterclockwise.circle"),
            [groups = *groups, now](QWidget* parent) {
                return new ClaudeLimitResetCard(groups, std::nullopt, now, parent);
            });
        card.ownSwitch = storedSwitch(preferences, kLimitResetSwitchKey);
        cards.append(card);
    }
}

// Works in two phases. First it collects candidates: limit cards, then info cards, then the
// specific cards, which replace any earlier one with the same id. Then it describes what was found
// in a `Reading` and lets `RemotePageCards::visibleCards` decide which ids appear and in what
// order. The order of collecting therefore matters only for which card wins an id, not for its
// place on the page.
QList<core::PopoverCard> OtherMacAccountView::pageCards(const PageInputs& inputs) const
{
    base::Preferences& preferences = m_model.preferences();
    base::Clock& clock = m_clock;
    const base::Instant now = inputs.now;
    const QString& toolID = m_account.tool.toolID;
    const QColor accent = pageAccent(m_account.tool);
    const std::optional<widgets::WidgetCardExtras> extras =
        inputs.dashboard ? inputs.dashboard->extras : std::nullopt;
    const widgets::WidgetCardExtras shared = extras.value_or(widgets::WidgetCardExtras{});
    const QStringList ids = sync::remoteCardIDs(inputs.limits);
    const auto weeklyRow =
        std::find_if(inputs.limits.cbegin(), inputs.limits.cend(), [](const auto& row) {
            return row.cardKey == QLatin1StringView("weeklyLimit");
        });
    // Without a weekly row the week counts as current; only a weekly row marked as reset makes
    // this false. It gates the breakdown and automation cards here and is passed on to the final
    // selection.
    const bool weekCurrent = weeklyRow == inputs.limits.cend() || !weeklyRow->isReset;

    QList<core::PopoverCard> cards;
    appendLimitCards(cards, inputs, ids);
    appendInfoCards(cards, shared, now);
    // Keeps at most one card per id among those passed through it, with the latest winning. The
    // move must come after the removal, because the predicate still reads `card.id`.
    const auto replace = [&cards](core::PopoverCard card) {
        cards.removeIf([&card](const core::PopoverCard& held) { return held.id == card.id; });
        cards.append(std::move(card));
    };

    std::optional<automation::AutomationInput> automation;
    if (shared.automation) {
        automation = automation::AutomationInput::fromRemote(*shared.automation);
    }
    if (weekCurrent) {
        // Automation is shown in one place only: inside the breakdown card when there are
        // breakdown rows, otherwise as a card of its own.
        if (shared.breakdown && !shared.breakdown->isEmpty()) {
            QList<providers::claude::ClaudeWeeklyBreakdown::Row> rows;
            for (const widgets::WidgetBreakdownRow& row : *shared.breakdown) {
                rows.append({std::nullopt, row.name, row.share, row.limitShare});
            }
            replace(
                remoteCard(QStringLiteral("weeklyBreakdown"), QStringLiteral("Usage by Product"),
                           QStringLiteral("square.stack.3d.up"),
                           [rows, automation, accent, &preferences](QWidget* parent) {
                               return new forecast::WeeklyBreakdownCard(rows, automation, accent,
                                                                        preferences, parent);
                           }));
        } else if (automation) {
            replace(remoteCard(QStringLiteral("automation"), QStringLiteral("Automation"),
                               QStringLiteral("gearshape.2"),
                               [input = *automation, accent, &preferences](QWidget* parent) {
                                   return new automation::AutomationCard(input, accent, preferences,
                                                                         parent);
                               }));
        }
    }

    // A shared label decides alone: "Weekly" gives true, any other text false. Extras without a
    // label mean the session window. Only when no extras came at all are the account's rows
    // compared to see whether the session matches the week.
    const bool weekly =
        shared.usageRateLabel ? *shared.usageRateLabel == QStringLiteral("Weekly")
        : !extras ? app::usageLimitsFromRows(m_account, extras, now).sessionMatchesWeekly()
                  : false;
    QList<core::UsageSnapshot> points;
    for (const widgets::SparklinePoint& point :
         inputs.sparkline.value_or(QList<widgets::SparklinePoint>())) {
        points.append({point.t, point.v});
    }
    // The window length in seconds: 7 × 86400 = 604800 for the week, 5 × 3600 = 18000 for the
    // session.
    const core::UsageHistory rateHistory =
        core::UsageHistory::displayOnly(points, weekly ? 604800.0 : 18000.0);
    const std::optional<QString> windowLabel =
        weekly ? std::optional<QString>(QStringLiteral("Weekly")) : std::nullopt;
    // Kept in one variable because three places must agree on it: the rate card, the merge offered
    // by the week comparison, and the final `Reading`.
    const bool drawsRate = core::isRateChartDue(rateHistory, now);
    if (drawsRate) {
        core::PopoverCard card =
            remoteCard(QStringLiteral("usageRate"), QStringLiteral("Pace"),
                       QStringLiteral("waveform.path.ecg"),
                       [rateHistory, accent, windowLabel, now](QWidget* parent) {
                           return new forecast::SessionRateChart(rateHistory, accent, windowLabel,
                                                                 nullptr, 60, now, parent);
                       });
        // A hidden note only marks the card. It is still added and can still be returned, so
        // whoever shows the list has to act on `hiddenBy`.
        card.hiddenBy = hiddenNote(FlyoutCard::UsageRate);
        replace(card);
    }
    if (extras) {
        if (const std::optional<quillmere::forecast::UsageVsUsual> usual =
                sync::usageVsUsualFromRemote(*extras, !inputs.isStale)) {
            core::PopoverCard card = remoteCard(
                QStringLiteral("weekVsUsual"), QStringLiteral("Week vs Usual"),
                QStringLiteral("arrow.left.arrow.right"),
                [usual = *usual, accent, now, &preferences](QWidget* parent) {
                    return new forecast::UsualCard(usual, std::nullopt, accent, std::nullopt,
                                                   preferences, now, parent);
                });
            card.hiddenBy = hiddenNote(FlyoutCard::WeekVsUsual);
            // The merge names the `usageRate` card as its partner, so it is offered only when that
            // card was built. The merged builder makes the same comparison card, but hands it the
            // pace history and window label that the plain one leaves out.
            if (drawsRate) {
                const forecast::UsualCard::Pace pace{rateHistory, windowLabel};
                card.merge = core::PopoverCard::Merge{
                    QStringLiteral("usageRate"),
                    [usual = *usual, pace, accent, now, &preferences](QWidget* parent) {
                        return new forecast::UsualCard(usual, pace, accent, std::nullopt,
                                                       preferences, now, parent);
                    }};
            }
            replace(card);
        }
    }
    const std::optional<history::DailyUsageHistory> daily = dailyHistory(extras, now);
    if (daily) {
        core::PopoverCard card =
            remoteCard(QStringLiteral("dailyUsage"), QStringLiteral("Daily Usage"),
                       QStringLiteral("chart.bar.fill"),
                       [history = *daily, accent, &preferences, &clock](QWidget* parent) {
                           // The chart has no frame of its own here, so it is put in a panel that
                           // carries the card's id as object name. The builder owns a copy of the
                           // history, so a later load into `m_daily` does not alter a card already
                           // made.
                           auto* panel = new kit::CardPanel(QString(), parent);
                           panel->setObjectName(QStringLiteral("dailyUsage"));
                           auto* chart = new kit::DailyUsageChart(preferences, clock, panel);
                           chart->setHistory(history);
                           chart->setAccentColor(accent);
                           chart->setShowsProviderResetHistory(true);
                           chart->setTitle(QStringLiteral("Daily Usage"));
                           chart->setChartHeight(52);
                           panel->contentLayout()->addWidget(chart);
                           return panel;
                       });
        card.hiddenBy = hiddenNote(FlyoutCard::DailyUsage);
        replace(card);
    }

    // A constant switch: this page shows the card while this computer's own page would.
    bool showsDetails = true;
    // A missing view model is treated differently per tool: without a Codex one the details are
    // off, without a Claude one they stay on. Every tool other than Codex follows the Claude
    // setting.
    if (toolID == QLatin1StringView("codex")) {
        const auto* codex = m_model.codexVM();
        showsDetails = codex && codex->showTokenDetails();
    } else if (const auto* claude = m_model.claudeVM()) {
        showsDetails = claude->showTokenDetails();
    }
    // The value is frozen for this drawing and the setter ignores its argument, so the switch
    // can't be flipped from this page. A changed setting takes effect when the cards are built
    // again.
    const core::CardSwitch detailsSwitch{[showsDetails] { return showsDetails; }, [](bool) {}};

    // Applied only to figures computed here from `tokenData`. Totals and sessions the other
    // computer shared are passed on as they came.
    const QSet<QString> excluded =
        services::ModelVisibilityPreferences::shared().excludedModels(core::ToolID::Claude);
    if (shared.tokens || inputs.tokenData) {
        TokenDetail detail;
        // Shared totals take precedence over the token records; the two are never added together,
        // which could count the same usage twice.
        if (shared.tokens) {
            detail.today = shared.tokens->today;
            detail.month = shared.tokens->month;
            detail.last7 = shared.tokens->last7;
            detail.last30 = shared.tokens->last30;
            detail.model = shared.tokens->model;
            detail.modelBreakdown = shared.tokens->modelBreakdown;
        } else {
            detail = AggregateClaude::tokenDetailCard(*inputs.tokenData, excluded);
        }
        core::PopoverCard card = remoteCard(
            QStringLiteral("tokenUsage"), QStringLiteral("Token Usage"), QStringLiteral("number"),
            [detail](QWidget* parent) { return new TokenDetailCard(detail, nullptr, parent); });
        card.detailsSwitch = detailsSwitch;
        card.hiddenBy = hiddenNote(FlyoutCard::TokenUsage);
        replace(card);
    }
    if (shared.hermes) {
        const providers::hermes::HermesUsage::Totals totals{
            shared.hermes->input, shared.hermes->output, shared.hermes->cache, shared.hermes->cost,
            shared.hermes->tokens};
        // This builder captures the view itself, since the panel works with `m_hermesShown`, a
        // member that carries over from one drawing to the next. It must therefore not run after
        // the view is gone; the other builders capture no `this`.
        core::PopoverCard card =
            remoteCard(QStringLiteral("hermesAgent"), QStringLiteral("Hermes Agent"),
                       QStringLiteral("terminal"), [this, totals](QWidget* parent) {
                           return hermesUsagePanel(totals, m_hermesShown, parent);
                       });
        card.detailsSwitch = detailsSwitch;
        replace(card);
    }
    // Becomes true only when the sessions come from the token records. A list shared by the other
    // computer leaves it false even though a card is made, so the final selection can tell the two
    // sources apart.
    bool hasSyncedSessions = false;
    std::optional<TopSessionsCard::Content> sessions;
    if (shared.topSessions && RemotePageCards::hasTopSessions(*shared.topSessions)) {
        sessions =
            TopSessionsCard::Content{{}, {}, accent, std::nullopt, false, shared.topSessions};
    } else if (inputs.tokenData) {
        const QList<insights::SessionUsage> recent =
            insights::SessionUsage::excludingModels(inputs.tokenData->sessions, excluded);
        const QList<insights::SessionUsage> kept =
            insights::SessionUsage::excludingModels(inputs.tokenData->allTimeSessions, excluded);
        // One list with entries left after the exclusions is enough. If every model is excluded
        // both are empty, and no card is made.
        if (!recent.isEmpty() || !kept.isEmpty()) {
            sessions =
                TopSessionsCard::Content{recent, kept, accent, std::nullopt, false, std::nullopt};
            hasSyncedSessions = true;
        }
    }
    if (sessions) {
        core::PopoverCard card = remoteCard(
            QStringLiteral("topSessions"), QStringLiteral("Top Sessions"),
            QStringLiteral("list.number"),
            [content = *sessions, &preferences, &clock](QWidget* parent) {
                return new TopSessionsCard(content, preferences, clock, base::Calendar(), parent);
            });
        card.detailsSwitch = detailsSwitch;
        card.hiddenBy = hiddenNote(FlyoutCard::TopSessions);
        replace(card);
    }
    QList<widgets::WidgetMeter> meters;
    for (const widgets::WidgetMeter& meter :
         m_account.tool.meters.value_or(QList<widgets::WidgetMeter>())) {
        // Percent meters are left out, as are those with no text to show. For example, a "percent"
        // meter reading "40%" is skipped, while one of another kind with the text "12 left" is
        // kept.
        if (meter.kind != QLatin1StringView("percent") && !meter.valueText.isEmpty()) {
            meters.append(meter);
        }
    }
    std::optional<QString> plan;
    if (inputs.dashboard && !inputs.dashboard->subscriptionType.isEmpty()) {
        plan = inputs.dashboard->subscriptionType;
    }
    // A plan name alone is enough for this card, even with no meters. Tools listed as having their
    // own details never get it from here.
    if (!RemotePageCards::toolsWithOwnDetails().contains(toolID) && (!meters.isEmpty() || plan)) {
        replace(remoteCard(QStringLiteral("details"), QStringLiteral("Details"),
                           QStringLiteral("list.bullet"), [meters, plan](QWidget* parent) {
                               return new RemoteDetailsCard(meters, plan, parent);
                           }));
    }

    RemotePageCards::Reading reading;
    reading.toolID = toolID;
    reading.limits = ids;
    reading.extras = extras;
    reading.drawsRate = drawsRate;
    reading.hasDailyHistory = daily.has_value();
    reading.hasSyncedTokens = inputs.tokenData.has_value();
    reading.hasSyncedSessions = hasSyncedSessions;
    // Looks through the collected cards instead of repeating the condition above, because an info
    // card sent with the id `details` counts as well.
    reading.hasDetails = std::any_of(cards.cbegin(), cards.cend(), [](const core::PopoverCard& c) {
        return c.id == QLatin1StringView("details");
    });
    reading.weekCurrent = weekCurrent;
    QList<core::PopoverCard> ordered;
    // Walks the selected ids, not the cards, so the result takes their order. An id without a
    // built card is passed over, and a built card whose id is not listed is left out: with ids A,
    // B, C and cards C, A, D the page gets A, C.
    for (const QString& id : RemotePageCards::visibleCards(reading)) {
        const auto found = std::find_if(cards.cbegin(), cards.cend(),
                                        [&id](const core::PopoverCard& c) { return c.id == id; });
        if (found != cards.cend()) {
            ordered.append(*found);
        }
    }
    return ordered;
}

} // namespace quillmere::ui::popover
