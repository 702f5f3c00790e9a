/*
 * Checks the historyfiles calls against real files and the log: reading gives back a whole array
 * of records or none of it, encoding turns a list into a JSON array or refuses it, and writing
 * reports its failures. The read and save tests work on paths in temporary folders, so what is
 * left on disk can be looked at afterwards. The quit test goes through the process-wide
 * PendingHistoryWrites::shared(), where a held write waits until flush.
 */
#include "forecast/HistoryFiles.h"

#include "base/Files.h"
#include "platform/LogCapture.h"
#include "support/SaveSteps.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QFile>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere::forecast {
namespace {

// Whole numbers only; anything else refuses the file.
std::optional<int> countFromJson(const QJsonValue& value)
{
    // Without this check toInt() would turn a string such as "two" into its default, 0, and the
    // OneRefused case would read as 1, 0, 3.
    if (!value.isDouble()) {
        return std::nullopt;
    }
    return value.toInt();
}

// Writes an object for each record, while countFromJson reads bare numbers. The two are not a
// pair, so what this one encodes cannot be read back with the other.
void writeCount(const int& count, base::json::JsonWriter& writer)
{
    writer.set(QLatin1StringView("count"), count);
}

struct ReadCase {
    const char* name;
    const char* contents; // nullptr: no file
    QList<int> expected;
    // Whether a file is at the path after the read. It is false for Missing too, where there was
    // none to begin with.
    bool fileKept;
};

// An empty list alone does not tell a good file from a refused one: EmptyArray and NotJson both
// give it, and only fileKept sets them apart. In OneRefused the valid 1 and 3 are lost together
// with "two".
const ReadCase kReadCases[] = {
    {"Missing", nullptr, {}, false},
    {"Records", "[1,2,3]", {1, 2, 3}, true},
    {"EmptyArray", "[]", {}, true},
    {"NotJson", "[1,", {}, false},
    {"NotAnArray", R"({"count":1})", {}, false},
    {"OneRefused", R"([1,"two",3])", {}, false},
};

class HistoryFilesReadTest : public ::quillmere::testing::TableTest<ReadCase> {
protected:
    quillmere::testing::TempHome m_home;
};

// Only the path itself is looked at, so a file moved aside under another name passes just as a
// deleted one does.
TABLE_TEST_P(HistoryFilesReadTest, ReadsAllRecordsOrDeletesTheFile)
{
    const ReadCase& c = GetParam();
    const QString path = historyfiles::path(QStringLiteral("counts"), QStringLiteral("a"));
    if (c.contents) {
        ASSERT_TRUE(base::writeFileAtomically(path, QByteArray(c.contents)));
    }
    // The read comes first because it is what takes a refused file away from its path.
    EXPECT_EQ(historyfiles::readRecords(path, countFromJson), c.expected);
    EXPECT_EQ(QFile::exists(path), c.fileKept);
}

INSTANTIATE_TABLE(Cases, HistoryFilesReadTest, kReadCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(HistoryFilesTest, EncodesEveryRecordInOrder)
{
    const std::optional<QJsonArray> array =
        historyfiles::encodeRecords(QList<int>{4, 5}, writeCount);
    ASSERT_TRUE(array);
    // Comparing the compact text checks the order, the key and the number form at once.
    EXPECT_EQ(base::json::compact(*array), QByteArray(R"([{"count":4},{"count":5}])"));
}

TEST(HistoryFilesTest, RefusesRecordsJsonCannotHold)
{
    const auto writeRatio = [](const double& ratio, base::json::JsonWriter& writer) {
        writer.set(QLatin1StringView("ratio"), ratio);
    };
    // JSON has no NaN, so the second value refuses the whole list, although 0.5 could be written.
    // The record type is spelled out because it cannot be deduced from a braced list.
    EXPECT_FALSE(historyfiles::encodeRecords<double>({0.5, std::nan("")}, writeRatio));
}

using ::quillmere::testing::blockedSaveLines;
using ::quillmere::testing::blockedSaveSentence;
using ::quillmere::testing::kSaveNoticeCases;
using ::quillmere::testing::messagesStartingWith;
using ::quillmere::testing::SaveNoticeCase;
using ::quillmere::testing::SaveStep;
using ::quillmere::testing::takeSaveSteps;

class HistoryFilesSaveNoticeTest : public ::quillmere::testing::TableTest<SaveNoticeCase> {
protected:
    // QTemporaryDir makes only the top folder; support/ is not made here.
    QString path() const { return m_dir.filePath(QStringLiteral("support/counts-a.json")); }

    // What the log says of `path`'s writes that failed.
    static QStringList notWritten(const platform::LogCapture& log)
    {
        // The prefix also fits "history file not written at quit", so the quit test sees both
        // wordings through this one filter.
        return messagesStartingWith(log.messages(), u"history file not written");
    }

    QTemporaryDir m_dir;
};

// Every accepted reading writes the file again: on a folder that takes no writes the failure is
// said once for each cause, as the storage notice says the file, and again after a good write.
TABLE_TEST_P(HistoryFilesSaveNoticeTest, SaysAFailedWriteOncePerCause)
{
    const SaveNoticeCase& c = GetParam();
    // The capture has to be in place before the first save, or that save's line would be missing
    // from it.
    platform::LogCapture log("quillmere.forecast");
    ASSERT_TRUE(takeSaveSteps(path(), c.steps, [this] {
        historyfiles::write(path(), QJsonArray{1, 2});
    }));
    const QStringList expected =
        blockedSaveLines(path(), c.said, QStringLiteral("history file not written: \"%1\""));
    EXPECT_EQ(notWritten(log), expected);
}

INSTANTIATE_TABLE(Cases, HistoryFilesSaveNoticeTest, kSaveNoticeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// What waits for the quit is written then; a cause said already of the file is not said again.
TEST_F(HistoryFilesSaveNoticeTest, AtQuitSaysOnlyACauseNotSaidYet)
{
    platform::LogCapture log("quillmere.forecast");
    // Stands for a quit: hold only sets the array aside, and flush then tries to write it.
    const auto holdAndQuit = [this] {
        historyfiles::hold(path(), QJsonArray{3});
        PendingHistoryWrites::shared().flush();
    };
    const auto write = [this] { historyfiles::write(path(), QJsonArray{1, 2}); };
    // An ordinary write fails first and says its cause. The held write after it meets the same
    // cause and stays silent, and the last one meets another cause and is logged. Three failed
    // saves thus leave two lines.
    ASSERT_TRUE(takeSaveSteps(path(), {SaveStep::FileForFolder, SaveStep::Save}, write));
    ASSERT_TRUE(takeSaveSteps(path(), {SaveStep::Save}, holdAndQuit)); // the same cause
    ASSERT_TRUE(takeSaveSteps(path(), {SaveStep::FolderForFile, SaveStep::Save}, holdAndQuit));
    EXPECT_EQ(notWritten(log),
              (QStringList{QStringLiteral("history file not written: \"%1\"")
                               .arg(blockedSaveSentence(path(), SaveStep::FileForFolder)),
                           QStringLiteral("history file not written at quit: \"%1\"")
                               .arg(blockedSaveSentence(path(), SaveStep::FolderForFile))}));
    // A flush that fails still lets go of the entry, so the write does not wait for another flush.
    EXPECT_FALSE(PendingHistoryWrites::shared().isPending(path()));
}

} // namespace
} // namespace quillmere::forecast
