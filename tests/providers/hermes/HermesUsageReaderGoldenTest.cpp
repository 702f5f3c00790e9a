/*
 * Checks HermesUsageReader::queryRows against SQLite itself. Each table case is written to a new
 * state.db, which is then read twice, once through a plain GROUP BY query and once through the
 * reader; the two lists must agree in values and order, or both be missing. A last test compares
 * the reader with a list worked out by hand, so it does not rest on the reference query. Both ways
 * of reading use the same month start, and a store is closed before it is read.
 */
#include "platform/ReadOnlyDatabase.h"
#include "providers/hermes/HermesUsageReader.h"
#include "support/TableTest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <vector>

namespace quillmere::providers::hermes {
namespace {

using HermesUsage::Row;

// The reader sums the month's rows itself; SQLite's GROUP BY is the reference it must match
// row for row, in the same order, on every store, however odd.
constexpr const char* kHermesGoldenGroupBy =
    "SELECT model, billing_provider, SUM(input_tokens), SUM(output_tokens), "
    "SUM(cache_read_tokens), SUM(cache_write_tokens), SUM(reasoning_tokens) "
    "FROM session_model_usage WHERE COALESCE(last_seen, first_seen, 0) >= ? "
    "GROUP BY model, billing_provider";

// The declared types matter, because SQLite converts by column affinity on insert. In an INTEGER
// column the text '12' is stored as 12 and '3.5e2' as 350, while 12.5 stays a real, 'abc' stays
// text and a blob stays a blob. UntypedColumns brings its own schema so that values keep the type
// they were written with.
constexpr const char* kHermesGoldenTable =
    "CREATE TABLE session_model_usage (model TEXT, billing_provider TEXT, input_tokens INTEGER, "
    "output_tokens INTEGER, cache_read_tokens INTEGER, cache_write_tokens INTEGER, "
    "reasoning_tokens INTEGER, first_seen REAL, last_seen REAL)";

// The bound is inclusive and is compared with last_seen, or with first_seen where last_seen is
// NULL. In PlainStore the gpt-5 row first seen at 1772323200 counts, the one at 1772323199 does
// not, and the row without either date falls back to 0 and is left out.
constexpr double kHermesGoldenMonthStart = 1772323200; // 2026-03-01 UTC

struct HermesGoldenCase {
    const char* name;
    const char* schema;
    // Statements run after the schema: each a list of rows in the order (model, billing
    // provider, input, output, cache read, cache write, reasoning, first seen, last seen).
    std::vector<const char*> statements;
};

// In NullsAndEmptyNames, (NULL,NULL), (NULL,''), ('',NULL) and ('','') are four groups, and the
// first sums input to 2 + 32 = 34 but output to 2, as SUM skips NULL. In UntypedColumns 42 and
// 42.0 form one group and the text '42' another, and the dates 'soon' and X'00' pass the filter
// because SQLite ranks text and blobs above numbers. OverflowOnlyInSomeOrder stays within 64 bits
// in insertion order, but adding 1 before -1 would overflow. ManyGroups keeps the rows whose i % 7
// is 3 or more.
const HermesGoldenCase kHermesGoldenCases[] = {
    {"Empty", kHermesGoldenTable, {}},
    {"PlainStore",
     kHermesGoldenTable,
     {"INSERT INTO session_model_usage VALUES "
      "('anthropic/claude-sonnet-4','anthropic',100,20,3000,40,5,NULL,1772323300),"
      "('gpt-5','openai',7,8,9,10,11,1772323200,NULL),"
      "('anthropic/claude-sonnet-4','anthropic',1,2,3,4,5,NULL,1772400000),"
      "('hermes-4','nous',50,NULL,NULL,NULL,NULL,1772323201,1772323202),"
      "('gpt-5','openai',1000,1000,1000,1000,1000,1772323199,1772323199),"
      "('gpt-5','openai',1000,1000,1000,1000,1000,NULL,NULL)"}},
    {"NullsAndEmptyNames",
     kHermesGoldenTable,
     {"INSERT INTO session_model_usage VALUES "
      "(NULL,'nous',1,1,1,1,1,NULL,1772323300),(NULL,NULL,2,2,2,2,2,NULL,1772323300),"
      "('',NULL,4,4,4,4,4,NULL,1772323300),('','',8,8,8,8,8,NULL,1772323300),"
      "(NULL,'',16,16,16,16,16,NULL,1772323300),(NULL,NULL,32,NULL,32,NULL,32,NULL,1772323300),"
      "('x','y',NULL,NULL,NULL,NULL,NULL,NULL,1772323300)"}},
    {"NamesDifferingInCaseAndBlanks",
     kHermesGoldenTable,
     {"INSERT INTO session_model_usage VALUES "
      "('Claude','Nous',1,0,0,0,0,NULL,1772323300),('claude','nous',2,0,0,0,0,NULL,1772323300),"
      "('claude ',' nous',4,0,0,0,0,NULL,1772323300),('CLAUDE','nous',8,0,0,0,0,NULL,1772323300),"
      "('claude','nous',16,0,0,0,0,NULL,1772323300)"}},
    {"NamesBeyondAscii",
     kHermesGoldenTable,
     {"INSERT INTO session_model_usage VALUES "
      "('é-model','nous',1,0,0,0,0,NULL,1772323300),('z-model','nous',2,0,0,0,0,NULL,1772323300),"
      "('日本','nous',4,0,0,0,0,NULL,1772323300),('😀','nous',8,0,0,0,0,NULL,1772323300),"
      "(CAST(X'61006263' AS TEXT),'nous',16,0,0,0,0,NULL,1772323300),"
      "(CAST(X'61' AS TEXT),'nous',32,0,0,0,0,NULL,1772323300),"
      "(CAST(X'FF' AS TEXT),'nous',64,0,0,0,0,NULL,1772323300)"}},
    {"NegativeCounts",
     kHermesGoldenTable,
     {"INSERT INTO session_model_usage VALUES "
      "('gpt-5','openai',-5,3,-1,0,0,NULL,1772323300),('gpt-5','openai',2,-9,1,0,0,NULL,"
      "1772323300)"}},
    {"FractionalCounts",
     kHermesGoldenTable,
     {"INSERT INTO session_model_usage VALUES "
      "('gpt-5','openai',12.5,1,1,1,1,NULL,1772323300),('gpt-5','openai',7,1,1,1,1,NULL,"
      "1772323300),('o3','openai',0.1,0.2,0.7,1e30,-2.5,NULL,1772323300)"}},
    {"TextCounts",
     kHermesGoldenTable,
     {"INSERT INTO session_model_usage VALUES "
      "('gpt-5','openai','12',1,1,1,1,NULL,1772323300),('gpt-5','openai','abc',1,1,1,1,NULL,"
      "1772323300),('o3','openai','3.5e2',X'3132',1,1,1,NULL,1772323300)"}},
    {"BlobModel",
     kHermesGoldenTable,
     {"INSERT INTO session_model_usage VALUES "
      "(X'41','nous',1,0,0,0,0,NULL,1772323300),('A','nous',2,0,0,0,0,NULL,1772323300),"
      "(X'41','nous',4,0,0,0,0,NULL,1772323300),('B','nous',8,0,0,0,0,NULL,1772323300)"}},
    {"BlobBillingProvider",
     kHermesGoldenTable,
     {"INSERT INTO session_model_usage VALUES "
      "('A','nous',1,0,0,0,0,NULL,1772323300),('A',X'6E6F7573',2,0,0,0,0,NULL,1772323300)"}},
    {"UntypedColumns",
     "CREATE TABLE session_model_usage (model, billing_provider, input_tokens, output_tokens, "
     "cache_read_tokens, cache_write_tokens, reasoning_tokens, first_seen, last_seen)",
     {"INSERT INTO session_model_usage VALUES "
      "(42,'nous',1,0,0,0,0,NULL,1772323300),('42','nous',2,0,0,0,0,NULL,1772323300),"
      "(42.0,'nous','7',0,0,0,0,NULL,1772323300),('a','nous',8,0,0,0,0,NULL,'soon'),"
      "('b','nous',16,0,0,0,0,NULL,X'00')"}},
    {"CaseBlindNames",
     "CREATE TABLE session_model_usage (model TEXT COLLATE NOCASE, billing_provider TEXT, "
     "input_tokens INTEGER, output_tokens INTEGER, cache_read_tokens INTEGER, "
     "cache_write_tokens INTEGER, reasoning_tokens INTEGER, first_seen REAL, last_seen REAL)",
     {"INSERT INTO session_model_usage VALUES "
      "('Claude','nous',1,0,0,0,0,NULL,1772323300),('claude','nous',2,0,0,0,0,NULL,1772323300),"
      "('b','nous',4,0,0,0,0,NULL,1772323300)"}},
    {"IndexedGroups",
     kHermesGoldenTable,
     {"CREATE INDEX usage_by_provider ON session_model_usage (billing_provider, model)",
      "INSERT INTO session_model_usage VALUES "
      "('b','a',1,0,0,0,0,NULL,1772323300),('a','b',2,0,0,0,0,NULL,1772323300),"
      "('a','a',4,0,0,0,0,NULL,1772323300),(NULL,'b',8,0,0,0,0,NULL,1772323300)"}},
    {"SumExactlyAtTheLimit",
     kHermesGoldenTable,
     {"INSERT INTO session_model_usage VALUES "
      "('gpt-5','openai',9223372036854775806,0,0,0,0,NULL,1772323300),"
      "('gpt-5','openai',1,0,0,0,0,NULL,1772323300),"
      "('o3','openai',-9223372036854775807,0,0,0,0,NULL,1772323300),"
      "('o3','openai',-1,0,0,0,0,NULL,1772323300)"}},
    {"SumOverflows",
     kHermesGoldenTable,
     {"INSERT INTO session_model_usage VALUES "
      "('gpt-5','openai',9223372036854775807,0,0,0,0,NULL,1772323300),"
      "('gpt-5','openai',1,0,0,0,0,NULL,1772323300)"}},
    {"OverflowOnlyInSomeOrder",
     kHermesGoldenTable,
     {"INSERT INTO session_model_usage VALUES "
      "('gpt-5','openai',9223372036854775807,0,0,0,0,NULL,1772323300),"
      "('gpt-5','openai',-1,0,0,0,0,NULL,1772323300),"
      "('gpt-5','openai',1,0,0,0,0,NULL,1772323300)"}},
    {"ManyGroups",
     kHermesGoldenTable,
     {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO session_model_usage SELECT 'model-' || (i * 7919 % 211), "
      "CASE i % 5 WHEN 0 THEN NULL WHEN 1 THEN 'nous' ELSE 'p' || (i % 3) END, i, i * 2, "
      "i % 13, NULL, -i, NULL, 1772323200 + (i % 7) - 3 FROM n"}},
};

// What the reader made of SQLite's own grouping before it summed rows itself: NULL names as
// empty text, NULL or unreadable sums as 0.
std::optional<QList<Row>> hermesSqliteGrouped(const QString& path)
{
    const std::optional<platform::ReadOnlyDatabase> database =
        platform::ReadOnlyDatabase::open(path);
    if (!database) {
        return std::nullopt;
    }
    const std::optional<QList<QVariantList>> found =
        database->rows(kHermesGoldenGroupBy, {kHermesGoldenMonthStart});
    // A query can fail although the store opened: SUM over integers raises an error when the total
    // leaves 64 bits, as 9223372036854775807 + 1 does in SumOverflows. A failure is passed on as
    // no value, which is distinct from the empty list of a month without rows.
    if (!found) {
        return std::nullopt;
    }
    QList<Row> rows;
    for (const QVariantList& columns : *found) {
        const auto count = [&columns](int column) {
            bool ok = false;
            const qint64 value = columns[column].toLongLong(&ok);
            return ok ? value : 0;
        };
        // Row is filled by position, so the SELECT list and these arguments must keep the same
        // order. Turning NULL into empty text does not merge any rows, because SQLite has grouped
        // them already.
        rows.append(Row{columns[0].toString(), columns[1].toString(), count(2), count(3), count(4),
                        count(5), count(6)});
    }
    return rows;
}

// GoogleTest builds a new fixture for each case, so m_dir is a new folder and no case finds the
// state.db of another.
class HermesGoldenTest : public ::quillmere::testing::TableTest<HermesGoldenCase> {
protected:
    // Builds the store through SQLite's C interface, as the class used for reading opens it
    // read-only. It returns the path, so it checks with EXPECT: the ASSERT macros return without a
    // value and do not compile in such a function.
    QString writeGoldenStore(const HermesGoldenCase& c)
    {
        const QString path = m_dir.filePath(QStringLiteral("state.db"));
        sqlite3* database = nullptr;
        EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &database), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(database, c.schema, nullptr, nullptr, nullptr), SQLITE_OK);
        for (const char* statement : c.statements) {
            EXPECT_EQ(sqlite3_exec(database, statement, nullptr, nullptr, nullptr), SQLITE_OK)
                << statement << ": " << sqlite3_errmsg(database);
        }
        // Closed before the path is handed on, so that both reads meet a finished file that this
        // connection no longer holds.
        sqlite3_close(database);
        return path;
    }

