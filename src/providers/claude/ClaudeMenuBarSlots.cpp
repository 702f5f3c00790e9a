/*
 * Turns a stored menu-bar slot choice into what the readout shows: which usage window it reads,
 * whether it has data, its danger level and its texts. One table ties each slot to its raw name
 * and title, and small predicates sort slots into session, weekly and per-model groups. When the
 * session limit matches the weekly one, session slots are remapped to weekly ones, so a stored
 * choice goes through resolvedColumn before its texts are made. Text functions take the window,
 * the clock and the user's options as arguments and keep no state. Several functions depend on the
 * declaration order of the enum.
 */
#include "providers/claude/ClaudeMenuBarSlots.h"

#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "providers/claude/ClaudeReadings.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/claude/limits/UsageWindow.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <utility>

namespace quillmere::providers::claude {

namespace {

using core::MenuBarDangerLevel;
using Slot = ClaudeMenuBarSlot;

struct SlotName {
    Slot slot;
    QLatin1StringView raw;
    const char* title;
};

// Rows must stand in the declaration order of ClaudeMenuBarSlot, because nameOf indexes by the
// enum value. A row out of place would give a slot the raw name and title of another, and toRaw
// would then store the wrong choice.
constexpr std::array<SlotName, 26> kSlots{{
    {Slot::Off, QLatin1StringView("off"), "None"},
    {Slot::SessionPercent, QLatin1StringView("sessionPercent"), "5h Session %"},
    {Slot::SessionTime, QLatin1StringView("sessionTime"), "5h Session time"},
    {Slot::WeeklyPercent, QLatin1StringView("weeklyPercent"), "Weekly %"},
    {Slot::SonnetPercent, QLatin1StringView("sonnetPercent"), "Weekly Sonnet %"},
    {Slot::OpusPercent, QLatin1StringView("opusPercent"), "Weekly Opus %"},
    {Slot::FablePercent, QLatin1StringView("fablePercent"), "Weekly Fable %"},
    {Slot::DesignPercent, QLatin1StringView("designPercent"), "Weekly %"},
    {Slot::SessionPercentWithRate, QLatin1StringView("sessionPercentWithRate"),
     "5h Session % + pace"},
    {Slot::WeeklyPercentWithRate, QLatin1StringView("weeklyPercentWithRate"), "Weekly % + pace"},
    {Slot::SessionPercentAndTime, QLatin1StringView("sessionPercentAndTime"),
     "5h Session % + time left"},
    {Slot::SessionPercentAndResetTime, QLatin1StringView("sessionPercentAndResetTime"),
     "5h Session % + reset time"},
    {Slot::WeeklyPercentAndTime, QLatin1StringView("weeklyPercentAndTime"), "Weekly % + time left"},
    {Slot::WeeklyPercentAndResetTime, QLatin1StringView("weeklyPercentAndResetTime"),
     "Weekly % + reset time"},
    {Slot::SessionAndWeekly, QLatin1StringView("sessionAndWeekly"), "5h Session % + Weekly %"},
    {Slot::SessionAndFable, QLatin1StringView("sessionAndFable"), "5h Session % + Fable %"},
    {Slot::WeeklyAndFable, QLatin1StringView("weeklyAndFable"), "Weekly % + Fable %"},
    {Slot::SonnetPercentWithRate, QLatin1StringView("sonnetPercentWithRate"),
     "Weekly Sonnet % + pace"},
    {Slot::SonnetPercentAndTime, QLatin1StringView("sonnetPercentAndTime"),
     "Weekly Sonnet % + time left"},
    {Slot::SonnetPercentAndResetTime, QLatin1StringView("sonnetPercentAndResetTime"),
     "Weekly Sonnet % + reset time"},
    {Slot::OpusPercentWithRate, QLatin1StringView("opusPercentWithRate"), "Weekly Opus % + pace"},
    {Slot::OpusPercentAndTime, QLatin1StringView("opusPercentAndTime"),
     "Weekly Opus % + time left"},
    {Slot::OpusPercentAndResetTime, QLatin1StringView("opusPercentAndResetTime"),
     "Weekly Opus % + reset time"},
    {Slot::FablePercentWithRate, QLatin1StringView("fablePercentWithRate"),
     "Weekly Fable % + pace"},
    {Slot::FablePercentAndTime, QLatin1StringView("fablePercentAndTime"),
     "Weekly Fable % + time left"},
    {Slot::FablePercentAndResetTime, QLatin1StringView("fablePercentAndResetTime"),
     "Weekly Fable % + reset time"},
}};

const SlotName& nameOf(Slot slot)
{
    // No range check: the slot must be one of the 26 enumerators. Raw text goes through
    // claudeMenuBarSlotFromRaw, which yields only slots of the table.
    return kSlots[static_cast<std::size_t>(slot)];
}

// An em dash stands for a reset that is unknown or past.
const QString kDash = QStringLiteral("\u2014");

bool isSonnetSlot(Slot slot)
{
    return slot == Slot::SonnetPercent || slot == Slot::SonnetPercentWithRate ||
           slot == Slot::SonnetPercentAndTime || slot == Slot::SonnetPercentAndResetTime;
}

bool isOpusSlot(Slot slot)
{
    return slot == Slot::OpusPercent || slot == Slot::OpusPercentWithRate ||
           slot == Slot::OpusPercentAndTime || slot == Slot::OpusPercentAndResetTime;
}

bool isFableSlot(Slot slot)
{
    return slot == Slot::FablePercent || slot == Slot::FablePercentWithRate ||
           slot == Slot::FablePercentAndTime || slot == Slot::FablePercentAndResetTime;
}

bool isWeeklyOnly(const UsageLimits* limits)
{
    // Null limits count as not weekly-only, so session slots keep their place until limits have
    // arrived.
    return limits && limits->sessionMatchesWeekly();
}

bool hasData(const std::optional<UsageWindow>& window)
{
    // A window can be present and still carry no data, so both are asked.
    return window && window->hasData();
}

std::optional<UsageWindow> fableWindowOf(const UsageLimits* limits)
{
    return limits ? limits->fableWindow() : std::nullopt;
}

// Normal below 75 %, caution below 90 %, alert from there, while the Opus week runs.
MenuBarDangerLevel opusThresholdLevel(const UsageLimits* limits, base::Instant now)
{
    const std::optional<UsageWindow> opus = limits ? limits->seven_day_opus : std::nullopt;
    // Without a reset ahead the level is Normal whatever the percent, so a figure left from a
    // finished week raises no warning.
    if (!opus || !opus->parsedResetsAtDate() || !(*opus->parsedResetsAtDate() > now)) {
        return MenuBarDangerLevel::Normal;
    }
    const double u = opus->rawUtilization();
    // Both bounds belong to the higher level: 74.9 gives Normal, 75 Caution and 90 Alert.
    if (u >= 90.0) {
        return MenuBarDangerLevel::Alert;
    }
    return u >= 75.0 ? MenuBarDangerLevel::Caution : MenuBarDangerLevel::Normal;
}

qint64 wholePercent(double value, PercentRounding rounding)
{
    // 42.5 becomes 42 with Truncate and 43 with HalfAwayFromZero.
    return rounding == PercentRounding::Truncate ? widgets::truncatedWhole(value)
                                                 : widgets::roundedWhole(value);
}

QString paceDeltaText(const UsageWindow& window, double delta, const SlotTextOptions& options)
{
    // A decimal is shown only if the user wants it and the window has a precise percent at this
    // moment; a delta from whole percents would pretend to more accuracy than it has.
    const bool oneDecimal = options.decimals && window.precisePercent(options.now).has_value();
    return widgets::formatTrendPercent(oneDecimal, delta);
}

} // namespace

QString toRaw(ClaudeMenuBarSlot slot)
{
    return nameOf(slot).raw;
}

std::optional<ClaudeMenuBarSlot> claudeMenuBarSlotFromRaw(QStringView raw)
{
    for (const SlotName& name : kSlots) {
        // The comparison is exact and case-sensitive, so a title or a differently cased name is
        // not recognised and ends in nullopt.
        if (raw == name.raw) {
            return name.slot;
        }
    }
    return std::nullopt;
}

const QList<ClaudeMenuBarSlot>& allClaudeMenuBarSlots()
{
    // Built from the table on first use and kept for the life of the program, so the returned
    // reference stays valid.
    static const QList<ClaudeMenuBarSlot> slots = [] {
        QList<ClaudeMenuBarSlot> all;
        for (const SlotName& name : kSlots) {
            all.append(name.slot);
        }
        return all;
    }();
    return slots;
}

QString title(ClaudeMenuBarSlot slot)
{
    return QString::fromUtf8(nameOf(slot).title);
}

bool isSessionSlot(ClaudeMenuBarSlot slot)
{
    // The two combined slots with a session half are left out here; callers that care about them
    // name them separately.
    return slot == Slot::SessionPercent || slot == Slot::SessionTime ||
           slot == Slot::SessionPercentWithRate || slot == Slot::SessionPercentAndTime ||
           slot == Slot::SessionPercentAndResetTime;
}

bool isWeeklySlot(ClaudeMenuBarSlot slot)
{
    return slot == Slot::WeeklyPercent || slot == Slot::DesignPercent ||
           slot == Slot::WeeklyPercentWithRate || slot == Slot::WeeklyPercentAndTime ||
           slot == Slot::WeeklyPercentAndResetTime;
}

std::optional<UsageWindow> ModelSlot::windowIn(const UsageLimits& limits) const
{
    // Returns a copy of the window, which may be empty if the limits do not carry that model. The
    // return after the switch is reached only by a value outside the enum.
    switch (window) {
    case Window::Sonnet:
        return limits.seven_day_sonnet;
    case Window::Opus:
        return limits.seven_day_opus;
    case Window::Fable:
        return limits.fableWindow();
    }
    return std::nullopt;
}

std::optional<ModelSlot> modelWindow(ClaudeMenuBarSlot slot)
{
    // Relies on the nine model slots with an extra part being the last of the enum, starting at
    // SonnetPercentWithRate. A slot added after them would index past the arrays below, and one
    // inserted among them would shift the model and style of those that follow.
    const int index = static_cast<int>(slot) - static_cast<int>(Slot::SonnetPercentWithRate);
    if (index < 0) {
        return std::nullopt;
    }
    // Slots 17 to 25 come in threes: Sonnet, Opus, Fable, each as pace, time, reset time.
    static constexpr std::array<ModelSlot::Window, 3> kWindows{
        ModelSlot::Window::Sonnet, ModelSlot::Window::Opus, ModelSlot::Window::Fable};
    static constexpr std::array<ModelSlot::Style, 3> kStyles{
        ModelSlot::Style::Pace, ModelSlot::Style::Time, ModelSlot::Style::ResetTime};
    static constexpr std::array<char, 3> kLabels{'S', 'O', 'F'};
    ModelSlot model;
    // The quotient picks the model and the remainder the style. OpusPercentAndTime is slot 21, so
    // index is 4: 4 / 3 = 1 gives Opus and "O", 4 % 3 = 1 gives Time.
    model.label = QString(QLatin1Char(kLabels[index / 3]));
    model.window = kWindows[index / 3];
    model.style = kStyles[index % 3];
    return model;
}

namespace {

std::optional<ClaudeMenuBarSlot> legacyDisplayModeSlot(QStringView mode)
{
    // Five of the old mode names equal the raw name of their slot; "timeRemaining" does not, which
    // is why these modes cannot simply go through claudeMenuBarSlotFromRaw.
    static const std::array<std::pair<QLatin1StringView, Slot>, 6> kLegacy{{
        {QLatin1StringView("sessionPercent"), Slot::SessionPercent},
        {QLatin1StringView("sessionPercentWithRate"), Slot::SessionPercentWithRate},
        {QLatin1StringView("timeRemaining"), Slot::SessionTime},
        {QLatin1StringView("sessionPercentAndTime"), Slot::SessionPercentAndTime},
        {QLatin1StringView("weeklyPercent"), Slot::WeeklyPercent},
        {QLatin1StringView("sessionAndWeekly"), Slot::SessionAndWeekly},
    }};
    for (const auto& [raw, slot] : kLegacy) {
        if (mode == raw) {
            return slot;
        }
    }
    return std::nullopt;
}

} // namespace

ClaudeMenuBarSlot slotFromLegacyDisplayMode(const std::optional<QString>& mode)
{
    // A missing mode and an unknown one both end in the default slot; isLegacyDisplayMode tells a
    // recognised mode from those.
    return mode ? legacyDisplayModeSlot(*mode).value_or(kDefaultLeftSlot) : kDefaultLeftSlot;
}

bool isLegacyDisplayMode(QStringView mode)
{
    return legacyDisplayModeSlot(mode).has_value();
}

// Keeps the extra part of the readout, be it pace, time left or reset time, and swaps only the
// window. No result is itself remapped further, so applying it twice changes nothing.
ClaudeMenuBarSlot weeklyOnlyRemap(ClaudeMenuBarSlot slot)
{
    switch (slot) {
    case Slot::SessionPercent:
    // Both halves would show the same week, so one percent is enough.
    case Slot::SessionAndWeekly:
        return Slot::WeeklyPercent;
    // There is no weekly slot with the time alone, so the percent comes along with it.
    case Slot::SessionTime:
    case Slot::SessionPercentAndTime:
        return Slot::WeeklyPercentAndTime;
    case Slot::SessionPercentWithRate:
        return Slot::WeeklyPercentWithRate;
    case Slot::SessionPercentAndResetTime:
        return Slot::WeeklyPercentAndResetTime;
    case Slot::SessionAndFable:
        return Slot::WeeklyAndFable;
    default:
        return slot;
    }
}

ClaudeMenuBarSlot resolvedColumn(ClaudeMenuBarSlot slot, const UsageLimits* limits)
{
    return isWeeklyOnly(limits) ? weeklyOnlyRemap(slot) : slot;
}

std::optional<ClaudeMenuBarSlot>
resolvedRightColumn(ClaudeMenuBarSlot right, ClaudeMenuBarSlot left, const UsageLimits* limits)
{
    const Slot leftInEffect = resolvedColumn(left, limits);
    const Slot rightInEffect = resolvedColumn(right, limits);
    // Compared after remapping, since two different stored slots can meet: with weekly-only
    // limits, SessionPercent on the left and WeeklyPercent on the right both become WeeklyPercent.
    if (rightInEffect == leftInEffect) {
        return std::nullopt;
    }
    // A remapped session slot already shows the week: a second weekly readout repeats it.
    if (leftInEffect != left && isWeeklySlot(leftInEffect) && isWeeklySlot(rightInEffect)) {
        return std::nullopt;
    }
    return rightInEffect;
}

QList<ClaudeMenuBarSlot> availableMenuBarSlots(const UsageLimits* limits)
{
    const bool weeklyOnly = isWeeklyOnly(limits);
    QList<ClaudeMenuBarSlot> offered;
    for (const Slot slot : allClaudeMenuBarSlots()) {
        if (slot == Slot::Off) {
            continue;
        }
        // Drops the five session slots and the two combined ones with a session half, leaving 18
        // of the 25 offered otherwise.
        if (weeklyOnly && (isSessionSlot(slot) || slot == Slot::SessionAndWeekly ||
                           slot == Slot::SessionAndFable)) {
            continue;
        }
        offered.append(slot);
    }
    return offered;
}

ClaudeMenuBarSlot suggestedRightColumn(ClaudeMenuBarSlot left, const UsageLimits* limits)
{
    if (isWeeklyOnly(limits)) {
        // The limits can be read without a null check here, because isWeeklyOnly is false for
        // null.
        return limits->fableWindow() ? Slot::FablePercent : Slot::WeeklyPercentAndResetTime;
    }
    // Proposes the window the left slot does not show: the session beside a weekly readout, the
    // week beside anything else.
    if (isWeeklySlot(left) || left == Slot::WeeklyAndFable) {
        return Slot::SessionPercentWithRate;
    }
    return Slot::WeeklyPercentWithRate;
}

bool isAvailable(ClaudeMenuBarSlot slot, bool sessionHasData, bool weeklyHasData,
                 const UsageLimits* limits)
{
    if (slot == Slot::Off) {
        return true;
    }
    if (isSessionSlot(slot)) {
        return sessionHasData;
    }
    if (isWeeklySlot(slot)) {
        return weeklyHasData;
    }
    switch (slot) {
    case Slot::SessionAndWeekly:
        // A combined slot is available as soon as one of its halves has data.
        return sessionHasData || weeklyHasData;
    case Slot::SessionAndFable:
        return sessionHasData || hasData(fableWindowOf(limits));
    case Slot::WeeklyAndFable:
        return weeklyHasData || hasData(fableWindowOf(limits));
    default:
        break;
    }
    if (isSonnetSlot(slot)) {
        return limits && hasData(limits->seven_day_sonnet);
    }
    if (isOpusSlot(slot)) {
        return limits && hasData(limits->seven_day_opus);
    }
    // Only the four Fable slots get this far; a new slot kind needs its own branch above, or it
    // would be judged by the Fable window.
    return hasData(fableWindowOf(limits));
}

MenuBarDangerLevel dangerLevel(ClaudeMenuBarSlot slot, const UsageLimits* limits,
                               MenuBarDangerLevel fallback, base::Instant now)
{
    const ClaudeReadings readings{limits, now};
    const bool weeklyOnly = readings.isWeeklyOnly();
    // Lambdas, so that a window's level is worked out only in the branches that need it.
    const auto weekly = [&] {
        return ClaudeReadings::weeklyWindowLevel(readings.weeklyWindow(), now);
    };
    const auto fable = [&] {
        return ClaudeReadings::weeklyWindowLevel(readings.fableWindow(), now);
    };
    if (slot == Slot::Off) {
        return fallback;
    }
    if (isSessionSlot(slot)) {
        // With weekly-only limits a session slot shows the week, so it takes the week's level and
        // not the account's.
        return weeklyOnly ? weekly() : fallback;
    }
    if (isWeeklySlot(slot)) {
        return weekly();
    }
    if (isSonnetSlot(slot)) {
        return ClaudeReadings::weeklyWindowLevel(readings.sonnetWindow(), now);
    }
    // Must come before the isOpusSlot test, which also matches this slot. The pace readout takes
    // the level of a weekly window, while the other three Opus slots go by the fixed thresholds.
    if (slot == Slot::OpusPercentWithRate) {
        return ClaudeReadings::weeklyWindowLevel(readings.opusWindow(), now);
    }
    if (isOpusSlot(slot)) {
        return opusThresholdLevel(limits, now);
    }
    if (isFableSlot(slot)) {
        return fable();
    }
    switch (slot) {
    case Slot::SessionAndWeekly:
        // std::max gives the more serious of two levels only while MenuBarDangerLevel is declared
        // in rising order of severity.
        return weeklyOnly ? weekly() : std::max(fallback, weekly());
    case Slot::SessionAndFable:
        // With weekly-only limits the session half stands for the week, so the weekly level takes
        // the place of the fallback.
        return std::max(weeklyOnly ? weekly() : fallback, fable());
    case Slot::WeeklyAndFable:
        return std::max(weekly(), fable());
    default:
        return fallback;
    }
}

QString resetCountdownText(const std::optional<UsageWindow>& window, base::Instant now)
{
    const std::optional<double> r = window ? window->secondsToReset(now) : std::nullopt;
    // Written as a negated comparison so that a NaN also ends in the dash, as zero and negative
    // values do.
    if (!r || !(*r > 0.0)) {
        return kDash;
    }
    return widgets::formatCompactDuration(*r);
}

QString resetClockText(const std::optional<UsageWindow>& window, const SlotTextOptions& options)
{
    if (!window || !window->parsedResetsAtDate()) {
        return kDash;
    }
    // The instant is converted to the user's zone before formatting: 13:40 UTC reads "3:40 PM" in
    // a zone two hours ahead.
    const QDateTime local = window->parsedResetsAtDate()->toDateTime().toTimeZone(options.timeZone);
    return options.locale.toString(local.time(), QStringLiteral("h:mm AP"));
}

QString resetText(const std::optional<UsageWindow>& window, const SlotTextOptions& options)
{
    const QString countdown = resetCountdownText(window, options.now);
    switch (options.style) {
    case TimeDisplayStyle::Countdown:
        return countdown;
    case TimeDisplayStyle::ClockTime:
        return resetClockText(window, options);
    case TimeDisplayStyle::Both:
        // A dash means that no reset lies ahead. It stands alone then, because resetClockText
        // would still add the time of a reset that has passed.
        if (countdown == kDash) {
            return countdown;
        }
        return countdown + QStringLiteral(" \u00b7 ") + resetClockText(window, options);
    }
    return countdown;
}

QString slotPercentText(const std::optional<UsageWindow>& window, const SlotTextOptions& options,
                        PercentRounding rounding)
{
    if (window) {
        // The window's own text wins if it can give one; the rounding argument matters only for
        // the whole percent below.
        if (std::optional<QString> precise =
                window->menuBarPercent(options.decimals, options.showRemaining, options.now)) {
            return *std::move(precise);
        }
    }
    double value = ClaudeReadings::utilisation(window, options.now);
    if (options.showRemaining) {
        // Subtracted before rounding: 42.6 used leaves 57.4, so truncation shows "42%" used but
        // "57%" remaining, and the two need not add up to 100. Usage above 100 leaves 0, not a
        // negative percent.
        value = std::max(100.0 - value, 0.0);
    }
    return QString::number(wholePercent(value, rounding)) + QLatin1Char('%');
}

QString sessionPaceDeltaText(const std::optional<UsageWindow>& window,
                             const SlotTextOptions& options)
{
    if (!window) {
        return {};
    }
    // Differs from weekPaceDeltaText only in the delta it asks for, so the caller must pass the
    // window that fits the function.
    return paceDeltaText(*window, window->sessionPaceDelta(options.now), options);
}

QString weekPaceDeltaText(const std::optional<UsageWindow>& window, const SlotTextOptions& options)
{
    if (!window) {
        return {};
    }
    return paceDeltaText(*window, window->weeklyPaceDelta(options.now), options);
}

SlotReading modelSlotReading(ClaudeMenuBarSlot slot, const UsageLimits* limits,
                             const SlotTextOptions& options, PercentRounding rounding)
{
    const std::optional<ModelSlot> model = modelWindow(slot);
    if (!model) {
        return {};
    }
    // Null limits give no window, not an empty reading: the label and a percent are still written,
    // a pace slot has no delta and a time slot shows the dash.
    const std::optional<UsageWindow> window = limits ? model->windowIn(*limits) : std::nullopt;
    SlotReading reading;
    reading.text = model->label + QStringLiteral(": ") + slotPercentText(window, options, rounding);
    // At most one of delta and secondaryText is filled. An OpusPercentAndTime slot may read "O:
    // 42%" with "2h 5m" as its secondary text.
    switch (model->style) {
    case ModelSlot::Style::Pace:
        reading.delta = weekPaceDeltaText(window, options);
        break;
    case ModelSlot::Style::Time:
        reading.secondaryText = resetText(window, options);
        break;
    case ModelSlot::Style::ResetTime:
        reading.secondaryText = resetClockText(window, options);
        break;
    }
    return reading;
}

SlotReading roundedModelSlotReading(ClaudeMenuBarSlot slot, const UsageLimits* limits,
                                    const SlotTextOptions& options)
{
    return modelSlotReading(slot, limits, options, PercentRounding::HalfAwayFromZero);
}

std::optional<bool> modelIsUnderRate(ClaudeMenuBarSlot slot, const UsageLimits* limits,
                                     base::Instant now)
{
    const std::optional<ModelSlot> model = modelWindow(slot);
    // Time and reset-time slots have a model window too, but show no pace, so they give nullopt as
    // well.
    if (!model || model->style != ModelSlot::Style::Pace) {
        return std::nullopt;
    }
    return ClaudeReadings::isWeekWindowUnderRate(limits ? model->windowIn(*limits) : std::nullopt,
                                                 now);
}

} // namespace quillmere::providers::claude
