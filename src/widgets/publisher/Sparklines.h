#pragma once

#include "widgets/contract/WidgetToolSnapshot.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quillmere::core {
struct UsageHistory;
struct UsageSnapshot;
} // namespace quillmere::core

namespace quillmere::widgets {
struct WidgetPayload;
}

namespace quillmere::widgets::publisher {

struct PublishContext;

using Sparklines = QMap<QString, QList<SparklinePoint>>;

// At most 239 points: every stride-th snapshot from the first, the stride being n / 120 (at
// least 1), so the newest snapshot is left out when the stride passes over it.
QList<SparklinePoint> sparklinePoints(const QList<core::UsageSnapshot>& snapshots);
// One series per tool account whose usage history is fresh: "claude", "codex", "cursor",
// "copilot", "gemini" and the key-based tools by tool id, extra Claude and Codex accounts as
// "claude:<folder>" and "codex:<folder>", extra Cursor accounts as "cursor:<account id>".
Sparklines sparklines(const PublishContext& context);
// The record keys of the enabled tools' records, in record order.
QList<QString> enabledToolIDs(const PublishContext& context,
                              const QList<WidgetToolSnapshot>& tools);
// The first of claude, codex, cursor, copilot and gemini with an enabled, non-empty series,
// else the smallest such key; none without one.
std::optional<QString> primarySparklineToolID(const Sparklines& sparklines,
                                              const QList<QString>& enabledIDs);
// What decides whether the widgets' timelines are reloaded: the remaining choice, the enabled
// ids, the series keys and one line per record (ToolRecords' signatureLine), ordered.
QString reloadSignature(const WidgetPayload& payload);

} // namespace quillmere::widgets::publisher
