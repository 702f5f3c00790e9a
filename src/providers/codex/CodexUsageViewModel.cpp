#include "providers/codex/CodexUsageViewModel.h"

#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "base/Broadcasts.h"
#include "base/Clock.h"
#include "base/Paths.h"
#include "base/Preferences.h"
#include "core/CooldownCoordination.h"
#include "core/MenuBarColumnState.h"
#include "core/ProviderUsageViewModel.h"
#include "core/SyncedSettings.h"
#include "core/UnderUseNotifier.h"
#include "core/UsageResetBoundaryScheduler.h"
#include "forecast/SessionCurveHistory.h"
#include "forecast/WeeklyCurveHistory.h"
#include "forecast/WeeklyEndsHistory.h"
#include "history/DailyUsageHistory.h"
#include "insights/AllowanceChangeNotifier.h"
#include "platform/SystemEventCoordinator.h"
#include "providers/codex/CodexBankedResetExpiryNotifier.h"
#include "providers/codex/CodexKeychainService.h"
#include "providers/codex/CodexLoginRenewer.h"
#include "providers/codex/SessionFiles.h"
#include "providers/codex/SessionLogParser.h"
#include "system/CloudKeyValueStore.h"
#include "system/FileWatcher.h"
#include "system/KeyringSecretStore.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <functional>

