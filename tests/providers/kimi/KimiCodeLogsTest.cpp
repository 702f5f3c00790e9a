/*
 * Checks how token use is read from the session logs under .kimi/sessions: the counting of one
 * usage object, the choice of log files, the sums over five hours and a week, and the cache that
 * avoids reading a log twice. The fixture writes logs into a temporary home and sets their
 * modification times relative to a fixed moment. Cache tests call localSnapshot repeatedly on one
 * LogCache, changing files in between, and compare both the week's total and the bytes read.
 */
#include "providers/kimi/KimiCodeLogs.h"

#include "base/Json.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::providers::kimi {
namespace {

// The fixed present, in seconds since 1970. Event times and file ages are counted back from it, so
// the results do not depend on the real clock.
constexpr double kKimiLogNow = 1774008000.0;

struct KimiTokenCase {
    const char* name;
    const char* usage;
    double expected;
};

// Spellings of the same quantity are counted once, while different quantities add up: AllGroups is
// 1 + 2 + 3 + 4 + 5 = 15. In SnakeAndCamelOnce the two cache spellings give 4 and the text "2" is
// read as a number, which makes 6. Values that are not numbers add 0 and do not spoil the result.
const KimiTokenCase kKimiTokenCases[] = {
    {"InputAndOutput", R"({"input_tokens":10,"output_tokens":5})", 15},
    {"OneQuantityTwoSpellingsCountsOnce", R"({"input":10,"input_tokens":10})", 10},
    {"SnakeAndCamelOnce", R"({"input_cache_read":4,"inputCacheRead":4,"completion_tokens":"2"})",
     6},
    {"AllGroups",
     R"({"prompt_tokens":1,"output":2,"inputOther":3,"input_cache_creation":4,"inputCacheRead":5})",
     15},
    {"WrongTypes", R"({"input":true,"output":[1],"input_tokens":"x"})", 0},
};

class KimiTokenTest : public ::quillmere::testing::TableTest<KimiTokenCase> {};

TABLE_TEST_P(KimiTokenTest, CountsTokens)
{
    const QJsonObject usage =
        base::json::parseObject(QByteArray(GetParam().usage)).value_or(QJsonObject());
    EXPECT_DOUBLE_EQ(KimiCodeLogs::tokenCount(usage), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, KimiTokenTest, kKimiTokenCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class KimiCodeLogsTest : public ::testing::Test {
protected:
    base::Instant now() const { return base::Instant::fromSecondsSince1970(kKimiLogNow); }
    // Writes a log below the session root and gives it a modification time `ageSeconds` before the
    // fixed present. Without that stamp the file would carry the real time, which has no relation
    // to kKimiLogNow.
    QString writeLog(const QString& relative, const QByteArray& text, double ageSeconds = 60)
    {
        const QString path = home.write(QStringLiteral(".kimi/sessions/") + relative, text);
        QFile file(path);
        // QFile needs an open file to set its time. ReadWrite keeps the contents, whereas
        // WriteOnly alone would empty the file.
        file.open(QIODevice::ReadWrite);
        file.setFileTime(base::Instant::fromSecondsSince1970(kKimiLogNow - ageSeconds).toDateTime(),
                         QFileDevice::FileModificationTime);
        return path;
    }
    // Appends `text` to a log, then stamps it `ageSeconds` old once it is closed.
    static void appendLog(const QString& path, const QByteArray& text, double ageSeconds)
    {
        QFile file(path);
        // A failed ASSERT leaves just this helper, and the calling test carries on.
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(text);
        // Closing flushes the buffered bytes. If they were written after the stamp, the
        // modification time would jump to the real clock.
        file.close();
        stampLog(path, ageSeconds);
    }
    static void stampLog(const QString& path, double ageSeconds)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(base::Instant::fromSecondsSince1970(kKimiLogNow - ageSeconds).toDateTime(),
                         QFileDevice::FileModificationTime);
    }
    // Reads the second meter, the week. A missing snapshot gives -1, which cannot be confused with
    // a count of 0.
    static double weekTokens(const std::optional<core::ProviderUsageSnapshot>& snapshot)
    {
        return snapshot ? snapshot->meters[1].used : -1.0;
    }
    // Builds one log line with its newline. The time is printed in full with no decimals, since
    // the default number format would shorten it to an exponent. The length varies with the digits
    // of `tokens`, and some tests rely on equal digit counts giving equal sizes.
    static QByteArray usageLine(double time, int tokens, const char* type = "StatusUsage")
    {
        return QByteArray(R"({"type":")") + type + R"(","time":)" +
               QByteArray::number(time, 'f', 0) + R"(,"usage":{"input_tokens":)" +
               QByteArray::number(tokens) + "}}\n";
    }

    quillmere::testing::TempHome home;
};

TEST_F(KimiCodeLogsTest, NoRootNoReading)
{
    EXPECT_FALSE(KimiCodeLogs::hasSessionRoot());
    // Without a session root there is no snapshot at all, rather than one with zero tokens.
    EXPECT_EQ(KimiCodeLogs::localSnapshot(now()), std::nullopt);
}

TEST_F(KimiCodeLogsTest, FiveHoursAndWeekAreSummed)
{
    // Six pieces, of which three count. The 1000 tokens from four hours ago and the 7 stamped in
    // milliseconds fall in both windows, giving 1007 for five hours. The 500 from three days ago
    // join only the week, giving 1507. The event 60 seconds in the future, the line of type
    // "status" and the unfinished last line add nothing.
    writeLog(QStringLiteral("a/wire.jsonl"),
             usageLine(kKimiLogNow - 4 * 3600, 1000) + usageLine(kKimiLogNow - 3 * 86400, 500) +
                 usageLine((kKimiLogNow - 60) * 1000, 7) + usageLine(kKimiLogNow + 60, 9) +
                 usageLine(kKimiLogNow - 60, 3, "status") + "{\"type\":\"usage\",\"usa");
    ASSERT_TRUE(KimiCodeLogs::hasSessionRoot());
    const std::optional<core::ProviderUsageSnapshot> snapshot = KimiCodeLogs::localSnapshot(now());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->meters[0].used, 1007.0);
    EXPECT_EQ(snapshot->meters[1].used, 1507.0);
    EXPECT_EQ(snapshot->meters[1].unit, QStringLiteral("tokens"));
    EXPECT_EQ(snapshot->plan, QStringLiteral("Kimi Code CLI"));
}

TEST_F(KimiCodeLogsTest, OldHiddenAndBackupFilesAreNotRead)
{
    // The event inside is a minute old, but the file is 8 days old, 691200 seconds against the
    // limit of 604800, so it is passed over by its modification time. The other two files are
    // recent and are passed over by name.
    writeLog(QStringLiteral("old/wire.jsonl"), usageLine(kKimiLogNow - 60, 5), 8 * 86400);
    writeLog(QStringLiteral(".hidden/wire.jsonl"), usageLine(kKimiLogNow - 60, 5));
    writeLog(QStringLiteral("b/wire.jsonl.bak"), usageLine(kKimiLogNow - 60, 5));
    EXPECT_EQ(KimiCodeLogs::recentFiles(200, 604800, now()).join(u',').toStdString(), "");
    EXPECT_EQ(KimiCodeLogs::localSnapshot(now()), std::nullopt);
}

TEST_F(KimiCodeLogsTest, SymlinksAreNotFollowed)
{
    // A readable log with a recent event, so it would be listed if the link to its grandparent
    // folder were followed.
    const QString outside =
        home.write(QStringLiteral("elsewhere/s/wire.jsonl"), usageLine(kKimiLogNow - 60, 5));
    // Creates the .kimi/sessions folder, which has to exist before a link can be made inside it.
    writeLog(QStringLiteral("keep"), "");
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral("elsewhere")),
                            home.file(QStringLiteral(".kimi/sessions/link"))));
    EXPECT_TRUE(KimiCodeLogs::recentFiles(200, 604800, now()).isEmpty()) << outside.toStdString();
}

