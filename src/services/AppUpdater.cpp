/*
 * Takes an update from feed to relaunch: a cycle reads the feed, picks the newest allowed build,
 * downloads it and has a worker verify and unpack it; an install then switches the launcher link
 * and starts that build. The two halves meet in the pending version, build and staged folder,
 * which stage() sets and a successful relaunch clears. start() has to run before scheduled or
 * requested checks do anything. Coroutines that sleep on the clock hold a QPointer and test it on
 * waking, because the updater may be destroyed meanwhile.
 */
#include "services/AppUpdater.h"

#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Preferences.h"
#include "base/WholeAge.h"
#include "platform/NetworkReachability.h"
#include "services/AppVersion.h"
#include "services/AppcastParser.h"
#include "services/BuildSettings.h"
#include "services/ProcessSignals.h"
#include "services/UpdateFeedClient.h"
#include "services/UpdateInstaller.h"
#include "system/NetworkProxyManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <utility>

namespace quillmere::services {

namespace {

// Marks the one-time defaults as applied. Under another name the migration would run again on
// existing installs, though stored switches would still be respected.
const QString kMigrationKey = QStringLiteral("QM.v6_2_0_autoUpdateDefaults");
const QString kChecksKey = QStringLiteral("automaticUpdateChecks");
const QString kInstallsKey = QStringLiteral("automaticUpdateInstalls");
const QString kLastCheckKey = QStringLiteral("QM.updater.lastCheckDate");
// The old build sends this and the new one acts on it, so the spelling has to stay the same from
// one release to the next.
const QString kWaitArgument = QStringLiteral("--wait-for-pid");
const QString kWidgetProgram = QStringLiteral("quillmere-widgets");
// Intervals, delays and timeouts here are in seconds; this one is a day.
constexpr double kCheckInterval = 86400;
constexpr double kFirstCheckDelay = 60;
constexpr double kAttemptInterval = 60;
constexpr double kExtraAttemptDelay = 300;
constexpr double kFeedTimeout = 60;
constexpr double kArchiveTimeout = 600;
// 536,870,912 bytes. The archive is held whole in memory before it is unpacked, so its size needs
// a bound.
constexpr qsizetype kMaxArchiveBytes = 512 * 1024 * 1024;

QByteArray userAgent()
{
    return QStringLiteral("Quillmere/%1 (%2)").arg(appShortVersion(), appBuildVersion()).toUtf8();
}

// The newest item on a followed channel that is newer than `installed`.
std::optional<AppcastItem> newestUpdate(const QList<AppcastItem>& items,
                                        std::optional<qint64> installed)
{
    std::optional<AppcastItem> newest;
    for (const AppcastItem& item : items) {
        // The build must be strictly higher: with 120 installed, 120 and 119 are dropped and 121
        // stays. When the installed build is unknown, the channel alone decides.
        if (!isAllowedUpdateChannel(item.channel) || (installed && item.build <= *installed)) {
            continue;
        }
        // The whole list is searched, so the feed's order doesn't matter, except that the first of
        // two items with the same build wins.
        if (!newest || item.build > newest->build) {
            newest = item;
        }
    }
    return newest;
}

} // namespace

// Preferences, clock, client and health stay null here, and the null tests in the methods below
// are what keep this form idle.
AppUpdater::AppUpdater(QObject* parent)
    : QObject(parent)
{
}

// The feeds are read from m_settings because `settings` has been moved from by then. This relies
// on m_settings being declared before m_health in the class.
AppUpdater::AppUpdater(base::Preferences& preferences, base::Clock& clock,
                       system::NetworkProxyManager& proxies, Settings settings, QObject* parent)
    : QObject(parent)
    , m_preferences(&preferences)
    , m_clock(&clock)
    , m_settings(std::move(settings))
    , m_client(std::make_unique<UpdateFeedClient>(proxies))
    , m_health(std::make_unique<UpdateFeedHealth>(preferences, clock, m_settings.primaryFeed,
                                                  m_settings.legacyFeed))
{
    // Without an install layout m_layout stays null, and installBlocker() then refuses every
    // install.
    if (std::optional<system::InstallLayout> layout =
            system::InstallLayout::of(m_settings.executablePath)) {
        m_layout = std::make_unique<system::InstallLayout>(std::move(*layout));
    }
    m_lastUpdateCheckDate = preferences.date(kLastCheckKey);
    m_feedHealthSummary = m_health->summary();
    applicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    windows = [] {
        QList<WindowState> states;
        // For a Q_OBJECT class inside a namespace, the name carries the namespace too, so
        // relaunchBlocker() looks for a part of it instead of an exact match.
        for (const QWidget* widget : QApplication::topLevelWidgets()) {
            states.append({QString::fromLatin1(widget->metaObject()->className()),
                           widget->isVisible(), widget->frameGeometry()});
        }
        return states;
    };
    startProgram = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    retireWidgets = [] { retireWidgetExtension(); };
}

AppUpdater::~AppUpdater()
{
    // Cancelling ends the scheduled loop and the attempt timer. The single wait in attemptLater()
    // has no token to cancel and relies on its QPointer alone.
    m_scheduledChecks.cancel();
    if (m_attemptTimer) {
        m_attemptTimer->cancel();
    }
}

AppUpdater& AppUpdater::shared()
{
    // Built on the first call, which must come after the application object exists:
    // programSettings() asks it for the program's path.
    static AppUpdater updater(base::Preferences::shared(), base::Clock::system(),
                              system::NetworkProxyManager::shared(), programSettings());
    return updater;
}

AppUpdater::Settings AppUpdater::programSettings()
{
    // A build without a primary feed address gets nullopt, so that it isn't taken for an address
    // that happens to be empty.
    const QString primary = QStringLiteral(QUILLMERE_UPDATE_FEED);
    const QByteArray key = QByteArray::fromBase64(QByteArrayLiteral(QUILLMERE_UPDATE_PUBLIC_KEY));
    return {primary.isEmpty() ? std::nullopt : std::optional(primary),
            QStringLiteral("https://") + QStringLiteral(QUILLMERE_UPDATE_HOST) +
                QStringLiteral("/api/appcast/quillmere"),
            key, QCoreApplication::applicationFilePath(), parseWholeNumber(appBuildVersion())};
}

void AppUpdater::start()
{
    if (m_started || !m_preferences) {
        return;
    }
    // Must be set before rescheduleChecks(), which starts no loop until it is true.
    m_started = true;
    m_canCheckForUpdates = true;
    QPointer<AppUpdater> self(this);
    // Queued, so the migration runs from the event loop after start() has returned. Until then
    // unset switches read as on, so the checks scheduled below already behave like the new
    // defaults.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) {
                self->migrateAutomaticUpdateDefaults();
            }
        },
        Qt::QueuedConnection);
    rescheduleChecks();
    Q_EMIT changed();
}

