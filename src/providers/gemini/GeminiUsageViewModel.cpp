/*
 * Holds the Gemini usage state that the interface shows and keeps it fresh. A refresh pass first
 * sums the local session files on a worker thread, then asks the quota service, and each result is
 * put in its field, announced by signals and written to a cache file. A good quota reading also
 * feeds the two histories and then the notices. Between passes, changes in the watched folders
 * start a session scan without a quota request. start() loads the caches, sets the watches and
 * begins the refresh loop, and stop() ends the loop and the watches.
 */
#include "providers/gemini/GeminiUsageViewModel.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Logging.h"
#include "base/Preferences.h"
#include "base/SerialExecutor.h"
#include "core/MenuBarColumnState.h"
#include "core/SyncedSettings.h"
#include "core/UsageCacheFiles.h"
#include "platform/NetworkReachability.h"
#include "providers/gemini/GeminiSessionParser.h"
#include "system/FileWatcher.h"

#include <QCoroFuture>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace quillmere::providers::gemini {
namespace {

// These names are where the values are stored: a changed spelling loses the user's setting, and
// settingsSynced would no longer recognise the key.
const QString kGeminiDisplayModeKey = QStringLiteral("QM.gemini.displayMode");
const QString kGeminiTokenDetailsKey = QStringLiteral("QM.gemini.showTokenDetails");
const QString kGeminiColorTextKey = QStringLiteral("QM.gemini.colorMenuBarText");
const QString kGeminiMenuBarIconKey = QStringLiteral("QM.gemini.showMenuBarIcon");
// Unlike the keys above, this one has no "QM." prefix.
const QString kGeminiNotificationsKey = QStringLiteral("gemini.notificationsEnabled");
const QString kGeminiSessionCache = QStringLiteral("gemini-session");
const QString kGeminiQuotaCache = QStringLiteral("gemini-quota");
// Shared by the session history and the daily usage history.
const QString kGeminiHistoryKey = QStringLiteral("gemini");

// Failures only a new sign-in in Gemini CLI can mend: the next ask waits for one.
bool geminiNeedsSignIn(const GeminiQuotaError& error)
{
    // Any other kind leaves the sign-in wait untouched, so it does not hold back the next pass.
    switch (error.kind) {
    case GeminiQuotaError::Kind::unsupportedAuthType:
    case GeminiQuotaError::Kind::refused:
    case GeminiQuotaError::Kind::notLoggedIn:
    case GeminiQuotaError::Kind::tokenExpired:
    case GeminiQuotaError::Kind::accountNotEligible:
        return true;
    default:
        return false;
    }
}

std::optional<QJsonObject> geminiCachedObject(const QString& name)
{
    const std::optional<QByteArray> bytes = core::cache::readCacheFile(name);
    return bytes ? base::json::parseObject(*bytes) : std::nullopt;
}

} // namespace

