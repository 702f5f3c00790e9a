#include "providers/claude/ClaudeUsageViewModel.h"

#include "accounts/AccountDiscoveryService.h"
#include "accounts/AppAccount.h"
#include "base/Broadcasts.h"
#include "base/Clock.h"
#include "base/Observed.h"
#include "base/Paths.h"
#include "base/Preferences.h"
#include "core/CooldownCoordination.h"
#include "core/MenuBarColumnState.h"
#include "core/ProviderUsageViewModel.h"
#include "core/SyncedSettings.h"
#include "core/UnderUseNotifier.h"
#include "core/UsageCacheFiles.h"
#include "core/UsageResetBoundaryScheduler.h"
#include "forecast/SessionCurveHistory.h"
#include "forecast/WeeklyCurveHistory.h"
#include "forecast/WeeklyEndsHistory.h"
#include "insights/AllowanceChangeNotifier.h"
#include "platform/SystemEventCoordinator.h"
#include "providers/claude/ClaudeLogParser.h"
#include "providers/claude/ClaudeUsageClient.h"
#include "providers/claude/api/UsageAPIService.h"
#include "providers/claude/credentials/ClaudeCodeAuthMonitor.h"
#include "providers/claude/credentials/ClaudeCodePaths.h"
#include "system/CloudKeyValueStore.h"
#include "system/KeyringSecretStore.h"
#include "system/LinuxDesktopServices.h"

#include <QPointer>

#include <functional>

