/*
 * Takes a limits reading through adjustment, comparison with the previous one, storage, history
 * recording, notices and the cache file, with applyLimits running these steps in order. The
 * adjusting helpers compare against m_rateLimits, so they run before setRateLimits replaces it,
 * while the recording helpers read m_rateLimits and run after it. A cached reading takes a shorter
 * path, from the file straight to setRateLimits. Storing a reading also reschedules a callback for
 * its reset times, which signals that percentages depending on the clock have changed.
 */
#include "base/Calendar.h"
#include "base/Json.h"
#include "core/UsageCacheFiles.h"
#include "core/UsageResetBoundaryScheduler.h"
#include "forecast/SessionCurveHistory.h"
#include "forecast/WeekForecastLog.h"
#include "forecast/WeeklyCurveHistory.h"
#include "forecast/WeeklyEndsHistory.h"
#include "forecast/WeeklyUsualComparison.h"
#include "history/DailyUsageHistory.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/common/ProviderResetNotifier.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::codex {
namespace {

const QString kCodexLimitsCache = QStringLiteral("codex-limits");
// In seconds. Reset times 90 seconds apart still mean the same window; 121 seconds apart mean a
// different one.
constexpr double kCodexSameResetSlack = 120.0;

// `reading` keeps at least the used percent of `current` while both are the same live window.
CodexRateLimitWindow codexPeakCarried(const CodexRateLimitWindow& reading,
                                      const CodexRateLimitWindow& current, base::Instant now)
{
    // Without two matching reset times, or once the current window has reset, there is no peak
    // worth keeping. A reset exactly at `now` counts as passed.
    if (!reading.resetsAt || !current.resetsAt ||
        std::abs(*reading.resetsAt - *current.resetsAt) > kCodexSameResetSlack ||
        !(*current.resetsAt > now)) {
        return reading;
    }
    const double fresh = reading.currentUsedPercent(now);
    const double known = current.currentUsedPercent(now);
    if (fresh >= known) {
        return reading;
    }
    // Only the percent is carried over; length and reset time stay those of the new reading. With
    // 45 % known and 40 % read, the result shows 45 %.
    CodexRateLimitWindow carried = reading;
    carried.rawUsedPercent = known;
    return carried;
}

} // namespace

// Goes through setRateLimits and not applyLimits, so loading runs no threshold checks and does not
// rewrite the cache file, whose modification time is needed below. A missing or unparsable file
// leaves the model as it was.
void CodexUsageViewModel::loadCachedLimits()
{
    const std::optional<QByteArray> bytes = core::cache::readCacheFile(kCodexLimitsCache);
    if (!bytes) {
        return;
    }
    const std::optional<QJsonObject> json = base::json::parseObject(*bytes);
    if (!json) {
        return;
    }
    if (const std::optional<CodexRateLimits> cached = CodexRateLimits::fromJson(*json)) {
        setRateLimits(*cached);
        // The cache keeps the count alone; the list comes from the banked-reset cache or a fetch.
        if (!m_hasHydratedBankedResetCache && cached->bankedResetCount) {
            setBankedResetInventory(CodexBankedResetInventory{*cached->bankedResetCount, {}});
        }
        // Read no later than the cache was written.
        const QDateTime written =
            QFileInfo(core::cache::cacheFilePath(kCodexLimitsCache)).lastModified();
        // With no valid file time, m_limitsReadAt keeps its earlier value.
        if (written.isValid()) {
            m_limitsReadAt =
                base::Instant::fromMilliseconds(static_cast<double>(written.toMSecsSinceEpoch()));
        }
    }
}

// m_limitsReadAt only moves forward here, so a late report of an older read cannot set it back. A
// live read clears the cached marker. Any other read moves an existing marker to the newest read
// time but never creates one.
void CodexUsageViewModel::noteLimitsRead(base::Instant at, bool live)
{
    if (!m_limitsReadAt || *m_limitsReadAt < at) {
        m_limitsReadAt = at;
    }
    setCachedReadingAt(live || !m_cachedReadingAt ? std::nullopt : m_limitsReadAt);
}

void CodexUsageViewModel::setCachedReadingAt(std::optional<base::Instant> at)
{
    assign(m_cachedReadingAt, at, &CodexUsageViewModel::cachedReadingAtChanged);
}

