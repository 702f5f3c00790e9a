#pragma once

#include "base/CancellationToken.h"
#include "base/Instant.h"
#include "services/UpdateFeedHealth.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::system {
struct InstallLayout;
class NetworkProxyManager;
} // namespace quillmere::system

namespace quillmere::services {

class UpdateFeedClient;
struct AppcastItem;

// The program's updater, handed to the popover and the settings window. It reads the update
// feed itself (UpdateFeedClient), downloads a newer build, accepts it only when its detached
// Ed25519 signature matches the key built into this program and the signed archive names the
// build the feed listed, newer than this one (the feed's number itself is not signed), unpacks
// it into a new versioned folder and, when the user is away (or presses the pill), points the
// launcher link at it and starts it to take over as this process quits. A copy installed by a
// package manager is never replaced: the pill then sends the user to the package manager. Main
// thread.
class AppUpdater : public QObject {
    Q_OBJECT

public:
    // What the program is built and installed with.
    struct Settings {
        std::optional<QString> primaryFeed;
        QString legacyFeed;
        QByteArray publicKey;   // 32 raw bytes; empty: nothing is installed
        QString executablePath; // the running program
        std::optional<qint64> installedBuild;
    };
    // One top-level window, as the relaunch safety rules see it.
    struct WindowState {
        QString className;
        bool visible = false;
        QRect frame;
    };

    // An updater that checks nothing and has nothing waiting (views under test).
    explicit AppUpdater(QObject* parent = nullptr);
    // `preferences`, `clock` and `proxies` outlive the updater. Nothing runs until start().
    AppUpdater(base::Preferences& preferences, base::Clock& clock,
               system::NetworkProxyManager& proxies, Settings settings, QObject* parent = nullptr);
    ~AppUpdater() override;

    // The program's updater over its preferences, proxies and build settings.
    static AppUpdater& shared();
    static Settings programSettings();

    // Runs the one-time automatic-update defaults and the scheduled checks.
    void start();

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool isCheckingForUpdates() const { return m_isCheckingForUpdates; }
    std::optional<base::Instant> lastNoUpdateFoundAt() const { return m_lastNoUpdateFoundAt; }
    // Short version of a downloaded update waiting to be installed.
    std::optional<QString> pendingUpdateShortVersion() const { return m_pendingUpdateShortVersion; }
    std::optional<QString> pendingUpdateBuild() const { return m_pendingUpdateBuild; }
    std::optional<base::Instant> lastUpdateCheckDate() const { return m_lastUpdateCheckDate; }
    // The last check that reached for the feed got no answer.
    bool lastCheckFailed() const { return m_health && m_health->failureCount() > 0; }
    // The last check failed because no network reached the feed.
    bool lastCheckWasOffline() const;
    // "Never", or how long ago the last check ran.
    QString lastCheckedDescription() const;
    // Why the update feed keeps failing; none while it works.
    std::optional<QString> feedHealthSummary() const { return m_feedHealthSummary; }
    // Where this copy's updates come from.
    enum class UpdateSource {
        itself,         // its own install layout, with the update key: it installs them
        packageManager, // a copy under /usr, installed by the system's package manager
        itsBuild,       // a build or unpacked folder, or a build without the update key
    };
    UpdateSource updateSource() const;
    // Why this copy cannot install updates itself (a package manager's install, a build folder,
    // a build without an update key, or an install folder others can change); none when it can.
    std::optional<QString> installBlocker() const;
    // The feed address the next cycle asks, with the rollout item.
    std::optional<QString> currentFeedURLString() const;
    // The primary feed's address as the program was built with it, which the what's-new window
    // reads release notes from even while cycles fall back on the legacy feed; none without one.
    std::optional<QString> primaryFeedURLString() const;
    bool automaticallyChecksForUpdates() const;
    bool automaticallyDownloadsUpdates() const;

    // Starts a check in the background when one is possible.
    void checkForUpdatesInBackground();
    // A check the user asked for.
    void checkForUpdates();
    // One whole cycle: the feed, then the newest build's download, check and unpacking.
    QCoro::Task<> runUpdateCycle();
    // The updater's own automatic-check and automatic-install switches.
    void setAutomaticallyChecksForUpdates(bool on);
    void setAutomaticallyDownloadsUpdates(bool on);
    // Installs the waiting update and relaunches; nothing when none waits.
    void installPendingUpdate();
    // Announces a change so observers redraw.
    void announceChange() { Q_EMIT changed(); }

    // Silent install: an attempt every 60 s and one 300 s after each arming.
    void armSilentInstall();
    void attemptSilentInstall();
    bool isSafeToRelaunch() const;
    // The first rule that forbids a relaunch, as its log line; none when it is safe.
    static std::optional<QString> relaunchBlocker(bool popoverOpen, bool applicationActive,
                                                  const QList<WindowState>& windows);
    void setPopoverOpen(bool open) { m_popoverOpen = open; }
    // Stand-ins for tests: whether the program is frontmost, its windows, and how a build is
    // started (true when it started).
    std::function<bool()> applicationActive;
    std::function<QList<WindowState>()> windows;
    std::function<bool(const QString& program, const QStringList& arguments)> startProgram;
    std::function<void()> retireWidgets;

    // Signals our own running widget hosts to end, so the updated one is what runs next.
    // `procRoot` is "/proc" but in tests.
    static void retireWidgetExtension(const QString& procRoot = QStringLiteral("/proc"));

Q_SIGNALS:
    // Any published field changed.
    void changed();
    // The new build was started and waits for this process to end: quit now.
    void terminationRequested();

private:
    QCoro::Task<std::optional<AppcastItem>> readFeed(QString address, UpdateCycleOutcome* outcome);
    QCoro::Task<> stage(AppcastItem item);
    QCoro::Task<> compareFeedsInBackground();
    QCoro::Task<> runScheduledChecks(base::CancellationToken cancel);
    QCoro::Task<> runAttemptTimer(base::CancellationToken cancel);
    QCoro::Task<> attemptLater(double seconds);
    void migrateAutomaticUpdateDefaults();
    void handleUpdateCycleFinished(const UpdateCycleOutcome& outcome);
    void setPending(const QString& version, const QString& build, const QString& folder);
    void clearPending();
    bool relaunchAfterInstall();
    void setChecking(bool checking);
    void rescheduleChecks();

    base::Preferences* m_preferences = nullptr;
    base::Clock* m_clock = nullptr;
    Settings m_settings;
    std::unique_ptr<UpdateFeedClient> m_client;
    std::unique_ptr<UpdateFeedHealth> m_health;
    std::unique_ptr<system::InstallLayout> m_layout; // absent: not ours to replace

    bool m_canCheckForUpdates = false;
    bool m_isCheckingForUpdates = false;
    std::optional<base::Instant> m_lastUpdateCheckDate;
    std::optional<QString> m_pendingUpdateShortVersion;
    std::optional<base::Instant> m_lastNoUpdateFoundAt;
    std::optional<QString> m_feedHealthSummary;
    std::optional<QString> m_pendingUpdateVersion;
    std::optional<QString> m_pendingUpdateBuild;
    QString m_stagedFolder; // the verified, unpacked build; empty when none
    bool m_popoverOpen = false;
    bool m_started = false;
    std::optional<base::CancellationToken> m_attemptTimer; // absent: no timer runs
    base::CancellationToken m_scheduledChecks;
};

} // namespace quillmere::services