TEST_F(KimiCodeLogsTest, AtMostTheLimit)
{
    for (int i = 0; i < 4; ++i) {
        writeLog(QString::number(i) + QStringLiteral("/wire.jsonl"),
                 usageLine(kKimiLogNow - 60, 1));
    }
    // The four files have the same age, so this checks how many are returned and not which ones.
    EXPECT_EQ(KimiCodeLogs::recentFiles(3, 604800, now()).size(), 3);
    EXPECT_EQ(KimiCodeLogs::recentFiles(200, 604800, now()).size(), 4);
}

TEST_F(KimiCodeLogsTest, CacheReadsAnUnchangedLogOnce)
{
    const QByteArray first = usageLine(kKimiLogNow - 600, 40);
    // Both lines have two-digit token counts and so the same length, which is why the cold read is
    // expected to be twice first.size().
    writeLog(QStringLiteral("a/wire.jsonl"), first);
    writeLog(QStringLiteral("b/wire.jsonl"), usageLine(kKimiLogNow - 600, 20));
    KimiCodeLogs::LogCache cache;
    EXPECT_EQ(weekTokens(cache.localSnapshot(now())), 60.0);
    const qint64 cold = cache.bytesRead();
    EXPECT_EQ(cold, 2 * first.size());
    EXPECT_EQ(cache.size(), 2);
    EXPECT_EQ(weekTokens(cache.localSnapshot(now())), 60.0);
    // bytesRead is a running total, so an equal value means the second snapshot read nothing from
    // the logs.
    EXPECT_EQ(cache.bytesRead(), cold);
}

