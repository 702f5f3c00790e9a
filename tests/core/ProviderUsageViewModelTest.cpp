/*
 * Checks the life of a ProviderUsageViewModel: fetching, waiting between fetches, caching,
 * restoring, and sending notices. A fake service plays back prepared outcomes and can hold a fetch
 * open, a manual clock drives the waiting, and the fixture's callbacks collect requests and
 * notices in lists. A new reading passes from the service through a check of its figures to the
 * snapshot, the cache files, the histories and the notices. A reused reading stops at the
 * snapshot, and a failure leaves the last reading in place. Tests call refresh() for one fetch, or
 * start() when the restored cache or the loop matters.
 */
#include "core/ProviderUsageViewModel.h"

#include "base/Broadcasts.h"
#include "base/Clock.h"
#include "base/Files.h"
#include "base/Preferences.h"
#include "core/FakeUsageService.h"
#include "core/ProviderDailyUsagePoint.h"
#include "core/UsageCacheFiles.h"
#include "support/LocalTimeZone.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/UnderUseSwitch.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace quillmere::core {
namespace {

using testing_support::FakeUsageService;

// No window and no reset are set, so this meter alone has no pace and its notice names no reset.
// Tests that need these add them.
ProviderMeter weeklyMeter(double used)
{
    ProviderMeter meter;
    meter.id = QStringLiteral("weekly");
    meter.label = QStringLiteral("Weekly");
    meter.used = used;
    return meter;
}

// The snapshot has no refreshedAt, so the model dates the reading by its own clock. The same call
// also builds the expected value in comparisons.
ProviderFetchOutcome reading(double used, bool reused = false)
{
    ProviderUsageSnapshot snapshot;
    snapshot.meters = {weeklyMeter(used)};
    return {snapshot, ProviderConnectionState::ok(), reused};
}

// Carries no snapshot, and that is what makes it a failure: even with an ok state it counts as
// one.
ProviderFetchOutcome failure(ProviderConnectionState state)
{
    return {std::nullopt, std::move(state), false};
}

class ProviderUsageViewModelTest : public ::testing::Test {
protected:
    ProviderUsageViewModelTest()
        : m_preferences(m_home.file(QStringLiteral("preferences.json")))
    {
    }

    // The callbacks refer to this fixture, so a model has to be gone before the fixture is. Each
    // call gives a fresh model on the same home, service and preferences, which is how a restart
    // is played.
    std::unique_ptr<ProviderUsageViewModel> makeModel(ToolID tool = ToolID::Devin)
    {
        ProviderUsageEnvironment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        // Asks for the member at the time of the call, so a test can go offline after the model
        // has been made.
        environment.offlineSince = [this] { return m_offlineSince; };
        environment.recordRequest = [this](const QString& source) { m_requests.append(source); };
        environment.workSeconds = [](base::Instant, base::Instant) { return std::nullopt; };
        // The notice is listed before the result is reported, so the list counts attempts and
        // includes those whose delivery failed.
        environment.deliver = [this](const ProviderNotice& notice, auto delivered) {
            m_notices.append(notice);
            // The callback may be empty, as not each notice needs to know how its delivery went.
            if (delivered) {
                delivered(m_deliveryWorks);
            }
        };
        // The two numbers are the percents at which a notice goes out.
        return std::make_unique<ProviderUsageViewModel>(tool, m_service, std::nullopt,
                                                        QList<int>{70, 90}, environment);
    }

    bool cacheExists(const QString& name) const
    {
        return QFile::exists(cache::cacheFilePath(name));
    }

