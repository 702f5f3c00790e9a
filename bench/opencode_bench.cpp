// OpenCode's local store and Hermes Agent's usage store: writes realistic trees, or reads one
// cold (a fresh reader) and again unchanged (the same reader) and prints one JSON object with
// the size, the wall and CPU times, MB per CPU-second of the cold read and the peak memory:
//
//     opencode_bench --make-messages DIR MEGABYTES   (DIR/storage/message/ses_*/msg_*.json)
//     opencode_bench --make-db DIR MEGABYTES         (DIR/opencode.db)
//     opencode_bench --make-hermes DIR ROWS          (DIR/state.db)
//     opencode_bench opencode DIR
//     opencode_bench hermes DIR

#include "BenchUsage.h"
#include "base/Calendar.h"
#include "base/Clock.h"
#include "providers/hermes/HermesUsageReader.h"
#include "providers/opencode/OpenCodeStorageService.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <sqlite3.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <functional>

namespace {

// One assistant message as OpenCode writes it, with its text parts inline.
QByteArray openCodeMessage(int session, int index, qint64 createdMs)
{
    const char* providers[] = {"anthropic", "opencode-go", "openai"};
    const char* models[] = {"claude-sonnet-4", "kimi-k2", "gpt-5"};
    // One index picks from both arrays, so a provider always goes with its own model: session 1,
    // message 4 gives 5 % 3 = 2, the third of each.
    const int pick = (session + index) % 3;
    // Joined by hand as one line of JSON. It needs no escaping, because only numbers and fixed
    // literals go in. The message index also shifts the input and output counts, so messages of
    // one session differ: index 7 has 1207 in and 307 out.
    return "{\"id\":\"msg_" + QByteArray::number(index) + "\",\"sessionID\":\"ses_" +
           QByteArray::number(session) + "\",\"role\":\"assistant\",\"providerID\":\"" +
           providers[pick] + "\",\"modelID\":\"" + models[pick] +
           "\",\"path\":{\"cwd\":\"/home/dev/project\",\"root\":\"/home/dev/project\"},"
           "\"system\":[\"" +
           QByteArray(1200, 's') +
           "\"],\"cost\":0.0123,\"tokens\":{\"input\":" + QByteArray::number(1200 + index) +
           ",\"output\":" + QByteArray::number(300 + index) +
           ",\"reasoning\":40,\"cache\":{\"read\":9000,\"write\":120}},\"time\":{\"created\":" +
           QByteArray::number(createdMs) + ",\"completed\":" + QByteArray::number(createdMs + 900) +
           "}}";
}

// Folder times an hour back, so the reader counts every session as settled.
void ageFolder(const QString& path, qint64 seconds)
{
    const struct utimbuf times {
        static_cast<time_t>(seconds), static_cast<time_t>(seconds)
    };
    ::utime(QFile::encodeName(path).constData(), &times);
}

// Fills session folders of 40 messages until the bytes written reach the target. The size is
// checked only between sessions, so each folder is complete and the tree may overshoot by part of
// one session. An amount of zero writes nothing and reports 0 bytes.
int makeMessages(const QString& root, qint64 megabytes)
{
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    qint64 written = 0;
    for (int session = 0; written < megabytes * 1024 * 1024; ++session) {
        const QString folder = root + QStringLiteral("/storage/message/ses_%1").arg(session);
        QDir().mkpath(folder);
        for (int index = 0; index < 40; ++index) {
            QFile file(folder + QStringLiteral("/msg_%1.json").arg(index));
            if (!file.open(QIODevice::WriteOnly)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
                return 1;
            }
            // Each message is one minute older than the one before it, across sessions too:
            // session 2, index 5 lies 2 * 40 + 5 = 85 minutes back. A larger tree therefore
            // reaches further into the past.
            written += file.write(
                openCodeMessage(session, index, nowMs - 60000LL * (session * 40 + index)));
        }
        // Must follow the loop over the messages: creating a file in a folder sets the folder's
        // modification time to the present, which would undo an earlier ageing. The milliseconds
        // become whole seconds here, as utime() takes them.
        ageFolder(folder, nowMs / 1000 - 3600);
    }
    std::printf("{\"bytes\":%lld}\n", static_cast<long long>(written));
    return 0;
}

// Prints the statement with SQLite's message when it fails, and leaves it to the caller whether to
// go on.
bool benchExec(sqlite3* database, const char* sql)
{
    if (sqlite3_exec(database, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(database));
        return false;
    }
    return true;
}

// Runs `insert` `count` times inside one transaction on a prepared statement of `sql`.
bool benchInsert(sqlite3* database, const char* sql, qint64 count,
                 const std::function<void(sqlite3_stmt*, qint64)>& bind)
{
    sqlite3_stmt* statement = nullptr;
    // A failed prepare leaves the statement null and no transaction open, so there is nothing to
    // clean up on this return.
    if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) != SQLITE_OK) {
        return false;
    }
    // Outside an explicit transaction SQLite commits each insert by itself, which would make tens
    // of thousands of rows very slow to write.
    benchExec(database, "BEGIN");
    for (qint64 row = 0; row < count; ++row) {
        // Rows count from 0, while SQLite numbers the statement's parameters from 1.
        bind(statement, row);
        sqlite3_step(statement);
        // A reset readies the statement for the next row but keeps its bound values, so `bind` has
        // to set every parameter each time or the last row's value carries over.
        sqlite3_reset(statement);
    }
    // The statement has to be gone before the caller closes the database: sqlite3_close() refuses
    // while one is still prepared.
    sqlite3_finalize(statement);
    return benchExec(database, "COMMIT");
}

