/*
 * Decides which cards a Codex account's stack holds and fills in what the window and token cards
 * show. codexCards lists the cards in display order, and codexWindowCardContent later takes one of
 * the window cards' ids back and builds its content, so both depend on the same id constants.
 * Nothing is kept between calls: the functions read the account, the settings and the `now` they
 * are given, and one `now` for a whole pass keeps list and contents in step. Cards the user hid
 * stay in the list, marked through hiddenBy, so whoever lays out the stack has to check that mark.
 */
#include "ui/popover/CodexCards.h"

#include "base/Calendar.h"
#include "core/ToolID.h"
#include "core/UsagePace.h"
#include "forecast/UsageVsUsual.h"
#include "forecast/WeeklyUsualComparison.h"
#include "history/DailyUsageHistory.h"
#include "providers/codex/CodexRateLimits.h"
#include "providers/codex/CodexSessionData.h"
#include "providers/codex/CodexUsageDisplayable.h"
#include "providers/common/CacheHitRate.h"
#include "ui/forecast/SessionRateChart.h"
#include "ui/kit/CardStyle.h"
#include "ui/popover/ClaudeCards.h"
#include "ui/popover/CodexViewAccount.h"

namespace quillmere::ui::popover {
namespace {

using accounts::FlyoutCard;
using providers::codex::CodexRateLimits;
using providers::codex::CodexRateLimitWindow;
using providers::codex::CodexSessionData;
using providers::codex::CodexTokenUsage;

const QString kCodexFiveHour = QStringLiteral("fiveHourSession");
const QString kCodexWeekly = QStringLiteral("weeklyLimit");
const QString kCodexCreditLimit = QStringLiteral("creditLimit");
const QString kCodexCredits = QStringLiteral("credits");
// The dot belongs to the prefix: codexCards appends the limit's name to it and
// codexWindowCardContent cuts the prefix off again, so "modelLimit.GPT Reserve" leads back to "GPT
// Reserve".
const QString kCodexModelLimitPrefix = QStringLiteral("modelLimit.");
const QString kCodexBankedResets = QStringLiteral("bankedResets");
const QString kCodexUsageRate = QStringLiteral("usageRate");
const QString kCodexWeekVsUsual = QStringLiteral("weekVsUsual");
const QString kCodexDailyUsage = QStringLiteral("dailyUsage");
const QString kCodexTokenUsage = QStringLiteral("tokenUsage");
const QString kCodexHermes = QStringLiteral("hermesAgent");
const QString kCodexTopSessions = QStringLiteral("topSessions");
const QString kGptReserve = QStringLiteral("GPT Reserve");

constexpr qint64 kCodexMonthlyMinutes = 20160;
// 30 days in minutes, used as the spend limit's window length whatever the length of the calendar
// month.
constexpr qint64 kSpendWindowMinutes = 43200;
// Six days, so a window reported a little short of seven days still counts as week-long.
constexpr double kWeekLongSeconds = 518400.0;
constexpr double kUnknownLengthWeekAhead = 21600.0;

const QColor kCodexRed(255, 59, 48);
const QColor kCodexGrey(142, 142, 147);

// A reset time, when there is one, decides alone: a window whose reset has passed, or falls
// exactly on `now`, is not shown even if its last reading was 80 percent. Without a reset time any
// use above zero is enough.
bool codexWindowShown(const CodexRateLimitWindow& window, base::Instant now)
{
    if (window.resetsAt) {
        return *window.resetsAt > now;
    }
    return window.rawUsedPercent > 0.0;
}

// Tells whether the long window gets the week-based outlook in codexWindowCardContent. With a
// known length, 10080 minutes make 604800 seconds and pass the 518400 limit, while 300 minutes
// make 18000 and do not.
bool codexWeekLong(const CodexRateLimitWindow& window, base::Instant now)
{
    // A length below one minute is taken as unknown. The distance to the reset then stands in for
    // it, and a window with neither length nor reset is not week-long.
    if (window.windowMinutes >= 1) {
        return static_cast<double>(window.windowMinutes) * 60.0 >= kWeekLongSeconds;
    }
    return window.resetsAt && *window.resetsAt - now > kUnknownLengthWeekAhead;
}

// The title follows the reported length: 10080 minutes (7 days) gives "Weekly Limit", 20160 (14
// days) or more gives "Monthly Limit", and an unknown length of 0 falls to the weekly title. The
// card's id stays "weeklyLimit" either way, so a stored layout survives the change of title.
QString codexWeeklyTitle(const CodexRateLimits& limits)
{
    return limits.secondary.windowMinutes >= kCodexMonthlyMinutes ? QStringLiteral("Monthly Limit")
                                                                  : QStringLiteral("Weekly Limit");
}

bool codexPaceChartAvailable(const CodexViewAccount& account, base::Instant now)
{
    // An account that hands out no history has no chart, and the due test is then not reached.
    const std::optional<core::UsageHistory> history = account.sessionHistory();
    return history && core::isRateChartDue(*history, now);
}

widgets::WidgetTokenPeriod codexPeriod(const CodexTokenUsage& tokens, double cost)
{
    // Filled by position, so the order must stay input, output, cached input, cost.
    return widgets::WidgetTokenPeriod{tokens.input, tokens.output, tokens.cachedInput, cost};
}

kit::UsageCardContent codexBaseContent(const QString& title, const QString& icon)
{
    kit::UsageCardContent content;
    content.title = title;
    content.icon = icon;
    content.accentColor = codexGreen();
    return content;
}

// Gives the mark for CodexCard::hiddenBy. It does not drop the card; codexCards appends it all the
// same.
std::optional<QString> codexHiddenBy(const CodexCardSettings& settings, FlyoutCard kind)
{
    if (settings.hidden.contains(kind)) {
        return kHiddenOnThisAccount;
    }
    return std::nullopt;
}

} // namespace

// FlyoutCard::Pace covers the pace readings inside the window cards. The chart card that is titled
// "Pace" has its own kind, FlyoutCard::UsageRate, and does not depend on this.
bool CodexCardSettings::showsPace() const
{
    return showForecast && !hidden.contains(FlyoutCard::Pace);
}

QColor codexGreen()
{
    return core::accentColor(core::ToolID::Codex);
}

// `primary` carries the five-hour window and `secondary` the long one; the card contents below
// rely on the same assignment.
bool codexFiveHourShown(const CodexRateLimits& limits, base::Instant now)
{
    return codexWindowShown(limits.primary, now);
}

bool codexWeeklyShown(const CodexRateLimits& limits, base::Instant now)
{
    return codexWindowShown(limits.secondary, now);
}

bool codexTokenUsageShown(const CodexSessionData& data)
{
    // Cached input alone does not count, nor do the 7-day and 30-day figures. A known main model
    // is enough even when each sum is zero.
    return data.todayTokens.input + data.todayTokens.output > 0 ||
           data.monthTokens.input + data.monthTokens.output > 0 || data.todayCost > 0.0 ||
           data.monthCost > 0.0 || data.primaryModel.has_value();
}

// A separate test is needed because codexCards appends the banked-resets card unconditionally, so
// its list is never empty and its size says nothing about content.
bool codexHasCardContent(const CodexViewAccount& account, base::Instant now)
{
    const CodexRateLimits& limits = account.displayable().rateLimits();
    if (codexFiveHourShown(limits, now) || codexWeeklyShown(limits, now) ||
        codexTokenUsageShown(account.sessionData()) || account.activeSpendLimit()) {
        return true;
    }
    // From here on only banked resets could fill the stack, so with their switch off the answer is
    // already no.
    if (!account.showBankedResets()) {
        return false;
    }
    const std::optional<QList<providers::codex::CodexBankedResetHistoryEvent>> history =
        account.bankedResetHistory();
    // One banked reset in stock, one past event, or one additional reset derived from the daily
    // usage entries is enough. A history that is absent and one that is empty both count as
    // nothing.
    return account.bankedResetInventory().availableCount >= 1 || (history && !history->isEmpty()) ||
           !history::DailyUsageHistory::additionalResets(
                account.displayable().dailyUsageHistory().entries)
                .isEmpty();
}

// The order of the appends is the standard order of the stack, so moving a block moves its card.
QList<CodexCard> codexCards(const CodexViewAccount& account, const CodexCardSettings& settings,
                            base::Instant now)
{
    const providers::codex::CodexUsageDisplayable& shown = account.displayable();
    const CodexRateLimits& limits = shown.rateLimits();
    QList<CodexCard> cards;
    if (codexFiveHourShown(limits, now)) {
        // The braces fill CodexCard by position: the two flags are hasOwnSwitch and
        // hasDetailsSwitch, followed by hiddenBy and mergeCardID. A field inserted in the middle
        // of the struct would shift the values here and in the appends below.
        cards.append({kCodexFiveHour,
                      QStringLiteral("5-Hour Session"),
                      QStringLiteral("clock"),
                      false,
                      false,
                      codexHiddenBy(settings, FlyoutCard::FiveHourSession),
                      {}});
    }
    if (codexWeeklyShown(limits, now)) {
        cards.append({kCodexWeekly,
                      codexWeeklyTitle(limits),
                      QStringLiteral("calendar"),
                      false,
                      false,
                      codexHiddenBy(settings, FlyoutCard::WeeklyLimit),
                      {}});
    }
    // This card, like the credits, model-limit, banked-resets and Hermes cards, leaves hiddenBy
    // empty: no FlyoutCard choice is looked up for it.
    if (account.activeSpendLimit()) {
        cards.append({kCodexCreditLimit,
                      QStringLiteral("Monthly Credit Limit"),
                      QStringLiteral("creditcard"),
                      false,
                      false,
                      {},
                      {}});
    }
    // An unlimited account gets the card even when hasCredits is false.
    if (limits.credits && (limits.credits->hasCredits || limits.credits->unlimited)) {
        cards.append({kCodexCredits,
                      QStringLiteral("Credits"),
                      QStringLiteral("creditcard.circle"),
                      false,
                      false,
                      {},
                      {}});
    }
    // One card for each active named limit, in the order the limits arrive. The name is both the
    // title and the tail of the id, so a renamed limit counts as a new card in the user's layout.
    for (const providers::codex::CodexNamedLimit& named : limits.activeNamedLimits(now)) {
        cards.append({kCodexModelLimitPrefix + named.name,
                      named.name,
                      QStringLiteral("gauge.with.dots.needle.33percent"),
                      false,
                      false,
                      {},
                      {}});
    }
    cards.append({kCodexBankedResets,
                  QStringLiteral("Banked Resets"),
                  QStringLiteral("arrow.counterclockwise.circle"),
                  true,
                  false,
                  {},
                  {}});
    // Worked out once, because both the Pace card and the merge target of Week vs Usual depend on
    // it.
    const bool paceChart = codexPaceChartAvailable(account, now);
    if (paceChart) {
        cards.append({kCodexUsageRate,
                      QStringLiteral("Pace"),
                      QStringLiteral("waveform.path.ecg"),
                      false,
                      false,
                      codexHiddenBy(settings, FlyoutCard::UsageRate),
                      {}});
    }
    if (shown.usageVsUsual()) {
        std::optional<QString> merge;
        // The merge target is named only when the Pace card is in this same list, so mergeCardID
        // does not point at a card that is absent. Without the chart, Week vs Usual stands by
        // itself.
        if (paceChart) {
            merge = kCodexUsageRate;
        }
        cards.append({kCodexWeekVsUsual, QStringLiteral("Week vs Usual"),
                      QStringLiteral("arrow.left.arrow.right"), false, false,
                      codexHiddenBy(settings, FlyoutCard::WeekVsUsual), merge});
    }
    const history::DailyUsageHistory& daily = shown.dailyUsageHistory();
    // Asks for use in the measurement currently displayed, so entries that hold only another
    // measurement need not bring up the card.
    if (history::DailyUsageHistory::hasUsage(daily.entries, daily.displayedMeasurement)) {
        cards.append({kCodexDailyUsage,
                      QStringLiteral("Daily Usage"),
                      QStringLiteral("chart.bar.fill"),
                      false,
                      false,
                      codexHiddenBy(settings, FlyoutCard::DailyUsage),
                      {}});
    }
    if (codexTokenUsageShown(account.sessionData())) {
        cards.append({kCodexTokenUsage,
                      QStringLiteral("Token Usage"),
                      QStringLiteral("number"),
                      false,
                      true,
                      codexHiddenBy(settings, FlyoutCard::TokenUsage),
                      {}});
    }
    // The token count comes from the settings and not from the account, so only the primary
    // account shows it; otherwise the same figure would appear again under each further account.
    if (account.isPrimary() && settings.hermesCodexTokens > 0) {
        cards.append({kCodexHermes,
                      QStringLiteral("Hermes Agent"),
                      QStringLiteral("terminal"),
                      false,
                      true,
                      {},
                      {}});
    }
    // The exclusions are applied before the test, so the card goes away once no session is left in
    // either the recent or the all-time list.
    if (!codexTopSessions(account.sessionData(), settings.excludedModels).isEmpty()) {
        cards.append({kCodexTopSessions,
                      QStringLiteral("Top Sessions"),
                      QStringLiteral("list.number"),
                      false,
                      true,
                      codexHiddenBy(settings, FlyoutCard::TopSessions),
                      {}});
    }
    return cards;
}

// Picks the branch by id and starts from codexBaseContent. The five-hour and weekly ids yield
// content whatever their windows hold, while the credit limit and the named limits end in nullopt
// once they are no longer active.
std::optional<kit::UsageCardContent> codexWindowCardContent(const CodexViewAccount& account,
                                                            const QString& cardID,
                                                            const CodexCardSettings& settings,
                                                            base::Instant now)
{
    const providers::codex::CodexUsageDisplayable& shown = account.displayable();
    const CodexRateLimits& limits = shown.rateLimits();
    const base::Calendar calendar;
    if (cardID == kCodexFiveHour) {
        const CodexRateLimitWindow& window = limits.primary;
        const bool visible = codexWindowShown(window, now);
        kit::UsageCardContent content =
            codexBaseContent(QStringLiteral("5-Hour Session"), QStringLiteral("clock"));
        content.usedPercent = window.currentUsedPercent(now);
        content.resetText = window.resetDescription(now, calendar);
        const bool idle = account.isIdle();
        if (account.showRateIndicator() && visible) {
            // Idle takes precedence over the measured rate: the card then shows a grey down
            // triangle with 0%. Otherwise the text is the session rate, in the under-rate colour
            // or in red.
            content.rateDeltaText = idle ? QStringLiteral("\u25BC0%") : account.sessionRateText();
            content.rateIndicatorColor = idle                    ? kCodexGrey
                                         : account.isUnderRate() ? kit::paceColor(true)
                                                                 : kCodexRed;
        }
        // No time to the limit is given while idle or once the window's reset has passed.
        if (!idle && visible) {
            content.burnRateETA = window.limitETAText(now);
        }
        content.isIdle = idle;
        content.dangerLevel = account.displayDangerLevel();
        if (settings.showsPace()) {
            content.pace = window.pace(now);
        }
        content.elapsedPercent = window.elapsedPercent(now);
        return content;
    }
    if (cardID == kCodexWeekly) {
        const CodexRateLimitWindow& window = limits.secondary;
        kit::UsageCardContent content =
            codexBaseContent(codexWeeklyTitle(limits), QStringLiteral("calendar"));
        content.usedPercent = window.currentUsedPercent(now);
        content.resetText = window.resetDescription(now, calendar);
        if (account.showRateIndicator()) {
            content.rateDeltaText = account.weeklyRateText();
            content.rateIndicatorColor = account.weeklyRateColor();
        }
        // The weekly time to the limit rides with the five-hour card's, under the same test.
        if (!account.isIdle() && codexFiveHourShown(limits, now)) {
            content.burnRateETA = window.limitETAText(now);
        }
        if (settings.showsPace()) {
            const core::UsagePace pace = window.pace(now);
            // The forecast from the user's usual weeks feeds the outlook only for a week-long
            // window; a shorter one, or one of unknown length with a near reset, shows its plain
            // pace. When there is no comparison, the outlook is asked for with an empty forecast.
            const std::optional<quillmere::forecast::WeeklyUsualComparison> usual =
                shown.weeklyUsualComparison();
            content.pace = codexWeekLong(window, now)
                               ? pace.paceOutlookInput(usual ? usual->forecast : std::nullopt)
                               : pace;
        }
        return content;
    }
    if (cardID == kCodexCreditLimit) {
        // Asked again here, since the limit may have ended after codexCards listed the card.
        const std::optional<providers::codex::CodexSpendLimit> spend = account.activeSpendLimit();
        if (!spend) {
            return std::nullopt;
        }
        kit::UsageCardContent content =
            codexBaseContent(QStringLiteral("Monthly Credit Limit"), QStringLiteral("creditcard"));
        // The spend limit is dressed as a rate-limit window so that percent and reset text come
        // from the same code as on the other cards. The pace does not use this fixed 30-day
        // length: it comes from the spend limit itself, with the calendar.
        const CodexRateLimitWindow month{spend->rawUsedPercent, kSpendWindowMinutes,
                                         spend->resetsAt};
        content.usedPercent = month.currentUsedPercent(now);
        content.resetText = month.resetDescription(now, calendar);
        content.dangerLevel = spend->dangerLevel(now);
        content.detailText = spend->groupedUsageText();
        if (settings.showsPace()) {
            content.pace = spend->pace(now, calendar);
        }
        return content;
    }
    if (cardID.startsWith(kCodexModelLimitPrefix)) {
        const QString name = cardID.mid(kCodexModelLimitPrefix.size());
        // Searches the active limits by name. The first match is used, and a limit that has since
        // gone inactive falls through to nullopt. These cards get no pace, rate or danger level.
        for (const providers::codex::CodexNamedLimit& named : limits.activeNamedLimits(now)) {
            if (named.name != name) {
                continue;
            }
            const CodexRateLimitWindow& window = named.displayWindow(now);
            kit::UsageCardContent content =
                codexBaseContent(name, QStringLiteral("gauge.with.dots.needle.33percent"));
            content.usedPercent = window.currentUsedPercent(now);
            content.resetText = window.resetDescription(now, calendar);
            if (name == kGptReserve) {
                content.noteText =
                    QStringLiteral("Extra model allowance, separate from banked resets.");
            }
            return content;
        }
    }
    return std::nullopt;
}

TokenDetail codexTokenDetail(const CodexSessionData& data, const QSet<QString>& excludedModels)
{
    // Excluding first means that the sums, the main model, the breakdown, the footnote and the
    // cache figures below are all drawn from the same remaining models.
    const CodexSessionData kept = data.excludingModels(excludedModels);
    TokenDetail detail;
    detail.today = codexPeriod(kept.todayTokens, kept.todayCost);
    detail.month = codexPeriod(kept.monthTokens, kept.monthCost);
    detail.last7 = codexPeriod(kept.last7Tokens, kept.last7Cost);
    detail.last30 = codexPeriod(kept.last30Tokens, kept.last30Cost);
    detail.model = kept.primaryModel;
    for (auto it = kept.modelBreakdown.cbegin(); it != kept.modelBreakdown.cend(); ++it) {
        detail.modelBreakdown.insert(it.key(), it.value());
    }
    // The tier shares in the footnote refer to the month's tokens, not to today's or the rolling
    // periods.
    detail.footnote = kept.monthTokens.tierShareText();
    using providers::CacheHitRate::codexTokensByModel;
    // The order is today, last 7 days, last 30 days; the calendar month has no cache figure.
    detail.cacheHits = providers::CacheHitRate::summary(codexTokensByModel(kept.todayByModel),
                                                        codexTokensByModel(kept.last7ByModel),
                                                        codexTokensByModel(kept.last30ByModel));
    return detail;
}

CodexTopSessions codexTopSessions(const CodexSessionData& data, const QSet<QString>& excludedModels)
{
    return {insights::SessionUsage::excludingModels(data.sessions, excludedModels),
            insights::SessionUsage::excludingModels(data.allTimeSessions, excludedModels)};
}

} // namespace quillmere::ui::popover
