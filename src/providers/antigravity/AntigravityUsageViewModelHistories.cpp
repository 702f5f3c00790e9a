// Antigravity's per-group histories, the usual comparisons built on them, and the threshold
// notices of a good reading.
#include "base/Calendar.h"
#include "base/Preferences.h"
#include "core/ProviderUsageViewModel.h"
#include "core/ThresholdNotifier.h"
#include "history/DailyUsageEntry.h"
#include "providers/antigravity/AntigravityUsageViewModel.h"

#include <algorithm>
#include <cmath>

namespace quillmere::providers::antigravity {
namespace {

using AntigravityQuotaTypes::Windows;
using providers::GeminiModelQuota;

// Ages and spacings for the two pace stores. The weekly store keeps points far longer and so
// spaces them wider, 900 against 10.
constexpr double kAgyPaceMaxAge = 18000.0;
constexpr double kAgyPaceSpacing = 10.0;
constexpr double kAgyWeeklyPaceMaxAge = 604800.0;
constexpr double kAgyWeeklyPaceSpacing = 900.0;
// Stands in, in seconds, for a row that reports no positive window length, so that the elapsed
// share can still be worked out.
constexpr double kAgyDefaultWindow = 86400.0;
// Below this the pace chart would draw a flat line.
constexpr double kAgyVisibleDeviation = 0.5;

QString agyHistoryKey(const QString& groupID)
{
    return QStringLiteral("antigravity-") + groupID;
}

// Decides both how a daily store is opened and how it is fed, so ensureHistories() and
// recordHistories() must go on using the same test.
bool agyIsWeekLong(const GeminiModelQuota& row)
{
    return row.windowSeconds && *row.windowSeconds >= AntigravityQuotaTypes::kWeeklyWindow;
}

bool agyHasVisibleDeviation(const core::UsageHistory& history)
{
    double largest = 0.0;
    for (const core::UsageSnapshot& point : history.snapshots) {
        // Non-finite points are skipped, since a single infinity would make every chart count as
        // visible. An empty history gives 0 and so false; points of 0.3 and -0.6 give 0.6 and
        // pass.
        if (std::isfinite(point.value)) {
            largest = std::max(largest, std::abs(point.value));
        }
    }
    return largest >= kAgyVisibleDeviation;
}

} // namespace

AntigravityTypeWindowHistories::AntigravityTypeWindowHistories(const QString& groupID,
                                                               base::Instant now)
    : pace(agyHistoryKey(groupID), kAgyPaceMaxAge, kAgyPaceSpacing, now)
    , weeklyPace(QStringLiteral("weekly-") + agyHistoryKey(groupID), kAgyWeeklyPaceMaxAge,
                 kAgyWeeklyPaceSpacing, now)
    , weekCurve(agyHistoryKey(groupID), now)
    , weekEnds(agyHistoryKey(groupID))
    , sessionCurve(agyHistoryKey(groupID), now)
{
}

void AntigravityTypeWindowHistories::record(const Windows& windows, base::Instant at)
{
    // The session window is preferred; the week is paced only when the group has no session.
    const std::optional<GeminiModelQuota>& paced = windows.session ? windows.session : windows.week;
    if (paced && paced->resetTime && *paced->resetTime > at) {
        const double length = paced->windowSeconds && *paced->windowSeconds > 0
                                  ? *paced->windowSeconds
                                  : kAgyDefaultWindow;
        const double left = *paced->resetTime - at;
        // The clamp covers a reset further away than the window is long, which would otherwise
        // give a negative share.
        const double elapsed = std::clamp((length - left) / length * 100.0, 0.0, 100.0);
        // Built only from a reported length. The assumed default never becomes a window start.
        const std::optional<base::Instant> windowStart =
            paced->windowSeconds ? std::optional(*paced->resetTime - *paced->windowSeconds)
                                 : std::nullopt;
        // Percent used minus percent of time gone. With a window of 18000 s, 4500 s left and 60 %
        // used, elapsed is 75 and the value -15, meaning slower than an even pace.
        const double value = std::max(paced->usedPercent, 0.0) - elapsed;
        // Must match the store usualComparison() reads: weeklyPace for a week without a session,
        // pace otherwise.
        core::UsageHistory& into = windows.session || !windows.week ? pace : weeklyPace;
        into.record(value, at, windowStart);
    }
    // The curves are fed even when the pace was skipped for a missing or past reset; they receive
    // the reset time as it is, possibly empty.
    if (windows.session) {
        sessionCurve.record(windows.session->usedPercent, windows.session->resetTime, at,
                            base::Calendar());
    }
    if (windows.week) {
        weekCurve.record(windows.week->usedPercent, windows.week->resetTime, at);
        // The two week stores take reset time and percent in opposite order.
        weekEnds.record(windows.week->resetTime, windows.week->usedPercent, at);
    }
}

void AntigravityUsageViewModel::ensureHistories()
{
    const base::Instant at = now();
    bool made = false;
    for (const AntigravityQuotaTypes::Group& group : groups()) {
        const std::optional<Windows> windows = AntigravityQuotaTypes::windows(group.items);
        if (!windows) {
            continue;
        }
        // Existing stores are left alone, so repeated calls neither reload nor reset them. Nothing
        // is removed either: a group that drops out of a reading finds its stores again when it
        // returns.
        if ((windows->session || windows->week) && !m_typeWindowHistories.contains(group.id)) {
            m_typeWindowHistories.insert(group.id, AntigravityTypeWindowHistories(group.id, at));
            made = true;
        }
        // The key depends on the window length as well as the group, so every lookup has to pass
        // the same daily row's windowSeconds.
        const QString key =
            AntigravityQuotaTypes::historyKey(group.id, windows->daily.windowSeconds);
        if (!m_typeDailyHistories.contains(key)) {
            // Fixed when the store is loaded. QuotaContribution goes with record() and
            // SessionWindows with recordPercent() in recordHistories().
            const history::DailyUsageMeasurement measurement =
                agyIsWeekLong(windows->daily) ? history::DailyUsageMeasurement::QuotaContribution
                                              : history::DailyUsageMeasurement::SessionWindows;
            m_typeDailyHistories.insert(key,
                                        history::DailyUsageHistory::load(key, measurement, at));
            made = true;
        }
    }
    // One notification covers all stores made in this call, and a call that makes none stays
    // silent.
    if (made) {
        Q_EMIT historiesChanged();
        Q_EMIT changed();
    }
}

void AntigravityUsageViewModel::recordHistories()
{
    // Has to come first, or the first reading of a new group would find no store and be lost.
    ensureHistories();
    for (const AntigravityQuotaTypes::Group& group : groups()) {
        const std::optional<Windows> windows = AntigravityQuotaTypes::windows(group.items);
        if (!windows) {
            continue;
        }
        const base::Instant at = now();
        const GeminiModelQuota& daily = windows->daily;
        const auto history = m_typeDailyHistories.find(
            AntigravityQuotaTypes::historyKey(group.id, daily.windowSeconds));
        if (history != m_typeDailyHistories.end()) {
            if (agyIsWeekLong(daily)) {
                // Week-long rows are recorded with their reset time and this machine's id; shorter
                // ones below pass the percent alone, with no reset.
                history->record(daily.usedPercent, daily.resetTime, at,
                                history::DailyUsageHistory::localMachineID(*m_preferences));
            } else {
                history->recordPercent(daily.usedPercent, std::nullopt, at);
            }
        }
        const auto stores = m_typeWindowHistories.find(group.id);
        if (stores != m_typeWindowHistories.end()) {
            stores->record(*windows, at);
        }
    }
    // Sent on every call, even if no group had windows to record. A call that also made stores
    // therefore notifies twice.
    Q_EMIT historiesChanged();
    Q_EMIT changed();
}

void AntigravityUsageViewModel::observeCloudHistory()
{
    // Without this flag a second call would connect again, and each sync would run the reload
    // twice.
    if (m_observesCloudHistory) {
        return;
    }
    m_observesCloudHistory = true;
    // `this` as the context object ends the connection with the view model, so the lambda cannot
    // run on a destroyed one.
    connect(&history::DailyUsageHistoryEvents::instance(),
            &history::DailyUsageHistoryEvents::syncedHistoriesDidChange, this,
            [this](const QSet<QString>& keys) {
                // Every store gets the full key set and decides for itself whether it is
                // concerned; the signals follow in either case.
                for (history::DailyUsageHistory& history : m_typeDailyHistories) {
                    history.reloadIfChanged(keys, now());
                }
                Q_EMIT historiesChanged();
                Q_EMIT changed();
            });
}

std::pair<std::optional<forecast::UsageVsUsual>, std::optional<AntigravityUsualPace>>
AntigravityUsageViewModel::usualComparison(const AntigravityQuotaTypes::Group& group) const
{
    const std::optional<Windows> windows = AntigravityQuotaTypes::windows(group.items);
    const auto stores = m_typeWindowHistories.constFind(group.id);
    // Stores are looked up, not made, because the method is const. A group has no comparison until
    // ensureHistories() has run for it.
    if (!windows || stores == m_typeWindowHistories.constEnd()) {
        return {};
    }
    const base::Instant at = now();
    const base::Calendar calendar;
    std::optional<forecast::WeeklyUsualComparison> week;
    std::optional<forecast::PastWeeksSummary> pastWeeks;
    if (windows->week) {
        const auto daily = m_typeDailyHistories.constFind(
            AntigravityQuotaTypes::historyKey(group.id, windows->daily.windowSeconds));
        // A missing daily store gives an empty list, so the week is still compared using its curve
        // and ends.
        const QList<history::DailyUsageEntry> entries = daily != m_typeDailyHistories.constEnd()
                                                            ? daily->entries
                                                            : QList<history::DailyUsageEntry>();
        week = stores->weekCurve.usualComparison(entries, windows->week->resetTime, at, calendar,
                                                 windows->week->usedPercent);
        pastWeeks = stores->weekEnds.pastWeeks(windows->week->resetTime, entries, at, calendar);
    }
    std::optional<forecast::SessionUsualComparison> session;
    if (windows->session) {
        session = stores->sessionCurve.usualComparison(windows->session->resetTime,
                                                       windows->session->usedPercent, at, calendar);
    }
    const bool weekly = !windows->session && windows->week;
    const core::UsageHistory& history = weekly ? stores->weeklyPace : stores->pace;
    std::optional<AntigravityUsualPace> pace;
    // The chart needs a recent span and a deviation of at least 0.5 somewhere. The history is
    // copied into the result, so the card does not depend on the map entry.
    if ((windows->session || windows->week) && history.hasRecentSpan(at) &&
        agyHasVisibleDeviation(history)) {
        pace = AntigravityUsualPace{
            history, weekly ? std::optional<QString>(QStringLiteral("Weekly")) : std::nullopt};
    }
    return {forecast::UsageVsUsual::make(std::move(week), std::move(pastWeeks), std::move(session)),
            std::move(pace)};
}

void AntigravityUsageViewModel::checkUsageNotifications()
{
    // Notices are on unless switched off. While off, the saved state is neither read nor advanced.
    if (!m_preferences->boolValue(QStringLiteral("antigravity.notificationsEnabled"))
             .value_or(true)) {
        return;
    }
    insights::ThresholdNotifier notifier;
    notifier.keyPrefix = QStringLiteral("QM.antigravity");
    // 70 and 90 are the levels handed in; what effectiveLevels() returns from them and the
    // preferences is what gets evaluated.
    notifier.thresholds = insights::ThresholdNotifier::effectiveLevels({70, 90}, *m_preferences);
    notifier.defaults = m_preferences;
    const insights::ThresholdNotifier::State loaded = notifier.loadState();
    const insights::ThresholdNotifier::Evaluation evaluation =
        insights::ThresholdNotifier::evaluate(
            now(), notifier.thresholds, loaded,
            providers::highestUsedPercent(m_quotaState.modelQuotas), notifier.hysteresis,
            notifier.cooldown, notifier.reArmDwell);
    // Saved before the delivery check, so the state advances even when no deliver function is set.
    // An unchanged state is not written again.
    if (!(evaluation.state == loaded)) {
        notifier.saveState(evaluation.state);
    }
    if (!m_environment.deliver) {
        return;
    }
    for (const int level : evaluation.toNotify) {
        core::ProviderNotice notice;
        // The level is part of the identifier, so the notices for 70 and 90 stay distinct.
        notice.identifier = QStringLiteral("qm.antigravity.usage.%1").arg(level);
        notice.title = QStringLiteral("Antigravity Usage at %1%").arg(level);
        notice.body = QStringLiteral("Most constrained model is at %1%.").arg(level);
        // The result callback is empty here. A deliver function must test it before calling, as
        // invoking an empty std::function throws.
        m_environment.deliver(notice, {});
    }
}

} // namespace quillmere::providers::antigravity
