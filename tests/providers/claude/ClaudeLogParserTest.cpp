#include "providers/claude/ClaudeLogParser.h"

#include "base/Clock.h"
#include "providers/claude/ColdParseGate.h"
#include "support/DayFixedNow.h"
#include "support/Patience.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::providers::claude {
namespace {

class ClaudeLogParserTest : public ::testing::Test {
protected:
    // A reply of 7 output tokens, written now by the parser's clock.
    void writeTranscript()
    {
        const QByteArray line =
            R"({"type":"assistant","timestamp":")" + m_clock.now().toIso8601().toUtf8() +
            R"(","message":{"model":"claude-opus-4-5","usage":{"output_tokens":7}}})"
            "\n";
        QFile file(m_home.write(QStringLiteral(".claude/projects/p/s.jsonl"), line));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(m_clock.now().toDateTime(), QFileDevice::FileModificationTime));
    }

    // Every result the parser publishes, in order.
    void record(ClaudeLogParser& parser)
    {
        QObject::connect(&parser, &ClaudeLogParser::resultPublished, &parser,
                         [this](const ParseResult& result) { m_published.append(result); });
        QObject::connect(&parser, &ClaudeLogParser::streamFinished, &parser,
                         [this] { ++m_finished; });
    }

    // Lets the background archive seed finish (it takes the gate, then may publish once), so a
    // test counts only what its own calls publish. The deadline only guards against a hang.
    void settle()
    {
        const QDeadlineTimer guard(quillmere::testing::kPatienceMs);
        int quietRounds = 0;
        qsizetype seen = m_published.size();
        while (quietRounds < 10 && !guard.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            const bool quiet = !ColdParseGate::shared().isBusy() && m_published.size() == seen;
            quietRounds = quiet ? quietRounds + 1 : 0;
            seen = m_published.size();
        }
    }

    QList<ParseResult> m_published;
    int m_finished = 0;
    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock{quillmere::testing::kDayFixedNow};
};

TEST_F(ClaudeLogParserTest, PublishesOnStartAndFinishesTheStreamOnStop)
{
    writeTranscript();
    ClaudeLogParser parser(m_clock);
    record(parser);
    parser.attachContinuation();
    QCoro::waitFor(parser.start());
    // The archive seed may publish again once it is done: the start's own result comes first.
    ASSERT_GE(m_published.size(), 1);
    EXPECT_EQ(m_published.first().todayTokens.outputTokens, 7);
    // The archive seed starts in the background and may hold the gate for a moment after the
    // parse: both must hand it back (the deadline only guards against a hang).
    const QDeadlineTimer guard(quillmere::testing::kPatienceMs);
    while (ColdParseGate::shared().isBusy() && !guard.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_FALSE(ColdParseGate::shared().isBusy());
    EXPECT_EQ(parser.pollingInterval(), 60.0);
    parser.stop();
    parser.stop();
    EXPECT_EQ(m_finished, 1);
}

TEST_F(ClaudeLogParserTest, EventsWithinFiveSecondsOfAParseAreSkipped)
{
    writeTranscript();
    ClaudeLogParser parser(m_clock);
    parser.attachContinuation();
    record(parser);
    QCoro::waitFor(parser.start());
    settle();
    const qsizetype before = m_published.size();
    m_clock.setNow(m_clock.now() + 1);
    QCoro::waitFor(parser.parseAndPublish());
    EXPECT_EQ(m_published.size(), before);
    m_clock.setNow(m_clock.now() + 5);
    QCoro::waitFor(parser.parseAndPublish());
    EXPECT_GE(m_published.size(), before + 1);
    parser.stop();
}

TEST_F(ClaudeLogParserTest, WarmRestartWaitsForNoGate)
{
    writeTranscript();
    ClaudeLogParser parser(m_clock);
    QCoro::waitFor(parser.start());
    parser.stop();
    QCoro::waitFor(ColdParseGate::shared().acquire()); // another full read holds the gate
    parser.attachContinuation();
    record(parser);
    QCoro::waitFor(parser.start());
    EXPECT_EQ(m_published.size(), 1);
    ColdParseGate::shared().release();
    parser.stop();
}

TEST_F(ClaudeLogParserTest, DeletedWhileSeedingHandsTheGateBack)
{
    // Transcripts last changed 60 days ago: the archive seed reads each of them, one per turn
    // of the event loop.
    const QDateTime old = m_clock.now().toDateTime().addDays(-60);
    for (int index = 0; index < 40; ++index) {
        const QString path = m_home.write(
            QStringLiteral(".claude/projects/p/old-%1.jsonl").arg(index),
            R"({"type":"assistant","timestamp":")" + old.toString(Qt::ISODateWithMs).toUtf8() +
                R"(","message":{"model":"claude-opus-4-5","usage":{"output_tokens":7}}})"
                "\n");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(old, QFileDevice::FileModificationTime);
    }
    // The gate is the process's: background reads of earlier tests hand it back first (the
    // deadline only guards against a hang).
    const QDeadlineTimer guard(quillmere::testing::kPatienceMs);
    while (ColdParseGate::shared().isBusy() && !guard.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    auto parser = std::make_unique<ClaudeLogParser>(m_clock);
    record(*parser);
    parser->attachContinuation();
    QCoro::waitFor(parser->start());
    const qsizetype published = m_published.size();
    // One pass of the event loop at a time until the seed holds the gate; once it is done it
    // publishes again.
    while (!ColdParseGate::shared().isBusy() && m_published.size() == published &&
           !guard.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    if (!ColdParseGate::shared().isBusy()) {
        GTEST_SKIP() << "the seed ended before the test could delete its parser";
    }
    parser.reset(); // at quit: the seed resumes into its guard, not into the freed parser
    while (ColdParseGate::shared().isBusy() && !guard.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_FALSE(ColdParseGate::shared().isBusy());
}

TEST_F(ClaudeLogParserTest, MissingFolderPollsEveryFiveMinutes)
{
    ClaudeLogParser parser(m_clock);
    parser.attachContinuation();
    record(parser);
    QCoro::waitFor(parser.start());
    ASSERT_GE(m_published.size(), 1);
    for (const ParseResult& result : std::as_const(m_published)) {
        EXPECT_EQ(result, ParseResult());
    }
    EXPECT_EQ(parser.pollingInterval(), 300.0);
    parser.stop();
}

} // namespace
} // namespace quillmere::providers::claude
