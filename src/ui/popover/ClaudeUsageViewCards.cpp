// The card list of the Claude popover view and each card's content.
#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "forecast/UsageVsUsual.h"
#include "forecast/WeekForecast.h"
#include "providers/claude/ClaudeUsageDisplayable.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/hermes/HermesUsageStore.h"
#include "ui/automation/AutomationCard.h"
#include "ui/forecast/SessionRateChart.h"
#include "ui/forecast/UsualCard.h"
#include "ui/forecast/WeeklyBreakdownCard.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/DailyUsageChart.h"
#include "ui/kit/UsageCard.h"
#include "ui/popover/AggregateClaudeCards.h"
#include "ui/popover/ClaudeLimitResetCard.h"
#include "ui/popover/ClaudeUsageView.h"
#include "ui/popover/HermesUsageCard.h"
#include "ui/popover/TokenDetailCard.h"
#include "ui/popover/TokenScopeMenu.h"
#include "ui/popover/TopSessionsCard.h"

#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace quillmere::ui {

// Describes the cards without building their widgets. Settings and token figures are worked out
// here, claudeCards() decides which cards there are and in what order, and each entry gets
// closures that the stack calls later. Those lead to cardWidget() for a card on its own, or to
// forecastCardContent() for a merged pair. Both can answer nullptr, so a listed card may still end
// up without content.
QList<core::PopoverCard> ClaudeUsageView::cards()
{
    // A snapshot that is copied into each content closure: a card built later still shows the
    // settings of this call, and a changed setting needs a new list. The time is not frozen like
    // this, as cardWidget() reads the clock when it builds.
    const ClaudeCardSettings settings = cardSettings();
    // Worked out once for every card of this layout.
    const auto scoped = std::make_shared<const std::optional<ScopedTokens>>(scopedTokenData());
    // The stack builds the contents each time it lays the cards out, possibly after this view
    // has rebuilt and dropped it.
    const QPointer<ClaudeUsageView> self(this);
    // The switches capture the store and the account instead of the view, so flipping one does not
    // depend on this view still being there.
    base::Preferences* preferences = &m_preferences;
    const providers::claude::ClaudeUsageDisplayable* account = &m_account;
    QList<core::PopoverCard> result;
    // Without token data claudeCards() gets a null pointer and an automation input made without
    // tokens. The pointer aims into the shared result above and is used during this call.
    for (const ClaudeCard& card :
         claudeCards(m_account, settings, m_clock.now(), automationInputOf(*scoped),
                     *scoped ? &(*scoped)->data : nullptr)) {
        core::PopoverCard entry;
        entry.id = card.id;
        entry.title = card.title;
        entry.icon = card.icon;
        entry.hiddenBy = card.hiddenBy;
        // A key that was never stored counts as on, so a card with its own switch shows until the
        // user turns it off.
        if (card.ownSwitchKey) {
            const QString key = *card.ownSwitchKey;
            entry.ownSwitch = core::CardSwitch{
                [preferences, key] { return preferences->boolValue(key).value_or(true); },
                [preferences, key](bool on) { preferences->setBool(key, on); }};
        }
        if (card.hasDetailsSwitch) {
            // Without a host's switch the account's stored choice holds.
            entry.detailsSwitch = m_tokenDetailsSwitch.value_or(
                core::CardSwitch{[account] { return account->showTokenDetails(); }, [](bool) {}});
        }
        // The card and the settings are copied in, while the token data is shared, so the closures
        // together keep one copy alive. Once the view is gone the answer is nullptr.
        entry.content = [self, card, settings, scoped](QWidget* parent) -> QWidget* {
            return self ? self->cardWidget(card, settings, *scoped, parent) : nullptr;
        };
        if (card.mergeCardID) {
            // The usual card with the pace tab stands in for the two.
            const QString id = card.id;
            // The merged card is built under this card's id, not under the partner's. Just the id
            // is captured, because forecastCardContent() takes neither the settings nor the scoped
            // tokens.
            entry.merge = core::PopoverCard::Merge{
                *card.mergeCardID, [self, id](QWidget* parent) -> QWidget* {
                    return self ? self->forecastCardContent(id, true, parent) : nullptr;
                }};
        }
        result.append(entry);
    }
    return result;
}

