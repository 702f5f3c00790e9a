#pragma once

#include "base/Instant.h"
#include "widgets/contract/WidgetCardExtras.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quillmere::accounts {
enum class FlyoutCard;
}
namespace quillmere::base {
class Calendar;
class Preferences;
} // namespace quillmere::base
namespace quillmere::ui::popover {
struct SessionUsage;
}

// The card builders of the phone mirror: each tool account's state as the card records the
// phone draws. Main thread only (the top-sessions cache is not locked).
namespace quillmere::widgets::publisher::CompanionCards {

// Shared decisions of every builder.

// The stored Boolean, or `fallback` when nothing is stored under the key.
bool boolPreference(const base::Preferences& preferences, const QString& key, bool fallback);
// "QM.showForecast" (on while unset) and the pace card not hidden for the account.
bool forecastEnabled(const base::Preferences& preferences,
                     const QSet<accounts::FlyoutCard>& hiddenKinds);
// The user's stored card layout of the tool reconciled with the builder's standard ids, without
// the ids hidden in the layout or in the account's card profile.
QList<QString> cardOrder(const base::Preferences& preferences, const QString& toolID,
                         const QList<QString>& standardIDs,
                         const QSet<accounts::FlyoutCard>& hiddenKinds);
// "QM.resetDisplayMode" as stored, "both" while unset.
QString resetDisplayMode(const base::Preferences& preferences);
// Without a drawn usage-rate strip: no rate label and no "usageRate" in the order.
WidgetCardExtras dropUsageRate(WidgetCardExtras extras, bool rateDrawn);
// "0.25%" below 1 %, else one decimal: "12.3%".
QString percentText(double value);
// The symbol of a meter, chosen by words in its label.
QString symbolName(const QString& meterLabel);

// Top sessions.

// Stable: larger cost first, then more tokens; ties keep their incoming order.
void sortSessions(QList<ui::popover::SessionUsage>& sessions);
// One row per session, in order; titles cut to 80 characters.
QList<WidgetSessionRow> sessionRows(const QList<ui::popover::SessionUsage>& sessions);
// The five largest sessions of today, the last seven days and all time (`additional` joins the
// all-time list only), and the usual session cost. Not cached.
WidgetTopSessions rankTopSessions(const QList<ui::popover::SessionUsage>& sessions,
                                  const QList<ui::popover::SessionUsage>& additional,
                                  base::Instant now, const base::Calendar& calendar);
// rankTopSessions, kept per `key` while the sessions' count, newest end, total cost and the day
// stay the same. Absent, and the key's entry dropped, when both lists are empty.
std::optional<WidgetTopSessions> topSessions(const QString& key,
                                             const QList<ui::popover::SessionUsage>& sessions,
                                             const QList<ui::popover::SessionUsage>& additional,
                                             base::Instant now, const base::Calendar& calendar);

} // namespace quillmere::widgets::publisher::CompanionCards
