#include "agents/ToolServerPayloadReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quillmere::agents {
namespace {

// Payload texts of equal length, so that only the modification time tells them apart.
const QByteArray kFirst = R"({"updatedAt":"2027-01-15T07:58:00Z"})";
const QByteArray kSecond = R"({"updatedAt":"2027-01-15T09:58:00Z"})";

class ToolServerPayloadReaderTest : public ::testing::Test {
protected:
    // Writes `bytes` in place and sets the modification time to `seconds`.
    void writeFile(const QByteArray& bytes, long seconds) const
    {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(m_path).constData(), times, 0), 0);
    }

    QString updatedAtRead()
    {
        widgets::WidgetPayload payload;
        if (!m_reader.read(payload)) {
            return QStringLiteral("failed");
        }
        return QString::number(payload.updatedAt.secondsSince1970, 'f', 0);
    }

    QTemporaryDir m_folder;
    const QString m_path = m_folder.filePath(QStringLiteral("widget-payload.json"));
    ToolServerPayloadReader m_reader{m_path};
};

TEST_F(ToolServerPayloadReaderTest, KeepsThePayloadWhileTheFileIsUnchanged)
{
    writeFile(kFirst, 1'700'000'000);
    const QString first = updatedAtRead();
    ASSERT_NE(first, QStringLiteral("failed"));
    // Same inode, size and time: the kept payload answers, the new bytes are not read.
    writeFile(kSecond, 1'700'000'000);
    EXPECT_EQ(updatedAtRead(), first);
    // A new modification time is a change: the file is decoded afresh.
    writeFile(kSecond, 1'700'000'001);
    EXPECT_NE(updatedAtRead(), first);
}

TEST_F(ToolServerPayloadReaderTest, AFileThatBreaksOrGoesAwayIsNotServedFromBefore)
{
    writeFile(kFirst, 1'700'000'000);
    ASSERT_NE(updatedAtRead(), QStringLiteral("failed"));
    writeFile("{\"updatedAt\":", 1'700'000'005);
    EXPECT_EQ(updatedAtRead(), QStringLiteral("failed"));
    writeFile(kFirst, 1'700'000'000);
    ASSERT_NE(updatedAtRead(), QStringLiteral("failed"));
    ASSERT_TRUE(QFile::remove(m_path));
    EXPECT_EQ(updatedAtRead(), QStringLiteral("failed"));
}

TEST(ToolServerPayloadReaderNoContainerTest, FailsWithTheEmptyPayload)
{
    ToolServerPayloadReader reader(std::nullopt);
    widgets::WidgetPayload payload;
    payload.showRemaining = true;
    EXPECT_FALSE(reader.read(payload));
    EXPECT_FALSE(payload.showRemaining);
}

} // namespace
} // namespace quillmere::agents