    QTemporaryDir m_dir;
};

TABLE_TEST_P(HermesGoldenTest, SumsAsSQLiteGroups)
{
    const QString path = writeGoldenStore(GetParam());
    const std::optional<QList<Row>> expected = hermesSqliteGrouped(path);
    const std::optional<QList<Row>> summed = HermesUsageReader::queryRows(
        path, base::Instant::fromSecondsSince1970(kHermesGoldenMonthStart));
    // Comes first and ends the test on a mismatch, since reading an empty optional below would be
    // undefined. Where SQLite gives up on a store, the reader must give up too instead of
    // returning a partial or wrapped sum.
    ASSERT_EQ(summed.has_value(), expected.has_value());
    if (expected) {
        EXPECT_EQ(*summed, *expected);
    }
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TABLE(Cases, HermesGoldenTest, kHermesGoldenCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The order and grouping worked out by hand: NULL first, then text byte by byte ("B" before "a");
// a NULL and an empty billing provider are two groups though both read as empty text.
TEST(HermesGoldenOrderTest, GroupsComeSortedByteForByteWithNullFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.db"));
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &database), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(database, kHermesGoldenTable, nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(database,
                           "INSERT INTO session_model_usage VALUES "
                           "('b','x',1,0,0,0,0,NULL,1772323300),"
                           "(NULL,'x',2,0,0,0,0,NULL,1772323300),"
                           "('B','x',4,0,0,0,0,NULL,1772323300),"
                           "('a',NULL,8,0,0,0,0,NULL,1772323300),"
                           "('a','',16,0,0,0,0,NULL,1772323300),"
                           "('b','x',32,1,2,3,4,NULL,1772323300)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(database);
    // The two 'b' rows merge into one with input 1 + 32 = 33, the other sums coming from the
    // second row alone. The two 'a' rows stay apart, 8 before 16, as NULL sorts before the empty
    // text.
    const QList<Row> expected{
        {"", "x", 2, 0, 0, 0, 0},  {"B", "x", 4, 0, 0, 0, 0},  {"a", "", 8, 0, 0, 0, 0},
        {"a", "", 16, 0, 0, 0, 0}, {"b", "x", 33, 1, 2, 3, 4},
    };
    EXPECT_EQ(HermesUsageReader::queryRows(
                  path, base::Instant::fromSecondsSince1970(kHermesGoldenMonthStart)),
              expected);
}

} // namespace
} // namespace quillmere::providers::hermes
