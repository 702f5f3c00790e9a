#pragma once

#include "app/ApplicationDelegate.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::app {

class AppViewModel;

// The application object: it owns the one AppViewModel for the run and the delegate, runs the
// one-time preference migrations when made, and runs the launch task once. Main thread.
class QuillmereApp : public QObject {
    Q_OBJECT

public:
    // `preferences` must outlive the object. Runs the migrations; starts nothing.
    explicit QuillmereApp(base::Preferences& preferences, QObject* parent = nullptr);
    ~QuillmereApp() override;

    // Made on first use and kept for the run.
    AppViewModel& appViewModel();
    ApplicationDelegate& delegate() { return m_delegate; }

    // Once per object: starts the model and hands it to the delegate.
    QCoro::Task<> performLaunch();

    // Once per installation: an installation that existed before provider icons were the
    // default keeps them off unless the user chose.
    static void migrateProviderLabelDefaults(base::Preferences& preferences);

private:
    base::Preferences& m_preferences;
    ApplicationDelegate m_delegate;
    std::unique_ptr<AppViewModel> m_appViewModel;
    bool m_launched = false;
};

} // namespace quillmere::app