    // Fails through value() when nothing is scheduled, so it may be called only after a fetch has
    // set the next time.
    double secondsToNextRefresh(const ProviderUsageViewModel& model) const
    {
        return model.nextRefreshAt().value() - m_clock.now();
    }

    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock;
    base::Preferences m_preferences;
    std::shared_ptr<FakeUsageService> m_service = std::make_shared<FakeUsageService>();
    std::optional<base::Instant> m_offlineSince;
    QStringList m_requests;
    QList<ProviderNotice> m_notices;
    // Set to false to have the model told that a notice did not arrive.
    bool m_deliveryWorks = true;
};

TEST_F(ProviderUsageViewModelTest, BacksOffAfterFailuresAndRecoversAfterAReading)
{
    const ProviderFetchOutcome failed =
        failure(ProviderConnectionState::transient(QStringLiteral("Slow")));
    m_service->outcomes = {failed, failed, failed, failed, reading(10)};
    const auto model = makeModel();
    model->start(); // the initial fetch fails at once: one failure before the first pass
    // One failure waits 600 seconds, two 900, three 1800, and a fourth stays at 1800, so that is
    // the longest wait. A single reading brings the count back to zero and the wait to 300.
    EXPECT_EQ(secondsToNextRefresh(*model), 600);
    // Moving the clock by exactly the wait runs the due fetch before the next line is reached, so
    // the outcomes are used up one for each step.
    m_clock.advance(600);
    EXPECT_EQ(secondsToNextRefresh(*model), 900);
    m_clock.advance(900);
    EXPECT_EQ(secondsToNextRefresh(*model), 1800);
    m_clock.advance(1800);
    EXPECT_EQ(model->consecutiveFailures(), 4);
    EXPECT_EQ(secondsToNextRefresh(*model), 1800);
    m_clock.advance(1800);
    EXPECT_EQ(model->consecutiveFailures(), 0);
    EXPECT_EQ(secondsToNextRefresh(*model), 300);
    // One fetch from start() and four from the clock, which shows that no step fetched twice.
    EXPECT_EQ(m_service->fetches, 5);
    EXPECT_EQ(m_requests.first(), QStringLiteral("provider-devin"));
}

// A fetch that reaches no network reads the same for every tool, and a reading or any other
// failure ends it.
struct OfflineOutcomeCase {
    const char* name;
    std::vector<ProviderFetchOutcome> outcomes;
    std::optional<QString> message;
    bool unreachable;
};

// Defined before the table because the rows copy it while they are built. Its own sentence about
// the tool must not be seen in the results, as the general offline sentence replaces it.
const ProviderFetchOutcome kNoNetwork =
    failure(ProviderConnectionState::unreachable(QStringLiteral("Couldn't reach Devin.")));

// The sentence depends on whether a reading is there to show: with one it speaks of cached data,
// without one it asks to check the network. The last two rows show what ends the offline state,
// another kind of failure or a reading.
const OfflineOutcomeCase kOfflineOutcomeCases[] = {
    {"OfflineWithoutReading",
     {kNoNetwork},
     QStringLiteral("No internet connection. Check your network"),
     true},
    {"OfflineKeepsTheCachedReading",
     {reading(10), kNoNetwork},
     QStringLiteral("No internet connection. Showing cached data."),
     true},
    {"OtherFailureKeepsItsSentence",
     {reading(10), failure(ProviderConnectionState::transient(QStringLiteral("Slow")))},
     QStringLiteral("Slow"),
     false},
    {"AReadingEndsOffline", {kNoNetwork, reading(10)}, std::nullopt, false},
};

class ProviderOfflineOutcomeTest : public ProviderUsageViewModelTest,
                                   public ::quillmere::testing::TableRow<OfflineOutcomeCase> {};

TABLE_TEST_P(ProviderOfflineOutcomeTest, ShowsOneOfflineSentence)
{
    const OfflineOutcomeCase& c = GetParam();
    m_service->outcomes.assign(c.outcomes.begin(), c.outcomes.end());
    const auto model = makeModel();
    // One refresh for each outcome, with the wait keeping them apart. Overlapping requests would
    // be joined and leave outcomes unused.
    for (size_t i = 0; i < c.outcomes.size(); ++i) {
        QCoro::waitFor(model->refresh());
    }
    EXPECT_EQ(model->errorMessage(), c.message);
    EXPECT_EQ(model->isUnreachable(), c.unreachable);
}

INSTANTIATE_TABLE(Cases, ProviderOfflineOutcomeTest, kOfflineOutcomeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ProviderUsageViewModelTest, StopEndsTheLoop)
{
    m_service->outcomes = {reading(10)};
    const auto model = makeModel();
    model->start();
    model->stop();
    // An hour covers many of the usual waits of 300 seconds, so a loop still running would have
    // fetched again.
    m_clock.advance(3600);
    EXPECT_EQ(m_service->fetches, 1);
    EXPECT_FALSE(model->isLoading());
}

TEST_F(ProviderUsageViewModelTest, RequestsDuringAFetchQueueOneMoreFetch)
{
    m_service->outcomes = {reading(10)};
    // Keeps the fetch open until release(), so the requests below arrive while it is under way.
    m_service->hold = true;
    const auto model = makeModel();
    QCoro::Task<> first = model->refresh();
    EXPECT_TRUE(model->isLoading());
    // Three requests come in during one fetch, but they share a single later one: two fetches in
    // total, not four. Dropping them would risk showing data older than the last request.
    QCoro::Task<> second = model->refresh();
    QCoro::Task<> third = model->refresh();
    QCoro::Task<> fourth = model->refresh();
    EXPECT_EQ(m_service->fetches, 1);
    m_service->release();
    // The queued fetch begins as soon as the first ends, and it is held as well, hence the second
    // release().
    EXPECT_EQ(m_service->fetches, 2);
    m_service->release();
    QCoro::waitFor(first);
    // Checked once more after the end, to show that the queued fetch did not queue another.
    EXPECT_EQ(m_service->fetches, 2);
    EXPECT_FALSE(model->isLoading());
}

TEST_F(ProviderUsageViewModelTest, ANewReadingIsCachedAndRecorded)
{
    m_service->outcomes = {reading(75)};
    const auto model = makeModel();
    QCoro::waitFor(model->refresh());
    EXPECT_EQ(model->snapshot(), *reading(75).snapshot);
    EXPECT_EQ(model->lastUpdated(), m_clock.now()); // no refreshedAt: the time it was applied
    EXPECT_TRUE(cacheExists(QStringLiteral("devin-usage")));
    // The time of the reading has its own file beside the snapshot.
    EXPECT_EQ(cache::readLastRefresh(QStringLiteral("devin")), m_clock.now());
    // 75 has passed the mark at 70 but not the one at 90, so exactly one notice goes out, and it
    // names the mark and not the 75.
    ASSERT_EQ(m_notices.size(), 1);
    EXPECT_EQ(m_notices.first().identifier, QStringLiteral("qm.devin.usage.70"));
    EXPECT_EQ(m_notices.first().title, QStringLiteral("Devin: 70% used"));
    EXPECT_EQ(m_notices.first().body, QStringLiteral("Weekly has reached 70%."));
}

// The tray, the island and the widgets learn of a new reading through the provider interface;
// a fetch that brings the same reading announces nothing new about it.
TEST_F(ProviderUsageViewModelTest, ANewReadingIsAnnouncedThroughTheProviderInterface)
{
    m_service->outcomes = {reading(75), reading(80)};
    const auto model = makeModel();
    QSignalSpy changes(&model->changes(), &ToolProviderChanges::changed);
    QCoro::waitFor(model->refresh());
    EXPECT_GT(changes.size(), 0);
    changes.clear();
    // Attached after the first reading, so it can count the second one alone.
    QSignalSpy snapshots(model.get(), &ProviderUsageViewModel::snapshotChanged);
    QCoro::waitFor(model->refresh());
    ASSERT_EQ(snapshots.size(), 1);
    EXPECT_GT(changes.size(), 0);
    // Loading on and off alone is no change of a reading.
    changes.clear();
    // Sends the signals by hand, which isolates them from the fetch that would normally cause them
    // together with a new reading.
    Q_EMIT model->isLoadingChanged();
    Q_EMIT model->nextRefreshAtChanged();
    EXPECT_EQ(changes.size(), 0);
}

struct ResetPhraseCase {
    const char* name;
    const char* zone; // the computer's
    const char* now;
    const char* resetAt;
    // The form depends on the distance in local days. A reset on the same day shows the time, one
    // on the next day the weekday and time, and one ten days ahead the date alone.
    const char* body;
};

// The reset in a notice reads in the computer's time, with the offset of the reset's own moment.
const ResetPhraseCase kResetPhraseCases[] = {
    // 11:05 EDT, the clocks having moved forward since 00:00 EST.
    {"NewYorkAfterSpringForward", "America/New_York", "2027-03-14T05:00:00Z",
     "2027-03-14T15:05:00Z", "Weekly has reached 70%. Resets at 11:05 AM."},
    {"HonoluluStillOnThursday", "Pacific/Honolulu", "2027-06-30T20:00:00Z", "2027-07-02T09:30:00Z",
     "Weekly has reached 70%. Resets on Thu at 11:30 PM."},
    {"KolkataAlreadyInJuly", "Asia/Kolkata", "2027-06-20T00:00:00Z", "2027-06-30T19:00:00Z",
     "Weekly has reached 70%. Resets on Jul 1."},
    // 08:00 NZST, the clocks having moved back since 01:00 NZDT.
    {"AucklandAfterSummerTime", "Pacific/Auckland", "2027-04-03T12:00:00Z", "2027-04-03T20:00:00Z",
     "Weekly has reached 70%. Resets at 8:00 AM."},
};

class ProviderResetPhraseTest : public ProviderUsageViewModelTest,
                                public ::quillmere::testing::TableRow<ResetPhraseCase> {};

TABLE_TEST_P(ProviderResetPhraseTest, ReadsInTheComputersTime)
{
    const ResetPhraseCase& c = GetParam();
    // Held in a variable so that the zone still applies when the notice is written during the
    // refresh.
    const quillmere::testing::LocalTimeZone zone(c.zone);
    m_clock.setNow(*base::Instant::fromIso8601(QString::fromLatin1(c.now)));
    // 75 passes the mark at 70, which is what makes the model write a notice at all.
    ProviderFetchOutcome outcome = reading(75);
    outcome.snapshot->meters[0].resetAt =
        base::Instant::fromIso8601(QString::fromLatin1(c.resetAt));
    m_service->outcomes = {outcome};
    const auto model = makeModel();
    QCoro::waitFor(model->refresh());
    ASSERT_EQ(m_notices.size(), 1);
    EXPECT_EQ(m_notices.first().body, QString::fromLatin1(c.body));
}

INSTANTIATE_TABLE(Cases, ProviderResetPhraseTest, kResetPhraseCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ProviderUsageViewModelTest, AReusedReadingWritesNoCacheAndRecordsNothing)
{
    // The failure comes first so that there is a count and a message for the reused reading to
    // clear. Its 95 lies above both marks, so a missing notice means it was held back and not that
    // it was too low.
    m_service->outcomes = {failure(ProviderConnectionState::transient(QStringLiteral("Slow"))),
                           reading(95, true)};
    const auto model = makeModel();
    QCoro::waitFor(model->refresh());
    ASSERT_EQ(model->consecutiveFailures(), 1);
    QCoro::waitFor(model->refresh());
    EXPECT_EQ(model->snapshot(), *reading(95).snapshot);
    EXPECT_EQ(model->consecutiveFailures(), 0);
    EXPECT_FALSE(model->errorMessage());
    EXPECT_FALSE(cacheExists(QStringLiteral("devin-usage")));
    EXPECT_FALSE(cacheExists(QStringLiteral("devin-lastRefresh")));
    EXPECT_TRUE(m_notices.isEmpty());
    // The marks passed are not stored either, which leaves them free for a new reading to
    // announce.
    EXPECT_FALSE(m_preferences.contains(QStringLiteral("QM.devin.notifiedThresholds")));
}

TEST_F(ProviderUsageViewModelTest, AFailureKeepsTheLastReading)
{
    const QString rejected = QStringLiteral("The key was refused. Add a new one in Settings.");
    // The third outcome has an ok state but no snapshot. It still adds to the failures, yet has no
    // sentence to show, so the message of the second goes away.
    m_service->outcomes = {reading(40), failure(ProviderConnectionState::invalidKey(rejected)),
                           failure(ProviderConnectionState::ok())};
    const auto model = makeModel();
    QCoro::waitFor(model->refresh());
    const std::optional<base::Instant> updated = model->lastUpdated();
    // Moves on so that a failure which wrongly renewed the time of the reading would be seen.
    m_clock.advance(60);
    QCoro::waitFor(model->refresh());
    EXPECT_EQ(model->snapshot(), *reading(40).snapshot);
    EXPECT_EQ(model->lastUpdated(), updated);
    EXPECT_EQ(model->errorMessage(), rejected);
    EXPECT_TRUE(model->needsSetup());
    EXPECT_TRUE(model->needsReconnect());
    QCoro::waitFor(model->refresh());
    EXPECT_FALSE(model->errorMessage());
    EXPECT_EQ(model->consecutiveFailures(), 2);
}

// An infinite balance: a figure no server can mean.
ProviderMeter absurdBalance()
{
    ProviderMeter balance;
    balance.id = QStringLiteral("balance");
    balance.label = QStringLiteral("Balance");
    balance.kind = ProviderMeter::Kind::DollarValue;
    balance.used = std::numeric_limits<double>::infinity();
    return balance;
}

// A reading whose every figure no server can mean is refused as an unreadable answer: the last
// reading stays, dated, and the card says why.
TEST_F(ProviderUsageViewModelTest, AnAbsurdFigureKeepsTheLastReadingAndSaysWhy)
{
    ProviderFetchOutcome absurd = reading(40);
    // Finite, but far beyond what can be read. Together with the infinite balance it leaves no
    // usable meter, which is what turns the outcome into a failure.
    absurd.snapshot->meters.first().used = 1e308;
    absurd.snapshot->meters.append(absurdBalance());
    m_service->outcomes = {reading(40), absurd, reading(41)};
    const auto model = makeModel(ToolID::OpenRouter);
    QCoro::waitFor(model->refresh());
    const std::optional<base::Instant> readAt = model->lastUpdated();
    // Empty as long as the last fetch succeeded, because the reading on show is then the current
    // one.
    EXPECT_EQ(model->cachedReadingAt(), std::nullopt);
    m_clock.advance(900);
    QCoro::waitFor(model->refresh());
    EXPECT_EQ(model->snapshot(), *reading(40).snapshot);
    EXPECT_EQ(
        model->errorMessage(),
        QStringLiteral("OpenRouter sent usage figures that cannot be read. Try again later."));
    // After the failure it gives the time of the reading that stayed, so a card can say how old it
    // is.
    EXPECT_EQ(model->cachedReadingAt(), readAt);
    EXPECT_EQ(model->consecutiveFailures(), 1);
    // Nor does the refused reading reach the cache a restart shows.
    const std::optional<QByteArray> cached =
        cache::readCacheFile(QStringLiteral("openrouter-usage"));
    ASSERT_TRUE(cached);
    EXPECT_EQ(ProviderUsageSnapshot::fromJsonBytes(*cached), *reading(40).snapshot);

    // A good reading ends the state at once, with no trace of the refused one.
    QCoro::waitFor(model->refresh());
    EXPECT_EQ(model->snapshot(), *reading(41).snapshot);
    EXPECT_EQ(model->cachedReadingAt(), std::nullopt);
}

// One absurd figure costs only itself: the rest of the reading is taken as it came, the meter
// that shows it left out, an absurd limit unknown, a day with an absurd spend left out.
TEST_F(ProviderUsageViewModelTest, AnAbsurdFigureLeavesTheRestOfTheReading)
{
    ProviderFetchOutcome mixed = reading(41);
    // The used figure of 41 is fine, so the meter stays and loses just its limit. That is why the
    // expected snapshot below has none.
    mixed.snapshot->meters.first().limit = 1e308;
    mixed.snapshot->meters.append(absurdBalance());
    // Points to the meter that will be left out. The id is kept as it came, and the text falls
    // back to the first percent meter, which gives 41%.
    mixed.snapshot->menuBarMeterID = QStringLiteral("balance");
    mixed.snapshot->dailyUsage = QList<ProviderDailyUsagePoint>{
        {QStringLiteral("2026-03-01"), 3, 100, 50, 0.25},
        {QStringLiteral("2026-03-02"), 4, 200, 60, std::numeric_limits<double>::infinity()}};
    m_service->outcomes = {reading(40), mixed};
    const auto model = makeModel(ToolID::OpenRouter);
    QCoro::waitFor(model->refresh());
    m_clock.advance(900);
    QCoro::waitFor(model->refresh());

    ProviderUsageSnapshot expected = *reading(41).snapshot;
    expected.menuBarMeterID = QStringLiteral("balance");
    expected.dailyUsage =
        QList<ProviderDailyUsagePoint>{{QStringLiteral("2026-03-01"), 3, 100, 50, 0.25}};
    EXPECT_EQ(model->snapshot(), expected);
    EXPECT_EQ(model->menuBarText(), QStringLiteral("41%"));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->consecutiveFailures(), 0);
    EXPECT_EQ(model->cachedReadingAt(), std::nullopt);
    // The cache must hold the reduced reading. Otherwise a restart would meet the absurd figures
    // again, and JSON could not even hold the infinite ones.
    const std::optional<QByteArray> cached =
        cache::readCacheFile(QStringLiteral("openrouter-usage"));
    ASSERT_TRUE(cached);
    EXPECT_EQ(ProviderUsageSnapshot::fromJsonBytes(*cached), expected);
}