// Picks the builder by card id and returns nullptr when there is nothing to show. Ids not matched
// by name are taken for limit cards and tried with claudeLimitCardContent(), so a new kind of card
// needs its branch before that point.
QWidget* ClaudeUsageView::cardWidget(const ClaudeCard& card, const ClaudeCardSettings& settings,
                                     const std::optional<ScopedTokens>& scoped, QWidget* parent)
{
    const base::Instant now = m_clock.now();
    if (card.id == QStringLiteral("limitReset")) {
        // Already a card of its own: no second panel around it.
        return limitResetContent(parent);
    }
    // Null means either that the id is not a forecast card or that its data is missing. Both cases
    // go on down the chain, so an "automation" card without input is still offered to the limit
    // lookup at the end.
    if (QWidget* forecastCard = forecastCardContent(card.id, false, parent)) {
        return forecastCard;
    }
    if (card.id == QStringLiteral("dailyUsage")) {
        return dailyUsageContent(parent);
    }
    if (card.id == QStringLiteral("hermesAgent")) {
        return hermesContent(parent);
    }
    if (card.id == QStringLiteral("topSessions")) {
        return topSessionsContent(settings, scoped, parent);
    }
    if (card.id == QStringLiteral("tokenUsage")) {
        return tokenContent(settings, scoped, parent);
    }
    auto* panel = new kit::CardPanel(QString(), parent);
    panel->setObjectName(card.id);
    if (const std::optional<kit::UsageCardContent> content =
            claudeLimitCardContent(m_account, card.id, settings, now)) {
        panel->contentLayout()->addWidget(new kit::UsageCard(*content, m_preferences, panel));
    } else {
        // The panel is already a child of the parent, so returning without deleting it would leave
        // an empty panel behind there.
        panel->deleteLater();
        return nullptr;
    }
    return panel;
}

QWidget* ClaudeUsageView::dailyUsageContent(QWidget* parent)
{
    // The panel gets an empty title because the chart draws its own.
    auto* panel = new kit::CardPanel(QString(), parent);
    auto* chart = new kit::DailyUsageChart(m_preferences, m_clock, panel);
    chart->setHistory(m_account.dailyUsageHistory());
    chart->setAccentColor(claudeAccent());
    chart->setShowsProviderResetHistory(true);
    chart->setTitle(QStringLiteral("Daily Usage"));
    chart->setChartHeight(52);
    panel->contentLayout()->addWidget(chart);
    return panel;
}

// The figures come from the process-wide store's current month, not from the account. The last
// shown totals are kept in the view because the panel itself is new on each build.
QWidget* ClaudeUsageView::hermesContent(QWidget* parent)
{
    return ui::popover::hermesUsagePanel(
        providers::hermes::HermesUsageStore::shared().month().claude, m_hermesShown, parent);
}

// Lists sessions from the tokens of the scope in force, so picking another scope changes this card
// along with the token card. Without token data there is no card.
QWidget* ClaudeUsageView::topSessionsContent(const ClaudeCardSettings& settings,
                                             const std::optional<ScopedTokens>& scoped,
                                             QWidget* parent)
{
    if (!scoped) {
        return nullptr;
    }
    const base::Calendar calendar;
    const providers::claude::ClaudeTopSessions top =
        claudeTopSessions(scoped->data, settings.excludedModels);
    popover::TopSessionsCard::Content content;
    content.sessions = top.sessions;
    content.allTimeSessions = top.allTimeSessions;
    content.accentColor = claudeAccent();
    // Only the primary account lives in Claude Code's default folder, where a plain resume
    // finds the session.
    if (m_account.isPrimary()) {
        content.resumeCommand = QStringLiteral("claude --resume");
    }
    return new popover::TopSessionsCard(content, m_preferences, m_clock, calendar, parent);
}

// Builds the card even when the account has no limits or they carry no cedar_ember; the groups are
// then simply empty. The advice is worked out separately and can be missing too.
QWidget* ClaudeUsageView::limitResetContent(QWidget* parent)
{
    const base::Instant now = m_clock.now();
    const std::optional<providers::claude::UsageLimits>& limits = m_account.usageLimits();
    QList<providers::claude::ClaudeLimitResetGroup> groups;
    if (limits && limits->cedar_ember) {
        groups = limits->cedar_ember->displayGroups(limits->limits, now);
    }
    const std::optional<providers::claude::UsageWindow> weekly = m_account.weeklyWindow();
    double weeklyPercent = 0.0;
    if (weekly) {
        // Takes the precise figure whenever the window has one, whatever the decimals setting
        // says, since it feeds the advice and is not shown as a number here. Without a weekly
        // window the advice gets 0.0 and no reset date.
        weeklyPercent = weekly->precisePercent(now).value_or(weekly->usedPercent(now));
    }
    const std::optional<QString> advice = core::savedResetAdviceText(
        m_account.usualWeekForecast(now), weekly ? weekly->parsedResetsAtDate() : std::nullopt, now,
        weeklyPercent);
    return new ClaudeLimitResetCard(groups, advice, now, parent);
}

