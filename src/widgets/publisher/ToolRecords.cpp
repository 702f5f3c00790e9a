#include "widgets/publisher/ToolRecords.h"

#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountFolderName.h"
#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "app/AppViewModel.h"
#include "core/ProviderUsageViewModel.h"
#include "core/ToolProvider.h"
#include "providers/claude/ClaudeMenuBarSlots.h"
#include "providers/claude/ClaudeReadings.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/limits/PlanNames.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/claude/limits/UsagePace.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "widgets/publisher/MeterRecords.h"
#include "widgets/publisher/PublishContext.h"
#include "widgets/publisher/UsageWindows.h"

#include <QHash>

#include <cmath>

namespace quillmere::widgets::publisher {

namespace {

using core::ToolID;
using providers::claude::ClaudeMenuBarSlot;
using providers::claude::ClaudeReadings;
using providers::claude::ClaudeUsageViewModel;
using providers::claude::UsageLimits;
using providers::claude::UsageWindow;

const QString kMiddleDot = QStringLiteral(" \u00B7 ");
const QString kNoReading = QStringLiteral("\u2014");

const accounts::AppAccount* primaryOf(const QList<accounts::AppAccount>& accounts)
{
    for (const accounts::AppAccount& account : accounts) {
        if (account.isPrimary) {
            return &account;
        }
    }
    return nullptr;
}

const accounts::AppAccount* primaryClaudeAccount(const PublishContext& context)
{
    return primaryOf(context.app.accountDiscovery().claudeAccounts());
}

// The headline window: the weekly one where the session mirrors it, else the session one.
std::optional<UsageWindow> claudeHeadlineWindow(const std::optional<UsageLimits>& limits)
{
    if (!limits) {
        return std::nullopt;
    }
    return limits->sessionMatchesWeekly() ? limits->weeklyWindow() : limits->sessionWindow();
}

std::optional<double> finite(double value)
{
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// "42%", or what is left of the limit with the remaining-percent choice on.
QString percentText(double percent, bool showRemaining)
{
    const double shown = showRemaining ? std::max(0.0, 100.0 - percent) : percent;
    return QString::number(static_cast<qint64>(std::round(shown))) + QLatin1Char('%');
}

WidgetToolSnapshot mainRecord(const core::ToolProvider& provider, const PublishContext& context)
{
    const ToolID tool = provider.toolID();
    const RecordNames names = mainRecordNames(tool, context);
    WidgetToolSnapshot record;
    record.toolID = core::toRaw(tool);
    record.displayName = names.displayName;
    record.compactLabel = names.compactLabel;
    record.isConnected = provider.hasUsableReading();
    record.usagePercent = headlinePercent(provider);
    record.isUnderRate = provider.isUnderRate();
    record.resetAt = headlineResetAt(provider, context);
    record.dangerLevel = static_cast<qint64>(provider.dangerLevel());
    record.menuBarText = provider.menuBarText();
    record.menuBarDelta = provider.menuBarDelta();
    if (const auto* claude = dynamic_cast<const ClaudeUsageViewModel*>(&provider)) {
        const ClaudeMenuBarSlot slot =
            providers::claude::claudeMenuBarSlotFromRaw(claude->menuBarLeftRaw())
                .value_or(ClaudeMenuBarSlot::SessionPercentWithRate);
        const bool decimals =
            providers::claude::claudeMenuBarDecimalsEnabled(context.preferences());
        if (const std::optional<core::MenuBarSegment> segment =
                claude->menuBarSlotText(slot, decimals)) {
            record.menuBarText = segment->text;
            record.menuBarDelta = segment->delta;
        }
    }
    record.brandHex = brandColorHex(record.toolID);
    record.forecastLabel = forecastLabel(provider, context);
    record.hasQuotaHeadline = hasQuotaHeadline(tool, context);
    record.rankPercent = finite(provider.usagePercent());
    record.windows = alignFirstWindow(usageWindows(provider, context), record.usagePercent);
    if (const core::ProviderUsageViewModel* generic = context.app.simpleProviderViewModel(tool)) {
        const std::optional<core::ProviderMeter> meter = generic->menuBarMeter();
        record.meters = widgetMeters(generic->snapshot(), meter ? meter->id : QString());
        record.dailyValues = dailyValues(generic->snapshot());
    }
    return record;
}

} // namespace

QList<WidgetToolSnapshot> toolSnapshots(const PublishContext& context)
{
    const bool hasPrimaryClaude = primaryClaudeAccount(context) != nullptr;
    QList<WidgetToolSnapshot> records;
    for (const core::ToolProvider* provider : context.app.allProviders()) {
        if (provider->toolID() == ToolID::Claude && !hasPrimaryClaude) {
            continue;
        }
        records.append(mainRecord(*provider, context));
    }
    for (const providers::secondary::SecondaryClaudeAccountVM* vm :
         context.app.secondaryClaudeVMs()) {
        records.append(secondaryClaudeSnapshot(*vm, context));
    }
    return records;
}

RecordNames mainRecordNames(ToolID tool, const PublishContext& context)
{
    const QString name = core::displayName(tool);
    if (tool != ToolID::Claude) {
        // The other tools with accounts get their naming once their view models exist.
        return {name, name};
    }
    const accounts::AccountPreferences& preferences = context.app.accountPreferences();
    const accounts::AppAccount* primary = primaryClaudeAccount(context);
    const qsizetype extras = context.app.secondaryClaudeVMs().size();
    if (primary) {
        const std::optional<QString> custom = preferences.customLabel(primary->id);
        if (const std::optional<QString> given = preferences.displayName(primary->id)) {
            const QString compact =
                custom ? *custom : (extras > 0 ? preferences.shortLabel(*primary) : name);
            return {name + kMiddleDot + *given, compact};
        }
        if (custom) {
            return {name + kMiddleDot + *custom, *custom};
        }
    }
    if (extras > 0) {
        const QString compact = primary ? preferences.shortLabel(*primary) : QStringLiteral("CL1");
        return {name + kMiddleDot + compact, compact};
    }
    return {name, name};
}

WidgetToolSnapshot secondaryClaudeSnapshot(const providers::secondary::SecondaryClaudeAccountVM& vm,
                                           const PublishContext& context)
{
    const accounts::AppAccount& account = vm.account();
    const accounts::AccountPreferences& preferences = context.app.accountPreferences();
    const std::optional<UsageLimits>& limits = vm.usageLimits();
    const ClaudeReadings readings{limits ? &*limits : nullptr, context.now};
    const bool showRemaining = context.showRemaining();
    const QString shortLabel = preferences.shortLabel(account);

    WidgetToolSnapshot record;
    record.toolID = core::toRaw(ToolID::Claude);
    record.accountSlug = accounts::accountFolderName(account.configDir);
    record.displayName = QStringLiteral("Claude") + kMiddleDot +
                         preferences.displayName(account.id).value_or(shortLabel);
    record.compactLabel = shortLabel;
    record.isConnected = vm.hasUsage();
    record.usagePercent = limits ? readings.headlinePercent() : 0.0;
    record.isUnderRate = !limits || limits->isWithinPace(context.now);
    if (const std::optional<UsageWindow> headline = claudeHeadlineWindow(limits)) {
        record.resetAt = headline->parsedResetsAtDate();
    }
    record.dangerLevel = static_cast<qint64>(vm.dangerLevel());
    record.menuBarText =
        vm.hasUsage() ? percentText(record.usagePercent, showRemaining) : kNoReading;
    if (limits && limits->weeklyWindow()) {
        if (const std::optional<providers::claude::UsagePace> pace =
                vm.weekForecastPace(context.now)) {
            record.forecastLabel = pace->projectedPercentText(showRemaining);
        }
    }
    record.brandHex = brandColorHex(record.toolID);
    record.rankPercent =
        limits ? finite(std::max(readings.sessionPercent(), readings.weeklyPercent())) : 0.0;
    record.windows = alignFirstWindow(
        claudeWindows(limits, limits ? readings.sessionPercent() : 0.0, context.now),
        record.usagePercent);
    return record;
}

std::optional<base::Instant> headlineResetAt(const core::ToolProvider& provider,
                                             const PublishContext& /*context*/)
{
    const auto* claude = dynamic_cast<const ClaudeUsageViewModel*>(&provider);
    if (!claude) {
        return std::nullopt;
    }
    const std::optional<UsageWindow> window = claudeHeadlineWindow(claude->usageLimits());
    return window ? window->parsedResetsAtDate() : std::nullopt;
}

QString brandColorHex(const QString& toolID)
{
    static const QHash<QString, QString> colours{
        {QStringLiteral("claude"), QStringLiteral("D97757")},
        {QStringLiteral("codex"), QStringLiteral("10A37F")},
        {QStringLiteral("cursor"), QStringLiteral("00B2FF")},
        {QStringLiteral("copilot"), QStringLiteral("6E40C9")},
        {QStringLiteral("gemini"), QStringLiteral("4285F4")},
        {QStringLiteral("antigravity"), QStringLiteral("34A853")},
        {QStringLiteral("opencode"), QStringLiteral("FF8A4C")},
        {QStringLiteral("devin"), QStringLiteral("4C6EF5")},
        {QStringLiteral("grok"), QStringLiteral("6E7681")},
        {QStringLiteral("grokbot"), QStringLiteral("00C2B4")},
        {QStringLiteral("openrouter"), QStringLiteral("6467F2")},
        {QStringLiteral("zai"), QStringLiteral("2F6BFF")},
        {QStringLiteral("kimi"), QStringLiteral("6C5CE7")},
        {QStringLiteral("qwen"), QStringLiteral("615CED")},
        {QStringLiteral("deepseek"), QStringLiteral("4D6BFE")},
        {QStringLiteral("synthetic"), QStringLiteral("5B3FE0")},
        {QStringLiteral("fireworks"), QStringLiteral("5019C5")},
        {QStringLiteral("commandcode"), QStringLiteral("EC4899")},
        {QStringLiteral("mistral"), QStringLiteral("FA520F")},
        {QStringLiteral("musecode"), QStringLiteral("0467DF")},
        {QStringLiteral("venice"), QStringLiteral("E05A2D")},
        {QStringLiteral("nous"), QStringLiteral("C99A2E")},
        {QStringLiteral("anthropicapi"), QStringLiteral("D4A27F")},
        {QStringLiteral("openaiapi"), QStringLiteral("AB68FF")},
        {QStringLiteral("typesafe"), QStringLiteral("5877E8")},
        {QStringLiteral("hyper"), QStringLiteral("FF60FF")},
    };
    return colours.value(toolID, QStringLiteral("6B7280"));
}

std::optional<QString> forecastLabel(const core::ToolProvider& provider,
                                     const PublishContext& context)
{
    const auto* claude = dynamic_cast<const ClaudeUsageViewModel*>(&provider);
    if (!claude) {
        return std::nullopt;
    }
    const std::optional<providers::claude::UsagePace> pace = claude->weekForecastPace(context.now);
    if (!pace) {
        return std::nullopt;
    }
    return pace->projectedPercentText(context.showRemaining());
}

bool hasQuotaHeadline(ToolID tool, const PublishContext& context)
{
    if (const core::ProviderUsageViewModel* generic = context.app.simpleProviderViewModel(tool)) {
        const std::optional<core::ProviderMeter> meter = generic->snapshot().menuBarMeter();
        return meter && meter->kind == core::ProviderMeter::Kind::Percent;
    }
    // OpenCode heads with a quota only on a Go plan, which its view model will tell.
    return tool != ToolID::OpenCode;
}

QString signatureLine(const WidgetToolSnapshot& record)
{
    const double tenths =
        std::isfinite(record.usagePercent) ? std::round(record.usagePercent / 10.0) : 0.0;
    return record.id() + QLatin1Char('=') + QString::number(record.isConnected ? 1 : 0) +
           QLatin1Char(':') + QString::number(record.dangerLevel) + QLatin1Char(':') +
           QString::number(static_cast<qint64>(tenths)) + QLatin1Char(':') +
           QString::number(record.hasQuotaHeadline.value_or(true) ? 1 : 0);
}

} // namespace quillmere::widgets::publisher
