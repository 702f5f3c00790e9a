#include "base/StorageNotice.h"

#include "support/TableTest.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace quillmere::base {
namespace {

// A series of writes (file, errno) and the sentence the notice holds after them.
struct NoticeCase {
    const char* name;
    std::vector<std::pair<const char*, int>> writes;
    std::optional<QString> expected;
};

const QString kOneFile = QStringLiteral(
    "The disk is full: Quillmere could not save parse-cache.json. The last saved copy is kept; "
    "once there is space again, the next change is saved.");

const NoticeCase kNoticeCases[] = {
    {"GoodWrite", {{"/s/parse-cache.json", 0}}, std::nullopt},
    {"NoSpace", {{"/s/parse-cache.json", ENOSPC}}, kOneFile},
    {"QuotaExceeded", {{"/s/parse-cache.json", EDQUOT}}, kOneFile},
    {"OtherFailureIsNotAFullDisk", {{"/s/parse-cache.json", EACCES}}, std::nullopt},
    {"RepeatedFailuresNamedOnce",
     {{"/s/parse-cache.json", ENOSPC}, {"/s/parse-cache.json", ENOSPC}},
     kOneFile},
    {"LaterGoodWriteClears",
     {{"/s/parse-cache.json", ENOSPC}, {"/s/parse-cache.json", 0}},
     std::nullopt},
    {"OtherFailureKeepsTheNotice",
     {{"/s/parse-cache.json", ENOSPC}, {"/s/parse-cache.json", EACCES}},
     kOneFile},
    {"TwoFiles",
     {{"/s/parse-cache.json", ENOSPC}, {"/c/preferences.json", ENOSPC}},
     QStringLiteral("The disk is full: Quillmere could not save parse-cache.json and one other "
                    "file. The last saved copies are kept; once there is space again, the next "
                    "change is saved.")},
    {"ThreeFilesOneWritesAgain",
     {{"/s/parse-cache.json", ENOSPC},
      {"/c/preferences.json", ENOSPC},
      {"/s/history-claude.json", ENOSPC},
      {"/s/parse-cache.json", 0}},
     QStringLiteral("The disk is full: Quillmere could not save preferences.json and one other "
                    "file. The last saved copies are kept; once there is space again, the next "
                    "change is saved.")},
};

class StorageNoticeTest : public ::quillmere::testing::TableTest<NoticeCase> {
protected:
    ~StorageNoticeTest() override
    {
        // The notice is process-wide: leave it as the next test expects it.
        for (const auto& [path, error] : GetParam().writes) {
            StorageNotice::shared().noteWrite(QString::fromUtf8(path), 0);
        }
        QCoreApplication::processEvents();
    }
};

TABLE_TEST_P(StorageNoticeTest, NamesTheFilesThatCouldNotBeSaved)
{
    const NoticeCase& c = GetParam();
    for (const auto& [path, error] : c.writes) {
        StorageNotice::shared().noteWrite(QString::fromUtf8(path), error);
    }
    EXPECT_EQ(StorageNotice::shared().sentence(), c.expected);
}

INSTANTIATE_TABLE(Cases, StorageNoticeTest, kNoticeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(StorageNoticeSignalTest, AnnouncesEachChangeOnce)
{
    int changes = 0;
    QObject receiver;
    QObject::connect(&StorageNotice::shared(), &StorageNotice::changed, &receiver,
                     [&changes] { ++changes; });
    const QString path = QStringLiteral("/s/parse-cache.json");
    StorageNotice::shared().noteWrite(path, ENOSPC);
    StorageNotice::shared().noteWrite(path, ENOSPC);
    StorageNotice::shared().noteWrite(path, 0);
    StorageNotice::shared().noteWrite(path, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace quillmere::base
