/*
 * Drives a timeline runner with a hand-moved clock and a scripted queue of payload reads, then
 * looks at the entry it shows, the number of timelines it asked for and the self reports it wrote.
 * A test fills the queue first, since the first use of the runner creates and starts it and so
 * takes the first read. After that, moving the clock or calling for a reload brings the next read.
 * The last test leaves the runner aside and sends a report through the real writer and back from
 * disk.
 */
#include "widgets/extension/WidgetTimelineRunner.h"

#include "base/Clock.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "widgets/extension/ExtensionFixtures.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace quillmere::widgets::extension {
namespace {

using ReadStatus = WidgetStore::ReadStatus;

// A runner over a clock set to kNow and a payload file played by `reads`: each read takes the
// front one, the last one stays.
class WidgetTimelineRunnerTest : public ::testing::Test {
protected:
    // Built on first use so that a test can fill `reads` beforehand; calling front() on an empty
    // deque is undefined. The kind counts only in the call that creates the runner, later calls
    // return the same one.
    WidgetTimelineRunner& runner(WidgetKind kind = WidgetKind::Focus)
    {
        if (!m_runner) {
            m_runner = std::make_unique<WidgetTimelineRunner>(
                m_clock, kind, QJsonObject(),
                [this] {
                    // A copy, because pop_front() below destroys the element it came from.
                    const auto read = reads.front();
                    // Keeping the last read lets a test reload more often than it has reads: the
                    // final result simply repeats.
                    if (reads.size() > 1) {
                        reads.pop_front();
                    }
                    return read;
                },
                [this](const WidgetSelfReport& report) { reports.push_back(report); });
            m_runner->start();
        }
        return *m_runner;
    }
    void advance(double seconds)
    {
        // The clock moves first, then the event loop gets a turn, so that work which became due is
        // done before the test looks at the result.
        m_clock.advance(seconds);
        QCoreApplication::processEvents();
    }
    // Goes through runner(), so it also starts the runner if nothing has yet. An absent title
    // means the widget draws its figures instead of a message.
    std::optional<QString> shownTitle()
    {
        const std::optional<WidgetMessage> message = entryMessage(runner().currentEntry());
        return message ? std::optional(message->title) : std::nullopt;
    }

