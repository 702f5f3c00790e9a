/*
 * Assembles the widget payload from the application model in passes, writes it to disk, throttles
 * the widget redraws and hands the same payload to the other devices. The timer, the delayed pass,
 * a new reading, a change of the sync store and the return of its folder all lead to publish(),
 * which runs the chores, builds, writes, reloads, shares and signals in that order. start() has to
 * come first: it keeps the model and fills the environment pointers that a pass dereferences
 * unchecked. Coroutines started here run on beside the passes, so each looks after its wait
 * whether the publisher still exists.
 */
#include "widgets/publisher/WidgetSnapshotPublisher.h"

#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountFolderName.h"
#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ActiveProviderTracker.h"
#include "core/ToolProvider.h"
#include "history/DailyUsageHistorySyncService.h"
#include "model/AppViewModel.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/ClaudeActiveAccountResolver.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/common/ProviderResetNotifier.h"
#include "providers/copilot/CopilotUsageViewModel.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "providers/gemini/GeminiUsageViewModel.h"
#include "providers/hermes/HermesUsageStore.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "sync/CloudSyncService.h"
#include "sync/DirectFetchExporter.h"
#include "sync/MirrorEnvelope.h"
#include "sync/OtherMacAccountsService.h"
#include "sync/phone/LiveActivityPusher.h"
#include "system/ChildProcessGuard.h"
#include "system/CloudKeyValueStore.h"
#include "system/LinuxDesktopServices.h"
#include "system/MachineIdentity.h"
#include "system/WidgetCenter.h"
#include "widgets/contract/WidgetPayload.h"
#include "widgets/contract/WidgetSelfReport.h"
#include "widgets/publisher/AccountKeys.h"
#include "widgets/publisher/ClaudeDashboards.h"
#include "widgets/publisher/CodexDashboard.h"
#include "widgets/publisher/CopilotDashboard.h"
#include "widgets/publisher/CursorDashboard.h"
#include "widgets/publisher/GeminiDashboard.h"
#include "widgets/publisher/MirrorPush.h"
#include "widgets/publisher/OpenCodeDashboard.h"
#include "widgets/publisher/PublishContext.h"
#include "widgets/publisher/Sparklines.h"
#include "widgets/publisher/ToolRecords.h"
#include "widgets/publisher/UsageWindows.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quillmere::widgets::publisher {

