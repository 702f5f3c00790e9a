#include "widgets/publisher/UsageWindows.h"

#include "app/AppViewModel.h"
#include "base/Json.h"
#include "core/ProviderUsageSnapshot.h"
#include "core/ProviderUsageViewModel.h"
#include "core/ToolProvider.h"
#include "providers/claude/ClaudeReadings.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/codex/CodexRateLimits.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/opencode/OpenCodeGoWindow.h"
#include "providers/opencode/OpenCodeUsageSummary.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "widgets/contract/UsageWindowLabel.h"
#include "widgets/publisher/PublishContext.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace quillmere::widgets::publisher {

namespace {

constexpr double kSessionSeconds = 18000.0;
constexpr double kUsageWindowsWeekSeconds = 604800.0;
// A window up to six hours long is a session, up to eight days a week, beyond that a month.
constexpr double kLongestSessionSeconds = 21600.0;
constexpr double kLongestWeekSeconds = 691200.0;
constexpr double kAlignWithin = 2.5;
constexpr qsizetype kMaxSnapshotWindows = 3;

using providers::claude::UsageLimits;
using providers::claude::UsageWindow;
using providers::codex::CodexRateLimits;
using providers::codex::CodexRateLimitWindow;
using providers::opencode::OpenCodeGoWindow;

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

WidgetUsageWindow goWindowRecord(const OpenCodeGoWindow& window)
{
    WidgetUsageWindow record;
    switch (window.kind) {
    case OpenCodeGoWindow::Kind::FiveHour:
        record.id = QStringLiteral("fiveHour");
        record.label = QStringLiteral("5h");
        break;
    case OpenCodeGoWindow::Kind::Weekly:
        record.id = QStringLiteral("weekly");
        record.label = QStringLiteral("Week");
        break;
    case OpenCodeGoWindow::Kind::Monthly:
        record.id = QStringLiteral("monthly");
        record.label = QStringLiteral("Month");
        break;
    }
    record.usedPercent = window.usedPercent();
    record.resetAt = window.resetAt;
    record.durationSeconds = OpenCodeGoWindow::windowLength(window.kind);
    return record;
}

} // namespace

bool hasCodexSpendLimit(const std::optional<providers::codex::CodexSpendLimit>& spend)
{
    if (!spend) {
        return false;
    }
    const std::optional<double> limit = base::json::looseDouble(QJsonValue(spend->limitText));
    return limit && *limit > 0.0;
}

UsageWindowList claudeWindows(const std::optional<UsageLimits>& limits, double sessionPercent,
                              base::Instant now)
{
    if (!limits) {
        return std::nullopt;
    }
    QList<WidgetUsageWindow> windows;
    if (const std::optional<UsageWindow> session = limits->sessionWindow()) {
        windows.append({QStringLiteral("session"), QStringLiteral("5h"), sessionPercent,
                        session->parsedResetsAtDate(), kSessionSeconds});
    }
    if (const std::optional<UsageWindow> weekly = limits->weeklyWindow()) {
        const std::optional<base::Instant> reset = weekly->parsedResetsAtDate();
        const double used = reset && !(*reset > now) ? 0.0 : weekly->rawUtilization();
        windows.append({QStringLiteral("weekly"), QStringLiteral("Week"), used, reset,
                        kUsageWindowsWeekSeconds});
    }
    if (windows.isEmpty()) {
        return std::nullopt;
    }
    return windows;
}

void appendCodexWindow(const CodexRateLimitWindow& window, QList<WidgetUsageWindow>& windows,
                       base::Instant now)
{
    const bool resetPassed = window.resetsAt && !(*window.resetsAt > now);
    std::optional<double> length;
    if (window.windowMinutes >= 1) {
        length = static_cast<double>(window.windowMinutes) * 60.0;
    } else if (!window.resetsAt && !(window.rawUsedPercent > 0.0)) {
        return; // nothing tells of this window
    } else if (window.resetsAt && !resetPassed) {
        // Without a length, the time to reset tells a session from a week.
        length = *window.resetsAt - now <= kLongestSessionSeconds ? kSessionSeconds
                                                                  : kUsageWindowsWeekSeconds;
    }
    WidgetUsageWindow record;
    if (!length) {
        const bool first = windows.isEmpty();
        record.id = first ? QStringLiteral("session") : QStringLiteral("weekly");
        record.label = first ? QStringLiteral("Limit") : QStringLiteral("Week");
    } else if (*length <= kLongestSessionSeconds) {
        record.id = QStringLiteral("session");
        record.label = QStringLiteral("5h");
    } else if (*length <= kLongestWeekSeconds) {
        record.id = QStringLiteral("weekly");
        record.label = QStringLiteral("Week");
    } else {
        record.id = QStringLiteral("monthly");
        record.label = QStringLiteral("Month");
    }
    record.usedPercent = resetPassed ? 0.0 : window.rawUsedPercent;
    record.resetAt = window.resetsAt;
    record.durationSeconds = length;
    windows.append(record);
}

