/*
 * Turns the state of each tool and its accounts into what the menu bar shows: the row of segments,
 * the status line and the popover's tool list. For the segments, menuBarProviders picks the tools
 * with something to show, toolSegments adds one or two segments for the local account, and
 * segments for extra accounts and other computers follow before inactive and muted ones are
 * filtered out. The status line takes a separate path, where statusProvider picks one leading tool
 * and statusLevel grades it. Both paths read the same set of muted tools, which is kept together
 * with optional end dates and saved on every change. The current time is mostly passed in as an
 * argument, so that one pass judges all accounts at the same instant.
 */
#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "agents/ClaudeAgentActivityMonitor.h"
#include "base/Clock.h"
#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "core/ActiveProviderTracker.h"
#include "core/MenuBarColumnsProvider.h"
#include "core/ToolProvider.h"
#include "model/AppViewModel.h"
#include "model/OtherMacReadings.h"
#include "model/SettingsKeys.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/claude/pool/UsagePoolSummary.h"
#include "providers/codex/CodexAgentActivityMonitor.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"

#include <QHash>

#include <cmath>

namespace quillmere::app {

using core::MenuBarDangerLevel;
using core::MenuBarSegment;
using core::ToolID;
using core::ToolProvider;

namespace {

// statusLevel compares menuBarText with this dash exactly, so a provider that has no reading must
// return this very character to be treated as idle.
const QString kNoReading = QStringLiteral("\u2014");
constexpr double kLimitPercent = 100.0;
// Lower than the limit, so a tool muted without an end date stays muted at 99.5 and comes back
// once its usage falls below 99.
constexpr double kUnmutePercent = 99.0;

// Decides what survives when inactive segments are hidden. A reset countdown, a needed reconnect
// or a working agent keeps a segment even if it carries no reading.
bool isActive(const MenuBarSegment& segment)
{
    return segment.carriesReading() || segment.isResetCountdown || segment.needsReconnect ||
           segment.activeAgentCount > 0;
}

// An empty result means the tool has no account kind, and statusTitle then falls back to the plain
// display name.
std::optional<accounts::AccountKind> accountKind(ToolID tool)
{
    switch (tool) {
    case ToolID::Claude:
        return accounts::AccountKind::Claude;
    case ToolID::Codex:
        return accounts::AccountKind::Codex;
    case ToolID::Cursor:
        return accounts::AccountKind::Cursor;
    default:
        return std::nullopt;
    }
}

} // namespace

// A preference that was never set counts as off. When on, mainSegment skips the tool's left column
// and uses the provider's own short reading.
bool AppViewModel::isUltraCompactMenuBar() const
{
    return m_preferences.boolValue(QStringLiteral("QM.menuBarUltraCompact")).value_or(false);
}

// Returns null for a tool that gets no place in the menu bar. The checks run from strongest to
// weakest: enabled and shown, then a local reading or a needed reconnect, then accounts on other
// computers, then visible extra accounts.
ToolProvider* AppViewModel::menuBarProvider(ToolID tool) const
{
    if (!m_enabledToolIDs.contains(tool) || !m_menuBarEnabledToolIDs.contains(tool)) {
        return nullptr;
    }
    ToolProvider* p = provider(tool);
    if (!p) {
        return nullptr;
    }
    if (p->hasUsableReading() || p->needsReconnect()) {
        return p;
    }
    // Accounts seen on other computers stand for a Claude or Codex that reads nothing here.
    if ((tool == ToolID::Claude || tool == ToolID::Codex) &&
        hasVisibleOtherMacAccounts(tool, false, m_clock.now())) {
        return p;
    }
    if (tool == ToolID::Cursor) {
        return hasVisibleExtraAccount(tool) ? p : nullptr;
    }
    if (otherMacAccount(tool)) {
        return p;
    }
    // A primary account that exists but has read nothing hides the tool, even if it has a visible
    // extra account. Extras carry the tool only when there is no primary at all.
    if (hasPrimaryAccount(tool)) {
        return nullptr;
    }
    return hasVisibleExtraAccount(tool) ? p : nullptr;
}

// The order of the segments comes from m_toolOrder. Null results are dropped here, so callers can
// use each pointer without checking it.
QList<ToolProvider*> AppViewModel::menuBarProviders() const
{
    QList<ToolProvider*> list;
    for (const ToolID tool : m_toolOrder) {
        if (ToolProvider* p = menuBarProvider(tool)) {
            list.append(p);
        }
    }
    return list;
}

// Builds the whole row from left to right: the pool first, then for each tool its own segments,
// its extra accounts and its accounts on other computers. Filtering comes last, so hidden and
// muted segments are removed wherever they came from.
QList<MenuBarSegment> AppViewModel::menuBarSegments(bool hideInactive) const
{
    const bool countdownSwitch = menuBarCountdownWhenMaxed(m_preferences);
    const base::Instant now = m_clock.now();
    QList<MenuBarSegment> segments;
    if (std::optional<MenuBarSegment> pool = usagePoolSegment(now)) {
        segments.append(*pool);
    }
    for (const ToolProvider* p : menuBarProviders()) {
        const ToolID tool = p->toolID();
        // A tool read only on another computer shows that computer's reading in its place.
        if (const std::optional<sync::OtherMacAccounts::Account> standIn = otherMacAccount(tool)) {
            segments.append(otherMacStandInSegment(*standIn, now));
            continue;
        }
        // hideInactive is needed this early because it affects whether extra accounts count as
        // present, and that decides if the main segment gives way to them.
        segments.append(toolSegments(*p, countdownSwitch, hideInactive, now));
        if (tool == ToolID::Claude) {
            segments.append(extraClaudeSegments(countdownSwitch));
            segments.append(otherMacSegments(tool, now));
        } else if (tool == ToolID::Codex) {
            segments.append(extraCodexSegments(countdownSwitch));
            segments.append(otherMacSegments(tool, now));
        } else if (tool == ToolID::Cursor) {
            segments.append(extraCursorSegments(countdownSwitch));
        }
    }
    if (hideInactive) {
        segments.removeIf([](const MenuBarSegment& segment) { return !isActive(segment); });
    }
    // The pool segment carries Claude's tool id for routing and would vanish with a muted Claude,
    // so it is exempted by its own flag.
    if (!m_mutedToolIDs.isEmpty()) {
        segments.removeIf([this](const MenuBarSegment& segment) {
            return !segment.isUsagePool && m_mutedToolIDs.contains(segment.toolID);
        });
    }
    return segments;
}

QList<MenuBarSegment> AppViewModel::visibleMenuBarSegments() const
{
    return menuBarSegments(ui::settings::SettingsKeys::menuBarHideInactive.read(m_preferences));
}

// Sums up several Claude accounts in one segment. It is left out when the preference is off, when
// fewer than two accounts take part, or when either combined percentage is unknown.
std::optional<MenuBarSegment> AppViewModel::usagePoolSegment(base::Instant now) const
{
    if (!m_accountPreferences.showUsagePoolInMenuBar()) {
        return std::nullopt;
    }
    const QList<providers::claude::UsagePoolAccountInput> inputs = usagePoolMemberInputs(now);
    if (inputs.size() < 2) {
        return std::nullopt;
    }
    const providers::claude::UsagePoolSummary summary =
        providers::claude::UsagePoolSummary::from(inputs, now);
    if (!summary.combinedUsedPercent || !summary.combinedElapsedPercent) {
        return std::nullopt;
    }
    const double used = *summary.combinedUsedPercent;
    // Points by which usage runs ahead of elapsed time. With 60 percent used and 50 elapsed this
    // is 10, which gives an up arrow with 10% and the Caution level.
    const double ahead = used - *summary.combinedElapsedPercent;
    const bool remaining =
        m_preferences.boolValue(QStringLiteral("QM.showRemainingPercentage")).value_or(false);
    MenuBarSegment pool;
    pool.toolID = ToolID::Claude;
    pool.text = widgets::formatPercentText(remaining, used);
    pool.delta = menuBarDeltaText(ahead);
    pool.isUnderRate = ahead <= 0.0;
    pool.usagePercent = used;
    // Full usage is an Alert whatever the pace. Otherwise pace alone decides, on the unrounded
    // value: 1.6 points ahead shows as 2% in the delta text yet is still Normal, because the
    // Caution threshold is compared before rounding.
    pool.dangerLevel = used >= 100.0 || ahead >= 15.0 ? MenuBarDangerLevel::Alert
                       : ahead >= 2.0                 ? MenuBarDangerLevel::Caution
                                                      : MenuBarDangerLevel::Normal;
    pool.accountLabel = QStringLiteral("ALL");
    pool.routesToHome = true;
    pool.isUsagePool = true;
    return pool;
}

// Returns nothing when the main segment gives way, so a right column never appears without its
// main one.
QList<MenuBarSegment> AppViewModel::toolSegments(const ToolProvider& p, bool countdownSwitch,
                                                 bool hideInactive, base::Instant now) const
{
    const std::optional<MenuBarSegment> main = mainSegment(p, countdownSwitch, hideInactive, now);
    if (!main) {
        return {};
    }
    QList<MenuBarSegment> segments{*main};
    const core::MenuBarColumnsProvider* columns = columnsProvider(p.toolID());
    if (!columns) {
        return segments;
    }
    const bool keepsRight = columns->keepsRightColumnWhenMaxed();
    // A spent main reading shows its countdown alone unless the tool asks to keep both.
    if (main->isResetCountdown && !keepsRight) {
        return segments;
    }
    std::optional<MenuBarSegment> right = columns->rightColumnSegment();
    if (!right) {
        return segments;
    }
    const std::optional<core::ColumnCountdown> countdown = columns->rightColumnCountdown();
    // The right column turns into a countdown only for tools that keep both columns. For the
    // others it is shown as a plain reading, and only while the main segment is not a countdown.
    // The account label and tint are set after this step because the segment is replaced here.
    if (countdownSwitch && keepsRight && countdown) {
        right = right->resetCountdownSegment(countdown->text, countdown->label);
    }
    // The right column speaks for the same account as the main one.
    right->accountLabel = main->accountLabel;
    right->accountTint = main->accountTint;
    right->isRateLimited = p.isRateLimited();
    segments.append(*right);
    return segments;
}

// Builds the segment of the tool's primary account, or nothing when other accounts speak for the
// tool instead. The reading comes either from the tool's left column or from the provider itself,
// while account label, tint and connection state are filled in the same way for both.
std::optional<MenuBarSegment> AppViewModel::mainSegment(const ToolProvider& p, bool countdownSwitch,
                                                        bool hideInactive, base::Instant now) const
{
    const ToolID tool = p.toolID();
    // Without a reading here, the other computers' segments stand for Claude or Codex.
    if (!p.hasUsableReading() && !p.needsReconnect() &&
        (tool == ToolID::Claude || tool == ToolID::Codex) &&
        hasVisibleOtherMacAccounts(tool, false, now)) {
        return std::nullopt;
    }
    // A missing or hidden primary gives way only if extra accounts can take its place. Without
    // any, the segment is still built, so the tool does not drop out of the row.
    const bool extras = hasExtraAccounts(tool, hideInactive, now);
    const bool missing = isPrimaryMissing(tool);
    const accounts::AppAccount* account = primaryAccount(tool);
    if ((missing && extras) ||
        (!missing && account && m_accountPreferences.hidden().contains(account->id) && extras)) {
        return std::nullopt;
    }
    const core::MenuBarColumnsProvider* columns = columnsProvider(tool);
    const std::optional<MenuBarSegment> left =
        columns && !isUltraCompactMenuBar() ? columns->leftColumnSegment() : std::nullopt;
    MenuBarSegment segment;
    std::optional<core::ColumnCountdown> countdown;
    if (left) {
        // The tool's left column replaces its reading; the account and its state stay.
        segment.text = left->text;
        segment.delta = left->delta;
        segment.secondaryText = left->secondaryText;
        segment.note = left->note;
        segment.isUnderRate = left->isUnderRate;
        segment.usagePercent = left->usagePercent;
        segment.dangerLevel = left->dangerLevel;
        segment.isInactive = left->isInactive;
        // The countdown is taken from the same source as the text. Mixing the column's text with
        // the provider's countdown could pair one window's reading with another window's reset.
        countdown = columns->leftColumnCountdown();
    } else {
        segment.text = p.menuBarText();
        segment.delta = p.menuBarDelta();
        segment.secondaryText = p.menuBarSecondaryText();
        segment.note = p.menuBarNote();
        segment.isUnderRate = p.isUnderRate();
        segment.usagePercent = p.usagePercent();
        segment.isInactive = p.isInactive();
        // Inactivity overrides the provider's own level, so an idle tool is not coloured by its
        // last danger level.
        segment.dangerLevel = p.isInactive() ? MenuBarDangerLevel::Idle : p.menuBarDangerLevel();
        if (const std::optional<QString> text = p.blockedCountdownText()) {
            countdown = core::ColumnCountdown{*text, p.blockedWindowLetter()};
        }
    }
    segment.toolID = tool;
    // A label chosen by the user is used whenever there is one. The short label appears only if
    // other accounts of the same tool need telling apart, so a single account stays unlabelled.
    if (account) {
        if (const std::optional<QString> label = m_accountPreferences.customLabel(account->id)) {
            segment.accountLabel = label;
        } else if (hasBadgedExtras(tool)) {
            segment.accountLabel = m_accountPreferences.shortLabel(*account);
        }
    }
    segment.accountTint = segmentTint(account, tool);
    segment.needsReconnect = p.needsReconnect();
    segment.isRateLimited = p.isRateLimited();
    segment.isUnreachable = p.isUnreachable();
    segment.activeAgentCount = workingAgentCount(account, tool);
    // This must stay last: the countdown segment is made from the finished one, so account, tint
    // and state flags have to be set before the call.
    if (countdownSwitch && countdown) {
        return segment.resetCountdownSegment(countdown->text, countdown->label);
    }
    return segment;
}

// Tells whether the primary account needs a badge to set it apart. Claude and Codex count accounts
// on other computers as well as extra ones, Cursor only the extra ones.
bool AppViewModel::hasBadgedExtras(ToolID tool) const
{
    switch (tool) {
    case ToolID::Claude:
        return !m_secondaryClaudeVMs.isEmpty() || !otherMacAccounts(tool).isEmpty();
    case ToolID::Codex:
        return !m_secondaryCodexVMs.isEmpty() || !otherMacAccounts(tool).isEmpty();
    case ToolID::Cursor:
        return !m_secondaryCursorVMs.isEmpty();
    default:
        return false;
    }
}

std::optional<accounts::AccountTagColor>
AppViewModel::segmentTint(const accounts::AppAccount* account, ToolID tool) const
{
    // Tags are stored by account id. A tool without an account uses its raw name behind the
    // "tool:" prefix, which keeps such keys apart from account ids.
    return m_accountPreferences.tagColor(account ? account->id
                                                 : QStringLiteral("tool:") + core::toRaw(tool));
}

// Sessions are matched by the account's configuration folder, so without an account there is
// nothing to look up and the count is 0. Tools other than Claude and Codex have no monitor here
// and also give 0.
int AppViewModel::workingAgentCount(const accounts::AppAccount* account, ToolID tool) const
{
    if (!account) {
        return 0;
    }
    switch (tool) {
    case ToolID::Claude:
        return m_agentActivity.workingSessions(account->configDir);
    case ToolID::Codex:
        return m_codexAgentActivity->workingSessions(account->configDir);
    default:
        return 0;
    }
}

// Formats the lead or lag in whole points and returns an empty text for anything that rounds below
// 2. So 1.4 gives nothing, 1.5 gives an up arrow with 2%, and -2.5 gives a down arrow with 3%. The
// size is rounded without its sign, because the arrow carries the direction.
QString AppViewModel::menuBarDeltaText(double points)
{
    const long long whole = std::llround(std::fabs(points)); // halves away from zero
    if (whole < 2) {
        return {};
    }
    return (points > 0 ? QStringLiteral("\u25B2") : QStringLiteral("\u25BC")) +
           QString::number(whole) + QLatin1Char('%');
}

QString AppViewModel::statusTitle(ToolID tool) const
{
    const std::optional<accounts::AccountKind> kind = accountKind(tool);
    if (!kind) {
        return core::displayName(tool);
    }
    const QString id = accounts::primaryID(*kind);
    // The account's display name is preferred over the custom label. If neither is set, the title
    // is the tool name alone, without the separating dot.
    std::optional<QString> name = m_accountPreferences.displayName(id);
    if (!name) {
        name = m_accountPreferences.customLabel(id);
    }
    const QString toolName = accounts::toolName(*kind);
    return name ? toolName + QStringLiteral(" \u00B7 ") + *name : toolName;
}

// --- Mutes ---

void AppViewModel::mute(ToolID tool)
{
    // No end date is set here, so unless one is already stored for the tool, isMuteOver ends this
    // mute by usage.
    m_mutedToolIDs.insert(tool);
    Q_EMIT mutedToolIDsChanged();
    saveMutedTools();
}

// Stores the end date before muting, so that handlers of mutedToolIDsChanged already find it.
void AppViewModel::mute(ToolID tool, base::Instant until)
{
    m_mutedUntil.insert(tool, until);
    Q_EMIT mutedUntilChanged();
    saveMuteDates();
    mute(tool);
}

// Clears the end date along with the mute. A date left behind would decide the end of a later mute
// that was placed without one.
void AppViewModel::unmute(ToolID tool)
{
    m_mutedToolIDs.remove(tool);
    Q_EMIT mutedToolIDsChanged();
    saveMutedTools();
    m_mutedUntil.remove(tool);
    Q_EMIT mutedUntilChanged();
    saveMuteDates();
}

void AppViewModel::expireResetMutes(base::Instant now)
{
    // Expired tools are collected first because removing them from m_mutedToolIDs inside the loop
    // over it would invalidate the iteration.
    QList<ToolID> over;
    for (const ToolID tool : m_mutedToolIDs) {
        if (isMuteOver(tool, now)) {
            over.append(tool);
        }
    }
    // Leaving here means a routine check that finds nothing expired sends no signals and writes no
    // settings.
    if (over.isEmpty()) {
        return;
    }
    for (const ToolID tool : over) {
        m_mutedToolIDs.remove(tool);
    }
    Q_EMIT mutedToolIDsChanged();
    saveMutedTools();
    for (const ToolID tool : over) {
        m_mutedUntil.remove(tool);
        Q_EMIT mutedUntilChanged();
        saveMuteDates();
    }
}

bool AppViewModel::isMuteOver(ToolID tool, base::Instant now) const
{
    // A stored end date decides alone, whatever the usage is, and the mute is over at that exact
    // instant, not just after it.
    const auto until = m_mutedUntil.constFind(tool);
    if (until != m_mutedUntil.constEnd()) {
        return !(now < *until);
    }
    // Without a date, falling usage is taken as the sign of a reset. If the provider is missing
    // there is no usage to judge by, so the mute stays.
    const ToolProvider* p = provider(tool);
    return p && p->usagePercent() < kUnmutePercent;
}

// --- Status line ---

QList<ToolProvider*> AppViewModel::providersAtLimit() const
{
    QList<ToolProvider*> list = orderedMenuBarProviders();
    // Exactly 100 counts as at the limit, while 99.9 does not.
    list.removeIf([](const ToolProvider* p) { return p->usagePercent() < kLimitPercent; });
    return list;
}

QList<ToolProvider*> AppViewModel::statusCandidates() const
{
    // Tools present only through extra accounts or other computers are left out, so the status
    // line speaks for primary accounts alone.
    QList<ToolProvider*> list = orderedMenuBarProviders();
    list.removeIf([this](const ToolProvider* p) { return !hasPrimaryAccount(p->toolID()); });
    return list;
}

// Gathers usage figures for the activity tracker under two kinds of key: the raw tool name for
// primary accounts and the account id for all others. statusProvider looks up rises by raw tool
// name, so these keys must stay in step with that lookup.
QList<activity::ActiveProviderTracker::Reading>
AppViewModel::activityReadings(base::Instant now) const
{
    QList<activity::ActiveProviderTracker::Reading> readings;
    const providers::claude::ClaudeUsageViewModel* claude = claudeVM();
    for (const ToolProvider* provider : statusCandidates()) {
        const bool weekly = provider->toolID() == ToolID::Claude && claude &&
                            claude->usageLimits() && claude->usageLimits()->sessionMatchesWeekly();
        readings.append({core::toRaw(provider->toolID()), provider->usagePercent(), weekly});
    }
    for (const providers::secondary::SecondaryClaudeAccountVM* vm : m_secondaryClaudeVMs) {
        const bool weekly = vm->usageLimits() && vm->usageLimits()->sessionMatchesWeekly();
        readings.append({vm->id(), vm->headlinePercent(), weekly});
    }
    for (const providers::secondary::SecondaryCodexAccountVM* vm : m_secondaryCodexVMs) {
        readings.append({vm->id(), vm->currentWindowPercents(), false});
    }
    for (const providers::cursor::CursorUsageViewModel* vm : m_secondaryCursorVMs) {
        // An extra Cursor account without a usable reading is skipped, so no placeholder figure
        // enters the tracker.
        if (vm->hasUsableReading()) {
            readings.append({vm->id(), vm->usagePercent(), false});
        }
    }
    for (const ToolID tool : {ToolID::Claude, ToolID::Codex}) {
        for (const sync::OtherMacAccounts::Account& account : otherMacAccounts(tool)) {
            readings.append(otherMacActivityReading(account, now));
        }
    }
    return readings;
}

activity::ActiveProviderTracker::Reading
AppViewModel::otherMacActivityReading(const sync::OtherMacAccounts::Account& account,
                                      base::Instant now)
{
    // Weekly flag and percentage are both worked out for the same instant. The finite check below
    // matters because comparisons with NaN are false, which would upset any later test for a rise.
    const bool weekly = usageLimitsFromRows(account, std::nullopt, now).sessionMatchesWeekly();
    const QList<sync::OtherMacAccounts::Limit> rows =
        sync::OtherMacAccounts::Account::limits(account, std::nullopt, now);
    // The session row, else the weekly one, which then reads on the weekly scale.
    const std::optional<sync::OtherMacAccounts::Limit> main =
        sync::OtherMacAccounts::Account::limit(rows, 0);
    // Another computer's figure is not ours to trust: anything but a finite number reads as 0.
    const double percent = main && std::isfinite(main->usedPercent) ? main->usedPercent : 0.0;
    return {account.id, percent, weekly};
}

ToolProvider* AppViewModel::statusProvider() const
{
    // The tool that rose most recently leads; without rises, danger and then usage rank.
    const QHash<QString, base::Instant>& rises =
        activity::ActiveProviderTracker::shared().lastIncreaseAt();
    // One pass keeps two winners, the latest riser and the best by danger and usage. A recent rise
    // beats everything, so a tool at 10 percent that just rose leads over a blocked one.
    ToolProvider* rising = nullptr;
    base::Instant latestRise;
    ToolProvider* best = nullptr;
    for (ToolProvider* p : statusCandidates()) {
        if (m_mutedToolIDs.contains(p->toolID())) {
            continue;
        }
        const auto rise = rises.constFind(core::toRaw(p->toolID()));
        // The test for a null riser must come first, since latestRise has no meaningful value
        // until one is found. On equal times the earlier tool in the order stays.
        if (rise != rises.cend() && (!rising || *rise > latestRise)) {
            rising = p;
            latestRise = *rise;
        }
        // Relies on the danger levels being declared in rising order. Caution at 80 percent beats
        // Normal at 95, usage only settles equal levels, and a full tie keeps the earlier tool.
        if (!best || p->dangerLevel() > best->dangerLevel() ||
            (p->dangerLevel() == best->dangerLevel() && p->usagePercent() > best->usagePercent())) {
            best = p;
        }
    }
    return rising ? rising : best;
}

// Grades the leading tool for the status line. A tool without a reading is Idle unless one of its
// agents is working, and a rate-limited tool is Caution whatever its own danger level says.
MenuBarDangerLevel AppViewModel::statusLevel(const ToolProvider& p) const
{
    if (p.isInactive() || p.menuBarText() == kNoReading) {
        return isAgentWorking(p) ? MenuBarDangerLevel::Normal : MenuBarDangerLevel::Idle;
    }
    return p.isRateLimited() ? MenuBarDangerLevel::Caution : p.menuBarDangerLevel();
}

bool AppViewModel::isAgentWorking(const ToolProvider& p) const
{
    // Only the primary account's sessions count. For tools without an agent monitor, such as
    // Cursor, the answer is false.
    return workingAgentCount(primaryAccount(p.toolID()), p.toolID()) > 0;
}

MenuBarStatus AppViewModel::menuBarStatusText() const
{
    const ToolProvider* p = statusProvider();
    // No candidate is left when none has a primary account or all of them are muted. The app name
    // then stands in, with no tool to route to.
    if (!p) {
        return {QStringLiteral("Quillmere"), std::nullopt, MenuBarDangerLevel::Idle, true};
    }
    const MenuBarDangerLevel level = statusLevel(*p);
    QString state;
    switch (level) {
    case MenuBarDangerLevel::Idle:
        state = QStringLiteral(" \u00B7 idle");
        break;
    case MenuBarDangerLevel::Normal:
        state = QStringLiteral(" \u00B7 on track");
        break;
    case MenuBarDangerLevel::Caution:
        state = QStringLiteral(" \u00B7 getting close");
        break;
    case MenuBarDangerLevel::Alert:
        // A known reset time takes precedence over the percentage. Without one, an Alert at 96
        // percent reads as nearly spent and one at 100 as blocked.
        if (const std::optional<QString> countdown = p->blockedCountdownText()) {
            state = QStringLiteral(" \u00B7 blocked \u00B7 resets in ") + *countdown;
        } else if (p->usagePercent() < kLimitPercent) {
            state = QStringLiteral(" \u00B7 nearly spent");
        } else {
            state = QStringLiteral(" \u00B7 blocked");
        }
        break;
    }
    return {statusTitle(p->toolID()) + state, p->toolID(), level, false};
}

// Explains an empty menu bar by the first cause that applies, from the widest to the narrowest, so
// the order of the checks matters. Hidden providers, for example, are named before missing
// sign-ins.
QString AppViewModel::menuBarEmptyStatusText() const
{
    if (m_enabledToolIDs.isEmpty()) {
        return QStringLiteral(
            "No providers are turned on. Open Settings → Providers to enable one.");
    }
    if (!m_menuBarEnabledToolIDs.intersects(m_enabledToolIDs)) {
        return QStringLiteral("Every provider is hidden from the tray. Turn one back on in "
                              "Settings, Order & Visibility.");
    }
    if (m_mutedToolIDs.isEmpty()) {
        return QStringLiteral(
            "No provider is connected yet. Open Quillmere to sign in to Claude or Codex.");
    }
    return QStringLiteral(
        "Every provider here is hidden until it resets. Click to show one again.");
}

// --- Popover ---

QList<ToolID> AppViewModel::menuBarVisibleTools() const
{
    // Unlike menuBarProvider, this asks for a configured tool and not for a reading, and it
    // ignores mutes. A muted tool can therefore still be reached in the popover.
    QList<ToolID> tools;
    for (const ToolID tool : resolvedToolOrder()) {
        const ToolProvider* p = provider(tool);
        if (p && m_enabledToolIDs.contains(tool) && m_menuBarEnabledToolIDs.contains(tool) &&
            p->isConfigured()) {
            tools.append(tool);
        }
    }
    return tools;
}

void AppViewModel::select(ToolID tool, const std::optional<QString>& accountID)
{
    // A disabled tool is ignored before anything changes, so the current selection and the home
    // page stay as they were.
    if (!m_enabledToolIDs.contains(tool)) {
        return;
    }
    setHomeSelected(false);
    setSelectedToolID(tool);
    setSelectedAccountID(tool, accountID);
}

} // namespace quillmere::app
