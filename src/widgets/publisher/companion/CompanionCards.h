#pragma once

#include "base/Calendar.h"
#include "base/Instant.h"
#include "widgets/contract/WidgetCardExtras.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QColor;

namespace quillmere::core {
struct UsageHistory;
struct UsagePace;
} // namespace quillmere::core

namespace quillmere::insights {
struct SessionUsage;
}

namespace quillmere::accounts {
class AccountPreferences;
enum class FlyoutCard;
} // namespace quillmere::accounts
namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Preferences;
}
namespace quillmere::core {
class ProviderUsageViewModel;
enum class ToolID;
} // namespace quillmere::core
namespace quillmere::forecast {
struct PastWeek;
struct SessionUsualComparison;
struct UsageVsUsual;
struct WeekForecast;
struct WeeklyUsualComparison;
} // namespace quillmere::forecast
namespace quillmere::history {
struct DailyUsageHistory;
}
namespace quillmere::providers::claude {
class ClaudeUsageDisplayable;
struct ClaudeLimitResetStatus;
struct ParseResult;
struct ScopedLimit;
struct UsageLimits;
namespace ClaudeTokenSync {
struct RemoteDevice;
struct Scope;
} // namespace ClaudeTokenSync
} // namespace quillmere::providers::claude
namespace quillmere::providers::codex {
class CodexUsageViewModel;
}
namespace quillmere::providers::copilot {
class CopilotUsageViewModel;
}
namespace quillmere::providers::cursor {
class CursorUsageViewModel;
}
namespace quillmere::providers::gemini {
class GeminiUsageViewModel;
}
namespace quillmere::providers::secondary {
class SecondaryCodexAccountVM;
}
namespace quillmere::providers::hermes::HermesUsage {
struct Month;
}
// The card builders of the phone mirror: each tool account's state as the card records the
// phone draws. Main thread only (the top-sessions cache is not locked).
namespace quillmere::widgets::publisher::CompanionCards {

using RemoteDevices = QList<providers::claude::ClaudeTokenSync::RemoteDevice>;

// What the builders read besides the account they are given. Main thread; everything
// referenced must outlive the builders' calls.
struct CardContext {
    base::Preferences& preferences;
    const accounts::AccountPreferences& accountPreferences;
    base::Instant now;
    base::Calendar calendar;
    // Other computers' token records of a Claude folder; none when unset.
    std::function<RemoteDevices(const QString& folder)> remotes = {};
    // The names of the computers whose daily histories were merged into the one under a
    // persistence key, in the sync's order; none when unset.
    std::function<QList<QString>(const QString& persistenceKey)> historyContributors = {};
    // This month's Hermes Agent totals; none when null.
    const providers::hermes::HermesUsage::Month* hermes = nullptr;
};

// The walk.

// One card set per account of every enabled tool with a reading, by account key ("claude",
// "claude:<folder>", "openrouter", ...).
QMap<QString, WidgetCardExtras> extrasByAccount(const app::AppViewModel& app,
                                                const CardContext& context);

// Claude.

// The account's limit cards in their fixed order; empty without limits.
QList<WidgetLimitCard> claudeLimitCards(const providers::claude::ClaudeUsageDisplayable& account,
                                        bool forecastsOn, const CardContext& context);
// Everything the phone shows for one Claude account; `key` also keys the top-sessions cache.
WidgetCardExtras claudeExtras(const providers::claude::ClaudeUsageDisplayable& account,
                              const QString& key, const CardContext& context);
// The token table of a parse result, cache writes and reads counted together; no scope label.
WidgetTokenTable claudeTokenTable(const providers::claude::ParseResult& data);
// The history behind the usage-rate strip: the weekly one where the session window mirrors
// the weekly one, else the session one.
core::UsageHistory rateHistory(const providers::claude::ClaudeUsageDisplayable& account);
// This week, the past weeks and today's session against the usual, as the account has them.
std::optional<forecast::UsageVsUsual>
usageVsUsual(const providers::claude::ClaudeUsageDisplayable& account, base::Instant now);

// Codex.

// Everything the phone shows for the primary Codex account; `key` also keys the top-sessions
// cache.
WidgetCardExtras codexExtras(const providers::codex::CodexUsageViewModel& vm, const QString& key,
                             const CardContext& context);
// Everything the phone shows for one extra Codex account: no tokens, no top sessions and, for
// want of a session history, no usage-rate strip.
WidgetCardExtras secondaryCodexExtras(const providers::secondary::SecondaryCodexAccountVM& vm,
                                      const CardContext& context);

// Copilot.

// The month's premium requests, their details, the models used and the daily columns.
WidgetCardExtras copilotExtras(const providers::copilot::CopilotUsageViewModel& vm,
                               const CardContext& context);

// Cursor.
// One Cursor account's cycle: its spending or included usage, its details and the daily
// columns. Every account, main or added, the same way.
WidgetCardExtras spendingExtras(const providers::cursor::CursorUsageViewModel& vm,
                                const CardContext& context);

// Gemini.

// The most used model's quota, the daily columns and, with token details on, the token table.
WidgetCardExtras geminiExtras(const providers::gemini::GeminiUsageViewModel& vm,
                              const CardContext& context);

// Generic tools.

// One card per percent meter of the tool's snapshot, with the analytics of its view model.
WidgetCardExtras providerExtras(const core::ProviderUsageViewModel& vm, core::ToolID tool,
                                const CardContext& context);

// Analytics sections.

// The extras with the week, past-weeks and session sections of `usual`; unchanged without it.
WidgetCardExtras usualExtras(WidgetCardExtras extras,
                             const std::optional<forecast::UsageVsUsual>& usual);
WidgetWeekVsUsual weekVsUsual(const forecast::WeeklyUsualComparison& comparison);
WidgetWeekForecast weekForecast(const forecast::WeekForecast& forecast);
WidgetFiveHourUsual fiveHourUsual(const forecast::SessionUsualComparison& comparison);
WidgetPastWeek pastWeek(const forecast::PastWeek& week);
// Half a year of daily columns ending today; none when the history shows no usage.
std::optional<WidgetDailyColumns> dailyColumns(const history::DailyUsageHistory& history,
                                               bool includeResets, const CardContext& context);
// The saved-resets card; none without a status or without a reset usable now.
std::optional<WidgetInfoCard>
limitResetCard(const std::optional<providers::claude::ClaudeLimitResetStatus>& status,
               const std::optional<QList<providers::claude::ScopedLimit>>& entries,
               const std::optional<QString>& advice, base::Instant now);

// Shared decisions of every builder.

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
// The forecast line of a limit card from the window's pace.
WidgetCardForecast cardForecast(const base::Preferences& preferences, const core::UsagePace& pace);
// "green", "orange", "red" or "gray" for the standard colours; none for any other.
std::optional<QString> colorName(const QColor& color);
// Whose tokens a table counts: "All computers", "This computer" or a computer's short name.
QString deviceScopeLabel(const providers::claude::ClaudeTokenSync::Scope& scope,
                         const RemoteDevices& devices);
// `value` to `decimals` places, halves away from zero (12.25 to one place: 12.3).
double rounded(double value, int decimals);
// "0.25%" below 1 %, else one decimal: "12.3%".
QString percentText(double value);
// "Cycle": whole days since `start` ("3d elapsed", never below 0) of the whole days from `start`
// to `end` ("/ 30d", at least one).
WidgetInfoRow cycleRow(base::Instant start, base::Instant end, base::Instant now);
// The symbol of a meter, chosen by words in its label.
QString symbolName(const QString& meterLabel);

// Top sessions.

// Stable: larger cost first, then more tokens; ties keep their incoming order.
void sortSessions(QList<insights::SessionUsage>& sessions);
// One row per session, in order; titles cut to 80 characters.
QList<WidgetSessionRow> sessionRows(const QList<insights::SessionUsage>& sessions);
// The five largest sessions of today, the last seven days and all time (`additional` joins the
// all-time list only), and the usual session cost. Not cached.
WidgetTopSessions rankTopSessions(const QList<insights::SessionUsage>& sessions,
                                  const QList<insights::SessionUsage>& additional,
                                  base::Instant now, const base::Calendar& calendar);
// rankTopSessions, kept per `key` while the sessions' count, newest end, total cost and the day
// stay the same. Absent, and the key's entry dropped, when both lists are empty.
std::optional<WidgetTopSessions> topSessions(const QString& key,
                                             const QList<insights::SessionUsage>& sessions,
                                             const QList<insights::SessionUsage>& additional,
                                             base::Instant now, const base::Calendar& calendar);

} // namespace quillmere::widgets::publisher::CompanionCards
