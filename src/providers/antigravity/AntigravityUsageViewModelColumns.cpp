// What the Antigravity view model answers the menu bar and the application core: install check,
// menu-bar texts and levels, limit countdowns, and the two quota-group columns.
#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "core/MenuBarColumnRawValues.h"
#include "core/MenuBarColumnState.h"
#include "providers/antigravity/AntigravityCLIQuota.h"
#include "providers/antigravity/AntigravityUsageViewModel.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace quillmere::providers::antigravity {
namespace {

using AntigravityQuotaTypes::Group;
using core::MenuBarDangerLevel;
using providers::GeminiDisplayMode;
using providers::GeminiModelQuota;

// Below this the tool counts as idle and its texts show 0.
constexpr double kAgyActivityFloor = 2.0;
// Both levels are inclusive, so 75.0 is already Caution and 90.0 already Alert. They count only
// when rateDangerLevel() gives no answer.
constexpr double kAgyCaution = 75.0;
constexpr double kAgyAlert = 90.0;
// Compared with >=, so a reading above 100 also counts as exhausted. The rate level, the limit
// countdown and blockedUntil() share it and so agree on when a row is used up.
constexpr double kAgyLimit = 100.0;

// Flattens small readings for the texts only: 1.9 shows as 0, 2.0 stays 2.0. usagePercent()
// reports the unflattened figure.
double agyShownPercent(const QList<GeminiModelQuota>& rows)
{
    const double highest = providers::highestUsedPercent(rows);
    return highest < kAgyActivityFloor ? 0.0 : highest;
}

// A missing reset time and one equal to `now` both count as no future reset, so callers may
// dereference resetTime after a true result.
bool agyHasFutureReset(const GeminiModelQuota& row, base::Instant now)
{
    return row.resetTime && *row.resetTime > now;
}

} // namespace

// One hit among the data folders, desktop entries and agy paths is enough. The disk is looked at
// on each call and nothing is cached, so an install or removal shows at the next call.
bool AntigravityUsageViewModel::isConfigured() const
{
    const QDir home(m_home);
    for (const char* folder :
         {".gemini/antigravity", ".gemini/antigravity-ide", ".gemini/antigravity-cli"}) {
        // Tests mere existence: an empty folder is enough, and its contents are not read.
        if (QFileInfo::exists(home.filePath(QString::fromLatin1(folder)))) {
            return true;
        }
    }
    // The application's desktop entry stands where the system keeps installed applications.
    const QStringList applications =
        QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    // QDir::System makes Qt list broken symlinks too, so a linked desktop entry whose target can't
    // be reached still counts. QDir::Hidden adds entries in dot form.
    if (std::any_of(applications.cbegin(), applications.cend(), [](const QString& folder) {
            return !QDir(folder)
                        .entryList({QStringLiteral("antigravity*.desktop")},
                                   QDir::Files | QDir::Hidden | QDir::System)
                        .isEmpty();
        })) {
        return true;
    }
    // Last resort for a machine that has only the command-line tool, with neither a data folder
    // nor a desktop entry.
    const QStringList candidates = AntigravityCLIQuota::candidatePaths(m_home);
    return std::any_of(candidates.cbegin(), candidates.cend(),
                       [](const QString& path) { return QFileInfo::exists(path); });
}

bool AntigravityUsageViewModel::showsRemaining() const
{
    // An unset preference means used percentages are shown. The setting changes texts only;
    // levels, countdowns and pace work on the used percent throughout.
    return m_preferences->boolValue(QStringLiteral("QM.showRemainingPercentage")).value_or(false);
}

QString AntigravityUsageViewModel::menuBarText() const
{
    return widgets::formatPercentText(showsRemaining(), agyShownPercent(m_quotaState.modelQuotas));
}

bool AntigravityUsageViewModel::isUnderRate() const
{
    const std::optional<GeminiModelQuota> top =
        providers::mostConstrainedQuota(m_quotaState.modelQuotas);
    // Without rows there is nothing to be over pace with, so the answer is true.
    return !top || top->isWithinPace(now());
}

