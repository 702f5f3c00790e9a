#pragma once

#include "activity/ActivityEngine.h"
#include "activity/ActivityWindowController.h"
#include "base/Calendar.h"
#include "core/ToolID.h"
#include "history/ActivityStore.h"
#include "onboarding/OnboardingFixture.h"
#include "settings/ProviderPaneFixture.h"
#include "system/ReducedMotionWatcher.h"
#include "ui/menubar/NotchController.h"
#include "ui/onboarding/NotificationOnboardingPresenter.h"
#include "ui/popover/PinnedWindowController.h"

#include <QDBusConnection>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::system {
class DesktopServices;
}
namespace quillmere::ui::onboarding {
struct OnboardingEnvironment;
}

namespace quillmere::ui {

// The windows the look test opens.
enum class LookWindow {
    Settings,
    Popover,
    Pinned,       // the pinned window
    Island,       // the island, open on its housing
    Activity,     // the Activity window with a year of days
    YearInReview, // its review of this year
    ShareSheet,   // its share sheet
    OnboardingWelcome,
    OnboardingTools,
    OnboardingReview,        // the tools page reviewing four picked tools
    OnboardingNotifications, // notifications not yet asked for
    OnboardingDone,
    NotificationPermission, // the window that asks for notifications after an update
    WhatsNew,               // the notes of two releases
};

// Selects `tab` in the popover's content, which the island shows too (none: the overview).
void chooseTab(app::AppViewModel& model, std::optional<core::ToolID> tab);

// Opens the look test's windows beyond the settings window and the popover, one at a time, each
// as the program opens it, over the test's model, preferences, clock and desktop. Main thread;
// everything passed in outlives the object.
class LookSwitchWindows {
public:
    // `settle` lets the queued work of the event loop run out.
    LookSwitchWindows(app::AppViewModel& model, base::Preferences& preferences, base::Clock& clock,
                      system::DesktopServices& desktop, std::function<void()> settle);
    ~LookSwitchWindows();

    // Stores twenty days of Claude up to today, five of Codex in May and one of Claude a year
    // back for the Activity windows, and gives the share card a runtime folder of its own.
    void storeActivity();
    // Opens `window`, neither the settings window nor the popover, with its motions and arrivals
    // run out: the pinned window and the island at `tab` (none: the overview), the pinned window
    // as on a desktop without a tray when `withoutTray`. The window to draw; null, with a test
    // failure, when it did not open.
    QWidget* open(LookWindow window, std::optional<core::ToolID> tab, bool withoutTray);
    void close();

private:
    QWidget* openPinned(std::optional<core::ToolID> tab, bool withoutTray);
    QWidget* openIsland(std::optional<core::ToolID> tab);
    QWidget* openActivity(LookWindow window);
    QWidget* openOnboarding(LookWindow window);
    QWidget* openWhatsNew();
    onboarding::OnboardingEnvironment onboardingEnvironment();
    void showToolsInTheTray();
    // Runs every running animation under `window` to its end, a few turns of the event loop.
    void runOutMotions(QWidget& window);

    app::AppViewModel& m_model;
    base::Preferences& m_preferences;
    base::Clock& m_clock;
    system::DesktopServices& m_desktop;
    const std::function<void()> m_settle;
    QTemporaryDir m_folder;
    const base::Calendar m_calendar; // the local one, as the Activity window reads its days
    activity::ActivityStore m_activityStore{m_folder.filePath(QStringLiteral("activity")), m_clock,
                                            m_calendar};
    activity::ActivityEngine m_activityEngine{m_activityStore, m_clock,
                                              m_folder.filePath(QStringLiteral("history"))};
    std::optional<settings::testing::PaneEnvironmentVariable> m_runtime; // the share card's folder
    onboarding::testing::FakeNotificationPermission m_permission;
    system::ReducedMotionWatcher m_motion{QDBusConnection(QStringLiteral("none"))};
    // Declared after what they use, so they close first.
    std::optional<activity::ActivityWindowController> m_activity;
    std::optional<popover::PinnedWindowController> m_pinned;
    std::unique_ptr<menubar::NotchController> m_island;
    std::optional<onboarding::NotificationOnboardingPresenter> m_notificationWindow;
    std::unique_ptr<QWidget> m_window; // an onboarding window or What's New
};

} // namespace quillmere::ui
