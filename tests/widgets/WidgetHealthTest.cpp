/*
 * Checks the diagnosis that compares a widget's self-report with the running application's
 * version, path and clock. A table drives the rules one by one, including which rule wins when
 * several apply, and the tests after it cover log lines, user texts and the parsing of a report.
 * All ages are measured from one fixed instant, so the expected seconds are exact.
 */
#include "widgets/contract/WidgetHealth.h"

#include "support/TableTest.h"
#include "widgets/contract/WidgetSelfReport.h"

#include <gtest/gtest.h>

namespace quillmere::widgets {
namespace {

using Case = WidgetHealth::Case;

const base::Instant kNow = base::Instant::fromSecondsSince1970(1'800'000'000.0);
const QString kAppPath = QStringLiteral("/opt/quillmere/bin/quillmere");

// The age is in seconds before kNow, so a negative age puts the report in the future.
WidgetSelfReport report(const char* version, const char* path, const char* status, double age)
{
    return WidgetSelfReport{kNow - age,
                            QString::fromLatin1(version),
                            QString::fromLatin1(path),
                            QStringLiteral("focus"),
                            QString::fromLatin1(status),
                            std::nullopt,
                            std::nullopt};
}

struct HealthCase {
    const char* name;
    int placed;
    std::optional<WidgetSelfReport> report;
    Case expected;
    qint64 ageSeconds;
};

// Rule order shows in rows that break several rules: no placed widgets wins over a failed read,
// and so does an older version. The version "unknown" is not treated as a mismatch, which lets the
// path decide. Ages lose their fraction before the twelve-hour limit of 43200 seconds is applied:
// 43200.9 becomes 43200 and passes, 43201 does not. A future report counts as age 0, and two
// years, 63072000 seconds, is capped at 365 days, 31536000.
const HealthCase kHealthCases[] = {
    {"NoWidgetsPlaced", 0, report("1.5", "/opt/quillmere/bin", "decodeFailed", 0),
     Case::NoWidgetsPlaced, 0},
    {"NoReport", 2, std::nullopt, Case::ExtensionNeverRan, 0},
    {"OlderVersionEvenWithFailedRead", 1, report("1.4", "/opt/quillmere/bin", "decodeFailed", 0),
     Case::ExtensionStale, 0},
    {"UnknownVersionLeavesItToThePath", 1, report("unknown", "/home/me/Downloads/q", "ok", 0),
     Case::ExtensionForeign, 0},
    {"InsideTheApplicationFolder", 1,
     report("1.5", "/opt/quillmere/bin/quillmere/widgets", "ok", 10), Case::Healthy, 10},
    {"SameFileAfterCleaning", 1, report("1.5", "/opt/quillmere/bin/./quillmere", "ok", 10),
     Case::Healthy, 10},
    {"CopyElsewhere", 1, report("1.5", "/home/me/Downloads/quillmere", "ok", 0),
     Case::ExtensionForeign, 0},
    {"EmptyPathBelongs", 1, report("1.5", "", "ok", 0), Case::Healthy, 0},
    {"FailedRead", 1, report("1.5", "", "missing", 0), Case::ExtensionCannotReadPayload, 0},
    {"JustUnderTwelveHours", 1, report("1.5", "", "ok", 43200.9), Case::Healthy, 43200},
    {"TwelveHoursAndASecond", 1, report("1.5", "", "ok", 43201), Case::ExtensionNotRefreshing,
     43201},
    {"FromTheFuture", 1, report("1.5", "", "ok", -500), Case::Healthy, 0},
    {"TwoYearsOld", 1, report("1.5", "", "ok", 2 * 31'536'000.0), Case::ExtensionNotRefreshing,
     31'536'000},
};

class WidgetHealthDiagnoseTest : public ::quillmere::testing::TableTest<HealthCase> {};

TABLE_TEST_P(WidgetHealthDiagnoseTest, PicksTheFirstRuleThatApplies)
{
    const HealthCase& c = GetParam();
    const WidgetHealth health =
        WidgetHealth::diagnose(c.placed, c.report, QStringLiteral("1.5"), kAppPath, kNow);
    EXPECT_EQ(health.healthCase, c.expected);
    EXPECT_EQ(health.ageSeconds, c.ageSeconds);
    EXPECT_FALSE(health.logLine().isEmpty());
    // Users get a text just for faults, while the log line above must exist for every case.
    const bool isFault = c.expected != Case::Healthy && c.expected != Case::NoWidgetsPlaced;
    EXPECT_EQ(health.userText().has_value(), isFault);
}

INSTANTIATE_TABLE(Cases, WidgetHealthDiagnoseTest, kHealthCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The root path already ends in a slash. A prefix test that added another would look for "//" and
// call every widget path foreign.
TEST(WidgetHealthTest, EverythingLiesInsideAnApplicationAtTheRoot)
{
    const WidgetHealth health =
        WidgetHealth::diagnose(1, report("1.5", "/opt/quillmere/widgets", "ok", 10),
                               QStringLiteral("1.5"), QStringLiteral("/"), kNow);
    EXPECT_EQ(health.healthCase, Case::Healthy);
}

TEST(WidgetHealthTest, LogLinesCarryTheirValues)
{
    EXPECT_EQ(
        WidgetHealth::diagnose(2, std::nullopt, QStringLiteral("1.5"), kAppPath, kNow).logLine(),
        QStringLiteral("Widget health: EXTENSION NEVER RAN (2 widget(s) placed, no self-report)"));
    const WidgetHealth stale = WidgetHealth::diagnose(1, report("1.4", "/tmp/q", "ok", 0),
                                                      QStringLiteral("1.5"), kAppPath, kNow);
    EXPECT_EQ(
        stale.logLine(),
        QStringLiteral("Widget health: STALE EXTENSION 1.4 (app is 1.5) running from /tmp/q"));
    EXPECT_EQ(stale.userText()->title, QStringLiteral("An old widget version is running"));
    EXPECT_TRUE(stale.userText()->explanation.contains(QStringLiteral("from version 1.4 while")));
    // The path goes into the log line but stays out of the text shown to users, which names the
    // versions instead.
    EXPECT_FALSE(stale.userText()->explanation.contains(QStringLiteral("/tmp/q")));
    const WidgetHealth healthy = WidgetHealth::diagnose(1, report("1.5", "", "ok", 12),
                                                        QStringLiteral("1.5"), kAppPath, kNow);
    EXPECT_EQ(healthy.logLine(), QStringLiteral("Widget health: ok (focus rendered 12s ago)"));
}

// The object lacks nothing but bundlePath. Adding that key makes the same object parse, which
// proves that its absence alone caused the refusal.
TEST(WidgetSelfReportTest, MissingBundlePathIsNoReport)
{
    const QJsonObject json{{QStringLiteral("recordedAt"), QStringLiteral("2025-03-07T14:05:09Z")},
                           {QStringLiteral("bundleVersion"), QStringLiteral("1.5")},
                           {QStringLiteral("kind"), QStringLiteral("focus")},
                           {QStringLiteral("payloadReadStatus"), QStringLiteral("ok")}};
    EXPECT_FALSE(WidgetSelfReport::fromJson(json));
    QJsonObject complete = json;
    complete.insert(QStringLiteral("bundlePath"), QStringLiteral("/opt/q"));
    EXPECT_TRUE(WidgetSelfReport::fromJson(complete));
}

} // namespace
} // namespace quillmere::widgets
