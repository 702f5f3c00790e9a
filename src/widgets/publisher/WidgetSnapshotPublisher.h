#pragma once

#include "base/DebouncedTask.h"
#include "base/Instant.h"
#include "widgets/contract/WidgetHealth.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Clock;
}
namespace quillmere::providers {
class ProviderResetNotifier;
}
namespace quillmere::providers::claude {
class ClaudeActiveAccountResolver;
class ClaudeTokenSyncService;
} // namespace quillmere::providers::claude
namespace quillmere::sync {
class LiveActivityPusher;
struct MirrorEnvelope;
} // namespace quillmere::sync
namespace quillmere::system {
class CloudKeyValueStore;
class WidgetCenter;
} // namespace quillmere::system
namespace quillmere::widgets {
struct WidgetPayload;
}

namespace quillmere::widgets::publisher {

class MirrorPush;

// What the publisher uses; an empty member takes the program's own object when the
// publisher starts. Whatever is given must outlive the publisher.
struct WidgetSnapshotPublisherEnvironment {
    base::Clock* clock = nullptr;
    system::CloudKeyValueStore* cloud = nullptr;
    system::WidgetCenter* widgetCenter = nullptr; // default: the widget host over D-Bus
    providers::claude::ClaudeTokenSyncService* tokenSync = nullptr;
    providers::claude::ClaudeActiveAccountResolver* activeAccounts = nullptr;
    // None: no reset notices (the program installs its one with setResetNotifier).
    providers::ProviderResetNotifier* resetNotifier = nullptr;
    // Runs the child-process guard's sweep when due. Default: the program's guard.
    std::function<void(base::Instant)> sweepGuard;
    // The application's version and folder for the health diagnosis. Default: the running
    // program's ("unknown" without a version).
    std::optional<QString> appVersion;
    std::optional<QString> appPath;
    // Stores the mirror envelope. Default: sync::MirrorEnvelope::publish.
    std::function<std::optional<int>(const sync::MirrorEnvelope&, base::Instant)> publishEnvelope;
    // Sends the phone's live feed after the pass. Default: the program's pusher.
    sync::LiveActivityPusher* livePusher = nullptr;
    // The computer's name in the mirror envelope. Default: the desktop's pretty host name, else
    // "Computer".
    std::optional<QString> machineLabel;
};

// Keeps "widget-payload.json" in the app-group container current and drives the widget host's
// timeline reloads. Started once by the application model; from then on it runs a pass 2 s
// after the start, then at 20 s and 40 s, then every 60 s (30 s while the phone asks for live
// mode through the sync folder), plus every forced pass others ask for. A pass also runs the
// periodic chores of other parts: reset notices, the child-process guard, reset mutes, the
// Claude account resolver and token sync. Holds the widget-health diagnosis the settings show.
// Main thread; the timer is a one-shot re-armed after each pass, so passes never overlap.
class WidgetSnapshotPublisher : public QObject {
    Q_OBJECT

public:
    using Environment = WidgetSnapshotPublisherEnvironment;

    static inline const QString kLiveRequestKey = QStringLiteral("QM.coord.liveRequestUntil");
    static constexpr double kFirstPassDelay = 2.0;
    static constexpr double kStartupInterval = 20.0;
    static constexpr double kLiveInterval = 30.0;
    static constexpr double kInterval = 60.0;
    static constexpr int kStartupTicks = 2;
    static constexpr double kMinReloadSpacing = 120.0;
    static constexpr double kReloadHeartbeat = 3600.0;
    static constexpr double kSelfHealAfter = 60.0;
    static constexpr double kRepairDelay = 0.5;
    // A live request reaching further ahead is cut to this when first seen.
    static constexpr double kLongestLiveRequest = 3600.0;

    explicit WidgetSnapshotPublisher(Environment environment = {}, QObject* parent = nullptr);
    ~WidgetSnapshotPublisher() override;

    // The program's one publisher, made on first use and kept for the run.
    static WidgetSnapshotPublisher& shared();
    // Before start(): the notifier every pass hands the tool view models to.
    void setResetNotifier(providers::ProviderResetNotifier* notifier);

    // Once: keeps `model` (weakly), installs the usage-window source on it, follows live
    // requests and schedules the first pass and the timer. Later calls do nothing.
    void start(app::AppViewModel& model);
    // One pass; `force` reloads the timelines whatever the throttle says. Without a live model
    // nothing happens.
    void publish(bool force);
    void publishNow() { publish(true); }

    // Asks the widget host what is placed, reads its self-report and sets health().
    QCoro::Task<> refreshHealth();
    // Deletes the payload file and runs a forced pass 0.5 s later.
    void repairWidgets();

    bool isStarted() const { return m_started; }
    bool isLiveMode() const { return m_liveMode; }
    // Whether the phone's live request is in force at `now` (the request read afresh).
    bool isLiveRequested(base::Instant now);
    const WidgetHealth& health() const { return m_health; }
    bool hasContainerPermissionIssue() const { return m_hasContainerPermissionIssue; }
    const std::optional<QString>& lastReloadSignature() const { return m_lastReloadSignature; }
    const std::optional<base::Instant>& lastReloadAt() const { return m_lastReloadAt; }
    const std::optional<base::Instant>& firstRealDataAt() const { return m_firstRealDataAt; }
    bool didAttemptWidgetSelfHeal() const { return m_didAttemptWidgetSelfHeal; }
    // The interval the armed timer waits, none while none is armed.
    std::optional<double> armedInterval() const;

Q_SIGNALS:
    void healthChanged();
    void hasContainerPermissionIssueChanged();
    // After every pass, with the payload it built (written or not).
    void published(const quillmere::widgets::WidgetPayload& payload);

private:
    struct LiveRequest {
        double raw = 0.0;
        base::Instant until;
    };

    void resolveEnvironment();
    void handleCloudChange(const QStringList& keys, bool listed);
    void setLiveMode(bool on);
    void scheduleTimer(std::optional<bool> liveMode);
    void timerFired();
    void runChores(app::AppViewModel& model, base::Instant now);
    void publishTokenUsage(const app::AppViewModel& model);
    void shareWithOtherDevices(const app::AppViewModel& model, const WidgetPayload& payload);
    QCoro::Task<> fetchMachineLabel();
    void reloadTimelinesIfDue(const WidgetPayload& payload, bool force);
    void selfHealWidgetsIfDue();
    QCoro::Task<> selfHeal();
    void setHealth(const WidgetHealth& health);
    void setHasContainerPermissionIssue(bool issue);

    Environment m_environment;
    std::unique_ptr<system::WidgetCenter> m_ownWidgetCenter;
    QPointer<app::AppViewModel> m_appVM;
    bool m_started = false;
    int m_startupFastPublishesRemaining = kStartupTicks;
    bool m_liveMode = false;
    std::optional<LiveRequest> m_liveRequest;
    bool m_hasContainerPermissionIssue = false;
    WidgetHealth m_health;
    std::optional<QString> m_lastReloadSignature;
    std::optional<base::Instant> m_lastReloadAt;
    bool m_hasPublishedRealData = false;
    std::optional<base::Instant> m_firstRealDataAt;
    bool m_didAttemptWidgetSelfHeal = false;
    std::optional<double> m_armedInterval;
    std::unique_ptr<MirrorPush> m_mirror; // made by start()
    // Last: they call back into the members above.
    std::unique_ptr<base::DebouncedTask> m_timer;
    std::unique_ptr<base::DebouncedTask> m_delayedPass;
};

} // namespace quillmere::widgets::publisher
