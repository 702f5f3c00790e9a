#pragma once

#include "base/Instant.h"
#include "core/MenuBarDangerLevel.h"
#include "core/TimeDisplayStyle.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <optional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::providers::claude {

struct UsageLimits;
class UsageWindow;

// What one Claude menu-bar readout shows. Stored and listed by its raw value, the case name
// ("sessionPercentWithRate"); declaration order is the order offered in settings. The extra
// Claude accounts use the same choices.
enum class ClaudeMenuBarSlot {
    Off,
    SessionPercent,
    SessionTime,
    WeeklyPercent,
    SonnetPercent,
    OpusPercent,
    FablePercent,
    DesignPercent, // the weekly percent under a second name; behaves as WeeklyPercent
    SessionPercentWithRate,
    WeeklyPercentWithRate,
    SessionPercentAndTime,
    SessionPercentAndResetTime,
    WeeklyPercentAndTime,
    WeeklyPercentAndResetTime,
    SessionAndWeekly,
    SessionAndFable,
    WeeklyAndFable,
    SonnetPercentWithRate,
    SonnetPercentAndTime,
    SonnetPercentAndResetTime,
    OpusPercentWithRate,
    OpusPercentAndTime,
    OpusPercentAndResetTime,
    FablePercentWithRate,
    FablePercentAndTime,
    FablePercentAndResetTime,
};

// How a reset is written; every tool's readouts share the choice.
using core::storedTimeDisplayStyle;
using core::TimeDisplayStyle;
using core::timeDisplayStyleFromRaw;
using core::toRaw;

inline constexpr QLatin1StringView kClaudeMenuBarLeftKey{"QM.claude.menuBar.left"};
inline constexpr QLatin1StringView kClaudeMenuBarRightKey{"QM.claude.menuBar.right"};
inline constexpr QLatin1StringView kClaudeMenuBarRightRememberedKey{
    "QM.claude.menuBar.rightRemembered"};
inline constexpr QLatin1StringView kClaudeTimeDisplayStyleKey{"QM.claude.timeDisplayStyle"};
inline constexpr QLatin1StringView kClaudeMenuBarDisplayModeKey{"QM.claude.menuBarDisplayMode"};

// The left slot when nothing usable is stored.
inline constexpr ClaudeMenuBarSlot kDefaultLeftSlot = ClaudeMenuBarSlot::SessionPercentWithRate;

QString toRaw(ClaudeMenuBarSlot slot);
// nullopt for anything but a case name.
std::optional<ClaudeMenuBarSlot> claudeMenuBarSlotFromRaw(QStringView raw);
// The 26 slots in declaration order.
const QList<ClaudeMenuBarSlot>& allClaudeMenuBarSlots();
// "5h Session % + pace", as the settings list it.
QString title(ClaudeMenuBarSlot slot);

bool isSessionSlot(ClaudeMenuBarSlot slot);
bool isWeeklySlot(ClaudeMenuBarSlot slot);

// The per-model window a "+ pace", "+ time left" or "+ reset time" model slot reads.
struct ModelSlot {
    enum class Window { Sonnet, Opus, Fable };
    enum class Style { Pace, Time, ResetTime };

    QString label; // "S", "O", "F"
    Window window = Window::Sonnet;
    Style style = Style::Pace;

    bool operator==(const ModelSlot&) const = default;

    std::optional<UsageWindow> windowIn(const UsageLimits& limits) const;
};

// Set for the nine model slots with a pace, time or reset-time part; nullopt for all others
// (the plain "Weekly Sonnet %" slots included).
std::optional<ModelSlot> modelWindow(ClaudeMenuBarSlot slot);

// The slot of a display mode stored before slots existed; the default slot for anything else.
ClaudeMenuBarSlot slotFromLegacyDisplayMode(const std::optional<QString>& mode);
// Whether `mode` is one of the six display modes stored before slots existed.
bool isLegacyDisplayMode(QStringView mode);

