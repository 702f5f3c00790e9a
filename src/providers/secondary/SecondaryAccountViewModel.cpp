#include "providers/secondary/SecondaryAccountViewModel.h"

#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountPreferences.h"
#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Observed.h"
#include "base/Paths.h"
#include "base/Preferences.h"
#include "core/UsageResetBoundaryScheduler.h"
#include "forecast/SessionCurveHistory.h"
#include "forecast/UsageVsUsual.h"
#include "forecast/WeekForecast.h"
#include "forecast/WeeklyCurveHistory.h"
#include "forecast/WeeklyEndsHistory.h"
#include "forecast/WeeklyUsualComparison.h"
#include "platform/SystemEventCoordinator.h"
#include "providers/claude/ClaudeLogParser.h"
#include "providers/claude/ClaudeUsageClient.h"
#include "providers/claude/ClaudeUsualComparisons.h"
#include "providers/claude/api/UsageAPIService.h"
#include "providers/claude/credentials/ClaudeCodeAuthMonitor.h"
#include "providers/claude/credentials/ClaudeDailyHistoryBackfillService.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "providers/claude/limits/UsageWindow.h"
#include "providers/secondary/SecondaryEnvironmentDefaults.h"
#include "system/KeyringSecretStore.h"
#include "system/LinuxDesktopServices.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace quillmere::providers::secondary {

using claude::UsageLimits;
using claude::UsageWindow;

namespace {

constexpr double kSessionSpacing = 10.0;
constexpr double kWeeklySpacing = 900.0;

// The program's services every extra Claude account shares, made on first use.
struct SharedClaudeServices {
    system::KeyringSecretStore secrets{base::Clock::system()};
    claude::KeychainService keychain{secrets, base::Preferences::shared(), base::paths::home()};
    system::LinuxDesktopServices desktop;
    claude::ClaudeCodeAuthMonitor authMonitor{
        claude::ClaudeCodeAuthMonitor::locator(base::paths::home(), qEnvironmentVariable("PATH")),
        base::paths::home(), base::Clock::system(), desktop};

    static SharedClaudeServices& instance()
    {
        static SharedClaudeServices services;
        return services;
    }
};

SecondaryClaudeAccountVM::Environment filledIn(SecondaryClaudeAccountVM::Environment environment)
{
    fillSharedDefaults(environment);
    if (environment.home.isEmpty()) {
        environment.home = base::paths::home();
    }
    if (!environment.keychain || !environment.secrets || !environment.authMonitor) {
        SharedClaudeServices& shared = SharedClaudeServices::instance();
        if (!environment.keychain) {
            environment.keychain = &shared.keychain;
        }
        if (!environment.secrets) {
            environment.secrets = &shared.secrets;
        }
        if (!environment.authMonitor) {
            environment.authMonitor = &shared.authMonitor;
        }
    }
    if (!environment.tokenSync) {
        environment.tokenSync = &claude::ClaudeTokenSyncService::shared();
    }
    if (!environment.claudeAccounts) {
        environment.claudeAccounts = [] {
            return accounts::AccountDiscoveryService::shared().claudeAccounts();
        };
    }
    return environment;
}

// Demo windows share one reset and have no precise value.
UsageWindow mockWindow(double utilization, const QString& reset)
{
    return UsageWindow(utilization, std::nullopt, reset);
}

} // namespace

// ---- SecondaryAccountViewModel ----------------------------------------------------------------

SecondaryAccountViewModel::SecondaryAccountViewModel(accounts::AppAccount account, QObject* parent)
    : QObject(parent)
    , m_id(account.id)
    , m_account(std::move(account))
{
}

void SecondaryAccountViewModel::setAccount(const accounts::AppAccount& account)
{
    if (base::assignIfChanged(m_account, account)) {
        Q_EMIT accountChanged();
    }
}

void SecondaryAccountViewModel::setUseMockData(bool on)
{
    const bool changed = base::assignIfChanged(m_useMockData, on);
    if (on) {
        loadMockData();
    }
    if (changed) {
        Q_EMIT useMockDataChanged();
    }
}

void SecondaryAccountViewModel::start()
{
    m_started = true;
}

void SecondaryAccountViewModel::stop()
{
    m_started = false;
}

QCoro::Task<> SecondaryAccountViewModel::refresh()
{
    co_return;
}

double SecondaryAccountViewModel::stagger() const
{
    // The primary account is number 1, so the first extra account waits one step.
    return double(std::max<qint64>(m_account.index - 1, 0)) * kStaggerStep;
}

void SecondaryAccountViewModel::startPolling(base::Clock& clock)
{
    if (m_startTask) {
        m_startTask->cancel();
    }
    const base::CancellationToken cancel;
    m_startTask = cancel;
    pollSequence(clock, cancel);
}

