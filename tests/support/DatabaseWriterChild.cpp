// Another program writing its SQLite database in write-ahead mode, in a process of its own as
// the real one would be: SQLite shares one connection's shared memory with every connection of
// the same process, so a writer inside the test's process would hide what a reader writes there.
//
//     database_writer PATH
//
// Opens PATH in write-ahead mode with automatic checkpoints off, then runs each line of standard
// input as SQL and answers "ok" or "error <message>" on a line of its own. The line "crash"
// lets go of the database as a crashed writer does, leaving "-wal" and "-shm" unmerged; at the
// end of the input it closes as the program would, merging and removing the log.
#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace {

bool run(sqlite3* database, const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(database, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::printf("error %s\n", message != nullptr ? message : "unknown");
        sqlite3_free(message);
        std::fflush(stdout);
        return false;
    }
    std::printf("ok\n");
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    sqlite3* database = nullptr;
    if (sqlite3_open(argv[1], &database) != SQLITE_OK ||
        !run(database, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0")) {
        return 1;
    }
    std::string line;
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        if (line == "crash") {
            sqlite3_db_config(database, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_close(database);
            std::printf("ok\n");
            std::fflush(stdout);
            return 0;
        }
        run(database, line.c_str());
        line.clear();
    }
    sqlite3_close(database);
    return 0;
}