TEST_F(KimiCodeLogsTest, CacheReadsOnlyWhatWasAppended)
{
    const QByteArray first = usageLine(kKimiLogNow - 600, 40);
    const QString path = writeLog(QStringLiteral("a/wire.jsonl"), first);
    KimiCodeLogs::LogCache cache;
    EXPECT_EQ(weekTokens(cache.localSnapshot(now())), 40.0);
    const QByteArray second = usageLine(kKimiLogNow - 300, 7);
    // The new stamp is 30 seconds old instead of 60, so the log differs in both size and time.
    appendLog(path, second, 30);
    EXPECT_EQ(weekTokens(cache.localSnapshot(now())), 47.0);
    // The total is the first line plus the second. Reading the log again from its start would have
    // counted the first line twice.
    EXPECT_EQ(cache.bytesRead(), first.size() + second.size());
}

TEST_F(KimiCodeLogsTest, CacheCountsALineCutMidWriteOnceWhenFinished)
{
    // This line reaches the log in three pieces: 20 bytes, then size - 21 bytes, then the newline,
    // which together make up its full size.
    const QByteArray line = usageLine(kKimiLogNow - 600, 5);
    const QString path =
        writeLog(QStringLiteral("a/wire.jsonl"), usageLine(kKimiLogNow - 600, 40) + line.left(20));
    KimiCodeLogs::LogCache cache;
    EXPECT_EQ(weekTokens(cache.localSnapshot(now())), 40.0);
    // Finished without its newline: counted, and read again until the newline comes.
    appendLog(path, line.mid(20, line.size() - 21), 50);
    EXPECT_EQ(weekTokens(cache.localSnapshot(now())), 45.0);
    // Asked again with the file unchanged: the unfinished line must replace its own earlier count,
    // since adding it again would give 50.
    EXPECT_EQ(weekTokens(cache.localSnapshot(now())), 45.0);
    appendLog(path, "\n", 40);
    // The newline completes the line but brings no new event, so the total stays at 45.
    EXPECT_EQ(weekTokens(cache.localSnapshot(now())), 45.0);
    appendLog(path, usageLine(kKimiLogNow - 300, 1), 30);
    EXPECT_EQ(weekTokens(cache.localSnapshot(now())), 46.0);
}

// A log that did not only grow is read again from its start.
struct KimiLogRestartCase {
    const char* name;
    enum class Change { Truncated, RewrittenSameSize, RewrittenLonger, Replaced } change;
    // The week's tokens after the change, counted from the new contents alone.
    double expected;
};

// The expected sums follow from the lines written in the switch below: 3, then 10 + 20 = 30, and 1
// + 2 + 4 = 7 for both longer logs. Anything left over from the first 90 tokens would show in the
// total.
const KimiLogRestartCase kKimiLogRestartCases[] = {
    {"Truncated", KimiLogRestartCase::Change::Truncated, 3.0},
    {"RewrittenAtTheSameSize", KimiLogRestartCase::Change::RewrittenSameSize, 30.0},
    {"RewrittenLongerInPlace", KimiLogRestartCase::Change::RewrittenLonger, 7.0},
    {"ReplacedByALongerFile", KimiLogRestartCase::Change::Replaced, 7.0},
};