namespace {

Q_LOGGING_CATEGORY(lcPublisher, "quillmere.widgets")

constexpr int kContainerIssueAfter = 3;

// False for an empty account list too, so a Claude view model without a discovered primary account
// gets no board.
bool hasPrimaryClaudeAccount(const app::AppViewModel& model)
{
    const QList<accounts::AppAccount>& accounts = model.accountDiscovery().claudeAccounts();
    return std::any_of(accounts.begin(), accounts.end(),
                       [](const accounts::AppAccount& account) { return account.isPrimary; });
}

// The main account of a tool is keyed by the bare tool name, an extra one by the tool name, a
// colon and its own suffix. An account without a usable reading simply has no key. Keys have to
// differ between accounts, as QMap::insert replaces the board already held under the same key.
QMap<QString, WidgetDashboard> dashboards(const PublishContext& context)
{
    QMap<QString, WidgetDashboard> boards;
    const app::AppViewModel& model = context.app;
    const bool claudeEnabled = model.enabledToolIDs().contains(core::ToolID::Claude);
    const providers::claude::ClaudeUsageViewModel* claude = model.claudeVM();
    // The model may hold no view model for a tool, so the pointer is tested before it is asked
    // anything; the order of these conditions matters here and in the branches below.
    if (claudeEnabled && claude && !claude->isSetupNeeded() && hasPrimaryClaudeAccount(model)) {
        boards.insert(QStringLiteral("claude"), claudeDashboard(*claude, context));
    }
    const providers::codex::CodexUsageViewModel* codex = model.codexVM();
    const bool codexEnabled = model.enabledToolIDs().contains(core::ToolID::Codex);
    if (codexEnabled && codex && codex->isConnected() &&
        model.accountDiscovery().hasPrimaryAccount(accounts::AccountKind::Codex)) {
        boards.insert(QStringLiteral("codex"),
                      codexDashboard(*codex, context.now, base::Calendar()));
    }
    const bool cursorEnabled = model.enabledToolIDs().contains(core::ToolID::Cursor);
    const providers::cursor::CursorUsageViewModel* cursor = model.cursorVM();
    if (cursorEnabled && cursor && cursor->hasUsableReading()) {
        boards.insert(core::toRaw(core::ToolID::Cursor), cursorDashboard(*cursor, context.now));
    }
    const providers::copilot::CopilotUsageViewModel* copilot = model.copilotVM();
    if (model.enabledToolIDs().contains(core::ToolID::Copilot) && copilot &&
        copilot->hasUsableReading()) {
        boards.insert(QStringLiteral("copilot"), copilotDashboard(*copilot, context.now));
    }
    const providers::gemini::GeminiUsageViewModel* gemini = model.geminiVM();
    if (model.enabledToolIDs().contains(core::ToolID::Gemini) && gemini &&
        gemini->hasUsableReading()) {
        boards.insert(QStringLiteral("gemini"), geminiDashboard(*gemini, context.now));
    }
    const providers::opencode::OpenCodeUsageViewModel* openCode = model.openCodeVM();
    if (model.enabledToolIDs().contains(core::ToolID::OpenCode) && openCode &&
        openCode->hasUsableReading()) {
        boards.insert(QStringLiteral("opencode"), openCodeDashboard(*openCode, context.now));
    }
    for (const providers::secondary::SecondaryClaudeAccountVM* vm : model.secondaryClaudeVMs()) {
        // Limits alone do not suffice: an extra account that reports an error loses its board even
        // while it still holds limits.
        if (claudeEnabled && vm->usageLimits() && !vm->errorMessage()) {
            boards.insert(QStringLiteral("claude:") +
                              accounts::accountFolderName(vm->account().configDir),
                          secondaryClaudeDashboard(*vm, context));
        }
    }
    // Extra Codex accounts are keyed as their records are, so every widget finds their board.
    for (const providers::secondary::SecondaryCodexAccountVM* vm : model.secondaryCodexVMs()) {
        // Unlike the main Codex board above, this one does not depend on a primary Codex account:
        // an extra account shows its board without one.
        if (codexEnabled && vm->isConnected()) {
            boards.insert(QStringLiteral("codex:") +
                              accounts::accountFolderName(vm->account().configDir),
                          codexDashboard(*vm, context.now, base::Calendar()));
        }
    }
    // An added account without its own account stands for the main one: "cursor:tool:cursor".
    for (const providers::cursor::CursorUsageViewModel* vm : model.secondaryCursorVMs()) {
        if (cursorEnabled && vm->hasUsableReading()) {
            boards.insert(QStringLiteral("cursor:") + vm->id(), cursorDashboard(*vm, context.now));
        }
    }
    return boards;
}

} // namespace

// The clock is settled here and not in resolveEnvironment(), because both tasks bind to it by
// reference as they are made. The remaining defaults wait, so making a publisher touches none of
// the program's shared services.
WidgetSnapshotPublisher::WidgetSnapshotPublisher(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    if (!m_environment.clock) {
        m_environment.clock = &base::Clock::system();
    }
    // Two separate tasks, so that a first pass or a repair can be pending without moving the
    // regular rhythm. The timer's passes are throttled, while the delayed ones are forced through
    // publishNow().
    m_timer = std::make_unique<base::DebouncedTask>(*m_environment.clock, [this] { timerFired(); });
    m_delayedPass =
        std::make_unique<base::DebouncedTask>(*m_environment.clock, [this] { publishNow(); });
}

// Defined here because the header only forward-declares MirrorPush and WidgetCenter, and
// destroying the unique_ptr members needs the complete types.
WidgetSnapshotPublisher::~WidgetSnapshotPublisher() = default;

