/*
 * Exercises the year files directly, passing the current time to each call instead of a clock.
 * Days are merged in memory, grouped by the year in their key and written as one JSON file per
 * changed year. A year that fails to save stays pending until a later flush, a file that cannot be
 * understood is moved aside before its year is written again, and years outside the kept span are
 * removed. Most tests prepare files by hand, run a merge or a range read, and then compare the
 * bytes or names left in the folder.
 */
#include "history/ActivityYearFiles.h"

#include "base/StorageNotice.h"
#include "support/TableTest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace quillmere::activity {
namespace {

using Confidence = ProviderDaySignal::Confidence;

// Noon is far from both midnights, so the instant falls clearly within the given UTC day.
base::Instant utcNoon(int year, int month, int day)
{
    return base::Instant::fromDateTime(
        QDateTime(QDate(year, month, day), QTime(12, 0), QTimeZone::utc()));
}

// The percent is always 10, so two records for the same key differ only in their sessions, and
// these alone decide whether a merge changes anything.
ActivityDay claudeDay(const char* key, qint64 sessions)
{
    return ActivityDay{QString::fromLatin1(key),
                       {{QStringLiteral("claude"), {sessions, 10.0, 0, Confidence::Strong}}}};
}

// Each test gets a temporary folder of its own. The helpers take names relative to it, and the
// year files lie directly in it unless a test builds its own store on a subfolder.
class ActivityYearFilesTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    bool exists(const QString& name) const { return QFileInfo::exists(path(name)); }

    // A failed ASSERT leaves only this helper, not the calling test. The bytes reach the disk when
    // the file object closes at the end.
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A missing file reads as empty bytes, just like an empty one; use exists() where the
    // difference matters.
    QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Every call makes a new object over the same folder, so a test can call it after changing
    // files by hand to see what is read back from disk.
    ActivityYearFiles files(const base::Calendar& calendar = base::Calendar::utc()) const
    {
        return ActivityYearFiles(m_dir.path(), calendar);
    }

    // With this date the years 2022 to 2026 are kept.
    const base::Instant m_now = utcNoon(2026, 6, 15);

private:
    QTemporaryDir m_dir;
};

TEST_F(ActivityYearFilesTest, WritesTheYearSortedAndCompact)
{
    ActivityYearFiles store = files();
    EXPECT_TRUE(store.merge({claudeDay("2026-03-02", 1), claudeDay("2026-03-01", 2)}, m_now));
    // The days were merged in reverse and must come out sorted. Field names are in alphabetical
    // order, as QJsonObject keeps them, and the percent 10.0 is written as 10.
    EXPECT_EQ(read(QStringLiteral("2026.json")),
              QByteArray(R"([{"day":"2026-03-01","providers":{"claude":{"confidence":"strong",)"
                         R"("loggedSessions":0,"observedSessions":2,"peakWindowPercent":10}}},)"
                         R"({"day":"2026-03-02","providers":{"claude":{"confidence":"strong",)"
                         R"("loggedSessions":0,"observedSessions":1,"peakWindowPercent":10}}}])"));
}

// A folder that cannot be made (a file stands where it belongs) fails the year's write, said
// with the file and the reason; the year is written once the folder can be made.
TEST_F(ActivityYearFilesTest, AYearThatCannotBeSavedIsSaidAndWrittenLater)
{
    write(QStringLiteral("blocked"), QByteArray());
    ActivityYearFiles store(path(QStringLiteral("blocked/activity")), base::Calendar::utc());
    // True although nothing was saved: the result tells whether the merge changed a day, not
    // whether the write succeeded.
    EXPECT_TRUE(store.merge({claudeDay("2026-03-02", 1)}, m_now));
    const QString year = path(QStringLiteral("blocked/activity/2026.json"));
    // The notice is looked up by the full path of the year file. The reason is ENOTDIR because a
    // plain file stands where a parent folder is needed.
    EXPECT_EQ(base::StorageNotice::shared().reason(year),
              QString::fromLocal8Bit(std::strerror(ENOTDIR)));

    ASSERT_TRUE(QFile::remove(path(QStringLiteral("blocked"))));
    store.flush(m_now);
    EXPECT_TRUE(QFileInfo::exists(year));
    // A later successful write must also withdraw the notice.
    EXPECT_FALSE(base::StorageNotice::shared().reason(year));
}

