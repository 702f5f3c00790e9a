#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTemporaryDir;
struct sqlite3;
struct sqlite3_stmt;

namespace quillmere::platform {

// Another program's SQLite database, read without changing any of its files: opened in place
// read-only, or read from a private copy where an in-place read would change a file (see
// DatabaseReadForm), with no mutex of SQLite's own, so one thread at a time. A writer holding
// its lock makes a statement wait at most 250 ms, then fail. Blocking: use it on a worker
// thread, never the main thread. Move-only; a private copy goes with the object.
class ReadOnlyDatabase {
public:
    static constexpr int kBusyTimeoutMs = 250;

    // nullopt when the file is missing, is empty or no database, or cannot be opened or copied;
    // *error then holds a sentence.
    static std::optional<ReadOnlyDatabase> open(const QString& path, QString* error = nullptr);

    ReadOnlyDatabase(ReadOnlyDatabase&& other) noexcept;
    ReadOnlyDatabase& operator=(ReadOnlyDatabase&& other) noexcept;
    ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
    ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;
    ~ReadOnlyDatabase();

    // The first column of the first row of `sql`, with `parameters` bound as text in order,
    // when it is text (a BLOB is read as UTF-8 bytes too). nullopt for no row, NULL, a number,
    // invalid UTF-8, or a failure (busy, locked, malformed); *error then says which, if any.
    std::optional<QString> firstText(const char* sql, const QStringList& parameters,
                                     QString* error = nullptr) const;

    // Every row of `sql`, with `parameters` bound as doubles in order; each column as a
    // QVariant: qint64, double, QString (a BLOB read as UTF-8) or null for NULL. nullopt for a
    // failure (busy, locked, malformed, no such table) partway or at the start; *error then
    // says which.
    std::optional<QList<QVariantList>> rows(const char* sql, const QList<double>& parameters,
                                            QString* error = nullptr) const;

    // The same with `parameters` bound as text in order.
    std::optional<QList<QVariantList>> textRows(const char* sql, const QStringList& parameters,
                                                QString* error = nullptr) const;

    // One row of a statement being stepped, read in place: valid only during the call of the
    // visitor it is handed to.
    class Row {
    public:
        enum class Type { null, integer, real, text, blob };

        Type type(int column) const;
        // The column as a 64-bit integer, converted as SQLite converts it (NULL is 0).
        qint64 integer(int column) const;
        // A TEXT or BLOB column's bytes as stored (text in the database's encoding), without a
        // copy; empty for other types.
        QByteArrayView bytes(int column) const;
        // The column as rows() gives it: qint64, double, QString (a BLOB read as UTF-8) or null.
        QVariant value(int column) const;

    private:
        friend class ReadOnlyDatabase;
        explicit Row(sqlite3_stmt* statement);

        sqlite3_stmt* m_statement;
    };

    // Steps `sql` with `parameters` bound as doubles in order and hands each row to `visit`,
    // which returns false to stop early; nothing is copied, so a large table is read without a
    // list of its rows. False, with *error, for a failure (busy, locked, malformed, no such
    // table) at the start or partway; rows handed over before it stand.
    bool forEachRow(const char* sql, const QList<double>& parameters,
                    const std::function<bool(const Row&)>& visit, QString* error = nullptr) const;

    // The collation sequence `column` of `table` declares ("BINARY" when it declares none).
    // nullopt, with *error, when the table or column does not exist (a view's columns count as
    // missing).
    std::optional<QString> columnCollation(const char* table, const char* column,
                                           QString* error = nullptr) const;
    // Streams the rows of `sql`, with `parameters` bound as text in order, without copying them:
    // `row` gets each column's bytes (text and BLOB as stored, numbers as SQLite writes them,
    // NULL as a null view), valid only during the call, and returns false to stop. False, with
    // *error, for a failure (busy, locked, malformed) partway or at the start.
    bool eachRow(const char* sql, const QStringList& parameters,
                 const std::function<bool(const std::vector<QByteArrayView>& columns)>& row,
                 QString* error = nullptr) const;

    // Runs a statement that returns no rows ("BEGIN", "COMMIT"): one pass of several reads
    // inside BEGIN and COMMIT sees one state of the file. False, with *error, on a failure.
    bool execute(const char* sql, QString* error = nullptr) const;

private:
    ReadOnlyDatabase(sqlite3* database, std::unique_ptr<QTemporaryDir> copy);

    sqlite3* m_database = nullptr;
    // Closed after the database: the folder of the private copy it reads, if any.
    std::unique_ptr<QTemporaryDir> m_copy;
};

} // namespace quillmere::platform
