/*
 * Exercises the widget payload's file on a real file system, from writing and reading back to
 * replacing, failing and removing it. The fixture points the store at a temporary home, and a test
 * then prepares the payload path, at times with a folder, a FIFO or a device in the file's place.
 * Reading returns a payload together with a status, and the tests check which status each obstacle
 * gives. The count of failed writes is static and outlives a test, so the fixture clears it before
 * the test body runs.
 */
#include "widgets/contract/WidgetStore.h"

#include "base/StorageNotice.h"
#include "platform/LogCapture.h"
#include "support/TempHome.h"
#include "widgets/contract/WidgetPayload.h"
#include "widgets/contract/WidgetSelfReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace quillmere::widgets {
namespace {

using ReadStatus = WidgetStore::ReadStatus;

// A temporary home whose app-group container is empty; each test starts with no failures.
class WidgetStoreTest : public ::testing::Test {
protected:
    // m_home is a member, so it is already built when this body runs and removeFile() finds the
    // temporary home. The call is for its side effect: it sets the failure count to 0 even when
    // there is no file, as RemovingAMissingFileClearsTheFailureCount checks.
    WidgetStoreTest() { WidgetPayload::removeFile(); }

    QString container() const
    {
        // Spelled out from the home rather than asked of appGroupContainerURL(), so that a change
        // of the store's location fails the tests.
        return m_home.file(QStringLiteral(".local/share/quillmere/group"));
    }
    QString payloadPath() const { return container() + QStringLiteral("/widget-payload.json"); }
    void writeRaw(const QByteArray& bytes) const
    {
        // Goes round WidgetPayload::write(), so a test can store bytes that are no encoded
        // payload.
        m_home.write(QStringLiteral(".local/share/quillmere/group/widget-payload.json"), bytes);
    }
    static WidgetPayload payloadAt(double seconds)
    {
        WidgetPayload payload;
        payload.updatedAt = base::Instant::fromSecondsSince1970(seconds);
        payload.enabledToolIDs = {QStringLiteral("claude")};
        return payload;
    }

    quillmere::testing::TempHome m_home;
};

// Even without a file read() returns a payload. Its date is distantPast, so a caller that looks
// only at the date takes it for very old, not for fresh.
TEST_F(WidgetStoreTest, MissingFileReadsAsMissing)
{
    const auto [payload, status] = WidgetPayload::read();
    EXPECT_EQ(status, ReadStatus::Missing);
    EXPECT_EQ(payload.updatedAt, base::Instant::distantPast());
}

TEST_F(WidgetStoreTest, WriteThenReadGivesThePayloadBack)
{
    ASSERT_TRUE(payloadAt(1741356309.0).write());
    const auto [payload, status] = WidgetPayload::read();
    EXPECT_EQ(status, ReadStatus::Ok);
    EXPECT_EQ(payload.updatedAt, base::Instant::fromSecondsSince1970(1741356309.0));
    EXPECT_EQ(payload.enabledToolIDs, QList<QString>{QStringLiteral("claude")});
    EXPECT_EQ(WidgetPayload::consecutiveWriteFailures(), 0);
}

TEST_F(WidgetStoreTest, WrittenFileIsPrivateInAPrivateFolder)
{
    ASSERT_TRUE(payloadAt(1741356309.0).write());
    // The word struct is needed, since stat is also the name of the function called below.
    struct stat file {};
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(payloadPath()).constData(), &file), 0);
    ASSERT_EQ(::stat(QFile::encodeName(container()).constData(), &folder), 0);
    // The mask drops the file type, which st_mode holds above the permission bits: a regular
    // file's 0100600 becomes 0600.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(WidgetStoreTest, RewriteReplacesTheWholeFile)
{
    ASSERT_TRUE(payloadAt(1741356309.0).write());
    ASSERT_TRUE(payloadAt(1741356400.0).write());
    EXPECT_EQ(WidgetPayload::read().first.updatedAt,
              base::Instant::fromSecondsSince1970(1741356400.0));
    // A temporary file left beside the payload under a visible name would be a second entry here.
    EXPECT_EQ(QDir(container()).entryList(QDir::Files), QStringList{"widget-payload.json"});
}