// A cached reading holding such a figure (written before they were refused) is not shown.
TEST_F(ProviderUsageViewModelTest, ACachedAbsurdFigureIsNotRestored)
{
    ProviderUsageSnapshot cachedSnapshot = *reading(33).snapshot;
    // A finite figure is needed here, as toJson() gives nothing for one JSON has no form for. This
    // one can be written and read back, so it is the check on restoring that has to stop it.
    cachedSnapshot.meters.first().used = 1e308;
    cache::writeCacheFile(cachedSnapshot.toJson().value(), QStringLiteral("devin-usage"));
    // Without the hold the first fetch could bring a reading and hide what was restored.
    m_service->hold = true;
    const auto model = makeModel();
    model->start();
    EXPECT_TRUE(model->snapshot().meters.isEmpty());
    // Stops the loop first, then lets the held fetch end, so nothing is left waiting when the test
    // is over.
    model->stop();
    m_service->release();
}

TEST_F(ProviderUsageViewModelTest, SkipsFetchesDuringABriefOutage)
{
    m_service->outcomes = {reading(10)};
    const auto model = makeModel();
    // An outage of one minute is waited out: no fetch and no recorded request. After 200 seconds
    // the model tries anyway, so a wrong report of being offline cannot block it for good.
    m_offlineSince = m_clock.now() - 60;
    QCoro::waitFor(model->refresh());
    EXPECT_EQ(m_service->fetches, 0);
    EXPECT_TRUE(m_requests.isEmpty());
    m_offlineSince = m_clock.now() - 200;
    QCoro::waitFor(model->refresh());
    EXPECT_EQ(m_service->fetches, 1);
}

