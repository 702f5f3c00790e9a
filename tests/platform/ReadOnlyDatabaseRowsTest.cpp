/*
 * Reads a small SQLite file through ReadOnlyDatabase and checks rows, errors and column
 * collations. The fixture writes the file with plain sqlite3 calls, closes that handle and then
 * opens the reader. forEachRow hands rows to a visitor, which can end the read by returning false,
 * and rows() collects the same values into lists. Failures come back as false or an empty
 * optional, with a sentence in the optional error argument.
 */
#include "platform/ReadOnlyDatabase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace quillmere::platform {
namespace {

using RowType = ReadOnlyDatabase::Row::Type;

// A database of one table `t` holding one value of each storage class, in rowid order.
class ReadOnlyDatabaseRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = m_dir.filePath(QStringLiteral("rows.db"));
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(m_path.toUtf8().constData(), &database), SQLITE_OK);
        // Column v has no declared type, so SQLite stores each value in the class it was written
        // in. The six values get rowids 1 to 6, which the queries below count on.
        ASSERT_EQ(sqlite3_exec(database,
                               "CREATE TABLE t (v, name TEXT COLLATE NOCASE, plain TEXT);"
                               "INSERT INTO t (v) VALUES (NULL), (-7), (2.5), ('héllo'), "
                               "(X'00FF'), ('');"
                               "CREATE VIEW w AS SELECT name FROM t",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(database);
        m_database = ReadOnlyDatabase::open(m_path);
        ASSERT_TRUE(m_database);
    }

    // Declared before the database, so the file is closed before the folder is removed.
    QTemporaryDir m_dir;
    QString m_path;
    std::optional<ReadOnlyDatabase> m_database;
};

// A copy of what a row returns for one value, so that whole lists can be compared at once.
struct ReadRowsValue {
    RowType type;
    qint64 integer;
    std::string bytes;

    bool operator==(const ReadRowsValue&) const = default;
};

TEST_F(ReadOnlyDatabaseRowsTest, HandsEveryRowOverInPlace)
{
    std::vector<ReadRowsValue> seen;
    const bool done = m_database->forEachRow(
        "SELECT v FROM t WHERE rowid >= ? ORDER BY rowid", {1.0}, [&seen](const auto& row) {
            // This is a view into the current row, so the bytes are copied into a string that
            // outlasts the visit.
            const QByteArrayView bytes = row.bytes(0);
            seen.push_back({row.type(0), row.integer(0),
                            std::string(bytes.data(), static_cast<std::size_t>(bytes.size()))});
            return true;
        });
    EXPECT_TRUE(done);
    // Each accessor answers for any storage class: integer() cuts 2.5 to 2 and gives 0 for null,
    // text and blob, while bytes() is empty for null and numbers. The blob needs an explicit
    // length because it starts with a zero byte.
    const std::vector<ReadRowsValue> expected{
        {RowType::null, 0, ""},
        {RowType::integer, -7, ""},
        {RowType::real, 2, ""},
        {RowType::text, 0, "h\xC3\xA9llo"},
        {RowType::blob, 0, std::string("\x00\xFF", 2)},
        {RowType::text, 0, ""},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(ReadOnlyDatabaseRowsTest, ValuesAreWhatTheListOfRowsHolds)
{
    QVariantList values;
    EXPECT_TRUE(
        m_database->forEachRow("SELECT v FROM t ORDER BY rowid", {}, [&values](const auto& row) {
            values.append(row.value(0));
            return true;
        }));
    // NULL becomes an invalid QVariant, apart from empty text, which is a string. Blobs come out
    // as strings decoded from UTF-8, with the leading zero byte kept.
    const QVariantList expected{QVariant(),
                                QVariant::fromValue<qint64>(-7),
                                2.5,
                                QStringLiteral("h\u00e9llo"),
                                QString::fromUtf8("\x00\xFF", 2),
                                QString()};
    EXPECT_EQ(values, expected);
    const std::optional<QList<QVariantList>> rows = m_database->rows("SELECT v FROM t", {});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 6);
    for (qsizetype i = 0; i < rows->size(); ++i) {
        EXPECT_EQ((*rows)[i], QVariantList{expected[i]});
    }
}

TEST_F(ReadOnlyDatabaseRowsTest, BindsTheParametersAsNumbers)
{
    int rows = 0;
    EXPECT_TRUE(
        m_database->forEachRow("SELECT v FROM t WHERE rowid > ?", {4.5}, [&rows](const auto&) {
            ++rows;
            return true;
        }));
    EXPECT_EQ(rows, 2);
}

TEST_F(ReadOnlyDatabaseRowsTest, VisitorStopsTheRead)
{
    int rows = 0;
    // The visitor returns true for the first row and false for the second. Stopping early is a
    // choice of the caller, so the result is still true.
    EXPECT_TRUE(
        m_database->forEachRow("SELECT v FROM t", {}, [&rows](const auto&) { return ++rows < 2; }));
    EXPECT_EQ(rows, 2);
}

TEST_F(ReadOnlyDatabaseRowsTest, MissingTableIsAFailureWithASentence)
{
    QString error;
    bool visited = false;
    EXPECT_FALSE(m_database->forEachRow(
        "SELECT v FROM missing", {},
        [&visited](const auto&) {
            visited = true;
            return true;
        },
        &error));
    // The statement fails before there is a row, so the visitor is not called.
    EXPECT_FALSE(visited);
    EXPECT_EQ(error, QStringLiteral("The database could not be read: no such table: missing."));
}

TEST_F(ReadOnlyDatabaseRowsTest, FailurePartwayKeepsTheRowsHandedOver)
{
    // abs() of the smallest integer fails on the row that holds it, after the rows before it.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(m_path.toUtf8().constData(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "INSERT INTO t (v) VALUES (-9223372036854775808)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(writer);
    QString error;
    int rows = 0;
    EXPECT_FALSE(m_database->forEachRow(
        "SELECT abs(v) FROM t WHERE typeof(v) = 'integer' ORDER BY rowid", {},
        [&rows](const auto&) {
            ++rows;
            return true;
        },
        &error));
    // The filter leaves -7 and the new value. The first was handed over before the second failed,
    // so after a false result a caller may already hold part of the rows.
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(error, QStringLiteral("The database could not be read: integer overflow."));
}

TEST_F(ReadOnlyDatabaseRowsTest, ColumnCollationIsTheDeclaredOne)
{
    EXPECT_EQ(m_database->columnCollation("t", "name"), QStringLiteral("NOCASE"));
    // Columns declared without a collation report BINARY, SQLite's default, and not an empty
    // answer.
    EXPECT_EQ(m_database->columnCollation("t", "plain"), QStringLiteral("BINARY"));
    EXPECT_EQ(m_database->columnCollation("t", "v"), QStringLiteral("BINARY"));
    QString error;
    EXPECT_EQ(m_database->columnCollation("t", "absent", &error), std::nullopt);
    EXPECT_EQ(error,
              QStringLiteral("The database could not be read: no such table column: t.absent."));
    EXPECT_EQ(m_database->columnCollation("missing", "v"), std::nullopt);
    // The view selects the NOCASE column, yet a view has no declared columns to ask about, so the
    // answer is empty as for a missing table.
    EXPECT_EQ(m_database->columnCollation("w", "name"), std::nullopt);
}

} // namespace
} // namespace quillmere::platform
