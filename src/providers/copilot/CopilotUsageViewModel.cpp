#include "providers/copilot/CopilotUsageViewModel.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Preferences.h"
#include "core/DisplaySettingPair.h"
#include "core/PlanNames.h"
#include "core/UsageCacheFiles.h"
#include "platform/NetworkReachability.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace quillmere::providers::copilot {
namespace {

const core::DisplaySettingPair kCopilotDisplay{
    QStringLiteral("QM.copilot.displayMode"), QStringLiteral("QM.copilot.showModelDetails"),
    CopilotDisplayMode::requestCount, copilotDisplayModeFromRaw};
const QString kCopilotCacheName = QStringLiteral("copilot-usage");
const QString kCopilotHistoryKey = QStringLiteral("copilot");

base::Clock& copilotClock(const CopilotUsageViewModel::Environment& environment)
{
    return environment.clock ? *environment.clock : base::Clock::system();
}

base::Preferences& copilotPreferences(const CopilotUsageViewModel::Environment& environment)
{
    return environment.preferences ? *environment.preferences : base::Preferences::shared();
}

} // namespace

CopilotUsageViewModel::CopilotUsageViewModel(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_clock(&copilotClock(m_environment))
    , m_preferences(&copilotPreferences(m_environment))
    , m_apiService(m_environment.service, *m_clock, *m_preferences)
    , m_underUseNotifier(QStringLiteral("QM.copilot"), *m_preferences)
    , m_usage(CopilotUsageSummary::empty(m_clock->now()))
    , m_sessionHistory(kCopilotHistoryKey, 18000.0, 10.0, m_clock->now())
    , m_dailyUsageHistory(history::DailyUsageHistory::load(
          kCopilotHistoryKey, history::DailyUsageMeasurement::SessionWindows, m_clock->now()))
    , m_display(kCopilotDisplay, *m_preferences,
                [this] {
                    Q_EMIT settingsChanged();
                    Q_EMIT changed();
                })
    , m_schedule(
          *m_clock, [this] { return runPass(); }, core::RefreshSchedule::Join::atOnce)
{
    m_signInWait.signInFile = m_apiService.config().hostsFile;
    announceChangesOn(
        this, &CopilotUsageViewModel::usageChanged, &CopilotUsageViewModel::historiesChanged,
        &CopilotUsageViewModel::errorMessageChanged, &CopilotUsageViewModel::lastUpdatedChanged,
        &CopilotUsageViewModel::credentialsChanged,
        &CopilotUsageViewModel::rateUpdateTriggerChanged, &CopilotUsageViewModel::settingsChanged);

    core::followRefreshBroadcasts(
        this,
        [this] {
            if (m_started) {
                refresh(); // runs on by itself
            }
        },
        [this](const QSet<QString>& keys) { m_display.takeSynced(keys); },
        [this](const QSet<QString>& keys) {
            m_dailyUsageHistory.reloadIfChanged(keys, now());
            Q_EMIT historiesChanged();
            Q_EMIT changed();
        });
}

CopilotUsageViewModel::~CopilotUsageViewModel() = default;

base::Instant CopilotUsageViewModel::now() const
{
    return m_clock->now();
}

double CopilotUsageViewModel::refreshInterval(int failures)
{
    if (failures <= 0) {
        return 300.0;
    }
    if (failures == 1) {
        return 600.0;
    }
    if (failures == 2) {
        return 900.0;
    }
    return 1800.0;
}

// ---- Lifecycle ----------------------------------------------------------------------------

void CopilotUsageViewModel::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    assign(m_isLoading, true, &CopilotUsageViewModel::isLoadingChanged);
    restoreCache();
    const auto firstPass = [](QPointer<CopilotUsageViewModel> self) -> QCoro::Task<> {
        co_await self->m_schedule.run();
        if (self) {
            self->assign(self->m_isLoading, false, &CopilotUsageViewModel::isLoadingChanged);
        }
    };
    firstPass(QPointer<CopilotUsageViewModel>(this)); // runs on by itself
    m_schedule.startLoop([this] { return refreshInterval(m_consecutiveFailures); },
                         [this](base::Instant at) {
                             assign(m_nextRefreshAt, std::optional<base::Instant>(at),
                                    &CopilotUsageViewModel::nextRefreshAtChanged);
                         });
    m_schedule.startTicks(kRateTick, [this] {
        assign(m_rateUpdateTrigger, m_rateUpdateTrigger + 1,
               &CopilotUsageViewModel::rateUpdateTriggerChanged);
    });
}

void CopilotUsageViewModel::stop()
{
    m_schedule.stop();
    m_started = false;
}

QCoro::Task<> CopilotUsageViewModel::refresh()
{
    QPointer<CopilotUsageViewModel> self(this);
    assign(m_isLoading, true, &CopilotUsageViewModel::isLoadingChanged);
    m_signInWait.nextAskAt.reset();
    // During a pass this asks for one more and returns at once.
    co_await m_schedule.run();
    if (self) {
        assign(m_isLoading, false, &CopilotUsageViewModel::isLoadingChanged);
    }
}

void CopilotUsageViewModel::restoreCache()
{
    if (const std::optional<QByteArray> bytes = core::cache::readCacheFile(kCopilotCacheName)) {
        const std::optional<QJsonObject> json = base::json::parseObject(*bytes);
        const std::optional<CopilotUsageSummary> cached =
            json ? CopilotUsageSummary::fromJson(*json) : std::nullopt;
        // A reading of an earlier month says nothing about this one.
        if (cached &&
            cached->billingCycleStart >= CopilotUsageSummary::currentMonthWindow(now()).first) {
            assign(m_usage, *cached, &CopilotUsageViewModel::usageChanged);
        }
    }
    if (const std::optional<base::Instant> at = core::cache::readLastRefresh(kCopilotHistoryKey)) {
        assign(m_lastUpdated, std::optional<base::Instant>(*at),
               &CopilotUsageViewModel::lastUpdatedChanged);
    }
}

