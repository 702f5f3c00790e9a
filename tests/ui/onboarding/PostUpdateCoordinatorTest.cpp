/*
 * Tests what happens at the first launches after an update: which builds are recorded, which
 * release notes are owed and shown, and when the widgets are retired. A loopback server supplies
 * the feed, and a real AppUpdater and PostUpdateCoordinator, both set to build 105, read it.
 * Preferences carry the state between steps: handleLaunch() records a pending range, and
 * showReleaseNotes() fetches the feed and then clears or keeps that range. The server's handler
 * runs on its own thread, so the feed, the status and the request count are shared under a mutex.
 */
#include "ui/onboarding/PostUpdateCoordinator.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "platform/LoopbackServer.h"
#include "services/AppUpdater.h"
#include "system/MemorySecretStore.h"
#include "system/NetworkProxyManager.h"
#include "ui/onboarding/WhatsNewView.h"

#include <QCoroTask>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

namespace quillmere::ui::onboarding {
namespace {

// The keys are written out here, so a key renamed in the coordinator alone makes these tests fail
// instead of silently dropping stored state.
const QString kLastBuild = QStringLiteral("QM.lastLaunchedBuild");
const QString kShown = QStringLiteral("QM.releaseNotesShownForBuild");
const QString kFrom = QStringLiteral("QM.whatsNewPendingFromBuild");
const QString kTo = QStringLiteral("QM.whatsNewPendingToBuild");
const QString kShowNotes = QStringLiteral("QM.showReleaseNotesAfterUpdate");

// Builds one feed item by plain joining, without escaping. The description sits in CDATA, so it
// may hold tags but not the sequence that ends CDATA. The default channel leaves an empty channel
// element, which counts as the ordinary channel.
std::string postUpdateItem(int build, const char* version, const char* description,
                           const char* channel = "")
{
    return "<item><quillmere:version>" + std::to_string(build) +
           "</quillmere:version><quillmere:shortVersionString>" + version +
           "</quillmere:shortVersionString><quillmere:channel>" + channel +
           "</quillmere:channel><description><![CDATA[" + description + "]]></description></item>";
}

class PostUpdateCoordinatorTest : public ::testing::Test {
protected:
    PostUpdateCoordinatorTest()
    {
        m_server.server().Get("/appcast.xml",
                              [this](const httplib::Request&, httplib::Response& response) {
                                  // Runs on the server's thread while a test may be calling
                                  // serve() or requests().
                                  const std::lock_guard lock(m_mutex);
                                  ++m_requests;
                                  response.status = m_status;
                                  response.set_content(m_feed, "application/xml");
                              });
        m_server.start();
        // Keeps the requests to the loopback server away from any proxy set on the machine.
        m_preferences.setString(QStringLiteral("QM.proxy.mode"), QStringLiteral("direct"));
        // Each item tests a limit of the range. For 100 to 105, builds 101, 103 and 105 are shown;
        // 104 lies inside the range but belongs to another channel, and 110 is newer than the
        // running build.
        serve({postUpdateItem(101, "6.1", "<ul><li>One</li></ul>"),
               postUpdateItem(103, "6.3", "<ul><li><b>Three.</b> Faster</li></ul>"),
               postUpdateItem(105, "6.5", "<ul><li>Five</li><li>Five more</li></ul>"),
               postUpdateItem(104, "7.0", "<li>Other channel</li>", "v7"),
               postUpdateItem(110, "7.1", "<li>Later</li>")});
        const QString feed = m_server.url(QStringLiteral("/appcast.xml")).toString();
        m_updater = std::make_unique<services::AppUpdater>(
            m_preferences, m_clock, m_proxies,
            services::AppUpdater::Settings{feed, feed, {}, {}, 105});
        m_coordinatorObject = std::make_unique<PostUpdateCoordinator>(m_preferences, m_clock,
                                                                      *m_updater, m_proxies, 105);
        m_coordinatorObject->onboardingPending = [this] { return m_onboardingPending; };
        m_coordinatorObject->retireWidgets = [this] { ++m_retired; };
        // The 1.5 s pause between tries passes on the manual clock while the loop turns.
        QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this] { m_clock.advance(1.5); });
        // An interval of 0 fires on each turn of the event loop, so the clock moves only while a
        // loop runs, as it does inside QCoro::waitFor().
        m_ticker.start(0);
    }
    ~PostUpdateCoordinatorTest() override { m_coordinatorObject->closeWindow(); }