double AntigravityUsageViewModel::usagePercent() const
{
    return providers::highestUsedPercent(m_quotaState.modelQuotas);
}

// Takes the state as a parameter so that the same rules serve the whole tool and, through
// columnReadout(), one group's rows. An empty result also tells rateDangerLevel() that no pace
// level applies.
QString AntigravityUsageViewModel::paceDeltaText(const GeminiQuotaState& state) const
{
    if (m_displayMode != GeminiDisplayMode::percentageWithRate) {
        return {};
    }
    // Checked before the reset time, so an idle state gives "▼0%" even when no row has a future
    // reset.
    if (providers::highestUsedPercent(state.modelQuotas) < kAgyActivityFloor) {
        return QStringLiteral("▼0%");
    }
    const base::Instant at = now();
    const std::optional<GeminiModelQuota> top = providers::mostConstrainedQuota(state.modelQuotas);
    if (!top || !agyHasFutureReset(*top, at)) {
        return {};
    }
    // The sign is read after rounding: -12.3 becomes -12 and shows "▼12%", while a delta that
    // rounds to zero shows "▲0%". The arrow carries the sign, hence the number is printed without
    // its minus.
    const qint64 delta = widgets::roundedWhole(top->paceDelta(at));
    return (delta < 0 ? QStringLiteral("▼") : QStringLiteral("▲")) +
           QString::number(delta < 0 ? -delta : delta) + u'%';
}

QString AntigravityUsageViewModel::menuBarResetText(const GeminiQuotaState& state) const
{
    const base::Instant at = now();
    const std::optional<GeminiModelQuota> top = providers::mostConstrainedQuota(state.modelQuotas);
    // The mode and the row's presence are tested before the reset time, because the last test
    // dereferences `top`.
    if (m_displayMode != GeminiDisplayMode::percentageWithReset || !top ||
        !agyHasFutureReset(*top, at)) {
        return {};
    }
    return top->resetText(at);
}

std::optional<MenuBarDangerLevel>
AntigravityUsageViewModel::rateDangerLevel(const GeminiQuotaState& state) const
{
    // The text serves as the gate: it is empty outside the rate display mode, and also when a
    // non-idle top row has no future reset. Changing when paceDeltaText() is empty therefore
    // changes the level too.
    if (paceDeltaText(state).isEmpty()) {
        return std::nullopt;
    }
    const std::optional<GeminiModelQuota> top = providers::mostConstrainedQuota(state.modelQuotas);
    if (!top) {
        return std::nullopt;
    }
    // An exhausted row is Alert whatever its pace, since at the very end of a window 100 % used
    // could still be within pace.
    if (top->usedPercent >= kAgyLimit) {
        return MenuBarDangerLevel::Alert;
    }
    return top->isWithinPace(now()) ? MenuBarDangerLevel::Normal : MenuBarDangerLevel::Caution;
}

MenuBarDangerLevel AntigravityUsageViewModel::dangerLevel(const GeminiQuotaState& state) const
{
    // Idle comes first because rateDangerLevel() does not know it: for an idle state in the rate
    // mode it would answer Normal or Caution.
    if (providers::highestUsedPercent(state.modelQuotas) < kAgyActivityFloor) {
        return MenuBarDangerLevel::Idle;
    }
    // A pace level replaces the fixed ones. In the rate mode a row at 95 % that is within pace is
    // Normal, although 95 is above the Alert level used below.
    if (const std::optional<MenuBarDangerLevel> rate = rateDangerLevel(state)) {
        return *rate;
    }
    const double used = providers::mostConstrainedQuota(state.modelQuotas)->usedPercent;
    if (used >= kAgyAlert) {
        return MenuBarDangerLevel::Alert;
    }
    return used >= kAgyCaution ? MenuBarDangerLevel::Caution : MenuBarDangerLevel::Normal;
}

