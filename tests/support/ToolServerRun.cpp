#include "support/ToolServerRun.h"

#include "support/TestPaths.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace quillmere::testing {

namespace {
// A guard against a hung server, never a wait for time: a sanitizer build on a loaded machine
// can take many seconds just to start.
constexpr int kPatienceMs = 60'000;
} // namespace

ToolServerRun runToolServer(const QByteArray& input)
{
    QProcess server;
    server.setProgram(binaryFile(QStringLiteral("quillmere")));
    server.setArguments({QStringLiteral("--mcp")});
    server.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    server.start();
    ToolServerRun run;
    if (!server.waitForStarted(kPatienceMs)) {
        return run;
    }
    server.write(input);
    server.closeWriteChannel();
    run.finished = server.waitForFinished(kPatienceMs);
    run.normalExit = server.exitStatus() == QProcess::NormalExit;
    run.exitCode = server.exitCode();
    run.standardOutput = server.readAllStandardOutput();
    run.standardError = server.readAllStandardError();
    return run;
}

} // namespace quillmere::testing