    // The text is put together outside the lock, which is held only for the swap, so a request
    // sees either the old feed and status or the new pair. The root declares the prefix that the
    // items use.
    void serve(const std::vector<std::string>& items, int status = 200)
    {
        std::string feed = "<rss xmlns:quillmere=\"u\"><channel>";
        for (const std::string& item : items) {
            feed += item;
        }
        const std::lock_guard lock(m_mutex);
        m_feed = feed + "</channel></rss>";
        m_status = status;
    }
    // Sets up the state an earlier launch leaves when notes are owed, so a test can tell whether
    // showReleaseNotes() clears the range or keeps it.
    void pend(qint64 from, qint64 to)
    {
        m_preferences.setBool(kShowNotes, true);
        m_preferences.setInteger(kFrom, from);
        m_preferences.setInteger(kTo, to);
    }
    // Finds the subtitle by its wording, as it has no accessor here: "Version 6.5" matches on
    // "ersion" and "3 updates" on "updates". The first match wins, so notes served by these tests
    // should avoid both words. Gives an empty string when no view is open.
    QString shownSubtitle() const
    {
        const WhatsNewView* view = m_coordinatorObject->view();
        if (!view) {
            return {};
        }
        for (const QLabel* label : view->findChildren<QLabel*>()) {
            if (label->text().contains(QStringLiteral("ersion")) ||
                label->text().contains(QStringLiteral("updates"))) {
                return label->text();
            }
        }
        return {};
    }
    int requests()
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // Declared first, so the folder exists before the preferences file is opened in it and is
    // removed after everything else has gone.
    QTemporaryDir m_temp;
    std::mutex m_mutex;
    std::string m_feed;
    int m_status = 200;
    int m_requests = 0;
    // Last, so its thread has stopped before the state its handlers touch goes.
    platform::LoopbackServer m_server;
    base::ManualClock m_clock;
    base::Preferences m_preferences{m_temp.filePath(QStringLiteral("preferences.json"))};
    system::MemorySecretStore m_secrets{m_clock};
    system::NetworkProxyManager m_proxies{m_preferences, m_secrets};
    std::unique_ptr<services::AppUpdater> m_updater;
    // Built from the updater, the preferences and the proxies, so it is declared after them and
    // destroyed before them.
    std::unique_ptr<PostUpdateCoordinator> m_coordinatorObject;
    // Goes before the coordinator and the clock, so no tick arrives during their destruction.
    QTimer m_ticker;
    bool m_onboardingPending = false;
    int m_retired = 0;
};

TEST_F(PostUpdateCoordinatorTest, AFirstLaunchStoresTheBuildAndOwesNothing)
{
    m_preferences.setBool(kShowNotes, true);
    // No last build is stored, so there is no older build to start a range from, even with the
    // setting on.
    m_coordinatorObject->handleLaunch();
    EXPECT_EQ(m_preferences.integer(kLastBuild), 105);
    EXPECT_FALSE(m_preferences.contains(kFrom));
    EXPECT_FALSE(m_preferences.contains(kTo));
}

TEST_F(PostUpdateCoordinatorTest, ADowngradeStoresTheLowerBuildAndOwesNothing)
{
    m_preferences.setBool(kShowNotes, true);
    m_preferences.setInteger(kLastBuild, 110);
    // 110 is stored and 105 is running: the lower build replaces it, and no range is opened.
    m_coordinatorObject->handleLaunch();
    EXPECT_EQ(m_preferences.integer(kLastBuild), 105);
    EXPECT_FALSE(m_preferences.contains(kTo));
}