WidgetSnapshotPublisher& WidgetSnapshotPublisher::shared()
{
    // Deliberately left undeleted: no destructor runs at exit, when other static objects may
    // already be gone.
    static WidgetSnapshotPublisher* const publisher = new WidgetSnapshotPublisher();
    return *publisher;
}

void WidgetSnapshotPublisher::setResetNotifier(providers::ProviderResetNotifier* notifier)
{
    // Read afresh by each pass, where null just leaves out the reset notices.
    m_environment.resetNotifier = notifier;
}

// Fills only what is still empty, so it can run again without replacing anything: start() calls
// it, and so does every refreshHealth().
void WidgetSnapshotPublisher::resolveEnvironment()
{
    if (!m_environment.cloud) {
        m_environment.cloud = &system::CloudKeyValueStore::shared();
    }
    if (!m_environment.widgetCenter) {
        // The environment holds a plain pointer, so the member keeps the object alive. On a later
        // call the pointer is set and no second one is made.
        m_ownWidgetCenter = std::make_unique<system::DBusWidgetCenter>();
        m_environment.widgetCenter = m_ownWidgetCenter.get();
    }
    if (!m_environment.tokenSync) {
        m_environment.tokenSync = &providers::claude::ClaudeTokenSyncService::shared();
    }
    if (!m_environment.activeAccounts) {
        m_environment.activeAccounts = &providers::claude::ClaudeActiveAccountResolver::shared();
    }
    if (!m_environment.sweepGuard) {
        m_environment.sweepGuard = [](base::Instant now) {
            static_cast<void>(system::ChildProcessGuard::shared().startSweepIfDue(now));
        };
    }
    if (!m_environment.appVersion) {
        const QString version = QCoreApplication::applicationVersion();
        // The optional has a value from here on, which refreshHealth() relies on when it
        // dereferences it.
        m_environment.appVersion = version.isEmpty() ? QStringLiteral("unknown") : version;
    }
    if (!m_environment.appPath) {
        m_environment.appPath = QCoreApplication::applicationDirPath();
    }
    if (!m_environment.livePusher) {
        m_environment.livePusher = &sync::LiveActivityPusher::shared();
    }
    if (!m_environment.publishEnvelope) {
        // Has to come after the cloud default above: the lambda copies the pointer as it is made
        // and would otherwise keep a null one.
        m_environment.publishEnvelope =
            [cloud = m_environment.cloud](const sync::MirrorEnvelope& envelope, base::Instant now) {
                return sync::MirrorEnvelope::publish(*cloud, envelope, now);
            };
    }
}

// Learns the computer's name in the background. Until it is done, shareWithOtherDevices() falls
// back on what sync::machineLabel() gives at that moment.
QCoro::Task<> WidgetSnapshotPublisher::fetchMachineLabel()
{
    QPointer<WidgetSnapshotPublisher> self(this);
    // Static, because the suspended coroutine refers to it and may outlast the publisher.
    static system::LinuxDesktopServices* const desktop = new system::LinuxDesktopServices();
    co_await sync::learnMachineLabel(*desktop);
    // `self` is tested first, since reading the member of a destroyed publisher would be invalid.
    // A label set during the wait is kept.
    if (!self || m_environment.machineLabel) {
        co_return;
    }
    m_environment.machineLabel = sync::machineLabel();
}

