#include "base/SerialExecutor.h"
#include "support/CrashReport.h"

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// Every test program runs inside a QApplication on the offscreen platform, so views can be
// rendered and coroutines driven by the event loop without a display.
int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // As in the program: the web sign-in module, loaded later, needs the shared GL context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    quillmere::testing::installCrashReport();
    const int status = RUN_ALL_TESTS();
    // As in the program: services' threads finish before the application goes.
    quillmere::base::SerialExecutor::waitForAllIdle();
    return status;
}
