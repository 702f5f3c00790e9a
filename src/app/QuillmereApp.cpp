/*
 * Holds the program together: the constructor hooks shared services up to this object,
 * appViewModel() builds the model at its first call, and performLaunch() brings everything up
 * once. Launch first waits for widget recovery and the key index, then starts the model, hands it
 * to the URL delegate, the settings window and the sync services, and ends in presentAfterPause().
 * This object can be destroyed during a wait, so a guarded pointer to it is tested before the
 * steps that follow one.
 */
#include "app/QuillmereApp.h"

#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountPreferences.h"
#include "activity/ActivityBackfillService.h"
#include "activity/ActivityEngine.h"
#include "activity/ActivityWindowController.h"
#include "app/GenericProviders.h"
#include "app/HermesPricing.h"
#include "app/HotkeyToggle.h"
#include "app/SettledMemoryRelease.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/RefreshCompanion.h"
#include "core/ToolProvider.h"
#include "core/UsageSnapshotStore.h"
#include "history/DailyUsageHistorySyncService.h"
#include "model/AppViewModel.h"
#include "platform/PowerBudget.h"
#include "platform/SystemEventCoordinator.h"
#include "providers/claude/credentials/ClaudeDailyHistoryBackfillService.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/hermes/HermesUsageStore.h"
#include "providers/keys/APIKeyring.h"
#include "services/AppUpdater.h"
#include "services/GlobalHotkeyService.h"
#include "sync/CloudSyncService.h"
#include "sync/OtherMacAccountsService.h"
#include "system/NotificationDiagnosticsService.h"
#include "ui/menubar/NotchController.h"
#include "ui/onboarding/HowItWorksPresenter.h"
#include "ui/onboarding/NotificationOnboardingPresenter.h"
#include "ui/onboarding/OnboardingPresenter.h"
#include "ui/onboarding/PostUpdateCoordinator.h"
#include "ui/popover/PinnedWindowController.h"
#include "ui/settings/SettingsWindowController.h"
#include "ui/settings/system/AccountPane.h"
#include "widgets/publisher/WidgetSnapshotPublisher.h"

#include <QPointer>
#include <QSet>