void AppUpdater::migrateAutomaticUpdateDefaults()
{
    // The marker is stored at the end of either path, so the user's switches are examined once and
    // a later change is never overridden.
    if (m_preferences->boolValue(kMigrationKey).value_or(false)) {
        return;
    }
    // A stored switch, either way, is a choice the user made.
    const bool chosen =
        m_preferences->contains(kChecksKey) || m_preferences->contains(kInstallsKey);
    if (!chosen) {
        m_preferences->setBool(kChecksKey, true);
        m_preferences->setBool(kInstallsKey, true);
        // Replaces the loop start() began, now that the switches are stored.
        rescheduleChecks();
    }
    m_preferences->setBool(kMigrationKey, true);
    updaterLine(chosen
                    ? QStringLiteral("v6.2.0 migration: existing user preference detected, "
                                     "leaving auto-update settings untouched")
                    : QStringLiteral("v6.2.0 migration: enabled silent auto-updates by default"));
}

QString AppUpdater::lastCheckedDescription() const
{
    if (!m_lastUpdateCheckDate || !m_clock) {
        return QStringLiteral("Never");
    }
    return base::shortRelativeAge(*m_lastUpdateCheckDate, m_clock->now(), base::Calendar());
}

// The layout is looked at first, so the path matters only for a copy without one. Then
// /usr/bin/quillmere belongs to the package manager, while /usr/local/bin/quillmere counts as
// itsBuild.
AppUpdater::UpdateSource AppUpdater::updateSource() const
{
    if (m_layout) {
        return m_settings.publicKey.isEmpty() ? UpdateSource::itsBuild : UpdateSource::itself;
    }
    // /usr is the package manager's; /usr/local is what a user installs there by hand.
    const QString path = m_settings.executablePath;
    return path.startsWith(QStringLiteral("/usr/")) &&
                   !path.startsWith(QStringLiteral("/usr/local/"))
               ? UpdateSource::packageManager
               : UpdateSource::itsBuild;
}

