/*
 * Drives one tool's usage reading from fetch to display. Timed, manual, wake and network-return
 * refreshes go through m_schedule, which calls fetchNow(); its result goes to applyOutcome(), the
 * one place where a fetch changes the shown state. A good new reading is stored first and then
 * written to the cache, added to the histories and checked for notices, since those steps read
 * m_snapshot instead of taking an argument. A failure leaves the snapshot alone and raises
 * m_consecutiveFailures, which lengthens the next wait. Coroutines here must check that the view
 * model still exists after each co_await before touching a member.
 */
#include "core/ProviderUsageViewModel.h"

#include "base/Broadcasts.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/CoreLogging.h"
#include "core/UsageCacheFiles.h"
#include "forecast/SessionCurveHistory.h"
#include "forecast/WeeklyCurveHistory.h"
#include "forecast/WeeklyEndsHistory.h"
#include "platform/NetworkReachability.h"

#include <QDesktopServices>
#include <QPointer>

#include <cmath>

namespace quillmere::core {
namespace {

// Back-off of the refresh loop by failures in a row: 0, 1, 2, 3 or more.
double refreshWait(int consecutiveFailures)
{
    // The count comes from applyOutcome(), which resets it to 0 on a good reading. Three failures
    // in a row give 1800, and so does every later one, so the wait stops growing there.
    switch (consecutiveFailures) {
    case 0:
        return 300.0;
    case 1:
        return 600.0;
    case 2:
        return 900.0;
    default:
        return 1800.0;
    }
}

constexpr double kSessionHistoryMaxAge = 18000.0;
constexpr double kSessionHistorySpacing = 10.0;
constexpr double kWeeklyHistoryMaxAge = 604800.0;
constexpr double kWeeklyHistorySpacing = 900.0;
// Six days: 6 × 86400 = 518400. A seven-day window (604800) therefore counts as weekly and a
// five-hour one (18000) as a session, with a day's slack for windows reported slightly short.
constexpr double kWeeklyMeterSeconds = 518400.0;

} // namespace

// Usable on an environment whose pointers are still null, unlike now() and clock(), which rely on
// the constructor having filled them in.
base::Clock& clockOf(const ProviderUsageEnvironment& environment)
{
    return environment.clock ? *environment.clock : base::Clock::system();
}

base::Preferences& preferencesOf(const ProviderUsageEnvironment& environment)
{
    return environment.preferences ? *environment.preferences : base::Preferences::shared();
}

// Members are built in the order the header declares them, so m_environment is already in place
// when the histories and the schedule read its clock. The clock may still be null at that point,
// hence the fallback in each initializer. The "weekly-" prefix keeps the two pace histories of one
// tool under separate keys.
ProviderUsageViewModel::ProviderUsageViewModel(
    ToolID toolID, std::shared_ptr<ProviderUsageService> service, std::optional<QUrl> externalURL,
    QList<int> notifyThresholds, ProviderUsageEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_toolID(toolID)
    , m_service(std::move(service))
    , m_externalURL(std::move(externalURL))
    , m_notifyThresholds(std::move(notifyThresholds))
    , m_environment(std::move(environment))
    , m_sessionHistory(toRaw(toolID), kSessionHistoryMaxAge, kSessionHistorySpacing,
                       (m_environment.clock ? *m_environment.clock : base::Clock::system()).now())
    , m_weeklyRateHistory(
          QStringLiteral("weekly-") + toRaw(toolID), kWeeklyHistoryMaxAge, kWeeklyHistorySpacing,
          (m_environment.clock ? *m_environment.clock : base::Clock::system()).now())
    , m_schedule(
          m_environment.clock ? *m_environment.clock : base::Clock::system(),
          [this] { return fetchNow(); }, RefreshSchedule::Join::atOnce)
{
    Q_ASSERT(m_service);
    // From here on the clock, the preferences and openUrl are set, and the rest of the class uses
    // them without a check. The other callbacks may stay empty, so they need a test before each
    // call, as fetchNow() does for recordRequest.
    if (m_environment.clock == nullptr) {
        m_environment.clock = &base::Clock::system();
    }
    if (m_environment.preferences == nullptr) {
        m_environment.preferences = &base::Preferences::shared();
    }
    if (!m_environment.openUrl) {
        m_environment.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    }
    base::Preferences& preferences = *m_environment.preferences;
    m_preferredMenuBarMeterID = preferences.string(preferenceKey(QStringLiteral("menuBarMeterID")));
    m_menuBarShowsDollarsLeft =
        preferences.boolValue(preferenceKey(QStringLiteral("menuBarDollarsLeft"))).value_or(false);
    // This key holds no tool id, so the choice is shared by all view models on the same store,
    // unlike the two read above through preferenceKey(). It is on when nothing is stored.
    m_typeSafeCompactMenuBarValue =
        preferences.boolValue(QStringLiteral("QM.typesafe.compactMenuBarValue")).value_or(true);

    base::Broadcasts& broadcasts = base::Broadcasts::instance();
    // Wake and network broadcasts can arrive before start() or after stop(); the flag keeps them
    // from fetching then.
    const auto refreshWhenStarted = [this] {
        if (m_started) {
            static_cast<void>(refresh());
        }
    };
    connect(&broadcasts, &base::Broadcasts::systemDidWake, this, refreshWhenStarted);
    connect(&broadcasts, &base::Broadcasts::networkDidBecomeAvailable, this, refreshWhenStarted);
    connect(&broadcasts, &base::Broadcasts::settingsDidChange, this,
            &ProviderUsageViewModel::handleSettingsDidChange);

    // Needs the clock filled in above, as does loadUsualHistories(), because both call now().
    m_dailyUsageHistory = history::DailyUsageHistory::load(
        raw(), history::DailyUsageMeasurement::QuotaContribution, now());
    loadUsualHistories();
    connect(&history::DailyUsageHistoryEvents::instance(),
            &history::DailyUsageHistoryEvents::syncedHistoriesDidChange, this,
            &ProviderUsageViewModel::handleDailyHistoriesDidSync);
    // isLoadingChanged and nextRefreshAtChanged are not passed here; a view that needs them has to
    // connect to them itself.
    announceChangesOn(this, &ProviderUsageViewModel::snapshotChanged,
                      &ProviderUsageViewModel::errorMessageChanged,
                      &ProviderUsageViewModel::lastUpdatedChanged,
                      &ProviderUsageViewModel::connectionStateChanged,
                      &ProviderUsageViewModel::preferredMenuBarMeterIDChanged,
                      &ProviderUsageViewModel::typeSafeCompactMenuBarValueChanged,
                      &ProviderUsageViewModel::menuBarShowsDollarsLeftChanged,
                      &ProviderUsageViewModel::sessionHistoryChanged,
                      &ProviderUsageViewModel::weeklyRateHistoryChanged,
                      &ProviderUsageViewModel::dailyUsageHistoryChanged,
                      &ProviderUsageViewModel::weeklyCurveHistoryChanged,
                      &ProviderUsageViewModel::weeklyEndsHistoryChanged,
                      &ProviderUsageViewModel::sessionCurveHistoryChanged);
}

// Defined here because the header only forward-declares the forecast histories, and unique_ptr
// needs the complete types to delete them.
ProviderUsageViewModel::~ProviderUsageViewModel() = default;

base::Instant ProviderUsageViewModel::now() const
{
    return m_environment.clock->now();
}

base::Clock& ProviderUsageViewModel::clock() const
{
    return *m_environment.clock;
}

QString ProviderUsageViewModel::raw() const
{
    return toRaw(m_toolID);
}

// Gives keys such as "QM.<raw id>.menuBarMeterID". The form is part of what is stored: changing it
// would lose the users' saved choices.
QString ProviderUsageViewModel::preferenceKey(const QString& suffix) const
{
    return QStringLiteral("QM.") + raw() + QLatin1Char('.') + suffix;
}

// A second call while started does nothing, so there is one loop at a time. The cache is restored
// before the first fetch is asked for, so the old reading is on show while the fetch runs and
// cannot overwrite a newer one.
void ProviderUsageViewModel::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    setIsLoading(true);
    restoreFromCache();
    static_cast<void>(initialRefresh());
    // The wait is passed as a function, not a number, so that it can follow the failure count as
    // it changes.
    m_schedule.startLoop([this] { return refreshWait(m_consecutiveFailures); },
                         [this](base::Instant at) { setNextRefreshAt(at); });
}

void ProviderUsageViewModel::stop()
{
    m_schedule.stop();
    m_started = false;
}

QCoro::Task<> ProviderUsageViewModel::refresh()
{
    // The view model may be deleted while the coroutine is suspended. QPointer turns null then,
    // and the loading flag is left alone.
    QPointer<ProviderUsageViewModel> self(this);
    setIsLoading(true);
    co_await m_schedule.run();
    if (self) {
        setIsLoading(false);
    }
}

// Differs from refresh() only in not raising the loading flag, which start() has already done
// before restoring the cache.
QCoro::Task<> ProviderUsageViewModel::initialRefresh()
{
    QPointer<ProviderUsageViewModel> self(this);
    co_await m_schedule.run();
    if (self) {
        setIsLoading(false);
    }
}

QCoro::Task<> ProviderUsageViewModel::fetchNow()
{
    // While the network is briefly down fetches are skipped silently.
    if (RefreshSchedule::isHeldOffline(m_environment.offlineSince, now())) {
        // Returning before applyOutcome() means that a skipped fetch is neither a failure nor a
        // counted request: the back-off, the error text and the reading stay as they were.
        co_return;
    }
    if (m_environment.recordRequest) {
        m_environment.recordRequest(QStringLiteral("provider-") + raw());
    }
    QPointer<ProviderUsageViewModel> self(this);
    // The frame keeps the service alive even if this view model goes first.
    const std::shared_ptr<ProviderUsageService> service = m_service;
    const ProviderFetchOutcome outcome = co_await service->fetch();
    if (!self) {
        co_return;
    }
    applyOutcome(outcome);
}

void ProviderUsageViewModel::applyOutcome(const ProviderFetchOutcome& outcome)
{
    // Figures no server can mean (infinite, or past a quadrillion) are left out and the rest of
    // the reading stands, as a member that is no number would give no meter. With nothing left
    // there is no reading: the last one stays, as after any failed fetch, and the user is told
    // why.
    if (outcome.snapshot && outcome.snapshot->hasAbsurdFigures()) {
        ProviderUsageSnapshot readable = outcome.snapshot->withoutAbsurdFigures();
        // Starts as a copy so that the state and the reused flag carry over when only the snapshot
        // is replaced.
        ProviderFetchOutcome taken = outcome;
        // With three meters of which one is absurd, two remain and the reading is taken. With all
        // three absurd it becomes a failure. A reading that had no meters to begin with is not a
        // failure here, even if an absurd day is dropped from it.
        if (readable.meters.isEmpty() && !outcome.snapshot->meters.isEmpty()) {
            qCWarning(lcCore).noquote()
                << QStringLiteral("[%1] reading not taken: its figures are infinite or too "
                                  "large to be real")
                       .arg(raw());
            taken = ProviderFetchOutcome{};
            taken.state = ProviderConnectionState::transient(
                displayName(m_toolID) +
                QStringLiteral(" sent usage figures that cannot be read. Try again later."));
        } else {
            qCWarning(lcCore).noquote()
                << QStringLiteral("[%1] figures infinite or too large to be real left out "
                                  "of the reading")
                       .arg(raw());
            taken.snapshot = std::move(readable);
        }
        // Goes through the normal path once more, now with either no snapshot or one already
        // stripped, so the outcome is counted and shown like any other.
        applyOutcome(taken);
        return;
    }
    setConnectionState(outcome.state);
    if (!outcome.snapshot) {
        ++m_consecutiveFailures;
        // Offline reads the same for every tool; the last reading, if any, stays shown.
        setErrorMessage(outcome.state.isUnreachable()
                            ? platform::offlineText(!m_snapshot.meters.isEmpty())
                            : outcome.state.message());
        return;
    }
    setSnapshot(*outcome.snapshot);
    // The provider's own time is preferred to the time of arrival, so a reading taken earlier
    // shows its true age.
    setLastUpdated(outcome.snapshot->refreshedAt.value_or(now()));
    setErrorMessage(std::nullopt);
    m_consecutiveFailures = 0;
    // A reused reading still clears the error and the back-off, but it holds nothing new: going on
    // would record it a second time in the histories.
    if (outcome.reused) {
        return;
    }
    writeCache();
    // Comes before recordWeeklyCurves(), whose comparison with the usual week reads the daily
    // entries.
    recordDailyUsage();
    recordWeeklyCurves();
    recordSessionCurve();
    recordPaceHistory();
    considerThresholdNotices();
    considerUnderUseNotice();
}

void ProviderUsageViewModel::recordDailyUsage()
{
    const std::optional<ProviderMeter> meter = pace::periodMeter(m_snapshot);
    // A non-finite reading would land as 0 %, which looks like a reset: it is not recorded.
    if (!meter || !std::isfinite(meter->used)) {
        return;
    }
    m_dailyUsageHistory.record(
        pace::clampPercent(meter->used), meter->resetAt, now(),
        history::DailyUsageHistory::localMachineID(*m_environment.preferences));
    Q_EMIT dailyUsageHistoryChanged();
}

void ProviderUsageViewModel::handleDailyHistoriesDidSync(const QSet<QString>& keys)
{
    m_dailyUsageHistory.reloadIfChanged(keys, now());
    Q_EMIT dailyUsageHistoryChanged();
}

void ProviderUsageViewModel::writeCache()
{
    // When this fails, neither file is touched, so the cached reading and its time both remain
    // those of the earlier write.
    const std::optional<QJsonObject> json = m_snapshot.toJson();
    if (!json) {
        qCWarning(lcCore) << "reading of" << raw() << "has a number JSON cannot hold; not cached";
        return;
    }
    cache::writeCacheFile(*json, raw() + QStringLiteral("-usage"));
    cache::writeLastRefresh(raw(), now());
}

void ProviderUsageViewModel::restoreFromCache()
{
    if (const std::optional<QByteArray> bytes =
            cache::readCacheFile(raw() + QStringLiteral("-usage"))) {
        const std::optional<ProviderUsageSnapshot> cached =
            ProviderUsageSnapshot::fromJsonBytes(*bytes);
        // A cache written before absurd figures were left out shows the rest of its reading.
        const std::optional<ProviderUsageSnapshot> readable =
            cached ? std::optional(cached->withoutAbsurdFigures()) : std::nullopt;
        // Cleaning may leave no meters. That is accepted only if the cached reading had none
        // itself; otherwise the view model keeps its present snapshot.
        if (readable && (!readable->meters.isEmpty() || cached->meters.isEmpty())) {
            setSnapshot(*readable);
        }
    }
    if (const std::optional<base::Instant> refreshed = cache::readLastRefresh(raw())) {
        setLastUpdated(refreshed);
    }
}

void ProviderUsageViewModel::recordPaceHistory()
{
    const std::optional<ProviderMeter> meter = m_snapshot.menuBarMeter();
    const base::Instant at = now();
    const std::optional<MeterPace> paced = meter ? meterPace(*meter, at) : std::nullopt;
    if (!paced) {
        return;
    }
    // Points ahead of an even pace: 60 % used with 45 % of the window elapsed records 15, and 30 %
    // used at the same moment records -15.
    const double value = paced->usedPercent - paced->elapsedPercent;
    // The history keeps the current window only: points before its start are dropped.
    const std::optional<base::Instant> start = pace::windowStart(*meter, at);
    if (rateHistoryIsWeekly()) {
        m_weeklyRateHistory.record(value, at, start);
        Q_EMIT weeklyRateHistoryChanged();
    } else {
        m_sessionHistory.record(value, at, start);
        Q_EMIT sessionHistoryChanged();
    }
}

void ProviderUsageViewModel::clearReadings()
{
    // The emptied histories are saved at once, or the old points would be loaded again at the next
    // launch.
    m_sessionHistory.snapshots.clear();
    m_sessionHistory.save();
    Q_EMIT sessionHistoryChanged();
    m_weeklyRateHistory.snapshots.clear();
    m_weeklyRateHistory.save();
    Q_EMIT weeklyRateHistoryChanged();
    setSnapshot(ProviderUsageSnapshot{});
    setLastUpdated(std::nullopt);
    setErrorMessage(std::nullopt);
    setConnectionState(ProviderConnectionState::transient(QString()));
    // Without removing the files, the next start() would bring the cleared reading back through
    // restoreFromCache().
    cache::removeCacheFile(raw() + QStringLiteral("-usage"));
    cache::removeCacheFile(raw() + QStringLiteral("-lastRefresh"));
}

// Like the setters below, it stores before it emits, so a slot that reads the getter sees the new
// value, and an equal value emits nothing. Equality covers refreshedAt too: the same figures with
// a new time count as a change.
void ProviderUsageViewModel::setSnapshot(const ProviderUsageSnapshot& snapshot)
{
    if (m_snapshot == snapshot) {
        return;
    }
    m_snapshot = snapshot;
    Q_EMIT snapshotChanged();
}

void ProviderUsageViewModel::setIsLoading(bool loading)
{
    if (m_isLoading == loading) {
        return;
    }
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void ProviderUsageViewModel::setErrorMessage(const std::optional<QString>& message)
{
    if (m_errorMessage == message) {
        return;
    }
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void ProviderUsageViewModel::setLastUpdated(const std::optional<base::Instant>& time)
{
    if (m_lastUpdated == time) {
        return;
    }
    m_lastUpdated = time;
    Q_EMIT lastUpdatedChanged();
}

void ProviderUsageViewModel::setNextRefreshAt(const std::optional<base::Instant>& time)
{
    if (m_nextRefreshAt == time) {
        return;
    }
    m_nextRefreshAt = time;
    Q_EMIT nextRefreshAtChanged();
}

void ProviderUsageViewModel::setConnectionState(const ProviderConnectionState& state)
{
    if (m_connectionState == state) {
        return;
    }
    m_connectionState = state;
    Q_EMIT connectionStateChanged();
}

void ProviderUsageViewModel::openDashboard()
{
    if (m_externalURL) {
        m_environment.openUrl(*m_externalURL);
    }
}

const UsageHistory* ProviderUsageViewModel::trendHistory() const
{
    const std::optional<ProviderMeter> meter = m_snapshot.menuBarMeter();
    // A missing meter, or one without a window length, counts as short and gives the session
    // history. The pointer is therefore never null, and it stays owned by the view model.
    const bool weekly = meter && meter->windowSeconds.value_or(0.0) >= kWeeklyMeterSeconds;
    return weekly ? &m_weeklyRateHistory : &m_sessionHistory;
}

} // namespace quillmere::core