namespace quillmere::providers::codex {
namespace {

const QString kCodexDisplayModeKey = QStringLiteral("QM.codex.displayMode");
const QString kCodexTimeStyleKey = QStringLiteral("QM.codex.timeDisplayStyle");
const QString kCodexShowRateKey = QStringLiteral("QM.codex.showRateIndicator");
const QString kCodexPreciseRateKey = QStringLiteral("QM.codex.preciseRateDisplay");
const QString kCodexColorTextKey = QStringLiteral("QM.codex.colorMenuBarText");
const QString kCodexMenuBarIconKey = QStringLiteral("QM.codex.showMenuBarIcon");
const QString kCodexShowTokenDetailsKey = QStringLiteral("QM.codex.showTokenDetails");
const QString kCodexShowBankedResetsKey = QStringLiteral("QM.codex.showBankedResets");
const QString kCodexNotifyExpiryKey = QStringLiteral("QM.codex.notifyBankedResetExpiry");
const QString kCodexNotificationsKey = QStringLiteral("codex.notificationsEnabled");
const QString kCodexLiveRequestKey = QStringLiteral("QM.coord.liveRequestUntil");
const QString kCodexDashboard = QStringLiteral("https://chatgpt.com/codex/settings/usage");
constexpr double kSessionRateSpacing = 10.0;

// The stored display mode; "both" is the old name of the session percent with its time.
CodexDisplayMode storedCodexDisplayMode(const base::Preferences& preferences)
{
    const std::optional<QString> raw = preferences.string(kCodexDisplayModeKey);
    if (!raw) {
        return CodexDisplayMode::PercentageWithRate;
    }
    if (*raw == QLatin1StringView("both")) {
        return CodexDisplayMode::SessionPercentAndTime;
    }
    return codexDisplayModeFromRaw(*raw).value_or(CodexDisplayMode::PercentageWithRate);
}

// A Boolean setting that reads as true unless it holds false.
bool codexFlagOnByDefault(const base::Preferences& preferences, const QString& key)
{
    return preferences.boolValue(key).value_or(true);
}

} // namespace

CodexUsageViewModel::CodexUsageViewModel(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_clock(m_environment.clock ? m_environment.clock : &base::Clock::system())
    , m_preferences(m_environment.preferences ? m_environment.preferences
                                              : &base::Preferences::shared())
    , m_home(m_environment.home.isEmpty() ? base::paths::home() : m_environment.home)
    , m_sessionHistory(QStringLiteral("codex"), kSessionWindowSeconds, kSessionRateSpacing,
                       m_clock->now())
{
    if (!m_environment.keychain) {
        m_ownedSecrets = std::make_unique<system::KeyringSecretStore>(*m_clock);
        m_ownedKeychain = std::make_unique<CodexKeychainService>(
            *m_ownedSecrets, CodexKeychainService::defaultLegacyFile());
    }
    m_keychain = m_environment.keychain ? m_environment.keychain : m_ownedKeychain.get();
    if (!m_environment.hasPrimaryAccount) {
        m_environment.hasPrimaryAccount = [] {
            return accounts::AccountDiscoveryService::shared().hasPrimaryAccount(
                accounts::AccountKind::Codex);
        };
    }
    if (!m_environment.offlineSince) {
        m_environment.offlineSince = [] {
            return platform::SystemEventCoordinator::shared().offlineSince();
        };
    }
    if (!m_environment.appServer) {
        m_ownedRPC = std::make_unique<CodexRPCService>(*m_clock);
        CodexRPCService* rpc = m_ownedRPC.get();
        m_environment.appServer = [rpc](std::optional<QString> configDir) {
            return rpc->fetchSnapshot(std::move(configDir));
        };
        m_environment.endAppServer = [rpc] { rpc->cancelInFlight(); };
    }
    if (!m_environment.endAppServer) {
        m_environment.endAppServer = [] {};
    }
    if (!m_environment.webUsage) {
        m_environment.webUsage = [](CodexWebCredentials credentials) {
            return sharedCodexWebUsageService().fetchUsage(std::move(credentials));
        };
    }
    if (!m_environment.markCooldown) {
        base::Preferences* preferences = m_preferences;
        m_environment.markCooldown = [preferences](base::Instant until) {
            sync::markCooldownUntil(until, system::CloudKeyValueStore::shared(), *preferences);
        };
    }
    if (!m_environment.coordinatedCooldown) {
        base::Preferences* preferences = m_preferences;
        m_environment.coordinatedCooldown = [preferences] {
            return sync::coordinatedCooldownUntil(system::CloudKeyValueStore::shared(),
                                                  *preferences, base::Clock::system().now());
        };
    }
    if (!m_environment.bankedResets.data) {
        m_environment.bankedResets.data = [](CodexWebCredentials credentials) {
            return sharedCodexWebUsageService().fetchBankedResetData(std::move(credentials));
        };
    }
    if (!m_environment.bankedResets.inventory) {
        m_environment.bankedResets.inventory = [](CodexWebCredentials credentials) {
            return sharedCodexWebUsageService().fetchBankedResetInventory(std::move(credentials));
        };
    }
    if (!m_environment.bankedResets.consume) {
        m_environment.bankedResets.consume = [](CodexWebCredentials credentials, QString creditId,
                                                QString requestId) {
            return sharedCodexWebUsageService().consumeBankedReset(
                std::move(credentials), std::move(creditId), std::move(requestId));
        };
    }
    if (!m_environment.bankedResets.announcements) {
        m_environment.bankedResets.announcements = [](bool force) {
            return sharedCodexWebUsageService().globalResetAnnouncements(force);
        };
    }
    if (!m_environment.bankedResets.noteQuotaReset) {
        m_environment.bankedResets.noteQuotaReset = [](CodexQuotaResetSignal signal) {
            return sharedCodexWebUsageService().noteQuotaReset(std::move(signal));
        };
    }
    if (!m_environment.browserLogin) {
        m_environment.browserLogin = [] { return CodexBrowserLoginService::shared().login(); };
    }
    if (!m_environment.expiryNotifier) {
        m_environment.expiryNotifier = &CodexBankedResetExpiryNotifier::shared();
    }
    if (!m_environment.accountName) {
        m_environment.accountName = []() -> std::optional<QString> {
            const accounts::AccountPreferences& names = accounts::AccountPreferences::shared();
            const QString id = accounts::primaryID(accounts::AccountKind::Codex);
            const std::optional<QString> name = names.displayName(id);
            return name ? name : names.customLabel(id);
        };
    }
    if (!m_environment.liveRequestActive) {
        m_environment.liveRequestActive = [](base::Instant now) {
            return system::CloudKeyValueStore::shared()
                       .doubleValue(kCodexLiveRequestKey)
                       .value_or(0.0) > now.secondsSince1970;
        };
    }

    m_displayMode = storedCodexDisplayMode(*m_preferences);
    m_timeDisplayStyleRaw =
        m_preferences->string(kCodexTimeStyleKey).value_or(QStringLiteral("countdown"));
    m_showRateIndicator = codexFlagOnByDefault(*m_preferences, kCodexShowRateKey);
    m_preciseRateDisplay = m_preferences->boolValue(kCodexPreciseRateKey).value_or(false);
    m_colorMenuBarText = codexFlagOnByDefault(*m_preferences, kCodexColorTextKey);
    m_showMenuBarIcon = codexFlagOnByDefault(*m_preferences, kCodexMenuBarIconKey);
    m_showTokenDetails = codexFlagOnByDefault(*m_preferences, kCodexShowTokenDetailsKey);
    m_showBankedResets = codexFlagOnByDefault(*m_preferences, kCodexShowBankedResetsKey);
    m_notifyBankedResetExpiry = codexFlagOnByDefault(*m_preferences, kCodexNotifyExpiryKey);
    m_additionalSessionDirectories = SessionFiles::additionalDirectoryURLs(*m_preferences);
    m_columnState = std::make_unique<core::MenuBarColumnState>(core::ToolID::Codex, *m_preferences);
    connect(m_columnState.get(), &core::MenuBarColumnState::rightRawChanged, this,
            &CodexUsageViewModel::settingsChanged);
    announceChangesOn(
        this, &CodexUsageViewModel::rateLimitsChanged, &CodexUsageViewModel::sessionDataChanged,
        &CodexUsageViewModel::historiesChanged, &CodexUsageViewModel::errorMessageChanged,
        &CodexUsageViewModel::lastUpdatedChanged, &CodexUsageViewModel::accountPlanChanged,
        &CodexUsageViewModel::startedChanged, &CodexUsageViewModel::needsSetupChanged,
        &CodexUsageViewModel::requiresReconnectChanged, &CodexUsageViewModel::connectionChanged,
        &CodexUsageViewModel::lastActivityAtChanged, &CodexUsageViewModel::rateUpdateTriggerChanged,
        &CodexUsageViewModel::resetDisplayEpochChanged, &CodexUsageViewModel::settingsChanged,
        &CodexUsageViewModel::bankedResetsChanged);
    announceChangesOn(m_columnState.get(), &core::MenuBarColumnState::previewChanged);
    m_underUseNotifier =
        std::make_unique<insights::UnderUseNotifier>(QStringLiteral("QM.codex"), *m_preferences);
    m_allowanceNotifier = std::make_unique<insights::AllowanceChangeNotifier>(
        QStringLiteral("QM.codex"), QStringLiteral("Codex"), *m_preferences,
        [this](const system::NotificationRequest& request, std::function<void(bool)> done) {
            core::ProviderNotice notice;
            notice.identifier = request.identifier;
            notice.title = request.title;
            notice.body = request.body;
            notice.playsSound = request.playsSound;
            deliver(notice, std::move(done));
        },
        *m_clock);

    const QString historyKey = QStringLiteral("codex");
    m_dailyUsageHistory =
        std::make_unique<history::DailyUsageHistory>(history::DailyUsageHistory::load(
            historyKey, history::DailyUsageMeasurement::QuotaContribution, now()));
    m_weeklyCurveHistory = std::make_unique<forecast::WeeklyCurveHistory>(historyKey, now());
    m_weeklyEndsHistory = std::make_unique<forecast::WeeklyEndsHistory>(historyKey);
    m_sessionCurveHistory = std::make_unique<forecast::SessionCurveHistory>(historyKey, now());
    m_resetBoundaryScheduler = std::make_unique<widgets::UsageResetBoundaryScheduler>(*m_clock);

    m_logParser = std::make_unique<SessionLogParser>(
        codexHome(), SessionFiles::additionalDirectoryURLs(*m_preferences), *m_clock,
        m_environment.parserCacheFolder, SessionCacheOwner::PrimaryAccount);
    connect(m_logParser.get(), &SessionLogParser::resultPublished, this,
            &CodexUsageViewModel::receiveSessionResult);

    // Queued: the refresh never runs inside the poster's call stack.
    base::Broadcasts& broadcasts = base::Broadcasts::instance();
    connect(
        &broadcasts, &base::Broadcasts::systemDidWake, this,
        [this] { forceRefresh(QStringLiteral("system wake")); }, Qt::QueuedConnection);
    connect(
        &broadcasts, &base::Broadcasts::networkDidBecomeAvailable, this,
        [this] { forceRefresh(QStringLiteral("network restored")); }, Qt::QueuedConnection);
    connect(&broadcasts, &base::Broadcasts::settingsDidChange, this,
            &CodexUsageViewModel::reloadSyncedSettings);
    connect(&history::DailyUsageHistoryEvents::instance(),
            &history::DailyUsageHistoryEvents::syncedHistoriesDidChange, this,
            [this](const QSet<QString>& keys) {
                m_dailyUsageHistory->reloadIfChanged(keys, now());
                Q_EMIT historiesChanged();
            });

    if (const std::optional<CodexWebCredentials>& cached = m_keychain->cachedCredentials()) {
        hydrateBankedResetCache(*cached);
    }
}

CodexUsageViewModel::~CodexUsageViewModel()
{
    m_authFileDebounce.cancel();
    m_refreshTimer.cancel();
    m_rateTimer.cancel();
    m_silentRecovery.cancel();
    m_bankedResetSummaryRefresh.cancel();
    m_globalResetRefresh.cancel();
}

base::Instant CodexUsageViewModel::now() const
{
    return m_clock->now();
}

const history::DailyUsageHistory& CodexUsageViewModel::dailyUsageHistory() const
{
    return *m_dailyUsageHistory;
}

const forecast::WeeklyCurveHistory& CodexUsageViewModel::weeklyCurveHistory() const
{
    return *m_weeklyCurveHistory;
}

const forecast::WeeklyEndsHistory& CodexUsageViewModel::weeklyEndsHistory() const
{
    return *m_weeklyEndsHistory;
}

const forecast::SessionCurveHistory& CodexUsageViewModel::sessionCurveHistory() const
{
    return *m_sessionCurveHistory;
}

QString CodexUsageViewModel::codexHome() const
{
    return QDir(m_home).filePath(QStringLiteral(".codex"));
}

bool CodexUsageViewModel::hasCodexSessionsFolder() const
{
    // Whatever kind of entry it is, only Codex puts one there.
    return QFileInfo::exists(QDir(codexHome()).filePath(QStringLiteral("sessions")));
}

bool CodexUsageViewModel::hasSessionSources() const
{
    return hasCodexSessionsFolder() ||
           QFileInfo::exists(QDir(codexHome()).filePath(QStringLiteral("archived_sessions"))) ||
           !SessionFiles::additionalDirectoryURLs(*m_preferences).isEmpty();
}

// ---- Lifecycle ----------------------------------------------------------------------------

void CodexUsageViewModel::start()
{
    if (!m_environment.hasPrimaryAccount() || m_started) {
        return;
    }
    assign(m_started, true, &CodexUsageViewModel::startedChanged);
    rescheduleResetBoundaries(); // the boundaries of limits already held are armed at once
    assign(m_isLoading, true, &CodexUsageViewModel::isLoadingChanged);
    loadCachedLimits();
    armAuthFileWatcher();
    const bool sessionsFolder = hasCodexSessionsFolder();
    const bool sources = hasSessionSources();
    const std::optional<CodexWebCredentials>& cached = m_keychain->cachedCredentials();
    if (cached) {
        updateAccountPlan(cached->planType.value_or(QString()));
    }
    if (sources) {
        startLogStream();
    }
    // The stored credentials come from the keyring; what follows waits for them.
    finishStart(sessionsFolder, sources); // runs on by itself
    restartRateTimer();
}

QCoro::Task<> CodexUsageViewModel::finishStart(bool sessionsFolder, bool sources)
{
    QPointer<CodexUsageViewModel> self(this);
    const std::optional<CodexWebCredentials> credentials = co_await storedCredentials();
    if (!self || !m_started) {
        co_return;
    }
    if (credentials) {
        hydrateBankedResetCache(*credentials);
        const std::optional<QString> plan = credentials->planType
                                                ? credentials->planType
                                                : planTypeFromJWT(credentials->accessToken);
        if (plan) {
            updateAccountPlan(*plan);
        }
    }
    if (!credentials && !sources) {
        assign(m_needsSetup, true, &CodexUsageViewModel::needsSetupChanged);
        assign(m_isLoading, false, &CodexUsageViewModel::isLoadingChanged);
    } else {
        assign(m_needsSetup, false, &CodexUsageViewModel::needsSetupChanged);
        startRefreshTimer();
    }
    if (credentials) {
        connectWebService(); // runs on by itself
    }
    if (sessionsFolder) {
        runAppServerFallback(); // runs on by itself
    }
}

void CodexUsageViewModel::stop()
{
    assign(m_started, false, &CodexUsageViewModel::startedChanged);
    rescheduleResetBoundaries(); // not started: only cancels the pending boundary
    m_refreshTimer.cancel();
    m_refreshTimer = base::CancellationToken();
    m_refreshTimerRunning = false;
    m_rateTimer.cancel();
    m_rateTimer = base::CancellationToken();
    m_rateTimerRunning = false;
    m_logStreamRunning = false;
    m_globalResetRefresh.cancel();
    m_globalResetRefresh = base::CancellationToken();
    cancelBankedResetSummaryRefresh();
    stopSilentRecovery();
    disarmAuthFileWatcher();
    m_logParser->stop();
    m_environment.endAppServer();
}

QCoro::Task<> CodexUsageViewModel::refresh()
{
    QPointer<CodexUsageViewModel> self(this);
    assign(m_isLoading, true, &CodexUsageViewModel::isLoadingChanged);
    assign(m_errorMessage, std::optional<QString>(), &CodexUsageViewModel::errorMessageChanged);
    co_await runRefreshPass();
    if (self) {
        assign(m_isLoading, false, &CodexUsageViewModel::isLoadingChanged);
    }
}

bool CodexUsageViewModel::isConfigured() const
{
    return hasCodexSessionsFolder() || m_keychain->cachedCredentials().has_value();
}

bool CodexUsageViewModel::hasUsableReading() const
{
    return isConnected();
}

void CodexUsageViewModel::openDashboard()
{
    QDesktopServices::openUrl(QUrl(kCodexDashboard));
}

// ---- Settings -----------------------------------------------------------------------------

void CodexUsageViewModel::setDisplayMode(CodexDisplayMode mode)
{
    assign(m_displayMode, mode, &CodexUsageViewModel::settingsChanged);
    m_preferences->setString(kCodexDisplayModeKey, toRaw(mode));
}

void CodexUsageViewModel::setTimeDisplayStyleRaw(const QString& style)
{
    assign(m_timeDisplayStyleRaw, style, &CodexUsageViewModel::settingsChanged);
    m_preferences->setString(kCodexTimeStyleKey, style);
}

void CodexUsageViewModel::setShowRateIndicator(bool on)
{
    assign(m_showRateIndicator, on, &CodexUsageViewModel::settingsChanged);
    m_preferences->setBool(kCodexShowRateKey, on);
}

void CodexUsageViewModel::setPreciseRateDisplay(bool on)
{
    assign(m_preciseRateDisplay, on, &CodexUsageViewModel::settingsChanged);
    m_preferences->setBool(kCodexPreciseRateKey, on);
    restartRateTimer();
}

void CodexUsageViewModel::setColorMenuBarText(bool on)
{
    assign(m_colorMenuBarText, on, &CodexUsageViewModel::settingsChanged);
    m_preferences->setBool(kCodexColorTextKey, on);
}

void CodexUsageViewModel::setShowMenuBarIcon(bool on)
{
    assign(m_showMenuBarIcon, on, &CodexUsageViewModel::settingsChanged);
    m_preferences->setBool(kCodexMenuBarIconKey, on);
}

void CodexUsageViewModel::setShowTokenDetails(bool on)
{
    assign(m_showTokenDetails, on, &CodexUsageViewModel::settingsChanged);
    m_preferences->setBool(kCodexShowTokenDetailsKey, on);
}

void CodexUsageViewModel::setShowBankedResets(bool on)
{
    assign(m_showBankedResets, on, &CodexUsageViewModel::settingsChanged);
    m_preferences->setBool(kCodexShowBankedResetsKey, on);
}

void CodexUsageViewModel::setNotifyBankedResetExpiry(bool on)
{
    assign(m_notifyBankedResetExpiry, on, &CodexUsageViewModel::settingsChanged);
    m_preferences->setBool(kCodexNotifyExpiryKey, on);
    m_lastBackgroundBankedResetCountAttempt.reset();
    QPointer<CodexUsageViewModel> self(this);
    CodexBankedResetExpiryNotifier* notifier = m_environment.expiryNotifier;
    // The notifier reschedules every account's notices, or withdraws them all.
    QCoro::connect(notifier->loadCachedInventory(on), this, [self] {
        if (self && self->m_rateLimits.bankedResetCount) {
            self->scheduleBankedResetSummaryRefresh(*self->m_rateLimits.bankedResetCount);
        }
    });
}

bool CodexUsageViewModel::notificationsEnabled() const
{
    return m_preferences->boolValue(kCodexNotificationsKey).value_or(true);
}

void CodexUsageViewModel::setNotificationsEnabled(bool on)
{
    m_preferences->setBool(kCodexNotificationsKey, on);
    Q_EMIT settingsChanged();
}

void CodexUsageViewModel::setLastDoctorOutcome(std::optional<core::ConnectionDoctorOutcome> outcome)
{
    assign(m_lastDoctorOutcome, outcome, &CodexUsageViewModel::doctorChanged);
}

void CodexUsageViewModel::reloadSyncedSettings(const QSet<QString>& keys)
{
    const core::SyncedSettings synced(*m_preferences, keys);
    // Only a known mode is taken; the old name "both" is read at creation alone.
    synced.choice(kCodexDisplayModeKey, m_displayMode, codexDisplayModeFromRaw,
                  std::bind_front(&CodexUsageViewModel::setDisplayMode, this));
    synced.text(kCodexTimeStyleKey, m_timeDisplayStyleRaw,
                std::bind_front(&CodexUsageViewModel::setTimeDisplayStyleRaw, this));
    const auto reloadFlag = [this, &synced](const QString& key, bool current, bool fallback,
                                            void (CodexUsageViewModel::*setter)(bool)) {
        synced.flag(key, current, fallback, std::bind_front(setter, this));
    };
    reloadFlag(kCodexShowRateKey, m_showRateIndicator, true,
               &CodexUsageViewModel::setShowRateIndicator);
    reloadFlag(kCodexPreciseRateKey, m_preciseRateDisplay, false,
               &CodexUsageViewModel::setPreciseRateDisplay);
    reloadFlag(kCodexColorTextKey, m_colorMenuBarText, true,
               &CodexUsageViewModel::setColorMenuBarText);
    reloadFlag(kCodexMenuBarIconKey, m_showMenuBarIcon, true,
               &CodexUsageViewModel::setShowMenuBarIcon);
    reloadFlag(kCodexShowTokenDetailsKey, m_showTokenDetails, true,
               &CodexUsageViewModel::setShowTokenDetails);
    reloadFlag(kCodexShowBankedResetsKey, m_showBankedResets, true,
               &CodexUsageViewModel::setShowBankedResets);
    reloadFlag(kCodexNotifyExpiryKey, m_notifyBankedResetExpiry, true,
               &CodexUsageViewModel::setNotifyBankedResetExpiry);
}

void CodexUsageViewModel::restartRateTimer()
{
    m_rateTimer.cancel();
    m_rateTimer = base::CancellationToken();
    m_rateTimerRunning = false;
    if (m_preciseRateDisplay) {
        m_rateTimerRunning = true;
        runRateTimer(m_rateTimer); // runs on by itself
    }
}

QCoro::Task<> CodexUsageViewModel::runRateTimer(base::CancellationToken cancel)
{
    QPointer<CodexUsageViewModel> self(this);
    base::Clock& clock = *m_clock;
    while (true) {
        co_await clock.sleep(60.0, cancel);
        if (!self || cancel.isCancelled()) {
            co_return;
        }
        assign(m_rateUpdateTrigger, m_rateUpdateTrigger + 1,
               &CodexUsageViewModel::rateUpdateTriggerChanged);
    }
}

} // namespace quillmere::providers::codex
