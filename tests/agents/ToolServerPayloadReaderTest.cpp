#include "agents/ToolServerPayloadReader.h"

#include "support/TableTest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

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
        if (m_reader.read(payload) != PayloadRead::read) {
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
    EXPECT_EQ(reader.read(payload), PayloadRead::unavailable);
    EXPECT_FALSE(payload.showRemaining);
}

// What sits where the payload file should be, and what reading it gives. Nothing here may
// block: a FIFO with no writer is refused at once, a file past the cap unread.
struct KindCase {
    const char* name;
    std::function<void(const QString& path)> make;
    PayloadRead expected;
};

// A payload text padded with spaces (valid JSON) to exactly `size` bytes.
void writePadded(const QString& path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kFirst);
    ASSERT_TRUE(file.resize(size)); // the gap reads as NUL bytes; fill it with spaces
    ASSERT_TRUE(file.seek(kFirst.size()));
    const QByteArray spaces(1 << 20, ' ');
    for (qint64 left = size - kFirst.size(); left > 0; left -= spaces.size()) {
        file.write(spaces.constData(), std::min<qint64>(left, spaces.size()));
    }
}

const KindCase kKindCases[] = {
    {"RegularFile", [](const QString& path) { writePadded(path, kFirst.size()); },
     PayloadRead::read},
    {"Fifo",
     [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
     PayloadRead::notAFile},
    {"Folder", [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); }, PayloadRead::notAFile},
    {"AtTheCap",
     [](const QString& path) { writePadded(path, ToolServerPayloadReader::kMaxPayloadBytes); },
     PayloadRead::read},
    {"OneBytePastTheCap",
     [](const QString& path) {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         ASSERT_TRUE(file.resize(ToolServerPayloadReader::kMaxPayloadBytes + 1)); // sparse
     },
     PayloadRead::tooLarge},
    {"Missing", [](const QString&) {}, PayloadRead::unavailable},
};

class ToolServerPayloadKindTest : public ::quillmere::testing::TableTest<KindCase> {
protected:
    QTemporaryDir m_folder;
    const QString m_path = m_folder.filePath(QStringLiteral("widget-payload.json"));
};

TABLE_TEST_P(ToolServerPayloadKindTest, ReadsOnlyARegularFileWithinTheCap)
{
    GetParam().make(m_path);
    ToolServerPayloadReader reader(m_path);
    widgets::WidgetPayload payload;
    payload.showRemaining = true;
    EXPECT_EQ(reader.read(payload), GetParam().expected);
    // Anything not read leaves the empty payload.
    EXPECT_EQ(payload.showRemaining, false);
    EXPECT_EQ(payload.updatedAt > base::Instant::distantPast(),
              GetParam().expected == PayloadRead::read);
}

INSTANTIATE_TABLE(Cases, ToolServerPayloadKindTest, kKindCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::agents
