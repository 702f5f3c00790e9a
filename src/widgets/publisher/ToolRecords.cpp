#include "widgets/publisher/ToolRecords.h"

#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountFolderName.h"
#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "core/ToolProvider.h"
#include "core/UsagePace.h"
#include "core/WidgetFacts.h"
#include "model/AppViewModel.h"
#include "providers/claude/ClaudeReadings.h"
#include "providers/claude/ClaudeWidgetFacts.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/codex/CodexRateLimits.h"
#include "providers/codex/CodexWidgetFacts.h"
#include "providers/cursor/CursorUsageSummary.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "widgets/publisher/MeterRecords.h"
#include "widgets/publisher/PublishContext.h"
#include "widgets/publisher/UsageWindows.h"

#include <cmath>

namespace quillmere::widgets::publisher {

namespace {

using core::ToolID;
using providers::claude::ClaudeReadings;
using providers::claude::UsageLimits;
using providers::claude::UsageWindow;
using providers::codex::CodexRateLimitWindow;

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

// The primary account of a tool with accounts, how many extra accounts it has, and the short
// label its main record takes when told apart from them without a primary account.
struct AccountTool {
    const accounts::AppAccount* primary = nullptr;
    qsizetype extras = 0;
    QString primaryLabel;
};

std::optional<AccountTool> accountTool(ToolID tool, const PublishContext& context)
{
    const accounts::AccountDiscoveryService& discovery = context.app.accountDiscovery();
    switch (tool) {
    case ToolID::Claude:
        return AccountTool{primaryOf(discovery.claudeAccounts()),
                           context.app.secondaryClaudeVMs().size(), QStringLiteral("CL1")};
    case ToolID::Codex:
        return AccountTool{primaryOf(discovery.codexAccounts()),
                           context.app.secondaryCodexVMs().size(), QStringLiteral("CX1")};
    case ToolID::Cursor:
        return AccountTool{primaryOf(discovery.accounts(accounts::AccountKind::Cursor)),
                           context.app.secondaryCursorVMs().size(), QStringLiteral("CU1")};
    default:
        return std::nullopt;
    }
}

// "Claude · Work": the tool's name and the account's given name, else its short label.
QString accountDisplayName(const QString& toolName, const accounts::AppAccount& account,
                           const PublishContext& context)
{
    const accounts::AccountPreferences& preferences = context.app.accountPreferences();
    return toolName + kMiddleDot +
           preferences.displayName(account.id).value_or(preferences.shortLabel(account));
}

// What every extra-account record shares: its tool, slug, names and colour.
WidgetToolSnapshot accountRecord(ToolID tool, const accounts::AppAccount& account,
                                 const PublishContext& context)
{
    WidgetToolSnapshot record;
    record.toolID = core::toRaw(tool);
    record.accountSlug = accounts::accountFolderName(account.configDir);
    record.displayName = accountDisplayName(core::displayName(tool), account, context);
    record.compactLabel = context.app.accountPreferences().shortLabel(account);
    record.brandHex = brandColorHex(record.toolID);
    return record;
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
    record.cachedReadingAt = provider.cachedReadingAt();
    if (const core::WidgetFacts* facts = provider.widgetFacts()) {
        record.isConnected = record.isConnected && facts->hasReading();
        if (const std::optional<core::MenuBarSegment> segment =
                facts->menuBarSegment(context.preferences())) {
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
    QList<WidgetToolSnapshot> records;
    for (const core::ToolProvider* provider : context.app.allProviders()) {
        if (hasMainAccount(provider->toolID(), context)) {
            records.append(mainRecord(*provider, context));
        }
    }
    for (const providers::secondary::SecondaryClaudeAccountVM* vm :
         context.app.secondaryClaudeVMs()) {
        records.append(secondaryClaudeSnapshot(*vm, context));
    }
    for (const providers::secondary::SecondaryCodexAccountVM* vm :
         context.app.secondaryCodexVMs()) {
        records.append(secondaryCodexSnapshot(*vm, context));
    }
    const providers::cursor::CursorUsageViewModel* mainCursor = context.app.cursorVM();
    for (const providers::cursor::CursorUsageViewModel* vm : context.app.secondaryCursorVMs()) {
        if (!vm->account()) {
            continue;
        }
        // Every Cursor account speaks in the main account's menu-bar mode.
        const providers::cursor::CursorDisplayMode mode =
            mainCursor ? mainCursor->displayMode() : vm->displayMode();
        records.append(cursorAccountSnapshot(*vm, *vm->account(), mode, context));
    }
    return records;
}

bool hasMainAccount(ToolID tool, const PublishContext& context)
{
    const accounts::AccountDiscoveryService& discovery = context.app.accountDiscovery();
    switch (tool) {
    case ToolID::Claude:
        return primaryOf(discovery.claudeAccounts()) != nullptr;
    case ToolID::Codex:
        return primaryOf(discovery.codexAccounts()) != nullptr;
    default:
        return true;
    }
}

RecordNames mainRecordNames(ToolID tool, const PublishContext& context)
{
    const QString name = core::displayName(tool);
    const std::optional<AccountTool> accountsOf = accountTool(tool, context);
    if (!accountsOf) {
        return {name, name};
    }
    const accounts::AccountPreferences& preferences = context.app.accountPreferences();
    const accounts::AppAccount* primary = accountsOf->primary;
    const qsizetype extras = accountsOf->extras;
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
        const QString compact =
            primary ? preferences.shortLabel(*primary) : accountsOf->primaryLabel;
        return {name + kMiddleDot + compact, compact};
    }
    return {name, name};
}

WidgetToolSnapshot secondaryClaudeSnapshot(const providers::secondary::SecondaryClaudeAccountVM& vm,
                                           const PublishContext& context)
{
    const std::optional<UsageLimits>& limits = vm.usageLimits();
    const ClaudeReadings readings{limits ? &*limits : nullptr, context.now};
    const bool showRemaining = context.showRemaining();

    WidgetToolSnapshot record = accountRecord(ToolID::Claude, vm.account(), context);
    record.isConnected = vm.hasUsage();
    record.usagePercent = limits ? readings.headlinePercent() : 0.0;
    record.isUnderRate = !limits || limits->isWithinPace(context.now);
    if (const std::optional<UsageWindow> headline =
            providers::claude::claudeHeadlineWindow(limits)) {
        record.resetAt = headline->parsedResetsAtDate();
    }
    record.dangerLevel = static_cast<qint64>(vm.dangerLevel());
    record.menuBarText =
        vm.hasUsage() ? percentText(record.usagePercent, showRemaining) : kNoReading;
    if (limits && limits->weeklyWindow()) {
        if (const std::optional<core::UsagePace> pace = vm.weekForecastPace(context.now)) {
            record.forecastLabel = pace->projectedPercentText(showRemaining);
        }
    }
    record.rankPercent =
        limits ? finite(std::max(readings.sessionPercent(), readings.weeklyPercent())) : 0.0;
    record.windows =
        alignFirstWindow(providers::claude::claudeWindows(
                             limits, limits ? readings.sessionPercent() : 0.0, context.now),
                         record.usagePercent);
    return record;
}

WidgetToolSnapshot secondaryCodexSnapshot(const providers::secondary::SecondaryCodexAccountVM& vm,
                                          const PublishContext& context)
{
    const providers::codex::CodexRateLimits& limits = vm.rateLimits();
    const CodexRateLimitWindow& headline =
        providers::codex::codexHeadlineWindow(limits, context.now);

    WidgetToolSnapshot record = accountRecord(ToolID::Codex, vm.account(), context);
    record.isConnected = vm.isConnected();
    record.usagePercent = vm.currentWindowPercents();
    record.isUnderRate = vm.isUnderRate();
    record.resetAt = providers::codex::upcomingCodexReset(headline, context.now);
    record.dangerLevel = static_cast<qint64>(vm.dangerLevel());
    record.menuBarText = vm.menuBarPercentText();
    record.forecastLabel = headline.pace(context.now).projectedPercentText(context.showRemaining());
    record.rankPercent = finite(limits.displayUsedPercent(context.now));
    record.windows =
        alignFirstWindow(providers::codex::codexWindows(limits, context.now), record.usagePercent);
    return record;
}

WidgetToolSnapshot cursorAccountSnapshot(const providers::cursor::CursorUsageViewModel& vm,
                                         const accounts::AppAccount& account,
                                         providers::cursor::CursorDisplayMode mode,
                                         const PublishContext& context)
{
    WidgetToolSnapshot record = accountRecord(ToolID::Cursor, account, context);
    record.isConnected = vm.hasUsableReading();
    record.usagePercent = vm.usagePercent();
    record.isUnderRate = vm.usageSummary().isWithinPace(context.now);
    record.dangerLevel = static_cast<qint64>(vm.menuBarDangerLevel());
    record.menuBarText = vm.menuBarText(mode);
    record.menuBarDelta = vm.menuBarDelta(mode);
    record.rankPercent = finite(record.usagePercent);
    return record;
}

std::optional<base::Instant> headlineResetAt(const core::ToolProvider& provider,
                                             const PublishContext& context)
{
    const core::WidgetFacts* facts = provider.widgetFacts();
    return facts ? facts->headlineResetAt(context.now) : std::nullopt;
}

QString brandColorHex(const QString& toolID)
{
    if (const std::optional<ToolID> tool = core::toolIDFromRaw(toolID)) {
        return QString::fromLatin1(core::toolDescriptor(*tool).brandHex);
    }
    return QStringLiteral("6B7280");
}

std::optional<QString> forecastLabel(const core::ToolProvider& provider,
                                     const PublishContext& context)
{
    const core::WidgetFacts* facts = provider.widgetFacts();
    return facts ? facts->forecastLabel(context.now, context.showRemaining()) : std::nullopt;
}

bool hasQuotaHeadline(ToolID tool, const PublishContext& context)
{
    if (const core::ProviderUsageViewModel* generic = context.app.simpleProviderViewModel(tool)) {
        const std::optional<core::ProviderMeter> meter = generic->snapshot().menuBarMeter();
        return meter && meter->kind == core::ProviderMeter::Kind::Percent;
    }
    const core::ToolProvider* provider = context.app.provider(tool);
    const core::WidgetFacts* facts = provider ? provider->widgetFacts() : nullptr;
    return !facts || facts->hasQuotaHeadline();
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