// Later initialisers use m_clock, m_preferences and m_home, and members are initialised in the
// order the class declares them, so these three must stay declared ahead of their users. A clock
// or preferences object passed in is held by plain pointer and must outlive the view model.
GeminiUsageViewModel::GeminiUsageViewModel(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_clock(m_environment.clock ? m_environment.clock : &base::Clock::system())
    , m_preferences(m_environment.preferences ? m_environment.preferences
                                              : &base::Preferences::shared())
    , m_home(m_environment.home.isEmpty() ? QDir::homePath() : m_environment.home)
    , m_sessionHistory(kGeminiHistoryKey, 18000.0, 10.0, m_clock->now())
    , m_dailyUsageHistory(history::DailyUsageHistory::load(
          kGeminiHistoryKey, history::DailyUsageMeasurement::SessionWindows, m_clock->now()))
    , m_columnState(
          std::make_unique<core::MenuBarColumnState>(core::ToolID::Gemini, *m_preferences))
    , m_quotaService(m_home, m_environment.hosts)
    , m_underUseNotifier(QStringLiteral("QM.gemini"), *m_preferences)
    , m_loadingRuns(
          *this,
          [this](bool on) { assign(m_isLoading, on, &GeminiUsageViewModel::isLoadingChanged); })
    , m_schedule(
          *m_clock, [this] { return refreshPass(); }, core::RefreshSchedule::Join::atRunEnd)
    , m_parser(std::make_unique<GeminiSessionParser>(m_home + QStringLiteral("/.gemini"),
                                                     m_environment.calendar))
    , m_worker(std::make_unique<base::SerialExecutor>(QStringLiteral("GeminiSessionParser")))
{
    // A missing or unknown stored mode becomes percentage, and each missing switch below counts as
    // on.
    m_displayMode =
        geminiDisplayModeFromRaw(m_preferences->string(kGeminiDisplayModeKey).value_or(QString()))
            .value_or(GeminiDisplayMode::percentage);
    m_showTokenDetails = m_preferences->boolValue(kGeminiTokenDetailsKey).value_or(true);
    m_colorMenuBarText = m_preferences->boolValue(kGeminiColorTextKey).value_or(true);
    m_showMenuBarIcon = m_preferences->boolValue(kGeminiMenuBarIconKey).value_or(true);
    m_quotaSignInWait.signInFile = m_home + QStringLiteral("/.gemini/oauth_creds.json");

    // Changes to the menu bar column count as settings changes here, so they also reach listeners
    // of changed().
    connect(m_columnState.get(), &core::MenuBarColumnState::rightRawChanged, this,
            &GeminiUsageViewModel::settingsChanged);
    connect(m_columnState.get(), &core::MenuBarColumnState::previewChanged, this,
            &GeminiUsageViewModel::settingsChanged);
    connect(this, &GeminiUsageViewModel::settingsChanged, this, &GeminiUsageViewModel::changed);
    announceChangesOn(
        this, &GeminiUsageViewModel::sessionDataChanged, &GeminiUsageViewModel::quotaStateChanged,
        &GeminiUsageViewModel::historiesChanged, &GeminiUsageViewModel::lastUpdatedChanged,
        &GeminiUsageViewModel::errorMessageChanged, &GeminiUsageViewModel::settingsChanged);
    connect(&m_schedule, &core::RefreshSchedule::runEnded, this,
            &GeminiUsageViewModel::refreshRunEnded);
    core::followRefreshBroadcasts(
        this,
        [this] {
            // Ignored before start() and after stop(). It calls runRefresh directly, so this run
            // does not go through the loading flag.
            if (m_started) {
                runRefresh(); // runs on by itself
            }
        },
        [this](const QSet<QString>& keys) { settingsSynced(keys); },
        [this](const QSet<QString>& keys) {
            // The history changes in place, without a field assignment to announce it, so both
            // signals are sent by hand.
            m_dailyUsageHistory.reloadIfChanged(keys, now());
            Q_EMIT historiesChanged();
            Q_EMIT changed();
        });
}

GeminiUsageViewModel::~GeminiUsageViewModel() = default;

base::Instant GeminiUsageViewModel::now() const
{
    return m_clock->now();
}

// ---- Settings ---------------------------------------------------------------------------------

bool GeminiUsageViewModel::notificationsEnabled() const
{
    // Read from the preferences at each call and never kept in a field, so a synced change needs
    // no handling in settingsSynced.
    return m_preferences->boolValue(kGeminiNotificationsKey).value_or(true);
}

void GeminiUsageViewModel::setDisplayMode(GeminiDisplayMode mode)
{
    m_preferences->setString(kGeminiDisplayModeKey, toRaw(mode));
    assign(m_displayMode, mode, &GeminiUsageViewModel::settingsChanged);
}

void GeminiUsageViewModel::setShowTokenDetails(bool on)
{
    m_preferences->setBool(kGeminiTokenDetailsKey, on);
    assign(m_showTokenDetails, on, &GeminiUsageViewModel::settingsChanged);
}

void GeminiUsageViewModel::setColorMenuBarText(bool on)
{
    m_preferences->setBool(kGeminiColorTextKey, on);
    assign(m_colorMenuBarText, on, &GeminiUsageViewModel::settingsChanged);
}

void GeminiUsageViewModel::setShowMenuBarIcon(bool on)
{
    m_preferences->setBool(kGeminiMenuBarIconKey, on);
    assign(m_showMenuBarIcon, on, &GeminiUsageViewModel::settingsChanged);
}

// With no field to compare against, the old value is read before the write, and the signal goes
// out only on a real change.
void GeminiUsageViewModel::setNotificationsEnabled(bool on)
{
    const bool was = notificationsEnabled();
    m_preferences->setBool(kGeminiNotificationsKey, on);
    if (was != on) {
        Q_EMIT settingsChanged();
    }
}

void GeminiUsageViewModel::settingsSynced(const QSet<QString>& keys)
{
    // A synced value is taken without writing it back: the store already holds it.
    const core::SyncedSettings synced(*m_preferences, keys);
    synced.choice(kGeminiDisplayModeKey, m_displayMode, geminiDisplayModeFromRaw,
                  [this](GeminiDisplayMode mode) {
                      assign(m_displayMode, mode, &GeminiUsageViewModel::settingsChanged);
                  });
    // The default of true must match the constructor's. Capturing the field by reference works
    // because each one passed in is a member.
    const auto reread = [this, &synced](const QString& key, bool& field) {
        synced.flag(key, field, true, [this, &field](bool on) {
            assign(field, on, &GeminiUsageViewModel::settingsChanged);
        });
    };
    reread(kGeminiTokenDetailsKey, m_showTokenDetails);
    reread(kGeminiColorTextKey, m_colorMenuBarText);
    reread(kGeminiMenuBarIconKey, m_showMenuBarIcon);
}

// ---- Lifecycle --------------------------------------------------------------------------------

bool GeminiUsageViewModel::isConfigured() const
{
    // Looks only for the folder; it says nothing of whether anyone is signed in.
    return QFileInfo(m_home + QStringLiteral("/.gemini")).isDir();
}

void GeminiUsageViewModel::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    // Caches come first, so the last known figures are in place before the first run, and the
    // quota rows that refreshInterval() judges by are there when the loop starts.
    loadCaches();
    watchSessionFiles();
    // A wait for a new sign-in goes on across a restart: only the user's refresh cuts it short.
    loadingRun(); // runs on by itself
    // The interval is passed as a function, not a number, because new quota rows can change it.
    m_schedule.startLoop([this] { return refreshInterval(); },
                         [this](base::Instant at) {
                             assign(m_nextRefreshAt, std::optional<base::Instant>(at),
                                    &GeminiUsageViewModel::nextRefreshAtChanged);
                         });
}

