#include "platform/ReadOnlyDatabase.h"

#include "base/Utf8.h"
#include "platform/DatabaseReadForm.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <utility>

namespace quillmere::platform {

namespace {

void setError(QString* error, const QString& sentence)
{
    if (error != nullptr) {
        *error = sentence;
    }
}

QString sqliteSentence(sqlite3* database, const char* what)
{
    return QStringLiteral("The database could not be %1: %2.")
        .arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(database)));
}

// Finalises the statement whatever path leaves the function.
struct StatementGuard {
    sqlite3_stmt* statement = nullptr;
    ~StatementGuard() { sqlite3_finalize(statement); }
};

// `sql` prepared with `parameters` bound as text in order; nullptr, with *error, on a failure.
sqlite3_stmt* prepareWithTexts(sqlite3* database, const char* sql, const QStringList& parameters,
                               QString* error)
{
    StatementGuard guard;
    if (sqlite3_prepare_v2(database, sql, -1, &guard.statement, nullptr) != SQLITE_OK) {
        setError(error, sqliteSentence(database, "read"));
        return nullptr;
    }
    for (int i = 0; i < parameters.size(); ++i) {
        const QByteArray bytes = parameters[i].toUtf8();
        if (sqlite3_bind_text(guard.statement, i + 1, bytes.constData(),
                              static_cast<int>(bytes.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
            setError(error, sqliteSentence(database, "read"));
            return nullptr;
        }
    }
    return std::exchange(guard.statement, nullptr);
}

// `sql` prepared with `parameters` bound as doubles in order; nullptr, with *error, on a failure.
sqlite3_stmt* prepareWithDoubles(sqlite3* database, const char* sql,
                                 const QList<double>& parameters, QString* error)
{
    StatementGuard guard;
    if (sqlite3_prepare_v2(database, sql, -1, &guard.statement, nullptr) != SQLITE_OK) {
        setError(error, sqliteSentence(database, "read"));
        return nullptr;
    }
    for (int i = 0; i < parameters.size(); ++i) {
        if (sqlite3_bind_double(guard.statement, i + 1, parameters[i]) != SQLITE_OK) {
            setError(error, sqliteSentence(database, "read"));
            return nullptr;
        }
    }
    return std::exchange(guard.statement, nullptr);
}

// Every row of a prepared statement, which it finalises; `values` reads the statement's rows.
std::optional<QList<QVariantList>> stepRows(sqlite3* database, sqlite3_stmt* statement,
                                            const ReadOnlyDatabase::Row& values, QString* error)
{
    StatementGuard guard{statement};
    QList<QVariantList> result;
    const int columns = sqlite3_column_count(guard.statement);
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(guard.statement)) == SQLITE_ROW) {
        QVariantList row;
        row.reserve(columns);
        for (int column = 0; column < columns; ++column) {
            row.append(values.value(column));
        }
        result.append(row);
    }
    if (stepped != SQLITE_DONE) {
        setError(error, sqliteSentence(database, "read"));
        return std::nullopt;
    }
    return result;
}

// Steps `statement` to its end, calling `onRow` for each row until it returns false. False, with
// *error, when a step fails at the start or partway.
template <typename OnRow>
bool stepEachRow(sqlite3* database, sqlite3_stmt* statement, OnRow&& onRow, QString* error)
{
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
        if (!onRow()) {
            return true;
        }
    }
    if (stepped != SQLITE_DONE) {
        setError(error, sqliteSentence(database, "read"));
        return false;
    }
    return true;
}

} // namespace

ReadOnlyDatabase::ReadOnlyDatabase(sqlite3* database, std::unique_ptr<QTemporaryDir> copy)
    : m_database(database)
    , m_copy(std::move(copy))
{
}

ReadOnlyDatabase::ReadOnlyDatabase(ReadOnlyDatabase&& other) noexcept
    : m_database(std::exchange(other.m_database, nullptr))
    , m_copy(std::move(other.m_copy))
{
}

ReadOnlyDatabase& ReadOnlyDatabase::operator=(ReadOnlyDatabase&& other) noexcept
{
    if (this != &other) {
        sqlite3_close_v2(m_database);
        m_database = std::exchange(other.m_database, nullptr);
        m_copy = std::move(other.m_copy);
    }
    return *this;
}

ReadOnlyDatabase::~ReadOnlyDatabase()
{
    sqlite3_close_v2(m_database);
}

std::optional<ReadOnlyDatabase> ReadOnlyDatabase::open(const QString& path, QString* error)
{
    std::optional<DatabaseReadForm> form = DatabaseReadForm::choose(path, error);
    if (!form) {
        return std::nullopt;
    }
    sqlite3* database = nullptr;
    const int opened =
        sqlite3_open_v2(form->uri.constData(), &database,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, form->vfs);
    if (opened != SQLITE_OK) {
        setError(error, sqliteSentence(database, "opened"));
        sqlite3_close_v2(database);
        return std::nullopt;
    }
    sqlite3_busy_timeout(database, kBusyTimeoutMs);
    return ReadOnlyDatabase(database, std::move(form->copy));
}