std::optional<QString> AppUpdater::installBlocker() const
{
    // `itself` is returned only when m_layout is set, which is why the first case may dereference
    // it without a test.
    switch (updateSource()) {
    case UpdateSource::itself:
        // Another user who can change the install could swap the build that starts next.
        return installFolderRefusal(*m_layout);
    case UpdateSource::packageManager:
        return QStringLiteral("This copy of Quillmere was installed by your package manager: "
                              "update it there.");
    case UpdateSource::itsBuild:
        break;
    }
    // itsBuild covers two situations. With no layout, the program runs from a build or unpacked
    // folder; with one, updateSource() can only have ended here because the public key is empty.
    if (!m_layout) {
        return QStringLiteral("This copy of Quillmere runs from the folder it was built or "
                              "unpacked in: update it there.");
    }
    return QStringLiteral("This build of Quillmere has no key to check updates with: "
                          "install the new version by hand.");
}

std::optional<QString> AppUpdater::currentFeedURLString() const
{
    // m_health and m_preferences are set by the same constructor, so this one test also covers the
    // dereference of the preferences below.
    if (!m_health) {
        return std::nullopt;
    }
    return m_health->currentFeedURLString(rolloutID(*m_preferences));
}

std::optional<QString> AppUpdater::primaryFeedURLString() const
{
    return m_settings.primaryFeed;
}

bool AppUpdater::automaticallyChecksForUpdates() const
{
    // An unset switch counts as on, but an updater without preferences answers false.
    return m_preferences && m_preferences->boolValue(kChecksKey).value_or(true);
}

bool AppUpdater::automaticallyDownloadsUpdates() const
{
    return m_preferences && m_preferences->boolValue(kInstallsKey).value_or(true);
}

void AppUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    if (!m_preferences) {
        return;
    }
    m_preferences->setBool(kChecksKey, on);
    rescheduleChecks();
}

void AppUpdater::setAutomaticallyDownloadsUpdates(bool on)
{
    // stage() reads this switch after unpacking a build, to decide whether to arm the silent
    // install.
    if (m_preferences) {
        m_preferences->setBool(kInstallsKey, on);
    }
}

void AppUpdater::rescheduleChecks()
{
    // A cancelled token can't be used again, so the new loop gets a fresh one. The old loop keeps
    // its own cancelled copy: if it is in the middle of a cycle, it finishes that cycle and then
    // stops.
    m_scheduledChecks.cancel();
    m_scheduledChecks = base::CancellationToken();
    if (m_started && automaticallyChecksForUpdates()) {
        // The returned task is dropped on purpose: a QCoro task starts at once and keeps running
        // without an owner.
        runScheduledChecks(m_scheduledChecks);
    }
}

QCoro::Task<> AppUpdater::runScheduledChecks(base::CancellationToken cancel)
{
    QPointer<AppUpdater> self(this);
    while (!cancel.isCancelled()) {
        // Aims for a day after the last check, but never waits less than 60 seconds. A check
        // 80,000 seconds ago gives 6,400; one three days ago gives 86,400 - 259,200, which is
        // negative, so the wait is 60.
        const double wait =
            m_lastUpdateCheckDate
                ? std::max(kFirstCheckDelay,
                           kCheckInterval - (m_clock->now() - *m_lastUpdateCheckDate))
                : kFirstCheckDelay;
        const bool waited = co_await m_clock->sleep(wait, cancel);
        // `self` is tested first, as no member may be touched once the updater is gone.
        if (!self || !waited || cancel.isCancelled()) {
            co_return;
        }
        // Returns at once if another cycle is already running; the 60-second floor above then
        // keeps this loop from spinning.
        co_await runUpdateCycle();
        if (!self) {
            co_return;
        }
    }
}