// Usage data is the user's alone: other local users may not read a year file.
TEST_F(ActivityYearFilesTest, YearFilesArePrivateToTheUser)
{
    ActivityYearFiles store = files();
    EXPECT_TRUE(store.merge({claudeDay("2026-03-02", 1)}, m_now));
    // These are Qt's permission flags in hexadecimal, not octal modes: 0x0400 is read and 0x0200
    // is write for the user. The mask leaves out the separate owner bits, and the group and other
    // digits must be zero.
    EXPECT_EQ(QFileInfo(path(QStringLiteral("2026.json"))).permissions() & 0x0777, 0x0600);
}

TEST_F(ActivityYearFilesTest, AnEqualMergeWritesNothingAndAChangeRewritesOnlyItsYear)
{
    {
        // The block ends this store's life before the files are altered, so the next store has to
        // start from what is on disk.
        ActivityYearFiles store = files();
        store.merge({claudeDay("2025-04-01", 1), claudeDay("2026-04-01", 1)}, m_now);
    }
    // Removed files show which years a later merge writes again.
    QFile::remove(path(QStringLiteral("2025.json")));
    QFile::remove(path(QStringLiteral("2026.json")));
    write(QStringLiteral("2026.json"),
          R"([{"day":"2026-04-01","providers":{"claude":{"observedSessions":1,)"
          R"("peakWindowPercent":10,"loggedSessions":0,"confidence":"strong"}}}])");
    ActivityYearFiles store = files();
    EXPECT_FALSE(store.merge({claudeDay("2026-04-01", 1)}, m_now));
    EXPECT_TRUE(read(QStringLiteral("2026.json")).contains("\"observedSessions\":1,"));
    // Merging keeps the larger of each field, so 0 sessions against the stored 1 changes nothing
    // and must not count as a change.
    EXPECT_FALSE(store.merge({claudeDay("2026-04-01", 0)}, m_now));

    EXPECT_TRUE(store.merge({claudeDay("2026-04-01", 2)}, m_now));
    EXPECT_TRUE(read(QStringLiteral("2026.json")).contains("\"observedSessions\":2,"));
    // 2025 did not change, so its removed file must not reappear when 2026 is rewritten.
    EXPECT_FALSE(exists(QStringLiteral("2025.json")));
}

TEST_F(ActivityYearFilesTest, AHandEditedFileLosesNothing)
{
    // Other key order, spaces and line breaks: still ours.
    write(
        QStringLiteral("2026.json"),
        "[\n  { \"providers\": { \"codex\": { \"confidence\": \"partial\", \"loggedSessions\": 2,\n"
        "  \"peakWindowPercent\": 5.5, \"observedSessions\": 0 } }, \"day\": \"2026-01-05\" "
        "}\n]\n");
    ActivityYearFiles store = files();
    // The merge makes the year change, so the record read from the hand-edited file has to be
    // carried along with the new day.
    store.merge({claudeDay("2026-01-06", 1)}, m_now);
    const QList<ActivityDay> all = store.allDays(m_now);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.at(0),
              (ActivityDay{QStringLiteral("2026-01-05"),
                           {{QStringLiteral("codex"), {0, 5.5, 2, Confidence::Partial}}}}));
    EXPECT_EQ(all.at(1), claudeDay("2026-01-06", 1));
    EXPECT_FALSE(exists(QStringLiteral("2026.json.unreadable")));
}