TEST_F(PostUpdateCoordinatorTest, AnUnseenRangeGrowsOverSeveralUpdates)
{
    m_onboardingPending = true; // nothing is shown: only the bookkeeping runs
    m_preferences.setBool(kShowNotes, true);
    m_preferences.setInteger(kLastBuild, 100);
    m_preferences.setInteger(kFrom, 90);
    m_preferences.setInteger(kTo, 100);
    // The range 90 to 100 was never shown. Going from 100 to 105 keeps its start and moves its
    // end, giving 90 to 105, so the older notes aren't lost.
    m_coordinatorObject->handleLaunch();
    EXPECT_EQ(m_preferences.integer(kFrom), 90);
    EXPECT_EQ(m_preferences.integer(kTo), 105);
}

TEST_F(PostUpdateCoordinatorTest, WithTheSettingOffNothingBecomesPending)
{
    // The setting is left unset, which counts as off here.
    m_preferences.setInteger(kLastBuild, 100);
    m_coordinatorObject->handleLaunch();
    EXPECT_FALSE(m_preferences.contains(kFrom));
}

TEST_F(PostUpdateCoordinatorTest, ThreeUpdatesShowNewestFirstWithHeadersAndCountAsShown)
{
    pend(100, 105);
    // waitFor() turns an event loop until the coroutine ends, and that loop is also what lets
    // m_ticker move the clock.
    QCoro::waitFor(m_coordinatorObject->showReleaseNotes(100, 105));
    ASSERT_NE(m_coordinatorObject->window(), nullptr);
    EXPECT_EQ(shownSubtitle(), QStringLiteral("3 updates \u00B7 now on 6.5"));
    EXPECT_EQ(m_preferences.integer(kShown), 105);
    EXPECT_FALSE(m_preferences.contains(kFrom));
    EXPECT_FALSE(m_preferences.contains(kTo));
    QStringList versions;
    for (const QLabel* label : m_coordinatorObject->view()->findChildren<QLabel*>()) {
        // Picks out the section headers: the subtitle starts with "3 updates" and the notes with
        // words, so neither is collected.
        if (label->text().startsWith(QStringLiteral("6."))) {
            versions.append(label->text());
        }
    }
    EXPECT_EQ(versions, (QStringList{"6.5", "6.3", "6.1"}));
}

// After four failed cycles the updater reads the legacy feed; the notes still come from the
// primary one.
TEST_F(PostUpdateCoordinatorTest, NotesComeFromThePrimaryFeedWhileUpdatesUseTheLegacyOne)
{
    m_preferences.setInteger(QStringLiteral("QM.updateFeedCheckFailures"), 4);
    const QString primary = m_server.url(QStringLiteral("/appcast.xml")).toString();
    const QString legacy = m_server.url(QStringLiteral("/legacy.xml")).toString();
    // The coordinator was built from the old updater, so it goes before that updater is replaced.
    m_coordinatorObject.reset();
    m_updater = std::make_unique<services::AppUpdater>(
        m_preferences, m_clock, m_proxies,
        services::AppUpdater::Settings{primary, legacy, {}, {}, 105});
    ASSERT_TRUE(m_updater->currentFeedURLString()->startsWith(legacy));
    m_coordinatorObject =
        std::make_unique<PostUpdateCoordinator>(m_preferences, m_clock, *m_updater, m_proxies, 105);
    m_coordinatorObject->onboardingPending = [] { return false; };
    pend(104, 105);
    QCoro::waitFor(m_coordinatorObject->showReleaseNotes(104, 105));
    EXPECT_EQ(shownSubtitle(), QStringLiteral("Version 6.5"));
    // Only /appcast.xml has a counting handler, so one request means that the notes were read from
    // the primary feed at the first try.
    EXPECT_EQ(requests(), 1);
}

