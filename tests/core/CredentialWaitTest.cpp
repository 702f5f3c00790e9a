/*
 * Checks when CredentialWait lets the next ask go ahead. The tests record asks at one fixed
 * instant and then question isDue at chosen offsets from it, so none of them sleeps or reads the
 * clock. A wait ends by time, by a cleared nextAskAt, or by a change to the watched file after the
 * ask was recorded.
 */
#include "core/CredentialWait.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::core {
namespace {

const base::Instant kWaitStart = base::Instant::fromSecondsSince1970(1'800'000'000);

TEST(CredentialWaitTest, NewRecordIsDue)
{
    EXPECT_TRUE(CredentialWait{}.isDue(kWaitStart));
}

TEST(CredentialWaitTest, FirstFailureWaitsFiveMinutes)
{
    CredentialWait wait;
    wait.recordAsk(kWaitStart);
    EXPECT_FALSE(wait.isDue(kWaitStart + 299));
    EXPECT_TRUE(wait.isDue(kWaitStart + 300));
}

TEST(CredentialWaitTest, WaitsGrowToFifteenMinutesAndStay)
{
    CredentialWait wait;
    // The wait is 300 seconds times the count of asks: 300, 600, then 900. The count stops at 3,
    // so the fourth and fifth asks wait 900 as well.
    const double expected[] = {300, 600, 900, 900, 900};
    for (const double seconds : expected) {
        wait.recordAsk(kWaitStart);
        EXPECT_EQ(wait.nextAskAt, kWaitStart + seconds);
    }
    EXPECT_EQ(wait.asks, 3);
    wait.reset();
    wait.recordAsk(kWaitStart);
    EXPECT_EQ(wait.nextAskAt, kWaitStart + 300);
}

TEST(CredentialWaitTest, ClearedNextAskIsDueButKeepsTheCount)
{
    CredentialWait wait;
    wait.recordAsk(kWaitStart);
    wait.recordAsk(kWaitStart);
    // Only the time is cleared. The count stays at 2, so the next ask is the third and waits 900
    // seconds, not 300.
    wait.nextAskAt.reset();
    EXPECT_TRUE(wait.isDue(kWaitStart));
    wait.recordAsk(kWaitStart);
    EXPECT_EQ(wait.nextAskAt, kWaitStart + 900);
}

class CredentialWaitFileTest : public ::testing::Test {
protected:
    void writeFile(const QDateTime& modified)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{}");
        // Flushed before the time is set, since buffered data written on close could replace the
        // chosen modification time.
        file.flush();
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    QTemporaryDir folder;
    // path is built from folder, and wait from path, so the three must stay declared in this
    // order.
    const QString path = folder.filePath(QStringLiteral("oauth_creds.json"));
    const QDateTime first = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    CredentialWait wait{0, std::nullopt, std::nullopt, path};
};

TEST_F(CredentialWaitFileTest, UnchangedFileKeepsWaiting)
{
    writeFile(first);
    wait.recordAsk(kWaitStart);
    EXPECT_FALSE(wait.isDue(kWaitStart + 10));
}

TEST_F(CredentialWaitFileTest, RewrittenFileEndsTheWait)
{
    writeFile(first);
    wait.recordAsk(kWaitStart);
    writeFile(first.addSecs(1));
    EXPECT_TRUE(wait.isDue(kWaitStart + 10));
}

TEST_F(CredentialWaitFileTest, DeletedFileEndsTheWait)
{
    writeFile(first);
    wait.recordAsk(kWaitStart);
    QFile::remove(path);
    EXPECT_TRUE(wait.isDue(kWaitStart + 10));
}

TEST_F(CredentialWaitFileTest, CreatedFileEndsTheWait)
{
    wait.recordAsk(kWaitStart);
    // No file at the ask and still none now counts as unchanged, so the wait goes on.
    EXPECT_FALSE(wait.isDue(kWaitStart + 10));
    writeFile(first);
    EXPECT_TRUE(wait.isDue(kWaitStart + 10));
}

} // namespace
} // namespace quillmere::core