// Gets the log helpers from KimiCodeLogsTest, which already derives from ::testing::Test, and its
// table row from TableRow.
class KimiLogRestartTest : public KimiCodeLogsTest,
                           public ::quillmere::testing::TableRow<KimiLogRestartCase> {};

TABLE_TEST_P(KimiLogRestartTest, ReadsTheLogAgainFromItsStart)
{
    const QByteArray before = usageLine(kKimiLogNow - 600, 40) + usageLine(kKimiLogNow - 500, 50);
    const QString path = writeLog(QStringLiteral("a/wire.jsonl"), before);
    KimiCodeLogs::LogCache cache;
    ASSERT_EQ(weekTokens(cache.localSnapshot(now())), 90.0);
    QByteArray after;
    switch (GetParam().change) {
    case KimiLogRestartCase::Change::Truncated:
        after = usageLine(kKimiLogNow - 400, 3);
        writeLog(QStringLiteral("a/wire.jsonl"), after, 30);
        break;
    case KimiLogRestartCase::Change::RewrittenSameSize:
        // The token counts keep two digits so that the size stays the same, which the next
        // assertion guards. The file's size therefore gives no hint, though its stamp moves from
        // 60 to 30 seconds old.
        after = usageLine(kKimiLogNow - 600, 10) + usageLine(kKimiLogNow - 500, 20);
        ASSERT_EQ(after.size(), before.size());
        writeLog(QStringLiteral("a/wire.jsonl"), after, 30);
        break;
    case KimiLogRestartCase::Change::RewrittenLonger:
        // The same inode and longer: only the bytes read before tell it apart from an append.
        after = usageLine(kKimiLogNow - 600, 1) + usageLine(kKimiLogNow - 500, 2) +
                usageLine(kKimiLogNow - 400, 4);
        ASSERT_GT(after.size(), before.size());
        writeLog(QStringLiteral("a/wire.jsonl"), after, 30);
        break;
    case KimiLogRestartCase::Change::Replaced: {
        // Longer than before, so only the other inode tells it apart from an append.
        after = usageLine(kKimiLogNow - 600, 1) + usageLine(kKimiLogNow - 500, 2) +
                usageLine(kKimiLogNow - 400, 4);
        ASSERT_GT(after.size(), before.size());
        // Written while the old log still exists, so the two files cannot share an inode.
        const QString other = writeLog(QStringLiteral("a/wire.jsonl.new"), after, 30);
        // The old log has to go first, because QFile::rename does not overwrite an existing file.
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(other, path));
        break;
    }
    }
    // Taken after the change and before the next snapshot, so the difference below covers that one
    // read. It must equal the whole new log: less would mean that part of it was skipped as
    // already read.
    const qint64 cold = cache.bytesRead();
    EXPECT_EQ(weekTokens(cache.localSnapshot(now())), GetParam().expected);
    EXPECT_EQ(cache.bytesRead() - cold, after.size());
}

INSTANTIATE_TABLE(Cases, KimiLogRestartTest, kKimiLogRestartCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(KimiCodeLogsTest, CacheForgetsRemovedLogs)
{
    writeLog(QStringLiteral("a/wire.jsonl"), usageLine(kKimiLogNow - 600, 40));
    const QString gone = writeLog(QStringLiteral("b/wire.jsonl"), usageLine(kKimiLogNow - 600, 2));
    KimiCodeLogs::LogCache cache;
    EXPECT_EQ(weekTokens(cache.localSnapshot(now())), 42.0);
    ASSERT_TRUE(QFile::remove(gone));
    EXPECT_EQ(weekTokens(cache.localSnapshot(now())), 40.0);
    EXPECT_EQ(cache.size(), 1);
    // Asking for a removed log gives an empty list and must not bring its entry back, as the size
    // check after it confirms.
    EXPECT_EQ(cache.events(gone), QList<KimiCodeLogs::UsageEvent>());
    EXPECT_EQ(cache.size(), 1);
}

} // namespace
} // namespace quillmere::providers::kimi
