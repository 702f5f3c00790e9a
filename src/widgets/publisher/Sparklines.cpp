#include "widgets/publisher/Sparklines.h"

#include "accounts/AccountFolderName.h"
#include "core/ToolID.h"
#include "core/ToolProvider.h"
#include "core/UsageHistory.h"
#include "model/AppViewModel.h"
#include "providers/claude/ClaudeWidgetFacts.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "widgets/contract/WidgetPayload.h"
#include "widgets/publisher/PublishContext.h"
#include "widgets/publisher/ToolRecords.h"

#include <algorithm>

namespace quillmere::widgets::publisher {

namespace {

using core::UsageHistory;

constexpr qsizetype kStrideBase = 120;

bool isUsable(const UsageHistory& history, base::Instant now)
{
    return !history.snapshots.isEmpty() &&
           now - history.snapshots.last().timestamp < history.maxAge;
}

QString sparklinesSortedJoined(QList<QString> texts)
{
    std::sort(texts.begin(), texts.end());
    return texts.join(QLatin1Char(','));
}

} // namespace

QList<SparklinePoint> sparklinePoints(const QList<core::UsageSnapshot>& snapshots)
{
    const qsizetype count = snapshots.size();
    const qsizetype stride = count < kStrideBase ? 1 : count / kStrideBase;
    QList<SparklinePoint> points;
    for (qsizetype i = 0; i < count; i += stride) {
        points.append({snapshots[i].timestamp, snapshots[i].value});
    }
    return points;
}

Sparklines sparklines(const PublishContext& context)
{
    Sparklines series;
    const app::AppViewModel& app = context.app;
    const auto addIfUsable = [&series, &context](const QString& key, const UsageHistory& history) {
        if (isUsable(history, context.now)) {
            series.insert(key, sparklinePoints(history.snapshots));
        }
    };
    for (const core::ToolProvider* provider : app.allProviders()) {
        const core::ToolID tool = provider->toolID();
        const UsageHistory* history = provider->trendHistory();
        if (history && hasMainAccount(tool, context)) {
            addIfUsable(core::toRaw(tool), *history);
        }
    }
    for (const providers::secondary::SecondaryClaudeAccountVM* vm : app.secondaryClaudeVMs()) {
        addIfUsable(QStringLiteral("claude:") +
                        accounts::accountFolderName(vm->account().configDir),
                    providers::claude::claudeTrendHistory(vm->usageLimits(), vm->sessionHistory(),
                                                          vm->weeklyRateHistory()));
    }
    // The extra Codex accounts share one history nobody records into; it is taken whatever its
    // age.
    for (const providers::secondary::SecondaryCodexAccountVM* vm : app.secondaryCodexVMs()) {
        const UsageHistory& history = vm->sessionHistory();
        if (!history.snapshots.isEmpty()) {
            series.insert(QStringLiteral("codex:") +
                              accounts::accountFolderName(vm->account().configDir),
                          sparklinePoints(history.snapshots));
        }
    }
    // An added account without its own account stands for the main one: "cursor:tool:cursor".
    for (const providers::cursor::CursorUsageViewModel* vm : app.secondaryCursorVMs()) {
        addIfUsable(QStringLiteral("cursor:") + vm->id(), vm->sessionHistory());
    }
    return series;
}

QList<QString> enabledToolIDs(const PublishContext& context, const QList<WidgetToolSnapshot>& tools)
{
    QSet<QString> enabled;
    for (const core::ToolID tool : context.app.enabledToolIDs()) {
        enabled.insert(core::toRaw(tool));
    }
    QList<QString> ids;
    for (const WidgetToolSnapshot& record : tools) {
        if (enabled.contains(record.toolID)) {
            ids.append(record.id());
        }
    }
    return ids;
}

std::optional<QString> primarySparklineToolID(const Sparklines& sparklines,
                                              const QList<QString>& enabledIDs)
{
    QList<QString> candidates;
    for (auto it = sparklines.cbegin(); it != sparklines.cend(); ++it) {
        if (!it.value().isEmpty() && enabledIDs.contains(it.key())) {
            candidates.append(it.key());
        }
    }
    for (const char* preferred : {"claude", "codex", "cursor", "copilot", "gemini"}) {
        if (candidates.contains(QLatin1String(preferred))) {
            return QString::fromLatin1(preferred);
        }
    }
    if (candidates.isEmpty()) {
        return std::nullopt;
    }
    return *std::min_element(candidates.begin(), candidates.end());
}

QString reloadSignature(const WidgetPayload& payload)
{
    QList<WidgetToolSnapshot> records = payload.tools;
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.id() < b.id(); });
    QStringList lines;
    for (const WidgetToolSnapshot& record : records) {
        lines.append(signatureLine(record));
    }
    return QStringList{payload.showRemaining ? QStringLiteral("rem") : QStringLiteral("used"),
                       QStringLiteral("en:") + sparklinesSortedJoined(payload.enabledToolIDs),
                       QStringLiteral("spark:") + sparklinesSortedJoined(payload.sparklines.keys()),
                       QStringLiteral("t:") + lines.join(QLatin1Char('|'))}
        .join(QLatin1Char(';'));
}

} // namespace quillmere::widgets::publisher