// The new limits must be stored first, since both following calls read m_rateLimits.
void CodexUsageViewModel::setRateLimits(CodexRateLimits limits)
{
    assign(m_rateLimits, std::move(limits), &CodexUsageViewModel::rateLimitsChanged);
    rescheduleResetBoundaries();
    recordWeeklySample();
}

void CodexUsageViewModel::rescheduleResetBoundaries()
{
    // The callback can fire after the model is gone, so it holds a QPointer, which turns null on
    // destruction, instead of a bare `this`.
    m_resetBoundaryScheduler->reschedule(m_started, m_rateLimits.allResetDates(),
                                         [self = QPointer<CodexUsageViewModel>(this)] {
                                             if (self) {
                                                 self->resetBoundaryReached();
                                             }
                                         });
}

bool CodexUsageViewModel::hasResetBoundaryTask() const
{
    return m_resetBoundaryScheduler->task.has_value();
}

// No stored limit changes here. The counter only gives observers a new value to react to, and the
// addition is done unsigned because signed overflow is undefined in C++.
void CodexUsageViewModel::resetBoundaryReached()
{
    // Readings of a window whose reset has just passed drop to 0 % without a new fetch.
    m_resetDisplayEpoch =
        static_cast<qint64>(static_cast<quint64>(m_resetDisplayEpoch) + 1); // wraps around
    Q_EMIT resetDisplayEpochChanged();
}

void CodexUsageViewModel::recordWeeklySample()
{
    const CodexRateLimitWindow& week = m_rateLimits.secondary;
    if (!week.hasData()) {
        return;
    }
    const base::Instant at = now();
    m_dailyUsageHistory->record(week.currentUsedPercent(at), week.resetsAt, at,
                                history::DailyUsageHistory::localMachineID(*m_preferences));
    Q_EMIT historiesChanged();
}

// Builds a session window from the last log activity when the reading has no live one. The new
// window is 300 minutes long and ends kSessionWindowSeconds after that activity. Weekly-only
// readings, and those without recent enough activity, come back unchanged.
CodexRateLimits CodexUsageViewModel::sessionWindowFromLogActivity(CodexRateLimits reading) const
{
    const base::Instant at = now();
    const CodexRateLimitWindow& secondary = reading.secondary;
    // Judged on the incoming reading, not on m_rateLimits. Without this check a plan that has only
    // a week would be given a session it does not have.
    const bool weeklyOnly =
        !reading.primary.hasData() && ((secondary.resetsAt && *secondary.resetsAt > at) ||
                                       (!secondary.resetsAt && secondary.rawUsedPercent > 0.0));
    const CodexRateLimitWindow& primary = reading.primary;
    // A primary window without a reset time but with some use still counts as live and is left
    // alone.
    const bool noLivePrimary = (primary.resetsAt && !(*primary.resetsAt > at)) ||
                               (!primary.resetsAt && primary.rawUsedPercent == 0.0);
    if (weeklyOnly || !noLivePrimary || !m_latestCodexLogActivityAt ||
        !(*m_latestCodexLogActivityAt > at - kSessionWindowSeconds)) {
        return reading;
    }
    const CodexRateLimitWindow& held = m_rateLimits.primary;
    // A held session whose reset has passed counts as 0 %, so its old percent does not leak into
    // the new window.
    const double heldPercent = held.resetsAt && !(*held.resetsAt > at) ? 0.0 : held.rawUsedPercent;
    reading.primary = CodexRateLimitWindow{std::max(primary.rawUsedPercent, heldPercent), 300,
                                           *m_latestCodexLogActivityAt + kSessionWindowSeconds};
    return reading;
}

// Applies the peak rule to both main windows and to each named limit, with m_rateLimits as the
// known state. Calling it after setRateLimits would compare the reading with itself.
CodexRateLimits CodexUsageViewModel::carryOverWindowPeaks(CodexRateLimits reading) const
{
    const base::Instant at = now();
    reading.primary = codexPeakCarried(reading.primary, m_rateLimits.primary, at);
    reading.secondary = codexPeakCarried(reading.secondary, m_rateLimits.secondary, at);
    for (CodexNamedLimit& named : reading.namedLimits) {
        // The later of several current limits of one name counts.
        const auto held = std::find_if(
            m_rateLimits.namedLimits.crbegin(), m_rateLimits.namedLimits.crend(),
            [&named](const CodexNamedLimit& candidate) { return candidate.name == named.name; });
        // A name not held so far has no peak, so its reading stands.
        if (held == m_rateLimits.namedLimits.crend()) {
            continue;
        }
        named.primary = codexPeakCarried(named.primary, held->primary, at);
        named.secondary = codexPeakCarried(named.secondary, held->secondary, at);
    }
    return reading;
}

