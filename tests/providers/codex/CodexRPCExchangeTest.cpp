/*
 * Tests the line-based JSON exchange with the app server: matching replies to requests by id,
 * joining split output, skipping lines that are no reply, and ending requests on an error or a
 * close. The fixture starts a real child just to keep the exchange open, while the tests pass in
 * the output themselves. Each test gets a new exchange whose requests are numbered from 1, which
 * is why the fixed ids in the replies fit.
 */
#include "providers/codex/CodexRPCExchange.h"

#include "base/Clock.h"
#include "support/TableTest.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

using Kind = CodexServiceError::Kind;

// An exchange with a silent child that only waits for its input to end; the test plays the
// app server by handing output lines in by hand.
class CodexRPCExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CodexServiceError error;
        m_exchange = CodexRPCExchange::start(QStringLiteral("/bin/cat"), {}, {}, &error);
        ASSERT_TRUE(m_exchange);
        // cat echoes our requests back; they carry "method" and so are never taken as replies.
    }
    void TearDown() override
    {
        // gtest runs TearDown even when the assertion in SetUp failed, so the exchange can be null
        // here. The clock moves only by hand, so whatever the close still waits for on it comes
        // due with the advance.
        if (m_exchange) {
            m_exchange->close(0, m_clock);
            m_clock.advance(1);
        }
    }

    QCoro::Task<CodexRPCReply> send()
    {
        // Named: g++ 12 mishandles temporaries passed to a coroutine's by-value parameters.
        const QString method = QStringLiteral("m");
        const QJsonObject params;
        return m_exchange->request(method, params);
    }

    // Declared before the exchange so that it is destroyed after it, as close is handed this
    // clock.
    base::ManualClock m_clock;
    std::unique_ptr<CodexRPCExchange> m_exchange;
};

TEST_F(CodexRPCExchangeTest, TwoRepliesInOneChunkAreBothDelivered)
{
    QCoro::Task<CodexRPCReply> first = send();
    QCoro::Task<CodexRPCReply> second = send();
    // The replies come in reverse order, so they have to be matched by id and not by turn.
    m_exchange->handleOutput(R"({"id":2,"result":"b"})"
                             "\n"
                             R"({"id":1,"result":"a"})"
                             "\n");
    EXPECT_EQ(QCoro::waitFor(first).result, QJsonValue(QStringLiteral("a")));
    EXPECT_EQ(QCoro::waitFor(second).result, QJsonValue(QStringLiteral("b")));
}

TEST_F(CodexRPCExchangeTest, ASplitReplyIsDeliveredOnceItsLineEnds)
{
    QCoro::Task<CodexRPCReply> reply = send();
    // Together the two pieces are a complete JSON object, yet nothing is delivered before the
    // newline, which is what ends a message.
    m_exchange->handleOutput(R"({"id":1,"res)");
    m_exchange->handleOutput(R"(ult":{"x":1}})");
    EXPECT_FALSE(reply.isReady());
    m_exchange->handleOutput("\n");
    EXPECT_EQ(QCoro::waitFor(reply).result, QJsonValue(QJsonObject{{QStringLiteral("x"), 1}}));
}

struct IgnoredLineCase {
    const char* name;
    const char* line;
};

// Each of these must leave request 1 waiting. The server's own request also has id 1 and is told
// apart by its method; 1.5 must not be cut to 1, nor the text "1" be read as a number.
const IgnoredLineCase kIgnoredLines[] = {
    {"Notification", R"({"jsonrpc":"2.0","method":"turn/started","params":{}})"},
    {"ServerRequest", R"({"jsonrpc":"2.0","id":1,"method":"approve","params":{}})"},
    {"UnknownId", R"({"id":7,"result":{}})"},
    {"NotJson", "Loading model…"},
    {"IdAsText", R"({"id":"1","result":{}})"},
    {"FractionalId", R"({"id":1.5,"result":{}})"},
    {"NoId", R"({"result":{}})"},
    {"Array", "[1,2]"},
};

class CodexRPCIgnoredLineTest : public CodexRPCExchangeTest,
                                public ::quillmere::testing::TableRow<IgnoredLineCase> {};

TABLE_TEST_P(CodexRPCIgnoredLineTest, LeavesTheRequestWaiting)
{
    QCoro::Task<CodexRPCReply> reply = send();
    m_exchange->handleOutput(QByteArray(GetParam().line) + '\n');
    EXPECT_FALSE(reply.isReady());
    // The real reply still gets through, so the skipped line neither used up the request nor
    // stopped the reading.
    m_exchange->handleOutput(R"({"id":1,"result":true})"
                             "\n");
    EXPECT_EQ(QCoro::waitFor(reply).result, QJsonValue(true));
}

