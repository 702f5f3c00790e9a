#pragma once

#include "base/Calendar.h"
#include "base/Instant.h"
#include "sync/OtherMacAccounts.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace quillmere::forecast {
struct SessionUsualComparison;
struct UsageVsUsual;
struct WeeklyUsualComparison;
} // namespace quillmere::forecast
namespace quillmere::history {
struct DailyUsageHistory;
}
namespace quillmere::providers::claude {
struct ClaudeLimitResetGroup;
}
namespace quillmere::widgets {
struct WidgetCardExtras;
struct WidgetDailyColumns;
struct WidgetFiveHourUsual;
struct WidgetInfoCard;
struct WidgetWeekVsUsual;
} // namespace quillmere::widgets

namespace quillmere::sync {

// What another computer published for an account, turned back into the types this computer's
// own cards draw. Pure: malformed or inconsistent records give nullopt, never a repaired value.
// Callable from any thread.

// The groups of a published "limitReset" card: its groups as they came (an empty list stays
// empty), else one "Available" group when its first row's value is a whole number above 0.
std::optional<QList<providers::claude::ClaudeLimitResetGroup>>
remoteResetGroups(const widgets::WidgetInfoCard& card);

// One popover card id per row: its card key when set and not yet taken, else "remote-<id>".
QStringList remoteCardIDs(const QList<OtherMacAccounts::Limit>& rows);

// Needs 169 usual values and as many hours as percents this week; a forecast whose four paths
// differ in length is dropped, the comparison kept.
std::optional<forecast::WeeklyUsualComparison>
remoteWeeklyComparison(const widgets::WidgetWeekVsUsual& week);

// Needs 25 usual values and as many hours as percents today.
std::optional<forecast::SessionUsualComparison>
remoteSessionComparison(const widgets::WidgetFiveHourUsual& session);

// A display-only quota history from the first day with usage on; nullopt when the first day
// does not parse or no day has usage.
std::optional<history::DailyUsageHistory>
remoteDailyHistory(const widgets::WidgetDailyColumns& columns, base::Instant now,
                   const base::Calendar& calendar = base::Calendar());

// The week (projecting while `live`), past weeks and session comparisons the extras carry;
// nullopt when none of the three is usable.
std::optional<forecast::UsageVsUsual>
usageVsUsualFromRemote(const widgets::WidgetCardExtras& extras, bool live);

} // namespace quillmere::sync