void WidgetSnapshotPublisher::start(app::AppViewModel& model)
{
    if (m_started) {
        return;
    }
    m_started = true;
    // Before the mirror is made and the signals are connected, as both dereference the cloud
    // pointer.
    resolveEnvironment();
    m_appVM = &model;
    m_mirror = std::make_unique<MirrorPush>(*m_environment.clock, model.preferences(),
                                            *m_environment.cloud, m_environment.publishEnvelope);
    if (!m_environment.machineLabel) {
        static_cast<void>(fetchMachineLabel()); // runs on by itself
    }
    QPointer<WidgetSnapshotPublisher> self(this);
    // The model may ask after the publisher is gone, hence the weak pointer: the answer is then
    // none, just as for an unknown account. Each call reads the clock anew, so the windows fit the
    // moment of asking and not the last pass.
    model.setUsageWindowSource([self,
                                &model](core::ToolID tool,
                                        const std::optional<QString>& account) -> UsageWindowList {
        if (!self) {
            return std::nullopt;
        }
        return usageWindows(tool, account, PublishContext{model, self->m_environment.clock->now()});
    });
    connect(m_environment.cloud, &system::CloudKeyValueStore::changedExternally, this,
            [this](const system::CloudKeyValueStore::Change& change) {
                // A quota violation lists no keys: it may concern any of them.
                handleCloudChange(change.changedKeys,
                                  change.reason !=
                                      system::CloudKeyValueStore::ChangeReason::QuotaViolation);
            });
    // The envelope goes up again as soon as the folder is back, in a pass of its own once the
    // store's look that tells of the return is over.
    connect(m_environment.cloud, &system::CloudKeyValueStore::returned, this, [this] {
        m_mirror->folderReturned(m_environment.clock->now());
        // With `this` as context, the queued pass is dropped if the publisher is destroyed before
        // the event loop gets to it.
        QTimer::singleShot(0, this, [this] { publish(false); });
    });
    // A new reading is written at once, so that the tool server and the widgets agree with the
    // popover; the reload throttle still decides when the widgets redraw.
    connect(&model, &app::AppViewModel::readingsChanged, this, [this] { publish(false); });
    setLiveMode(isLiveRequested(m_environment.clock->now()));
    // This pass is forced and uses up no startup tick, as only timerFired() counts those down.
    m_delayedPass->start(kFirstPassDelay);
    scheduleTimer(std::nullopt);
}

// Can be asked before start(): without a cloud store there is no request, and the clock exists
// from construction on.
bool WidgetSnapshotPublisher::isLiveRequested(base::Instant now)
{
    const std::optional<double> raw =
        m_environment.cloud ? m_environment.cloud->doubleValue(kLiveRequestKey) : std::nullopt;
    // The phone's stamp comes from the sync folder: anything but a finite number is no request.
    if (!raw || !std::isfinite(*raw)) {
        // Forgets the cut as well, so the same stamp turning up again later counts as newly seen
        // and gets a fresh limit.
        m_liveRequest.reset();
        return false;
    }
    // A request further ahead than an hour is cut to an hour from when it was first seen, so a
    // stuck or hostile stamp cannot keep live mode on for good.
    if (!m_liveRequest || m_liveRequest->raw != *raw) {
        // Compared by the raw stamp, as the stored end may have been cut. For example, a stamp of
        // 9000 first seen at 1000 ends at 4600; asked again at 3000, the same stamp still ends at
        // 4600 and not at 6600. Only a different stamp is measured anew.
        const base::Instant requested = base::Instant::fromSecondsSince1970(*raw);
        m_liveRequest = LiveRequest{*raw, std::min(requested, now + kLongestLiveRequest)};
    }
    return m_liveRequest->until > now;
}

// A listed change that lacks the live key is ignored. Otherwise the request is read again, a pass
// runs at once and the timer starts over, so a switch to live mode need not wait out a 60 s
// interval.
void WidgetSnapshotPublisher::handleCloudChange(const QStringList& keys, bool listed)
{
    if (listed && !keys.contains(kLiveRequestKey)) {
        return;
    }
    const bool live = isLiveRequested(m_environment.clock->now());
    setLiveMode(live);
    publish(false);
    scheduleTimer(live);
}

void WidgetSnapshotPublisher::setLiveMode(bool on)
{
    // Linux has no process activity to hold: live mode only sets the rhythm.
    m_liveMode = on;
}

// Replaces whatever wait is running. A caller that has just read the request passes the result;
// std::nullopt makes this read it itself.
void WidgetSnapshotPublisher::scheduleTimer(std::optional<bool> liveMode)
{
    m_timer->cancel();
    const bool live = liveMode ? *liveMode : isLiveRequested(m_environment.clock->now());
    // The startup interval wins even over live mode. With two ticks the timer waits 20 s, fires
    // with one left, waits 20 s again, fires with none left and from then on waits 60 s, or 30 s
    // in live mode.
    const double interval = m_startupFastPublishesRemaining > 0 ? kStartupInterval
                            : live                              ? kLiveInterval
                                                                : kInterval;
    m_armedInterval = interval;
    m_timer->start(interval);
}