void GeminiUsageViewModel::stop()
{
    m_schedule.stop();
    // Without a watcher no more file changes start a scan; clearing m_started lets start() run
    // again.
    m_watcher.reset();
    m_started = false;
}

QCoro::Task<> GeminiUsageViewModel::refresh()
{
    // The quota may be asked again at once; the count of failed asks stays.
    m_quotaSignInWait.nextAskAt.reset();
    return loadingRun();
}

// The same run as runRefresh(), but wrapped so that isLoading is on while it lasts.
QCoro::Task<> GeminiUsageViewModel::loadingRun()
{
    std::function<QCoro::Task<>()> run = [this] { return runRefresh(); };
    return m_loadingRuns.run(run);
}

// Asks more often near a limit: one model at or above kBusyPercent is enough to switch to the busy
// interval.
double GeminiUsageViewModel::refreshInterval() const
{
    return highestUsedPercent(m_quotaState.modelQuotas) >= kBusyPercent ? kBusyRefreshInterval
                                                                        : kRefreshInterval;
}

// The parser blocks and is not thread-safe, so all scans go through the one worker. Nothing after
// the await touches a member, so callers need only check that the view model still exists before
// they use the result.
QCoro::Task<GeminiSessionData> GeminiUsageViewModel::scan()
{
    const base::Instant at = now();
    // Set before the work is queued, so changes that arrive during the scan are also measured from
    // its start.
    m_lastScanAt = at; // events in the next 5 s are dropped
    GeminiSessionParser* parser = m_parser.get();
    QFuture<GeminiSessionData> work = m_worker->run([parser, at] { return parser->scan(at); });
    co_return co_await work;
}

// Used by both full passes and scans after a file change. It moves the time of the last update
// even if the quota request that follows fails.
void GeminiUsageViewModel::applySessionData(const GeminiSessionData& data)
{
    assign(m_sessionData, data, &GeminiUsageViewModel::sessionDataChanged);
    assign(m_lastUpdated, std::optional<base::Instant>(now()),
           &GeminiUsageViewModel::lastUpdatedChanged);
    if (const std::optional<QJsonObject> json = m_sessionData.toJson()) {
        core::cache::writeCacheFile(*json, kGeminiSessionCache);
    }
}

