#include "providers/opencode/OpenCodeUsageViewModel.h"

#include "base/CancellationToken.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/Preferences.h"
#include "core/UsageCacheFiles.h"
#include "providers/opencode/OpenCodeStorageService.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QPointer>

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

} // namespace

OpenCodeUsageViewModel::OpenCodeUsageViewModel(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_clock(m_environment.clock ? m_environment.clock : &base::Clock::system())
    , m_preferences(m_environment.preferences ? m_environment.preferences
                                              : &base::Preferences::shared())
    , m_storage(std::make_unique<OpenCodeStorageService>(*m_clock))
{
    m_plan = openCodePlanFromRaw(m_preferences->string(kPlanKey).value_or(QString()))
                 .value_or(OpenCodePlan::Auto);
    m_displayMode =
        openCodeDisplayModeFromRaw(m_preferences->string(kDisplayModeKey).value_or(QString()))
            .value_or(OpenCodeDisplayMode::Auto);
    m_showModelDetails = m_preferences->boolValue(kModelDetailsKey).value_or(true);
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
    setSummary(scanned);
    setLastUpdated(m_clock->now());
    core::cache::writeCacheFile(m_summary.toJson(), kSummaryCache);
    qCInfo(lcOpenCodeUsage, "OpenCode scan finished: %lld message(s), Go=%d",
           static_cast<long long>(m_summary.totalMessages), m_summary.detectedGo ? 1 : 0);
}

void OpenCodeUsageViewModel::loadCaches()
{
    const std::optional<QByteArray> bytes = core::cache::readCacheFile(kSummaryCache);
    const std::optional<QJsonObject> json = bytes ? base::json::parseObject(*bytes) : std::nullopt;
    const std::optional<OpenCodeUsageSummary> cached =
        json ? OpenCodeUsageSummary::fromJson(*json) : std::nullopt;
    if (!cached || cached->schemaVersion < OpenCodeUsageSummary::kSchemaVersion) {
        return;
    }
    setSummary(*cached);
    if (cached->totalMessages > 0) {
        setLastUpdated(cached->lastActivityAt);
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
    return isGo(effectivePlan()) && !m_summary.goWindows.isEmpty();
}

std::optional<OpenCodeGoWindow> OpenCodeUsageViewModel::primaryGoWindow() const
{
    return m_summary.mostUsedGoWindow();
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
    open(QUrl(QString(kWebSite)));
}

void OpenCodeUsageViewModel::openDataFolder()
{
    const QStringList folders = OpenCodeStorageService::dataDirectories();
    open(folders.isEmpty() ? QUrl(kWebSite + QStringLiteral("/docs/"))
                           : QUrl::fromLocalFile(folders.front()));
}

} // namespace quillmere::providers::opencode
