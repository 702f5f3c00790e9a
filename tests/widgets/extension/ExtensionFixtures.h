/*
 * Builds widget payloads from the inside out: windows go into a tool's record, and records go into
 * a payload that lists which of them are enabled. Times are offsets from one fixed instant, so a
 * test that passes kNow as the current time gets the same result on any day. The printer at the
 * end stands outside the namespace because GoogleTest looks it up where QString itself is
 * declared.
 */
#pragma once

#include "base/Instant.h"
#include "widgets/contract/WidgetPayload.h"

#include <QString>

#include <optional>
#include <ostream>

namespace quillmere::widgets::extension {

// Small builders of payload records for the widget host's tests. Times count from kNow.
inline const base::Instant kNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// The label serves as the id too. A negative `resetIn` makes a reset that has already passed, and
// leaving it out makes a window without a reset time.
inline WidgetUsageWindow window(const QString& label, double used,
                                std::optional<double> resetIn = std::nullopt,
                                std::optional<double> duration = std::nullopt)
{
    WidgetUsageWindow result;
    result.id = label;
    result.label = label;
    result.usedPercent = used;
    if (resetIn) {
        result.resetAt = kNow + *resetIn;
    }
    result.durationSeconds = duration;
    return result;
}

inline WidgetToolSnapshot record(const QString& toolID,
                                 const std::optional<QString>& slug = std::nullopt, double used = 0,
                                 bool connected = true)
{
    WidgetToolSnapshot snapshot;
    snapshot.toolID = toolID;
    snapshot.accountSlug = slug;
    snapshot.displayName = toolID + (slug ? QStringLiteral(" \u00B7 ") + *slug : QString());
    snapshot.compactLabel = toolID.left(2).toUpper();
    snapshot.isConnected = connected;
    snapshot.usagePercent = used;
    snapshot.menuBarText = QString::number(used) + QLatin1Char('%');
    return snapshot;
}

// Takes the record by value, so a shared constant passed in stays as it was.
inline WidgetToolSnapshot withWindows(WidgetToolSnapshot snapshot, QList<WidgetUsageWindow> windows)
{
    snapshot.windows = std::move(windows);
    return snapshot;
}

// A payload of `tools`, all enabled unless `enabled` says otherwise, updated `age` s before kNow.
inline WidgetPayload payloadOf(QList<WidgetToolSnapshot> tools,
                               std::optional<QList<QString>> enabled = std::nullopt,
                               double age = 60)
{
    WidgetPayload payload;
    // The usual 60 seconds are what a widget drawn at kNow shows as "1m ago".
    payload.updatedAt = kNow - age;
    // An empty list given here enables nothing; only std::nullopt enables the tools.
    if (enabled) {
        payload.enabledToolIDs = *enabled;
    } else {
        // Has to run before `tools` is moved from below. It takes id(), not toolID, so two
        // accounts of one tool get an entry each.
        for (const WidgetToolSnapshot& snapshot : tools) {
            payload.enabledToolIDs.append(snapshot.id());
        }
    }
    payload.tools = std::move(tools);
    return payload;
}

// Codex with its 5h window resetting `sessionIn` seconds from now and its week `weekIn` seconds
// from now, beside Claude resetting in six hours.
inline WidgetPayload codexResettingIn(double sessionIn, double weekIn)
{
    WidgetToolSnapshot codex = withWindows(record(QStringLiteral("codex"), std::nullopt, 37),
                                           {window(QStringLiteral("5h"), 37, sessionIn, 18000),
                                            window(QStringLiteral("Week"), 11, weekIn, 604800)});
    // Replaces the ids that window() copied from the labels, so that id and label differ in this
    // payload.
    codex.windows->first().id = QStringLiteral("session");
    codex.windows->last().id = QStringLiteral("weekly");
    codex.displayName = QStringLiteral("Codex");
    codex.compactLabel = QStringLiteral("Codex");
    WidgetToolSnapshot claude = withWindows(record(QStringLiteral("claude"), std::nullopt, 42),
                                            {window(QStringLiteral("5h"), 42, 6 * 3600.0, 18000)});
    claude.displayName = QStringLiteral("Claude");
    return payloadOf({codex, claude});
}

} // namespace quillmere::widgets::extension

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