// The second record for the day has no providers, so if the later one won, the session would be
// lost.
TEST_F(ActivityYearFilesTest, ARepeatedKeyKeepsTheFirstRecordAndIsWrittenOnce)
{
    write(QStringLiteral("2026.json"),
          R"([{"day":"2026-02-01","providers":{"claude":{"observedSessions":1,)"
          R"("peakWindowPercent":10,"loggedSessions":0,"confidence":"strong"}}},)"
          R"({"day":"2026-02-01","providers":{}}])");
    ActivityYearFiles store = files();
    EXPECT_EQ(store.allDays(m_now), QList<ActivityDay>{claudeDay("2026-02-01", 1)});
    // Adding another day forces the year to be rewritten, which is when the duplicate disappears
    // from the file.
    store.merge({claudeDay("2026-02-02", 1)}, m_now);
    EXPECT_EQ(read(QStringLiteral("2026.json")).count("2026-02-01"), 1);
}

// The year part must be all digits. A record without one belongs to no file, so it is neither kept
// in memory nor written, and the merge reports no change.
TEST_F(ActivityYearFilesTest, ARecordWithoutAYearIsIgnored)
{
    ActivityYearFiles store = files();
    EXPECT_FALSE(store.merge({claudeDay("abcd-01-01", 1), claudeDay("20x6-01-01", 1)}, m_now));
    EXPECT_TRUE(store.allDays(m_now).isEmpty());
    EXPECT_TRUE(QDir(path(QString())).entryList(QDir::Files).isEmpty());
}

// A day without providers is new when its key is new, so it counts as a change and is written.
TEST_F(ActivityYearFilesTest, AnEmptyRecordIsStillStored)
{
    ActivityYearFiles store = files();
    EXPECT_TRUE(store.merge({ActivityDay{QStringLiteral("2026-05-05"), {}}}, m_now));
    EXPECT_EQ(read(QStringLiteral("2026.json")),
              QByteArray(R"([{"day":"2026-05-05","providers":{}}])"));
}

struct BadFileCase {
    const char* name;
    QByteArray contents;
};

// Each row makes the whole file unreadable, even where part of it is sound: in NotAnObject a valid
// day precedes the stray 3. NaN is not JSON, and 1e999 is too large for a double.
const BadFileCase kBadFileCases[] = {
    {"Truncated", R"([{"day":"2026-01-05","providers":{"claude":{"observedSes)"},
    {"NotAnArray", R"({"day":"2026-01-05","providers":{}})"},
    {"NaNPercent", R"([{"day":"2026-01-05","providers":{"claude":{"observedSessions":1,)"
                   R"("peakWindowPercent":NaN,"loggedSessions":0,"confidence":"strong"}}}])"},
    {"InfinitePercent",
     R"([{"day":"2026-01-05","providers":{"claude":{"observedSessions":1,)"
     R"("peakWindowPercent":1e999,"loggedSessions":0,"confidence":"strong"}}}])"},
    {"WrongType", R"([{"day":20260105,"providers":{}}])"},
    {"UnknownConfidence", R"([{"day":"2026-01-05","providers":{"claude":{"observedSessions":1,)"
                          R"("peakWindowPercent":1,"loggedSessions":0,"confidence":"sure"}}}])"},
    {"NotAnObject", R"([{"day":"2026-01-05","providers":{}}, 3])"},
    {"Empty", ""},
};

// Takes the folder helpers from the fixture and the row from TableRow, so each row runs in a fresh
// folder.
class ActivityYearFilesBadFileTest : public ActivityYearFilesTest,
                                     public ::quillmere::testing::TableRow<BadFileCase> {};

TABLE_TEST_P(ActivityYearFilesBadFileTest, IsSetAsideUnchangedBeforeTheYearIsWritten)
{
    const QByteArray contents = GetParam().contents;
    write(QStringLiteral("2026.json"), contents);
    ActivityYearFiles store = files();
    // Reading a range is enough to move the bad file aside; no merge is needed. A range of one day
    // always gives one record, so at(0) is valid here.
    EXPECT_TRUE(
        store.days(utcNoon(2026, 1, 5), utcNoon(2026, 1, 5), m_now).at(0).providers.isEmpty());
    // Checked separately because in the Empty row a missing file would also read back as equal
    // contents.
    EXPECT_TRUE(exists(QStringLiteral("2026.json.unreadable")));
    EXPECT_EQ(read(QStringLiteral("2026.json.unreadable")), contents);

    store.merge({claudeDay("2026-01-06", 1)}, m_now);
    EXPECT_EQ(read(QStringLiteral("2026.json.unreadable")), contents);
    // The rewritten year starts with the merged day; nothing of the bad file's 2026-01-05 is taken
    // over.
    EXPECT_TRUE(read(QStringLiteral("2026.json")).startsWith("[{\"day\":\"2026-01-06\""));
}