QCoro::Task<> GeminiUsageViewModel::refreshPass()
{
    // The view model can be destroyed while a coroutine is suspended, so the guarded pointer is
    // checked after the await and before any member is used.
    QPointer<GeminiUsageViewModel> self(this);
    const GeminiSessionData data = co_await scan();
    if (!self) {
        co_return;
    }
    // Local sums are applied before the quota request, so they appear without waiting for the
    // network, and also when the request is skipped or fails.
    applySessionData(data);
    co_await refreshQuota();
}

QCoro::Task<> GeminiUsageViewModel::refreshQuota()
{
    QPointer<GeminiUsageViewModel> self(this);
    const base::Instant at = now();
    // Held back while offline: rows and error message stay as they are.
    if (core::RefreshSchedule::isHeldOffline(m_environment.offlineSince, at)) {
        co_return;
    }
    // After a failure that needs a new sign-in, scheduled passes stop here until the wait is due.
    // refresh() clears the time of the next ask first.
    if (!m_quotaSignInWait.isDue(at)) {
        co_return;
    }
    const GeminiQuotaService::Outcome outcome = co_await m_quotaService.fetchQuota(at);
    if (!self) {
        co_return;
    }
    // An outcome with neither a result nor an error changes nothing.
    if (outcome.result) {
        applyQuota(*outcome.result);
    } else if (outcome.error) {
        handleQuotaError(*outcome.error);
    }
}

void GeminiUsageViewModel::applyQuota(const GeminiQuotaService::QuotaResult& result)
{
    const base::Instant at = now();
    // A good answer ends any wait for a sign-in along with its count of failed asks.
    m_quotaSignInWait.reset();
    // The leading 1 is the schema version; loadCaches() throws away a cached state with a lower
    // one.
    assign(m_quotaState, GeminiQuotaState{1, result.modelQuotas, result.email, result.tier},
           &GeminiUsageViewModel::quotaStateChanged);
    assign(m_errorMessage, std::optional<QString>(), &GeminiUsageViewModel::errorMessageChanged);
    assign(m_lastUpdated, std::optional<base::Instant>(at),
           &GeminiUsageViewModel::lastUpdatedChanged);
    if (const std::optional<QJsonObject> json = m_quotaState.toJson()) {
        core::cache::writeCacheFile(*json, kGeminiQuotaCache);
    }
    // The session history follows the most constrained model alone; with no such model, nothing is
    // recorded for this reading.
    if (const std::optional<GeminiModelQuota> top =
            mostConstrainedQuota(m_quotaState.modelQuotas)) {
        m_sessionHistory.record(top->paceDelta(at), at);
    }
    m_dailyUsageHistory.recordPercent(highestUsedPercent(m_quotaState.modelQuotas), std::nullopt,
                                      at);
    // The histories were changed in place above, so no assignment has announced them.
    Q_EMIT historiesChanged();
    Q_EMIT changed();
    // Both checks read m_quotaState, so they must come after it is assigned.
    evaluateThresholds();
    evaluateUnderUse();
}

void GeminiUsageViewModel::handleQuotaError(const GeminiQuotaError& error)
{
    const QString text = error.text();
    base::consoleLine(u"Gemini", QStringLiteral("Quota fetch error: ") + text);
    // Recorded before the early returns below, so the wait also takes effect while older rows are
    // on screen.
    if (geminiNeedsSignIn(error)) {
        m_quotaSignInWait.recordAsk(now());
    }
    // Rows from an earlier success stay on screen with the sentence they had, offline or not;
    // a failure's sentence shows only without them.
    if (!m_quotaState.modelQuotas.isEmpty()) {
        return;
    }
    // No host reached: the shared offline sentence, not the error's own, as the tray's offline
    // state reads it back (isUnreachable).
    if (error.unreachable) {
        assign(m_errorMessage, std::optional<QString>(platform::offlineText(false)),
               &GeminiUsageViewModel::errorMessageChanged);
        return;
    }
    // An account that is not eligible gets no sentence on screen, though the failure has been
    // logged and counted as an ask above.
    const bool silent = error.kind == GeminiQuotaError::Kind::accountNotEligible;
    assign(m_errorMessage, silent ? std::nullopt : std::optional<QString>(text),
           &GeminiUsageViewModel::errorMessageChanged);
}

