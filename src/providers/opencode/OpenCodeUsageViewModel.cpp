#include "providers/opencode/OpenCodeUsageViewModel.h"

#include "base/CancellationToken.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/Preferences.h"
#include "core/MenuBarColumnState.h"
#include "core/UsageCacheFiles.h"
#include "providers/keys/ProviderKeyAccounts.h"
#include "providers/opencode/OpenCodeGoWebService.h"
#include "providers/opencode/OpenCodeStorageService.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace quillmere::providers::opencode {

namespace {

Q_LOGGING_CATEGORY(lcOpenCodeUsage, "quillmere.OpenCodeUsage")

constexpr double kDetectionLifetime = 30.0;
constexpr double kPollInterval = 120.0;
constexpr double kBusyPollInterval = 90.0;
constexpr double kBusyPercent = 70.0;

const QString kPlanKey = QStringLiteral("QM.opencode.plan");
const QString kDisplayModeKey = QStringLiteral("QM.opencode.displayMode");
const QString kModelDetailsKey = QStringLiteral("QM.opencode.showModelDetails");
const QString kSummaryCache = QStringLiteral("opencode-summary");
const QString kAccountsCache = QStringLiteral("opencode-go-accounts");

std::optional<QList<OpenCodeGoAccountUsage>> decodeOpenCodeAccounts(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    QList<OpenCodeGoAccountUsage> accounts;
    for (const QJsonValue& value : document.array()) {
        std::optional<OpenCodeGoAccountUsage> account =
            value.isObject() ? OpenCodeGoAccountUsage::fromJson(value.toObject()) : std::nullopt;
        if (!account) {
            return std::nullopt;
        }
        accounts.append(std::move(*account));
    }
    return accounts;
}

void writeOpenCodeAccounts(const QList<OpenCodeGoAccountUsage>& accounts)
{
    QJsonArray array;
    for (const OpenCodeGoAccountUsage& account : accounts) {
        array.append(account.toJson());
    }
    core::cache::writeCacheFile(array, kAccountsCache);
}

} // namespace

