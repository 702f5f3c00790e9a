/*
 * Reports finished update cycles and feed comparisons to a health object and checks which feed
 * address it then gives out. Two paths lead to the legacy feed: a fourth failure in a row, or a
 * primary feed that has lagged for two days. An answered cycle ends the first, a comparison in
 * which the primary has caught up ends the second. The start of the lag sits in the preferences,
 * where the tests read it directly, and time moves when a test advances the manual clock. The last
 * tests check the free functions for the summary, the rollout item and the feed scan.
 */
#include "services/UpdateFeedHealth.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "support/TableTest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::services {
namespace {

const QString kPrimary = QStringLiteral("https://quillmere.app/appcast.xml");
const QString kLegacy = QStringLiteral("https://updates.quillmere.app/api/appcast/quillmere");
const QString kInstall = QStringLiteral("INSTALL-1");

class UpdateFeedHealthTest : public ::testing::Test {
protected:
    // Reports `times` failures with the same message. The result of a cycle says whether a feed
    // comparison is due, and a failed one must never ask for it.
    void fail(int times)
    {
        for (int i = 0; i < times; ++i) {
            EXPECT_FALSE(m_health.handleUpdateCycleFinished(UpdateCycleOutcome::failed("offline")));
        }
    }
    std::optional<QString> feed() const { return m_health.currentFeedURLString(kInstall); }