bool AntigravityUsageViewModel::isInactive() const
{
    // In the three activity modes the quota says nothing about whether there is something to show,
    // so the tool is never inactive there.
    switch (m_displayMode) {
    case GeminiDisplayMode::tokenCount:
    case GeminiDisplayMode::cost:
    case GeminiDisplayMode::sessions:
        return false;
    default:
        // Both conditions are needed: a row at 0 % whose reset still lies ahead keeps the tool
        // active.
        return providers::highestUsedPercent(m_quotaState.modelQuotas) < kAgyActivityFloor &&
               !providers::anyFutureReset(m_quotaState.modelQuotas, now());
    }
}

std::optional<QString>
AntigravityUsageViewModel::limitCountdown(const QList<GeminiModelQuota>& rows) const
{
    const base::Instant at = now();
    const std::optional<GeminiModelQuota> top = providers::mostConstrainedQuota(rows);
    // The checks run from presence to limit to reset, so the subtraction below has a reset time
    // and gives a positive duration.
    if (!top || top->usedPercent < kAgyLimit || !agyHasFutureReset(*top, at)) {
        return std::nullopt;
    }
    return widgets::formatCompactDuration(*top->resetTime - at);
}

std::optional<base::Instant> AntigravityUsageViewModel::blockedUntil() const
{
    const std::optional<GeminiModelQuota> top =
        providers::mostConstrainedQuota(m_quotaState.modelQuotas);
    // Unlike limitCountdown(), this does not compare the reset with the clock, so the result may
    // already be past. A row at its limit without a reset time gives nullopt.
    return top && top->usedPercent >= kAgyLimit ? top->resetTime : std::nullopt;
}

QString AntigravityUsageViewModel::labelledPercentText(const QList<GeminiModelQuota>& rows,
                                                       const std::optional<QString>& label) const
{
    const QString percent = widgets::formatPercentText(showsRemaining(), agyShownPercent(rows));
    return label ? *label + QStringLiteral(": ") + percent : percent;
}

// ---- Columns ----------------------------------------------------------------------------------

QList<Group> AntigravityUsageViewModel::groups() const
{
    // Rebuilt from the current rows on every call, so groups follow each new reading. Callers that
    // need several lookups keep the list in a local.
    return AntigravityQuotaTypes::groups(m_quotaState.modelQuotas);
}

// Matches the id exactly. "auto" or the id of a group that has left the reading finds nothing,
// which is how the column methods recognise a stale choice.
std::optional<Group> AntigravityUsageViewModel::group(const AntigravityQuotaColumn& column) const
{
    const QList<Group> all = groups();
    const auto found = std::find_if(all.cbegin(), all.cend(),
                                    [&column](const Group& g) { return g.id == column.rawValue; });
    return found == all.cend() ? std::nullopt : std::optional<Group>(*found);
}

std::optional<AntigravityQuotaColumn> AntigravityUsageViewModel::rightQuotaColumn() const
{
    const std::optional<QString> right = rightColumn();
    return right ? std::optional(AntigravityQuotaColumn{*right}) : std::nullopt;
}

std::optional<Group> AntigravityUsageViewModel::mostConstrainedGroup() const
{
    const QList<Group> all = groups();
    if (all.isEmpty()) {
        return std::nullopt;
    }
    qsizetype chosen = 0;
    for (qsizetype i = 1; i < all.size(); ++i) {
        // The strict comparison keeps the earlier group on a tie: with 40, 70 and 70 the second is
        // chosen, so equal groups do not swap places between readings.
        if (providers::highestUsedPercent(all[i].items) >
            providers::highestUsedPercent(all[chosen].items)) {
            chosen = i;
        }
    }
    return all[chosen];
}

bool AntigravityUsageViewModel::isColumn(const QString& raw) const
{
    // A group that is gone still names a column: it resolves to the most constrained one.
    return !raw.isEmpty() && raw != core::MenuBarColumnState::kOff;
}