TEST_F(PostUpdateCoordinatorTest, OneUpdateShowsItsVersionWithoutHeaders)
{
    pend(104, 105);
    QCoro::waitFor(m_coordinatorObject->showReleaseNotes(104, 105));
    EXPECT_EQ(shownSubtitle(), QStringLiteral("Version 6.5"));
    for (const QLabel* label : m_coordinatorObject->view()->findChildren<QLabel*>()) {
        // With one update the subtitle already names the version, so a label reading just "6.5"
        // would be a header.
        EXPECT_NE(label->text(), QStringLiteral("6.5")) << "no section header for one update";
    }
    m_coordinatorObject->view()->dismissButton()->click();
    EXPECT_EQ(m_coordinatorObject->window(), nullptr);
}

TEST_F(PostUpdateCoordinatorTest, TheLowerBoundIsTheBuildAlreadySeen)
{
    // The start is exclusive: 101 drops out, and 103 and 105 remain.
    pend(101, 105);
    QCoro::waitFor(m_coordinatorObject->showReleaseNotes(101, 105));
    EXPECT_EQ(shownSubtitle(), QStringLiteral("2 updates \u00B7 now on 6.5"));
}

TEST_F(PostUpdateCoordinatorTest, AFeedWithoutItemsInRangeEndsTheRangeUnshown)
{
    pend(110, 120);
    // The feed was read and holds nothing above 110, so trying again couldn't help: the range is
    // cleared, but no build is recorded as shown.
    QCoro::waitFor(m_coordinatorObject->showReleaseNotes(110, 120));
    EXPECT_EQ(m_coordinatorObject->window(), nullptr);
    EXPECT_FALSE(m_preferences.contains(kFrom));
    EXPECT_FALSE(m_preferences.contains(kShown));
}

TEST_F(PostUpdateCoordinatorTest, AnUnreachableFeedKeepsTheRangeAfterTwoTries)
{
    serve({}, 404);
    pend(100, 105);
    QCoro::waitFor(m_coordinatorObject->showReleaseNotes(100, 105));
    // The second try follows a 1.5 s pause on the manual clock. As both fail, the range stays for
    // a later launch.
    EXPECT_EQ(requests(), 2);
    EXPECT_EQ(m_coordinatorObject->window(), nullptr);
    EXPECT_EQ(m_preferences.integer(kFrom), 100);
    EXPECT_EQ(m_preferences.integer(kTo), 105);
}

TEST_F(PostUpdateCoordinatorTest, EmptyNotesRecordNothing)
{
    // Build 105 is in range but its notes hold only a space. Unlike a feed with no item in range,
    // this keeps the range pending.
    serve({postUpdateItem(105, "6.5", "<p> </p>")});
    pend(100, 105);
    QCoro::waitFor(m_coordinatorObject->showReleaseNotes(100, 105));
    EXPECT_EQ(m_coordinatorObject->window(), nullptr);
    EXPECT_EQ(m_preferences.integer(kTo), 105);
    EXPECT_FALSE(m_preferences.contains(kShown));
}

TEST_F(PostUpdateCoordinatorTest, PendingOnboardingFetchesNothing)
{
    m_onboardingPending = true;
    pend(100, 105);
    QCoro::waitFor(m_coordinatorObject->showReleaseNotes(100, 105));
    // The check for onboarding comes before any request, and the range is kept for later.
    EXPECT_EQ(requests(), 0);
    EXPECT_EQ(m_preferences.integer(kTo), 105);
}

TEST_F(PostUpdateCoordinatorTest, TheWidgetHostIsRetiredOnceAfterAnUpdate)
{
    m_preferences.setInteger(kLastBuild, 100);
    QCoro::waitFor(m_coordinatorObject->prepareWidgetRecovery());
    // The stored build 100 differs from the running 105, so the first call retires the widgets;
    // the second must not do so again.
    QCoro::waitFor(m_coordinatorObject->prepareWidgetRecovery());
    EXPECT_EQ(m_retired, 1);
}

TEST_F(PostUpdateCoordinatorTest, TheSameBuildRetiresNothing)
{
    m_preferences.setInteger(kLastBuild, 105);
    QCoro::waitFor(m_coordinatorObject->prepareWidgetRecovery());
    EXPECT_EQ(m_retired, 0);
}

} // namespace
} // namespace quillmere::ui::onboarding
