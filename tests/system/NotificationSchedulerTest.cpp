/*
 * Schedules requests on a manual clock with a JSON file in a temporary folder, and collects the
 * identifiers the scheduler announces when their dates come. A restart of the program is played by
 * building another scheduler on the same file, so whatever the new one knows has come through that
 * file. Listeners can connect only after construction, which is why a request that is already
 * overdue is awaited through the event loop. The last test repeats saves that fail and succeed in
 * turn, and compares the log with what a shared table says.
 */
#include "system/NotificationScheduler.h"

#include "base/Clock.h"
#include "platform/LogCapture.h"
#include "support/SaveSteps.h"
#include "support/TableTest.h"
#include "system/EventWait.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::system {
namespace {

using testing::waitUntil;

class NotificationSchedulerTest : public ::testing::Test {
protected:
    // The date is absolute, counted from the clock's time at the call. After the clock has moved,
    // the same number of seconds gives a different date.
    NotificationRequest request(const char* identifier, double secondsFromNow) const
    {
        return NotificationRequest{QString::fromLatin1(identifier),
                                   QStringLiteral("Title"),
                                   QString(),
                                   QStringLiteral("Body"),
                                   QString(),
                                   clock.now() + secondsFromNow};
    }

    // Records what `scheduler` announces, by identifier.
    void listen(NotificationScheduler& scheduler)
    {
        // The scheduler is also the context object, so the connection ends with it. What `fired`
        // has collected stays, across several schedulers in one test.
        QObject::connect(&scheduler, &NotificationScheduler::due, &scheduler,
                         [this](const NotificationRequest& due) { fired.append(due.identifier); });
    }

    // The same path on each call within a test, which lets a second scheduler find what the first
    // one saved.
    QString file() const { return folder.path() + QStringLiteral("/pending-notifications.json"); }

