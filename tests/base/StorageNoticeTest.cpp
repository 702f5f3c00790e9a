/*
 * Feeds series of paths and errno values to a StorageNotice and checks what comes out: the
 * sentence for the user, the changed signal, the log lines, and the reason and disk-full answers.
 * Tables drive the sentence and attempt tests; single tests cover named folders, signals and
 * logging. A write with error 0 takes a file off the notice, and several tests end with one.
 * Signals are counted only after processEvents has run, so a count taken earlier could miss some.
 */
#include "base/StorageNotice.h"

#include "base/Status.h"
#include "platform/LogCapture.h"
#include "support/TableTest.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace quillmere::base {
namespace {

// A series of writes (file, errno) and the sentence the notice holds after them.
struct NoticeCase {
    const char* name;
    // The writes are played in this order, and an errno of 0 is a good write. Order matters to the
    // result: the first file still listed is the one the sentence names.
    std::vector<std::pair<const char*, int>> writes;
    // No value means there is no sentence at all, which is not the same as an empty one.
    std::optional<QString> expected;
};

// ENOSPC and EDQUOT share this wording. It gives no system reason, so unlike the other sentences
// it has no %1 to fill, and it names the file without its folder.
const QString kOneFile = QStringLiteral(
    "The disk is full: Quillmere could not save parse-cache.json. The last saved copy is kept; "
    "once there is space again, the next change is saved.");

// The words of strerror differ between platforms and locales, so expected texts are built from it
// at run time instead of being spelled out. It answers in the locale's encoding, hence
// fromLocal8Bit.
QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Any other cause names the file's reason.
const QString kReadOnly =
    QStringLiteral("Quillmere could not save parse-cache.json (%1). The last saved copy is kept; "
                   "once it can be written again, the next change is saved.")
        .arg(reasonOf(EROFS));

// The rows copy kOneFile and kReadOnly during start-up, in the order of definition, so both must
// stay above this table. The disk-full wording needs every listed file to lack space: with ENOSPC
// for one and EACCES for the other, the general wording is used with the first file's reason. In
// ThreeFilesOneWritesAgain the good write removes parse-cache.json, so preferences.json moves to
// the front and one other file remains.
const NoticeCase kNoticeCases[] = {
    {"GoodWrite", {{"/s/parse-cache.json", 0}}, std::nullopt},
    {"NoSpace", {{"/s/parse-cache.json", ENOSPC}}, kOneFile},
    {"QuotaExceeded", {{"/s/parse-cache.json", EDQUOT}}, kOneFile},
    {"ReadOnlyFolder", {{"/s/parse-cache.json", EROFS}}, kReadOnly},
    {"NoFolderForTheFile",
     {{"/s/parse-cache.json", ENOTDIR}},
     QStringLiteral("Quillmere could not save parse-cache.json (%1). The last saved copy is kept; "
                    "once it can be written again, the next change is saved.")
         .arg(reasonOf(ENOTDIR))},
    {"ReadOnlyThenGoodWriteClears",
     {{"/s/parse-cache.json", EROFS}, {"/s/parse-cache.json", 0}},
     std::nullopt},
    {"RepeatedFailuresNamedOnce",
     {{"/s/parse-cache.json", ENOSPC}, {"/s/parse-cache.json", ENOSPC}},
     kOneFile},
    {"LaterGoodWriteClears",
     {{"/s/parse-cache.json", ENOSPC}, {"/s/parse-cache.json", 0}},
     std::nullopt},
    {"ANewCauseReplacesTheOld",
     {{"/s/parse-cache.json", ENOSPC}, {"/s/parse-cache.json", EROFS}},
     kReadOnly},
    {"CausesOfSeveralKinds",
     {{"/s/parse-cache.json", ENOSPC}, {"/c/preferences.json", EACCES}},
     QStringLiteral("Quillmere could not save parse-cache.json (%1) and one other file. The last "
                    "saved copies are kept; once they can be written again, the next change is "
                    "saved.")
         .arg(reasonOf(ENOSPC))},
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

// Each test has a notice of its own: the program's shared one holds what other tests of this
// program could not save.
class StorageNoticeTest : public ::quillmere::testing::TableTest<NoticeCase> {
protected:
    StorageNotice m_notice;
};

TABLE_TEST_P(StorageNoticeTest, NamesTheFilesThatCouldNotBeSaved)
{
    const NoticeCase& c = GetParam();
    for (const auto& [path, error] : c.writes) {
        m_notice.noteWrite(QString::fromUtf8(path), error);
    }
    // Only the sentence after the last write is compared; a row does not check the steps between.
    EXPECT_EQ(m_notice.sentence(), c.expected);
}

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TABLE(Cases, StorageNoticeTest, kNoticeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The files of a named folder (the sync folder's entries, whose names mean nothing to the user)
// are said as the folder, once; once the folder is given up they leave the notice.
TEST(StorageNoticeFolderTest, NamesAFoldersFilesAsTheFolderUntilItIsForgotten)
{
    StorageNotice notice;
    const QString folder = QStringLiteral("/media/ada/sync");
    // The title is put straight after "could not save", which is why it begins with "to".
    notice.nameFolder(folder, QStringLiteral("to the sync folder \u201c/media/ada/sync\u201d"));
    notice.noteWrite(folder + QStringLiteral("/UU0uZmxhZw.json"), EROFS);
    notice.noteWrite(QStringLiteral("/s/parse-cache.json"), EACCES);
    notice.noteWrite(folder + QStringLiteral("/UU0ubWlycm9y.json"), EROFS);
    // Three files are failing, but the two in the folder count as one entry, so the sentence
    // speaks of one other file. The reason is that of the first entry, EROFS, and not the EACCES
    // of parse-cache.json.
    EXPECT_EQ(notice.sentence(),
              QStringLiteral("Quillmere could not save to the sync folder \u201c/media/ada/sync"
                             "\u201d (%1) and one other file. The last saved copies are kept; "
                             "once they can be written again, the next change is saved.")
                  .arg(reasonOf(EROFS)));

    int changes = 0;
    QObject receiver;
    QObject::connect(&notice, &StorageNotice::changed, &receiver, [&changes] { ++changes; });
    // The three writes above may still have a signal waiting for the event loop. It is let through
    // and the count set back to zero, so that only forgetFolder is measured.
    QCoreApplication::processEvents();
    changes = 0;
    // The folder was named without a closing slash and is given up with one: both spellings must
    // mean the same folder.
    notice.forgetFolder(folder + QStringLiteral("/"));
    QCoreApplication::processEvents();
    // Two files leave the notice together, yet that is one change.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(notice.sentence(),
              QStringLiteral("Quillmere could not save parse-cache.json (%1). The last saved copy "
                             "is kept; once it can be written again, the next change is saved.")
                  .arg(reasonOf(EACCES)));
    // Forgotten with its title: a later failure there is named by its file again.
    notice.noteWrite(QStringLiteral("/s/parse-cache.json"), 0);
    notice.noteWrite(folder + QStringLiteral("/UU0uZmxhZw.json"), EROFS);
    EXPECT_EQ(notice.sentence(),
              QStringLiteral("Quillmere could not save UU0uZmxhZw.json (%1). The last saved copy "
                             "is kept; once it can be written again, the next change is saved.")
                  .arg(reasonOf(EROFS)));

    // Empties the notice and lets waiting events run while the receiver and the counter still
    // exist.
    notice.noteWrite(folder + QStringLiteral("/UU0uZmxhZw.json"), 0);
    QCoreApplication::processEvents();
}

TEST(StorageNoticeSignalTest, AnnouncesEachChangeOnce)
{
    StorageNotice notice;
    int changes = 0;
    QObject receiver;
    QObject::connect(&notice, &StorageNotice::changed, &receiver, [&changes] { ++changes; });
    const QString path = QStringLiteral("/s/parse-cache.json");
    notice.noteWrite(path, ENOSPC);
    notice.noteWrite(path, ENOSPC);
    notice.noteWrite(path, 0);
    notice.noteWrite(path, 0);
    QCoreApplication::processEvents();
    // Of the four writes, the first lists the file and the third removes it; the second and fourth
    // alter nothing. Both changes are announced although the event loop runs only once, at the
    // end, when the notice is empty again.
    EXPECT_EQ(changes, 2);
}

// However often a file fails, each cause is logged once, with the file and the reason.
TEST(StorageNoticeLogTest, SaysEachFileAndCauseOnce)
{
    StorageNotice notice;
    const QString path = QStringLiteral("/s/top-sessions.json");
    // The capture stands before the first write, so that the first line is caught too.
    platform::LogCapture log("quillmere.base");
    notice.noteWrite(path, EROFS);
    notice.noteWrite(path, EROFS);
    notice.noteWrite(path, EACCES);
    notice.noteWrite(path, EACCES);
    notice.noteWrite(path, ENOSPC);
    notice.noteWrite(path, 0);
    notice.noteWrite(path, EROFS);
    notice.noteWrite(path, 0);
    QCoreApplication::processEvents();
    const QString readOnly = QStringLiteral("Could not save /s/top-sessions.json: %1; its last "
                                            "good copy is kept.")
                                 .arg(reasonOf(EROFS));
    // Eight writes give four lines. The repeated EROFS and EACCES are silent, ENOSPC has a wording
    // of its own without a reason, and the good write makes the next EROFS news again. Unlike the
    // sentence, a log line gives the full path.
    EXPECT_EQ(log.messages(),
              QStringList({readOnly,
                           QStringLiteral("Could not save /s/top-sessions.json: %1; its last good "
                                          "copy is kept.")
                               .arg(reasonOf(EACCES)),
                           QStringLiteral("No space left to save /s/top-sessions.json; its last "
                                          "good copy is kept."),
                           readOnly}));
}

// Both answers follow the latest write: EROFS gives a reason but no full disk, ENOSPC turns the
// disk-full answer on, and a good write clears both. A file never written has no reason.
TEST(StorageNoticeLogTest, KnowsWhyAFileIsListed)
{
    StorageNotice notice;
    const QString path = QStringLiteral("/s/2026.json");
    EXPECT_FALSE(notice.reason(path));
    notice.noteWrite(path, EROFS);
    EXPECT_EQ(notice.reason(path), reasonOf(EROFS));
    EXPECT_FALSE(notice.isDiskFull());
    notice.noteWrite(path, ENOSPC);
    EXPECT_TRUE(notice.isDiskFull());
    notice.noteWrite(path, 0);
    EXPECT_FALSE(notice.reason(path));
    EXPECT_FALSE(notice.isDiskFull());
    QCoreApplication::processEvents();
}

// The errno of each save in a series (0 for a good one, -1 for a failure not noted), and which
// of them are new failures.
struct AttemptCase {
    const char* name;
    std::vector<int> saves;
    // One flag for each entry of `saves`, in the same order; a good save is never a new failure.
    std::vector<bool> isNewFailure;
};

// A cause is compared with the one the file is listed for now, not with all earlier ones: in
// TheFirstCauseBack the second EROFS is new because ENOSPC had taken its place.
const AttemptCase kAttemptCases[] = {
    {"AGoodSave", {0}, {false}},
    {"AFirstFailure", {EROFS}, {true}},
    {"TheSameCauseAgain", {EROFS, EROFS, EROFS}, {true, false, false}},
    {"ANewCause", {EROFS, EROFS, ENOSPC, ENOSPC}, {true, false, true, false}},
    {"TheFirstCauseBack", {EROFS, ENOSPC, EROFS}, {true, true, true}},
    {"AFailureAfterAGoodSave", {EROFS, 0, EROFS, EROFS}, {true, false, true, false}},
    // A failure the notice never hears of, such as a refused text, has no cause to be said for.
    {"AFailureNeverNoted", {-1, -1}, {true, true}},
};

class StorageNoticeAttemptTest : public ::quillmere::testing::TableTest<AttemptCase> {
protected:
    // Carries the listed cause from one save of a row to the next, which is what makes a repeat
    // recognisable.
    StorageNotice m_notice;
};

// A caller's own line about a failed save is due when the file was not listed for that cause:
// its first failure, a new cause, or the first failure after a good save.
TABLE_TEST_P(StorageNoticeAttemptTest, TellsWhetherAFailureIsNew)
{
    const AttemptCase& c = GetParam();
    const QString path = QStringLiteral("/s/daily-claude.json");
    std::vector<bool> isNewFailure;
    for (const int error : c.saves) {
        // The callback reports to the same notice while attempt is running, as a real save would.
        // What attempt returns joins the callback's own status with the verdict on whether the
        // failure is new.
        const StorageNotice::Attempt attempt = m_notice.attempt(path, [this, &path, error] {
            if (error < 0) {
                // Fails without calling noteWrite, so the file is never listed and a second such
                // failure counts as new as well.
                return Status::failure(QStringLiteral("Nothing was written."));
            }
            m_notice.noteWrite(path, error);
            return error == 0 ? Status::success() : Status::failure(reasonOf(error));
        });
        EXPECT_EQ(attempt.status.isOk(), error == 0);
        isNewFailure.push_back(attempt.isNewFailure);
    }
    EXPECT_EQ(isNewFailure, c.isNewFailure);
    m_notice.noteWrite(path, 0);
    QCoreApplication::processEvents();
}

INSTANTIATE_TABLE(Cases, StorageNoticeAttemptTest, kAttemptCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::base
