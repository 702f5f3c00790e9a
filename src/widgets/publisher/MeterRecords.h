#pragma once

#include "base/Instant.h"
#include "widgets/contract/WidgetDashboard.h"
#include "widgets/contract/WidgetToolSnapshot.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::core {
struct ProviderMeter;
struct ProviderUsageSnapshot;
} // namespace quillmere::core
namespace quillmere::history {
struct DailyUsageEntry;
struct DailyUsageHistory;
} // namespace quillmere::history

namespace quillmere::widgets::publisher {

// The gauge of a provider snapshot as a widget meter; `headlineID` marks the headline one.
WidgetMeter widgetMeter(const core::ProviderMeter& meter, const std::optional<QString>& headlineID);
// The first 12 meters; the headline is `headlineID` when not empty, else the snapshot's
// menu-bar meter. None for a snapshot without meters.
std::optional<QList<WidgetMeter>> widgetMeters(const core::ProviderUsageSnapshot& snapshot,
                                               const QString& headlineID);
// The 14 latest days by day text, oldest first; none without daily usage.
std::optional<QList<WidgetDailyValue>> dailyValues(const core::ProviderUsageSnapshot& snapshot);
// The last 30 entries, the day total being completed usage plus the peak.
QList<WidgetDailyEntry> dailyEntries(const QList<history::DailyUsageEntry>& entries);
// The dashboards' daily entries: the history's last 30 days up to `now`.
QList<WidgetDailyEntry> lastMonthEntries(const history::DailyUsageHistory& history,
                                         base::Instant now);

} // namespace quillmere::widgets::publisher
