// Cursor's state database: writes a realistic one, or reads it cold (a fresh reader), again
// unchanged (the same reader), after a write to its -wal, and on the next day, and prints one
// JSON object with the file size, the conversation bytes the cold read went through, the wall
// and CPU times, MB per CPU-second of the cold read and the peak memory:
//
//     cursor_db_bench --make DIR MEGABYTES   (DIR/Cursor/User/globalStorage/state.vscdb)
//     cursor_db_bench DIR

#include "BenchUsage.h"
#include "base/Calendar.h"
#include "base/Clock.h"
#include "providers/cursor/CursorAuthReader.h"
#include "providers/cursor/CursorUsageData.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>
#include <functional>

namespace {

using quillmere::providers::cursor::CursorAuthReader;
using quillmere::providers::cursor::CursorUsageData;

// Used on both sides: makeDatabase dates this many conversations today, and benchDatabase refuses
// a database from which the reader returns any other number. The size asked for must be large
// enough to reach all 40; at 1 MiB the loop stops after a handful.
constexpr int kTodayConversations = 40;
constexpr int kBubblesPerConversation = 60;

QString stateFile(const QString& root)
{
    return root + QStringLiteral("/Cursor/User/globalStorage/state.vscdb");
}

bool cursorBenchExec(sqlite3* database, const char* sql)
{
    if (sqlite3_exec(database, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(database));
        return false;
    }
    return true;
}

// Fills the two placeholders of the prepared INSERT, key as text and value as a blob.
// SQLITE_TRANSIENT makes SQLite copy the bytes, so callers may pass temporaries.
bool cursorBenchPut(sqlite3_stmt* statement, const QByteArray& key, const QByteArray& value)
{
    sqlite3_bind_text(statement, 1, key.constData(), static_cast<int>(key.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_blob(statement, 2, value.constData(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    // A statement that has been stepped must be reset before it can be bound again, and the next
    // call binds the same one.
    sqlite3_reset(statement);
    return done;
}

// The same index gives the same id each time, which is how a conversation's row, the id inside its
// JSON and its bubble keys agree. Index 255 gives "100000ff-4c1e-9a7b-2f6d100255". The last part
// repeats after 900,000, but the hexadecimal start still tells ids apart.
QByteArray composerID(qint64 index)
{
    return QByteArray::number(0x10000000 + index, 16) + "-4c1e-9a7b-2f6d" +
           QByteArray::number(100000 + index % 900000);
}

// A conversation as older Cursors keep it: the messages inline, the times after them, so a
// reader looking for the times has to pass over the whole value.
QByteArray composerValue(qint64 index, qint64 updatedMs, int messages)
{
    const char* models[] = {"claude-4-sonnet", "gpt-5", "cursor-small", "claude-4.5-opus"};
    QByteArray value = "{\"_v\":3,\"composerId\":\"" + composerID(index) +
                       "\",\"richText\":\"\",\"hasLoaded\":true,\"text\":\"\","
                       "\"conversation\":[";
    for (int message = 0; message < messages; ++message) {
        if (message > 0) {
            value += ',';
        }
        // Types alternate between 1 and 2, starting with 1. The text holds escaped quotes, so a
        // reader can't take the next quote character for the end of the string. Start times run
        // backwards: message 0 has the update time itself and message 3 is three seconds earlier.
        value += "{\"type\":" + QByteArray::number(1 + message % 2) + ",\"bubbleId\":\"b" +
                 QByteArray::number(message) +
                 "\",\"text\":\"Refactor the parser so that \\\"quoted\\\" keys survive; " +
                 QByteArray(420, 'x') +
                 "\",\"codeBlocks\":[{\"uri\":\"/home/dev/p/src/a.cpp\","
                 "\"content\":\"" +
                 QByteArray(600, 'c') + "\"}],\"timingInfo\":{\"clientStartTime\":" +
                 QByteArray::number(updatedMs - 1000 * message) + "}}";
    }
    value += "],\"name\":\"Conversation " + QByteArray::number(index) +
             "\",\"unifiedMode\":\"agent\",\"modelConfig\":{\"modelName\":\"" + models[index % 4] +
             "\",\"maxMode\":false},\"totalLinesAdded\":" + QByteArray::number(index % 300) +
             ",\"totalLinesRemoved\":" + QByteArray::number(index % 70) +
             ",\"createdAt\":" + QByteArray::number(updatedMs - 3600000) +
             ",\"lastUpdatedAt\":" + QByteArray::number(updatedMs) + "}";
    return value;
}

// The token counts follow the index: bubble 5 is of type 2 with 1005 input and 205 output tokens.
// The filler text makes each value a little over 3,000 bytes.
QByteArray bubbleValue(int index)
{
    return "{\"_v\":2,\"type\":" + QByteArray::number(1 + index % 2) + ",\"text\":\"" +
           QByteArray(3000, 't') +
           "\",\"tokenCount\":{\"inputTokens\":" + QByteArray::number(1000 + index) +
           ",\"outputTokens\":" + QByteArray::number(200 + index) + "}}";
}

// Cursor's table shapes; the bulk of the file in the conversations, a share of them today.
int makeDatabase(const QString& root, qint64 megabytes)
{
    const QString path = stateFile(root);
    QDir().mkpath(QFileInfo(path).path());
    // Starts from a new file, since CREATE TABLE fails when the table is already there.
    QFile::remove(path);
    sqlite3* database = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &database) != SQLITE_OK) {
        return 1;
    }
    // The journal mode can't be switched to WAL inside a transaction, so this comes before BEGIN.
    // The mode is stored in the file and holds for later connections.
    cursorBenchExec(database, "PRAGMA journal_mode=WAL");
    cursorBenchExec(database,
                    "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)");
    cursorBenchExec(database,
                    "CREATE TABLE cursorDiskKV (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)");
    sqlite3_stmt* put = nullptr;
    // Has to follow the CREATE TABLE, because preparing a statement fails when its table doesn't
    // exist.
    sqlite3_prepare_v2(database, "INSERT INTO cursorDiskKV VALUES (?, ?)", -1, &put, nullptr);
    // One transaction around all the inserts; without it each row would be a commit of its own and
    // making a large database would take far longer.
    cursorBenchExec(database, "BEGIN");
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const quillmere::base::Calendar calendar;
    // Seven days, from six days ago up to today.
    for (int offset = -6; offset <= 0; ++offset) {
        const QString day = calendar.dayKey(
            calendar.addDays(quillmere::base::Instant::fromMilliseconds(double(nowMs)), offset));
        // These rows go into cursorDiskKV with the others, as that is the table the statement
        // names. Their keys lie outside the ranges conversationBytes adds up, so they don't count
        // there.
        cursorBenchPut(put, "aiCodeTracking.dailyStats.v1.5." + day.toUtf8(),
                       "{\"tabSuggestedLines\":120,\"tabAcceptedLines\":80,"
                       "\"composerSuggestedLines\":400,\"composerAcceptedLines\":310}");
    }
    // Counts only the values of conversations and bubbles. Keys, indexes and page overhead come on
    // top, so the file's size isn't exactly the target.
    qint64 written = 0;
    const qint64 target = megabytes * 1024 * 1024;
    for (qint64 index = 0; written < target; ++index) {
        // Today's first, a minute apart; the rest a day and more back.
        const bool today = index < kTodayConversations;
        // Index 39 is 39 minutes old. From index 40 on the age is 2 to 301 days: index 40 gives 42
        // days, index 299 gives 301 and index 300 starts again at 2.
        const qint64 updatedMs =
            today ? nowMs - 60000 * index : nowMs - 86400000LL * (2 + index % 300);
        // Between 8 and 47 messages: index 39 has 47 and index 40 is back to 8.
        const QByteArray value = composerValue(index, updatedMs, 8 + index % 40);
        cursorBenchPut(put, "composerData:" + composerID(index), value);
        written += value.size();
        // Every conversation has its messages stored apart as well; only today's are read.
        const int bubbles = today ? kBubblesPerConversation : 6;
        for (int bubble = 0; bubble < bubbles; ++bubble) {
            const QByteArray message = bubbleValue(bubble);
            cursorBenchPut(put, "bubbleId:" + composerID(index) + ':' + QByteArray::number(bubble),
                           message);
            written += message.size();
        }
    }
    // The statement must be finalized before the close below, because sqlite3_close refuses a
    // connection that still has one.
    sqlite3_finalize(put);
    cursorBenchExec(database, "COMMIT");
    // Comes after COMMIT, since a checkpoint can't run inside the connection's own write
    // transaction. It moves the log's contents into the main file and cuts the log to nothing, so
    // the size printed below covers all the rows.
    cursorBenchExec(database, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(database);
    std::printf("{\"bytes\":%lld}\n", static_cast<long long>(QFileInfo(path).size()));
    return 0;
}

// The bytes a cold read goes through: every conversation, and the messages of today's.
qint64 conversationBytes(const QString& root, const CursorUsageData& data)
{
    sqlite3* database = nullptr;
    sqlite3_open_v2(QFile::encodeName(stateFile(root)).constData(), &database, SQLITE_OPEN_READONLY,
                    nullptr);
    // Adds up the values whose keys lie from one bound up to, but not including, the other. The
    // lambda copies the database pointer, so the open above has to come first. The cast to BLOB
    // makes length count bytes, where for text it would count characters.
    const auto sum = [database](const QByteArray& from, const QByteArray& to) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(database,
                           "SELECT SUM(length(CAST(value AS BLOB))) FROM cursorDiskKV WHERE key "
                           ">= ? AND key < ?",
                           -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, from.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, to.constData(), -1, SQLITE_TRANSIENT);
        // A SUM without GROUP BY always yields one row. When no key matches its value is NULL,
        // which reads as 0.
        sqlite3_step(statement);
        const qint64 bytes = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return bytes;
    };
    // A semicolon is the character right after a colon in ASCII, so this range holds exactly the
    // keys that start with "composerData:".
    qint64 bytes = sum("composerData:", "composerData;");
    // Takes the ids from the cold read's own result, so the bubbles counted are those of the
    // conversations the reader returned as today's.
    for (const auto& conversation : data.todayConversations) {
        const QByteArray prefix = "bubbleId:" + conversation.id.toUtf8();
        bytes += sum(prefix + ':', prefix + ';');
    }
    sqlite3_close(database);
    return bytes;
}

// One more day-statistics row, written the way Cursor writes: into the -wal.
void writeToWal(const QString& root)
{
    sqlite3* database = nullptr;
    sqlite3_open(QFile::encodeName(stateFile(root)).constData(), &database);
    cursorBenchExec(database, "PRAGMA journal_mode=WAL");
    // The key is unique with ON CONFLICT REPLACE, so this works on a database that was already
    // benchmarked, and the second insert below replaces this row. Conversation rows aren't
    // touched.
    cursorBenchExec(database, "INSERT INTO ItemTable VALUES ('workbench.bench.touched', '1')");
    sqlite3_close(database); // the last connection checkpoints: reopen to leave a -wal
    sqlite3_open(QFile::encodeName(stateFile(root)).constData(), &database);
    cursorBenchExec(database, "PRAGMA journal_mode=WAL");
    // This setting belongs to the connection, not to the file, so it has to be made after
    // reopening. It keeps the commit below from being checkpointed into the main file
    // automatically.
    cursorBenchExec(database, "PRAGMA wal_autocheckpoint=0");
    cursorBenchExec(database, "INSERT INTO ItemTable VALUES ('workbench.bench.touched', '2')");
    // Left open until the process ends, so the -wal stays as Cursor would leave it.
}

struct CursorTiming {
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0;
};

// Runs the work once on the calling thread and returns after it ends; results leave through what
// the lambda captured. The CPU time is that of the whole process, so it can exceed the wall time
// when several threads are busy.
CursorTiming cursorTimed(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = benchCpuSeconds();
    work();
    return CursorTiming{static_cast<double>(timer.nsecsElapsed()) / 1e9,
                        benchCpuSeconds() - cpuStart};
}

int benchDatabase(const QString& root)
{
    // One reader serves all four reads, and their order is part of the measurement: the first
    // finds it fresh, the second finds nothing changed, the third follows the write to the log and
    // the fourth moves the day on.
    CursorAuthReader reader(root, root + QStringLiteral("/home"));
    const quillmere::base::Instant now = quillmere::base::Clock::system().now();
    const quillmere::base::Calendar calendar;
    std::optional<CursorUsageData> cold;
    std::optional<CursorUsageData> again;
    const CursorTiming first =
        cursorTimed([&] { cold = QCoro::waitFor(reader.read(now, calendar)); });
    const CursorTiming second =
        cursorTimed([&] { again = QCoro::waitFor(reader.read(now, calendar)); });
    // An empty cold result is caught first, so the arrow is used only on a value. A count other
    // than 40 also ends here with the same message, even when both reads agree, for instance with
    // a database made too small.
    if (!cold || cold != again || cold->todayConversations.size() != kTodayConversations) {
        std::fprintf(stderr, "the unchanged read differs from the cold one\n");
        return 1;
    }
    writeToWal(root);
    // From here on the results are overwritten and not compared; only the times of these reads are
    // used.
    const CursorTiming wal =
        cursorTimed([&] { again = QCoro::waitFor(reader.read(now, calendar)); });
    const quillmere::base::Instant tomorrow = calendar.addDays(now, 1);
    const CursorTiming nextDay =
        cursorTimed([&] { again = QCoro::waitFor(reader.read(tomorrow, calendar)); });
    // Done after the timed reads, because adding up the values goes through the conversation rows
    // and would bring them into the page cache before the cold read. The peak printed below is
    // taken later still and so includes this query.
    const qint64 bytes = conversationBytes(root, *cold);
    std::printf("{\"fileBytes\":%lld,\"conversationBytes\":%lld,\"coldSeconds\":%.3f,"
                "\"coldCpuSeconds\":%.3f,\"coldMBPerCpuSecond\":%.1f,\"coldMBPerSecond\":%.1f,"
                "\"unchangedMilliseconds\":%.1f,\"afterWalSeconds\":%.3f,"
                "\"nextDaySeconds\":%.3f,\"peakMB\":%.1f,\"todayConversations\":%lld}\n",
                static_cast<long long>(QFileInfo(stateFile(root)).size()),
                static_cast<long long>(bytes), first.wallSeconds, first.cpuSeconds,
                static_cast<double>(bytes) / 1e6 / first.cpuSeconds,
                static_cast<double>(bytes) / 1e6 / first.wallSeconds, second.wallSeconds * 1000,
                wal.wallSeconds, nextDay.wallSeconds, benchPeakResidentMegabytes(),
                static_cast<long long>(cold->todayConversations.size()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the reads, since QCoro::waitFor runs a Qt event loop until the coroutine
    // has finished.
    QCoreApplication application(argc, argv);
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (argc == 4 && command == "--make") {
        return makeDatabase(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong());
    }
    // A lone argument that starts with two dashes isn't taken as a folder, so "--make" without its
    // values gets the usage text and exit status 2.
    if (argc == 2 && !command.startsWith("--")) {
        return benchDatabase(QString::fromLocal8Bit(argv[1]));
    }
    std::fprintf(stderr, "usage: cursor_db_bench --make DIR MEGABYTES | cursor_db_bench DIR\n");
    return 2;
}