bool CopilotUsageViewModel::credentialsUsable() const
{
    return m_authInfo && m_authInfo->isUsable();
}

QCoro::Task<> CopilotUsageViewModel::runPass()
{
    QPointer<CopilotUsageViewModel> self(this);
    if (credentialsUsable()) {
        co_await fetchWithCredentials();
        co_return;
    }
    if (!m_signInWait.isDue(now())) {
        co_return;
    }
    const std::optional<CopilotAuthInfo> found = co_await m_apiService.resolveAuth();
    if (!self) {
        co_return;
    }
    assign(m_authInfo, found, &CopilotUsageViewModel::credentialsChanged);
    if (credentialsUsable()) {
        m_signInWait.reset();
        Q_EMIT credentialsChanged();
        co_await fetchWithCredentials();
        co_return;
    }
    m_signInWait.recordAsk(now());
    const std::optional<QString> gh = co_await m_apiService.ghPath();
    if (!self) {
        co_return;
    }
    assign(m_needsSetup, true, &CopilotUsageViewModel::credentialsChanged);
    const CopilotError error =
        CopilotError::of(gh ? CopilotError::Kind::noToken : CopilotError::Kind::ghCLINotInstalled);
    assign(m_errorMessage, std::optional<QString>(error.errorDescription()),
           &CopilotUsageViewModel::errorMessageChanged);
    Q_EMIT credentialsChanged();
    Q_EMIT changed();
}

QCoro::Task<> CopilotUsageViewModel::fetchWithCredentials()
{
    QPointer<CopilotUsageViewModel> self(this);
    if (core::RefreshSchedule::isHeldOffline(m_environment.offlineSince, now())) {
        co_return;
    }
    if (m_needsScopeRefresh) {
        // The guide asks for `gh auth refresh`, which signs in anew: a token found now replaces
        // the refused one, and without one the refused token is simply tried again.
        const std::optional<CopilotAuthInfo> found = co_await m_apiService.resolveAuth();
        if (!self) {
            co_return;
        }
        if (found && found->isUsable()) {
            assign(m_authInfo, found, &CopilotUsageViewModel::credentialsChanged);
        }
    }
    if (!credentialsUsable()) {
        co_return;
    }
    const QString token = m_authInfo->token;
    const QString username = m_authInfo->username;
    const CopilotFetchResult result = co_await m_apiService.fetchUsage(token, username);
    if (!self) {
        co_return;
    }
    if (!result.summary) {
        handleFailure(result.error);
        co_return;
    }
    CopilotUsageSummary summary = *result.summary;
    const QList<CopilotUsageItem> items = co_await m_apiService.fetchBillingItems(token, username);
    if (!self) {
        co_return;
    }
    if (!items.isEmpty()) {
        summary.usageItems = items;
    }
    applyReading(summary);
}

void CopilotUsageViewModel::applyReading(const CopilotUsageSummary& summary)
{
    const base::Instant at = now();
    assign(m_usage, summary, &CopilotUsageViewModel::usageChanged);
    assign(m_lastUpdated, std::optional<base::Instant>(at),
           &CopilotUsageViewModel::lastUpdatedChanged);
    assign(m_errorMessage, std::optional<QString>(), &CopilotUsageViewModel::errorMessageChanged);
    assign(m_needsSetup, false, &CopilotUsageViewModel::credentialsChanged);
    assign(m_needsScopeRefresh, false, &CopilotUsageViewModel::credentialsChanged);
    m_consecutiveFailures = 0;
    if (const std::optional<QJsonObject> json = summary.toJson()) {
        core::cache::writeCacheFile(*json, kCopilotCacheName);
    }
    core::cache::writeLastRefresh(kCopilotHistoryKey, at);
    m_sessionHistory.record(summary.paceDelta(at), at);
    m_dailyUsageHistory.recordPercent(summary.usedPercent(), std::nullopt, at);
    Q_EMIT historiesChanged();
    Q_EMIT changed();
    postThresholdNotices();
    postUnderUseNotice();
}

void CopilotUsageViewModel::handleFailure(const CopilotError& error)
{
    ++m_consecutiveFailures;
    using Kind = CopilotError::Kind;
    switch (error.kind) {
    case Kind::unauthorized:
    case Kind::notFound:
        assign(m_needsScopeRefresh, true, &CopilotUsageViewModel::credentialsChanged);
        break;
    case Kind::noToken:
    case Kind::ghCLINotInstalled:
        assign(m_needsSetup, true, &CopilotUsageViewModel::credentialsChanged);
        break;
    default:
        break;
    }
    // No network at all: the figures shown, if any, are the last ones read.
    const QString text = error.unreachable ? platform::offlineText(m_lastUpdated.has_value())
                                           : error.errorDescription();
    assign(m_errorMessage, std::optional<QString>(text),
           &CopilotUsageViewModel::errorMessageChanged);
}

bool CopilotUsageViewModel::isUnreachable() const
{
    return m_errorMessage && platform::isOfflineText(*m_errorMessage);
}

std::optional<QString> CopilotUsageViewModel::planBadge() const
{
    return core::planBadgeText(copilotPlanLabel(m_usage.planType));
}

} // namespace quillmere::providers::copilot
