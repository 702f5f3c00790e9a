/*
 * Holds the state of the Antigravity usage display and keeps it current: settings read from the
 * preferences, the last quota reported by agy, and the activity worked out from transcripts.
 * start() restores the cached state, launches a first pass and then a poll loop. A pass scans the
 * transcripts, publishes and caches that activity, then fetches the quota and does the same with
 * it. Passes and the loop are coroutines that may resume after the object is gone, so they hold a
 * QPointer to it and test that before touching members again.
 */
#include "providers/antigravity/AntigravityUsageViewModel.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Preferences.h"
#include "core/MenuBarColumnState.h"
#include "core/PlanNames.h"
#include "core/UsageCacheFiles.h"
#include "providers/antigravity/AntigravityCLIQuota.h"
#include "providers/antigravity/AntigravityQuotaService.h"
#include "providers/antigravity/AntigravityTranscriptService.h"

#include <QDesktopServices>
#include <QDir>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <functional>

namespace quillmere::providers::antigravity {
namespace {

Q_LOGGING_CATEGORY(lcAntigravityUsage, "quillmere.AntigravityUsage")

const QString kAgyDisplayModeKey = QStringLiteral("QM.antigravity.displayMode");
const QString kAgyModelDetailsKey = QStringLiteral("QM.antigravity.showModelDetails");
const QString kAgyLeftColumnKey = QStringLiteral("QM.antigravity.menuBar.left");
const QString kAgyQuotaCache = QStringLiteral("antigravity-quota");
const QString kAgyActivityCache = QStringLiteral("antigravity-activity");

// Gives nothing both for a file that could not be read and for bytes that do not parse as an
// object, so callers treat a damaged cache like an absent one.
std::optional<QJsonObject> agyCachedObject(const QString& name)
{
    const std::optional<QByteArray> bytes = core::cache::readCacheFile(name);
    return bytes ? base::json::parseObject(*bytes) : std::nullopt;
}

// A cached quota is shown again only when it plainly came from agy.
bool agyTrustsCachedQuota(const providers::GeminiQuotaState& state)
{
    // refreshPass() stores version 1 with every quota it fetches, so that number has to stay above
    // zero for the cache to be accepted here.
    if (state.schemaVersion <= 0) {
        return false;
    }
    // The emptiness test lets a state without rows through to the check below, which is true for
    // an empty list; such a state is accepted if its version is positive.
    if (!state.modelQuotas.isEmpty() && providers::allExhaustedWithoutReset(state.modelQuotas)) {
        return false;
    }
    // One foreign row rejects the whole state: ids "agy-a" and "b" together give false, and
    // neither row is restored.
    return std::all_of(state.modelQuotas.cbegin(), state.modelQuotas.cend(),
                       [](const auto& row) { return row.modelId.startsWith(u"agy-"); });
}

} // namespace

// Members initialise in the order the class declares them, so the environment must come before the
// clock, preferences and home, and those before the column state and the two services built from
// them. A null clock or preferences pointer selects the shared instance, and an empty home the
// user's own folder. No polling begins here; that is left to start().
AntigravityUsageViewModel::AntigravityUsageViewModel(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_clock(m_environment.clock ? m_environment.clock : &base::Clock::system())
    , m_preferences(m_environment.preferences ? m_environment.preferences
                                              : &base::Preferences::shared())
    , m_home(m_environment.home.isEmpty() ? QDir::homePath() : m_environment.home)
    , m_quotaStatusText(QStringLiteral("Waiting for live quota"))
    , m_columnState(
          std::make_unique<core::MenuBarColumnState>(core::ToolID::Antigravity, *m_preferences))
    , m_quotaService(
          std::make_unique<AntigravityQuotaService>(m_home, *m_clock, m_environment.processClock))
    , m_transcriptService(std::make_unique<AntigravityTranscriptService>(m_home, *m_clock))
    , m_passesShowingProgress(*this, [this](bool on) {
        // Reached through refreshShowingProgress() alone: passes of the poll loop and of refresh()
        // do not go through this tracker and so leave the loading flag as it is.
        assign(m_isLoading, on, &AntigravityUsageViewModel::isLoadingChanged);
    })
{
    // A stored mode that is not recognised falls back to percentage.
    m_displayMode =
        providers::geminiDisplayModeFromRaw(m_preferences->string(kAgyDisplayModeKey).value_or(""))
            .value_or(GeminiDisplayMode::percentage);
    m_showModelDetails = m_preferences->boolValue(kAgyModelDetailsKey).value_or(true);
    m_menuBarQuota = AntigravityQuotaColumn{
        m_preferences->string(kAgyLeftColumnKey).value_or(QString(AntigravityQuotaColumn::kAuto))};
    m_agyInstalled = AntigravityCLIQuota::locateBinary(m_home).has_value();
    // The column state changes on its own, outside the setters below, so its two signals are
    // passed on for listeners of settingsChanged to hear of those edits too.
    connect(m_columnState.get(), &core::MenuBarColumnState::rightRawChanged, this,
            &AntigravityUsageViewModel::settingsChanged);
    connect(m_columnState.get(), &core::MenuBarColumnState::previewChanged, this,
            &AntigravityUsageViewModel::settingsChanged);
    connect(this, &AntigravityUsageViewModel::settingsChanged, this,
            &AntigravityUsageViewModel::changed);
    announceChangesOn(this, &AntigravityUsageViewModel::quotaStateChanged,
                      &AntigravityUsageViewModel::activitySummaryChanged,
                      &AntigravityUsageViewModel::lastUpdatedChanged,
                      &AntigravityUsageViewModel::errorMessageChanged,
                      &AntigravityUsageViewModel::quotaStatusTextChanged,
                      &AntigravityUsageViewModel::agyInstalledChanged,
                      &AntigravityUsageViewModel::historiesChanged,
                      &AntigravityUsageViewModel::settingsChanged);
}

AntigravityUsageViewModel::~AntigravityUsageViewModel()
{
    m_refreshTimer.cancel();
}

base::Instant AntigravityUsageViewModel::now() const
{
    return m_clock->now();
}

// ---- Settings ---------------------------------------------------------------------------------

void AntigravityUsageViewModel::setDisplayMode(GeminiDisplayMode mode)
{
    // Stored before the signal goes out, so a listener that reads the preferences back finds the
    // new mode.
    m_preferences->setString(kAgyDisplayModeKey, providers::toRaw(mode));
    assign(m_displayMode, mode, &AntigravityUsageViewModel::settingsChanged);
}

void AntigravityUsageViewModel::setShowModelDetails(bool on)
{
    m_preferences->setBool(kAgyModelDetailsKey, on);
    assign(m_showModelDetails, on, &AntigravityUsageViewModel::settingsChanged);
}

void AntigravityUsageViewModel::setMenuBarQuota(const AntigravityQuotaColumn& column)
{
    m_preferences->setString(kAgyLeftColumnKey, column.rawValue);
    assign(m_menuBarQuota, column, &AntigravityUsageViewModel::settingsChanged);
}

// ---- Lifecycle --------------------------------------------------------------------------------

void AntigravityUsageViewModel::start()
{
    // A second call while running must not start a second loop beside the first.
    if (m_started) {
        return;
    }
    // Returns with m_started still false, so a later start() tests again and can succeed once
    // Antigravity is present.
    if (!isConfigured()) {
        qCInfo(lcAntigravityUsage, "Antigravity not detected on disk; polling loop will not start");
        return;
    }
    m_started = true;
    // Restored ahead of the first pass, so live results replace cached ones and not the other way
    // round.
    restoreCaches();
    observeCloudHistory();
    refreshShowingProgress(); // runs on by itself
    // stop() leaves the old token cancelled; a loop given that one would end at its first test.
    m_refreshTimer = base::CancellationToken();
    pollLoop(m_refreshTimer); // runs on by itself
}

// Ends the polling, not a pass already under way: that one still publishes its results and writes
// the caches. Clearing m_started lets start() run again.
void AntigravityUsageViewModel::stop()
{
    m_refreshTimer.cancel();
    m_started = false;
}

// The fullest model alone decides: one at or above kBusyPercent brings the busy interval, however
// little the others have used.
double AntigravityUsageViewModel::pollInterval() const
{
    return providers::highestUsedPercent(m_quotaState.modelQuotas) >= kBusyPercent
               ? kBusyPollInterval
               : kPollInterval;
}

// The token is taken by value so that a loop keeps the one it was started with. By reference, a
// stop() followed by start() would show the old loop a fresh token, and two loops would run.
QCoro::Task<> AntigravityUsageViewModel::pollLoop(base::CancellationToken cancel)
{
    QPointer<AntigravityUsageViewModel> self(this);
    base::Clock& clock = *m_clock;
    while (!cancel.isCancelled()) {
        // Worked out anew on each round, so a quota changed during a sleep affects only the next
        // one. The sleep comes before the pass because start() has already launched the first. The
        // length of a pass adds to the interval: with an interval of 60 and a pass of 5, passes
        // begin 65 apart.
        const double interval = pollInterval();
        assign(m_nextRefreshAt, std::optional<base::Instant>(clock.now() + interval),
               &AntigravityUsageViewModel::nextRefreshAtChanged);
        co_await clock.sleep(interval, cancel);
        if (!self || cancel.isCancelled()) {
            co_return;
        }
        co_await refreshPass();
        if (!self) {
            co_return;
        }
    }
}

QCoro::Task<> AntigravityUsageViewModel::refresh()
{
    co_await refreshPass();
}

QCoro::Task<> AntigravityUsageViewModel::refreshShowingProgress()
{
    std::function<QCoro::Task<>()> pass = [this] { return refreshPass(); };
    return m_passesShowingProgress.run(pass);
}

// Activity comes first and is saved at once, so a failing quota fetch does not cost the new
// transcript figures. Passes may overlap, as the poll loop and refresh() both call this directly;
// the transcript service then queues their scans.
QCoro::Task<> AntigravityUsageViewModel::refreshPass()
{
    QPointer<AntigravityUsageViewModel> self(this);
    qCInfo(lcAntigravityUsage, "Antigravity refresh started");
    const AntigravityActivitySummary summary = co_await m_transcriptService->scan();
    if (!self) {
        co_return;
    }
    qCInfo(lcAntigravityUsage, "Antigravity transcript scan finished: %lld turn(s)",
           static_cast<long long>(summary.totalTurns));
    assign(m_activitySummary, summary, &AntigravityUsageViewModel::activitySummaryChanged);
    // A scan sets the time only if there is none yet; after that only a successful quota fetch
    // moves it, so a failed fetch does not make old quota rows look new.
    if (summary.totalTurns > 0 && !m_lastUpdated) {
        assign(m_lastUpdated, std::optional<base::Instant>(now()),
               &AntigravityUsageViewModel::lastUpdatedChanged);
    }
    if (const std::optional<QJsonObject> json = m_activitySummary.toJson()) {
        core::cache::writeCacheFile(*json, kAgyActivityCache);
    }
    assign(m_quotaStatusText, QStringLiteral("Fetching live quota..."),
           &AntigravityUsageViewModel::quotaStatusTextChanged);
    qCInfo(lcAntigravityUsage, "Antigravity quota fetch starting");
    // Looked up again on each pass, so installing or removing agy shows without a restart.
    assign(m_agyInstalled, AntigravityCLIQuota::locateBinary(m_home).has_value(),
           &AntigravityUsageViewModel::agyInstalledChanged);
    const AntigravityQuotaService::Outcome outcome = co_await m_quotaService->fetchQuota();
    if (!self) {
        co_return;
    }
    // Failure means no list at all; a list that is present but empty carries on below as a
    // success.
    if (!outcome.rows) {
        const QString message = AntigravityQuotaService::message(outcome.failure);
        qCCritical(lcAntigravityUsage, "Antigravity quota fetch failed: %s",
                   qUtf8Printable(message));
        assign(m_quotaStatusText, message, &AntigravityUsageViewModel::quotaStatusTextChanged);
        // Other failures keep the last rows on display, with the failure told in the status text.
        if (outcome.failure == AntigravityQuotaService::Failure::agyMissing &&
            !m_quotaState.modelQuotas.isEmpty()) {
            // With agy gone the old rows are neither shown nor restored again.
            assign(m_quotaState, GeminiQuotaState(), &AntigravityUsageViewModel::quotaStateChanged);
            if (const std::optional<QJsonObject> json = m_quotaState.toJson()) {
                core::cache::writeCacheFile(*json, kAgyQuotaCache);
            }
        }
        // Judged after the rows may have been cleared above. With agy missing and 12 turns found,
        // the message stays in the status text and the error is cleared; with 0 turns it becomes
        // the error as well.
        const bool showsData =
            !m_quotaState.modelQuotas.isEmpty() || m_activitySummary.totalTurns != 0;
        assign(m_errorMessage, showsData ? std::nullopt : std::optional<QString>(message),
               &AntigravityUsageViewModel::errorMessageChanged);
        co_return;
    }
    const providers::GeminiQuotaService::QuotaResult result =
        AntigravityQuotaTypes::quotaResult(*outcome.rows);
    qCInfo(lcAntigravityUsage, "Antigravity quota fetch finished: %lld row(s)",
           static_cast<long long>(result.modelQuotas.size()));
    assign(m_quotaState, GeminiQuotaState{1, result.modelQuotas, result.email, result.tier},
           &AntigravityUsageViewModel::quotaStateChanged);
    assign(m_quotaStatusText, QStringLiteral("Live quota from Antigravity"),
           &AntigravityUsageViewModel::quotaStatusTextChanged);
    assign(m_errorMessage, std::optional<QString>(),
           &AntigravityUsageViewModel::errorMessageChanged);
    assign(m_lastUpdated, std::optional<base::Instant>(now()),
           &AntigravityUsageViewModel::lastUpdatedChanged);
    if (const std::optional<QJsonObject> json = m_quotaState.toJson()) {
        core::cache::writeCacheFile(*json, kAgyQuotaCache);
    }
    // Passes that joined another's run of agy leave its reading to the pass that started it.
    if (outcome.fresh && outcome.startedHere) {
        recordHistories();
    }
    // Runs after every successful fetch, also for a pass that joined another's run and recorded no
    // histories.
    checkUsageNotifications();
}

// The two caches stand alone: a refused quota does not hold back the activity. m_lastUpdated is
// not set here, since restored figures are not a new reading.
void AntigravityUsageViewModel::restoreCaches()
{
    if (const std::optional<QJsonObject> json = agyCachedObject(kAgyQuotaCache)) {
        const std::optional<GeminiQuotaState> state = GeminiQuotaState::fromJson(*json);
        if (state && agyTrustsCachedQuota(*state)) {
            assign(m_quotaState, *state, &AntigravityUsageViewModel::quotaStateChanged);
            ensureHistories();
        }
    }
    if (const std::optional<QJsonObject> json = agyCachedObject(kAgyActivityCache)) {
        if (const std::optional<AntigravityActivitySummary> summary =
                AntigravityActivitySummary::fromJson(*json)) {
            assign(m_activitySummary, *summary, &AntigravityUsageViewModel::activitySummaryChanged);
        }
    }
}

void AntigravityUsageViewModel::openDashboard()
{
    const QUrl url{QString(kWebSite)};
    if (m_environment.openUrl) {
        m_environment.openUrl(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

std::optional<QString> AntigravityUsageViewModel::planBadge() const
{
    return core::planBadgeText(m_quotaState.tier);
}

} // namespace quillmere::providers::antigravity