std::optional<double> WidgetSnapshotPublisher::armedInterval() const
{
    // The stored interval is not cleared when the timer fires, so the task itself has to say
    // whether it is still waiting.
    return m_timer->isWaiting() ? m_armedInterval : std::nullopt;
}

// The tick is counted before scheduleTimer() picks the next interval; the other way round there
// would be one more 20 s wait. Arming comes after the pass, so the interval runs from its end.
void WidgetSnapshotPublisher::timerFired()
{
    if (m_startupFastPublishesRemaining > 0) {
        --m_startupFastPublishesRemaining;
    }
    const bool live = isLiveRequested(m_environment.clock->now());
    setLiveMode(live);
    publish(false);
    scheduleTimer(live);
}

void WidgetSnapshotPublisher::publish(bool force)
{
    app::AppViewModel* model = m_appVM.data();
    if (!model) {
        return;
    }
    base::Clock& clock = *m_environment.clock;
    // Ahead of the payload, because the chores change the model, such as by dropping expired reset
    // mutes.
    runChores(*model, clock.now());

    // One instant serves all the builders below, so records and boards of a payload agree on the
    // time.
    const PublishContext context{*model, clock.now()};
    WidgetPayload payload;
    payload.tools = toolSnapshots(context);
    payload.sparklines = sparklines(context);
    // Needs the finished tool records, and the primary sparkline below needs both the sparklines
    // and these IDs; keep the order.
    payload.enabledToolIDs = enabledToolIDs(context, payload.tools);
    payload.updatedAt = clock.now();
    payload.primarySparklineToolID =
        primarySparklineToolID(payload.sparklines, payload.enabledToolIDs);
    payload.dashboards = dashboards(context);
    payload.showRemaining = context.showRemaining();
    static_cast<void>(payload.write()); // logs its own failures; the pass goes on

    // Follows the failure counter on each pass: one or two failed writes in a row stay silent, the
    // third raises the flag, and a count back under three lowers it.
    setHasContainerPermissionIssue(WidgetPayload::consecutiveWriteFailures() >=
                                   kContainerIssueAfter);
    bool firstRealData = false;
    // Happens once per run, on the first payload with a connected tool. It forces a reload past
    // the throttle and starts the wait for the self-heal; a later disconnect does not reset it.
    if (!m_hasPublishedRealData &&
        std::any_of(payload.tools.begin(), payload.tools.end(),
                    [](const WidgetToolSnapshot& record) { return record.isConnected; })) {
        m_hasPublishedRealData = true;
        m_firstRealDataAt = clock.now();
        firstRealData = true;
    }
    // After the write, so that widgets told to redraw can find the new payload.
    reloadTimelinesIfDue(payload, force || firstRealData);
    selfHealWidgetsIfDue();
    shareWithOtherDevices(*model, payload);
    Q_EMIT published(payload);
}