INSTANTIATE_TABLE(Cases, CodexRPCIgnoredLineTest, kIgnoredLines,
                  [](const auto& c) { return std::string(c.param.name); });

struct ErrorReplyCase {
    const char* name;
    const char* line;
    qint64 code;
    const char* message;
};

// An error member ends the request even when it is malformed: a missing code becomes 0 and a
// missing message the fixed sentence. If a result is there as well, the error counts.
const ErrorReplyCase kErrorReplies[] = {
    {"Plain", R"({"id":1,"error":{"code":-32600,"message":"401 Unauthorized"}})", -32600,
     "401 Unauthorized"},
    {"ErrorWinsOverResult", R"({"id":1,"result":{},"error":{"code":5,"message":"no"}})", 5, "no"},
    {"NoCode", R"({"id":1,"error":{"message":"broken"}})", 0, "broken"},
    {"NoMessage", R"({"id":1,"error":{"code":9}})", 9,
     "The app server sent an error without a code or a message."},
    {"NotAnObject", R"({"id":1,"error":"bad"})", 0,
     "The app server sent an error without a code or a message."},
};

class CodexRPCErrorReplyTest : public CodexRPCExchangeTest,
                               public ::quillmere::testing::TableRow<ErrorReplyCase> {};

TABLE_TEST_P(CodexRPCErrorReplyTest, FailsTheRequestAtOnce)
{
    QCoro::Task<CodexRPCReply> reply = send();
    m_exchange->handleOutput(QByteArray(GetParam().line) + '\n');
    const CodexRPCReply outcome = QCoro::waitFor(reply);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error,
              CodexServiceError::rpcError(GetParam().code, QString::fromUtf8(GetParam().message)));
}

INSTANTIATE_TABLE(Cases, CodexRPCErrorReplyTest, kErrorReplies,
                  [](const auto& c) { return std::string(c.param.name); });

TEST_F(CodexRPCExchangeTest, AnEndlessLineIsDroppedAndTheNextOneStillReads)
{
    QCoro::Task<CodexRPCReply> reply = send();
    // This is 4194305 bytes, one more than 4 MiB, without a newline. An unfinished line of that
    // size is thrown away and does not go on growing in memory.
    m_exchange->handleOutput(QByteArray(4 * 1024 * 1024 + 1, 'x'));
    // Had the junk been kept, this would continue it instead of starting a line.
    m_exchange->handleOutput(R"({"id":1,"result":1})"
                             "\n");
    EXPECT_EQ(QCoro::waitFor(reply).result, QJsonValue(1));
}

TEST_F(CodexRPCExchangeTest, NullResultReadsAsAbsent)
{
    QCoro::Task<CodexRPCReply> reply = send();
    // A null result is a success without a value, so code that looks at the result must test for
    // undefined and not for null.
    m_exchange->handleOutput(R"({"id":1,"result":null})"
                             "\n");
    const CodexRPCReply outcome = QCoro::waitFor(reply);
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(outcome.result.isUndefined());
}

TEST_F(CodexRPCExchangeTest, ClosingFailsWaitingAndLaterRequests)
{
    QCoro::Task<CodexRPCReply> waiting = send();
    m_exchange->close(0, m_clock);
    // The request made after the close fails as well; it does not wait for a child that is gone.
    // TearDown then closes again, so close has to bear being called twice.
    EXPECT_EQ(QCoro::waitFor(waiting).error, CodexServiceError::of(Kind::NotRunning));
    EXPECT_EQ(QCoro::waitFor(send()).error, CodexServiceError::of(Kind::NotRunning));
}

TEST(CodexRPCExchangeStartTest, AProgramThatCannotStartIsASpawnFailure)
{
    QTemporaryDir dir;
    CodexServiceError error;
    // The temporary folder is empty, so the path names no file. The null pointer signals the
    // failure and the out parameter gives the reason.
    const std::unique_ptr<CodexRPCExchange> exchange =
        CodexRPCExchange::start(dir.filePath(QStringLiteral("missing")), {}, {}, &error);
    EXPECT_FALSE(exchange);
    EXPECT_EQ(error.kind, Kind::ProcessSpawnFailed);
    EXPECT_TRUE(error.text().startsWith(QStringLiteral("Failed to spawn codex: Could not start")))
        << error.text().toStdString();
}

} // namespace
} // namespace quillmere::providers::codex
