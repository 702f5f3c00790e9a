#pragma once

#include "base/Instant.h"
#include "widgets/contract/WidgetConfiguration.h"
#include "widgets/contract/WidgetToolSnapshot.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::widgets {
struct WidgetPayload;
}

namespace quillmere::widgets::extension {

// One tool account as the widget views see it, wrapping its payload record. A plain value,
// rebuilt from the payload for every entry drawn.
struct WidgetAccount {
    WidgetToolSnapshot snapshot;

    bool operator==(const WidgetAccount&) const = default;

    QString id() const { return snapshot.id(); }
    // No windows when the record has no quota headline; the record's windows when it has some;
    // else, while it is connected, one "Now" window made of its headline figure.
    QList<WidgetUsageWindow> windows() const;
    std::optional<WidgetUsageWindow> secondWindow() const;
    // The display name up to the first " · ", and what follows it (the whole name without one).
    QString toolLabel() const;
    QString accountLabel() const;
    // The latest reset of the windows at their limit, when every one of them has a reset and it
    // lies after `now`.
    std::optional<base::Instant> limitedUntil(base::Instant now) const;
    // The largest used percent of the windows; 0 without windows.
    double highestPercent() const;

    // The enabled accounts a widget may show, grouped by tool in payload order, each tool's
    // main record first. An empty enabled list shows nothing.
    static QList<WidgetAccount> accounts(const WidgetPayload& payload);
};

// One row of the Accounts by Limit board.
struct LimitRow {
    WidgetAccount account;
    std::optional<WidgetUsageWindow> window;    // the chosen limit, reset passed → 0 %
    std::optional<WidgetUsageWindow> blockedBy; // another window at 100 % or more

    bool operator==(const LimitRow&) const = default;
    QString id() const { return account.id(); }
};

struct LimitBoard {
    QList<LimitRow> rows;
    std::optional<QString> bestID; // the row with the most room, among two rows or more

    bool operator==(const LimitBoard&) const = default;

    // `provider` is a tool identifier, or std::nullopt for every tool.
    static LimitBoard make(const WidgetPayload& payload, const std::optional<QString>& provider,
                           WidgetLimitChoice limit, WidgetOrderChoice order, base::Instant now);
};

// The accounts ranked for "Highest Usage" and the three widgets' resolvers of it.
// rankedCandidates: the connected, enabled records, highest rounded rank value first, then
// higher danger level, then higher exact value, ties in payload order.
QList<WidgetToolSnapshot> rankedCandidates(const WidgetPayload& payload);
std::optional<QString> highestDashboardToolID(const WidgetPayload& payload);
std::optional<WidgetToolSnapshot> highestSnapshot(const WidgetPayload& payload);
std::optional<QString> highestSparklineToolID(const WidgetPayload& payload);
bool hasSparkline(const WidgetPayload& payload, const QString& key);

} // namespace quillmere::widgets::extension
