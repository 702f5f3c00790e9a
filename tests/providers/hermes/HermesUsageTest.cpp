/*
 * Tests the way from Hermes stores on disk to one month's totals. The first part feeds rows
 * straight to Month::fromRows and checks which bucket a row lands in and how its counts add up.
 * The second part writes SQLite stores into a temporary home and reads them through
 * HermesUsageReader. Several of those tests read twice with the same reader to examine what it
 * remembers, so the order of writes and reads in them matters.
 */
#include "providers/hermes/HermesUsage.h"

#include "app/HermesPricing.h"
#include "base/Calendar.h"
#include "providers/hermes/HermesUsageReader.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/WriterDatabase.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace quillmere::providers::hermes {
namespace {

using HermesUsage::Bucket;
using HermesUsage::Month;
using HermesUsage::Row;

// Priced with the application's tables, as at run time.
class HermesMonthTest : public ::testing::Test {
protected:
    // The prices are set without any object, so they outlive a test; TearDown clears them to keep
    // later tests from depending on which ran before.
    void SetUp() override { HermesUsage::setPricing(app::hermesPricing()); }
    void TearDown() override { HermesUsage::setPricing({}); }
};

// ---- Buckets ----------------------------------------------------------------------------------

struct HermesBucketCase {
    const char* name;
    const char* model;
    std::optional<Bucket> bucket;
};

// A family counts only at the start of the name, once the provider prefix is gone: sonnet-4 is
// claude, my-sonnet-4 is nothing. A bare prefix check would be too wide for o3, since o3-mini is
// codex but o30 is not. nullopt stands for a model without a bucket.
const HermesBucketCase kHermesBucketCases[] = {
    {"ProviderPrefix", " Anthropic/Claude-Sonnet-4 ", Bucket::claude},
    {"FamilyName", "sonnet-4", Bucket::claude},
    {"FamilyInsideName", "my-sonnet-4", std::nullopt},
    {"OpenAICodex", "openai/gpt-5-codex", Bucket::codex},
    {"O3", "o3", Bucket::codex},
    {"O3Mini", "o3-mini", Bucket::codex},
    {"O30", "o30", std::nullopt},
    {"Other", "llama-4", std::nullopt},
    {"OnlySlashes", "//", std::nullopt},
};

class HermesBucketTest : public ::quillmere::testing::TableTest<HermesBucketCase> {};

TABLE_TEST_P(HermesBucketTest, SortsTheModel)
{
    EXPECT_EQ(
        HermesUsage::bucket(HermesUsage::normalizedModel(QString::fromUtf8(GetParam().model))),
        GetParam().bucket);
}

INSTANTIATE_TABLE(Cases, HermesBucketTest, kHermesBucketCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(HermesMonthTest, NousProviderTakesTheRowWhateverItsModel)
{
    const Month month = Month::fromRows(
        {Row{QStringLiteral("claude-opus-4"), QStringLiteral(" Nous\t"), 10, 20, 30, 40, 99}});
    // Totals run input, output, cache, cost, tokens: cache is 30 + 40 = 70 and tokens are 10 + 20
    // + 70 = 100. The 99 reasoning tokens are not added, and the provider wins over the claude
    // model despite its capital and blanks.
    EXPECT_EQ(month.nous, (HermesUsage::Totals{10, 20, 70, 0.0, 100}));
    EXPECT_EQ(month.claude, HermesUsage::Totals{});
}

TEST_F(HermesMonthTest, CodexInputIncludesItsCache)
{
    const Month month =
        Month::fromRows({Row{QStringLiteral("gpt-5"), QString(), 100, 50, 900, 0, 7}});
    // Input is 100 + 900 = 1000 with the cache in it, so tokens are 1000 + 50 = 1050; adding the
    // 900 again would give 1950. The 7 reasoning tokens stay out here too.
    EXPECT_EQ(month.codex.input, 1000);
    EXPECT_EQ(month.codex.cache, 900);
    EXPECT_EQ(month.codex.output, 50);
    EXPECT_EQ(month.codex.tokens, 1050);
    EXPECT_GT(month.codex.cost, 0.0);
}

TEST_F(HermesMonthTest, ClaudeRowIsPricedPerToken)
{
    const Month month =
        Month::fromRows({Row{QStringLiteral("claude-sonnet-4"), QString(), 1'000'000, 0, 0, 0, 0}});
    EXPECT_EQ(month.claude.input, 1'000'000);
    EXPECT_EQ(month.claude.tokens, 1'000'000);
    // One million input tokens cost the row's input price.
    EXPECT_GT(month.claude.cost, 0.0);
}

TEST_F(HermesMonthTest, EmptyAndUnknownRowsAddNothing)
{
    const Month month =
        Month::fromRows({Row{QStringLiteral("claude-x"), QString(), 0, 0, 0, 0, 500},
                         Row{QStringLiteral("llama"), QString(), 5, 5, 5, 5, 0},
                         Row{QString(), QString(), 5, 5, 5, 5, 0}});
    EXPECT_EQ(month, Month{});
}

TEST_F(HermesMonthTest, HugeCountsHoldAtTheLimit)
{
    const qint64 huge = std::numeric_limits<qint64>::max();
    // Input passes the limit with the second row, tokens already within the first (huge + huge).
    // Signed overflow is undefined in C++, so the additions must stop at the limit instead of
    // wrapping.
    const Month month =
        Month::fromRows({Row{QString(), QStringLiteral("nous"), huge, huge, 0, 0, 0},
                         Row{QString(), QStringLiteral("nous"), huge, 1, 0, 0, 0}});
    EXPECT_EQ(month.nous.input, huge);
    EXPECT_EQ(month.nous.tokens, huge);
}

// ---- Home folder ------------------------------------------------------------------------------

TEST(HermesHomeTest, FollowsHermesHome)
{
    const quillmere::testing::TempHome home;
    QProcessEnvironment environment;
    EXPECT_EQ(hermesHome(environment), home.file(QStringLiteral(".hermes")));
    environment.insert(QStringLiteral("HERMES_HOME"), QStringLiteral(" \t "));
    EXPECT_EQ(hermesHome(environment), home.file(QStringLiteral(".hermes")));
    // Surrounding blanks must go before the tilde is expanded; with the tab in front, the path
    // would not start with ~.
    environment.insert(QStringLiteral("HERMES_HOME"), QStringLiteral("\t~/agents/hermes "));
    EXPECT_EQ(hermesHome(environment), home.file(QStringLiteral("agents/hermes")));
    environment.insert(QStringLiteral("HERMES_HOME"), QStringLiteral("/srv/hermes"));
    EXPECT_EQ(hermesHome(environment), QStringLiteral("/srv/hermes"));
}

// ---- The reader on test-written stores --------------------------------------------------------

const base::Instant kHermesNow = base::Instant::fromSecondsSince1970(1774008000); // 2026-03-20
const double kHermesMarch = 1772323200;                                           // 2026-03-01 UTC

class HermesReaderTest : public ::testing::Test {
protected:
    // A store with one usage row per given (model, provider, input, seen).
    void writeStore(const QString& relative,
                    const QList<std::tuple<const char*, const char*, qint64, double>>& rows)
    {
        const QString path = home.file(QStringLiteral(".hermes/") + relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &database), SQLITE_OK);
        exec(database, "CREATE TABLE IF NOT EXISTS session_model_usage (model TEXT, "
                       "billing_provider TEXT, input_tokens INTEGER, output_tokens INTEGER, "
                       "cache_read_tokens INTEGER, cache_write_tokens INTEGER, reasoning_tokens "
                       "INTEGER, first_seen REAL, last_seen REAL)");
        for (const auto& [model, provider, input, seen] : rows) {
            // A null model is written as SQL NULL, the provider as quoted text, and neither may
            // contain a quote. The 5 reasoning tokens of each row appear in no expected total. The
            // date is printed with 'f' because the default format would shorten 1772323200 to
            // 1.77232e+09.
            const QByteArray sql = QByteArrayLiteral("INSERT INTO session_model_usage VALUES (") +
                                   (model ? "'" + QByteArray(model) + "'" : QByteArray("NULL")) +
                                   ", '" + provider + "', " + QByteArray::number(input) +
                                   ", 0, 0, 0, 5, NULL, " + QByteArray::number(seen, 'f', 0) + ")";
            exec(database, sql.constData());
        }
        sqlite3_close(database);
    }
    static void exec(sqlite3* database, const char* sql)
    {
        ASSERT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    Month read(base::Instant now = kHermesNow)
    {
        // waitFor runs the event loop until the coroutine is done. The UTC calendar keeps the
        // month's start at kHermesMarch whatever the machine's time zone.
        return QCoro::waitFor(reader.monthUsage(now, base::Calendar::utc()));
    }

    // Must stay above reader: members are initialised in the order of declaration, and reader
    // takes its folder from home.
    quillmere::testing::TempHome home;
    HermesUsageReader reader{home.file(QStringLiteral(".hermes"))};
};

TEST_F(HermesReaderTest, NoStoresIsAZeroMonth)
{
    EXPECT_EQ(read(), Month{});
}

TEST_F(HermesReaderTest, SumsThisMonthOfEveryStore)
{
    // Of this store 100 counts and 1000, ten seconds before the month, does not. The 7 seen
    // exactly at the start counts and the 50 of the hidden profile does not, which leaves 100 + 7
    // = 107.
    writeStore(QStringLiteral("state.db"), {{"nous/x", "nous", 100, kHermesMarch + 10},
                                            {"nous/x", "nous", 1000, kHermesMarch - 10}});
    writeStore(QStringLiteral("profiles/work/state.db"), {{nullptr, "nous", 7, kHermesMarch}});
    writeStore(QStringLiteral("profiles/.hidden/state.db"), {{nullptr, "nous", 50, kHermesMarch}});
    const Month month = read();
    EXPECT_EQ(month.nous.input, 107);
    EXPECT_EQ(month.nous.tokens, 107);
}

TEST_F(HermesReaderTest, OnlyTheFirstSixteenProfilesCount)
{
    for (int i = 1; i <= 18; ++i) {
        writeStore(QStringLiteral("profiles/p%1/state.db").arg(i, 2, 10, QLatin1Char('0')),
                   {{nullptr, "nous", 1, kHermesMarch}});
    }
    EXPECT_EQ(HermesUsageReader::databaseFiles(home.file(QStringLiteral(".hermes"))).size(), 16);
    EXPECT_EQ(read().nous.tokens, 16);
}

TEST_F(HermesReaderTest, UnchangedStoresAreNotQueriedAgain)
{
    writeStore(QStringLiteral("state.db"), {{nullptr, "nous", 3, kHermesMarch}});
    EXPECT_EQ(read().nous.tokens, 3);
    // Same size and date: a store made unreadable in place is not opened again.
    QFile file(home.file(QStringLiteral(".hermes/state.db")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QDateTime stamp = file.fileTime(QFileDevice::FileModificationTime);
    const qint64 size = file.size();
    file.write(QByteArray(static_cast<int>(size), 'x'));
    // Empties the buffer before the date is set back; bytes written only at close would give the
    // file a new date.
    file.flush();
    file.setFileTime(stamp, QFileDevice::FileModificationTime);
    file.close();
    EXPECT_EQ(read().nous.tokens, 3);
}

TEST_F(HermesReaderTest, NewMonthReadsAgain)
{
    writeStore(QStringLiteral("state.db"), {{nullptr, "nous", 3, kHermesMarch + 5}});
    EXPECT_EQ(read().nous.tokens, 3);
    // The file has not changed, but the month has: the March row lies before April's start, so the
    // remembered 3 must not be used again.
    EXPECT_EQ(read(base::Instant::fromSecondsSince1970(1775001600)).nous.tokens, 0); // April
}

TEST_F(HermesReaderTest, BrokenStoreKeepsTheLastGoodMonth)
{
    writeStore(QStringLiteral("state.db"), {{nullptr, "nous", 3, kHermesMarch}});
    EXPECT_EQ(read().nous.tokens, 3);
    home.write(QStringLiteral(".hermes/state.db"), QByteArray(8192, 'x'));
    EXPECT_EQ(read().nous.tokens, 3);
    // SQLite takes an empty file for a new database, so writeStore can create the table again,
    // which it could not over the x bytes. The result is 4, not 3 + 4, as new figures replace the
    // old ones.
    home.write(QStringLiteral(".hermes/state.db"), "");
    writeStore(QStringLiteral("state.db"), {{nullptr, "nous", 4, kHermesMarch}});
    EXPECT_EQ(read().nous.tokens, 4);
}

TEST_F(HermesReaderTest, StoreBusyAtFirstIsAskedAgainOnceFree)
{
    writeStore(QStringLiteral("state.db"), {{nullptr, "nous", 3, kHermesMarch}});
    sqlite3* writer = nullptr;
    ASSERT_EQ(
        sqlite3_open(home.file(QStringLiteral(".hermes/state.db")).toUtf8().constData(), &writer),
        SQLITE_OK);
    // An exclusive transaction shuts readers out of a store in SQLite's default journal mode.
    // There is no earlier figure to fall back on, so the month reads as 0.
    exec(writer, "BEGIN EXCLUSIVE");
    EXPECT_EQ(read().nous.tokens, 0);
    exec(writer, "ROLLBACK");
    sqlite3_close(writer);
    // Nothing was written, so the stamps are as before; the store is read all the same.
    EXPECT_EQ(read().nous.tokens, 3);
}

// Hermes Agent's store as the running agent has it, its one call of March only in the log.
constexpr const char* kLiveHermesStore =
    "CREATE TABLE session_model_usage (model TEXT, billing_provider TEXT, input_tokens INTEGER, "
    "output_tokens INTEGER, cache_read_tokens INTEGER, cache_write_tokens INTEGER, "
    "reasoning_tokens INTEGER, first_seen REAL, last_seen REAL); INSERT INTO session_model_usage "
    "VALUES (NULL, 'nous', 11, 0, 0, 0, 5, NULL, 1772323300)";

TEST_F(HermesReaderTest, StoreHermesHasOpenIsReadWithoutChangingAFile)
{
    quillmere::testing::WriterDatabase hermes(home.file(QStringLiteral(".hermes/state.db")),
                                              kLiveHermesStore);
    // Digests are compared because merely opening a store with a log can change files: SQLite may
    // create the shared-memory file, and the last connection to close writes the log back and
    // deletes it.
    const auto files = hermes.folderDigests();
    EXPECT_EQ(read().nous.input, 11);
    EXPECT_EQ(hermes.folderDigests(), files);
}

TEST_F(HermesReaderTest, EmptyStoreFileKeepsItsLog)
{
    quillmere::testing::WriterDatabase hermes(home.file(QStringLiteral(".hermes/state.db")),
                                              kLiveHermesStore);
    // An ordinary open would lose data here, as SQLite deletes a log it finds beside an empty main
    // file. The month reads as zero, not 11, and the files must stay as they were.
    hermes.crashWithEmptyMainFile();
    const auto files = hermes.folderDigests();
    EXPECT_EQ(read(), Month{});
    EXPECT_EQ(hermes.folderDigests(), files);
}

TEST_F(HermesReaderTest, StoreWithoutTheTableKeepsTheLastGoodMonth)
{
    const QString path = home.file(QStringLiteral(".hermes/state.db"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &database), SQLITE_OK);
    // A valid database, but the usage query has no table to read, and no earlier read has left a
    // figure.
    exec(database, "CREATE TABLE other (x INTEGER)");
    sqlite3_close(database);
    EXPECT_EQ(read(), Month{});
}

} // namespace
} // namespace quillmere::providers::hermes