    QTemporaryDir m_folder;
    base::ManualClock m_clock;
    base::Preferences m_preferences{m_folder.filePath(QStringLiteral("preferences.json"))};
    // Members are built in the order they are declared: the preferences need the folder's path,
    // and this object needs the preferences and the clock, so it has to stay last.
    UpdateFeedHealth m_health{m_preferences, m_clock, kPrimary, kLegacy};
};

TEST_F(UpdateFeedHealthTest, ThreeFailuresKeepThePrimaryFeedAndTheFourthSwitches)
{
    // Three failures are still tolerated: no summary and the primary address. The next one makes
    // the count 4, which brings the summary and the legacy address together.
    fail(3);
    EXPECT_EQ(feed(), kPrimary + QStringLiteral("?rid=INSTALL-1"));
    EXPECT_EQ(m_health.summary(), std::nullopt);
    fail(1);
    EXPECT_EQ(feed(), kLegacy + QStringLiteral("?rid=INSTALL-1"));
    EXPECT_EQ(m_health.summary(),
              QStringLiteral("The last 4 update checks failed. offline A proxy or firewall is the "
                             "usual cause: try again, or check Network."));
}

TEST_F(UpdateFeedHealthTest, AnAnsweredCycleResetsTheCountAndTakesThePrimaryBack)
{
    // Five failures are past the limit of three, so the legacy feed is in use when the answer
    // arrives. One answer is enough to go back; the count is not worked off step by step.
    fail(5);
    m_health.handleUpdateCycleFinished(UpdateCycleOutcome::answered());
    EXPECT_EQ(m_health.failureCount(), 0);
    EXPECT_EQ(m_health.lastFeedFailure(), std::nullopt);
    EXPECT_EQ(feed(), kPrimary + QStringLiteral("?rid=INSTALL-1"));
}

TEST_F(UpdateFeedHealthTest, ACycleThatNeverReachedTheFeedChangesNothing)
{
    fail(2);
    // The mark is set by hand, so that a cycle that clears or moves it would show. The count of 2
    // and the last message must stay as well, since such a cycle says nothing about the feed.
    m_preferences.setDate(QStringLiteral("QM.updateFeedBehindSince"), m_clock.now());
    EXPECT_FALSE(m_health.handleUpdateCycleFinished(UpdateCycleOutcome::notReached()));
    EXPECT_EQ(m_health.failureCount(), 2);
    EXPECT_EQ(m_health.lastFeedFailure(), QStringLiteral("offline"));
    EXPECT_EQ(m_preferences.date(QStringLiteral("QM.updateFeedBehindSince")), m_clock.now());
}

TEST_F(UpdateFeedHealthTest, TheComparisonIsDueOnceADay)
{
    EXPECT_TRUE(m_health.handleUpdateCycleFinished(UpdateCycleOutcome::answered()));
    // The day runs from the last time a comparison was due, not from the last answer: the refused
    // cycle at 86399 seconds does not restart it, so one more second makes 86400 and the
    // comparison is due again.
    m_clock.advance(86399);
    EXPECT_FALSE(m_health.handleUpdateCycleFinished(UpdateCycleOutcome::answered()));
    m_clock.advance(1);
    EXPECT_TRUE(m_health.handleUpdateCycleFinished(UpdateCycleOutcome::answered()));
}

TEST_F(UpdateFeedHealthTest, ALagActsAfterTwoDaysAndEndsWhenThePrimaryCatchesUp)
{
    // The arguments are the primary, legacy and installed builds. The primary lists 120 while the
    // legacy feed has 125, newer than the installed 118, so the lag starts now.
    m_health.compareFeeds(120, 125, 118);
    const base::Instant seen = m_clock.now();
    EXPECT_EQ(m_preferences.date(QStringLiteral("QM.updateFeedBehindSince")), seen);
    m_clock.advance(172799);
    // A repeated comparison with the same lag keeps the first mark. Moving it would restart the
    // two days at each daily comparison, and the legacy feed would never be used.
    m_health.compareFeeds(120, 125, 118);
    EXPECT_EQ(m_preferences.date(QStringLiteral("QM.updateFeedBehindSince")), seen);
    EXPECT_FALSE(m_health.shouldUseLegacyFeed());
    // 172799 + 1 = 172800 seconds, exactly two days, so the limit itself already counts. The
    // answer changes with the clock, without another comparison.
    m_clock.advance(1);
    EXPECT_TRUE(m_health.shouldUseLegacyFeed());
    // With both feeds at 125 the lag is over at once; there is no waiting time on the way back.
    m_health.compareFeeds(125, 125, 118);
    EXPECT_FALSE(m_health.shouldUseLegacyFeed());
}

// The builds are those given to compareFeeds, with none for a number that could not be learned.
// `behind` tells whether a comparison on fresh preferences leaves a mark.
struct ComparisonCase {
    const char* name;
    std::optional<qint64> primary;
    std::optional<qint64> legacy;
    std::optional<qint64> installed;
    bool behind;
};

// The mark needs a legacy build above the primary one and above the installed one. 125 beats 120
// and 118, so the first row is marked; with 125 installed the legacy feed has nothing new to
// offer. An unknown installed build does not prevent the mark, an unread primary does.
const ComparisonCase kComparisonCases[] = {
    {"PrimaryBehindAndItMatters", 120, 125, 118, true},
    {"InstalledAlreadyHasTheLegacyBuild", 120, 125, 125, false},
    {"PrimaryAhead", 126, 125, 118, false},
    {"InstalledUnknownLegacyPositive", 120, 125, std::nullopt, true},
    {"PrimaryUnreadKeepsNoMark", std::nullopt, 125, 118, false},
};

// Takes the objects from the fixture and the row from the table, so each row starts with new
// preferences and no mark.
class FeedComparisonTest : public UpdateFeedHealthTest,
                           public ::quillmere::testing::TableRow<ComparisonCase> {};

TABLE_TEST_P(FeedComparisonTest, SetsTheBehindMarkOnlyWhenTheLagMatters)
{
    const ComparisonCase& c = GetParam();
    m_health.compareFeeds(c.primary, c.legacy, c.installed);
    EXPECT_EQ(m_preferences.date(QStringLiteral("QM.updateFeedBehindSince")).has_value(), c.behind);
}

INSTANTIATE_TABLE(Cases, FeedComparisonTest, kComparisonCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(UpdateFeedHealthTest, AnUnreadFeedLeavesAnExistingMark)
{
    m_health.compareFeeds(120, 125, 118);
    m_clock.advance(10);
    // The primary was not read this time, which is no proof that it caught up. The mark keeps the
    // time of the first comparison, 10 seconds before the clock's present time.
    m_health.compareFeeds(std::nullopt, 125, 118);
    EXPECT_EQ(m_preferences.date(QStringLiteral("QM.updateFeedBehindSince")), m_clock.now() - 10);
}

// "unknown" only stands in for a missing message in the log line; the summary has no detail.
TEST_F(UpdateFeedHealthTest, AFailureWithoutAMessageLeavesTheSummaryWithoutDetail)
{
    for (int i = 0; i < 4; ++i) {
        m_health.handleUpdateCycleFinished(UpdateCycleOutcome::failed(QString()));
    }
    // An empty message is still a recorded failure: the optional holds an empty string, where an
    // answered cycle leaves it without a value.
    EXPECT_EQ(m_health.lastFeedFailure(), QString());
    EXPECT_EQ(m_health.summary(),
              QStringLiteral("The last 4 update checks failed. A proxy or firewall is the usual "
                             "cause: try again, or check Network."));
}

TEST(FeedHealthSummaryTest, CutsTheDetailTo200Characters)
{
    // 300 characters go in and the first 200 come out, with no ellipsis. The fixed text around the
    // detail does not count towards the 200.
    const QString detail = QString(300, QLatin1Char('x'));
    EXPECT_EQ(makeFeedHealthSummary(6, detail),
              QStringLiteral("The last 6 update checks failed. ") + QString(200, QLatin1Char('x')) +
                  QStringLiteral(" A proxy or firewall is the usual cause: try again, or check "
                                 "Network."));
    EXPECT_EQ(makeFeedHealthSummary(5, std::nullopt),
              QStringLiteral("The last 5 update checks failed. A proxy or firewall is the usual "
                             "cause: try again, or check Network."));
    // The limit is applied here too: a count of 3 gives no summary, even with a detail at hand.
    EXPECT_EQ(makeFeedHealthSummary(3, detail), std::nullopt);
}

TEST(RolloutItemsTest, AnAddressKeepsExactlyOneRolloutItemAtTheEnd)
{
    // Both old rid items go, wherever they stand, `lang` keeps its place and the new rid is
    // appended. Without the removal each pass would add another one.
    EXPECT_EQ(addingRolloutItems(QStringLiteral("https://h/feed?rid=OLD&lang=en&rid=X"),
                                 QStringLiteral("NEW")),
              QStringLiteral("https://h/feed?lang=en&rid=NEW"));
    EXPECT_EQ(addingRolloutItems(QStringLiteral("not an address"), QStringLiteral("NEW")),
              QStringLiteral("not an address"));
}

TEST(NewestFeedBuildTest, ScansFollowedChannelsOnly)
{
    // The item without a channel counts with 120, and " v7 " counts with 125 once its blanks are
    // trimmed. The nightly 900 and the 130 with a blank channel are passed over, and 6.2.1 is no
    // whole build number. The larger of 120 and 125 is left.
    const QString feed =
        QStringLiteral("<rss><item><quillmere:version>120</quillmere:version></item>"
                       "<item><quillmere:channel>nightly</quillmere:channel>"
                       "<quillmere:version>900</quillmere:version></item>"
                       "<item><quillmere:channel> v7 </quillmere:channel>"
                       "<quillmere:version>125</quillmere:version></item>"
                       "<item><quillmere:version>6.2.1</quillmere:version></item>"
                       // A channel element that names no channel names none of the followed.
                       "<item><quillmere:channel> </quillmere:channel>"
                       "<quillmere:version>130</quillmere:version></item></rss>");
    EXPECT_EQ(newestFeedBuild(feed), 125);
    EXPECT_EQ(newestFeedBuild(u"<rss></rss>"), std::nullopt);
    // The element reader matches the bare opening tag, so an element with an attribute gives
    // nothing, not 5.
    EXPECT_EQ(feedElementText(u"a", u"<a x=\"1\">5</a>"), std::nullopt);
}

} // namespace
} // namespace quillmere::services