TEST_F(ProviderUsageViewModelTest, WakeRefreshesOnlyAStartedModel)
{
    m_service->outcomes = {reading(10)};
    const auto model = makeModel();
    // A model that was not started ignores the wake. Later start() makes the first fetch and the
    // returning network the second.
    Q_EMIT base::Broadcasts::instance().systemDidWake();
    EXPECT_EQ(m_service->fetches, 0);
    model->start();
    Q_EMIT base::Broadcasts::instance().networkDidBecomeAvailable();
    EXPECT_EQ(m_service->fetches, 2);
}

TEST_F(ProviderUsageViewModelTest, RestoresTheTwoCacheFilesIndependently)
{
    const base::Instant refreshed = m_clock.now() - 3600;
    // Valid JSON but not an object, so the snapshot cannot be decoded. The time sits in a file of
    // its own and is restored all the same.
    cache::writeCacheFile(QJsonValue(QStringLiteral("garbage")), QStringLiteral("devin-usage"));
    cache::writeLastRefresh(QStringLiteral("devin"), refreshed);
    m_service->hold = true;
    auto model = makeModel();
    model->start();
    EXPECT_TRUE(model->snapshot().meters.isEmpty());
    EXPECT_EQ(model->lastUpdated(), refreshed);
    model->stop();

    cache::writeCacheFile(reading(33).snapshot->toJson().value(), QStringLiteral("devin-usage"));
    // A new model is needed to see the repaired file. The fetch of the one before is still held,
    // which is why two releases follow, one for each.
    model = makeModel();
    model->start();
    EXPECT_EQ(model->snapshot(), *reading(33).snapshot);
    model->stop();
    m_service->release();
    m_service->release();
}