// The slot shown instead of a session slot when the limits have no session window.
ClaudeMenuBarSlot weeklyOnlyRemap(ClaudeMenuBarSlot slot);
// `slot` remapped when `limits` (null: none yet) are weekly-only, else `slot` itself.
ClaudeMenuBarSlot resolvedColumn(ClaudeMenuBarSlot slot, const UsageLimits* limits);
// The right slot in effect beside `left`: nullopt when it repeats the left one. An Off right
// slot stays Off.
std::optional<ClaudeMenuBarSlot>
resolvedRightColumn(ClaudeMenuBarSlot right, ClaudeMenuBarSlot left, const UsageLimits* limits);
// The slots offered in settings: all but Off, without the session ones for weekly-only limits.
QList<ClaudeMenuBarSlot> availableMenuBarSlots(const UsageLimits* limits);
// The right slot proposed when the user turns the right slot on.
ClaudeMenuBarSlot suggestedRightColumn(ClaudeMenuBarSlot left, const UsageLimits* limits);

// Whether the slot has something to show.
bool isAvailable(ClaudeMenuBarSlot slot, bool sessionHasData, bool weeklyHasData,
                 const UsageLimits* limits);
// The slot's colour class; `fallback` (the account's level) where the slot follows the session.
core::MenuBarDangerLevel dangerLevel(ClaudeMenuBarSlot slot, const UsageLimits* limits,
                                     core::MenuBarDangerLevel fallback, base::Instant now);

// What slot texts depend on besides the limits. The view model fills it from the clock and the
// user's settings; tests pin the zone and locale.
struct SlotTextOptions {
    base::Instant now;
    bool decimals = false;      // "QM.claude.menuBarDecimals"
    bool showRemaining = false; // "QM.showRemainingPercentage"
    TimeDisplayStyle style = TimeDisplayStyle::Countdown;
    QTimeZone timeZone = QTimeZone::systemTimeZone();
    QLocale locale;
};

// "2h 5m"; "—" without a reset ahead.
QString resetCountdownText(const std::optional<UsageWindow>& window, base::Instant now);
// "3:40 PM", also for a reset that has passed; "—" without a reset instant.
QString resetClockText(const std::optional<UsageWindow>& window, const SlotTextOptions& options);
// The reset in `options.style`: "2h 5m", "3:40 PM" or "2h 5m · 3:40 PM".
QString resetText(const std::optional<UsageWindow>& window, const SlotTextOptions& options);

enum class PercentRounding { Truncate, HalfAwayFromZero };

// "42%", "42.5%" with decimals and a usable precise value; what remains when shown so.
QString slotPercentText(const std::optional<UsageWindow>& window, const SlotTextOptions& options,
                        PercentRounding rounding = PercentRounding::Truncate);
// The session window's pace delta, "▲12%" or "▲1.5%"; empty without the window.
QString sessionPaceDeltaText(const std::optional<UsageWindow>& window,
                             const SlotTextOptions& options);
// The same for a week-long window.
QString weekPaceDeltaText(const std::optional<UsageWindow>& window, const SlotTextOptions& options);

// The texts of one menu-bar readout.
struct SlotReading {
    QString text;
    QString delta;
    QString secondaryText;

    bool operator==(const SlotReading&) const = default;
};

// "S: 42%" with its delta, reset text or reset clock time; all empty for a slot without a
// model window. `limits` may be null.
SlotReading modelSlotReading(ClaudeMenuBarSlot slot, const UsageLimits* limits,
                             const SlotTextOptions& options,
                             PercentRounding rounding = PercentRounding::Truncate);
// The same with percents rounded halves away from zero, as the other accounts show them.
SlotReading roundedModelSlotReading(ClaudeMenuBarSlot slot, const UsageLimits* limits,
                                    const SlotTextOptions& options);
// Pace test of the three model "+ pace" slots; nullopt for every other slot.
std::optional<bool> modelIsUnderRate(ClaudeMenuBarSlot slot, const UsageLimits* limits,
                                     base::Instant now);

} // namespace quillmere::providers::claude