void SecondaryAccountViewModel::stopPolling()
{
    for (std::optional<base::CancellationToken>* task : {&m_startTask, &m_timerTask}) {
        if (*task) {
            (*task)->cancel();
            task->reset();
        }
    }
}

QCoro::Task<> SecondaryAccountViewModel::pollSequence(base::Clock& clock,
                                                      base::CancellationToken cancel)
{
    QPointer<SecondaryAccountViewModel> self(this);
    co_await refresh();
    if (!self || cancel.isCancelled()) {
        co_return;
    }
    const double delay = stagger();
    if (delay > 0.0) {
        co_await clock.sleep(delay, cancel);
    }
    if (!self || cancel.isCancelled() || !isStarted()) {
        co_return;
    }
    if (m_timerTask) {
        m_timerTask->cancel();
    }
    m_timerTask = cancel;
    // A repeating timer: each tick starts a refresh and does not wait for it, so a slow refresh
    // shifts no later tick, and a tick that finds one still running is dropped by it.
    while (true) {
        const bool slept = co_await clock.sleep(kPollInterval, cancel);
        if (!self || !slept || cancel.isCancelled()) {
            co_return;
        }
        base::startDetached([self]() -> QCoro::Task<> {
            if (self) {
                co_await self->refresh();
            }
        });
    }
}

// ---- SecondaryClaudeAccountVM: state and lifecycle ---------------------------------------------

SecondaryClaudeAccountVM::SecondaryClaudeAccountVM(accounts::AppAccount account, QObject* parent)
    : SecondaryClaudeAccountVM(std::move(account), Environment{}, parent)
{
}

SecondaryClaudeAccountVM::SecondaryClaudeAccountVM(accounts::AppAccount account,
                                                   Environment environment, QObject* parent)
    : SecondaryAccountViewModel(std::move(account), parent)
    , m_environment(filledIn(std::move(environment)))
    , m_clock(m_environment.clock)
    , m_preferences(m_environment.preferences)
    , m_keychain(m_environment.keychain)
    , m_secrets(m_environment.secrets)
    , m_home(m_environment.home)
    , m_folderKey(claude::ClaudeDailyHistoryBackfillService::persistenceKey(
          SecondaryAccountViewModel::account().configDir))
    , m_sessionHistory(m_folderKey, UsageWindow::kSessionLength, kSessionSpacing, m_clock->now())
    , m_weeklyHistory(QStringLiteral("weekly-") + m_folderKey, UsageWindow::kWeekLength,
                      kWeeklySpacing, m_clock->now())
    , m_daily(history::DailyUsageHistory::load(
          m_folderKey, history::DailyUsageMeasurement::QuotaContribution, m_clock->now()))
    , m_weeklyCurveHistory(
          std::make_unique<forecast::WeeklyCurveHistory>(m_folderKey, m_clock->now()))
    , m_weeklyEndsHistory(std::make_unique<forecast::WeeklyEndsHistory>(m_folderKey))
    , m_sessionCurveHistory(
          std::make_unique<forecast::SessionCurveHistory>(m_folderKey, m_clock->now()))
    , m_resetBoundaryScheduler(std::make_unique<widgets::UsageResetBoundaryScheduler>(*m_clock))
{
    if (!m_environment.api) {
        m_ownedApi = claude::ClaudeUsageClient::over(claude::UsageAPIService::shared());
    }
    m_api = m_environment.api ? m_environment.api : m_ownedApi.get();
    // Another computer on this very login is shown as a card: redraw when the peers change.
    connect(m_environment.tokenSync,
            &claude::ClaudeTokenSyncService::sharedLoginPeersByFolderChanged, this,
            [this] { changed(); });
    if (m_environment.parseTranscripts) {
        m_logParser = std::make_unique<claude::ClaudeLogParser>(
            SecondaryAccountViewModel::account().configDir, *m_clock);
        connect(m_logParser.get(), &claude::ClaudeLogParser::resultPublished, this,
                [this](const claude::ParseResult& result) {
                    if (!m_logParserTask) {
                        return;
                    }
                    m_lastActivityAt = m_clock->now();
                    m_tokenData = result;
                    changed();
                });
    }
    connect(&history::DailyUsageHistoryEvents::instance(),
            &history::DailyUsageHistoryEvents::syncedHistoriesDidChange, this,
            [this](const QSet<QString>& keys) {
                m_daily.reloadIfChanged(keys, m_clock->now());
                changed();
            });
}

SecondaryClaudeAccountVM::~SecondaryClaudeAccountVM()
{
    stop();
}

QString SecondaryClaudeAccountVM::folderName() const
{
    return QFileInfo(QDir::cleanPath(account().configDir)).fileName();
}

