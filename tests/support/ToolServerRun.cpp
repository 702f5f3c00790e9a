/*
 * Runs the server program once as a child process, feeds it the whole input and collects its
 * output and exit state, blocking the caller meanwhile.
 */
#include "support/ToolServerRun.h"

#include "support/Patience.h"
#include "support/TestPaths.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace quillmere::testing {

ToolServerRun runToolServer(const QByteArray& input)
{
    return runToolServer(input, binaryFile(QStringLiteral("quillmere")));
}

ToolServerRun runToolServer(const QByteArray& input, const QString& program)
{
    QProcess server;
    server.setProgram(program);
    server.setArguments({QStringLiteral("--mcp")});
    server.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    server.start();
    ToolServerRun run;
    // A program that did not start leaves the defaults: finished false, exit code -1, no output.
    if (!server.waitForStarted(kPatienceMs)) {
        return run;
    }
    server.write(input);
    // Ends the server's standard input once the written bytes are through; a server reading to the
    // end of its input would otherwise wait on.
    server.closeWriteChannel();
    run.finished = server.waitForFinished(kPatienceMs);
    run.normalExit = server.exitStatus() == QProcess::NormalExit;
    run.exitCode = server.exitCode();
    run.standardOutput = server.readAllStandardOutput();
    run.standardError = server.readAllStandardError();
    return run;
}

} // namespace quillmere::testing