// A database shaped like OpenCode's: a session table of 50,000 sessions, and the bulk of the
// file in the message parts no usage read touches.
int makeDatabase(const QString& root, qint64 megabytes)
{
    QDir().mkpath(root);
    const QString path = root + QStringLiteral("/opencode.db");
    // Starts from no file, since CREATE TABLE fails on a table left by an earlier run.
    QFile::remove(path);
    sqlite3* database = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &database) != SQLITE_OK) {
        return 1;
    }
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    benchExec(database, "PRAGMA journal_mode=WAL");
    benchExec(database,
              "CREATE TABLE session (id TEXT PRIMARY KEY, title TEXT, model TEXT, cost REAL, "
              "tokens_input INTEGER, tokens_output INTEGER, tokens_reasoning INTEGER, "
              "tokens_cache_read INTEGER, tokens_cache_write INTEGER, time_created INTEGER, "
              "time_updated INTEGER)");
    benchExec(database, "CREATE TABLE part (id INTEGER PRIMARY KEY, session_id TEXT, data TEXT)");
    // The model column comes in two shapes, a "provider/model" text and a JSON object. With row %
    // 3 below, every third session has the JSON one.
    const char* models[] = {"anthropic/claude-sonnet-4", "opencode-go/kimi-k2",
                            R"({"providerID":"openai","id":"gpt-5"})"};
    const QByteArray title(120, 't');
    benchInsert(database, "INSERT INTO session VALUES (?,?,?,?,?,?,?,?,?,?,?)", 50000,
                [&](sqlite3_stmt* statement, qint64 row) {
                    const QByteArray id = "ses_" + QByteArray::number(row);
                    // The id dies when this callback returns, before the insert is stepped, so
                    // SQLite must take its own copy. The title and model texts outlive the whole
                    // run and are bound without one.
                    sqlite3_bind_text(statement, 1, id.constData(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(statement, 2, title.constData(), -1, SQLITE_STATIC);
                    sqlite3_bind_text(statement, 3, models[row % 3], -1, SQLITE_STATIC);
                    sqlite3_bind_double(statement, 4, 0.05);
                    for (int column = 5; column <= 9; ++column) {
                        // The five token columns of a row share one value between 1000 and 1996:
                        // row 1000 gives 1000 + 3 = 1003.
                        sqlite3_bind_int64(statement, column, 1000 + row % 997);
                    }
                    // One session a minute, so the 50,000 rows reach back almost 35 days and the
                    // oldest lie more than 30 days ago.
                    sqlite3_bind_int64(statement, 10, nowMs - row * 60000);
                    sqlite3_bind_int64(statement, 11, nowMs - row * 60000 + 5000);
                });
    const QByteArray part(16 * 1024, 'p');
    // A part is 16 KiB, so each megabyte asked for makes 64 rows: 100 gives 6,400. The session
    // table comes on top of that size. The part's own id is left out, and SQLite assigns it.
    benchInsert(database, "INSERT INTO part (session_id, data) VALUES (?, ?)",
                megabytes * 1024 * 1024 / part.size(), [&](sqlite3_stmt* statement, qint64 row) {
                    const QByteArray id = "ses_" + QByteArray::number(row % 50000);
                    sqlite3_bind_text(statement, 1, id.constData(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(statement, 2, part.constData(), part.size(), SQLITE_STATIC);
                });
    // Moves everything from the write-ahead log into the main file and empties the log. Without it
    // the size printed below, which is the main file's alone, could miss rows still in the log.
    benchExec(database, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(database);
    std::printf("{\"bytes\":%lld}\n", static_cast<long long>(QFileInfo(path).size()));
    return 0;
}

// Hermes Agent's store with `rows` rows of this month.
int makeHermes(const QString& root, qint64 rows)
{
    QDir().mkpath(root);
    const QString path = root + QStringLiteral("/state.db");
    QFile::remove(path);
    sqlite3* database = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &database) != SQLITE_OK) {
        return 1;
    }
    benchExec(database, "CREATE TABLE session_model_usage (model TEXT, billing_provider TEXT, "
                        "input_tokens INTEGER, output_tokens INTEGER, cache_read_tokens INTEGER, "
                        "cache_write_tokens INTEGER, reasoning_tokens INTEGER, first_seen REAL, "
                        "last_seen REAL)");
    // This table holds its times as seconds in a REAL column, unlike the millisecond integers of
    // the session table above.
    const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    const char* models[] = {"anthropic/claude-sonnet-4", "gpt-5", "hermes-4-405b", "kimi-k2"};
    const char* billing[] = {"anthropic", "openai", "nous", "openrouter"};
    benchInsert(database, "INSERT INTO session_model_usage VALUES (?,?,?,?,?,?,?,?,?)", rows,
                [&](sqlite3_stmt* statement, qint64 row) {
                    sqlite3_bind_text(statement, 1, models[row % 4], -1, SQLITE_STATIC);
                    // The billing provider changes every four rows, so 16 rows in a row cover all
                    // 16 pairs with the models: row 6 takes model 2 and billing 1.
                    sqlite3_bind_text(statement, 2, billing[(row / 4) % 4], -1, SQLITE_STATIC);
                    for (int column = 3; column <= 7; ++column) {
                        sqlite3_bind_int64(statement, column, 100 + row % 911);
                    }
                    // Within the last day, so every row falls in this month after its first.
                    sqlite3_bind_double(statement, 8, now - static_cast<double>(row % 86400));
                    sqlite3_bind_double(statement, 9, now - static_cast<double>(row % 86400));
                });
    sqlite3_close(database);
    std::printf("{\"rows\":%lld,\"bytes\":%lld}\n", static_cast<long long>(rows),
                static_cast<long long>(QFileInfo(path).size()));
    return 0;
}

// Adds up the files at every depth below `root`, whatever they are, so the figure is the size of
// the store on disk and not what a reader took from it. A folder without files gives 0.
qint64 treeBytes(const QString& root)
{
    qint64 bytes = 0;
    QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        bytes += files.fileInfo().size();
    }
    return bytes;
}

struct Timing {
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0;
};

// `work` must have finished when it returns. That is why the callers wait for their coroutine
// inside the lambda: otherwise only its start might be timed.
Timing timed(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = benchCpuSeconds();
    work();
    return Timing{static_cast<double>(timer.nsecsElapsed()) / 1e9, benchCpuSeconds() - cpuStart};
}

// Megabytes here are 1e6 bytes, while the --make commands count 1024 * 1024: a tree made with 100
// shows as about 104.9 MB. The peak is read at this point, so it covers both reads. `figure` is
// the token total, which lets the results of two runs be compared along with their speed.
void report(const char* what, qint64 bytes, const Timing& cold, const Timing& unchanged,
            qint64 figure)
{
    std::printf("{\"store\":\"%s\",\"bytes\":%lld,\"coldSeconds\":%.3f,\"coldCpuSeconds\":%.3f,"
                "\"coldMBPerCpuSecond\":%.1f,\"unchangedMilliseconds\":%.1f,"
                "\"unchangedCpuMilliseconds\":%.1f,\"peakMB\":%.1f,\"tokens\":%lld}\n",
                what, static_cast<long long>(bytes), cold.wallSeconds, cold.cpuSeconds,
                static_cast<double>(bytes) / 1e6 / cold.cpuSeconds, unchanged.wallSeconds * 1000,
                unchanged.cpuSeconds * 1000, benchPeakResidentMegabytes(),
                static_cast<long long>(figure));
}

int benchOpenCode(const QString& root)
{
    // Set before the service is built, so the folder is in place whenever the service looks for
    // it.
    qputenv("OPENCODE_DATA_DIR", QFile::encodeName(root));
    // Both reads at one time: a record crossing a window's edge between them is no difference.
    quillmere::base::ManualClock clock(quillmere::base::Clock::system().now());
    quillmere::providers::opencode::OpenCodeStorageService service(clock);
    quillmere::providers::opencode::OpenCodeUsageSummary cold;
    quillmere::providers::opencode::OpenCodeUsageSummary again;
    const Timing first = timed([&] { cold = QCoro::waitFor(service.loadSummary()); });
    const Timing second = timed([&] { again = QCoro::waitFor(service.loadSummary()); });
    // A mismatch ends the run with status 1 and no JSON, so timings are printed only when both
    // reads agree.
    if (!(cold == again)) {
        std::fprintf(stderr, "the unchanged read differs from the cold one\n");
        return 1;
    }
    report("opencode", treeBytes(root), first, second, cold.totalTokens);
    return 0;
}

int benchHermes(const QString& root)
{
    quillmere::providers::hermes::HermesUsageReader reader(root);
    // The reader is given the time with each call, so one fixed `now` and one calendar serve both
    // reads, and midnight or a month's end between them cannot change the result.
    const quillmere::base::Instant now = quillmere::base::Clock::system().now();
    const quillmere::base::Calendar calendar;
    quillmere::providers::hermes::HermesUsage::Month cold;
    quillmere::providers::hermes::HermesUsage::Month again;
    const Timing first = timed([&] { cold = QCoro::waitFor(reader.monthUsage(now, calendar)); });
    const Timing second = timed([&] { again = QCoro::waitFor(reader.monthUsage(now, calendar)); });
    if (!(cold == again)) {
        std::fprintf(stderr, "the unchanged read differs from the cold one\n");
        return 1;
    }
    report("hermes", treeBytes(root), first, second,
           cold.claude.tokens + cold.codex.tokens + cold.nous.tokens);
    return 0;
}

} // namespace

// Exits with 0 on success, 1 when making or comparing a store fails, and 2 with the usage text for
// arguments it does not know.
int main(int argc, char** argv)
{
    // Has to exist before the benches run, because QCoro::waitFor() spins a Qt event loop.
    QCoreApplication application(argc, argv);
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (argc == 4 && command.startsWith("--make")) {
        const QString root = QString::fromLocal8Bit(argv[2]);
        // Text that is not a number becomes 0. For --make-db that still writes the 50,000
        // sessions, only without parts.
        const qint64 amount = QByteArray(argv[3]).toLongLong();
        if (command == "--make-messages") {
            return makeMessages(root, amount);
        }
        if (command == "--make-db") {
            return makeDatabase(root, amount);
        }
        if (command == "--make-hermes") {
            return makeHermes(root, amount);
        }
    }
    if (argc == 3 && command == "opencode") {
        return benchOpenCode(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 3 && command == "hermes") {
        return benchHermes(QString::fromLocal8Bit(argv[2]));
    }
    std::fprintf(stderr, "usage: opencode_bench --make-messages|--make-db DIR MEGABYTES | "
                         "--make-hermes DIR ROWS | opencode DIR | hermes DIR\n");
    return 2;
}