void AppUpdater::checkForUpdatesInBackground()
{
    // Requests before start() or during a running cycle are dropped, not queued.
    if (m_canCheckForUpdates && !m_isCheckingForUpdates) {
        runUpdateCycle();
    }
}

void AppUpdater::checkForUpdates()
{
    checkForUpdatesInBackground();
}

void AppUpdater::setChecking(bool checking)
{
    if (m_isCheckingForUpdates == checking) {
        return;
    }
    m_isCheckingForUpdates = checking;
    Q_EMIT changed();
}

QCoro::Task<> AppUpdater::runUpdateCycle()
{
    // No wait lies between this test and setChecking(true), so on the main thread two cycles can't
    // overlap.
    if (!m_health || m_isCheckingForUpdates) {
        co_return;
    }
    QPointer<AppUpdater> self(this);
    setChecking(true);
    // Stays as it is when there is no feed address; otherwise readFeed() overwrites it.
    UpdateCycleOutcome outcome = UpdateCycleOutcome::notReached();
    std::optional<AppcastItem> update;
    if (const std::optional<QString> address = currentFeedURLString()) {
        // `outcome` lives in this coroutine's frame, which outlasts the awaited call, so the
        // pointer stays valid while readFeed() writes through it.
        update = co_await readFeed(*address, &outcome);
        if (!self) {
            co_return;
        }
    }
    // Recorded for failed checks too, so after a failure the scheduled loop waits a day instead of
    // asking again every minute.
    m_lastUpdateCheckDate = m_clock->now();
    m_preferences->setDate(kLastCheckKey, *m_lastUpdateCheckDate);
    if (update) {
        updaterLine(QStringLiteral("Found update: ") + update->shortVersion +
                    QStringLiteral(" (build ") + QString::number(update->build) +
                    QStringLiteral(")"));
        // The outcome describes the feed alone. A failed download or a refused archive is logged
        // in stage() and doesn't count against the feed.
        co_await stage(*update);
        if (!self) {
            co_return;
        }
    } else {
        // An answer without an update means this build is current. Otherwise the failure text is
        // logged, and an empty text is taken to mean that no address was available.
        const QString reason = outcome.kind == UpdateCycleOutcome::Kind::Answered
                                   ? QStringLiteral("Quillmere is up to date.")
                               : outcome.message.isEmpty()
                                   ? QStringLiteral("There is no update feed address.")
                                   : outcome.message;
        updaterLine(QStringLiteral("No update found or error: ") + reason);
        m_lastNoUpdateFoundAt = m_clock->now();
    }
    // Comes before setChecking(false), whose signal makes observers read the new health summary.
    handleUpdateCycleFinished(outcome);
    setChecking(false);
    Q_EMIT changed();
}

// nullopt stands for a failed read as well as for no newer build; the caller tells them apart by
// `outcome`.
QCoro::Task<std::optional<AppcastItem>> AppUpdater::readFeed(QString address,
                                                             UpdateCycleOutcome* outcome)
{
    // Named, not temporaries: g++ 12 may destroy a temporary handed to a coroutine twice.
    const QUrl url(address);
    const QByteArray agent = userAgent();
    const UpdateFeedClient::Response response =
        co_await m_client->get(url, kFeedTimeout, AppcastParser::kMaxFeedBytes, agent);
    if (!response.failure.isEmpty()) {
        *outcome = UpdateCycleOutcome::failed(response.failure);
        co_return std::nullopt;
    }
    // Any status from 200 to 299 passes, and so does a reply that carries no status.
    if (response.status && (*response.status < 200 || *response.status > 299)) {
        *outcome =
            UpdateCycleOutcome::failed(QStringLiteral("The update feed answered with HTTP ") +
                                       QString::number(*response.status) + QStringLiteral("."));
        co_return std::nullopt;
    }
    const QList<AppcastItem> items = AppcastParser::parse(response.body);
    // A feed without readable items is a failure, not "up to date". A feed that lists only older
    // builds does have items and counts as answered.
    if (items.isEmpty()) {
        *outcome = UpdateCycleOutcome::failed(
            QStringLiteral("The update feed lists no release Quillmere can read."));
        co_return std::nullopt;
    }
    *outcome = UpdateCycleOutcome::answered();
    co_return newestUpdate(items, m_settings.installedBuild);
}