// Builds the token card from the same scoped data the list was made with, so the menu's current
// choice and the figures below it agree.
QWidget* ClaudeUsageView::tokenContent(const ClaudeCardSettings& settings,
                                       const std::optional<ScopedTokens>& scoped, QWidget* parent)
{
    if (!scoped) {
        return nullptr;
    }
    QWidget* scopeMenu = nullptr;
    // The scope menu only makes sense once another computer has published records.
    if (!scoped->remotes.isEmpty()) {
        // Created without a parent and handed to the card's constructor below. Choosing an entry
        // goes through selectTokenScope(), not through the card.
        auto* menu = new TokenScopeMenu(
            scoped->remotes, scoped->scope,
            [this](const providers::claude::ClaudeTokenSync::Scope& scope) {
                selectTokenScope(scope);
            },
            m_clock.now());
        if (tokenSync().isFolderAway()) {
            menu->markFolderAway();
        }
        scopeMenu = menu;
    }
    auto* card = new popover::TokenDetailCard(
        AggregateClaude::tokenDetailCard(scoped->data, settings.excludedModels), scopeMenu, parent);
    card->fadeFrom(m_tokenSignature);
    return card;
}

// Takes the scoped tokens as an argument so that cards() can reuse what it has already counted.
// Missing tokens are passed on as nullopt, and make() decides whether an input comes of it.
std::optional<automation::AutomationInput>
ClaudeUsageView::automationInputOf(const std::optional<ScopedTokens>& scoped) const
{
    return automation::AutomationInput::make(scoped ? std::optional(scoped->data) : std::nullopt,
                                             m_account.weeklyWindow(), m_clock.now());
}

QWidget* ClaudeUsageView::forecastCardContent(const QString& cardID, bool merged, QWidget* parent)
{
    const base::Instant now = m_clock.now();
    QWidget* content = nullptr;
    if (cardID == QStringLiteral("weeklyBreakdown")) {
        const std::optional<providers::claude::UsageLimits>& limits = m_account.usageLimits();
        // Rows can be missing at two levels: the account has no limits yet, or the limits give no
        // breakdown. Either way no card is made.
        const auto rows = limits ? limits->weeklyBreakdownRows(now) : std::nullopt;
        if (rows) {
            content = new forecast::WeeklyBreakdownCard(*rows, automationInput(), claudeAccent(),
                                                        m_preferences, parent);
        }
    } else if (cardID == QStringLiteral("automation")) {
        if (const std::optional<automation::AutomationInput> input = automationInput()) {
            content = new automation::AutomationCard(*input, claudeAccent(), m_preferences, parent);
        }
    } else if (cardID == QStringLiteral("usageRate")) {
        content = new forecast::SessionRateChart(m_account.paceHistory(), claudeAccent(),
                                                 claudePaceWindowLabel(m_account), nullptr, 60, now,
                                                 parent);
    } else if (cardID == QStringLiteral("weekVsUsual")) {
        // The full name is needed: inside quillmere::ui a plain forecast:: finds the namespace of
        // the widgets, not the one holding this type.
        if (std::optional<quillmere::forecast::UsageVsUsual> usual = m_account.usageVsUsual(now)) {
            std::optional<forecast::UsualCard::Pace> pace;
            // Pace data is handed over just for the merged card. On its own the card gets nullopt,
            // because the pace card then stands beside it with the same history and label.
            if (merged) {
                pace = forecast::UsualCard::Pace{m_account.paceHistory(),
                                                 claudePaceWindowLabel(m_account)};
            }
            content = new forecast::UsualCard(std::move(*usual), std::move(pace), claudeAccent(),
                                              std::nullopt, m_preferences, now, parent);
        }
    }
    if (content) {
        content->setObjectName(cardID);
    }
    return content;
}

} // namespace quillmere::ui
