#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

struct sqlite3;

namespace quillmere::platform {

// Another program's SQLite database, opened read-only in place: never created, written,
// copied or locked for writing (URI "file:…?mode=ro", no mutex of SQLite's own, so one thread
// at a time). A writer holding its lock makes a statement wait at most 250 ms, then fail.
// Blocking: use it on a worker thread, never the main thread. Move-only.
class ReadOnlyDatabase {
public:
    static constexpr int kBusyTimeoutMs = 250;

    // nullopt when the file is missing or cannot be opened; *error then holds a sentence.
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
    explicit ReadOnlyDatabase(sqlite3* database);

    sqlite3* m_database = nullptr;
};

} // namespace quillmere::platform
