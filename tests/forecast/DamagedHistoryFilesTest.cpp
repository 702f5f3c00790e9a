// A history file that lost one byte no longer decodes: it loads empty, and the file is kept as
// "<file>.damaged" rather than overwritten by the next save.
#include "base/Files.h"
#include "core/UsageHistory.h"
#include "forecast/SessionCurveHistory.h"
#include "forecast/WeeklyEndsHistory.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace quillmere::forecast {
namespace {

// 2026-05-08 in seconds since 2001, the time the fixtures' readings were taken.
constexpr double kTaken2001 = 800'000'000.0;

// path and loadedCount are callables because they must run inside a test, once the fixture has its
// TempHome. The table itself is initialised before any fixture exists, so a path worked out there
// could not belong to the test's home.
struct DamageCase {
    const char* name;
    std::function<QString()> path;
    const char* whole;
    std::function<qsizetype()> loadedCount;
    qsizetype wholeCount;
};

// One hour after the first reading: the curve's readings, up to 1200 s old, are then in the past,
// and their reset at 10000 s is still ahead.
const base::Instant kDamagedHistoryNow = base::Instant::fromSecondsSince2001(kTaken2001 + 3600.0);

const DamageCase kDamageCases[] = {
    {"HistoryClaude", [] { return core::UsageHistory::filePath(QStringLiteral("claude")); },
     R"([{"timestamp":800000000,"value":10},{"timestamp":800000060,"value":12}])",
     [] { return core::UsageHistory::load(QStringLiteral("claude")).size(); }, 2},
    {"WeeklyEnds", [] { return WeeklyEndsHistory::filePath(QStringLiteral("claude")); },
     R"([{"lastSeen":800000000,"percent":40,"resetAt":800000000},)"
     R"({"lastSeen":800600000,"percent":55,"resetAt":800604800}])",
     [] { return WeeklyEndsHistory::load(QStringLiteral("claude")).size(); }, 2},
    {"SessionCurve", [] { return SessionCurveHistory::filePath(QStringLiteral("claude")); },
     R"([{"percent":20,"resetAt":800010000,"timestamp":800000000},)"
     R"({"percent":30,"resetAt":800010000,"timestamp":800000600},)"
     R"({"percent":35,"resetAt":800010000,"timestamp":800001200}])",
     [] { return SessionCurveHistory::load(QStringLiteral("claude"), kDamagedHistoryNow).size(); },
     3},
};

class DamagedHistoryFilesTest : public ::quillmere::testing::TableTest<DamageCase> {
protected:
    // A file that cannot be opened gives "(missing)", not an empty array, so a lost copy is told
    // apart from a copy that is empty.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    // gtest builds a new fixture object for each test, so each case gets its own TempHome.
    quillmere::testing::TempHome m_home;
};

TABLE_TEST_P(DamagedHistoryFilesTest, WholeFileLoadsEveryEntry)
{
    const DamageCase& c = GetParam();
    ASSERT_TRUE(base::writeFileAtomically(c.path(), QByteArray(c.whole)));
    EXPECT_EQ(c.loadedCount(), c.wholeCount);
    EXPECT_FALSE(QFile::exists(c.path() + QStringLiteral(".damaged")));
}

TABLE_TEST_P(DamagedHistoryFilesTest, OneByteMissingIsKeptAsideBeforeTheNextSave)
{
    const DamageCase& c = GetParam();
    // The records themselves stay complete; only the array is left open. A count of 0 therefore
    // shows that loading does not rescue the entries it could still make out.
    const QByteArray damaged = QByteArray(c.whole).chopped(1); // the closing bracket
    ASSERT_TRUE(base::writeFileAtomically(c.path(), damaged));

    // This load is what moves the file aside, so it has to come before the two checks on the disk.
    EXPECT_EQ(c.loadedCount(), 0);
    EXPECT_FALSE(QFile::exists(c.path()));
    // The bytes are compared, not just the file's presence: the copy must be what was on disk,
    // still without its bracket.
    EXPECT_EQ(contents(c.path() + QStringLiteral(".damaged")), damaged);

    // The next save writes a new file; the kept copy is not touched.
    ASSERT_TRUE(base::writeFileAtomically(c.path(), QByteArray("[]")));
    EXPECT_EQ(contents(c.path() + QStringLiteral(".damaged")), damaged);
}

INSTANTIATE_TABLE(Cases, DamagedHistoryFilesTest, kDamageCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::forecast