void CodexUsageViewModel::recordLimitCurves()
{
    const base::Instant at = now();
    const CodexRateLimitWindow& week = m_rateLimits.secondary;
    // A monthly allowance in the weekly slot has no usual week to compare with.
    if (week.windowMinutes < CodexUsageDisplayable::kLongWindowMinutes) {
        const double weekPercent = week.currentUsedPercent(at);
        m_weeklyCurveHistory->record(weekPercent, week.resetsAt, at);
        m_weeklyEndsHistory->record(week.resetsAt, weekPercent, at);
        // The comparison is costly: it is built only when the log has a checkpoint to fill.
        forecast::WeekForecastLog& log = m_weeklyCurveHistory->forecastLog;
        // `log` is a reference because the entry must land in the history's own log, not in a
        // copy.
        if (log.dueCheckpoint(week.resetsAt, at)) {
            const std::optional<forecast::WeeklyUsualComparison> comparison =
                weeklyUsualComparison();
            // A due checkpoint is passed on even without a comparison, then with an empty
            // forecast.
            log.record(comparison ? comparison->forecast : std::nullopt, at);
        }
    }
    if (m_rateLimits.primary.hasData()) {
        m_sessionCurveHistory->record(m_rateLimits.primary.currentUsedPercent(at),
                                      m_rateLimits.primary.resetsAt, at, base::Calendar());
    }
    Q_EMIT historiesChanged();
}

// Records how far use is ahead of time: 60 % used with 40 % of the window elapsed gives 20, and 30
// % used gives -10. Idle sessions are skipped.
void CodexUsageViewModel::recordSessionRate()
{
    const base::Instant at = now();
    const bool weeklyOnly = m_rateLimits.isWeeklyOnly(at);
    // A weekly-only plan always records: its week is the window that governs.
    if (!weeklyOnly && isIdle()) {
        return;
    }
    const CodexRateLimitWindow& window = weeklyOnly ? m_rateLimits.secondary : m_rateLimits.primary;
    m_sessionHistory.record(window.currentUsedPercent(at) - window.elapsedPercent(at), at);
    Q_EMIT historiesChanged();
}

void CodexUsageViewModel::applyLimits(CodexRateLimits limits, bool announceResets)
{
    CodexRateLimits working = std::move(limits);
    if (m_bankedResetOverride) {
        // A banked reset was just used: keep the cleared windows until the sources catch up.
        auto [shown, cleared] = m_bankedResetOverride->applying(working, now());
        working = std::move(shown);
        if (!cleared) {
            m_bankedResetOverride.reset();
        }
        Q_EMIT bankedResetsChanged();
    }
    // A copy, because setRateLimits below overwrites the member while the reset signal and the
    // count check still need the old values.
    const CodexRateLimits previous = m_rateLimits;
    // The session window is inferred first so that the peak rule also covers it. `working` is
    // passed as a copy and keeps its banked reset rows, which applyBankedResetSummary receives
    // later, while `final` loses them.
    CodexRateLimits final = carryOverWindowPeaks(sessionWindowFromLogActivity(working));
    final.bankedResetRows.reset();
    const std::optional<CodexQuotaResetSignal> signal = final.quotaResetSignal(previous, now());
    // Both counts must be known: 3 before and 2 now is a drop, but a count missing on either side
    // is not.
    const bool countDropped = previous.bankedResetCount && final.bankedResetCount &&
                              *final.bankedResetCount < *previous.bankedResetCount;
    setRateLimits(std::move(final));
    recordLimitCurves();
    if (announceResets && m_environment.resetNotifier) {
        m_environment.resetNotifier->observeCodex(m_rateLimits, now());
    }
    if (m_rateLimits.bankedResetCount) {
        applyBankedResetSummary(working, *m_rateLimits.bankedResetCount);
    }
    recordSessionRate();
    // Written after the adjustments, so a restart loads the carried peaks and not the raw reading.
    core::cache::writeCacheFile(m_rateLimits.toJson(), kCodexLimitsCache);
    checkUsageThresholds();
    checkUnderUse();
    // A drop that a spent banked reset explains is no global reset.
    if (signal && !countDropped && !m_isUsingBankedReset) {
        handleQuotaResetSignal(*signal);
    }
}

} // namespace quillmere::providers::codex