// Each failure returns before setPending(), so an update that was already waiting stays as it was,
// and a later cycle can try this build again.
QCoro::Task<> AppUpdater::stage(AppcastItem item)
{
    const QString build = QString::number(item.build);
    // The same build is skipped once it is unpacked, or while something blocks installing it. In
    // the blocked case the staged folder is empty, so without the second test every cycle would
    // log the refusal again.
    if (m_pendingUpdateBuild == build && (!m_stagedFolder.isEmpty() || installBlocker())) {
        co_return; // already waiting
    }
    if (const std::optional<QString> blocker = installBlocker()) {
        updaterLine(QStringLiteral("Update ") + item.shortVersion +
                    QStringLiteral(" is not installed here: ") + *blocker);
        // Still published, so the user learns of the new version. The empty folder is what keeps
        // relaunchAfterInstall() from acting on it.
        setPending(item.shortVersion, build, QString());
        co_return;
    }
    QPointer<AppUpdater> self(this);
    const QUrl archiveURL(item.archiveURL);
    const QByteArray agent = userAgent();
    const UpdateFeedClient::Response download =
        co_await m_client->get(archiveURL, kArchiveTimeout, kMaxArchiveBytes, agent);
    if (!self) {
        co_return;
    }
    // Stricter than the feed check: a 206, for instance, would carry only part of the archive. A
    // missing status counts as 200, so when the failure text is empty the status read below is
    // sure to hold a value.
    if (!download.failure.isEmpty() || download.status.value_or(200) != 200) {
        updaterLine(QStringLiteral("Could not download update ") + item.shortVersion +
                    QStringLiteral(": ") +
                    (download.failure.isEmpty()
                         ? QStringLiteral("HTTP ") + QString::number(*download.status)
                         : download.failure));
        co_return;
    }
    // m_layout is set here, because installBlocker() reports a blocker for any copy without one.
    const QString folder = m_layout->versionFolder(item.build);
    // The folder this process runs from must not be unpacked over.
    if (folder == m_layout->runningVersionFolder) {
        co_return;
    }
    // The worker gets copies and never `this`, since the updater may be destroyed while the work
    // goes on. Qt shares the bytes between copies, so the archive isn't duplicated.
    const UpdateCandidate candidate{download.body, item.archiveSignature, item.build,
                                    m_settings.installedBuild};
    const QByteArray key = m_settings.publicKey;
    const QString program = m_layout->programPath;
    // Checking and unpacking a large archive would stall the interface: a worker does both.
    QFuture<QString> work = QtConcurrent::run([candidate, key, folder, program] {
        return stageUpdate(candidate, key, folder, program).message();
    });
    // An empty message means the build was accepted and unpacked. The interface stays responsive
    // while this waits.
    const QString refusal = co_await work;
    if (!self) {
        co_return;
    }
    if (!refusal.isEmpty()) {
        updaterLine(QStringLiteral("Update ") + item.shortVersion + QStringLiteral(" refused: ") +
                    refusal);
        co_return;
    }
    updaterLine(QStringLiteral("Downloaded update: ") + item.shortVersion +
                QStringLiteral(". Showing pill."));
    setPending(item.shortVersion, build, folder);
    // With the switch off, the unpacked build waits for installPendingUpdate().
    if (automaticallyDownloadsUpdates()) {
        armSilentInstall();
    }
}

// The fields change together ahead of a single signal, so observers never see one update's version
// with another's build. An empty folder means the update is known but not unpacked.
void AppUpdater::setPending(const QString& version, const QString& build, const QString& folder)
{
    m_pendingUpdateVersion = version;
    m_pendingUpdateShortVersion = version;
    m_pendingUpdateBuild = build;
    m_stagedFolder = folder;
    Q_EMIT changed();
}

void AppUpdater::clearPending()
{
    m_pendingUpdateVersion.reset();
    m_pendingUpdateShortVersion.reset();
    m_pendingUpdateBuild.reset();
    m_stagedFolder.clear();
    Q_EMIT changed();
}

bool AppUpdater::lastCheckWasOffline() const
{
    // lastCheckFailed() comes first because it is also the null test for m_health. The comparison
    // needs the recorded failure to be exactly the offline text.
    return lastCheckFailed() && m_health->lastFeedFailure() == platform::kOfflineText;
}

