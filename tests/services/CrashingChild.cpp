// A program that installs the crash recorder into the folder it is given and then crashes, so
// that a test can read back the record a real crash leaves.
#include "base/Memory.h"
#include "services/CrashRecorder.h"

#include <QCoreApplication>

#include <cstring>

namespace {

// A real fault, which the sanitizers would otherwise stop at first.
__attribute__((no_sanitize("address", "undefined"), noinline)) void crash()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 42;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        return 2;
    }
    // As the programs start: no core file, and the recorder must still write its record.
    quillmere::base::turnOffCoreDumps();
    const quillmere::services::CrashRecorder::Identity identity{
        QStringLiteral("com.quillmere.app"), QStringLiteral("quillmere"), QStringLiteral("6.2.0"),
        QStringLiteral("620"), QStringLiteral("Test OS")};
    if (!quillmere::services::CrashRecorder::install(QString::fromLocal8Bit(argv[1]), identity)) {
        return 3;
    }
    if (argc > 2 && std::strcmp(argv[2], "--exit") == 0) {
        quillmere::services::CrashRecorder::uninstall();
        return 0;
    }
    crash();
    return 0;
}