TEST_F(WidgetStoreTest, EmptyFileReadsAsDecodeFailed)
{
    // Zero bytes are no JSON document. The file is there and can be read, so the status is neither
    // Missing nor Unreadable.
    writeRaw("");
    EXPECT_EQ(WidgetPayload::read().second, ReadStatus::DecodeFailed);
}

TEST_F(WidgetStoreTest, EmptyObjectReadsAsOk)
{
    // With no key present, decoding has to fill in each field by itself; a key that became
    // required would turn this into DecodeFailed.
    writeRaw("{}");
    const auto [payload, status] = WidgetPayload::read();
    EXPECT_EQ(status, ReadStatus::Ok);
    EXPECT_TRUE(payload.tools.isEmpty());
}

TEST_F(WidgetStoreTest, FolderInPlaceOfTheFileReadsAsUnreadable)
{
    // mkpath() makes the last part of the path a folder too, so something exists under the
    // payload's name and the status must not be Missing.
    ASSERT_TRUE(QDir().mkpath(payloadPath()));
    EXPECT_EQ(WidgetPayload::read().second, ReadStatus::Unreadable);
}

// Every widget reader shares this read: a FIFO must not hang it, nor /dev/zero fill memory.
TEST_F(WidgetStoreTest, FifoDeviceAndOversizedPayloadReadAsUnreadable)
{
    ASSERT_TRUE(QDir().mkpath(container()));
    const QByteArray path = QFile::encodeName(payloadPath());
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would wait for
    // ever: a mistake here shows as a hung test, not as a failed check.
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    EXPECT_EQ(WidgetPayload::read().second, ReadStatus::Unreadable);

    ASSERT_TRUE(QFile::remove(payloadPath()));
    // The device reports a size of 0 yet never ends, so comparing the reported size with the limit
    // would not stop the read.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), payloadPath()));
    EXPECT_EQ(WidgetPayload::read().second, ReadStatus::Unreadable);

    ASSERT_TRUE(QFile::remove(payloadPath()));
    QFile file(payloadPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte over is the smallest size that has to be refused.
    ASSERT_TRUE(file.resize(WidgetPayload::kMaxFileBytes + 1)); // sparse
    file.close();
    EXPECT_EQ(WidgetPayload::read().second, ReadStatus::Unreadable);
}

TEST_F(WidgetStoreTest, NoHomeMeansNoContainer)
{
    // Both variables matter: the relative XDG_DATA_HOME is not accepted as a base, and the empty
    // HOME leaves nothing to fall back on.
    qputenv("XDG_DATA_HOME", "relative/data");
    qputenv("HOME", "");
    EXPECT_FALSE(appGroupContainerURL());
    EXPECT_EQ(WidgetPayload::read().second, ReadStatus::NoContainer);
    EXPECT_FALSE(payloadAt(1.0).write());
    // The write above returned false, yet having no container does not count as a failed write; a
    // folder in the file's way does.
    EXPECT_EQ(WidgetPayload::consecutiveWriteFailures(), 0);
    EXPECT_FALSE(WidgetSelfReport::fileURL());
}

TEST_F(WidgetStoreTest, FailedWritesCountUntilOneSucceeds)
{
    ASSERT_TRUE(QDir().mkpath(payloadPath())); // a folder cannot be replaced by a file
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_FALSE(payloadAt(1.0).write());
    }
    EXPECT_EQ(WidgetPayload::consecutiveWriteFailures(), 3);
    ASSERT_TRUE(QDir(payloadPath()).removeRecursively());
    EXPECT_TRUE(payloadAt(1.0).write());
    // One success takes the count from 3 straight to 0, not down to 2.
    EXPECT_EQ(WidgetPayload::consecutiveWriteFailures(), 0);
}

