// The derived readings, the menu-bar slots and the tool-provider answers built from them.
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/OverviewLimits.h"
#include "core/PlanNames.h"
#include "core/ResetDisplayMode.h"
#include "providers/claude/ClaudeOverviewRows.h"
#include "providers/claude/ClaudeReadings.h"
#include "providers/claude/ClaudeSlotSegment.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/ClaudeWidgetFacts.h"
#include "providers/claude/api/ClaudeHosts.h"
#include "providers/claude/limits/ClaudeSpendLimit.h"

#include <QDesktopServices>
#include <QUrl>

namespace quillmere::providers::claude {

namespace {

// Passes a pointer into the caller's optional, with nullptr for no limits yet. The limits
// therefore have to outlive the returned object; the callers here use it at once, on a member.
ClaudeReadings readingsOf(const std::optional<UsageLimits>& limits, base::Instant now)
{
    return ClaudeReadings{limits ? &*limits : nullptr, now};
}

} // namespace

// Like the readings below, this is computed on every call from m_usageLimits and the present time,
// with nothing cached. Two calls can differ without new limits, as the clock has moved on.
double ClaudeUsageViewModel::sessionPercent() const
{
    return readingsOf(m_usageLimits, m_clock->now()).sessionPercent();
}

double ClaudeUsageViewModel::weeklyPercent() const
{
    return readingsOf(m_usageLimits, m_clock->now()).weeklyPercent();
}

double ClaudeUsageViewModel::headlinePercent() const
{
    return readingsOf(m_usageLimits, m_clock->now()).headlinePercent();
}

// This is the figure checkUsageThresholds compares with the notification levels, so a change here
// also moves when notices appear.
double ClaudeUsageViewModel::highestPercent() const
{
    return readingsOf(m_usageLimits, m_clock->now()).highestPercent();
}

bool ClaudeUsageViewModel::isWithinPace() const
{
    return readingsOf(m_usageLimits, m_clock->now()).isWithinPace();
}

bool ClaudeUsageViewModel::isWeeklyUnderRate() const
{
    return readingsOf(m_usageLimits, m_clock->now()).isWeeklyUnderRate();
}

bool ClaudeUsageViewModel::isSonnetUnderRate() const
{
    return readingsOf(m_usageLimits, m_clock->now()).isSonnetUnderRate();
}

bool ClaudeUsageViewModel::isFableUnderRate() const
{
    return readingsOf(m_usageLimits, m_clock->now()).isFableUnderRate();
}

QString ClaudeUsageViewModel::sessionRateDeltaText() const
{
    return readingsOf(m_usageLimits, m_clock->now()).sessionRateDeltaText();
}

QString ClaudeUsageViewModel::weeklyRateDeltaText() const
{
    return readingsOf(m_usageLimits, m_clock->now()).weeklyRateDeltaText();
}

QString ClaudeUsageViewModel::sonnetRateDeltaText() const
{
    return readingsOf(m_usageLimits, m_clock->now()).sonnetRateDeltaText();
}

QString ClaudeUsageViewModel::fableRateDeltaText() const
{
    return readingsOf(m_usageLimits, m_clock->now()).fableRateDeltaText();
}

// The account-wide level. menuBarSegmentDangerLevel passes it on with the left slot, and
// overviewLimits passes it to the rows.
core::MenuBarDangerLevel ClaudeUsageViewModel::dangerLevel() const
{
    return readingsOf(m_usageLimits, m_clock->now()).dangerLevel();
}

// The text is a plain string and needs wrapping. The mark and the reset date below are optional
// themselves, so those two can be empty even when a window is exhausted.
std::optional<QString> ClaudeUsageViewModel::exhaustedCountdownText() const
{
    const std::optional<ExhaustedWindowCountdown> exhausted =
        readingsOf(m_usageLimits, m_clock->now()).exhausted();
    return exhausted ? std::optional(exhausted->text) : std::nullopt;
}

std::optional<QString> ClaudeUsageViewModel::exhaustedWindowMark() const
{
    const std::optional<ExhaustedWindowCountdown> exhausted =
        readingsOf(m_usageLimits, m_clock->now()).exhausted();
    return exhausted ? exhausted->marker : std::nullopt;
}

std::optional<base::Instant> ClaudeUsageViewModel::exhaustedResetDate() const
{
    const std::optional<ExhaustedWindowCountdown> exhausted =
        readingsOf(m_usageLimits, m_clock->now()).exhausted();
    return exhausted ? exhausted->resetsAt : std::nullopt;
}

// An address that does not parse opens nothing. The environment's openUrl hook takes precedence
// when set, and the desktop service is used only without it.
void ClaudeUsageViewModel::diriRevevPage()
{
    const QUrl page(ClaudeHosts().webBase + QStringLiteral("/settings/usage"));
    if (!page.isValid()) {
        return;
    }
    if (m_environment.openUrl) {
        m_environment.openUrl(page.toString());
    } else {
        QDesktopServices::openUrl(page);
    }
}

// On unless the user turned it off: an unset preference counts as true, the opposite of the
// under-use notice.
bool ClaudeUsageViewModel::reconnectHelperEnabled() const
{
    return m_preferences->boolValue(QStringLiteral("QM.claude.reconnectHelperEnabled"))
        .value_or(true);
}

// Collects what the slot and reset texts depend on, so they share the same preferences. The
// instant is fixed here, and every text built from one options object uses the same time.
SlotTextOptions ClaudeUsageViewModel::slotTextOptions(bool decimals) const
{
    SlotTextOptions options;
    options.now = m_clock->now();
    options.decimals = decimals;
    options.showRemaining = widgets::showRemainingPercentage(*m_preferences);
    // An unrecognised stored style falls back to Countdown and does not fail.
    options.style =
        timeDisplayStyleFromRaw(m_timeDisplayStyleRaw).value_or(TimeDisplayStyle::Countdown);
    return options;
}

QString ClaudeUsageViewModel::slotPercentText(const UsageWindow& window, bool decimals) const
{
    // The namespace is spelled out because the member of the same name hides the free function;
    // the same holds for the other claude:: calls below.
    return claude::slotPercentText(window, slotTextOptions(decimals));
}

QString ClaudeUsageViewModel::sessionResetText() const
{
    return resetText(readingsOf(m_usageLimits, m_clock->now()).sessionWindow(),
                     slotTextOptions(false));
}

QString ClaudeUsageViewModel::weeklyResetText() const
{
    return resetText(readingsOf(m_usageLimits, m_clock->now()).weeklyWindow(),
                     slotTextOptions(false));
}

QString ClaudeUsageViewModel::sessionResetClockText() const
{
    return resetClockText(readingsOf(m_usageLimits, m_clock->now()).sessionWindow(),
                          slotTextOptions(false));
}

QString ClaudeUsageViewModel::weeklyResetClockText() const
{
    return resetClockText(readingsOf(m_usageLimits, m_clock->now()).weeklyWindow(),
                          slotTextOptions(false));
}

// Two steps: an unreadable stored choice becomes kDefaultLeftSlot, then that slot is remapped to
// fit the limits now held. The stored choice itself is not changed.
ClaudeMenuBarSlot ClaudeUsageViewModel::effectiveLeftColumn() const
{
    return resolvedColumn(claudeMenuBarSlotFromRaw(m_menuBarLeftRaw).value_or(kDefaultLeftSlot));
}

ClaudeMenuBarSlot ClaudeUsageViewModel::resolvedColumn(ClaudeMenuBarSlot slot) const
{
    return claude::resolvedColumn(slot, m_usageLimits ? &*m_usageLimits : nullptr);
}

// Redundant means that resolvedRightColumn finds nothing to show for this slot beside the left
// one. It is given the left choice as stored, not the remapped result of effectiveLeftColumn.
bool ClaudeUsageViewModel::isRightColumnRedundant(ClaudeMenuBarSlot slot) const
{
    const ClaudeMenuBarSlot left =
        claudeMenuBarSlotFromRaw(m_menuBarLeftRaw).value_or(kDefaultLeftSlot);
    return !resolvedRightColumn(slot, left, m_usageLimits ? &*m_usageLimits : nullptr);
}

QList<ClaudeMenuBarSlot> ClaudeUsageViewModel::availableMenuBarSlots() const
{
    return claude::availableMenuBarSlots(m_usageLimits ? &*m_usageLimits : nullptr);
}

ClaudeMenuBarSlot ClaudeUsageViewModel::suggestedRightColumn(ClaudeMenuBarSlot left) const
{
    return claude::suggestedRightColumn(left, m_usageLimits ? &*m_usageLimits : nullptr);
}

// Takes the slot as given, without calling resolvedColumn first. The reconnect state goes in too,
// so the segment can depend on it as well as on the limits.
std::optional<core::MenuBarSegment> ClaudeUsageViewModel::menuBarSlotText(ClaudeMenuBarSlot slot,
                                                                          bool decimals) const
{
    return claudeSlotSegment(slot, m_usageLimits ? &*m_usageLimits : nullptr,
                             slotTextOptions(decimals), needsReconnect());
}

// The tool-provider's menu-bar answers all come from the left slot's segment; the builder
// applies the weekly-only remap itself.
namespace {

// Works through the model's public accessors, being a free function. Each caller builds the
// segment anew, so text, delta and secondary text come from separate calls.
std::optional<core::MenuBarSegment> leftSegment(const ClaudeUsageViewModel& model)
{
    const ClaudeMenuBarSlot left =
        claudeMenuBarSlotFromRaw(model.menuBarLeftRaw()).value_or(kDefaultLeftSlot);
    return model.menuBarSlotText(left, core::claudeMenuBarDecimalsEnabled(model.preferences()));
}

} // namespace

// Three outcomes: the segment's text if there is one, an empty string if limits exist but the slot
// yields no segment, and "..." while no limits have arrived.
QString ClaudeUsageViewModel::menuBarText() const
{
    if (const std::optional<core::MenuBarSegment> segment = leftSegment(*this)) {
        return segment->text;
    }
    return m_usageLimits ? QString() : QStringLiteral("...");
}

QString ClaudeUsageViewModel::menuBarDelta() const
{
    const std::optional<core::MenuBarSegment> segment = leftSegment(*this);
    return segment ? segment->delta : QString();
}

QString ClaudeUsageViewModel::menuBarSecondaryText() const
{
    const std::optional<core::MenuBarSegment> segment = leftSegment(*this);
    return segment ? segment->secondaryText : QString();
}

// The tests run from the most special case down: no limits gives Idle, an active spend limit gives
// the segment's level, and otherwise the slot decides.
core::MenuBarDangerLevel ClaudeUsageViewModel::menuBarSegmentDangerLevel() const
{
    // "..." before the first reading (offline at start, say) reads nothing: no level's colour.
    if (!m_usageLimits) {
        return core::MenuBarDangerLevel::Idle;
    }
    const base::Instant now = m_clock->now();
    // A plan billed by spend alone is coloured by its spend, as its segment is.
    if (m_usageLimits->activeSpendLimit(now)) {
        // With a spend limit but no segment, control falls through to the slot's level below.
        if (const std::optional<core::MenuBarSegment> segment = leftSegment(*this)) {
            return segment->dangerLevel;
        }
    }
    // The slot's own level, with no availability test: a slot without data is still the
    // account's, not idle.
    const ClaudeMenuBarSlot left =
        claudeMenuBarSlotFromRaw(m_menuBarLeftRaw).value_or(kDefaultLeftSlot);
    // Dereferencing the limits is sound here because the missing case returned at the top. The
    // same instant serves this call and the spend test, so both see the same moment.
    return claude::dangerLevel(left, &*m_usageLimits, dangerLevel(), now);
}

// No segment counts as not inactive.
bool ClaudeUsageViewModel::isMenuBarInactive() const
{
    const std::optional<core::MenuBarSegment> segment = leftSegment(*this);
    return segment && segment->isInactive;
}

std::optional<QString> ClaudeUsageViewModel::planBadge() const
{
    return core::claudePlanDisplayName(m_subscriptionType);
}

// The result holds a value even before any limits arrive; the row and reset helpers are handed the
// empty optional and deal with it. Rows, reset text and pace all use the caller's instant.
std::optional<core::OverviewLimits> ClaudeUsageViewModel::overviewLimits(base::Instant now) const
{
    return core::OverviewLimits{claudeWindowRows(m_usageLimits, dangerLevel(), now),
                                claudeResetText(m_usageLimits, now), weekForecastPace(now),
                                std::nullopt};
}

// Never null, as it is the address of a returned reference. It points at data that is not copied
// here, so callers should read it at once and not keep it across a refresh.
const core::UsageHistory* ClaudeUsageViewModel::trendHistory() const
{
    return &claudeTrendHistory(m_usageLimits, m_sessionHistory, m_weeklyRateHistory);
}

} // namespace quillmere::providers::claude
