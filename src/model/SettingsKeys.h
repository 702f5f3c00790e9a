/*
 * Declares constant descriptors that pair a stored key with its default and, for numbers, with a
 * lowest and highest value. The key text is what identifies a stored value: renaming a constant
 * leaves saved settings alone, while changing its key makes the old value unreachable under the
 * new one. Changing a default alters what is seen wherever nothing has been stored yet.
 */
#pragma once

#include "model/StoredSetting.h"

#include <limits>

// The stored settings the settings window binds, with their defaults. Every pane reads and
// writes these descriptors, never the raw keys, so a key and its default are written once.
namespace quillmere::ui::settings::SettingsKeys {

// Used as an open bound for integers. Negating it is well defined, unlike negating the type's
// lowest value, so -kAnyInteger to kAnyInteger spans every qint64 except that lowest one.
inline constexpr qint64 kAnyInteger = std::numeric_limits<qint64>::max();

inline constexpr BoolSetting openSettingsOnRelaunch{"QM.openSettingsOnRelaunch", true};
inline constexpr BoolSetting showAgentActivity{"QM.claude.showAgentActivity", true};
// This key and the next carry no "QM." prefix. Adding one for uniformity would name a different
// setting and drop the stored choice.
inline constexpr BoolSetting automaticUpdateChecks{"automaticUpdateChecks", true};
inline constexpr BoolSetting automaticUpdateInstalls{"automaticUpdateInstalls", true};
inline constexpr BoolSetting showReleaseNotesAfterUpdate{"QM.showReleaseNotesAfterUpdate", false};
// On unless the user turns sending off.
inline constexpr BoolSetting sendCrashReports{"QM.sendCrashReports", true};
// The open bounds mean the descriptor rules out practically nothing, so code that reads the mode
// has to cope with numbers it does not know.
inline constexpr IntSetting appearanceMode{"QM.appearanceMode", 0, -kAnyInteger, kAnyInteger};
inline constexpr BoolSetting weekStartsOnMonday{"QM.weekStartsOnMonday", false};
inline constexpr BoolSetting menuBarCountdownWhenMaxed{"QM.menuBarCountdownWhenMaxed", true};
inline constexpr BoolSetting menuBarShortCountdowns{"QM.menuBarShortCountdowns", false};
inline constexpr BoolSetting menuBarMonochrome{"QM.menuBarMonochrome", false};
inline constexpr BoolSetting menuBarProviderIcons{"QM.menuBarProviderIcons", true};
inline constexpr BoolSetting showConnectedStatusInSettings{"QM.showConnectedStatusInSettings",
                                                           true};
inline constexpr BoolSetting popoverProviderIcons{"QM.popoverProviderIcons", true};
inline constexpr BoolSetting menuBarCompact{"QM.menuBarCompact", false};
// Text settings carry a key and a default but no list of accepted values, so whoever reads one
// must decide what an unknown word means.
inline constexpr TextSetting menuBarTextAlignment{"QM.menuBarTextAlignment", "right"};
inline constexpr TextSetting menuBarInUseMarker{"QM.menuBarInUseMarker", "highlight"};
// The constant and its key order their words differently; search for both when tracing this
// setting.
inline constexpr BoolSetting showMenuBarMetricLabels{"QM.menuBarShowMetricLabels", true};
inline constexpr BoolSetting menuBarHideInactive{"QM.menuBarHideInactive", false};
inline constexpr BoolSetting menuBarSectionClicks{"QM.menuBarSectionClicks", true};
inline constexpr BoolSetting notifyOnProviderReset{"QM.notifyOnProviderReset", true};
inline constexpr BoolSetting notifyEvery10Percent{"QM.notifyEvery10Percent", false};
// Several levels share one text, separated by commas: the default holds 70 and 90. Splitting and
// checking the numbers is left to the reader of the setting.
inline constexpr TextSetting notificationLevels{"QM.notificationLevels", "70,90"};
inline constexpr TextSetting agentSetupAgent{"QM.agentSetup.agent", "claudeCode"};
inline constexpr BoolSetting notifyUnderUse{"QM.notifications.underUseEnabled", false};
inline constexpr BoolSetting notifyAllowanceChange{"QM.notifications.allowanceChangeEnabled", true};
inline constexpr BoolSetting showRemainingPercentage{"QM.showRemainingPercentage", false};
inline constexpr TextSetting resetDisplayMode{"QM.resetDisplayMode", "both"};
// Multipliers beyond what any control offers are not ours to show.
inline constexpr DoubleSetting popoverFontSizeMultiplier{"QM.popoverFontSizeMultiplier", 1.0, 0.5,
                                                         3.0};
// The key says "FontSizeMultiplier" although the constant is shorter. Default and bounds match the
// other two font multipliers: 1.0 within 0.5 to 3.0.
inline constexpr DoubleSetting menuBarFontMultiplier{"QM.menuBarFontSizeMultiplier", 1.0, 0.5, 3.0};
inline constexpr DoubleSetting pinnedWindowFontSizeMultiplier{"QM.pinnedWindowFontSizeMultiplier",
                                                              1.0, 0.5, 3.0};
// This switch is stored apart from the style and scope below, so turning it off does not erase
// those two choices.
inline constexpr BoolSetting menuBarUltraCompact{"QM.menuBarUltraCompact", false};
inline constexpr TextSetting ultraCompactStyle{"QM.menuBarUltraCompactStyle", "providerIcon"};
inline constexpr TextSetting ultraCompactScope{"QM.menuBarUltraCompactScope", "pertinent"};
inline constexpr BoolSetting notchMode{"QM.notchMode", false};
inline constexpr TextSetting proxyMode{"QM.proxy.mode", "system"};
inline constexpr TextSetting proxyType{"QM.proxy.type", "http"};
inline constexpr TextSetting proxyHost{"QM.proxy.host", ""};
// The upper bound is the largest 16-bit port number. Zero is both the default and inside the
// range, so readers must expect it even though it is no port to connect to.
inline constexpr IntSetting proxyPort{"QM.proxy.port", 0, 0, 65535};
inline constexpr TextSetting proxyUsername{"QM.proxy.username", ""};
// This and the next setting are separate switches with nearly identical keys; the second has
// "Data" in the middle. Mixing them up would still compile.
inline constexpr BoolSetting syncEnabled{"QM.pro.iCloudSyncEnabled", false};
inline constexpr BoolSetting dataSyncEnabled{"QM.pro.iCloudDataSyncEnabled", false};
inline constexpr BoolSetting otherMacAccountsEnabled{"QM.pro.otherMacAccountsEnabled", true};
// A percentage, limited to the full 0 to 100 scale.
inline constexpr DoubleSetting paceTargetCeiling{"QM.pacing.targetCeiling", 95.0, 0.0, 100.0};
// The default day mask below is 124 = 4 + 8 + 16 + 32 + 64, which sets bits 2 to 6: five
// neighbouring days out of the seven.
inline constexpr BoolSetting paceWorkHoursEnabled{"QM.pacing.workHoursEnabled", false};
// Only bits 1 to 7 name days; the other bits are never shown and never changed.
inline constexpr IntSetting paceWeekdayMask{"QM.pacing.weekdayMask", 124, -kAnyInteger,
                                            kAnyInteger};
// Minutes since midnight: 540 is 9 x 60, so 09:00, and the end default 1080 is 18:00. The bound
// 1439 is 23:59, the last minute of a day. Start and end are bounded separately, so these
// descriptors do not guarantee that the start comes first.
inline constexpr IntSetting paceStartMinutes{"QM.pacing.startMinutes", 540, 0, 1439};
inline constexpr IntSetting paceEndMinutes{"QM.pacing.endMinutes", 1080, 0, 1439};
inline constexpr BoolSetting paceQuietHours{"QM.pacing.quietHoursEnabled", false};
inline constexpr BoolSetting showWeeklyPace{"QM.claude.showWeeklyPace", true};
inline constexpr BoolSetting webPublishEnabled{"QM.web.publishEnabled", false};
inline constexpr BoolSetting claudeShowClaudeDesign{"QM.claude.showClaudeDesign", true};
inline constexpr BoolSetting claudeShowLimitResets{"QM.claude.showLimitResets", true};
inline constexpr BoolSetting claudeReconnectHelperEnabled{"QM.claude.reconnectHelperEnabled", true};
// Decimals are stored separately for the popover and the menu bar, and the defaults differ: on
// here, off for the menu bar.
inline constexpr BoolSetting claudePopoverDecimals{"QM.claude.popoverDecimals", true};
inline constexpr BoolSetting claudeMenuBarDecimals{"QM.claude.menuBarDecimals", false};
// Claude and Codex each have their own key, so switching alerts on for one leaves the other off.
inline constexpr BoolSetting claudeAgentAlerts{"QM.claude.agentAlerts", false};
inline constexpr BoolSetting codexAgentAlerts{"QM.codex.agentAlerts", false};

} // namespace quillmere::ui::settings::SettingsKeys