INSTANTIATE_TABLE(Cases, ActivityYearFilesBadFileTest, kBadFileCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Files set aside earlier are never overwritten: with the plain name and "-2" taken, the third
// goes to "-3".
TEST_F(ActivityYearFilesTest, ASecondBadFileGoesToTheNextFreeName)
{
    write(QStringLiteral("2026.json.unreadable"), "first");
    write(QStringLiteral("2026.json.unreadable-2"), "second");
    write(QStringLiteral("2026.json"), "third");
    ActivityYearFiles store = files();
    store.merge({claudeDay("2026-01-06", 1)}, m_now);
    EXPECT_EQ(read(QStringLiteral("2026.json.unreadable")), "first");
    EXPECT_EQ(read(QStringLiteral("2026.json.unreadable-2")), "second");
    EXPECT_EQ(read(QStringLiteral("2026.json.unreadable-3")), "third");
    EXPECT_TRUE(read(QStringLiteral("2026.json")).startsWith("[{\"day\":\"2026-01-06\""));
}

// A folder under the year file's name cannot be opened as a file. It is moved aside as a whole,
// which frees the name for a real year file.
TEST_F(ActivityYearFilesTest, AYearFileThatCannotBeReadIsSetAsideToo)
{
    ASSERT_TRUE(QDir(path(QString())).mkdir(QStringLiteral("2026.json")));
    ActivityYearFiles store = files();
    store.merge({claudeDay("2026-01-06", 1)}, m_now);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("2026.json.unreadable"))).isDir());
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("2026.json"))).isFile());
}

TEST_F(ActivityYearFilesTest, WhenEveryAsideNameIsTakenTheYearIsNotWritten)
{
    write(QStringLiteral("2026.json.unreadable"), "1");
    // The plain name and the numbers 2 to 99 make 99 names, which is all there are.
    for (int number = 2; number <= 99; ++number) {
        write(QStringLiteral("2026.json.unreadable-%1").arg(number), QByteArray::number(number));
    }
    write(QStringLiteral("2026.json"), "damaged");
    ActivityYearFiles store = files();
    // The damaged 2026 file has nowhere to go, so its year is not written, for that would destroy
    // it. The merge is still true because both days are new.
    EXPECT_TRUE(store.merge({claudeDay("2026-01-06", 1), claudeDay("2025-01-06", 1)}, m_now));
    EXPECT_EQ(read(QStringLiteral("2026.json")), "damaged");
    EXPECT_EQ(read(QStringLiteral("2026.json.unreadable-99")), "99");
    EXPECT_FALSE(exists(QStringLiteral("2026.json.unreadable-100")));
    // The other year is written, and the day stays readable for this run.
    EXPECT_TRUE(exists(QStringLiteral("2025.json")));
    EXPECT_EQ(store.days(utcNoon(2026, 1, 6), utcNoon(2026, 1, 6), m_now),
              QList<ActivityDay>{claudeDay("2026-01-06", 1)});
    // A flush tries the pending year again and must hold back for the same reason.
    store.flush(m_now);
    EXPECT_EQ(read(QStringLiteral("2026.json")), "damaged");
}

struct AsideNameCase {
    const char* name;
    int taken; // 0: none; 1: ".unreadable"; n ≥ 2: ".unreadable" and "-2" … "-n"
    const char* expected;
};

// The numbering starts at 2, so with n names taken the next is "-(n + 1)": 98 taken gives "-99".
// With 99 taken no name is left, which the null pointer marks.
const AsideNameCase kAsideNameCases[] = {
    {"NoneTaken", 0, "2026.json.unreadable"},
    {"FirstTaken", 1, "2026.json.unreadable-2"},
    {"UpToTwoTaken", 2, "2026.json.unreadable-3"},
    {"UpToNinetyEightTaken", 98, "2026.json.unreadable-99"},
    {"AllTaken", 99, nullptr},
};