    std::deque<std::pair<WidgetPayload, ReadStatus>> reads;
    std::vector<WidgetSelfReport> reports;
    base::ManualClock m_clock{kNow};
    // Declared last and so destroyed first, while the queue and the report list its callbacks
    // reach through `this` still exist.
    std::unique_ptr<WidgetTimelineRunner> m_runner;
};

const WidgetToolSnapshot kRunnerClaude = record(QStringLiteral("claude"), std::nullopt, 40);

TEST_F(WidgetTimelineRunnerTest, AFreshPayloadIsAskedForAgainAfterTenMinutes)
{
    // The third argument is the payload's age in seconds. At 60 it turns stale only after another
    // 1740, well past the reload at 600, so nothing but the reload is measured here.
    reads = {{payloadOf({kRunnerClaude}, std::nullopt, 60), ReadStatus::Ok}};
    EXPECT_EQ(runner().timelineRequests(), 1);
    advance(599);
    EXPECT_EQ(runner().timelineRequests(), 1);
    advance(1);
    EXPECT_EQ(runner().timelineRequests(), 2);
}

TEST_F(WidgetTimelineRunnerTest, AnEmptyPayloadIsAskedForAgainAfterTwoMinutes)
{
    reads = {{WidgetPayload::empty(), ReadStatus::Missing}};
    runner();
    advance(119);
    EXPECT_EQ(runner().timelineRequests(), 1);
    advance(1);
    EXPECT_EQ(runner().timelineRequests(), 2);
}

TEST_F(WidgetTimelineRunnerTest, TurnsStaleAtThirtyMinutesWithoutAReload)
{
    // At 1500 s old the payload has 300 s left before the 1800 s limit, while the reload is 600 s
    // away. The message must therefore come from an entry already in the first timeline, which the
    // unchanged count of 1 confirms.
    reads = {{payloadOf({kRunnerClaude}, std::nullopt, 1500), ReadStatus::Ok}};
    EXPECT_EQ(shownTitle(), std::nullopt);
    advance(299);
    EXPECT_EQ(shownTitle(), std::nullopt);
    advance(1);
    EXPECT_EQ(shownTitle(), QStringLiteral("Open Quillmere"));
    EXPECT_EQ(runner().timelineRequests(), 1);
}

TEST_F(WidgetTimelineRunnerTest, ReloadReadsAgainAtOnce)
{
    // The second payload has no tools, so its timeline reloads after 120 s where the first would
    // have waited 600. The third request at 120 s shows which of the two is in force, and reads
    // the second payload again.
    reads = {{payloadOf({kRunnerClaude}, std::nullopt, 60), ReadStatus::Ok},
             {payloadOf({}, std::nullopt, 0), ReadStatus::Ok}};
    runner();
    runner().reloadTimeline();
    EXPECT_EQ(runner().timelineRequests(), 2);
    EXPECT_EQ(shownTitle(), QStringLiteral("No providers connected"));
    // The new timeline's own reload, not the old one's.
    advance(120);
    EXPECT_EQ(runner().timelineRequests(), 3);
}

TEST_F(WidgetTimelineRunnerTest, WritesOneSelfReportPerTimeline)
{
    reads = {{payloadOf({kRunnerClaude}, std::nullopt, 60), ReadStatus::Ok}};
    runner();
    // Stops the test when there is no report, since front() below needs one.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.front().kind, QStringLiteral("focus"));
    EXPECT_EQ(reports.front().payloadReadStatus, QStringLiteral("ok"));
    EXPECT_EQ(reports.front().payloadUpdatedAt, kNow - 60);
    EXPECT_EQ(reports.front().resolvedToolID, QStringLiteral("claude"));
    advance(600);
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(WidgetTimelineRunnerTest, FailedReadReportsWithoutPayloadDate)
{
    reads = {{WidgetPayload::empty(), ReadStatus::Missing}};
    runner();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.front().payloadReadStatus, QStringLiteral("missing"));
    // The empty payload carries the distant past as its update time; the report leaves the date
    // out instead of passing that on.
    EXPECT_FALSE(reports.front().payloadUpdatedAt);
    EXPECT_FALSE(reports.front().resolvedToolID);
}

struct FailedReadCase {
    const char* name;
    ReadStatus status;
    const char* title;
};

// A read that fails after a good one shows its own message at once, not the last figures, and
// the file is tried again two minutes later.
const FailedReadCase kFailedReadCases[] = {
    {"DecodeFailed", ReadStatus::DecodeFailed, "Widget data unreadable"},
    {"Unreadable", ReadStatus::Unreadable, "Can't read widget data"},
    {"NoContainer", ReadStatus::NoContainer, "Can't read widget data"},
    {"Missing", ReadStatus::Missing, "Waiting for Quillmere"},
};

// The runner fixture is already a GoogleTest fixture, so the row is added as a second base, giving
// the test both runner() and GetParam().
class WidgetTimelineRunnerFailedReadTest : public WidgetTimelineRunnerTest,
                                           public ::quillmere::testing::TableRow<FailedReadCase> {};

TABLE_TEST_P(WidgetTimelineRunnerFailedReadTest, ShowsTheReadsMessageInsteadOfTheLastFigures)
{
    const FailedReadCase& c = GetParam();
    reads = {{payloadOf({kRunnerClaude}, std::nullopt, 60), ReadStatus::Ok},
             {WidgetPayload::empty(), c.status}};
    runner();
    // Proves that figures were on show before the failure; without it the test could pass on a
    // runner that never drew any.
    EXPECT_EQ(shownTitle(), std::nullopt);
    runner().reloadTimeline();
    EXPECT_EQ(shownTitle(), QString::fromUtf8(c.title));
    EXPECT_EQ(runner().currentEntry().readStatus, c.status);
    // The entry must hold the empty payload of the failed read, not the good one from before.
    EXPECT_EQ(runner().currentEntry().payload->updatedAt, base::Instant::distantPast());
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports.back().payloadReadStatus, WidgetStore::toRaw(c.status));
    advance(119);
    // Two requests so far, the start and the explicit reload. The 120 s count from that reload.
    EXPECT_EQ(runner().timelineRequests(), 2);
    advance(1);
    EXPECT_EQ(runner().timelineRequests(), 3);
}

INSTANTIATE_TABLE(Cases, WidgetTimelineRunnerFailedReadTest, kFailedReadCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(WidgetTimelineRunnerTest, AGoodReadAfterAFailedOneShowsTheFiguresAgain)
{
    // One read for each step: start, first reload, second reload. The failure in the middle must
    // leave nothing behind that hides the third payload.
    reads = {{payloadOf({kRunnerClaude}, std::nullopt, 60), ReadStatus::Ok},
             {WidgetPayload::empty(), ReadStatus::DecodeFailed},
             {payloadOf({kRunnerClaude}, std::nullopt, 0), ReadStatus::Ok}};
    runner();
    runner().reloadTimeline();
    EXPECT_EQ(shownTitle(), QStringLiteral("Widget data unreadable"));
    runner().reloadTimeline();
    EXPECT_EQ(shownTitle(), std::nullopt);
}

TEST(WidgetSelfReportWriterTest, NamesThisProgramAndLeavesTheReportNextToThePayload)
{
    // Has to come before the write and last until the report is loaded, so that both use the same
    // temporary home.
    const quillmere::testing::TempHome home;
    WidgetSelfReport report;
    report.recordedAt = kNow;
    report.kind = QStringLiteral("dashboard");
    report.payloadReadStatus = QStringLiteral("missing");
    // The first call returns the writer, the second runs it. Version and path are not set in the
    // report above, so the values checked below are filled in by the writer.
    WidgetTimelineRunner::selfReportWriter()(report);
    const std::optional<WidgetSelfReport> written = WidgetSelfReport::load();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->kind, QStringLiteral("dashboard"));
    EXPECT_EQ(written->bundleVersion, QStringLiteral(QUILLMERE_VERSION));
    EXPECT_EQ(written->bundlePath, QCoreApplication::applicationFilePath());
    EXPECT_FALSE(written->payloadUpdatedAt);
}

} // namespace
} // namespace quillmere::widgets::extension
