#pragma once

#include "app/ApplicationDelegate.h"
#include "providers/common/ProviderResetNotifier.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace quillmere::base {
class Preferences;
}
namespace quillmere::system {
class UserNotificationCenter;
}

namespace quillmere::app {

class AppViewModel;
class SettledMemoryRelease;

// The application object: it owns the one AppViewModel for the run and the delegate, runs the
// one-time preference migrations when made, and runs the launch task once. Main thread.
class QuillmereApp : public QObject {
    Q_OBJECT

public:
    // `preferences` and `notices` must outlive the object. Runs the migrations and makes `notices`
    // the center the program's own alerts go to; starts nothing.
    QuillmereApp(base::Preferences& preferences, system::UserNotificationCenter& notices,
                 QObject* parent = nullptr);
    ~QuillmereApp() override;

    // Made on first use and kept for the run.
    AppViewModel& appViewModel();
    ApplicationDelegate& delegate() { return m_delegate; }
    // The program's one limit-reset notifier, fed by the tool view models.
    providers::ProviderResetNotifier& resetNotifier() { return m_resetNotifier; }

    // Once per object: starts the model, hands it to the delegate and starts the long-lived
    // services in their order.
    QCoro::Task<> performLaunch();
    // Whether the desktop shows the tray icon; set before the launch (default: it does).
    void setTrayAvailable(bool available) { m_trayAvailable = available; }

    // Whether the launch opens the pinned window: when it was open at the last quit, and always
    // without a tray, where nothing else would show the readings.
    static bool opensPinnedWindowAtLaunch(bool trayAvailable, const base::Preferences& preferences);

    // Once per installation: an installation that existed before provider icons were the
    // default keeps them off unless the user chose.
    static void migrateProviderLabelDefaults(base::Preferences& preferences);

private:
    QCoro::Task<> presentAfterPause();

    base::Preferences& m_preferences;
    system::UserNotificationCenter& m_notices;
    ApplicationDelegate m_delegate;
    // Declared before the view models that hold a pointer to it.
    providers::ProviderResetNotifier m_resetNotifier;
    std::unique_ptr<AppViewModel> m_appViewModel;
    std::unique_ptr<SettledMemoryRelease> m_memoryRelease; // made by the launch
    bool m_launched = false;
    bool m_trayAvailable = true;
};

} // namespace quillmere::app