namespace quillmere::providers::claude {

namespace {

const QString kMenuBarLeftKey = QStringLiteral("QM.claude.menuBar.left");
const QString kMenuBarRightKey = QStringLiteral("QM.claude.menuBar.right");
const QString kDisplayModeKey = QStringLiteral("QM.claude.menuBarDisplayMode");
const QString kIconModeKey = QStringLiteral("QM.claude.menuBarIconMode");
const QString kTimeStyleKey = QStringLiteral("QM.claude.timeDisplayStyle");
const QString kShowTokenDetailsKey = QStringLiteral("QM.claude.showTokenDetails");
const QString kNotificationsEnabledKey = QStringLiteral("claude.notificationsEnabled");
const QString kDefaultSlot = QStringLiteral("sessionPercentWithRate");
constexpr double kFreshLastRefresh = 60.0;
constexpr double kSessionSpacing = 10.0;
constexpr double kWeeklySpacing = 900.0;
// What the user's other computers hold off when this one is rate limited: 300 s, not the 296 s
// some callers' notes give, since this handler owns the figure and readers honour any stored end.
constexpr double kRateLimitCooldown = 300.0;

bool defaultHasPrimaryAccount()
{
    const QList<accounts::AppAccount>& found =
        accounts::AccountDiscoveryService::shared().claudeAccounts();
    return std::any_of(found.cbegin(), found.cend(),
                       [](const accounts::AppAccount& account) { return account.isPrimary; });
}

} // namespace

ClaudeUsageViewModel::ClaudeUsageViewModel(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_clock(m_environment.clock ? m_environment.clock : &base::Clock::system())
    , m_preferences(m_environment.preferences ? m_environment.preferences
                                              : &base::Preferences::shared())
    , m_home(m_environment.home.isEmpty() ? base::paths::home() : m_environment.home)
    , m_sessionHistory(QStringLiteral("claude"), UsageWindow::kSessionLength, kSessionSpacing,
                       m_clock->now())
    , m_weeklyRateHistory(QStringLiteral("weekly-claude"), UsageWindow::kWeekLength, kWeeklySpacing,
                          m_clock->now())
    , m_dailyUsageHistory(history::DailyUsageHistory::load(
          QStringLiteral("claude"), history::DailyUsageMeasurement::QuotaContribution,
          m_clock->now()))
{
    if (!m_environment.keychain) {
        m_ownedSecrets = std::make_unique<system::KeyringSecretStore>(*m_clock);
        m_ownedKeychain =
            std::make_unique<KeychainService>(*m_ownedSecrets, *m_preferences, m_home);
    }
    m_keychain = m_environment.keychain ? m_environment.keychain : m_ownedKeychain.get();
    if (!m_environment.api) {
        m_ownedApi = ClaudeUsageClient::over(UsageAPIService::shared());
    }
    m_api = m_environment.api ? m_environment.api : m_ownedApi.get();
    if (!m_environment.authMonitor) {
        m_ownedDesktop = std::make_unique<system::LinuxDesktopServices>();
        m_ownedAuthMonitor = std::make_unique<ClaudeCodeAuthMonitor>(
            ClaudeCodeAuthMonitor::locator(m_home, qEnvironmentVariable("PATH")), m_home, *m_clock,
            *m_ownedDesktop);
    }
    m_authMonitor =
        m_environment.authMonitor ? m_environment.authMonitor : m_ownedAuthMonitor.get();
    if (!m_environment.offlineSince) {
        m_environment.offlineSince = [] {
            return platform::SystemEventCoordinator::shared().offlineSince();
        };
    }
    if (!m_environment.hasPrimaryAccount) {
        m_environment.hasPrimaryAccount = defaultHasPrimaryAccount;
    }

    m_menuBarLeftRaw = m_preferences->string(kMenuBarLeftKey).value_or(kDefaultSlot);
    m_menuBarDisplayModeRaw = m_preferences->string(kDisplayModeKey).value_or(kDefaultSlot);
    m_menuBarIconModeRaw = m_preferences->string(kIconModeKey).value_or(QStringLiteral("dynamic"));
    m_timeDisplayStyleRaw =
        m_preferences->string(kTimeStyleKey).value_or(QStringLiteral("countdown"));
    m_showTokenDetails = m_preferences->boolValue(kShowTokenDetailsKey).value_or(true);
    loadForecastHistories();
    m_underUseNotifier =
        std::make_unique<insights::UnderUseNotifier>(QStringLiteral("QM.claude"), *m_preferences);
    m_allowanceNotifier = std::make_unique<insights::AllowanceChangeNotifier>(
        QStringLiteral("QM.claude"), QStringLiteral("Claude"), *m_preferences,
        [this](const system::NotificationRequest& request, std::function<void(bool)> done) {
            if (!m_environment.deliver) {
                return;
            }
            core::ProviderNotice notice;
            notice.identifier = request.identifier;
            notice.title = request.title;
            notice.body = request.body;
            notice.playsSound = request.playsSound;
            m_environment.deliver(notice, std::move(done));
        },
        *m_clock);
    if (m_environment.parseTranscripts) {
        m_logParser = std::make_unique<ClaudeLogParser>(*m_clock);
        // Results count only while the parse task of a start is alive.
        connect(m_logParser.get(), &ClaudeLogParser::resultPublished, this,
                [this](const ParseResult& result) {
                    if (!m_logParserTask) {
                        return;
                    }
                    setLastActivityAt(m_clock->now());
                    setTokenData(result);
                    recordAllowanceReading();
                });
    }

    m_columnState = std::make_unique<core::MenuBarColumnState>(
        QString(kClaudeMenuBarRightKey), QString(kClaudeMenuBarRightRememberedKey), *m_preferences);
    m_resetBoundaryScheduler = std::make_unique<widgets::UsageResetBoundaryScheduler>(*m_clock);
    announceChangesOn(
        this, &ClaudeUsageViewModel::usageLimitsChanged, &ClaudeUsageViewModel::dataOriginChanged,
        &ClaudeUsageViewModel::subscriptionTypeChanged, &ClaudeUsageViewModel::errorMessageChanged,
        &ClaudeUsageViewModel::lastUpdatedChanged, &ClaudeUsageViewModel::needsSetupChanged,
        &ClaudeUsageViewModel::startedChanged, &ClaudeUsageViewModel::requiresReconnectChanged,
        &ClaudeUsageViewModel::claudeCodeNeedsReconnectChanged,
        &ClaudeUsageViewModel::sessionHistoryChanged,
        &ClaudeUsageViewModel::weeklyRateHistoryChanged,
        &ClaudeUsageViewModel::dailyUsageHistoryChanged, &ClaudeUsageViewModel::tokenDataChanged,
        &ClaudeUsageViewModel::resetDisplayEpochChanged,
        &ClaudeUsageViewModel::menuBarDisplayModeRawChanged,
        &ClaudeUsageViewModel::menuBarIconModeRawChanged,
        &ClaudeUsageViewModel::timeDisplayStyleRawChanged,
        &ClaudeUsageViewModel::menuBarLeftRawChanged, &ClaudeUsageViewModel::lastActivityAtChanged,
        &ClaudeUsageViewModel::isRateLimitedChanged,
        &ClaudeUsageViewModel::rateLimitRetryAtChanged);
    announceChangesOn(m_columnState.get(), &core::MenuBarColumnState::rightRawChanged,
                      &core::MenuBarColumnState::previewChanged);

    migrateLegacyMenuBarMode();
    observeBroadcasts();
    adoptRemoteSnapshot();
}

ClaudeUsageViewModel::~ClaudeUsageViewModel()
{
    for (TaskHandle* task : {&m_autoRefreshTask, &m_backoffTask, &m_reconnectTask, &m_logParserTask,
                             &m_silentRecoveryTask, &m_credsFileDebounceTask, &m_claudeCodeAuthTask,
                             &m_claudeCodeReconnectWatchTask}) {
        cancelTask(*task);
    }
}

void ClaudeUsageViewModel::cancelTask(TaskHandle& task)
{
    if (task) {
        task->cancel();
        task.reset();
    }
}

QString ClaudeUsageViewModel::configDir() const
{
    return ClaudeCodePaths::defaultFolder(m_home);
}

bool ClaudeUsageViewModel::hasPrimaryClaudeAccount() const
{
    return m_environment.hasPrimaryAccount();
}

void ClaudeUsageViewModel::migrateLegacyMenuBarMode()
{
    if (m_preferences->string(kMenuBarLeftKey)) {
        return;
    }
    const QString slot = toRaw(slotFromLegacyDisplayMode(m_preferences->string(kDisplayModeKey)));
    m_preferences->setString(kMenuBarLeftKey, slot);
    m_preferences->setString(kMenuBarRightKey, QStringLiteral("off"));
    setMenuBarLeftRaw(slot);
    m_columnState->setRightRaw(QStringLiteral("off"));
}

void ClaudeUsageViewModel::observeBroadcasts()
{
    base::Broadcasts& broadcasts = base::Broadcasts::instance();
    // Menu-bar choices made on another computer arrive through the settings sync.
    connect(&broadcasts, &base::Broadcasts::settingsDidChange, this,
            [this](const QSet<QString>& keys) { applySyncedSettings(keys); });
    // Wake and network return refresh whenever a primary account exists, started or not.
    connect(&broadcasts, &base::Broadcasts::systemDidWake, this,
            [this] { forceRefresh(QStringLiteral("system wake")); });
    connect(&broadcasts, &base::Broadcasts::networkDidBecomeAvailable, this,
            [this] { forceRefresh(QStringLiteral("network restored")); });
    connect(&history::DailyUsageHistoryEvents::instance(),
            &history::DailyUsageHistoryEvents::syncedHistoriesDidChange, this,
            [this](const QSet<QString>& keys) {
                m_dailyUsageHistory.reloadIfChanged(keys, m_clock->now());
                Q_EMIT dailyUsageHistoryChanged();
            });
    // Another computer may have shared a newer Claude reading.
    connect(&sync::UsageSnapshotStore::shared(), &sync::UsageSnapshotStore::snapshotsChanged, this,
            [this](const QSet<QString>& tools) {
                if (tools.contains(QStringLiteral("claude"))) {
                    adoptRemoteSnapshot();
                }
            });
}

void ClaudeUsageViewModel::start()
{
    if (!hasPrimaryClaudeAccount() || m_started) {
        return;
    }
    setStarted(true);
    rearmResetBoundary();
    loadCachedLimits();
    if (m_logParser) {
        base::CancellationToken cancel;
        m_logParserTask = cancel;
        streamTokenData(cancel);
    }
    checkClaudeCodeAuth(true);
    startCredentialsWatcher();
    startWithStoredCredentials(); // runs on by itself
}

QCoro::Task<> ClaudeUsageViewModel::startWithStoredCredentials()
{
    QPointer<ClaudeUsageViewModel> self(this);
    // Our own record of an earlier run ranks above Claude Code's file: it may hold a renewed
    // token whose write-back is still owed, or a sign-in Claude Code never had.
    co_await m_keychain->loadAppCredentials();
    if (!self || !m_started) {
        co_return;
    }
    const std::optional<ClaudeCredentials> credentials = currentCredentials();
    if (!credentials) {
        setNeedsSetup(true);
        co_return;
    }
    setSubscriptionType(credentials->subscriptionType);
    if (m_subscriptionType.isEmpty() || m_subscriptionType == u"unknown") {
        refreshPlanFromKeychain();
    }
    setNeedsSetup(false);
    startAutoRefresh();

    const std::optional<base::Instant> lastRefresh =
        core::cache::readLastRefresh(QStringLiteral("claude"));
    if (lastRefresh) {
        setLastUpdated(lastRefresh);
    }
    const base::Instant now = m_clock->now();
    if (lastRefresh && now - *lastRefresh < kFreshLastRefresh) {
        co_return;
    }
    if (const std::optional<base::Instant> cooldown = coordinatedCooldownUntil();
        cooldown && *cooldown > now) {
        co_return;
    }
    startOneShotRefresh();
}

void ClaudeUsageViewModel::stop()
{
    setStarted(false);
    rearmResetBoundary();
    for (TaskHandle* task :
         {&m_claudeCodeAuthTask, &m_claudeCodeReconnectWatchTask, &m_autoRefreshTask,
          &m_backoffTask, &m_reconnectTask, &m_logParserTask, &m_silentRecoveryTask}) {
        cancelTask(*task);
    }
    stopCredentialsWatcher();
    if (m_logParser) {
        m_logParser->stop();
    }
}

bool ClaudeUsageViewModel::isConfigured() const
{
    return hasLocalClaudeCredentials();
}

bool ClaudeUsageViewModel::needsReconnect() const
{
    return (m_claudeCodeNeedsReconnect && reconnectHelperEnabled()) || m_requiresReconnect;
}

QCoro::Task<> ClaudeUsageViewModel::refresh()
{
    co_await requestRefresh();
}

void ClaudeUsageViewModel::startOneShotRefresh()
{
    requestRefresh(); // runs on by itself; the guard inside orders it with the loop
}

QCoro::Task<> ClaudeUsageViewModel::streamTokenData(base::CancellationToken cancel)
{
    QPointer<ClaudeUsageViewModel> self(this);
    m_logParser->attachContinuation();
    co_await m_logParser->start();
    if (!self || cancel.isCancelled()) {
        co_return;
    }
}

bool ClaudeUsageViewModel::notificationsEnabled() const
{
    return m_preferences->boolValue(kNotificationsEnabledKey).value_or(true);
}

void ClaudeUsageViewModel::setNotificationsEnabled(bool enabled)
{
    m_preferences->setBool(kNotificationsEnabledKey, enabled);
}

std::optional<base::Instant> ClaudeUsageViewModel::coordinatedCooldownUntil() const
{
    system::CloudKeyValueStore& store =
        m_environment.cloud ? *m_environment.cloud : system::CloudKeyValueStore::shared();
    return sync::coordinatedCooldownUntil(store, *m_preferences, m_clock->now());
}

std::optional<base::Instant> ClaudeUsageViewModel::effectiveLastUpdated() const
{
    if (!m_dataOrigin.isRemote()) {
        return m_lastUpdated;
    }
    return std::max(m_dataOrigin.measuredAt, m_lastUpdated.value_or(base::Instant::distantPast()));
}

bool ClaudeUsageViewModel::isMirroringPeer() const
{
    return m_needsSetup && m_usageLimits && m_dataOrigin.isRemote();
}

void ClaudeUsageViewModel::adoptRemoteSnapshot()
{
    const std::optional<sync::ToolUsageSnapshot> snapshot =
        sync::UsageSnapshotStore::shared().newestValidSnapshot(QStringLiteral("claude"));
    if (!snapshot || snapshot->machineID == sync::fallbackMachineID(*m_preferences)) {
        return;
    }
    if (!m_needsSetup) {
        const std::optional<QString> key = primaryAccountKey();
        if (!key || key->isEmpty() || !snapshot->accountKey || *snapshot->accountKey != *key) {
            return;
        }
    }
    if (m_lastUpdated && !(*m_lastUpdated < snapshot->measuredAt)) {
        return;
    }
    if (m_dataOrigin.isRemote() && !(m_dataOrigin.measuredAt < snapshot->measuredAt)) {
        return;
    }
    // Another computer's numbers are shown only when they could be a real reading.
    const std::optional<UsageLimits> limits = UsageLimits::decode(snapshot->payload);
    if (!limits || !limits->isBelievable(m_clock->now())) {
        return;
    }
    setDataOrigin(sync::DataOrigin::remote(snapshot->machineLabel, snapshot->measuredAt));
    m_ingestingRemote = true;
    setUsageLimits(limits);
    m_ingestingRemote = false;
}

void ClaudeUsageViewModel::applySyncedSettings(const QSet<QString>& keys)
{
    const core::SyncedSettings synced(*m_preferences, keys);
    const auto text = [this, &synced](const QString& key, const QString& held,
                                      void (ClaudeUsageViewModel::*store)(const QString&)) {
        synced.text(key, held, std::bind_front(store, this));
    };
    text(kMenuBarLeftKey, m_menuBarLeftRaw, &ClaudeUsageViewModel::setMenuBarLeftRaw);
    text(kDisplayModeKey, m_menuBarDisplayModeRaw, &ClaudeUsageViewModel::setMenuBarDisplayModeRaw);
    text(kIconModeKey, m_menuBarIconModeRaw, &ClaudeUsageViewModel::setMenuBarIconModeRaw);
    text(kTimeStyleKey, m_timeDisplayStyleRaw, &ClaudeUsageViewModel::setTimeDisplayStyleRaw);
    synced.flag(kShowTokenDetailsKey, m_showTokenDetails, true,
                std::bind_front(&ClaudeUsageViewModel::setShowTokenDetails, this));
}

// ---- Setters --------------------------------------------------------------------------------

void ClaudeUsageViewModel::setUsageLimits(std::optional<UsageLimits> limits)
{
    const bool changed = base::assignIfChanged(m_usageLimits, limits);
    rearmResetBoundary();
    if (m_usageLimits && !m_ingestingRemote) {
        setDataOrigin(sync::DataOrigin::local());
    }
    if (changed) {
        Q_EMIT usageLimitsChanged();
    }
}

void ClaudeUsageViewModel::setIsRateLimited(bool limited)
{
    const bool wasLimited = m_isRateLimited;
    if (!limited) {
        setRateLimitRetryAt(std::nullopt);
    }
    if (!wasLimited && limited) {
        system::CloudKeyValueStore& store =
            m_environment.cloud ? *m_environment.cloud : system::CloudKeyValueStore::shared();
        sync::markCooldownUntil(m_clock->now() + kRateLimitCooldown, store, *m_preferences);
    }
    if (base::assignIfChanged(m_isRateLimited, limited)) {
        Q_EMIT isRateLimitedChanged();
    }
}

void ClaudeUsageViewModel::setShowTokenDetails(bool show)
{
    m_preferences->setBool(kShowTokenDetailsKey, show);
    if (base::assignIfChanged(m_showTokenDetails, show)) {
        Q_EMIT showTokenDetailsChanged();
    }
}

void ClaudeUsageViewModel::setMenuBarDisplayModeRaw(const QString& raw)
{
    m_preferences->setString(kDisplayModeKey, raw);
    if (base::assignIfChanged(m_menuBarDisplayModeRaw, raw)) {
        Q_EMIT menuBarDisplayModeRawChanged();
    }
}

void ClaudeUsageViewModel::setMenuBarIconModeRaw(const QString& raw)
{
    m_preferences->setString(kIconModeKey, raw);
    if (base::assignIfChanged(m_menuBarIconModeRaw, raw)) {
        Q_EMIT menuBarIconModeRawChanged();
    }
}

void ClaudeUsageViewModel::setTimeDisplayStyleRaw(const QString& raw)
{
    m_preferences->setString(kTimeStyleKey, raw);
    if (base::assignIfChanged(m_timeDisplayStyleRaw, raw)) {
        Q_EMIT timeDisplayStyleRawChanged();
    }
}

void ClaudeUsageViewModel::setMenuBarLeftRaw(const QString& raw)
{
    m_preferences->setString(kMenuBarLeftKey, raw);
    if (base::assignIfChanged(m_menuBarLeftRaw, raw)) {
        Q_EMIT menuBarLeftRawChanged();
    }
}

// Plain observed setters: compare, store, emit.
#define QM_OBSERVED_SETTER(Name, Type, member, signal)                                             \
    void ClaudeUsageViewModel::Name(Type value)                                                    \
    {                                                                                              \
        if (base::assignIfChanged(member, value)) {                                                \
            Q_EMIT signal();                                                                       \
        }                                                                                          \
    }

QM_OBSERVED_SETTER(setDataOrigin, const sync::DataOrigin&, m_dataOrigin, dataOriginChanged)
QM_OBSERVED_SETTER(setSubscriptionType, const QString&, m_subscriptionType, subscriptionTypeChanged)
QM_OBSERVED_SETTER(setIsLoading, bool, m_isLoading, isLoadingChanged)
QM_OBSERVED_SETTER(setErrorMessage, const std::optional<QString>&, m_errorMessage,
                   errorMessageChanged)
QM_OBSERVED_SETTER(setLastUpdated, const std::optional<base::Instant>&, m_lastUpdated,
                   lastUpdatedChanged)
QM_OBSERVED_SETTER(setNeedsSetup, bool, m_needsSetup, needsSetupChanged)
QM_OBSERVED_SETTER(setStarted, bool, m_started, startedChanged)
QM_OBSERVED_SETTER(setRequiresReconnect, bool, m_requiresReconnect, requiresReconnectChanged)
QM_OBSERVED_SETTER(setClaudeCodeNeedsReconnect, bool, m_claudeCodeNeedsReconnect,
                   claudeCodeNeedsReconnectChanged)
QM_OBSERVED_SETTER(setIsCheckingClaudeCodeAuth, bool, m_isCheckingClaudeCodeAuth,
                   isCheckingClaudeCodeAuthChanged)
QM_OBSERVED_SETTER(setConsecutiveClaudeCodeSignedOut, qint64, m_consecutiveClaudeCodeSignedOut,
                   consecutiveClaudeCodeSignedOutChanged)
QM_OBSERVED_SETTER(setIsImportingCredentials, bool, m_isImportingCredentials,
                   isImportingCredentialsChanged)
QM_OBSERVED_SETTER(setResetDisplayEpoch, qint64, m_resetDisplayEpoch, resetDisplayEpochChanged)
QM_OBSERVED_SETTER(setNextRefreshAt, const std::optional<base::Instant>&, m_nextRefreshAt,
                   nextRefreshAtChanged)
QM_OBSERVED_SETTER(setLastActivityAt, const std::optional<base::Instant>&, m_lastActivityAt,
                   lastActivityAtChanged)
QM_OBSERVED_SETTER(setRateLimitRetryAt, const std::optional<base::Instant>&, m_rateLimitRetryAt,
                   rateLimitRetryAtChanged)
QM_OBSERVED_SETTER(setIsRunningDoctor, bool, m_isRunningDoctor, isRunningDoctorChanged)
QM_OBSERVED_SETTER(setPendingDeepRepair, bool, m_pendingDeepRepair, pendingDeepRepairChanged)
QM_OBSERVED_SETTER(setIsLoggingIn, bool, m_isLoggingIn, isLoggingInChanged)

#undef QM_OBSERVED_SETTER

void ClaudeUsageViewModel::setTokenData(std::optional<ParseResult> data)
{
    // Every store notifies: a new parse is news even when its totals match.
    m_tokenData = std::move(data);
    Q_EMIT tokenDataChanged();
}

} // namespace quillmere::providers::claude