OpenCodeUsageViewModel::OpenCodeUsageViewModel(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_clock(m_environment.clock ? m_environment.clock : &base::Clock::system())
    , m_preferences(m_environment.preferences ? m_environment.preferences
                                              : &base::Preferences::shared())
    , m_hosts(m_environment.hosts.value_or(OpenCodeHosts::configured()))
    , m_columnState(
          std::make_unique<core::MenuBarColumnState>(core::ToolID::OpenCode, *m_preferences))
    , m_storage(std::make_unique<OpenCodeStorageService>(*m_clock, base::Calendar(), m_hosts))
    , m_goAPI(m_hosts, m_environment.recordRequest)
    , m_goWeb(std::make_unique<OpenCodeGoWebService>(m_hosts, *m_preferences))
    , m_sessionHistory(QStringLiteral("opencode"), 18000.0, 10.0, m_clock->now())
    , m_weeklyRateHistory(QStringLiteral("weekly-opencode"), 604800.0, 900.0, m_clock->now())
    , m_underUseNotifier(QStringLiteral("QM.opencode"), *m_preferences)
{
    m_plan = openCodePlanFromRaw(m_preferences->string(kPlanKey).value_or(QString()))
                 .value_or(OpenCodePlan::Auto);
    m_displayMode =
        openCodeDisplayModeFromRaw(m_preferences->string(kDisplayModeKey).value_or(QString()))
            .value_or(OpenCodeDisplayMode::Auto);
    m_showModelDetails = m_preferences->boolValue(kModelDetailsKey).value_or(true);
    announceChangesOn(
        this, &OpenCodeUsageViewModel::summaryChanged,
        &OpenCodeUsageViewModel::extraGoAccountsChanged, &OpenCodeUsageViewModel::historiesChanged,
        &OpenCodeUsageViewModel::lastUpdatedChanged, &OpenCodeUsageViewModel::planChanged,
        &OpenCodeUsageViewModel::displayModeChanged);
    announceChangesOn(m_columnState.get(), &core::MenuBarColumnState::rightRawChanged,
                      &core::MenuBarColumnState::previewChanged);
}

OpenCodeUsageViewModel::~OpenCodeUsageViewModel()
{
    if (m_refreshTimer) {
        m_refreshTimer->cancel();
    }
}

void OpenCodeUsageViewModel::setPlan(OpenCodePlan plan)
{
    const OpenCodePlan old = m_plan;
    m_preferences->setString(kPlanKey, toRaw(plan));
    if (plan == old) {
        return;
    }
    m_plan = plan;
    Q_EMIT planChanged();
    // Go Plus drops the local estimate, so switching to or from it needs a new reading.
    if (m_started && ((old == OpenCodePlan::GoPlus) != (plan == OpenCodePlan::GoPlus))) {
        refreshWithLoading(); // runs on by itself
    }
}

void OpenCodeUsageViewModel::setDisplayMode(OpenCodeDisplayMode mode)
{
    m_preferences->setString(kDisplayModeKey, toRaw(mode));
    if (mode != m_displayMode) {
        m_displayMode = mode;
        Q_EMIT displayModeChanged();
    }
}

void OpenCodeUsageViewModel::setShowModelDetails(bool show)
{
    m_preferences->setBool(kModelDetailsKey, show);
    if (show != m_showModelDetails) {
        m_showModelDetails = show;
        Q_EMIT showModelDetailsChanged();
    }
}

void OpenCodeUsageViewModel::setSummary(const OpenCodeUsageSummary& summary)
{
    if (summary != m_summary) {
        m_summary = summary;
        Q_EMIT summaryChanged();
    }
}

void OpenCodeUsageViewModel::setExtraGoAccounts(const QList<OpenCodeGoAccountUsage>& accounts)
{
    if (accounts != m_extraGoAccounts) {
        m_extraGoAccounts = accounts;
        Q_EMIT extraGoAccountsChanged();
    }
}

void OpenCodeUsageViewModel::setIsLoading(bool loading)
{
    if (loading != m_isLoading) {
        m_isLoading = loading;
        Q_EMIT isLoadingChanged();
    }
}

void OpenCodeUsageViewModel::setLastUpdated(std::optional<base::Instant> instant)
{
    if (instant != m_lastUpdated) {
        m_lastUpdated = instant;
        Q_EMIT lastUpdatedChanged();
    }
}

void OpenCodeUsageViewModel::setNextRefreshAt(std::optional<base::Instant> instant)
{
    if (instant != m_nextRefreshAt) {
        m_nextRefreshAt = instant;
        Q_EMIT nextRefreshAtChanged();
    }
}

bool OpenCodeUsageViewModel::isDetected() const
{
    const base::Instant now = m_clock->now();
    if (m_detectionCache && now - m_detectionCache->second < kDetectionLifetime) {
        return m_detectionCache->first;
    }
    const bool detected = OpenCodeStorageService::isInstalled();
    m_detectionCache = std::pair(detected, now);
    return detected;
}

bool OpenCodeUsageViewModel::isConfigured() const
{
    return isDetected();
}

void OpenCodeUsageViewModel::start()
{
    if (m_started) {
        return;
    }
    if (!isDetected()) {
        qCInfo(lcOpenCodeUsage, "OpenCode not detected on disk; polling loop will not start");
        return;
    }
    m_started = true;
    loadCaches();
    refreshWithLoading(); // runs on by itself
    m_refreshTimer = std::make_unique<base::CancellationToken>();
    pollLoop(*m_refreshTimer); // runs on by itself
}

void OpenCodeUsageViewModel::stop()
{
    if (m_refreshTimer) {
        m_refreshTimer->cancel();
        m_refreshTimer.reset();
    }
    m_started = false;
}

QCoro::Task<> OpenCodeUsageViewModel::pollLoop(base::CancellationToken cancel)
{
    QPointer<OpenCodeUsageViewModel> self(this);
    base::Clock& clock = *m_clock;
    while (!cancel.isCancelled()) {
        const double interval = refreshInterval();
        setNextRefreshAt(clock.now() + interval);
        const bool slept = co_await clock.sleep(interval, cancel);
        if (!self || !slept || cancel.isCancelled()) {
            co_return;
        }
        co_await performRefresh();
        if (!self) {
            co_return;
        }
    }
}

QCoro::Task<> OpenCodeUsageViewModel::refresh()
{
    co_await performRefresh();
}

QCoro::Task<> OpenCodeUsageViewModel::refreshWithLoading()
{
    QPointer<OpenCodeUsageViewModel> self(this);
    ++m_inFlightRefreshes;
    setIsLoading(true);
    co_await performRefresh();
    if (!self) {
        co_return;
    }
    if (--m_inFlightRefreshes <= 0) {
        m_inFlightRefreshes = 0;
        setIsLoading(false);
    }
}

QCoro::Task<> OpenCodeUsageViewModel::performRefresh()
{
    QPointer<OpenCodeUsageViewModel> self(this);
    qCInfo(lcOpenCodeUsage, "OpenCode refresh started");
    const qint64 generation = ++m_refreshGeneration;
    OpenCodeUsageSummary scanned = co_await m_storage->loadSummary();
    if (!self) {
        co_return;
    }
    if (generation != m_refreshGeneration) {
        qCInfo(lcOpenCodeUsage, "OpenCode refresh superseded during scan; skipping web overlay");
        co_return;
    }
    if (m_plan == OpenCodePlan::GoPlus) {
        // Go Plus limits differ from the local estimate's: only reported windows count.
        scanned.goWindows.clear();
    }
    const std::optional<OpenCodeV2SignIn> signIn = co_await m_storage->v2SignIn();
    if (!self) {
        co_return;
    }
    const std::optional<OpenCodeGoAPIService::Credential> credential =
        OpenCodeGoAPIService::credential(signIn, OpenCodeStorageService::dataDirectories());
    std::optional<QList<OpenCodeGoWindow>> reported;
    if (credential) {
        reported = co_await m_goAPI.cachedWindows(*credential, m_clock->now());
        if (!self) {
            co_return;
        }
    }
    if (!reported) {
        const bool webConfigured = co_await m_goWeb->isConfigured();
        if (!self) {
            co_return;
        }
        if (webConfigured) {
            reported = co_await m_goWeb->windows(m_clock->now());
            if (!self) {
                co_return;
            }
        }
    }
    if (reported) {
        overlay(scanned, *reported);
    }
    if (generation != m_refreshGeneration) {
        qCInfo(lcOpenCodeUsage,
               "OpenCode refresh superseded by a newer one; discarding stale result");
        co_return;
    }
    if (!scanned.detectedGo && hasExtraGoUsage()) {
        scanned.detectedGo = true;
    }
    setSummary(scanned);
    setLastUpdated(m_clock->now());
    core::cache::writeCacheFile(m_summary.toJson(), kSummaryCache);
    notifyThresholds();
    notifyUnderUse();
    recordPaceHistory();
    qCInfo(lcOpenCodeUsage, "OpenCode scan finished: %lld message(s), Go=%s",
           static_cast<long long>(m_summary.totalMessages),
           m_summary.detectedGo ? "true" : "false");

    const QList<OpenCodeGoAccountUsage> accounts = co_await fetchExtraGoAccounts(credential);
    if (!self) {
        co_return;
    }
    if (generation != m_refreshGeneration) {
        qCInfo(lcOpenCodeUsage, "OpenCode refresh superseded while fetching added Go accounts");
        co_return;
    }
    setExtraGoAccounts(accounts);
    writeOpenCodeAccounts(accounts);
    if (!m_summary.detectedGo && hasExtraGoUsage()) {
        OpenCodeUsageSummary marked = m_summary;
        marked.detectedGo = true;
        setSummary(marked);
        core::cache::writeCacheFile(m_summary.toJson(), kSummaryCache);
    }
    notifyExtraAccountThresholds();
}

void OpenCodeUsageViewModel::overlay(OpenCodeUsageSummary& summary,
                                     const QList<OpenCodeGoWindow>& windows)
{
    for (const OpenCodeGoWindow& window : windows) {
        const auto same =
            std::find_if(summary.goWindows.begin(), summary.goWindows.end(),
                         [&window](const auto& own) { return own.kind == window.kind; });
        if (same != summary.goWindows.end()) {
            *same = window;
        } else {
            summary.goWindows.append(window);
        }
    }
    // OpenCode answered for this account, even with no window: it is on Go.
    summary.detectedGo = true;
}

QCoro::Task<QList<keys::ProviderKeyAccount>> OpenCodeUsageViewModel::loadExtraGoKeys()
{
    const keys::ProviderKeyAccounts list = keys::ProviderKeyAccounts::openCodeGoExtra();
    co_return co_await list.load();
}

QCoro::Task<QList<OpenCodeGoAccountUsage>> OpenCodeUsageViewModel::fetchExtraGoAccounts(
    std::optional<OpenCodeGoAPIService::Credential> primary)
{
    QPointer<OpenCodeUsageViewModel> self(this);
    const QList<keys::ProviderKeyAccount> keys = co_await loadExtraGoKeys();
    if (!self) {
        co_return {};
    }
    QSet<QString> keep;
    for (const keys::ProviderKeyAccount& account : keys) {
        keep.insert(account.key);
    }
    if (primary) {
        keep.insert(primary->id);
    }
    m_goAPI.forgetStates(keep);
    const std::optional<QString> primaryToken =
        primary ? std::optional(primary->token) : std::nullopt;
    const QList<std::pair<keys::ProviderKeyAccount, QString>> pairs =
        OpenCodeGoAPIService::extraAccounts(keys, primaryToken);
    QList<OpenCodeGoAccountUsage> accounts;
    for (const auto& [account, label] : pairs) {
        const OpenCodeGoAPIService::Credential credential{account.key, std::nullopt, account.key,
                                                          std::nullopt};
        const OpenCodeGoAPIService::AccountResult result =
            co_await m_goAPI.usage(credential, m_clock->now());
        if (!self) {
            co_return {};
        }
        OpenCodeGoAccountUsage usage{account.id, label, OpenCodeGoAccountUsage::State::Ok, {}};
        switch (result.kind) {
        case OpenCodeGoAPIService::AccountResult::Kind::windows:
            usage.windows = result.windows;
            break;
        case OpenCodeGoAPIService::AccountResult::Kind::rejected:
            usage.state = OpenCodeGoAccountUsage::State::Rejected;
            break;
        case OpenCodeGoAPIService::AccountResult::Kind::unavailable: {
            // A key that did not answer this time keeps what it showed before.
            const auto before =
                std::find_if(m_extraGoAccounts.cbegin(), m_extraGoAccounts.cend(),
                             [&id = account.id](const auto& known) { return known.id == id; });
            if (before != m_extraGoAccounts.cend() && !before->windows.isEmpty()) {
                usage.windows = before->windows;
            } else {
                usage.state = OpenCodeGoAccountUsage::State::Unavailable;
            }
            break;
        }
        }
        accounts.append(usage);
    }
    co_return accounts;
}

void OpenCodeUsageViewModel::loadCaches()
{
    const std::optional<QByteArray> bytes = core::cache::readCacheFile(kSummaryCache);
    const std::optional<QJsonObject> json = bytes ? base::json::parseObject(*bytes) : std::nullopt;
    const std::optional<OpenCodeUsageSummary> cached =
        json ? OpenCodeUsageSummary::fromJson(*json) : std::nullopt;
    if (cached && cached->schemaVersion >= OpenCodeUsageSummary::kSchemaVersion) {
        setSummary(*cached);
        if (cached->totalMessages > 0) {
            setLastUpdated(cached->lastActivityAt);
        }
    }
    const std::optional<QByteArray> accountBytes = core::cache::readCacheFile(kAccountsCache);
    if (const std::optional<QList<OpenCodeGoAccountUsage>> accounts =
            accountBytes ? decodeOpenCodeAccounts(*accountBytes) : std::nullopt) {
        setExtraGoAccounts(*accounts);
    }
}

OpenCodePlan OpenCodeUsageViewModel::effectivePlan() const
{
    if (m_plan != OpenCodePlan::Auto) {
        return m_plan;
    }
    return m_summary.detectedGo ? OpenCodePlan::Go : OpenCodePlan::PayAsYouGo;
}

bool OpenCodeUsageViewModel::goConditionHolds() const
{
    return isGo(effectivePlan()) && (!m_summary.goWindows.isEmpty() || hasExtraGoUsage());
}

bool OpenCodeUsageViewModel::hasExtraGoUsage() const
{
    return std::any_of(m_extraGoAccounts.cbegin(), m_extraGoAccounts.cend(),
                       [](const auto& account) { return !account.windows.isEmpty(); });
}

std::optional<OpenCodeGoWindow> OpenCodeUsageViewModel::primaryGoWindow() const
{
    // The own windows win even when an extra account is closer to its limit.
    if (std::optional<OpenCodeGoWindow> own = m_summary.mostUsedGoWindow()) {
        return own;
    }
    std::optional<OpenCodeGoWindow> primary;
    for (const OpenCodeGoAccountUsage& account : m_extraGoAccounts) {
        const std::optional<OpenCodeGoWindow> window = account.mostUsedWindow();
        if (window && (!primary || window->usedPercent() > primary->usedPercent())) {
            primary = window;
        }
    }
    return primary;
}

double OpenCodeUsageViewModel::refreshInterval() const
{
    const std::optional<OpenCodeGoWindow> primary = primaryGoWindow();
    return goConditionHolds() && primary && primary->usedPercent() >= kBusyPercent
               ? kBusyPollInterval
               : kPollInterval;
}

void OpenCodeUsageViewModel::open(const QUrl& url)
{
    if (m_environment.openUrl) {
        m_environment.openUrl(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

void OpenCodeUsageViewModel::openDashboard()
{
    open(QUrl(m_hosts.webSite));
}

void OpenCodeUsageViewModel::openDataFolder()
{
    const QStringList folders = OpenCodeStorageService::dataDirectories();
    open(folders.isEmpty() ? QUrl(m_hosts.webSite + QStringLiteral("/docs/"))
                           : QUrl::fromLocalFile(folders.front()));
}

} // namespace quillmere::providers::opencode
