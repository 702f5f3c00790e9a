#include "widgets/publisher/UsageWindows.h"

#include "core/ProviderUsageSnapshot.h"
#include "core/ProviderUsageViewModel.h"
#include "core/ToolProvider.h"
#include "core/WidgetFacts.h"
#include "model/AppViewModel.h"
#include "providers/claude/ClaudeReadings.h"
#include "providers/claude/ClaudeWidgetFacts.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/codex/CodexWidgetFacts.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "widgets/contract/UsageWindowLabel.h"
#include "widgets/publisher/PublishContext.h"

#include <algorithm>
#include <cmath>

namespace quillmere::widgets::publisher {

namespace {

constexpr double kAlignWithin = 2.5;
constexpr qsizetype kMaxSnapshotWindows = 3;

// The text before the first "."; none without one.
std::optional<QString> accountPrefix(const QString& id)
{
    const qsizetype dot = id.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        return std::nullopt;
    }
    return id.left(dot);
}

double usageWindowsClampedPercent(double value)
{
    if (std::isnan(value)) {
        return 0.0;
    }
    return std::clamp(value, 0.0, 100.0);
}

} // namespace

UsageWindowList snapshotWindows(const core::ProviderUsageSnapshot& snapshot, bool sameAccountOnly)
{
    const std::optional<core::ProviderMeter> head = snapshot.menuBarMeter();
    if (!head || head->kind != core::ProviderMeter::Kind::Percent) {
        return std::nullopt;
    }
    const std::optional<QString> headPrefix = accountPrefix(head->id);
    QList<core::ProviderMeter> heads;
    QList<core::ProviderMeter> others;
    for (const core::ProviderMeter& meter : snapshot.meters) {
        if (meter.kind != core::ProviderMeter::Kind::Percent) {
            continue;
        }
        if (sameAccountOnly && accountPrefix(meter.id) != headPrefix) {
            continue;
        }
        (meter.id == head->id ? heads : others).append(meter);
    }
    const QList<core::ProviderMeter> ordered = heads + others;
    if (ordered.isEmpty()) {
        return std::nullopt;
    }
    QList<WidgetUsageWindow> windows;
    for (const core::ProviderMeter& meter :
         ordered.first(std::min(kMaxSnapshotWindows, ordered.size()))) {
        const UsageWindowLabel inferred = UsageWindowLabel::classify(meter.id, meter.label);
        windows.append({meter.id, inferred.label, usageWindowsClampedPercent(meter.used),
                        meter.resetAt, inferred.durationSeconds});
    }
    return windows;
}

UsageWindowList alignFirstWindow(UsageWindowList windows, double headlinePercent)
{
    if (windows && !windows->isEmpty() &&
        std::abs(windows->first().usedPercent - headlinePercent) < kAlignWithin) {
        (*windows)[0].usedPercent = headlinePercent;
    }
    return windows;
}

double headlinePercent(const core::ToolProvider& provider)
{
    const core::WidgetFacts* facts = provider.widgetFacts();
    return facts ? facts->headlinePercent() : provider.usagePercent();
}

UsageWindowList usageWindows(const core::ToolProvider& provider, const PublishContext& context)
{
    if (const core::WidgetFacts* facts = provider.widgetFacts()) {
        return facts->usageWindows(context.now);
    }
    const core::ToolID tool = provider.toolID();
    if (const core::ProviderUsageViewModel* generic = context.app.simpleProviderViewModel(tool)) {
        const bool sameAccount = tool == core::ToolID::Synthetic || tool == core::ToolID::Zai;
        return snapshotWindows(generic->snapshot(), sameAccount);
    }
    return std::nullopt;
}

UsageWindowList usageWindows(core::ToolID tool, const std::optional<QString>& accountID,
                             const PublishContext& context)
{
    if (accountID) {
        for (const providers::secondary::SecondaryClaudeAccountVM* account :
             context.app.secondaryClaudeVMs()) {
            if (account->id() != *accountID) {
                continue;
            }
            const providers::claude::ClaudeReadings readings{
                account->usageLimits() ? &*account->usageLimits() : nullptr, context.now};
            return alignFirstWindow(providers::claude::claudeWindows(account->usageLimits(),
                                                                     readings.sessionPercent(),
                                                                     context.now),
                                    readings.headlinePercent());
        }
        for (const providers::secondary::SecondaryCodexAccountVM* account :
             context.app.secondaryCodexVMs()) {
            if (account->id() == *accountID) {
                return alignFirstWindow(
                    providers::codex::codexWindows(account->rateLimits(), context.now),
                    account->currentWindowPercents());
            }
        }
        return std::nullopt;
    }
    for (const core::ToolProvider* provider : context.app.allProviders()) {
        if (provider->toolID() == tool) {
            return alignFirstWindow(usageWindows(*provider, context), headlinePercent(*provider));
        }
    }
    return std::nullopt;
}

} // namespace quillmere::widgets::publisher
