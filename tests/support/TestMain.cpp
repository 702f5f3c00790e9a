#include "base/Preferences.h"
#include "base/SerialExecutor.h"
#include "support/CrashReport.h"
#include "support/FrameStepAnimations.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A window a test closed, or an object it let go with deleteLater(), is deleted only when an
// event loop next runs: in the next test, whose loop would deliver the object's queued events
// while the services it reads died with the ended test's fixture. Deleted as each test ends.
class DeleteWhatTheTestLetGo : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// The shared preferences store takes its file from the configuration folder the first time it is
// used. Bound here, it never follows the first test's temporary home, which it would write into
// again after that test had removed it.
void bindSharedPreferences(const QTemporaryDir& home)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    quillmere::base::Preferences::shared();
    if (wasSet) {
        qputenv("XDG_CONFIG_HOME", saved);
    } else {
        qunsetenv("XDG_CONFIG_HOME");
    }
}

} // namespace

// Every test program runs inside a QApplication on the offscreen platform, so views can be
// rendered and coroutines driven by the event loop without a display.
int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // As in the program: the web sign-in module, loaded later, needs the shared GL context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Outlives the application, whose shared preferences store saves into it as it goes.
    const QTemporaryDir sharedHome;
    QApplication app(argc, argv);
    // Animations move by frames, not by the time a busy machine lets pass between two looks.
    quillmere::testing::FrameStepAnimations animations;
    animations.install();
    bindSharedPreferences(sharedHome);
    ::testing::InitGoogleTest(&argc, argv);
    quillmere::testing::installCrashReport();
    ::testing::UnitTest::GetInstance()->listeners().Append(new DeleteWhatTheTestLetGo);
    const int status = RUN_ALL_TESTS();
    // As in the program: services' threads finish before the application goes.
    quillmere::base::SerialExecutor::waitForAllIdle();
    return status;
}