void WidgetSnapshotPublisher::shareWithOtherDevices(const app::AppViewModel& model,
                                                    const WidgetPayload& payload)
{
    const base::Instant now = m_environment.clock->now();
    QList<QString> toolOrder;
    for (const core::ToolID tool : model.toolOrder()) {
        toolOrder.append(core::toRaw(tool));
    }
    const PublishContext context{model, now};
    providers::claude::ClaudeTokenSyncService& tokenSync = *m_environment.tokenSync;
    const CompanionCards::CardContext cards{
        model.preferences(),
        model.accountPreferences(),
        now,
        base::Calendar(),
        [&tokenSync](const QString& folder) { return tokenSync.remotes(folder); },
        [](const QString& persistenceKey) {
            // A key without contributors gives an empty list, since value() returns a default-made
            // one for a key it does not hold.
            QList<QString> names;
            for (const history::DailyUsageHistorySyncService::Contributor& contributor :
                 history::DailyUsageHistorySyncService::shared().contributorsByKey().value(
                     persistenceKey)) {
                names.append(contributor.label);
            }
            return names;
        },
        &providers::hermes::HermesUsageStore::shared().month(),
    };
    // The request is read afresh: it may have ended since the last tick.
    const MirrorPush::Inputs inputs{
        payload, toolOrder, accountKeys(context, tokenSync), isLiveRequested(now), &model, &cards};
    // `inputs` carries the address of `cards`, a local of this method, so it must not be kept
    // beyond this call.
    m_mirror->push(inputs, m_environment.machineLabel.value_or(sync::machineLabel()));
    // Asked only once the service is past its warm-up: that records the tools connected here.
    const QPointer<app::AppViewModel> appVM = m_appVM;
    // The callback holds the model weakly because it may be asked later; with the model gone it
    // reports no tools.
    const sync::OtherMacAccountsService::LocalPass local{
        payload,
        [appVM] { return appVM ? appVM->publishConnectedTools() : QSet<QString>(); },
        inputs.accountKeys,
        m_environment.machineLabel.value_or(sync::machineLabel()),
    };
    model.otherMacs().refresh(local, now);
    m_environment.livePusher->pushUpdate(payload, now);
    // No sign-in is staged for the phone; what an earlier version staged goes.
    sync::DirectFetchExporter::shared().removeStagedTokens();
}

void WidgetSnapshotPublisher::runChores(app::AppViewModel& model, base::Instant now)
{
    if (m_environment.resetNotifier) {
        QList<const core::ToolProvider*> providers;
        for (const core::ToolProvider* provider : model.allProviders()) {
            providers.append(provider);
        }
        // The notifier judges every tool but Codex here; Codex reports its own resets.
        m_environment.resetNotifier->observeProviders(providers);
    }
    // Calling an empty std::function throws, so this counts on resolveEnvironment() having
    // installed the default.
    m_environment.sweepGuard(now);
    // The ultra-compact label shows the tools that rose lately; nothing else reads the rises.
    if (model.isUltraCompactMenuBar()) {
        activity::ActiveProviderTracker::shared().record(model.activityReadings(now), now);
    }
    model.expireResetMutes(m_environment.clock->now());
    // Lists just the extra accounts; the main one is not among them.
    QList<providers::claude::ClaudeActiveAccountResolver::AccountFolder> folders;
    for (const providers::secondary::SecondaryClaudeAccountVM* vm : model.secondaryClaudeVMs()) {
        folders.append({vm->account().id, vm->account().configDir});
    }
    static_cast<void>(m_environment.activeAccounts->refresh(folders, now)); // runs on by itself
    publishTokenUsage(model);
}

// Collects the accounts that have token data and leaves out the others. The list is published even
// when it is empty.
void WidgetSnapshotPublisher::publishTokenUsage(const app::AppViewModel& model)
{
    using LocalAccount = providers::claude::ClaudeTokenSyncService::LocalAccount;
    QList<LocalAccount> accounts;
    if (const providers::claude::ClaudeUsageViewModel* claude = model.claudeVM()) {
        if (claude->tokenData()) {
            // The primary folder is the one the Claude view model reads: ~/.claude, whatever
            // CLAUDE_CONFIG_DIR says. A folder that names is an extra account once found, below.
            accounts.append({claude->configDir(), true, *claude->tokenData(), {}});
        }
    }
    for (const providers::secondary::SecondaryClaudeAccountVM* vm : model.secondaryClaudeVMs()) {
        if (vm->tokenData()) {
            // The marks let other computers on the very same login recognise this one.
            accounts.append({vm->account().configDir, false, *vm->tokenData(),
                             vm->loginMarkState().published()});
        }
    }
    m_environment.tokenSync->publish(accounts);
}

