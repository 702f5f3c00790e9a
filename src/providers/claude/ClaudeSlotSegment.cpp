/*
 * Builds what one Claude slot shows in the menu bar, from the account's limits and the text
 * options. claudeSlotSegment() first remaps the requested slot, then lets an active spend limit
 * replace the slot's own content, and otherwise combines the texts of slotReading() with pace,
 * percent and danger level. slotReading() hands model slots to their own functions and composes
 * the remaining slots from ClaudeReadings. Both work at options.now, so text and colour describe
 * the same moment.
 */
#include "providers/claude/ClaudeSlotSegment.h"

#include "providers/claude/ClaudeReadings.h"
#include "providers/claude/limits/ClaudeSpendLimit.h"
#include "providers/claude/limits/UsageLimits.h"

namespace quillmere::providers::claude {

namespace {

using core::MenuBarDangerLevel;
using Slot = ClaudeMenuBarSlot;

// A window can be present and still carry no data; for availability that counts the same as no
// window.
bool slotSegmentHasData(const std::optional<UsageWindow>& window)
{
    return window && window->hasData();
}

// A plan billed by spend alone reads the same in every slot.
core::MenuBarSegment spendSegment(const ClaudeSpendLimit& spend, const SlotTextOptions& options)
{
    core::MenuBarSegment segment;
    segment.toolID = core::ToolID::Claude;
    segment.text = spend.displayPercent(options.showRemaining);
    // The text may show what remains, but the percent and the level below go by what is used: at
    // 92 % used the segment is a caution under either setting.
    segment.isUnderRate = true;
    segment.usagePercent = spend.usedPercent;
    // Both bounds are inclusive: 89.9 is normal, 90 a caution and 100 an alert.
    if (spend.usedPercent >= 100.0) {
        segment.dangerLevel = MenuBarDangerLevel::Alert;
    } else if (spend.usedPercent >= 90.0) {
        segment.dangerLevel = MenuBarDangerLevel::Caution;
    } else {
        segment.dangerLevel = MenuBarDangerLevel::Normal;
    }
    return segment;
}

QString weeklyText(const ClaudeReadings& readings, const SlotTextOptions& options,
                   PercentRounding rounding)
{
    return QStringLiteral("W: ") + slotPercentText(readings.weeklyWindow(), options, rounding);
}

QString fableText(const ClaudeReadings& readings, const SlotTextOptions& options,
                  PercentRounding rounding)
{
    return QStringLiteral("F: ") + slotPercentText(readings.fableWindow(), options, rounding);
}

} // namespace

SlotReading slotReading(ClaudeMenuBarSlot slot, const UsageLimits* limits,
                        const SlotTextOptions& options, PercentRounding rounding)
{
    // Model slots leave here, before the switch. Their rounding is chosen by picking one of two
    // functions, not by passing `rounding` on.
    if (modelWindow(slot)) {
        return rounding == PercentRounding::HalfAwayFromZero
                   ? roundedModelSlotReading(slot, limits, options)
                   : modelSlotReading(slot, limits, options);
    }
    const ClaudeReadings readings{limits, options.now};
    const std::optional<UsageWindow> session = readings.sessionWindow();
    const std::optional<UsageWindow> weekly = readings.weeklyWindow();
    // Worked out once, since every session slot except the time-only one starts with it.
    const QString sessionPercent = slotPercentText(session, options, rounding);
    SlotReading reading;
    switch (slot) {
    // Off yields an empty reading, not an error.
    case Slot::Off:
        break;
    case Slot::SessionPercent:
        reading.text = sessionPercent;
        break;
    case Slot::SessionTime:
        reading.text = resetText(session, options);
        break;
    case Slot::WeeklyPercent:
    // Shares the weekly text, "W: " prefix included.
    case Slot::DesignPercent:
        reading.text = weeklyText(readings, options, rounding);
        break;
    case Slot::SonnetPercent:
        reading.text =
            QStringLiteral("S: ") + slotPercentText(readings.sonnetWindow(), options, rounding);
        break;
    case Slot::OpusPercent:
        reading.text =
            QStringLiteral("O: ") + slotPercentText(readings.opusWindow(), options, rounding);
        break;
    case Slot::FablePercent:
        reading.text = fableText(readings, options, rounding);
        break;
    case Slot::SessionPercentWithRate:
        reading.text = sessionPercent;
        // The slots with a rate put the pace in `delta`, while those with two values use
        // `secondaryText`; no case of this switch fills both.
        reading.delta = sessionPaceDeltaText(session, options);
        break;
    case Slot::WeeklyPercentWithRate:
        reading.text = weeklyText(readings, options, rounding);
        reading.delta = weekPaceDeltaText(weekly, options);
        break;
    case Slot::SessionPercentAndTime:
        reading.text = sessionPercent;
        reading.secondaryText = resetText(session, options);
        break;
    case Slot::SessionPercentAndResetTime:
        reading.text = sessionPercent;
        reading.secondaryText = resetClockText(session, options);
        break;
    case Slot::WeeklyPercentAndTime:
        reading.text = weeklyText(readings, options, rounding);
        reading.secondaryText = resetText(weekly, options);
        break;
    case Slot::WeeklyPercentAndResetTime:
        reading.text = weeklyText(readings, options, rounding);
        reading.secondaryText = resetClockText(weekly, options);
        break;
    case Slot::SessionAndWeekly:
        reading.text = sessionPercent;
        reading.secondaryText = weeklyText(readings, options, rounding);
        break;
    case Slot::SessionAndFable:
        reading.text = sessionPercent;
        reading.secondaryText = fableText(readings, options, rounding);
        break;
    case Slot::WeeklyAndFable:
        reading.text = weeklyText(readings, options, rounding);
        reading.secondaryText = fableText(readings, options, rounding);
        break;
    default:
        // With this default, compilers do not warn about an enum value that has no case: a new
        // slot would silently read as empty until one is added.
        break; // the model slots were handled above
    }
    return reading;
}

std::optional<core::MenuBarSegment> claudeSlotSegment(ClaudeMenuBarSlot requested,
                                                      const UsageLimits* limits,
                                                      const SlotTextOptions& options,
                                                      bool needsReconnect, PercentRounding rounding)
{
    // Returning here on null limits is what allows the plain dereferences of `limits` below.
    if (requested == Slot::Off || !limits) {
        return std::nullopt;
    }
    // From here on only the remapped slot counts; using `requested` further down could pair one
    // slot's text with another's availability or level.
    const Slot slot = resolvedColumn(requested, limits);
    // Comes before the availability test, so a spend segment is shown even if the windows hold no
    // data, and its isInactive keeps the default.
    if (const std::optional<ClaudeSpendLimit> spend = limits->activeSpendLimit(options.now)) {
        core::MenuBarSegment segment = spendSegment(*spend, options);
        segment.needsReconnect = needsReconnect;
        return segment;
    }
    const ClaudeReadings readings{limits, options.now};
    const bool available = isAvailable(slot, slotSegmentHasData(readings.sessionWindow()),
                                       slotSegmentHasData(readings.weeklyWindow()), limits);
    const SlotReading reading = slotReading(slot, limits, options, rounding);

    core::MenuBarSegment segment;
    segment.toolID = core::ToolID::Claude;
    segment.text = reading.text;
    segment.delta = reading.delta;
    segment.secondaryText = reading.secondaryText;
    // The pace flag comes from the narrowest source that applies: the model's own answer if there
    // is one, the weekly window for the weekly slot with a rate, else the limits as a whole.
    if (const std::optional<bool> modelUnderRate = modelIsUnderRate(slot, limits, options.now)) {
        segment.isUnderRate = *modelUnderRate;
    } else if (slot == Slot::WeeklyPercentWithRate) {
        segment.isUnderRate = readings.isWeeklyUnderRate();
    } else {
        segment.isUnderRate = limits->isWithinPace(options.now);
    }
    // This is the account's highest percent, not the slot's: with the session at 20 and the week
    // at 70, a session slot carries 70 too. Spend plays no part, as an active spend limit has
    // returned above.
    segment.usagePercent = readings.highestPercent();
    // An unavailable slot still carries its texts; Idle and isInactive are what mark it as having
    // nothing to show. For the others, the account-wide level goes in as an argument and the
    // slot's own rules decide.
    segment.dangerLevel = available ? dangerLevel(slot, limits, readings.dangerLevel(), options.now)
                                    : MenuBarDangerLevel::Idle;
    segment.isInactive = !available;
    segment.needsReconnect = needsReconnect;
    return segment;
}

} // namespace quillmere::providers::claude