std::optional<QString> ReadOnlyDatabase::firstText(const char* sql, const QStringList& parameters,
                                                   QString* error) const
{
    StatementGuard guard{prepareWithTexts(m_database, sql, parameters, error)};
    if (guard.statement == nullptr) {
        return std::nullopt;
    }
    const int stepped = sqlite3_step(guard.statement);
    if (stepped == SQLITE_DONE) {
        return std::nullopt;
    }
    if (stepped != SQLITE_ROW) {
        setError(error, sqliteSentence(m_database, "read"));
        return std::nullopt;
    }
    const int type = sqlite3_column_type(guard.statement, 0);
    if (type != SQLITE_TEXT && type != SQLITE_BLOB) {
        return std::nullopt;
    }
    const auto* data = static_cast<const char*>(sqlite3_column_blob(guard.statement, 0));
    const int size = sqlite3_column_bytes(guard.statement, 0);
    return base::strictUtf8(QByteArrayView(data, size));
}

std::optional<QList<QVariantList>>
ReadOnlyDatabase::rows(const char* sql, const QList<double>& parameters, QString* error) const
{
    sqlite3_stmt* const statement = prepareWithDoubles(m_database, sql, parameters, error);
    if (statement == nullptr) {
        return std::nullopt;
    }
    return stepRows(m_database, statement, Row(statement), error);
}

bool ReadOnlyDatabase::forEachRow(const char* sql, const QList<double>& parameters,
                                  const std::function<bool(const Row&)>& visit,
                                  QString* error) const
{
    const StatementGuard guard{prepareWithDoubles(m_database, sql, parameters, error)};
    if (guard.statement == nullptr) {
        return false;
    }
    const Row row(guard.statement);
    return stepEachRow(
        m_database, guard.statement, [&] { return visit(row); }, error);
}

std::optional<QString> ReadOnlyDatabase::columnCollation(const char* table, const char* column,
                                                         QString* error) const
{
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(m_database, "main", table, column, nullptr, &collation,
                                      nullptr, nullptr, nullptr) != SQLITE_OK) {
        setError(error, sqliteSentence(m_database, "read"));
        return std::nullopt;
    }
    return collation ? QString::fromUtf8(collation) : QStringLiteral("BINARY");
}

ReadOnlyDatabase::Row::Row(sqlite3_stmt* statement)
    : m_statement(statement)
{
}

ReadOnlyDatabase::Row::Type ReadOnlyDatabase::Row::type(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return Type::integer;
    case SQLITE_FLOAT:
        return Type::real;
    case SQLITE_TEXT:
        return Type::text;
    case SQLITE_BLOB:
        return Type::blob;
    default:
        return Type::null;
    }
}

qint64 ReadOnlyDatabase::Row::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QVariant ReadOnlyDatabase::Row::value(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qint64>(sqlite3_column_int64(m_statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_statement, column);
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const QByteArrayView data = bytes(column);
        return QString::fromUtf8(data.data(), data.size());
    }
    default:
        return QVariant();
    }
}

QByteArrayView ReadOnlyDatabase::Row::bytes(int column) const
{
    const int type = sqlite3_column_type(m_statement, column);
    if (type != SQLITE_TEXT && type != SQLITE_BLOB) {
        return {};
    }
    // The blob call reads text as stored, without converting it to another encoding.
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    return QByteArrayView(data, sqlite3_column_bytes(m_statement, column));
}

std::optional<QList<QVariantList>>
ReadOnlyDatabase::textRows(const char* sql, const QStringList& parameters, QString* error) const
{
    StatementGuard guard{prepareWithTexts(m_database, sql, parameters, error)};
    if (guard.statement == nullptr) {
        return std::nullopt;
    }
    sqlite3_stmt* const statement = std::exchange(guard.statement, nullptr);
    return stepRows(m_database, statement, Row(statement), error);
}

bool ReadOnlyDatabase::eachRow(
    const char* sql, const QStringList& parameters,
    const std::function<bool(const std::vector<QByteArrayView>& columns)>& row,
    QString* error) const
{
    StatementGuard guard{prepareWithTexts(m_database, sql, parameters, error)};
    if (guard.statement == nullptr) {
        return false;
    }
    std::vector<QByteArrayView> columns(static_cast<size_t>(sqlite3_column_count(guard.statement)));
    return stepEachRow(
        m_database, guard.statement,
        [&] {
            for (size_t column = 0; column < columns.size(); ++column) {
                const int index = static_cast<int>(column);
                if (sqlite3_column_type(guard.statement, index) == SQLITE_NULL) {
                    columns[column] = QByteArrayView();
                    continue;
                }
                // The bytes first, then their count: SQLite's documented order.
                const auto* data =
                    static_cast<const char*>(sqlite3_column_blob(guard.statement, index));
                const int size = sqlite3_column_bytes(guard.statement, index);
                // An empty value is empty, not NULL.
                columns[column] =
                    data != nullptr ? QByteArrayView(data, size) : QByteArrayView("", 0);
            }
            return row(columns);
        },
        error);
}

bool ReadOnlyDatabase::execute(const char* sql, QString* error) const
{
    if (sqlite3_exec(m_database, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        setError(error, sqliteSentence(m_database, "read"));
        return false;
    }
    return true;
}

} // namespace quillmere::platform