TEST_F(ProviderUsageViewModelTest, ClearReadingsForgetsTheReadingAndItsFiles)
{
    m_service->outcomes = {reading(10)};
    const auto model = makeModel();
    QCoro::waitFor(model->refresh());
    model->clearReadings();
    EXPECT_TRUE(model->snapshot().meters.isEmpty());
    EXPECT_FALSE(model->lastUpdated());
    // The state goes back to a transient one without a sentence, so a cleared model shows neither
    // an error nor a call to set it up.
    EXPECT_EQ(model->connectionState(), ProviderConnectionState::transient(QString()));
    EXPECT_FALSE(model->needsSetup());
    EXPECT_FALSE(cacheExists(QStringLiteral("devin-usage")));
    EXPECT_FALSE(cacheExists(QStringLiteral("devin-lastRefresh")));
}

TEST_F(ProviderUsageViewModelTest, AReadingFeedsTheDailyHistoryAndTheRoomToSpareNotice)
{
    // This notice has its own switch, which has to be on before the reading arrives.
    m_preferences.setBool(QStringLiteral("QM.notifications.underUseEnabled"), true);
    ProviderFetchOutcome late = reading(20);
    ProviderMeter& weekly = late.snapshot->meters.first();
    weekly.windowSeconds = 604800;
    // At this rate the week would end at 20 × 7 / 5 = 28 %, far below the limit. 20 also lies
    // under the mark at 70, so no usage notice can mix with the one expected.
    weekly.resetAt = m_clock.now() + 2 * 86400; // five of seven days gone, a fifth used
    m_service->outcomes = {late};
    // The first attempt is reported as failed, so the notice must not be noted as sent.
    m_deliveryWorks = false;
    const auto model = makeModel();
    QCoro::waitFor(model->refresh());
    ASSERT_EQ(model->dailyUsageHistory().entries.size(), 1);
    EXPECT_EQ(model->dailyUsageHistory().entries.first().lastPercent, 20.0);
    EXPECT_TRUE(
        QFile::exists(m_home.file(QStringLiteral(".local/share/quillmere/daily-devin.json"))));
    ASSERT_EQ(m_notices.size(), 1);
    EXPECT_EQ(m_notices.first().identifier, QStringLiteral("qm.devin.underuse"));
    EXPECT_FALSE(m_notices.first().playsSound);

    // The failed delivery claimed nothing: the next reading tries again, then stays quiet.
    m_deliveryWorks = true;
    // The first of these refreshes makes the second attempt, which arrives; the other stays
    // silent. Two entries are therefore one failed and one delivered notice.
    QCoro::waitFor(model->refresh());
    QCoro::waitFor(model->refresh());
    EXPECT_EQ(m_notices.size(), 2);
}

