/*
 * Runs the store's asynchronous calls to their end with QCoro::waitFor and then looks at both the
 * returned days and the files on disk. The clock is a manual one set to 2026-06-15 12:00 UTC, so
 * day ranges do not depend on when the tests run. The store's folder lies inside a temporary one
 * and does not exist at first, which lets the tests tell whether anything was written.
 */
#include "history/ActivityStore.h"

#include "base/Clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace quillmere::activity {
namespace {

using Confidence = ProviderDaySignal::Confidence;

// Members are built in the order they are declared, so the folder and the clock exist before the
// store made from them, and outlive it.
class ActivityStoreTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    base::ManualClock m_clock{
        base::Instant::fromDateTime(QDateTime(QDate(2026, 6, 15), QTime(12, 0), QTimeZone::utc()))};
    ActivityStore m_store{m_dir.filePath(QStringLiteral("activity")), m_clock,
                          base::Calendar::utc()};
};

TEST_F(ActivityStoreTest, MergesOnItsWorkerAndReadsBack)
{
    const ActivityDay day{QStringLiteral("2026-06-14"),
                          {{QStringLiteral("codex"), {1, 20.0, 0, Confidence::Strong}}}};
    EXPECT_TRUE(QCoro::waitFor(m_store.merge({day})));
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("activity/2026.json"))));
    EXPECT_EQ(QCoro::waitFor(m_store.allDays()), QList<ActivityDay>{day});
    const base::Instant now = m_clock.now();
    // From noon on the 14th to noon on the 15th touches two days; the 15th has no record and comes
    // back with no providers.
    const QList<ActivityDay> range = QCoro::waitFor(m_store.days(now - 86400, now));
    EXPECT_EQ(range, (QList<ActivityDay>{day, ActivityDay{QStringLiteral("2026-06-15"), {}}}));
}

// A file where the log's folder should be: the merge says the year is not written, and the day
// stays in memory, to be written once the folder can be made.
TEST_F(ActivityStoreTest, MergeReportsAYearThatCouldNotBeWritten)
{
    const QString folder = m_dir.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QFile(folder).open(QIODevice::WriteOnly));
    ActivityStore store(folder, m_clock, base::Calendar::utc());
    const ActivityDay day{QStringLiteral("2026-06-14"),
                          {{QStringLiteral("codex"), {1, 20.0, 0, Confidence::Strong}}}};
    // False here means the year was not saved. ActivityYearFiles::merge, by contrast, returns true
    // in the same situation, because the day itself was new.
    EXPECT_FALSE(QCoro::waitFor(store.merge({day})));
    EXPECT_EQ(QCoro::waitFor(store.allDays()), QList<ActivityDay>{day});

    ASSERT_TRUE(QFile::remove(folder));
    store.flushNow();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/2026.json")));
}

TEST_F(ActivityStoreTest, MergeFromReportsWhetherTheReadFoundDays)
{
    std::function<QList<ActivityDay>()> nothing = [] { return QList<ActivityDay>(); };
    EXPECT_FALSE(QCoro::waitFor(m_store.mergeFrom(nothing)));
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("activity"))));
    std::function<QList<ActivityDay>()> one = [] {
        // A day without providers still counts as found.
        return QList<ActivityDay>{ActivityDay{QStringLiteral("2026-06-01"), {}}};
    };
    EXPECT_TRUE(QCoro::waitFor(m_store.mergeFrom(one)));
    EXPECT_EQ(QCoro::waitFor(m_store.allDays()).size(), 1);
}

TEST_F(ActivityStoreTest, FlushNowWithNothingChangedWritesNothing)
{
    m_store.flushNow();
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("activity"))));
}

} // namespace
} // namespace quillmere::activity
