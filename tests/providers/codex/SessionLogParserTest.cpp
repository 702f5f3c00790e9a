/*
 * Drives a parser against a rollout in a temporary home with a clock moved by hand, and checks
 * which passes publish a result and which only return one. The fixture writes running token
 * totals, counts the parser's two signals and pumps the Qt event loop for work that ends in the
 * background. Each test writes its rollout, makes a parser, connects the recorder and attaches the
 * continuation before it starts or refreshes, so no signal is emitted unseen.
 */
#include "providers/codex/SessionLogParser.h"

#include "base/Clock.h"
#include "support/DayFixedNow.h"
#include "support/Patience.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

class SessionLogParserTest : public ::testing::Test {
protected:
    SessionLogParserTest()
    {
        // The names follow the manual clock's local date, so the rollout is today's in whatever
        // time zone the machine uses. Month and day are padded: March 5, 2026 gives 2026/03/05.
        const QDate today = m_clock.now().toDateTime().toLocalTime().date();
        m_dayFolder = QStringLiteral(".codex/sessions/%1/%2/%3")
                          .arg(today.year())
                          .arg(today.month(), 2, 10, QLatin1Char('0'))
                          .arg(today.day(), 2, 10, QLatin1Char('0'));
        m_rollout =
            m_dayFolder + QStringLiteral("/rollout-%1-a.jsonl").arg(today.toString(Qt::ISODate));
    }

    void writeTokens(qint64 output)
    {
        // The count is a running total: after 7 and then 9 the file holds two lines, and the
        // expected figure is 9, not 16.
        const QByteArray line =
            R"({"timestamp":")" + m_clock.now().toIso8601().toUtf8() +
            R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"output_tokens":)" +
            QByteArray::number(output) + "}}}}\n";
        // Rollouts only grow.
        QFile file(m_home.file(m_rollout));
        // An ASSERT in a helper returns from the helper alone, so the calling test runs on after a
        // failure here.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(line);
        // The buffer must reach the file before its time is set; a write made later, on close,
        // would put the real time back.
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(
            file.setFileTime(m_clock.now().toDateTime(), QFileDevice::FileModificationTime));
    }

    void record(SessionLogParser& parser)
    {
        // The parser is sender and context in one, so the connections end with it, before the
        // fixture members the lambdas write to.
        QObject::connect(&parser, &SessionLogParser::resultPublished, &parser,
                         [this](const SessionParseResult& result) { m_published.append(result); });
        QObject::connect(&parser, &SessionLogParser::streamFinished, &parser,
                         [this] { ++m_finished; });
    }

    // Lets the background archive seed and its pass finish; the deadline only guards a hang.
    void settle(qsizetype expected)
    {
        const QDeadlineTimer guard(quillmere::testing::kPatienceMs);
        while (m_published.size() < expected && !guard.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // One more round after the expected count, so that a surplus pass already due shows up as
        // a wrong size.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    std::unique_ptr<SessionLogParser> makeParser()
    {
        return std::make_unique<SessionLogParser>(m_home.file(QStringLiteral(".codex")),
                                                  QStringList(), m_clock,
                                                  m_home.file(QStringLiteral("cache")));
    }

    const QStringList m_noFolders; // a temporary into a coroutine dies twice with g++ 12
    QList<SessionParseResult> m_published;
    int m_finished = 0;
    QString m_dayFolder;
    QString m_rollout;
    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock{quillmere::testing::kDayFixedNow};
};

TEST_F(SessionLogParserTest, StartsPublishesSeedsAndStops)
{
    writeTokens(7);
    std::unique_ptr<SessionLogParser> parser = makeParser();
    record(*parser);
    parser->attachContinuation();
    QCoro::waitFor(parser->start());
    // At least one, since the seed's pass may already have published while start() was awaited.
    ASSERT_GE(m_published.size(), 1);
    EXPECT_EQ(m_published.first().sessionData.todayTokens.output, 7);
    settle(2); // the seed's own pass
    EXPECT_EQ(m_published.size(), 2);
    // The roots and today's day folder are watched.
    EXPECT_TRUE(parser->watchedFolders().contains(m_home.file(m_dayFolder)));
    parser->stop();
    EXPECT_EQ(m_finished, 1);
    EXPECT_FALSE(parser->isStarted());
    parser->stop(); // harmless twice
    EXPECT_EQ(m_finished, 1);
}

TEST_F(SessionLogParserTest, AnEventWithinFiveSecondsIsAnsweredByOneTrailingPass)
{
    writeTokens(7);
    std::unique_ptr<SessionLogParser> parser = makeParser();
    record(*parser);
    parser->attachContinuation();
    // Not started, so no real folder event interferes: the events below are the only ones.
    QCoro::waitFor(parser->refresh());

    // The refresh ran at 0 s and the events come at 3 s; 4.5 s is still silent and the pass comes
    // at 5 s. The spacing runs from the last pass, not from the event.
    m_clock.advance(3.0);
    writeTokens(9);
    QCoro::waitFor(parser->handleFileSystemEvent());
    QCoro::waitFor(parser->handleFileSystemEvent()); // a burst still asks for one pass
    EXPECT_TRUE(m_published.isEmpty());
    m_clock.advance(1.5);
    EXPECT_TRUE(m_published.isEmpty());
    m_clock.advance(0.5); // five seconds after the last pass
    settle(1);
    ASSERT_EQ(m_published.size(), 1);
    EXPECT_EQ(m_published.last().sessionData.todayTokens.output, 9);

    // The clock stands at 11 s, six after the trailing pass. The event publishes even though the
    // rollout still holds 9.
    m_clock.advance(6.0);
    QCoro::waitFor(parser->handleFileSystemEvent()); // past the spacing: a pass at once
    EXPECT_EQ(m_published.size(), 2);
}

TEST_F(SessionLogParserTest, RefreshReturnsAResultWithoutPublishing)
{
    writeTokens(3);
    std::unique_ptr<SessionLogParser> parser = makeParser();
    record(*parser);
    parser->attachContinuation();
    const SessionParseResult result = QCoro::waitFor(parser->refresh());
    EXPECT_EQ(result.sessionData.todayTokens.output, 3);
    EXPECT_TRUE(m_published.isEmpty());
    const SessionParseResult same =
        QCoro::waitFor(parser->updateAdditionalDirectories(m_noFolders));
    EXPECT_EQ(same.sessionData.todayTokens.output, 3);
    EXPECT_TRUE(m_published.isEmpty());
    EXPECT_EQ(parser->sessionRoots().size(), 2);
}

} // namespace
} // namespace quillmere::providers::codex
