/*
 * Runs the tool server as a separate process and checks what an agent would see: reply lines, exit
 * code and error output. A test first puts a payload, nothing, or something unreadable where the
 * readings file belongs, then passes its whole input to converse(), which returns the parsed
 * replies and leaves the exit code and error output in the fixture. That order matters, because
 * the process runs from start to end inside converse().
 */
#include "agents/ToolServer.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/ToolServerRun.h"
#include "widgets/contract/WidgetPayload.h"
#include "widgets/contract/WidgetStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

namespace quillmere::agents {
namespace {

// Starts the built program with --mcp and talks to it over pipes, as an agent does.
class ToolServerProcessTest : public ::testing::Test {
protected:
    // Stores one connected and enabled account through the payload's own write(), so the test does
    // not need to know the file's format.
    void writePayload() const
    {
        widgets::WidgetPayload payload;
        // Uses the real clock because the started process does too; a fixed past time would make
        // the answer stale.
        payload.updatedAt = base::Instant::fromSecondsSince1970(
            static_cast<double>(QDateTime::currentSecsSinceEpoch()));
        widgets::WidgetToolSnapshot claude;
        claude.toolID = QStringLiteral("claude");
        claude.displayName = QStringLiteral("Claude");
        claude.compactLabel = QStringLiteral("CL1");
        claude.isConnected = true;
        // Has two decimals on purpose: the answer rounds to one, so 42.25 must come back as 42.3.
        claude.usagePercent = 42.25;
        claude.windows = QList<widgets::WidgetUsageWindow>{
            {QStringLiteral("weekly"), QStringLiteral("Week"), 42.25, std::nullopt, 604800.0}};
        payload.tools = {claude};
        // Being connected is not enough for an account to be answered; its id must be listed here
        // as well.
        payload.enabledToolIDs = {QStringLiteral("claude")};
        ASSERT_TRUE(payload.write());
    }

    // Sends `input`, closes the agent's end and collects every reply line.
    QList<QJsonObject> converse(const QByteArray& input)
    {
        const quillmere::testing::ToolServerRun run = quillmere::testing::runToolServer(input);
        EXPECT_TRUE(run.finished);
        EXPECT_TRUE(run.normalExit);
        // Kept in the fixture because the return value is taken by the replies; callers check it
        // afterwards.
        m_exitCode = run.exitCode;
        m_standardError = run.standardError;
        QList<QJsonObject> replies;
        const QByteArray& output = run.standardOutput;
        // Output that does not end in a line feed would mean that the last reply was cut off.
        EXPECT_TRUE(output.isEmpty() || output.endsWith('\n'));
        // Splitting "a\n" gives "a" and an empty piece, which the check below drops.
        for (const QByteArray& line : output.split('\n')) {
            if (!line.isEmpty()) {
                // A line that is not a JSON object becomes an empty object but still counts, so
                // stray output shows up in the number of replies.
                replies.append(QJsonDocument::fromJson(line).object());
            }
        }
        return replies;
    }