struct RoomToSpareCase {
    const char* name;
    ToolID tool;
    const char* identifier;
    const char* title;
};

// The identifier is built from the short key of the tool and the title from its display name, so
// Zai has zai in the one and Z.ai in the other. Changing a display name must leave the identifier
// alone.
const RoomToSpareCase kRoomToSpareCases[] = {
    {"Devin", ToolID::Devin, "qm.devin.underuse", "Devin: you have room to spare"},
    {"Zai", ToolID::Zai, "qm.zai.underuse", "Z.ai: you have room to spare"},
    {"TypeSafe", ToolID::TypeSafe, "qm.typesafe.underuse", "TypeSafe AI: you have room to spare"},
};

class RoomToSpareTest : public ProviderUsageViewModelTest,
                        public ::quillmere::testing::TableRow<RoomToSpareCase> {};

TABLE_TEST_P(RoomToSpareTest, WaitsForItsSwitch)
{
    const RoomToSpareCase& c = GetParam();
    ProviderFetchOutcome late = reading(20);
    ProviderMeter& weekly = late.snapshot->meters.first();
    weekly.windowSeconds = 604800;
    // 36 h left: 132 of 168 h gone (78.6 %); 20 % used heads for 20 × 168 / 132, about 25 %.
    weekly.resetAt = m_clock.now() + 36 * 3600;
    m_service->outcomes = {late};
    const auto model = makeModel(c.tool);
    // The helper gets a way to refresh and a way to count notices, so it can change the switch
    // between refreshes and watch the result for whichever tool the row names.
    ASSERT_TRUE(quillmere::testing::underUseWaitsForItsSwitch(
        m_preferences, [&model] { QCoro::waitFor(model->refresh()); },
        [this] { return m_notices.size(); }));
    EXPECT_EQ(m_notices.first().identifier, QString::fromUtf8(c.identifier));
    EXPECT_EQ(m_notices.first().title, QString::fromUtf8(c.title));
    EXPECT_EQ(m_notices.first().body, quillmere::testing::kRoomToSpareWeekBody);
}

INSTANTIATE_TABLE(Cases, RoomToSpareTest, kRoomToSpareCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ProviderUsageViewModelTest, SurvivesDeletionWhileFetching)
{
    m_service->outcomes = {reading(10)};
    m_service->hold = true;
    auto model = makeModel();
    QCoro::Task<> refresh = model->refresh();
    // The model goes while its fetch is suspended. When the fetch resumes it must notice this and
    // not touch the model again.
    model.reset();
    ASSERT_EQ(m_service.use_count(), 2); // the fetch under way still holds the service
    m_service->release();
    QCoro::waitFor(refresh);
    // The fetch finished and let go of the service; its reading went nowhere.
    EXPECT_EQ(m_service->fetches, 1);
    // Back to the fixture's own share: a fetch that never ended would still hold the service and
    // keep the count at two.
    EXPECT_EQ(m_service.use_count(), 1);
    // Neither the cache nor the daily history was written, so a removed model leaves no files
    // behind from a late answer.
    EXPECT_FALSE(cacheExists(QStringLiteral("devin-usage")));
    EXPECT_FALSE(
        QFile::exists(m_home.file(QStringLiteral(".local/share/quillmere/daily-devin.json"))));
}

} // namespace
} // namespace quillmere::core