void SecondaryClaudeAccountVM::start()
{
    if (isStarted()) {
        return;
    }
    setStarted(true);
    rearmResetBoundary();
    if (useMockData()) {
        loadMockData();
        return;
    }
    startPolling(*m_clock);
    if (m_logParser) {
        const base::CancellationToken parseCancel;
        m_logParserTask = parseCancel;
        streamTokenData(parseCancel);
    }
}

void SecondaryClaudeAccountVM::stop()
{
    setStarted(false);
    rearmResetBoundary();
    stopPolling();
    for (std::optional<base::CancellationToken>* task : {&m_logParserTask, &m_reconnectWatchTask}) {
        if (*task) {
            (*task)->cancel();
            task->reset();
        }
    }
    if (m_logParser) {
        m_logParser->stop();
    }
    // A stopped account uses no login, so another account may take it.
    releaseLoginClaim();
}

QCoro::Task<> SecondaryClaudeAccountVM::streamTokenData(base::CancellationToken cancel)
{
    QPointer<SecondaryClaudeAccountVM> self(this);
    m_logParser->attachContinuation();
    co_await m_logParser->start();
    if (!self || cancel.isCancelled()) {
        co_return;
    }
}

void SecondaryClaudeAccountVM::rearmResetBoundary()
{
    widgets::UsageResetBoundaryScheduler& scheduler = *m_resetBoundaryScheduler;
    if (scheduler.task) {
        scheduler.task->cancel();
        scheduler.task.reset();
    }
    if (!isStarted()) {
        return;
    }
    const QList<base::Instant> resets = m_usage ? m_usage->allResetDates() : QList<base::Instant>();
    scheduler.schedule(resets, [self = QPointer<SecondaryClaudeAccountVM>(this)] {
        if (self) {
            ++self->m_resetDisplayEpoch;
            self->changed();
        }
    });
}

// ---- Applying a reading ------------------------------------------------------------------------

void SecondaryClaudeAccountVM::applyUsage(const UsageLimits& limits)
{
    setUsage(limits);
    setErrorMessage(std::nullopt);
    setIsRateLimited(false);
    setClaudeCodeNeedsReconnect(false);
    setSignInLifetimeEnded(false);
    m_lastUpdated = m_clock->now();
    m_nextRefreshAt = *m_lastUpdated + kPollInterval;
    m_lastActivityAt = m_clock->now();

    limits.recordRatePoint(m_sessionHistory, m_weeklyHistory, m_clock->now());
    recordWeekly(limits);
    if (const std::optional<UsageWindow> session = limits.sessionWindow()) {
        const base::Instant now = m_clock->now();
        m_sessionCurveHistory->record(session->usedPercent(now), session->parsedResetsAtDate(), now,
                                      base::Calendar());
    }
    changed();
}

void SecondaryClaudeAccountVM::recordWeekly(const UsageLimits& limits)
{
    const std::optional<UsageWindow> weekly = limits.weeklyWindow();
    if (!weekly) {
        return;
    }
    base::Instant now = m_clock->now();
    const std::optional<base::Instant> resetAt = weekly->parsedResetsAtDate();
    // The last stored reading holds the figure against small backward steps of the reply.
    const std::optional<double> previous =
        history::DailyUsageHistory::lastQuotaPercent(m_daily.entries);
    m_daily.record(weekly->usedPercent(previous, now), resetAt, now,
                   history::DailyUsageHistory::localMachineID(*m_preferences));
    now = m_clock->now();
    m_weeklyCurveHistory->record(weekly->usedPercent(now), resetAt, now);
    m_weeklyEndsHistory->record(resetAt, weekly->usedPercent(now), now);
    if (!m_weeklyCurveHistory->forecastLog.dueCheckpoint(resetAt, now)) {
        return;
    }
    const std::optional<forecast::WeeklyUsualComparison> comparison = weekVsUsualAt(now);
    m_weeklyCurveHistory->forecastLog.record(comparison ? comparison->forecast : std::nullopt, now);
}

void SecondaryClaudeAccountVM::lookupPlanIfNeeded(const QString& accessToken)
{
    const QString key = fingerprint(accessToken);
    if (m_planLookupTokenKey == key) {
        return;
    }
    m_planLookupTokenKey = key;
    [](QPointer<SecondaryClaudeAccountVM> model, claude::ClaudeUsageClient* client,
       QString token) -> QCoro::Task<> {
        const claude::APIResult<claude::UsageAPIService::Plan> plan =
            co_await client->fetchPlan(token);
        if (!model || !plan.isOk()) {
            co_return;
        }
        model->m_rateLimitTier = plan.value->rateLimitTier;
        if (plan.value->label) {
            model->m_profileSubscriptionType = plan.value->label;
        }
        model->changed();
    }(QPointer<SecondaryClaudeAccountVM>(this), m_api, accessToken);
}