// Reloads at most every 120 s unless forced: then if the signature changed, or after 3600 s even
// without a change. The first call has no earlier reload and counts as due.
void WidgetSnapshotPublisher::reloadTimelinesIfDue(const WidgetPayload& payload, bool force)
{
    const base::Instant now = m_environment.clock->now();
    const QString signature = reloadSignature(payload);
    const double elapsed =
        m_lastReloadAt ? now - *m_lastReloadAt : std::numeric_limits<double>::max();
    const bool due = elapsed >= kMinReloadSpacing &&
                     (!m_lastReloadSignature || signature != *m_lastReloadSignature ||
                      elapsed >= kReloadHeartbeat);
    if (!force && !due) {
        return;
    }
    // Recorded only when a reload happens. After a reload at 0 s, a change seen at 60 s is held
    // back but still differs from the stored signature at 120 s, and so is not lost. A forced
    // reload restarts the spacing too.
    m_lastReloadSignature = signature;
    m_lastReloadAt = now;
    m_environment.widgetCenter->reloadAllTimelines();
}

void WidgetSnapshotPublisher::selfHealWidgetsIfDue()
{
    // Checked only within a pass. With the first real data at 2 s and timer passes at 20, 40 and
    // 100 s, the one at 100 s is the first to qualify, unless another trigger brings a pass after
    // 62 s.
    if (m_didAttemptWidgetSelfHeal || !m_firstRealDataAt ||
        m_environment.clock->now() - *m_firstRealDataAt < kSelfHealAfter) {
        return;
    }
    // Set before the coroutine starts, so passes that run while it waits for the widget host do
    // not start a second one.
    m_didAttemptWidgetSelfHeal = true;
    static_cast<void>(selfHeal()); // runs on by itself
}

QCoro::Task<> WidgetSnapshotPublisher::selfHeal()
{
    QPointer<WidgetSnapshotPublisher> self(this);
    co_await refreshHealth();
    if (!self) {
        co_return;
    }
    const WidgetHealth::Case diagnosis = m_health.healthCase;
    if (diagnosis == WidgetHealth::Case::ExtensionNeverRan ||
        diagnosis == WidgetHealth::Case::ExtensionNotRefreshing) {
        // Goes past the throttle and leaves its records untouched, so the next regular reload is
        // not put off.
        m_environment.widgetCenter->reloadAllTimelines();
    }
}

// Resolves the environment itself, so the health can be asked for before start().
QCoro::Task<> WidgetSnapshotPublisher::refreshHealth()
{
    resolveEnvironment();
    QPointer<WidgetSnapshotPublisher> self(this);
    const QList<system::PlacedWidget> placed = co_await m_environment.widgetCenter->placedWidgets();
    if (!self) {
        co_return;
    }
    // Loaded after the wait, so the report is as recent as the host's answer. A missing report is
    // passed on as none for the diagnosis to judge.
    const std::optional<WidgetSelfReport> report = WidgetSelfReport::load();
    setHealth(WidgetHealth::diagnose(static_cast<int>(placed.size()), report,
                                     *m_environment.appVersion, *m_environment.appPath,
                                     m_environment.clock->now()));
}

// The forced pass writes the file anew and reloads the timelines. That pass needs a live model:
// before start() the file would be deleted and not rewritten.
void WidgetSnapshotPublisher::repairWidgets()
{
    WidgetPayload::removeFile();
    m_delayedPass->start(kRepairDelay);
}

// An unchanged diagnosis is neither logged nor signalled. The member is set before the signal, so
// slots that call health() see the new value.
void WidgetSnapshotPublisher::setHealth(const WidgetHealth& health)
{
    if (m_health == health) {
        return;
    }
    m_health = health;
    qCInfo(lcPublisher).noquote() << health.logLine();
    Q_EMIT healthChanged();
}

// Called on every pass, so the comparison keeps the signal to real changes.
void WidgetSnapshotPublisher::setHasContainerPermissionIssue(bool issue)
{
    if (m_hasContainerPermissionIssue == issue) {
        return;
    }
    m_hasContainerPermissionIssue = issue;
    Q_EMIT hasContainerPermissionIssueChanged();
}

} // namespace quillmere::widgets::publisher