QString AntigravityUsageViewModel::resolvedColumn(const QString& column) const
{
    // Wrapping the raw value picks the overload for AntigravityQuotaColumn; passing the string on
    // would call this method again.
    return resolvedColumn(AntigravityQuotaColumn{column}).rawValue;
}

bool AntigravityUsageViewModel::isRightColumnRedundant(const QString& column) const
{
    return isRightColumnRedundant(AntigravityQuotaColumn{column});
}

QStringList AntigravityUsageViewModel::availableColumns() const
{
    return core::columnRawValues(availableQuotaColumns());
}

std::optional<core::MenuBarSegment>
AntigravityUsageViewModel::columnReadout(const QString& column) const
{
    return columnReadout(AntigravityQuotaColumn{column});
}

AntigravityQuotaColumn
AntigravityUsageViewModel::resolvedColumn(const AntigravityQuotaColumn& column) const
{
    const QList<Group> all = groups();
    const auto named = [&all](const AntigravityQuotaColumn& c) {
        return std::any_of(all.cbegin(), all.cend(),
                           [&c](const Group& g) { return g.id == c.rawValue; });
    };
    if (named(column)) {
        return column;
    }
    const std::optional<Group> constrained = mostConstrainedGroup();
    // With no groups at all the column comes back unchanged, so a stored choice survives the time
    // before the first reading.
    const AntigravityQuotaColumn fallback =
        constrained ? AntigravityQuotaColumn{constrained->id} : column;
    // From here on only the stored left column is treated specially. The test is by value, so a
    // right column holding the same stale value takes this path as well.
    if (column != m_menuBarQuota) {
        return fallback;
    }
    // A stale or "auto" left column shows a group other than the right column's.
    const std::optional<AntigravityQuotaColumn> right = rightQuotaColumn();
    // Two equal stale columns cannot avoid each other, so both end at the most constrained group.
    if (!right || *right == column) {
        return fallback;
    }
    // A stale right column itself resolves to `fallback`, so that is the group to keep away from.
    // With A at 30 % and B at 80 %, a stale left beside a right column naming A gives B; beside a
    // different stale right column it gives A.
    const AntigravityQuotaColumn avoid = named(*right) ? *right : fallback;
    const auto other = std::find_if(all.cbegin(), all.cend(),
                                    [&avoid](const Group& g) { return g.id != avoid.rawValue; });
    // With a single group there is no other to take, and left and right then share it.
    return other == all.cend() ? fallback : AntigravityQuotaColumn{other->id};
}

bool AntigravityUsageViewModel::isRightColumnRedundant(const AntigravityQuotaColumn& column) const
{
    // A stale left column makes nothing redundant: it gives way to the right column in
    // resolvedColumn() instead.
    return column == m_menuBarQuota && group(m_menuBarQuota).has_value();
}

QList<AntigravityQuotaColumn> AntigravityUsageViewModel::availableQuotaColumns() const
{
    const QList<Group> all = groups();
    // One group needs no choice between columns. leftQuotaGroup() and rightColumnCountdown() rely
    // on this empty list to drop their column when fewer than two groups exist.
    if (all.size() < 2) {
        return {};
    }
    QList<AntigravityQuotaColumn> columns;
    for (const Group& g : all) {
        columns.append(AntigravityQuotaColumn{g.id});
    }
    return columns;
}

AntigravityQuotaColumn
AntigravityUsageViewModel::alternateColumn(const AntigravityQuotaColumn& column) const
{
    const AntigravityQuotaColumn resolved = resolvedColumn(column);
    const QList<AntigravityQuotaColumn> offered = availableQuotaColumns();
    const auto other =
        std::find_if(offered.cbegin(), offered.cend(),
                     [&resolved](const AntigravityQuotaColumn& c) { return c != resolved; });
    // Compared with the resolved column, so a stale value never gets back the group it already
    // shows. With A, B and C offered, A yields B, and both B and C yield A.
    return other == offered.cend() ? column : *other;
}