UsageWindowList codexWindows(const CodexRateLimits& limits, base::Instant now)
{
    std::optional<WidgetUsageWindow> credit;
    if (hasCodexSpendLimit(limits.spendLimit)) {
        const providers::codex::CodexSpendLimit& spend = *limits.spendLimit;
        const bool resetPassed = spend.resetsAt && !(*spend.resetsAt > now);
        credit = WidgetUsageWindow{QStringLiteral("credits"), QStringLiteral("Credits"),
                                   resetPassed ? 0.0 : spend.rawUsedPercent, spend.resetsAt,
                                   std::nullopt};
    }
    QList<WidgetUsageWindow> windows;
    // The credit limit leads while the rate-limit windows show no use at all.
    if (credit && limits.peakUsedPercent(now) == 0.0) {
        windows.append(*credit);
    }
    if (!limits.isWeeklyOnly(now)) {
        appendCodexWindow(limits.primary, windows, now);
    }
    appendCodexWindow(limits.secondary, windows, now);
    if (credit && !windows.contains(*credit)) {
        windows.append(*credit);
    }
    if (windows.isEmpty()) {
        return std::nullopt;
    }
    return windows;
}

bool goWindowPrecedes(const OpenCodeGoWindow& a, const OpenCodeGoWindow& b,
                      const std::optional<OpenCodeGoWindow>& headline)
{
    if (headline && a == *headline) {
        return true;
    }
    if (headline && b == *headline) {
        return false;
    }
    return OpenCodeGoWindow::windowLength(b.kind) > OpenCodeGoWindow::windowLength(a.kind);
}

UsageWindowList openCodeGoWindows(const QList<OpenCodeGoWindow>& windows,
                                  const std::optional<OpenCodeGoWindow>& headline)
{
    if (windows.isEmpty()) {
        return std::nullopt;
    }
    QList<OpenCodeGoWindow> ordered = windows;
    // Two copies of the headline window would each precede the other; asking both ways keeps
    // the order strict, so they simply keep their places.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&headline](const OpenCodeGoWindow& a, const OpenCodeGoWindow& b) {
                         return goWindowPrecedes(a, b, headline) &&
                                !goWindowPrecedes(b, a, headline);
                     });
    QList<WidgetUsageWindow> records;
    for (const OpenCodeGoWindow& window : ordered) {
        records.append(goWindowRecord(window));
    }
    return records;
}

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
    if (const auto* claude =
            dynamic_cast<const providers::claude::ClaudeUsageViewModel*>(&provider)) {
        return claude->headlinePercent();
    }
    if (const auto* codex = dynamic_cast<const providers::codex::CodexUsageViewModel*>(&provider)) {
        return codex->currentUsedPercent();
    }
    return provider.usagePercent();
}

UsageWindowList usageWindows(const core::ToolProvider& provider, const PublishContext& context)
{
    const core::ToolID tool = provider.toolID();
    if (const auto* claude =
            dynamic_cast<const providers::claude::ClaudeUsageViewModel*>(&provider)) {
        return claudeWindows(claude->usageLimits(), claude->sessionPercent(), context.now);
    }
    if (const auto* codex = dynamic_cast<const providers::codex::CodexUsageViewModel*>(&provider)) {
        return codexWindows(codex->rateLimits(), context.now);
    }
    if (const auto* openCode =
            dynamic_cast<const providers::opencode::OpenCodeUsageViewModel*>(&provider)) {
        // Extra Go accounts only help choose the headline; their windows are not listed.
        if (!providers::opencode::isGo(openCode->effectivePlan())) {
            return std::nullopt;
        }
        return openCodeGoWindows(openCode->summary().goWindows, openCode->primaryGoWindow());
    }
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
            return alignFirstWindow(
                claudeWindows(account->usageLimits(), readings.sessionPercent(), context.now),
                readings.headlinePercent());
        }
        for (const providers::secondary::SecondaryCodexAccountVM* account :
             context.app.secondaryCodexVMs()) {
            if (account->id() == *accountID) {
                return alignFirstWindow(codexWindows(account->rateLimits(), context.now),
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