void AppUpdater::handleUpdateCycleFinished(const UpdateCycleOutcome& outcome)
{
    const bool compare = m_health->handleUpdateCycleFinished(outcome);
    m_feedHealthSummary = m_health->summary();
    if (compare) {
        QPointer<AppUpdater> self(this);
        // Detached, so the cycle ends without waiting for the two extra feed requests that the
        // health record asked for.
        base::startDetached([self]() -> QCoro::Task<> {
            if (self) {
                co_await self->compareFeedsInBackground();
            }
        });
    }
}

QCoro::Task<> AppUpdater::compareFeedsInBackground()
{
    QPointer<AppUpdater> self(this);
    const QString installID = rolloutID(*m_preferences);
    const QUrl primaryURL(addingRolloutItems(*m_health->primaryFeed(), installID));
    const QUrl legacyURL(addingRolloutItems(m_health->legacyFeed(), installID));
    const QByteArray agent = userAgent();
    // QCoro tasks start when created, so both requests are under way before the first is awaited
    // and the total wait is about that of the slower one.
    QCoro::Task<UpdateFeedClient::Response> primaryTask =
        m_client->get(primaryURL, kFeedTimeout, AppcastParser::kMaxFeedBytes, agent);
    QCoro::Task<UpdateFeedClient::Response> legacyTask =
        m_client->get(legacyURL, kFeedTimeout, AppcastParser::kMaxFeedBytes, agent);
    const UpdateFeedClient::Response primary = co_await primaryTask;
    const UpdateFeedClient::Response legacy = co_await legacyTask;
    if (!self) {
        co_return;
    }
    const auto newest = [](const UpdateFeedClient::Response& response) -> std::optional<qint64> {
        // A reply without a status gives no build either, because an empty optional never equals
        // 200.
        if (!response.failure.isEmpty() || response.status != 200) {
            return std::nullopt;
        }
        return newestFeedBuild(QString::fromUtf8(response.body));
    };
    m_health->compareFeeds(newest(primary), newest(legacy), m_settings.installedBuild);
}

void AppUpdater::armSilentInstall()
{
    // The old timer is stopped first, so staging a second build doesn't leave two loops running.
    if (m_attemptTimer) {
        m_attemptTimer->cancel();
    }
    m_attemptTimer = base::CancellationToken();
    runAttemptTimer(*m_attemptTimer);
    // This attempt isn't tied to the timer's token. If the update has been installed by then,
    // attemptSilentInstall() finds nothing pending and returns.
    attemptLater(kExtraAttemptDelay);
}

QCoro::Task<> AppUpdater::runAttemptTimer(base::CancellationToken cancel)
{
    QPointer<AppUpdater> self(this);
    // Ends only through the token or the updater's destruction. `cancel` is the loop's own copy,
    // so it stays usable when an attempt resets m_attemptTimer.
    while (true) {
        const bool waited = co_await m_clock->sleep(kAttemptInterval, cancel);
        if (!self || !waited || cancel.isCancelled()) {
            co_return;
        }
        attemptSilentInstall();
    }
}

QCoro::Task<> AppUpdater::attemptLater(double seconds)
{
    QPointer<AppUpdater> self(this);
    const base::CancellationToken uncancelled; // g++ 12 may destroy a temporary twice
    co_await m_clock->sleep(seconds, uncancelled);
    if (self) {
        attemptSilentInstall();
    }
}

void AppUpdater::attemptSilentInstall()
{
    if (!m_pendingUpdateVersion) {
        // With nothing left to install, the first attempt to notice also stops the timer.
        if (m_attemptTimer) {
            m_attemptTimer->cancel();
            m_attemptTimer.reset();
        }
        return;
    }
    // A copy the package manager owns waits for the user to update it there.
    if (installBlocker() || m_stagedFolder.isEmpty() || !isSafeToRelaunch()) {
        // The timer keeps running, so a popover or window that is closed before the next attempt
        // no longer holds the update back.
        return;
    }
    updaterLine(QStringLiteral("Safe to relaunch, installing ") + *m_pendingUpdateVersion +
                QStringLiteral(" silently"));
    relaunchAfterInstall();
}

