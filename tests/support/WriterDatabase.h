#pragma once

#include <QProcess>
#include <QString>

#include <map>
#include <string>

namespace quillmere::testing {

// Another program's SQLite database in write-ahead mode, written by a process of its own
// (tests/database_writer) as that program would: what it writes stays in the "-wal" (no
// automatic checkpoints) until it closes. A test leaves the files as a live writer, a crashed
// one or an emptied main file leaves them, and hashes them to show that a read changed none.
// Not thread-safe.
class WriterDatabase {
public:
    // Creates `path` and its folders in write-ahead mode and runs `schema`.
    WriterDatabase(const QString& path, const char* schema);
    // Closes as the program would, unless it crashed: the log is merged and removed.
    ~WriterDatabase();
    WriterDatabase(const WriterDatabase&) = delete;
    WriterDatabase& operator=(const WriterDatabase&) = delete;

    // Runs `sql`, on one line, in the writer; a failure fails the test.
    void run(const char* sql);
    // Lets go as a crashed writer does: "-wal" and "-shm" stay, the rows only in the log.
    void crash();
    // crash(), then the main file emptied in place, its log still holding the rows.
    void crashWithEmptyMainFile();

    // The SHA-256 of every file in the database's folder, by name: equal maps mean that nothing
    // there was written, created or deleted.
    std::map<std::string, std::string> folderDigests() const;
    static std::map<std::string, std::string> folderDigestsOf(const QString& folder);

private:
    // Sends one line and waits for the writer's answer to it.
    void send(const QByteArray& line);

    QString m_path;
    QProcess m_writer;
};

} // namespace quillmere::testing