void SecondaryClaudeAccountVM::loadMockData()
{
    // Never below the first account, so the demo values stay positive.
    const qint64 index = std::max<qint64>(account().index, 1);
    const double base = 17.0 * double(index - 1) + 23.0;
    const base::Instant now = m_clock->now();
    const QString reset =
        (now + ((double(index) - 2.0) * 0.5 + 2.0) * 3600.0).toIso8601WithFraction();
    const auto clamped = [](double value) { return std::clamp(value, 1.0, 99.0); };
    UsageLimits limits;
    limits.five_hour = mockWindow(std::min(base + 28.0, 99.0), reset);
    limits.seven_day = mockWindow(std::min(base + 12.0, 99.0), reset);
    limits.seven_day_opus = mockWindow(clamped(base - 3.0), reset);
    limits.seven_day_sonnet = mockWindow(std::min(base + 3.0, 99.0), reset);
    limits.seven_day_fable = mockWindow(clamped(base - 8.0), reset);
    limits.seven_day_omelette = mockWindow(clamped(base - 15.0), reset);
    setUsage(limits);
    setErrorMessage(std::nullopt);
    m_lastUpdated = now;
    m_nextRefreshAt = now + kPollInterval;
    changed();
}

// ---- Observed setters --------------------------------------------------------------------------

void SecondaryClaudeAccountVM::setUsage(std::optional<UsageLimits> limits)
{
    const bool differs = base::assignIfChanged(m_usage, std::move(limits));
    rearmResetBoundary();
    if (differs) {
        changed();
    }
}

void SecondaryClaudeAccountVM::setErrorMessage(const std::optional<QString>& message)
{
    if (base::assignIfChanged(m_errorMessage, message)) {
        changed();
    }
}

void SecondaryClaudeAccountVM::setIsRateLimited(bool limited)
{
    if (!limited) {
        m_rateLimitRetryAt.reset();
    }
    if (base::assignIfChanged(m_isRateLimited, limited)) {
        changed();
    }
}

void SecondaryClaudeAccountVM::setClaudeCodeNeedsReconnect(bool needed)
{
    if (base::assignIfChanged(m_claudeCodeNeedsReconnect, needed)) {
        changed();
    }
}

void SecondaryClaudeAccountVM::setSignInLifetimeEnded(bool ended)
{
    if (base::assignIfChanged(m_signInLifetimeEnded, ended)) {
        changed();
    }
}

void SecondaryClaudeAccountVM::setIsLoading(bool loading)
{
    if (base::assignIfChanged(m_isLoading, loading)) {
        changed();
    }
}

// ---- Histories and forecasts -------------------------------------------------------------------

const forecast::WeeklyCurveHistory& SecondaryClaudeAccountVM::weeklyCurveHistory() const
{
    return *m_weeklyCurveHistory;
}

const forecast::WeeklyEndsHistory& SecondaryClaudeAccountVM::weeklyEndsHistory() const
{
    return *m_weeklyEndsHistory;
}

const forecast::SessionCurveHistory& SecondaryClaudeAccountVM::sessionCurveHistory() const
{
    return *m_sessionCurveHistory;
}

std::optional<forecast::WeeklyUsualComparison>
SecondaryClaudeAccountVM::weekVsUsualAt(base::Instant now) const
{
    return claude::claudeWeekVsUsual(usualHistories(), weeklyWindow(), now);
}

claude::ClaudeUsualHistories SecondaryClaudeAccountVM::usualHistories() const
{
    return claude::ClaudeUsualHistories{*m_weeklyCurveHistory, *m_weeklyEndsHistory,
                                        *m_sessionCurveHistory, m_daily.entries};
}

std::optional<forecast::WeekForecast>
SecondaryClaudeAccountVM::usualWeekForecast(base::Instant now) const
{
    const std::optional<forecast::WeeklyUsualComparison> comparison = weekVsUsualAt(now);
    return comparison ? comparison->forecast : std::nullopt;
}

std::optional<forecast::UsageVsUsual>
SecondaryClaudeAccountVM::usageVsUsual(base::Instant now) const
{
    return claude::claudeUsageVsUsual(usualHistories(), weeklyWindow(), sessionWindow(), now);
}

void SecondaryClaudeAccountVM::observeDisplayChanges(QObject* context,
                                                     std::function<void()> onChange)
{
    connect(this, &SecondaryClaudeAccountVM::usageChanged, context, onChange);
    connect(this, &SecondaryAccountViewModel::accountChanged, context, onChange);
}

} // namespace quillmere::providers::secondary