// Recognises the offline state by the message text alone, so it holds only when handleQuotaError
// set the shared sentence. With quota rows on screen that function returns earlier, and a lost
// connection does not show here.
bool GeminiUsageViewModel::isUnreachable() const
{
    return m_errorMessage && platform::isOfflineText(*m_errorMessage);
}

// ---- Session files ----------------------------------------------------------------------------

QStringList GeminiUsageViewModel::watchedFolders() const
{
    // The tmp folder is watched as well as the chats folders, so that a new project folder is
    // noticed.
    QStringList folders{m_parser->tmpFolder()};
    folders += m_parser->chatFolders();
    return folders;
}

void GeminiUsageViewModel::watchSessionFiles()
{
    // Replaces any earlier watcher, and its watches and connection go with it.
    m_watcher = std::make_unique<system::FileWatcher>();
    // With no tmp folder nothing is watched or connected, and new sessions are found by refresh
    // runs alone.
    if (!QFileInfo(m_parser->tmpFolder()).isDir()) {
        base::consoleLine(u"GeminiParser",
                          QStringLiteral("tmp directory not found: ") + m_parser->tmpFolder());
        return;
    }
    for (const QString& folder : watchedFolders()) {
        // A folder that cannot be watched is passed over; refresh runs still read its files.
        if (m_watcher->addPath(folder).isOk()) {
            base::consoleLine(u"GeminiParser", QStringLiteral("Watching ") + folder);
        }
    }
    connect(m_watcher.get(), &system::FileWatcher::changed, this, [this] {
        handleSessionChange(); // runs on by itself
    });
}

QCoro::Task<> GeminiUsageViewModel::handleSessionChange()
{
    QPointer<GeminiUsageViewModel> self(this);
    // Gemini CLI rewrites its files during a session, and this keeps each write from starting a
    // scan. With 5 quiet seconds, a change 3 seconds after the last scan began is dropped and one
    // after 6 seconds goes on.
    if (m_lastScanAt && now() - *m_lastScanAt < kChangeQuietSeconds) {
        co_return;
    }
    // A new project's chats folder is watched before it is read.
    if (m_watcher) {
        // Folders already watched are skipped, so each is added and logged once. The check for a
        // watcher is needed because stop() removes it.
        const QStringList watched = m_watcher->paths();
        for (const QString& folder : m_parser->chatFolders()) {
            if (!watched.contains(folder) && m_watcher->addPath(folder).isOk()) {
                base::consoleLine(u"GeminiParser", QStringLiteral("Watching ") + folder);
            }
        }
    }
    // Only the session files are read again; a file change never asks for the quota.
    const GeminiSessionData data = co_await scan();
    if (self) {
        applySessionData(data);
    }
}

// ---- Caches -----------------------------------------------------------------------------------

void GeminiUsageViewModel::loadCaches()
{
    // A cache that is missing or cannot be read leaves the field at its default, and the first
    // refresh fills it.
    if (const std::optional<QJsonObject> json = geminiCachedObject(kGeminiSessionCache)) {
        if (const std::optional<GeminiSessionData> data = GeminiSessionData::fromJson(*json)) {
            assign(m_sessionData, *data, &GeminiUsageViewModel::sessionDataChanged);
        }
    }
    if (const std::optional<QJsonObject> json = geminiCachedObject(kGeminiQuotaCache)) {
        if (const std::optional<GeminiQuotaState> state = GeminiQuotaState::fromJson(*json)) {
            // Schema 0 and rows that are only placeholders are not ours to show again.
            if (state->schemaVersion < 1 || allExhaustedWithoutReset(state->modelQuotas)) {
                // Removing the file keeps the same unusable rows from being loaded at the next
                // start.
                core::cache::removeCacheFile(kGeminiQuotaCache);
            } else {
                assign(m_quotaState, *state, &GeminiUsageViewModel::quotaStateChanged);
            }
        }
    }
}

void GeminiUsageViewModel::openDashboard()
{
    // Rows loaded from the cache count too, so the choice of page can be right before the first
    // fetch.
    const QUrl url{QString(m_quotaState.modelQuotas.isEmpty() ? kMigrationPage : kCodeAssistPage)};
    // An opener given in the environment takes the place of the desktop's own.
    if (m_environment.openUrl) {
        m_environment.openUrl(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

} // namespace quillmere::providers::gemini