class ActivityYearFilesAsideNameTest : public ActivityYearFilesTest,
                                       public ::quillmere::testing::TableRow<AsideNameCase> {};

TABLE_TEST_P(ActivityYearFilesAsideNameTest, TakesTheFirstFreeName)
{
    const AsideNameCase& c = GetParam();
    if (c.taken >= 1) {
        write(QStringLiteral("2026.json.unreadable"), "x");
    }
    // For 0 or 1 the loop does not run, since the plain name is the first of the names and has no
    // number.
    for (int number = 2; number <= c.taken; ++number) {
        write(QStringLiteral("2026.json.unreadable-%1").arg(number), "x");
    }
    // The name is given as a full path next to the year file, which is why the comparison below
    // goes through path().
    const std::optional<QString> name =
        ActivityYearFiles::asideName(path(QStringLiteral("2026.json")));
    if (c.expected == nullptr) {
        EXPECT_EQ(name, std::nullopt);
    } else {
        EXPECT_EQ(name, path(QString::fromLatin1(c.expected)));
    }
}

INSTANTIATE_TABLE(Cases, ActivityYearFilesAsideNameTest, kAsideNameCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ActivityYearFilesTest, AYearFiveBackIsWrittenThenPruned)
{
    ActivityYearFiles store = files();
    // The day counts as a change, but 2021 lies just outside the years kept in 2026, so once the
    // merge returns it is gone both from disk and from memory.
    EXPECT_TRUE(store.merge({claudeDay("2021-07-01", 1)}, m_now));
    EXPECT_FALSE(exists(QStringLiteral("2021.json")));
    EXPECT_TRUE(store.allDays(m_now).isEmpty());
}

TEST_F(ActivityYearFilesTest, PruningTouchesOnlyOldYearFiles)
{
    // Only names made of a year and ".json" may be pruned. The other names are near misses, so
    // that a looser match would show, and 2022 is the oldest year to stay.
    for (const char* name : {"2019.json", "2020.json", "notes.json", "2019.txt", "2022.json",
                             "2019.json.unreadable"}) {
        write(QString::fromLatin1(name), "[]");
    }
    ActivityYearFiles store = files();
    store.merge({claudeDay("2026-01-06", 1)}, m_now);
    // 2026 keeps 2022 to 2026; 2021 and before go.
    EXPECT_FALSE(exists(QStringLiteral("2019.json")));
    EXPECT_FALSE(exists(QStringLiteral("2020.json")));
    EXPECT_TRUE(exists(QStringLiteral("2022.json")));
    EXPECT_TRUE(exists(QStringLiteral("notes.json")));
    EXPECT_TRUE(exists(QStringLiteral("2019.txt")));
    EXPECT_TRUE(exists(QStringLiteral("2019.json.unreadable")));
}

// Both ends are included and the range crosses a month's end: 2026 has no 29 February, so four
// records are expected, three of them without providers.
TEST_F(ActivityYearFilesTest, ARangeGivesOneRecordPerDayWithPlaceholders)
{
    ActivityYearFiles store = files();
    store.merge({claudeDay("2026-02-27", 1)}, m_now);
    const QList<ActivityDay> range = store.days(utcNoon(2026, 2, 26), utcNoon(2026, 3, 1), m_now);
    const QList<ActivityDay> expected{ActivityDay{QStringLiteral("2026-02-26"), {}},
                                      claudeDay("2026-02-27", 1),
                                      ActivityDay{QStringLiteral("2026-02-28"), {}},
                                      ActivityDay{QStringLiteral("2026-03-01"), {}}};
    EXPECT_EQ(range, expected);
}