// Skips isSafeToRelaunch(), since the user asked for the install: an open popover or an active
// program doesn't stop it. The install blocker still applies.
void AppUpdater::installPendingUpdate()
{
    if (!m_pendingUpdateVersion) {
        return;
    }
    if (const std::optional<QString> blocker = installBlocker()) {
        updaterLine(*blocker);
        return;
    }
    updaterLine(QStringLiteral("User-requested install of pending update"));
    relaunchAfterInstall();
}

std::optional<QString> AppUpdater::relaunchBlocker(bool popoverOpen, bool applicationActive,
                                                   const QList<WindowState>& windows)
{
    // The first rule that matches gives the answer, so the log names one reason even when several
    // hold.
    if (popoverOpen) {
        return QStringLiteral("Not safe to relaunch: popover is open");
    }
    if (applicationActive) {
        return QStringLiteral("Not safe to relaunch: app is active/foreground");
    }
    for (const WindowState& window : windows) {
        // The island stands in for the status item: it is always there and never "in use".
        if (!window.visible || window.className.contains(QLatin1StringView("NotchPanel")) ||
            window.frame.width() < 1 || window.frame.height() < 1) {
            // Hidden windows and those without any area don't count as in use either.
            continue;
        }
        const QRect& frame = window.frame;
        // A 300 by 200 window at 10, 20 is logged with frame={{10, 20}, {300, 200}}.
        return QStringLiteral("Not safe to relaunch: visible window %1 frame={{%2, %3}, {%4, %5}}")
            .arg(window.className)
            .arg(frame.x())
            .arg(frame.y())
            .arg(frame.width())
            .arg(frame.height());
    }
    return std::nullopt;
}

bool AppUpdater::isSafeToRelaunch() const
{
    // An unset hook counts as an inactive program or as no windows. The blocker is logged here, so
    // each refused attempt leaves a line.
    const std::optional<QString> blocker =
        relaunchBlocker(m_popoverOpen, applicationActive && applicationActive(),
                        windows ? windows() : QList<WindowState>());
    if (blocker) {
        updaterLine(*blocker);
    }
    return !blocker;
}

// The order is link, new process, clean-up, quit. If either of the first two fails, the function
// returns false with the update still pending, so it can be tried again.
bool AppUpdater::relaunchAfterInstall()
{
    if (!m_layout || m_stagedFolder.isEmpty()) {
        return false;
    }
    // Read before the link moves, so that a failed start can put it back. It is empty when there
    // was no link, and then nothing is restored.
    const QString previous = QFileInfo(m_layout->currentLink()).symLinkTarget();
    if (const base::Status pointed = pointCurrentLinkAt(*m_layout, m_stagedFolder); !pointed) {
        updaterLine(pointed.message() + QStringLiteral(" The update stays pending."));
        return false;
    }
    // The verified build itself is started, never whatever the launcher link names.
    const QString program = m_stagedFolder + u'/' + m_layout->programPath;
    // For process 4242 the new build is started with "--wait-for-pid 4242", so it can hold back
    // until this one has ended.
    const QStringList arguments{kWaitArgument, QString::number(QCoreApplication::applicationPid())};
    if (!startProgram || !startProgram(program, arguments)) {
        updaterLine(QStringLiteral("Failed to start the new build ") + program +
                    QStringLiteral(". The update stays pending."));
        if (!previous.isEmpty()) {
            (void)pointCurrentLinkAt(*m_layout, previous);
        }
        return false;
    }
    // The new build is running from here on. Stopping the timer and clearing the pending update
    // keep a later attempt from starting it twice.
    if (m_attemptTimer) {
        m_attemptTimer->cancel();
        m_attemptTimer.reset();
    }
    // Done only after a successful start, so a failed relaunch leaves the running widgets alone.
    if (retireWidgets) {
        retireWidgets();
    }
    clearPending();
    // Sent last, because a receiver may begin quitting straight away.
    Q_EMIT terminationRequested();
    return true;
}

void AppUpdater::retireWidgetExtension(const QString& procRoot)
{
    // Nothing running to stop is a success too.
    terminateOwnProcesses(kWidgetProgram, procRoot);
    updaterLine(QStringLiteral("Retired the widget extension before update"));
}

} // namespace quillmere::services