    quillmere::testing::TempHome m_home;
    // Begins at a value no test expects, so a check for 0 cannot pass before converse() has run.
    int m_exitCode = -1;
    QByteArray m_standardError;
};

TEST_F(ToolServerProcessTest, AnswersAnAgentSessionOverPipes)
{
    writePayload();
    // The handshake comes first and its requests use up the earlier ids; the call appended here
    // has id 3 and is answered last.
    const QList<QJsonObject> replies = converse(
        quillmere::testing::kAgentHandshake +
        QByteArray(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_limits",)"
                   R"("arguments":{"provider":"claude"}}})"
                   "\n"));
    EXPECT_EQ(m_exitCode, 0);
    EXPECT_TRUE(m_standardError.isEmpty()) << m_standardError.constData();
    // Stops on a wrong count, because the lines below index into the list.
    ASSERT_EQ(replies.size(), 3);
    EXPECT_EQ(replies.at(0).value(QLatin1StringView("id")).toInt(), 1);
    const QJsonObject serverInfo = replies.at(0)
                                       .value(QLatin1StringView("result"))
                                       .toObject()
                                       .value(QLatin1StringView("serverInfo"))
                                       .toObject();
    EXPECT_EQ(serverInfo.value(QLatin1StringView("version")).toString(),
              QStringLiteral(QUILLMERE_VERSION));
    EXPECT_EQ(replies.at(1)
                  .value(QLatin1StringView("result"))
                  .toObject()
                  .value(QLatin1StringView("tools"))
                  .toArray()
                  .size(),
              3);
    const QJsonObject answer = replies.at(2)
                                   .value(QLatin1StringView("result"))
                                   .toObject()
                                   .value(QLatin1StringView("structuredContent"))
                                   .toObject();
    // In Qt, a missing key or an index past the end gives an undefined value that converts to an
    // empty array or object. A broken answer therefore ends as 0 in the comparison below and does
    // not crash the test.
    const QJsonObject window = answer.value(QLatin1StringView("accounts"))
                                   .toArray()
                                   .at(0)
                                   .toObject()
                                   .value(QLatin1StringView("windows"))
                                   .toArray()
                                   .at(0)
                                   .toObject();
    EXPECT_EQ(window.value(QLatin1StringView("usedPercent")).toDouble(), 42.3);
    EXPECT_FALSE(answer.value(QLatin1StringView("stale")).toBool());
}

TEST_F(ToolServerProcessTest, WithoutAPayloadSaysThereAreNoReadings)
{
    // The request has no line feed; the end of the input completes it.
    const QList<QJsonObject> replies =
        converse(R"({"id":1,"method":"tools/call","params":{"name":"get_pace"}})");
    // A tool that cannot answer is reported inside a reply, so the process still ends normally.
    EXPECT_EQ(m_exitCode, 0);
    EXPECT_TRUE(m_standardError.isEmpty());
    ASSERT_EQ(replies.size(), 1);
    EXPECT_TRUE(replies.at(0)
                    .value(QLatin1StringView("result"))
                    .toObject()
                    .value(QLatin1StringView("isError"))
                    .toBool());
}

// The text of a tool call's error result.
QString errorText(const QJsonObject& reply)
{
    // Also checks the error flag, so a normal answer with the same text would fail.
    const QJsonObject result = reply.value(QLatin1StringView("result")).toObject();
    EXPECT_TRUE(result.value(QLatin1StringView("isError")).toBool());
    return result.value(QLatin1StringView("content"))
        .toArray()
        .at(0)
        .toObject()
        .value(QLatin1StringView("text"))
        .toString();
}

// Where the payload file should be, something that must not be read whole or waited on. Each
// session must end by itself once its input is closed (converse() waits a bounded time).
struct HostileFileCase {
    // `make` puts the obstacle at the payload's path before the server starts.
    const char* name;
    std::function<void(const QString& path)> make;
    const char* errorText;
};

const HostileFileCase kHostileFileCases[] = {
    {"FifoWithoutWriter",
     [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
     "Quillmere's readings file is not a regular file, so it was not read. Open Quillmere to "
     "write it again, then ask again."},
    {"SixHundredMegabytes",
     [](const QString& path) {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         // 600 << 20 is 629'145'600 bytes, far beyond the 16 MB named in the message.
         ASSERT_TRUE(file.resize(600LL << 20)); // sparse: takes no disk space
     },
     "Quillmere's readings file is larger than 16 MB, so it was not read. Open Quillmere to "
     "write it again, then ask again."},
};

// The first base supplies converse() and its results, the second supplies the table row through
// GetParam().
class ToolServerHostileFileTest : public ToolServerProcessTest,
                                  public ::quillmere::testing::TableRow<HostileFileCase> {};

TABLE_TEST_P(ToolServerHostileFileTest, RefusesItAndServesTheNextRequests)
{
    const std::optional<QString> path = widgets::WidgetStore::payloadFileURL();
    ASSERT_TRUE(path);
    // No payload has been written in this test, so the folder may not exist yet, and neither
    // mkfifo() nor QFile would create it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(*path).absolutePath()));
    GetParam().make(*path);
    // The ping after the refused call shows that the refusal ends neither the loop nor the
    // process.
    const QList<QJsonObject> replies =
        converse(R"({"id":1,"method":"tools/call","params":{"name":"get_limits"}})"
                 "\n"
                 R"({"id":2,"method":"ping"})"
                 "\n");
    EXPECT_EQ(m_exitCode, 0);
    ASSERT_EQ(replies.size(), 2);
    EXPECT_EQ(errorText(replies.at(0)), QString::fromUtf8(GetParam().errorText));
    EXPECT_EQ(replies.at(1).value(QLatin1StringView("id")).toInt(), 2);
    EXPECT_TRUE(replies.at(1).contains(QLatin1StringView("result")));
}

INSTANTIATE_TABLE(Cases, ToolServerHostileFileTest, kHostileFileCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::agents
