#include "ui/menubar/HomeOverviewCards.h"

#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "app/AppViewModel.h"
#include "base/Calendar.h"
#include "base/Json.h"
#include "base/Preferences.h"
#include "core/ProviderUsageViewModel.h"
#include "core/ToolProvider.h"
#include "forecast/WeeklyUsualComparison.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/codex/CodexRateLimits.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "widgets/contract/NumberTexts.h"

#include <algorithm>
#include <cmath>

namespace quillmere::ui::menubar::overview {

using core::MenuBarDangerLevel;
using core::ProviderMeter;
using core::ToolID;
using providers::claude::UsageLimits;
using providers::claude::UsageWindow;

namespace {

bool hasResetPassed(const UsageWindow& window, base::Instant now)
{
    const std::optional<base::Instant>& reset = window.parsedResetsAtDate();
    return reset && *reset <= now;
}

double shownPercent(const UsageWindow& window, base::Instant now)
{
    return hasResetPassed(window, now) ? 0.0 : window.rawUtilization();
}

std::optional<UsageWindow> sessionWindow(const UsageLimits& limits)
{
    return limits.five_hour ? limits.five_hour : limits.scopedWindow(QStringLiteral("session"));
}

std::optional<UsageWindow> weeklyWindow(const UsageLimits& limits)
{
    return limits.seven_day ? limits.seven_day : limits.scopedWindow(QStringLiteral("weekly_all"));
}

// The weekly level is judged against the week's elapsed share, not the account's level.
MenuBarDangerLevel weeklyLevel(const UsageWindow& window, double percent, base::Instant now)
{
    if (percent >= 100.0) {
        return MenuBarDangerLevel::Alert;
    }
    const std::optional<base::Instant>& reset = window.parsedResetsAtDate();
    if (!reset || *reset <= now) {
        return MenuBarDangerLevel::Normal;
    }
    const double toReset = *reset - now;
    const double elapsed = std::clamp(
        (UsageWindow::kWeekLength - toReset) / UsageWindow::kWeekLength * 100.0, 0.0, 100.0);
    const double used = window.precisePercent(now).value_or(percent);
    return elapsed < used ? MenuBarDangerLevel::Caution : MenuBarDangerLevel::Normal;
}

MenuBarDangerLevel gradeUnclamped(double used)
{
    // Not a number grades as normal: neither comparison holds.
    if (used >= 100.0) {
        return MenuBarDangerLevel::Alert;
    }
    return used >= 90.0 ? MenuBarDangerLevel::Caution : MenuBarDangerLevel::Normal;
}

bool hasPositiveLimit(const ProviderMeter& meter)
{
    return meter.limit && *meter.limit > 0.0;
}

// Claude, Codex and Cursor cards carry the name the user gave the primary account.
QString ownTitle(ToolID tool, const accounts::AccountPreferences& preferences)
{
    std::optional<accounts::AccountKind> kind;
    if (tool == ToolID::Claude) {
        kind = accounts::AccountKind::Claude;
    } else if (tool == ToolID::Codex) {
        kind = accounts::AccountKind::Codex;
    } else if (tool == ToolID::Cursor) {
        kind = accounts::AccountKind::Cursor;
    }
    if (!kind) {
        return core::displayName(tool);
    }
    const QString id = accounts::primaryID(*kind);
    return preferences.displayName(id).value_or(
        preferences.customLabel(id).value_or(core::displayName(tool)));
}

QString extraTitle(const providers::secondary::SecondaryAccountViewModel& viewModel,
                   const accounts::AccountPreferences& preferences)
{
    return preferences.displayName(viewModel.id())
        .value_or(preferences.shortLabel(viewModel.account()));
}

OverviewAccountCard ownCard(const core::ToolProvider& provider, const app::AppViewModel& model,
                            const accounts::AccountPreferences& accountPreferences,
                            base::Instant now)
{
    const ToolID tool = provider.toolID();
    OverviewAccountCard card;
    card.id = core::toRaw(tool);
    card.toolID = tool;
    card.title = ownTitle(tool, accountPreferences);
    card.iconName = QStringLiteral("provider-") + core::toRaw(tool);
    card.isConnected = provider.hasUsableReading();
    card.danger = provider.menuBarDangerLevel();
    if (const auto* claude =
            dynamic_cast<const providers::claude::ClaudeUsageViewModel*>(&provider)) {
        card.windows = claudeWindowRows(claude->usageLimits(), claude->dangerLevel(), now);
        card.resetText = claudeResetText(claude->usageLimits(), now);
        card.forecast = claude->weekForecastPace(now);
    } else if (const auto* codex =
                   dynamic_cast<const providers::codex::CodexUsageViewModel*>(&provider)) {
        const providers::codex::CodexRateLimits& limits = codex->rateLimits();
        std::optional<MenuBarDangerLevel> weeklyLevel;
        if (codex->showRateIndicator()) {
            weeklyLevel = codex->weeklyDangerLevel();
        }
        card.windows = codexWindowRows(limits, codex->displayDangerLevel(), weeklyLevel, now);
        card.resetText = codexResetText(limits, now);
        const std::optional<quillmere::forecast::WeeklyUsualComparison> usual =
            codex->weeklyUsualComparison();
        card.forecast = codexForecast(limits, usual ? usual->forecast : std::nullopt, now);
    } else if (const auto* snapshot =
                   dynamic_cast<const core::ProviderUsageViewModel*>(&provider)) {
        const std::optional<ProviderMeter> meter = snapshot->snapshot().menuBarMeter();
        card.windows = meterRows(meter, now, core::pace::storedWorkSeconds(model.preferences()));
        card.value = meterValueRow(meter);
    } else {
        card.windows = {usageRow(provider)};
    }
    return card;
}

} // namespace

QList<OverviewWindowRow> claudeWindowRows(const std::optional<UsageLimits>& limits,
                                          MenuBarDangerLevel level, base::Instant now)
{
    QList<OverviewWindowRow> rows;
    if (!limits) {
        return rows;
    }
    if (const std::optional<UsageWindow> session = sessionWindow(*limits);
        session && session->hasData()) {
        OverviewWindowRow row;
        row.id = QStringLiteral("5h");
        row.label = QStringLiteral("5-Hour Session");
        row.percent = shownPercent(*session, now);
        row.level = level;
        rows.append(row);
    }
    if (const std::optional<UsageWindow> weekly = weeklyWindow(*limits);
        weekly && weekly->hasData()) {
        OverviewWindowRow row;
        row.id = QStringLiteral("weekly");
        row.label = QStringLiteral("Weekly");
        row.percent = shownPercent(*weekly, now);
        row.level = weeklyLevel(*weekly, row.percent, now);
        rows.append(row);
    }
    return rows;
}

namespace {

// A spend limit counts when its limit text reads as a number above 0.
bool codexSpendCounts(const std::optional<providers::codex::CodexSpendLimit>& spend)
{
    if (!spend) {
        return false;
    }
    const std::optional<double> limit = base::json::looseDouble(QJsonValue(spend->limitText));
    return limit && *limit > 0.0;
}

bool codexRowShown(const providers::codex::CodexRateLimitWindow& window, base::Instant now)
{
    return window.resetsAt ? *window.resetsAt > now : window.rawUsedPercent > 0.0;
}

bool codexSpendGoverns(const providers::codex::CodexRateLimits& limits)
{
    return limits.primary.isEmpty() && limits.secondary.isEmpty() &&
           codexSpendCounts(limits.spendLimit);
}

const providers::codex::CodexRateLimitWindow&
codexSourceWindow(const providers::codex::CodexRateLimits& limits, base::Instant now)
{
    return limits.isWeeklyOnly(now) ? limits.secondary : limits.primary;
}

} // namespace

QList<OverviewWindowRow> codexWindowRows(const providers::codex::CodexRateLimits& limits,
                                         MenuBarDangerLevel sessionLevel,
                                         std::optional<MenuBarDangerLevel> weeklyLevel,
                                         base::Instant now)
{
    QList<OverviewWindowRow> rows;
    if (limits.primary.hasData() && codexRowShown(limits.primary, now)) {
        rows.append({QStringLiteral("5h"), QStringLiteral("5-Hour Session"),
                     limits.primary.currentUsedPercent(now), std::nullopt, sessionLevel});
    }
    if (codexRowShown(limits.secondary, now)) {
        rows.append({QStringLiteral("weekly"),
                     limits.secondary.windowMinutes >= 20160 ? QStringLiteral("Monthly")
                                                             : QStringLiteral("Weekly"),
                     limits.secondary.currentUsedPercent(now), std::nullopt, weeklyLevel});
    }
    if (codexSpendCounts(limits.spendLimit)) {
        const providers::codex::CodexSpendLimit& spend = *limits.spendLimit;
        const bool passed = spend.resetsAt && *spend.resetsAt <= now;
        rows.append({QStringLiteral("spend"), QStringLiteral("Credit Limit"),
                     passed ? 0.0 : spend.rawUsedPercent, spend.usageText(),
                     spend.dangerLevel(now)});
    }
    return rows;
}

std::optional<QString> codexResetText(const providers::codex::CodexRateLimits& limits,
                                      base::Instant now)
{
    const std::optional<base::Instant> reset = codexSpendGoverns(limits)
                                                   ? limits.spendLimit->resetsAt
                                                   : codexSourceWindow(limits, now).resetsAt;
    if (!reset || !(*reset > now)) {
        return std::nullopt;
    }
    return widgets::formatCompactDuration(*reset - now);
}

core::UsagePace codexForecast(const providers::codex::CodexRateLimits& limits,
                              const std::optional<quillmere::forecast::WeekForecast>& weekForecast,
                              base::Instant now)
{
    if (codexSpendGoverns(limits)) {
        return limits.spendLimit->pace(now, base::Calendar());
    }
    const providers::codex::CodexRateLimitWindow& window = codexSourceWindow(limits, now);
    const core::UsagePace pace = window.pace(now);
    const bool weekLong = window.windowMinutes >= 1
                              ? static_cast<double>(window.windowMinutes) * 60.0 >= 518400.0
                              : window.resetsAt && *window.resetsAt - now > 21600.0;
    return weekLong ? pace.paceOutlookInput(weekForecast) : pace;
}

std::optional<QString> claudeResetText(const std::optional<UsageLimits>& limits, base::Instant now)
{
    if (!limits) {
        return std::nullopt;
    }
    const std::optional<UsageWindow> weekly = weeklyWindow(*limits);
    if (!weekly || !weekly->parsedResetsAtDate() || *weekly->parsedResetsAtDate() <= now) {
        return std::nullopt;
    }
    return widgets::formatCompactDuration(*weekly->parsedResetsAtDate() - now);
}

QList<OverviewWindowRow> meterRows(const std::optional<ProviderMeter>& meter, base::Instant now,
                                   const core::WorkSecondsCounter& workSeconds)
{
    if (!meter) {
        return {};
    }
    OverviewWindowRow row;
    row.id = meter->id;
    row.label = meter->label;
    switch (meter->kind) {
    case ProviderMeter::Kind::Count:
    case ProviderMeter::Kind::Dollars:
        if (!hasPositiveLimit(*meter)) {
            return {};
        }
        row.percent = core::pace::clampPercent(meter->used / *meter->limit * 100.0);
        row.amount = meter->kind == ProviderMeter::Kind::Count
                         ? meter->countText()
                         : meter->moneyText() + QStringLiteral(" / ") +
                               meter->limitMoneyText().value_or(QString());
        row.level = core::pace::gradePercent(row.percent);
        return {row};
    case ProviderMeter::Kind::Percent:
        row.percent = core::pace::clampPercent(meter->used);
        row.level =
            core::pace::paceLevel(*meter, now, workSeconds).value_or(gradeUnclamped(meter->used));
        return {row};
    case ProviderMeter::Kind::DollarValue:
    case ProviderMeter::Kind::Text:
        return {};
    }
    return {};
}

std::optional<OverviewValueRow> meterValueRow(const std::optional<ProviderMeter>& meter)
{
    if (!meter) {
        return std::nullopt;
    }
    switch (meter->kind) {
    case ProviderMeter::Kind::Dollars:
    case ProviderMeter::Kind::DollarValue:
        if (meter->kind == ProviderMeter::Kind::Dollars && hasPositiveLimit(*meter)) {
            return std::nullopt;
        }
        return OverviewValueRow{meter->label, meter->moneyText()};
    case ProviderMeter::Kind::Count:
        if (hasPositiveLimit(*meter)) {
            return std::nullopt;
        }
        return OverviewValueRow{meter->label, meter->countText()};
    case ProviderMeter::Kind::Text:
        if (!meter->text) {
            return std::nullopt;
        }
        return OverviewValueRow{meter->label, *meter->text};
    case ProviderMeter::Kind::Percent:
        return std::nullopt;
    }
    return std::nullopt;
}

OverviewWindowRow usageRow(const core::ToolProvider& provider)
{
    OverviewWindowRow row;
    row.id = QStringLiteral("usage");
    row.label = QStringLiteral("Usage");
    row.percent = provider.usagePercent();
    row.level = provider.paceDangerLevel();
    return row;
}

QList<providers::claude::UsagePoolAccountInput>
poolInputs(const app::AppViewModel& model, const accounts::AccountPreferences& accountPreferences,
           base::Instant now)
{
    QList<providers::claude::UsagePoolAccountInput> inputs = model.usagePoolInputs(now);
    if (accountPreferences.usagePoolMembershipChosen()) {
        inputs.removeIf(
            [&accountPreferences](const providers::claude::UsagePoolAccountInput& input) {
                return !accountPreferences.usagePoolMemberIDs().contains(input.id);
            });
    }
    return inputs;
}

QList<OverviewAccountCard> accountCards(const app::AppViewModel& model,
                                        const accounts::AccountPreferences& accountPreferences,
                                        base::Instant now)
{
    QList<OverviewAccountCard> cards;
    const QList<ToolID> shown = model.menuBarVisibleTools();
    for (const core::ToolProvider* provider : model.allProviders()) {
        const ToolID tool = provider->toolID();
        if (!shown.contains(tool)) {
            continue;
        }
        cards.append(ownCard(*provider, model, accountPreferences, now));
        // Extra accounts have no readings of their own yet: they show as not connected.
        const auto addExtra = [&](const providers::secondary::SecondaryAccountViewModel& extra) {
            OverviewAccountCard card;
            card.id = extra.id();
            card.toolID = tool;
            card.account = extra.id();
            card.title = extraTitle(extra, accountPreferences);
            card.danger = MenuBarDangerLevel::Normal;
            cards.append(card);
        };
        if (tool == ToolID::Claude) {
            for (const auto* extra : model.secondaryClaudeVMs()) {
                addExtra(*extra);
            }
        } else if (tool == ToolID::Codex) {
            for (const auto* extra : model.secondaryCodexVMs()) {
                addExtra(*extra);
                OverviewAccountCard& card = cards.last();
                card.isConnected = extra->isConnected();
                card.danger = extra->dangerLevel();
                OverviewWindowRow row;
                row.id = QStringLiteral("usage");
                row.label = QStringLiteral("Usage");
                row.percent = extra->currentWindowPercents();
                row.level = card.danger;
                card.windows = {row};
            }
        }
    }
    return cards;
}

QColor ladderColor(double percent)
{
    if (percent < 50.0) {
        return QColor::fromRgb(52, 199, 89);
    }
    if (percent < 75.0) {
        return QColor::fromRgb(255, 204, 0);
    }
    return percent < 90.0 ? QColor::fromRgb(255, 149, 0) : QColor::fromRgb(255, 59, 48);
}

QColor levelColor(MenuBarDangerLevel level)
{
    switch (level) {
    case MenuBarDangerLevel::Normal:
        return QColor::fromRgb(52, 199, 89);
    case MenuBarDangerLevel::Caution:
        return QColor::fromRgb(255, 149, 0);
    case MenuBarDangerLevel::Alert:
        return QColor::fromRgb(255, 59, 48);
    case MenuBarDangerLevel::Idle:
        break;
    }
    return QColor::fromRgb(142, 142, 147);
}

QColor rowColor(const OverviewWindowRow& row)
{
    return row.level ? levelColor(*row.level) : ladderColor(row.percent);
}

} // namespace quillmere::ui::menubar::overview