// The failure is said by the payload's file name and the reason, once while it lasts, and the
// user's folders stay out of the widget's line.
TEST_F(WidgetStoreTest, AFailedWriteNamesThePayloadFileAndTheReasonOnce)
{
    ASSERT_TRUE(QDir().mkpath(payloadPath()));
    // Has to start before the first write, since only the first of the three failures is logged.
    platform::LogCapture log("quillmere.widget");
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_FALSE(payloadAt(1.0).write());
    }
    // Moving a file onto a folder fails with EISDIR. The text is taken from strerror() because its
    // wording depends on the system and the locale.
    const QString reason = QString::fromLocal8Bit(std::strerror(EISDIR));
    EXPECT_EQ(log.messages(),
              QStringList{
                  QStringLiteral("write failed: widget-payload.json not saved (%1)").arg(reason)});
    // The notice is filed under the full path, while the log line has only the file's name.
    EXPECT_EQ(base::StorageNotice::shared().reason(payloadPath()), reason);
    ASSERT_TRUE(QDir(payloadPath()).removeRecursively());
    EXPECT_TRUE(payloadAt(1.0).write());
    // The successful write also withdraws the notice, so a later failure would be a new one.
    EXPECT_FALSE(base::StorageNotice::shared().reason(payloadPath()));
}

TEST_F(WidgetStoreTest, UnencodablePayloadKeepsTheOldFileAndCountsAsAFailure)
{
    ASSERT_TRUE(payloadAt(1741356309.0).write());
    WidgetPayload broken = payloadAt(1741356400.0);
    // This is some 32 billion years after 1970, a date that cannot be encoded. write() has to fail
    // before it touches the stored file, so the read below still gives the first payload's date.
    broken.updatedAt = base::Instant::fromSecondsSince1970(1.0e18);
    EXPECT_FALSE(broken.write());
    EXPECT_EQ(WidgetPayload::consecutiveWriteFailures(), 1);
    EXPECT_EQ(WidgetPayload::read().first.updatedAt,
              base::Instant::fromSecondsSince1970(1741356309.0));
}

TEST_F(WidgetStoreTest, RemovingAMissingFileClearsTheFailureCount)
{
    ASSERT_TRUE(QDir().mkpath(payloadPath()));
    EXPECT_FALSE(payloadAt(1.0).write());
    ASSERT_TRUE(QDir(payloadPath()).removeRecursively());
    // The folder is gone by now, so there is nothing to delete; the count of 1 from the failed
    // write must be cleared all the same.
    WidgetPayload::removeFile();
    EXPECT_EQ(WidgetPayload::consecutiveWriteFailures(), 0);
}

TEST_F(WidgetStoreTest, RemoveDeletesThePayload)
{
    ASSERT_TRUE(payloadAt(1.0).write());
    WidgetPayload::removeFile();
    EXPECT_FALSE(QFileInfo::exists(payloadPath()));
    EXPECT_EQ(WidgetPayload::read().second, ReadStatus::Missing);
}

TEST_F(WidgetStoreTest, SelfReportLiesNextToThePayload)
{
    // The result compares as a plain path and is empty when there is no container, as
    // NoHomeMeansNoContainer checks.
    EXPECT_EQ(WidgetSelfReport::fileURL(),
              container() + QStringLiteral("/widget-self-report.json"));
}

TEST(WidgetStoreStatusTest, StatusTextsAreTheCaseNames)
{
    // std::pair deduces const char* for texts of any length, which gives the list one element
    // type. Both directions are checked, so a text changed in only one of them fails.
    for (const auto& [status, text] :
         {std::pair{ReadStatus::Ok, "ok"}, std::pair{ReadStatus::NoContainer, "noContainer"},
          std::pair{ReadStatus::Missing, "missing"},
          std::pair{ReadStatus::Unreadable, "unreadable"},
          std::pair{ReadStatus::DecodeFailed, "decodeFailed"}}) {
        EXPECT_EQ(WidgetStore::toRaw(status), QLatin1StringView(text));
        EXPECT_EQ(WidgetStore::fromRaw(QString::fromLatin1(text)), status);
    }
    // The lookup minds upper and lower case, and an unknown text gives no status instead of a
    // default one.
    EXPECT_FALSE(WidgetStore::fromRaw(QStringLiteral("OK")));
}

} // namespace
} // namespace quillmere::widgets