    QTemporaryDir folder;
    QStringList fired;
    base::ManualClock clock;
};

TEST_F(NotificationSchedulerTest, FiresEachRequestAtItsDateInDateOrder)
{
    NotificationScheduler scheduler(clock, file());
    listen(scheduler);
    // Added out of date order, so that firing in the order of adding would show.
    scheduler.schedule(request("late", 7200));
    scheduler.schedule(request("early", 60));
    scheduler.schedule(request("middle", 3600));

    // One second short of the earliest date nothing may fire; the next step reaches exactly 60,
    // and a request is due at its date, not after it.
    clock.advance(59);
    EXPECT_TRUE(fired.isEmpty());
    clock.advance(1);
    EXPECT_EQ(fired, QStringList{QStringLiteral("early")});
    // One jump passes both remaining dates, 3600 and 7200. They must still come out in date order.
    clock.advance(86400);
    EXPECT_EQ(fired, (QStringList{QStringLiteral("early"), QStringLiteral("middle"),
                                  QStringLiteral("late")}));
    EXPECT_TRUE(scheduler.pending().isEmpty());
}

TEST_F(NotificationSchedulerTest, ARemovedOrReplacedRequestDoesNotFireAtItsOldDate)
{
    NotificationScheduler scheduler(clock, file());
    listen(scheduler);
    scheduler.schedule(request("gone", 60));
    scheduler.schedule(request("moved", 60));
    scheduler.remove({QStringLiteral("gone")});
    // Scheduling a known identifier again replaces its request, so the date moves from 60 to 600.
    // At 300 both old dates have passed without a firing, and at 600 only this one fires.
    scheduler.schedule(request("moved", 600));

    clock.advance(300);
    EXPECT_TRUE(fired.isEmpty());
    clock.advance(300);
    EXPECT_EQ(fired, QStringList{QStringLiteral("moved")});
}

TEST_F(NotificationSchedulerTest, ANewSchedulerFiresWhatFellDueWhileNoneRan)
{
    {
        // The inner block ends this scheduler before the clock moves. Were it still alive, it
        // would announce "missed" itself and leave nothing overdue for the next one.
        NotificationScheduler before(clock, file());
        before.schedule(request("missed", 60));
        before.schedule(request("future", 7200));
    }
    clock.advance(3600); // the program was not running

    NotificationScheduler after(clock, file());
    listen(after);

    // The overdue request must be announced after the constructor has returned: a signal sent
    // during construction would come before listen() and be lost.
    ASSERT_TRUE(waitUntil([&] { return !fired.isEmpty(); }));
    EXPECT_EQ(fired, QStringList{QStringLiteral("missed")});
    ASSERT_EQ(after.pending().size(), 1);
    // The dates agree because the clock has moved: scheduled at time 0 of the test for 7200, the
    // request is 3600 seconds away once 3600 have passed.
    EXPECT_EQ(after.pending().first(), request("future", 3600));

    // The file now holds only what is still to come.
    NotificationScheduler reread(clock, file());
    EXPECT_EQ(reread.pending(), after.pending());
}

TEST_F(NotificationSchedulerTest, AnUnreadableFileStartsEmpty)
{
    QFile broken(file());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // An array cut off after a key, which no JSON parser can complete.
    broken.write("[{\"identifier\":");
    broken.close();

    NotificationScheduler scheduler(clock, file());

    EXPECT_TRUE(scheduler.pending().isEmpty());
}

// A kept request keeps its sound choice; one kept before requests carried it rings.
TEST_F(NotificationSchedulerTest, AKeptRequestKeepsItsSoundChoice)
{
    NotificationRequest silent = request("silent", 60);
    silent.playsSound = false;
    {
        NotificationScheduler before(clock, file());
        before.schedule(silent);
    }
    // A second scheduler, so the choice must have been written to the file and read back, not
    // merely kept in memory.
    NotificationScheduler after(clock, file());
    ASSERT_EQ(after.pending().size(), 1);
    EXPECT_FALSE(after.pending().first().playsSound);

    // Opening with WriteOnly empties the file, so the silent request is gone and only the entry
    // written here remains. That entry has no key for the sound, and its date lies far ahead,
    // which keeps it pending.
    QFile older(file());
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write(R"([{"identifier":"old","title":"T","subtitle":"","body":"B",)"
                R"("threadIdentifier":"","deliveryDate":9999999999}])");
    older.close();
    NotificationScheduler reread(clock, file());
    ASSERT_EQ(reread.pending().size(), 1);
    EXPECT_TRUE(reread.pending().first().playsSound);
}

// Joins the scheduler fixture, which gives folder and clock, with one row of the shared table,
// which gives the steps to take and the causes to be named.
class NotificationSchedulerSaveNoticeTest
    : public NotificationSchedulerTest,
      public ::quillmere::testing::TableRow<::quillmere::testing::SaveNoticeCase> {};

// Every change saves the requests again: on a folder that takes no writes the failure is said
// once for each cause, as the storage notice says the file, and again after a good save.
TABLE_TEST_P(NotificationSchedulerSaveNoticeTest, SaysAFailedSaveOncePerCause)
{
    const ::quillmere::testing::SaveNoticeCase& c = GetParam();
    const QString path = folder.filePath(QStringLiteral("state/pending-notifications.json"));
    NotificationScheduler scheduler(clock, path);
    platform::LogCapture log("quillmere.system");
    QStringList identifiers;
    // Each call of the callback makes one change and with it one save. The count is read before
    // the append, so the identifiers run r0, r1, r2; being new each time, they add a request
    // instead of replacing one, which makes the final count equal the number of calls.
    ASSERT_TRUE(::quillmere::testing::takeSaveSteps(path, c.steps, [&] {
        identifiers.append(QStringLiteral("r%1").arg(identifiers.size()));
        scheduler.schedule(request(qPrintable(identifiers.last()), 3600));
    }));
    const QStringList expected = ::quillmere::testing::blockedSaveLines(
        path, c.said, QStringLiteral("pending notifications not saved: \"%1\""));
    // Only lines with this beginning are compared, so others in the same log category do not
    // matter.
    EXPECT_EQ(::quillmere::testing::messagesStartingWith(log.messages(),
                                                         u"pending notifications not saved"),
              expected);
    EXPECT_EQ(scheduler.pending().size(), identifiers.size()); // kept in memory
}

INSTANTIATE_TABLE(Cases, NotificationSchedulerSaveNoticeTest,
                  ::quillmere::testing::kSaveNoticeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::system