TEST_F(ActivityYearFilesTest, ARangeBackwardsIsEmptyAndOneDayIsOneRecord)
{
    ActivityYearFiles store = files();
    EXPECT_TRUE(store.days(utcNoon(2026, 3, 2), utcNoon(2026, 3, 1), m_now).isEmpty());
    // An hour after noon is still the same day, so the two instants give one record rather than
    // none or two.
    EXPECT_EQ(store.days(utcNoon(2026, 3, 2), utcNoon(2026, 3, 2) + 3600, m_now).size(), 1);
}

struct DstCase {
    const char* name;
    QDate first;
    QDate last;
    QStringList keys;
};

// The middle day is the one on which Berlin changes its clocks: 29 March 2026 has 23 hours and 25
// October 2026 has 25.
const DstCase kDstCases[] = {
    {"SpringForward",
     QDate(2026, 3, 28),
     QDate(2026, 3, 30),
     {QStringLiteral("2026-03-28"), QStringLiteral("2026-03-29"), QStringLiteral("2026-03-30")}},
    {"FallBack",
     QDate(2026, 10, 24),
     QDate(2026, 10, 26),
     {QStringLiteral("2026-10-24"), QStringLiteral("2026-10-25"), QStringLiteral("2026-10-26")}},
};

class ActivityYearFilesDstTest : public ActivityYearFilesTest,
                                 public ::quillmere::testing::TableRow<DstCase> {};

TABLE_TEST_P(ActivityYearFilesDstTest, GivesOneRecordPerCalendarDay)
{
    const DstCase& c = GetParam();
    const QTimeZone berlin("Europe/Berlin");
    const base::Calendar calendar(berlin);
    // The store must use the same zone as the instants below; with UTC, half past midnight in
    // Berlin would belong to the day before.
    ActivityYearFiles store = files(calendar);
    // Just after local midnight at both ends: an hour too many or too few would slip a day.
    const auto at = [&berlin](QDate date) {
        return base::Instant::fromDateTime(QDateTime(date, QTime(0, 30), berlin));
    };
    QStringList keys;
    // Stepping by 24 hours would fail here. In spring it goes from the 29th at 0:30 to the 30th at
    // 1:30, past the end, and loses a day; in autumn it lands on the 25th twice, at 0:30 and
    // 23:30.
    for (const ActivityDay& day : store.days(at(c.first), at(c.last), m_now)) {
        keys.append(day.day);
        // Nothing was merged, so each record is a placeholder; the key is what counts.
        EXPECT_TRUE(day.providers.isEmpty());
    }
    EXPECT_EQ(keys, c.keys);
}

INSTANTIATE_TABLE(Cases, ActivityYearFilesDstTest, kDstCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ActivityYearFilesTest, AFolderThatCannotBeMadeWritesNothingAndKeepsTheYearsDirty)
{
    write(QStringLiteral("blocker"), "a file where the folder should be");
    ActivityYearFiles store(path(QStringLiteral("blocker/activity")), base::Calendar::utc());
    store.merge({claudeDay("2026-01-06", 1)}, m_now);
    // The day is served from memory although no file exists.
    EXPECT_EQ(store.allDays(m_now), QList<ActivityDay>{claudeDay("2026-01-06", 1)});
    QFile::remove(path(QStringLiteral("blocker")));
    // No merge comes in between, so the flush itself must remember that the year is still
    // unwritten and make the folder.
    store.flush(m_now);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("blocker/activity/2026.json"))));
}

TEST(ActivityYearFilesKeyTest, ReadsTheYearOfAKey)
{
    EXPECT_EQ(ActivityYearFiles::yearOfKey(QStringLiteral("2026-01-01")), 2026);
    // A leading zero is accepted and the key is read as decimal.
    EXPECT_EQ(ActivityYearFiles::yearOfKey(QStringLiteral("0999-01-01")), 999);
    // The first four characters would pass a plain integer conversion as 202, so a sign has to be
    // refused explicitly.
    EXPECT_EQ(ActivityYearFiles::yearOfKey(QStringLiteral("+202-01-01")), std::nullopt);
    // A key shorter than four characters has no year.
    EXPECT_EQ(ActivityYearFiles::yearOfKey(QStringLiteral("202")), std::nullopt);
}

} // namespace
} // namespace quillmere::activity