std::optional<core::MenuBarSegment>
AntigravityUsageViewModel::columnReadout(const AntigravityQuotaColumn& column) const
{
    if (!hasUsableReading()) {
        return std::nullopt;
    }
    // Looks the column up as given, without resolving it. Callers holding a stale or "auto" column
    // must pass it through resolvedColumn() first.
    const std::optional<Group> shown = group(column);
    if (!shown) {
        return std::nullopt;
    }
    // A state holding only this group's rows lets the tool-wide text and level methods answer for
    // the group alone.
    const GeminiQuotaState part{1, shown->items, m_quotaState.email, m_quotaState.tier};
    const std::optional<GeminiModelQuota> top = providers::mostConstrainedQuota(shown->items);
    core::MenuBarSegment segment;
    segment.toolID = core::ToolID::Antigravity;
    segment.text =
        labelledPercentText(shown->items, AntigravityQuotaTypes::columnLetter(shown->name));
    segment.delta = paceDeltaText(part);
    segment.secondaryText = menuBarResetText(part);
    segment.isUnderRate = !top || top->isWithinPace(now());
    segment.usagePercent = providers::highestUsedPercent(shown->items);
    // Judged over all rows, not just this group's: an unused group stays active while another is
    // in use. Its own level can still be Idle through dangerLevel().
    segment.isInactive = isInactive();
    segment.dangerLevel = segment.isInactive ? MenuBarDangerLevel::Idle : dangerLevel(part);
    return segment;
}

std::optional<Group> AntigravityUsageViewModel::leftQuotaGroup() const
{
    // A stored column that names a current group wins, whatever the right column is.
    if (std::optional<Group> stored = group(m_menuBarQuota)) {
        return stored;
    }
    const std::optional<AntigravityQuotaColumn> right = rightQuotaColumn();
    // A stale or "auto" left column is shown only beside a right column that resolves to an
    // offered group. Otherwise there is no left group, and the segment and countdown built on it
    // are empty.
    if (!right || !availableQuotaColumns().contains(resolvedColumn(*right))) {
        return std::nullopt;
    }
    return group(leftQuotaColumn());
}

std::optional<core::MenuBarSegment> AntigravityUsageViewModel::leftColumnSegment() const
{
    const std::optional<Group> left = leftQuotaGroup();
    // The group's id is passed rather than the stored column, because columnReadout() would find
    // nothing for a stale one.
    return left ? columnReadout(AntigravityQuotaColumn{left->id}) : std::nullopt;
}

std::optional<core::ColumnCountdown> AntigravityUsageViewModel::countdown(const Group& shown) const
{
    const std::optional<QString> text = limitCountdown(shown.items);
    if (!text) {
        return std::nullopt;
    }
    return core::ColumnCountdown{*text, AntigravityQuotaTypes::columnLetter(shown.name)};
}

std::optional<core::ColumnCountdown> AntigravityUsageViewModel::leftColumnCountdown() const
{
    const std::optional<Group> left = leftQuotaGroup();
    return left ? countdown(*left) : std::nullopt;
}

std::optional<core::ColumnCountdown> AntigravityUsageViewModel::rightColumnCountdown() const
{
    const std::optional<AntigravityQuotaColumn> right = rightQuotaColumn();
    if (!right) {
        return std::nullopt;
    }
    const AntigravityQuotaColumn resolved = resolvedColumn(*right);
    // The left column already counts that group down.
    if (group(m_menuBarQuota) && leftQuotaColumn() == resolved) {
        return std::nullopt;
    }
    // Below two groups nothing is offered, so the right column has no countdown of its own even
    // when its group is at the limit.
    if (!availableQuotaColumns().contains(resolved)) {
        return std::nullopt;
    }
    const std::optional<Group> shown = group(resolved);
    return shown ? countdown(*shown) : std::nullopt;
}

} // namespace quillmere::providers::antigravity