namespace quillmere::app {

namespace {

const QString kProviderLabelDefaults = QStringLiteral("QM.providerLabelDefaults.v1");
const QString kOnboardingCompleted = QStringLiteral("QM.onboardingCompleted.v1");
const QString kPinnedWindowOpen = QStringLiteral("QM.pinnedWindow.open");
constexpr double kPresentationPause = 0.6; // seconds after launch before any window shows

// Called from the constructor's initializer list. The environment carries the address of
// `preferences`, so that object must outlive the notifier made with it.
providers::ProviderResetNotifier::Environment
resetNotifierEnvironment(base::Preferences& preferences)
{
    providers::ProviderResetNotifier::Environment environment;
    environment.preferences = &preferences;
    environment.accountPreferences = &accounts::AccountPreferences::shared();
    environment.diagnostics = &system::NotificationDiagnosticsService::shared();
    environment.clock = &base::Clock::system();
    return environment;
}

} // namespace

QuillmereApp::QuillmereApp(base::Preferences& preferences, system::UserNotificationCenter& notices,
                           QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_notices(notices)
    , m_resetNotifier(resetNotifierEnvironment(preferences))
{
    // Comes before the constructor ends, and so before appViewModel() can build a model that would
    // read the old defaults.
    migrateProviderLabelDefaults(m_preferences);
    // Hermes Agent's month shows in the Claude and Codex tabs: read it as they refresh.
    providers::hermes::HermesUsage::setPricing(hermesPricing());
    // Registered after the prices are set, so a refresh started through it finds them in place.
    core::setRefreshCompanion(
        [] { return providers::hermes::HermesUsageStore::shared().refresh(); });
    ui::settings::AccountPane::setActivityOpener(
        [] { activity::ActivityWindowController::shared().show(); });
    system::NotificationDiagnosticsService& diagnostics =
        system::NotificationDiagnosticsService::shared();
    diagnostics.setNotificationCenter(&m_notices);
    // While onboarding is still to come, its notifications page asks; a provider alert does not.
    diagnostics.onboardingAsksFirst = [] {
        return ui::onboarding::OnboardingPresenter::shared().isPending();
    };
}

QuillmereApp::~QuillmereApp()
{
    // The diagnostics service is shared and can outlive this object, so its pointer to the
    // notification center is taken back here. The question about onboarding gets an answer of
    // false instead of an empty function, which keeps it callable.
    system::NotificationDiagnosticsService& diagnostics =
        system::NotificationDiagnosticsService::shared();
    diagnostics.setNotificationCenter(nullptr);
    diagnostics.onboardingAsksFirst = [] { return false; };
}

AppViewModel& QuillmereApp::appViewModel()
{
    // The first caller builds the model and later ones get the same object. Building does not
    // start it; performLaunch() does that.
    if (!m_appViewModel) {
        AppViewModel::Environment environment;
        environment.preferences = &m_preferences;
        std::vector<std::unique_ptr<core::ToolProvider>> providers = makeToolProviders(
            genericProviderEnvironment(platform::SystemEventCoordinator::shared(),
                                       platform::PowerBudget::shared(),
                                       system::NotificationDiagnosticsService::shared()),
            &m_resetNotifier);
        // Runs before the vector is moved into the model. The move transfers only the owning
        // pointers and the providers stay at their addresses, so the guarded pointer taken here
        // stays valid.
        for (const auto& provider : providers) {
            if (auto* codex =
                    dynamic_cast<providers::codex::CodexUsageViewModel*>(provider.get())) {
                QPointer<providers::codex::CodexUsageViewModel> model(codex);
                environment.codexDisplayMode =
                    [model]() -> std::optional<providers::codex::CodexDisplayMode> {
                    return model ? std::optional(model->displayMode()) : std::nullopt;
                };
                environment.codexRightColumn =
                    [model]() -> std::optional<providers::codex::CodexDisplayMode> {
                    // rightDisplayMode() is optional itself, so an empty answer means either that
                    // the model is gone or that it has no right-hand mode.
                    return model ? model->rightDisplayMode() : std::nullopt;
                };
            }
        }
        environment.startWidgetPublisher = [](AppViewModel& model) {
            widgets::publisher::WidgetSnapshotPublisher::shared().start(model);
        };
        environment.publishWidgets = [] {
            widgets::publisher::WidgetSnapshotPublisher::shared().publish(true);
        };
        m_appViewModel = std::make_unique<AppViewModel>(std::move(providers), environment);
    }
    return *m_appViewModel;
}

bool QuillmereApp::opensPinnedWindowAtLaunch(bool trayAvailable,
                                             const base::Preferences& preferences)
{
    // Without a tray the answer is true whatever is stored. With a tray it follows the stored
    // value, and a key that was never set gives false.
    return !trayAvailable || preferences.boolValue(kPinnedWindowOpen).value_or(false);
}

QCoro::Task<> QuillmereApp::performLaunch()
{
    if (m_launched) {
        co_return;
    }
    // Set before the first wait, so a second call made while this one is suspended returns at
    // once.
    m_launched = true;
    QPointer<QuillmereApp> self(this);
    co_await ui::onboarding::PostUpdateCoordinator::shared().prepareWidgetRecovery();
    if (!self) {
        co_return;
    }
    // The key providers' isConfigured() reads which keys are saved from this index.
    co_await providers::keys::APIKeyring::shared().loadIndex();
    if (!self) {
        co_return;
    }
    AppViewModel& model = appViewModel();
    // Handed over before the model starts, so a publisher started by the model already has the
    // notifier.
    widgets::publisher::WidgetSnapshotPublisher::shared().setResetNotifier(&m_resetNotifier);
    model.start();
    m_memoryRelease = std::make_unique<SettledMemoryRelease>(model, base::Clock::system());
    // The replay needs a model to handle the URLs, so the hand-over comes first, and the model has
    // been started by then.
    m_delegate.setAppViewModel(&model);
    m_delegate.replayPendingURLs();

    ui::settings::SettingsWindowController& settings =
        ui::settings::SettingsWindowController::shared();
    settings.setAppViewModel(&model);
    settings.setUpdater(&services::AppUpdater::shared());
    // Connected even while the shortcut is disabled, so one registered later needs no further
    // wiring. With `this` as the context, the connection ends with this object.
    connect(&services::GlobalHotkeyService::shared(), &services::GlobalHotkeyService::pressed, this,
            &toggleFromHotkey);
    if (services::GlobalHotkeyService::shared().isEnabled()) {
        services::GlobalHotkeyService::shared().registerHotKey();
    }
    // The tray owns the section router: it routes from its first label on.
    sync::CloudSyncService::shared().refresh();
    sync::UsageSnapshotStore::shared().refresh();
    // The callbacks below are stored in shared services that can outlive the model, so they hold
    // it weakly.
    QPointer<AppViewModel> weakModel(&model);
    history::DailyUsageHistorySyncService& dailySync =
        history::DailyUsageHistorySyncService::shared();
    dailySync.accountTags = [weakModel] {
        return weakModel ? weakModel->dailyHistoryAccountTags()
                         : QMap<QString, history::DailyUsageHistory::AccountTag>();
    };
    // An empty optional and an empty set are different answers here: the first says the model is
    // gone, the second that it has no local slots.
    dailySync.localAccountSlots = [weakModel] {
        return weakModel ? std::optional<QSet<QString>>(weakModel->dailyHistoryAccountSlots())
                         : std::nullopt;
    };
    // Called only once both callbacks are in place, so a sync that begins here can use them.
    dailySync.evaluate(); // from here on it follows its switch and the sync folder itself
    providers::claude::ClaudeTokenSyncService::shared().start();
    sync::OtherMacAccountsService& otherMacs = sync::OtherMacAccountsService::shared();
    otherMacs.onAccountsChanged = [weakModel] {
        if (weakModel) {
            weakModel->otherMacAccountsDidChange();
        }
    };
    // Started after its callback is set, so a change found straight away still reaches the model.
    otherMacs.start();
    activity::ActivityEngine::shared().importIfDue();
    activity::ActivityBackfillService::startIfNeeded();
    providers::claude::ClaudeDailyHistoryBackfillService::runIfNeeded(
        model.accountDiscovery().claudeAccounts());
    m_delegate.observeWakeForActivity();
    ui::onboarding::OnboardingAppViewModelHolder::shared().appVM = &model;
    // The font scale is seeded before the pinned window can be shown below, so the window opens
    // with it.
    ui::popover::PinnedWindowController::seedPinnedFontScale(m_preferences);
    if (opensPinnedWindowAtLaunch(m_trayAvailable, m_preferences)) {
        ui::popover::PinnedWindowController& pinned = ui::popover::PinnedWindowController::shared();
        // A window that opens only because it was left open, with a tray present, comes without
        // this notice.
        if (!m_trayAvailable) {
            pinned.showNoTrayNotice();
        }
        pinned.show(model);
    }
    // Awaited, so performLaunch() finishes only when the presentation steps are through.
    co_await presentAfterPause();
}

QCoro::Task<> QuillmereApp::presentAfterPause()
{
    QPointer<QuillmereApp> self(this);
    // A cancelled pause still presents: the steps after it run all the same.
    co_await base::Clock::system().sleep(kPresentationPause, {});
    if (!self) {
        co_return;
    }
    AppViewModel& model = appViewModel();
    ui::onboarding::OnboardingPresenter& onboarding = ui::onboarding::OnboardingPresenter::shared();
    // A launch with onboarding pending takes this branch alone: the separate notification step and
    // the how-it-works step are left out of it.
    if (onboarding.isPending()) {
        onboarding.presentIfNeeded();
    } else {
        co_await ui::onboarding::NotificationOnboardingPresenter::presentIfNeeded();
        if (!self) {
            co_return;
        }
        // Runs only after the notification step has returned, so the two follow each other.
        ui::onboarding::HowItWorksPresenter::shared().startIfOwed();
    }
    // Both branches arrive here, so the post-update step and the notch are also started on a
    // launch that presents onboarding.
    ui::onboarding::PostUpdateCoordinator::shared().handleLaunch();
    ui::menubar::NotchController::shared().start(model);
}

void QuillmereApp::migrateProviderLabelDefaults(base::Preferences& preferences)
{
    if (preferences.boolValue(kProviderLabelDefaults).value_or(false)) {
        return;
    }
    // The marker is written before the onboarding test, so the migration gets one chance. Someone
    // who has not finished onboarding at this start keeps the defaults, even after finishing it
    // later.
    preferences.setBool(kProviderLabelDefaults, true);
    if (!preferences.boolValue(kOnboardingCompleted).value_or(false)) {
        return;
    }
    for (const QString& key :
         {QStringLiteral("QM.menuBarProviderIcons"), QStringLiteral("QM.popoverProviderIcons")}) {
        // Only a key with no stored value is changed: a stored true stays true, and a missing one
        // becomes false.
        if (!preferences.contains(key)) {
            preferences.setBool(key, false);
        }
    }
}

} // namespace quillmere::app
